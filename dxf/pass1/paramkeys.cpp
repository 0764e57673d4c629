// Key tables of the DXF stage's named settings and the storing of ParameterBlock values.
#include "dxf/pass1/paramkeys.h"

#include <cstring>
#include <new>
#include <string_view>

#include "dxf/pass1/element.h"
#include "dxf/recfile.h"

// Parameters are stored here through the key tables below; header.cpp reads the limits, extents,
// box, fonts and styles from it when it writes the header and tables.
DxfParamKeys g_dxf_keys;
DxfToolTable g_dxf_tools;
DxfParamState g_dxf_param;

namespace {

// A key name and the field that a later value of type T is written to.
template <typename T>
struct Key {
    std::string_view name;
    T* value;
};
// The size is the whole buffer behind value. It is passed to dxf_copy_cut, so a longer value is
// cut to fit.
struct StringKey {
    std::string_view name;
    char* value;
    int size;
};

DxfParamKeys& k = g_dxf_keys;

// The order of the first four rows of the real and int32 tables gives the bits
// of the mask of given keys.
const std::array<Key<double>, 11> kRealKeys{{
    {"$LIM_LT", &k.lim_lt},
    {"$LIM_TP", &k.lim_tp},
    {"$LIM_RG", &k.lim_rg},
    {"$LIM_BT", &k.lim_bt},
    {"$TSCALE0", &k.tscale[0]},
    {"$TSCALE1", &k.tscale[1]},
    {"$TSCALE2", &k.tscale[2]},
    {"$TSCALE3", &k.tscale[3]},
    {"TSPC", &k.tspc},
    {"TRATIO", &k.tratio},
    {"TSLANT", &k.tslant},
}};

const std::array<StringKey, 16> kStringKeys{{
    {"$STYLE0", k.style[0], kDxfStyleNameSize},
    {"$STYLE1", k.style[1], kDxfStyleNameSize},
    {"$STYLE2", k.style[2], kDxfStyleNameSize},
    {"$STYLE3", k.style[3], kDxfStyleNameSize},
    {"$FONT0", k.font[0], kDxfFontFileSize},
    {"$FONT1", k.font[1], kDxfFontFileSize},
    {"$FONT2", k.font[2], kDxfFontFileSize},
    {"$FONT3", k.font[3], kDxfFontFileSize},
    {"$STDFNT", k.stdfnt, kDxfFontFileSize},
    {"$INSTLAY", k.instlay, kDxfInsertLayerSize},
    {"$TAGSTR", k.tagstr, kDxfTagSize},
    {"$XREF", k.xref, kDxfXrefPathSize},
    {"$XBLOCK", k.xblock, kDxfXrefPathSize},
    {"$XREFTOP", k.xreftop, kDxfXrefTopSize},
    {"$GRPNAME", k.grpname, kDxfGroupTextSize},
    {"$GRPDES", k.grpdes, kDxfGroupTextSize},
}};

const std::array<Key<int32_t>, 10> kInt32Keys{{
    {"$EXT_LT", &k.ext_lt},
    {"$EXT_TP", &k.ext_tp},
    {"$EXT_RG", &k.ext_rg},
    {"$EXT_BT", &k.ext_bt},
    {"$SHXSIZ0", &k.shxsiz[0]},
    {"$SHXSIZ1", &k.shxsiz[1]},
    {"$SHXSIZ2", &k.shxsiz[2]},
    {"$SHXSIZ3", &k.shxsiz[3]},
    {"TOOLWIDTH", &k.toolwidth},
    {"TOOLHEIGHT", &k.toolheight},
}};

const std::array<Key<int>, 8> kIntKeys{{
    {"FILLON", &k.fillon},
    {"TOOLCOUNT", &k.toolcount},
    {"$PTYPE", &k.ptype},
    {"$ATTFLAG", &k.attflag},
    {"$FILTERLAY", &k.filter_layers},
    {"$HEADVAR", &k.headvar},
    {"BOUN2BOX", &k.boun2box},
    {"$XDATINT", &k.xdatint},
}};

// Rows below this index in kRealKeys and kInt32Keys set bits of the given mask. Real rows 0 to 3
// set bits 0 to 3, and int32 rows 0 to 3 set bits 4 to 7. For example, $EXT_RG is int32 row 2 and
// sets bit 6.
constexpr int kGivenKeys = 4;

// Their bits follow the extents comment's.
const std::array<Key<int32_t>, 4> kBoxKeys{{
    {"$BOX_LT", &k.box[0]},
    {"$BOX_BT", &k.box[1]},
    {"$BOX_RG", &k.box[2]},
    {"$BOX_TP", &k.box[3]},
}};
// $BOX_LT, $BOX_BT, $BOX_RG and $BOX_TP set bits 9 to 12, in table order.
constexpr int kFirstBoxBit = 9;

}  // namespace

// Drops every target and flag from the last lookup but keeps the given mask. That mask gathers
// over all lookups and is read later, when the extents and limits are written.
void DxfParamClearTargets() {
    unsigned given = g_dxf_param.given;
    g_dxf_param = {};
    g_dxf_param.given = given;
}

// The tables are searched in order, matching names exactly and case-sensitively. The first match
// sets only its own target, so targets from an earlier lookup stay in place until
// DxfParamClearTargets. A null, empty or unknown name returns -1.
int DxfParamLookup(const char* name) {
    std::string_view n = name ? name : "";
    if (n.empty()) return -1;
    for (size_t i = 0; i < kRealKeys.size(); ++i) {
        if (kRealKeys[i].name != n) continue;
        g_dxf_param.real_target = kRealKeys[i].value;
        if (i < kGivenKeys) g_dxf_param.given |= 1u << i;
        return 0;
    }
    for (const StringKey& s : kStringKeys) {
        if (s.name != n) continue;
        g_dxf_param.string_target = s.value;
        g_dxf_param.string_size = s.size;
        return 0;
    }
    for (size_t i = 0; i < kInt32Keys.size(); ++i) {
        if (kInt32Keys[i].name != n) continue;
        g_dxf_param.int32_target = kInt32Keys[i].value;
        // Marks TOOLHEIGHT, so that each of its values appends one tool pair in DxfParamInt32.
        g_dxf_param.target_is_toolheight = kInt32Keys[i].value == &k.toolheight;
        if (i < kGivenKeys) g_dxf_param.given |= 1u << (kGivenKeys + i);
        return 0;
    }
    for (size_t i = 0; i < kBoxKeys.size(); ++i) {
        if (kBoxKeys[i].name != n) continue;
        g_dxf_param.int32_target = kBoxKeys[i].value;
        g_dxf_param.target_is_toolheight = false;
        g_dxf_param.given |= 1u << (kFirstBoxBit + i);
        return 0;
    }
    for (const Key<int>& key : kIntKeys) {
        if (key.name != n) continue;
        g_dxf_param.int_target = key.value;
        g_dxf_param.target_is_toolcount = key.value == &k.toolcount;
        return 0;
    }
    return -1;
}

void DxfParamString(const char* text) {
    if (!g_dxf_param.string_target || !text) return;
    // Longer values than the buffer are cut to it.
    dxf_copy_cut(g_dxf_param.string_target, text, static_cast<size_t>(g_dxf_param.string_size));
    // $INSTLAY is also kept uncut in instlay_text.
    if (g_dxf_param.string_target != k.instlay) return;
    try {
        k.instlay_text = text;
    } catch (const std::bad_alloc&) {
        k.instlay_text.clear();  // the cut name serves then
    }
}

// Stores the value into the int target, then clamps TOOLCOUNT at 0 on every call. The tool table
// is sized once, at the first nonzero count: TOOLCOUNT 3 gives six zeroed slots, and a later count
// does not resize it. If allocation fails, the table and the count go back to empty.
void DxfParamInt16(int value) {
    if (!g_dxf_param.int_target) return;
    *g_dxf_param.int_target = value;
    if (k.toolcount < 0) k.toolcount = 0;
    if (k.toolcount != 0 && !g_dxf_tools.allocated) {
        try {
            g_dxf_tools.values.assign(2 * static_cast<size_t>(k.toolcount), 0);
            g_dxf_tools.filled = 0;
            g_dxf_tools.allocated = true;
        } catch (const std::bad_alloc&) {
            g_dxf_tools = {};
            k.toolcount = 0;
        }
    }
}

// A real target gets doubles here as they are. Int32 values can reach it too, converted by dxf_uu.
void DxfParamReal(double value) {
    if (g_dxf_param.real_target) *g_dxf_param.real_target = value;
}

// An int32 target takes the value before a real one does. Each TOOLHEIGHT value appends the last
// stored TOOLWIDTH and then itself as a pair, so each tool's width must come first. Once the slots
// are full, for example at a fourth pair when the count is 3, only the fields change.
void DxfParamInt32(int32_t value) {
    if (g_dxf_param.int32_target) {
        *g_dxf_param.int32_target = value;
        if (g_dxf_param.target_is_toolheight && g_dxf_tools.allocated &&
            g_dxf_tools.filled + 2 <= static_cast<int>(g_dxf_tools.values.size())) {
            g_dxf_tools.values[g_dxf_tools.filled++] = k.toolwidth;
            g_dxf_tools.values[g_dxf_tools.filled++] = k.toolheight;
        }
    } else if (g_dxf_param.real_target) {
        // The drawing limits come as int32 database units.
        *g_dxf_param.real_target = dxf_uu(value);
    }
}

// Writes one header-variable record: the opcode, the group code, then the value, read as text,
// int32 or double according to the opcode. Returns 8 for any other opcode or a failed write, else
// 0; the callers in header.cpp test only for nonzero.
int DxfPutHeaderVar(int opcode, int group, const void* value, BFILE* f) {
    DxrRecord r(static_cast<DxrOp>(opcode));
    r.i32(group);
    switch (opcode) {
    case DXR_HEADER_STRING: r.name(static_cast<const char*>(value)); break;
    case DXR_HEADER_INT: r.i32(*static_cast<const int32_t*>(value)); break;
    case DXR_HEADER_REAL: r.f64(*static_cast<const double*>(value)); break;
    default: return 8;
    }
    return r.put(f) ? 8 : 0;
}

// Section records, unit comment and precision, drawing limits and the LTYPE, LAYER and STYLE tables.
#include "dxf/pass1/header.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/structs.h"
#include "dxf/recfile.h"

const std::array<DxfLinetype, kDxfLinetypeRows> kDxfLinetypes{{
    {"CONTINUOUS", "Solid", 0, 0.0, {}},
    {"HIDDEN", "Short Dashed", 2, 0.3, {0.2, -0.1}},
    {"DASHED", "Dashed", 2, 0.6, {0.3, -0.3}},
    {"LONGDASH", "Long Dash", 2, 0.6, {0.4, -0.2}},
    {"DOT", "Short Dotted", 2, 0.1, {0.0, -0.1}},
    {"LONGDOT", "Dotted", 2, 0.2, {0.0, -0.2}},
    {"DASHDOT", "Dot Center", 4, 0.4, {0.2, -0.1, 0.0, -0.1}},
    {"DIVIDE", "Dash Dot Dot", 6, 0.5, {0.2, -0.1, 0.0, -0.1, 0.0, -0.1}},
    {"CENTER", "Dash Center", 4, 0.45, {0.2, -0.1, 0.05, -0.1}},
    {"LONGCENTER", "Long Center", 4, 0.65, {0.4, -0.1, 0.05, -0.1}},
    {"PHANTOM", "Phantom", 6, 0.6, {0.2, -0.1, 0.05, -0.1, 0.05, -0.1}},
    {"LONGPHANTOM", "Long Phantom", 6, 0.8, {0.4, -0.1, 0.05, -0.1, 0.05, -0.1}},
}};

namespace {

struct Unit {
    const char* name;
    double metres;
};
constexpr std::array<Unit, kDxfUnitRows> kUnits{{
    {"INCH", 0.0254},
    {"MIL", 0.0000254},
    {"CM", 0.01},
    {"MM", 0.001},
    {"UM", 0.000001},
    {"UINCH", 0.0000000254},
    {"FEET", 0.3048},
    {"MILES", 1609.344},
    {"M", 1.0},
    {"KM", 1000.0},
    {"YARD", 0.9144},
}};

struct HeaderState {
    char other_unit[48] = "";  // row 11
    int measurement = -1;      // $MEASUREMENT of the unit the stream stated: 0 inch, 1 mm, -1 none
};
HeaderState g_header;

BFILE* t0() { return g_dxf_files.rec[0]; }
BFILE* t1() { return g_dxf_files.rec[1]; }
BFILE* t2() { return g_dxf_files.rec[2]; }

int put_op(BFILE* f, DxrOp op) { return DxrRecord(op).put(f); }

int put_comment(const char* text) { return DxrRecord(DXR_COMMENT).str(text).put(t0()); }

// The font file: the part behind the last backslash.
const char* font_file(const char* value) {
    const char* slash = std::strrchr(value, '\\');
    return slash ? slash + 1 : value;
}

int put_style(const char* name, const char* font) {
    DxrRecord r(static_cast<DxrOp>(DXR_TABLE_STYLE));  // entry type, not an opcode
    r.name(name).f64(1.0).f64(1.0).f64(0.0).f64(1.0).i32(0).str(font_file(font)).str("");
    return r.put(t0());
}

int layer_of_bit(int b) { return b < kDxfLayerBits / 2 ? b : b - kDxfLayerBits; }

}  // namespace

int DxfUnitIndex(double metres) {
    for (int i = 0; i < kDxfUnitRows; ++i) {
        if (std::fabs(kUnits[i].metres - metres) < 1e-8) return i;
    }
    std::snprintf(g_header.other_unit, sizeof g_header.other_unit, "%lG M", metres);
    return kDxfUnitRows;
}

const char* DxfUnitName(int index) {
    return index >= 0 && index < kDxfUnitRows ? kUnits[index].name : g_header.other_unit;
}

int DxfRecordFilesBegin() {
    g_header.measurement = -1;
    if (put_op(t0(), DXR_SECTION) || put_op(t0(), DXR_HEADER)) return 1;
    for (BFILE* f : {t1(), t2()}) {
        if (put_op(f, DXR_ENDSEC) || put_op(f, DXR_SECTION)) return 1;
        if (put_op(f, f == t1() ? DXR_BLOCKS : DXR_ENTITIES)) return 1;
    }
    return 0;
}

int DxfCommentUnit() {
    char text[80];
    std::snprintf(text, sizeof text, "DXF Unit: %s", DxfUnitName(g_dxf_el.unit_index));
    if (put_comment(text)) return 1;
    // Only inch and mm (rows 0 and 3): readers take metric as mm, so other units state nothing.
    g_header.measurement = g_dxf_el.unit_index == 0 ? 0 : g_dxf_el.unit_index == 3 ? 1 : -1;
    for (BFILE* f : {t0(), t1(), t2()}) {
        if (DxrRecord(DXR_PRECISION).i32(g_dxf_el.precision).put(f)) return 1;
    }
    return 0;
}

namespace {

// An entry of a table whose entries are names alone.
int put_named_entry(int32_t type, const char* name) {
    return DxrRecord(static_cast<DxrOp>(type)).name(name).put(t0());
}

// The tables only R14 readers ask for: APPID, DIMSTYLE and BLOCK_RECORD with
// the two layouts and every block.
int write_r14_tables() {
    const std::vector<std::string> blocks = DxfBlockNames();
    if (DxrRecord(DXR_TABLE).i32(DXR_TABLE_APPID).i32(1).put(t0()) || put_named_entry(DXR_TABLE_APPID, "ACAD") ||
        put_op(t0(), DXR_ENDTAB))
        return 1;
    if (DxrRecord(DXR_TABLE).i32(DXR_TABLE_DIMSTYLE).i32(1).put(t0()) ||
        put_named_entry(DXR_TABLE_DIMSTYLE, "STANDARD") || put_op(t0(), DXR_ENDTAB))
        return 1;
    const int32_t count = static_cast<int32_t>(std::min<size_t>(blocks.size() + 2, INT32_MAX));
    if (DxrRecord(DXR_TABLE).i32(DXR_TABLE_BLOCK_RECORD).i32(count).put(t0())) return 1;
    if (put_named_entry(DXR_TABLE_BLOCK_RECORD, "*MODEL_SPACE") || put_named_entry(DXR_TABLE_BLOCK_RECORD, "*PAPER_SPACE"))
        return 1;
    for (int32_t i = 0; i + 2 < count; ++i)
        if (put_named_entry(DXR_TABLE_BLOCK_RECORD, blocks[static_cast<size_t>(i)].c_str())) return 1;
    return put_op(t0(), DXR_ENDTAB);
}

// R14: $MEASUREMENT, the drawing's unit for readers that take it from the
// header (G-code tools read a drawing that states none as mm). R12 has no
// such variable; the unit comment stays for readers that look for it.
int write_measurement() {
    if (!g_dxf_r14 || g_header.measurement < 0) return 0;
    const int32_t v = g_header.measurement;
    return DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$MEASUREMENT", t0()) || DxfPutHeaderVar(DXR_HEADER_INT, 70, &v, t0());
}

// R14: the root dictionary with its ACAD_GROUP dictionary.
int write_objects() {
    if (put_op(t2(), DXR_SECTION) || put_op(t2(), DXR_OBJECTS)) return 1;
    if (DxrRecord(DXR_DICTIONARY).i32(1).i32(0).put(t2()) || put_op(t2(), DXR_GROUPS)) return 1;
    return put_op(t2(), DXR_ENDSEC);
}

}  // namespace

int DxfWriteLtypeTable() {
    const DxfParamKeys& k = g_dxf_keys;
    double s = std::max(k.lim_tp - k.lim_bt, k.lim_rg - k.lim_lt) / 20.0;
    // R14 readers look for the two pseudo linetypes of entities that take theirs from block or layer.
    static constexpr std::array<const char*, 2> kPseudo{"BYBLOCK", "BYLAYER"};
    const int extra = g_dxf_r14 ? static_cast<int>(kPseudo.size()) : 0;
    if (DxrRecord(DXR_TABLE).i32(DXR_TABLE_LTYPE).i32(kDxfLinetypeRows + extra).put(t0())) return 1;
    for (int i = 0; i < extra; ++i) {
        DxrRecord r(static_cast<DxrOp>(DXR_TABLE_LTYPE));
        if (r.name(kPseudo[static_cast<size_t>(i)]).name("").i32(0).f64(0.0).put(t0())) return 1;
    }
    for (const DxfLinetype& lt : kDxfLinetypes) {
        char name[kDxrNameSize] = {};
        char desc[kDxrNameSize] = {};
        lt.name.copy(name, kDxrNameSize - 1);
        lt.description.copy(desc, kDxrNameSize - 1);
        DxrRecord r(static_cast<DxrOp>(DXR_TABLE_LTYPE));
        r.name(name).name(desc).i32(lt.count).f64(lt.total * s);
        for (int i = 0; i < lt.count; ++i) r.f64(lt.elements[i] * s);
        if (r.put(t0())) return 1;
    }
    return put_op(t0(), DXR_ENDTAB);
}

int DxfWriteLayerTable() {
    // One entry per name: two layers of one name are one DXF layer, the first decides its colour.
    struct Row {
        char name[kDxrNameSize] = {};
        int32_t colour = 0;
        int32_t linetype = 0;  // row of the LTYPE table, 0 CONTINUOUS
    };
    std::vector<Row> rows;
    auto add = [&rows](const char* name, int32_t colour, int32_t linetype) {
        for (const Row& r : rows)
            if (DxfSameName(r.name, name)) return;
        Row r;
        dxf_copy_cut(r.name, name, kDxrNameSize);
        r.colour = colour;
        r.linetype = linetype;
        rows.push_back(r);
    };
    const auto& used = g_dxf_layers.used;
    for (int b = 0; b < kDxfLayerBits; ++b) {
        if (!used.test(b)) continue;
        int n = layer_of_bit(b);
        const DxfLayerEntry* e = DxfLayerFind(n, 1);
        if (e && e->name[0]) {
            add(e->name, e->colour, e->linetype >= 1 && e->linetype < kDxfLinetypeRows ? e->linetype : 0);
        } else {
            // Named by its signed number, as the entities on it are; an entry
            // without a name is named the same way.
            int a = std::abs(n);
            char name[16];
            std::snprintf(name, sizeof name, "%d", n);
            add(name, e ? e->colour : (a % 8 == 0 ? 1 : a % 8), 0);
        }
    }
    // Blocks, inserts and $CLAYER use layer 0, which R14 readers expect in the table.
    if (g_dxf_r14) add("0", 7, 0);
    if (DxrRecord(DXR_TABLE).i32(DXR_TABLE_LAYER).i32(static_cast<int32_t>(rows.size())).put(t0())) return 1;
    for (const Row& row : rows) {
        DxrRecord r(static_cast<DxrOp>(DXR_TABLE_LAYER));
        r.name(row.name).i32(row.colour);
        if (row.linetype == 0) {
            r.i32(kDxrLinetypeContinuous);
        } else {
            char lt[kDxrNameSize] = {};
            kDxfLinetypes[static_cast<size_t>(row.linetype)].name.copy(lt, kDxrNameSize - 1);
            r.i32(kDxrLinetypeNamed).name(lt);
        }
        if (r.i32(0).put(t0())) return 1;
    }
    return put_op(t0(), DXR_ENDTAB);
}

int DxfWriteStyleTable() {
    const DxfParamKeys& k = g_dxf_keys;
    int count = k.stdfnt[0] ? 1 : 0;
    for (const auto& f : k.font) count += f[0] ? 1 : 0;
    if (count == 0) return 0;
    if (DxrRecord(DXR_TABLE).i32(DXR_TABLE_STYLE).i32(count).put(t0())) return 1;
    if (k.stdfnt[0] && put_style("STANDARD", k.stdfnt)) return 1;
    for (int i = 0; i < kDxfFonts; ++i) {
        if (k.font[i][0] && put_style(k.style[i], k.font[i])) return 1;
    }
    return put_op(t0(), DXR_ENDTAB);
}

namespace {

// $EXTMIN and $EXTMAX: readers that place the drawing by them refuse a file
// without them. The box of what is drawn that the Gerber side sends, rounded
// outward to whole database units already; without it the drawing limits, else
// the extents of the stream, when they came; else nothing.
int write_extents() {
    const DxfParamKeys& k = g_dxf_keys;
    double box[4];
    if ((g_dxf_param.given & kDxfGivenBox) == kDxfGivenBox) {
        for (int i = 0; i < 4; ++i) box[i] = dxf_uu(k.box[static_cast<size_t>(i)]);
    } else if ((g_dxf_param.given & kDxfGivenLimits) == kDxfGivenLimits) {
        box[0] = k.lim_lt, box[1] = k.lim_bt, box[2] = k.lim_rg, box[3] = k.lim_tp;
    } else if ((g_dxf_param.given & kDxfGivenExtents) == kDxfGivenExtents) {
        box[0] = dxf_uu(k.ext_lt), box[1] = dxf_uu(k.ext_bt), box[2] = dxf_uu(k.ext_rg), box[3] = dxf_uu(k.ext_tp);
    } else {
        return 0;
    }
    const double z = 0.0;
    return DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$EXTMIN", t0()) ||
           DxfPutHeaderVar(DXR_HEADER_REAL, 10, &box[0], t0()) || DxfPutHeaderVar(DXR_HEADER_REAL, 20, &box[1], t0()) ||
           DxfPutHeaderVar(DXR_HEADER_REAL, 30, &z, t0()) || DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$EXTMAX", t0()) ||
           DxfPutHeaderVar(DXR_HEADER_REAL, 10, &box[2], t0()) || DxfPutHeaderVar(DXR_HEADER_REAL, 20, &box[3], t0()) ||
           DxfPutHeaderVar(DXR_HEADER_REAL, 30, &z, t0());
}

}  // namespace

int DxfWriteTables() {
    const DxfParamKeys& k = g_dxf_keys;
    if (write_extents()) return 1;
    if ((g_dxf_param.given & kDxfGivenLimits) == kDxfGivenLimits) {
        if (DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$LIMMAX", t0()) ||
            DxfPutHeaderVar(DXR_HEADER_REAL, 10, &k.lim_rg, t0()) ||
            DxfPutHeaderVar(DXR_HEADER_REAL, 20, &k.lim_tp, t0()) ||
            DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$LIMMIN", t0()) ||
            DxfPutHeaderVar(DXR_HEADER_REAL, 10, &k.lim_lt, t0()) ||
            DxfPutHeaderVar(DXR_HEADER_REAL, 20, &k.lim_bt, t0())) {
            return 1;
        }
    }
    if (write_measurement()) return 1;
    // R14 readers need the seed of new handles; the player patches it in at the end of the file.
    if (g_dxf_r14 && (DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$HANDSEED", t0()) ||
                      DxrRecord(DXR_HEADER_INT).i32(5).i32(0).put(t0()))) {
        return 1;
    }
    if (put_op(t0(), DXR_ENDSEC) || put_op(t0(), DXR_SECTION) || put_op(t0(), DXR_TABLES)) return 1;
    if (DxfWriteLtypeTable() || DxfWriteLayerTable() || DxfWriteStyleTable()) return 1;
    return g_dxf_r14 ? write_r14_tables() : 0;
}

int DxfRecordFilesEnd() {
    if (DxfWriteTables()) return 1;
    if (put_op(t2(), DXR_ENDSEC) || (g_dxf_r14 && write_objects())) return 1;
    return put_op(t2(), DXR_EOF);
}

int DxfCommentLayer(int layer, const char* text) {
    char line[260];
    std::snprintf(line, sizeof line, "Layer %d: %.225s", layer, text ? text : "");
    return put_comment(line);
}

int DxfCommentExtents() {
    const DxfParamKeys& k = g_dxf_keys;
    g_dxf_param.given |= kDxfExtentsWritten;
    char line[128];
    std::snprintf(line, sizeof line, "MinExtent: %lg,%lg", dxf_uu(k.ext_lt), dxf_uu(k.ext_bt));
    if (put_comment(line)) return 1;
    std::snprintf(line, sizeof line, "MaxExtent: %lg,%lg", dxf_uu(k.ext_rg), dxf_uu(k.ext_tp));
    return put_comment(line);
}

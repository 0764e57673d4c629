// Pass one: one dispatch on the stream's record type, keeping the element state and writing the record files.
#include "dxf/pass1/dispatch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/geometry.h"
#include "dxf/pass1/header.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/structs.h"
#include "dxf/pass1/text.h"
#include "dxf/play/player.h"
#include "dxf/recfile.h"
#include "services/bfile.h"
#include "stream/reader.h"

namespace {

using T = StreamRecordType;

// Which of four parameter names was seen last, so the following UInteger value is applied to it.
enum class Special { None, R14, Circle360Arc, EntColour, XdatInt };

// The ParameterBlock being read and the notes that outlive one record.
struct PassState {
    bool param_open = false;
    // 34, 35 and 36 are set by PropAttr values 0, 1 and anything else.
    int param_state = 0;        // 1 just opened; 34, 35, 36 the value kind; -1 the name is no key
    // Set by a name, consumed by the next UInteger inside the same block.
    Special special = Special::None;
    int passthrough_code = -1;  // group code of a header pass-through, -1 none
    // Set by PropAttr bit 2 outside a block; consumed by the next PropValue.
    bool colour_pending = false;
    // Set by $XDATINT; consumed by the next XY record.
    bool xdata_pending = false;
};
// Reset at the start of each pass and when a parameter block closes.
PassState g_pass;

constexpr double kDegToRad = M_PI / 180.0;

// Each accessor returns a value only when the current record has the matching datatype and enough
// values, otherwise 0 or an empty string, so a record of the wrong kind reads as zero.
int i16(int i = 0) { return g_stream_datatype == 2 && g_stream_count > i ? g_stream_int16[i] : 0; }
int32_t i32(int i = 0) { return g_stream_datatype == 3 && g_stream_count > i ? g_stream_int32[i] : 0; }
int bits() { return g_stream_datatype == 1 && g_stream_count > 0 ? g_stream_bits[0] : 0; }
double real(int i = 0) {
    return (g_stream_datatype == 4 || g_stream_datatype == 5) && g_stream_count > i ? g_stream_reals[i] : 0.0;
}
const char* text() { return g_stream_datatype == 6 && g_stream_string ? g_stream_string : ""; }

bool is_insert() { return g_dxf_el.element == DXF_EL_SREF || g_dxf_el.element == DXF_EL_AREF; }

// Writes a pending hatch and resets it; returns 0 when none is pending.
int flush_hatch() {
    if (!DxfHatchPending()) return 0;
    int r = DxfWriteHatch();
    DxfHatchReset();
    return r;
}

// The head of the composite outline whose header is being read (state 2 to 1).
int composite_head() {
    // A pending hatch is written first unless the outline's fill kind is 2.
    if (g_dxf_el.fill_kind != 2 && flush_hatch()) return 1;
    return DxfCompositeMark();
}

// Ends the composite outline that is open, as its closing marker does; an outline
// whose head was never written ends without a word.
int end_composite() {
    // composite is 0 when no outline is open, 2 after its marker before the head is written, 1
    // after the head.
    DxfElementState& el = g_dxf_el;
    if (el.composite == 0) return 0;
    const bool head = el.composite == 1;
    DxfHatchCloseLoop();
    el.composite = 0;
    return head ? DxfCompositeMark() : 0;
}

// The pieces a composite outline is made of; any other element cannot stand inside its polyline.
bool composite_member(int kind) {
    return kind == DXF_EL_BOUNDARY || kind == DXF_EL_PATH || kind == DXF_EL_CIRCLE || kind == DXF_EL_ARC ||
           kind == DXF_EL_ARC_POINTS;
}

// An element opens: nothing of the one before may be taken for its points, and
// a composite outline that a damaged stream left open does not take it in:
// a member gets the outline's head, anything else ends the outline first.
int open_element(int kind) {
    DxfElementState& el = g_dxf_el;
    if (el.composite != 0) {
        // A non-member ends the outline; a member of an outline still at 2 writes the head first;
        // at 1 nothing is written.
        int r = !composite_member(kind) ? end_composite() : el.composite == 2 ? composite_head() : 0;
        if (r) return 1;
    }
    el.element = kind;
    // The points of the element before are dropped.
    el.xy_count = 0;
    return 0;
}

// The outline and the hatch under way end with their structure or the library:
// each belongs to the file of its own structure.
int end_outline_and_hatch() { return end_composite() || flush_hatch(); }

// Where a structure begins or ends, no element of the one before goes on either.
int end_structure_state() {
    // The short-circuit returns 1 at the first failure, leaving the element state as it was.
    if (end_outline_and_hatch()) return 1;
    g_dxf_el.element = DXF_EL_NONE;
    g_dxf_el.xy_count = 0;
    return 0;
}

int on_units() {
    double r0 = real(0);
    double r1 = real(1);
    // A zero or negative unit would turn every coordinate into infinity.
    if (!(r0 > 0.0) || !std::isfinite(1.0 / r0) || !(r1 > 0.0)) return 1;
    DxfElementState& el = g_dxf_el;
    el.unit_index = DxfUnitIndex(r1 / r0);
    el.dbu_per_uu = 1.0 / r0;
    // r0 = 0.5 gives dbu_per_uu 2 and ceil(0.301) + 1 = 2; r0 = 0.004 gives 250 and ceil(2.398) +
    // 1 = 4.
    el.precision = el.dbu_per_uu <= 1.0 ? 1 : static_cast<int>(std::ceil(std::log10(el.dbu_per_uu))) + 1;
    return DxfCommentUnit();
}

int on_xy() {
    DxfElementState& el = g_dxf_el;
    // A pending extended-data value is written once, ahead of the points of the next XY record.
    if (g_pass.xdata_pending) {
        g_pass.xdata_pending = false;
        if (DxrRecord(DXR_XDATA_INT).i32(g_dxf_keys.xdatint).put(el.out_file)) return 1;
    }
    // Only int32 records carry points; any other datatype adds none.
    int n = g_stream_datatype == 3 ? g_stream_count : 0;
    // The points of one element may span several XY records: gather them all.
    size_t start = static_cast<size_t>(el.xy_count);
    // xy holds x and y values, so the limit is twice the point limit; a larger element fails the
    // pass.
    if (start + n > 2 * static_cast<size_t>(kDxfElementMaxPoints)) return 1;
    el.xy.resize(start + n);
    if (n > 0) std::memcpy(el.xy.data() + start, g_stream_int32, sizeof(int32_t) * n);
    el.xy_count = static_cast<int>(start + n);
    // These kinds are written as soon as their points arrive; all others wait for their ENDEL.
    bool at_once = el.element == DXF_EL_TEXT || el.element == DXF_EL_FONT_WIDTHS ||
                   el.element == DXF_EL_ARC_POINTS || (el.element == DXF_EL_ARC && el.arc_xy_state == 0);
    if (at_once) {
        if (DxfWriteElement()) return 1;
        el.xy_count = 0;  // the values stay in xy until the next XY record
        // After its first XY an arc moves to state 4, so further XY records only gather points.
        if (el.element == DXF_EL_ARC) el.arc_xy_state = 4;
    }
    return 0;
}

int on_endel() {
    DxfElementState& el = g_dxf_el;
    int r = 0;
    if (el.element == DXF_EL_TEXT) {
        int p = el.presentation;
        // The top two bits of strans and three 2-bit fields of the presentation: p = 22 gives 2, 1
        // and 1.
        r = DxfWriteTextBlock(el.strans & 0xC000, p & 3, (p >> 2) & 3, (p >> 4) & 3);
    } else if (el.xy_count != 0) {
        r = DxfWriteElement();
    }
    // The state is left untouched on failure.
    if (r) return 1;
    (void)DxfEndElementHook();
    el.element = DXF_EL_NONE;
    el.xy_count = 0;
    // The element's own colour lasts one element; -1 means none.
    if (el.elem_colour >= 0) el.elem_colour = -1;
    el.elflags = 0;
    return 0;
}

int on_layer() {
    DxfElementState& el = g_dxf_el;
    int n = i16();
    // Inside a layer definition the number only names the layer being defined; nothing is written.
    if (el.element == DXF_EL_LAYER_DEF) {
        el.def_layer = n;
        (void)DxfLayerFind(n, 0);
        return 0;
    }
    if (DxfSetLayer()) return 1;
    // The name was taken from the layer within the map, so that one is defined.
    DxfLayerMarkUsed(n % (kDxfLayerBits / 2));
    return 0;
}

int on_propattr() {
    int v = i16();
    if (g_pass.param_open) {
        // Inside a parameter block the value picks the kind of the values that follow.
        g_pass.param_state = v == 0 ? 34 : v == 1 ? 35 : 36;
        DxfParamClearTargets();
        return 0;
    }
    DxfElementState& el = g_dxf_el;
    // Bit 0 clear gives 0; bit 0 with 0x2000 gives 2; bit 0 alone gives 1, so v = 0x2001 gives 2
    // and v = 3 gives 1.
    el.fill_kind = (v & 1) == 0 ? 0 : (v & 0x2000) ? 2 : 1;
    // An outline waiting at state 2 writes its head once its fill kind is known.
    if (el.composite == 2 && composite_head()) return 1;
    // Bit 2 (value 2) asks the next PropValue for the element's colour.
    if (v & 2) g_pass.colour_pending = true;
    return 0;
}

int header_pass(int opcode, const void* value) {
    int code = g_pass.passthrough_code;
    // The code is taken and cleared, so only one value passes through per name.
    g_pass.passthrough_code = -1;
    return DxfPutHeaderVar(opcode, code, value, g_dxf_files.rec[0]) ? 1 : 0;
}

int on_string() {
    if (!g_pass.param_open) {
        // Outside a parameter block only a text element keeps the string, cut to the buffer size.
        if (g_dxf_el.element == DXF_EL_TEXT && g_dxf_files.text_buf) {
            dxf_copy_cut(g_dxf_files.text_buf, text(), kDxfTextBufSize);
        }
        return 0;
    }
    const char* name = text();
    // The special name is noted before the key lookup, so it applies whether or not the name is a
    // key.
    if (!std::strcmp(name, "$R14")) g_pass.special = Special::R14;
    else if (!std::strcmp(name, "$CIRCLE360ARC")) g_pass.special = Special::Circle360Arc;
    else if (!std::strcmp(name, "$ENTCOLOR")) g_pass.special = Special::EntColour;
    else if (!std::strcmp(name, "$XDATINT")) g_pass.special = Special::XdatInt;
    // A known key returns here; anything else gets state -1, and with headvar set may be a
    // pass-through "NAME,code".
    if (DxfParamLookup(name) == 0) return 0;
    g_pass.param_state = -1;
    const char* comma = std::strchr(name, ',');
    if (g_dxf_keys.headvar && comma) {
        size_t len = static_cast<size_t>(comma - name);
        // "$X,70" gives variable "$X" and code 70; an empty name or one too long for a record name
        // is ignored.
        if (len == 0 || len > kDxrNameSize - 1) return 0;
        char var[kDxrNameSize] = {};
        std::memcpy(var, name, len);
        g_pass.passthrough_code = static_cast<int>(std::strtol(comma + 1, nullptr, 10));
        // Code 9 writes the variable's name; its value follows with the next UInteger, UString or
        // Mag.
        if (DxfPutHeaderVar(DXR_HEADER_STRING, 9, var, g_dxf_files.rec[0])) return 1;
    }
    return 0;
}

int on_uinteger() {
    int v = i16();
    DxfElementState& el = g_dxf_el;
    if (g_pass.param_open) {
        // A value reaches the parameter targets only while the state is positive; -1 after an
        // unknown name drops it.
        if (g_pass.param_state > 0) DxfParamInt16(v);
        switch (g_pass.special) {
        case Special::R14: g_dxf_r14 = v != 0 ? 1 : 0; break;
        case Special::Circle360Arc: g_dxf_keys.circle360arc = v; break;
        case Special::EntColour:
            el.elem_colour = v;
            // A negative colour is kept but not written.
            if (v >= 0 && DxfPutColour()) return 1;
            break;
        case Special::XdatInt: g_pass.xdata_pending = true; break;
        case Special::None: break;
        }
        // One value consumes the special name, whether or not it matched.
        g_pass.special = Special::None;
        if (g_pass.passthrough_code >= 0) {
            int32_t value = v;
            return header_pass(DXR_HEADER_INT, &value);
        }
        return 0;
    }
    switch (el.element) {
    case DXF_EL_FONT_ASSIGN: el.font_index = v; break;
    case DXF_EL_LAYER_COMMENT: el.def_layer = v; break;
    case DXF_EL_LAYER_DEF: DxfLayerDefColour(v); break;
    default: break;
    }
    return 0;
}

int on_ustring() {
    DxfElementState& el = g_dxf_el;
    if (g_pass.param_open) {
        if (g_pass.param_state > 0) DxfParamString(text());
        if (g_pass.passthrough_code >= 0) return header_pass(DXR_HEADER_STRING, text());
        return 0;
    }
    // Outside a block the string goes to the definition record being read; other elements ignore
    // it.
    switch (el.element) {
    case DXF_EL_FONT_ASSIGN: DxfSetFontFile(el.font_index, text()); break;
    case DXF_EL_LAYER_COMMENT:
        // Written only once a layer number has been given.
        if (el.def_layer >= 0 && DxfCommentLayer(el.def_layer, text())) return 1;
        break;
    case DXF_EL_LAYER_DEF: DxfLayerDefName(text()); break;
    default: break;
    }
    return 0;
}

int on_mag() {
    double v = real();
    DxfElementState& el = g_dxf_el;
    if (g_pass.param_open) {
        if (g_pass.param_state > 0) DxfParamReal(v);
        if (g_pass.passthrough_code >= 0) return header_pass(DXR_HEADER_REAL, &v);
        return 0;
    }
    // Inserts multiply, keeping a mirror set by Strans: mirror then Mag 2 gives xscale 2 and
    // yscale -2.
    if (is_insert()) {
        el.xscale *= v;
        el.yscale *= v;
    } else {
        el.xscale = v;
        el.yscale = v;
    }
    return 0;
}

void on_angle() {
    DxfElementState& el = g_dxf_el;
    double a = real();
    bool arc = el.element == DXF_EL_ARC;
    // Only an arc's third angle, and every angle of an arc by points, is converted from degrees to
    // radians.
    if ((arc && el.angle_count == 2) || el.element == DXF_EL_ARC_POINTS) a *= kDegToRad;
    el.angle = a;
    // The first three angles of an arc fill the slots in order; any later angle, and any angle of
    // another element, overwrites slot 2.
    if (arc && el.angle_count < 3) {
        el.arc_angles[el.angle_count++] = a;
    } else {
        el.arc_angles[2] = a;
    }
}

int on_pathtype() {
    DxfElementState& el = g_dxf_el;
    int v = i16();
    if (el.element == DXF_EL_FONT_ASSIGN) {
        g_dxf_keys.ptype = v;
    } else if (el.element == DXF_EL_LAYER_DEF) {
        DxfLayerDefLinetype(v);
    } else if (v != g_dxf_keys.ptype) {
        g_dxf_keys.ptype = v;
        return DxfPutLinetype();
    }
    return 0;
}

int on_param_marker() {
    // The first marker opens a block; the second closes it.
    if (!g_pass.param_open) {
        g_pass.param_open = true;
        g_pass.param_state = 1;
        return 0;
    }
    // What the block asked of later records outlives it.
    bool xdata = g_pass.xdata_pending;
    bool colour = g_pass.colour_pending;
    // The pass state is cleared except for the requests a later record must still see.
    g_pass = {};
    g_pass.xdata_pending = xdata;
    g_pass.colour_pending = colour;
    DxfParamClearTargets();
    unsigned given = g_dxf_param.given;
    // The extents comment is written once, when every extents bit is given and it is not written
    // yet.
    if ((given & kDxfGivenExtents) == kDxfGivenExtents && !(given & kDxfExtentsWritten)) return DxfCommentExtents();
    return 0;
}

int on_composite_marker() {
    DxfElementState& el = g_dxf_el;
    // A marker while an outline is open closes it; otherwise it opens one at state 2.
    if (el.composite != 0) return end_composite();
    el.composite = 2;
    return 0;
}

// One record; 0 to go on, 1 on failure, 2 at the end of the library.
int dispatch(int type) {
    DxfElementState& el = g_dxf_el;
    switch (type) {
    case kStreamEnd:
    // An end or a damaged stream before ENDLIB fails the pass.
    case kStreamDamaged: return 1;
    case static_cast<int>(T::Units): return on_units();
    case static_cast<int>(T::EndLib): {
        if (end_outline_and_hatch() || DxfRecordFilesEnd()) return 1;
        // The rewind hands the gathered records over: a lost piece fails the pass.
        for (BFILE* f : g_dxf_files.rec) {
            // Each record file is rewound so the player reads it from the start.
            if (f && bfrewind(f) != 0) return 1;
        }
        return 2;
    }
    // The short-circuit makes a failed state change return 1 without starting the structure.
    case static_cast<int>(T::StrName): return end_structure_state() || DxfStructureName();
    case static_cast<int>(T::EndStr): return end_structure_state() || DxfEndStructure();
    case static_cast<int>(T::Boundary):
        if (open_element(DXF_EL_BOUNDARY)) return 1;
        // Fill kind starts at 0 until a PropAttr sets it.
        el.fill_kind = 0;
        return 0;
    case static_cast<int>(T::Path):
        if (open_element(DXF_EL_PATH)) return 1;
        el.width = 0;
        el.width_uu = 0.0;
        // Resetting the type to 0 means a later PathType 0 writes no linetype.
        g_dxf_keys.ptype = 0;
        return 0;
    case static_cast<int>(T::Sref):
    case static_cast<int>(T::Aref): {
        bool sref = type == static_cast<int>(T::Sref);
        if (open_element(sref ? DXF_EL_SREF : DXF_EL_AREF)) return 1;
        if ((sref ? DxfBeginInsert() : DxfBeginArrayInsert()) != 0) return 1;
        // Scales reset after the insert begins, before Strans and Mag change them.
        el.xscale = el.yscale = 1.0;
        el.angle = 0.0;
        return 0;
    }
    case static_cast<int>(T::Text):
        if (open_element(DXF_EL_TEXT)) return 1;
        el.presentation = 0;
        el.xscale = el.yscale = 1.0;
        el.angle = 0.0;
        el.width = 0;
        el.width_uu = 0.0;
        g_dxf_keys.ptype = 0;
        if (g_dxf_files.text_buf) g_dxf_files.text_buf[0] = '\0';
        return 0;
    case static_cast<int>(T::Layer): return on_layer();
    case static_cast<int>(T::DataType): el.datatype = i16(); return 0;
    case static_cast<int>(T::Width):
        el.width = i32();
        el.width_uu = dxf_uu(el.width);
        return DxfNoteWidth();
    case static_cast<int>(T::Xy): return on_xy();
    case static_cast<int>(T::EndEl): return on_endel();
    case static_cast<int>(T::SName): return DxfPutBlockName();
    case static_cast<int>(T::ColRow):
        // Columns come from the first int16, rows from the second.
        el.columns = i16(0);
        el.rows = i16(1);
        return 0;
    case static_cast<int>(T::Node): return open_element(DXF_EL_NODE);
    case static_cast<int>(T::Presentation): el.presentation = bits(); return 0;
    case static_cast<int>(T::String): return on_string();
    case static_cast<int>(T::Strans):
        el.strans = bits();
        // Bit 0x8000 mirrors an insert in y.
        if (is_insert() && (el.strans & 0x8000)) el.yscale = -1.0;
        return 0;
    case static_cast<int>(T::Mag): return on_mag();
    case static_cast<int>(T::Angle): on_angle(); return 0;
    case static_cast<int>(T::UInteger): return on_uinteger();
    case static_cast<int>(T::UString): return on_ustring();
    case static_cast<int>(T::PathType): return on_pathtype();
    case static_cast<int>(T::ElFlags): el.elflags = bits(); return 0;
    case static_cast<int>(T::PropAttr): return on_propattr();
    case static_cast<int>(T::PropValue):
        // Used only right after a PropAttr asked for a colour; otherwise skipped.
        if (!g_pass.colour_pending) return 0;
        g_pass.colour_pending = false;
        // The colour is the fourth byte read as signed; fewer than four bytes give 0.
        el.elem_colour = g_stream_count >= 4 ? static_cast<signed char>(g_stream_string[3]) : 0;
        return DxfPutColour();
    case static_cast<int>(T::Box): return open_element(DXF_EL_BOX);
    case static_cast<int>(T::CircleRecord):
        if (open_element(DXF_EL_CIRCLE)) return 1;
        el.fill_kind = 0;
        el.has_width = 0;
        return 0;
    case static_cast<int>(T::ArcRecord):
    case static_cast<int>(T::ArcByPointsRecord):
        if (open_element(type == static_cast<int>(T::ArcRecord) ? DXF_EL_ARC : DXF_EL_ARC_POINTS)) return 1;
        el.has_width = 0;
        el.arc_xy_state = 0;
        el.angle_count = 0;
        return 0;
    case static_cast<int>(T::ParameterBlock): return on_param_marker();
    case static_cast<int>(T::CompositeBoundary): return on_composite_marker();
    case static_cast<int>(T::Int32Record):
        // An int32 is passed on only inside a block whose name is a key.
        if (g_pass.param_open && g_pass.param_state > 0) DxfParamInt32(i32());
        return 0;
    case static_cast<int>(T::FontWidthsRecord): return open_element(DXF_EL_FONT_WIDTHS);
    case static_cast<int>(T::LayerCommentRecord):
    case static_cast<int>(T::LayerDefRecord):
        if (open_element(type == static_cast<int>(T::LayerDefRecord) ? DXF_EL_LAYER_DEF : DXF_EL_LAYER_COMMENT))
            return 1;
        // -1 until a layer number is given, which on_ustring checks before writing.
        el.def_layer = -1;
        return 0;
    case static_cast<int>(T::FontAssignRecord): return open_element(DXF_EL_FONT_ASSIGN);
    default: return 0;  // HEADER, BGNLIB, LIBNAME, BGNSTR and every type not listed
    }
}

// These records continue the hatch that the element before left pending.
bool keeps_hatch_open(int type) {
    return type == static_cast<int>(T::Boundary) || type == static_cast<int>(T::CircleRecord) ||
           type == static_cast<int>(T::CompositeBoundary);
}

}  // namespace

int DxfNoteWidth() {
    // Sets has_width for a nonzero width and never clears it; circles and arcs clear it when they
    // open.
    if (g_dxf_el.width != 0) g_dxf_el.has_width = 1;
    return 0;
}

// Always returns 0; on_endel ignores the result.
int DxfEndElementHook() { return 0; }

int DxfTranslatePass() {
    DxfParamKeys& k = g_dxf_keys;
    // Limits start as the unit square from 0 to 1.
    k.lim_lt = 0.0;
    k.lim_bt = 0.0;
    k.lim_rg = 1.0;
    k.lim_tp = 1.0;
    k.filter_layers = 1;
    g_dxf_layers.used.reset();
    g_pass = {};
    g_dxf_param = {};
    g_dxf_el = {};
    DxfHatchReset();  // a pass that failed before may have left loops behind
    // Elements are written to rec[2], the entities file.
    g_dxf_el.out_file = g_dxf_files.rec[2];
    if (DxfRecordFilesBegin()) return 1;

    // Type of the record before, -1 at the start.
    int prev = -1;
    int unpolled = 0;
    for (;;) {
        // The cancel check gets the count of records since the last poll.
        if (DxfCancelled(unpolled)) return 1;
        int type = StreamReadRecord();
        bool after_element = prev == static_cast<int>(T::EndEl) || prev == static_cast<int>(T::CompositeBoundary);
        // After an ENDEL or composite marker the hatch is written unless an outline is open or the
        // next record continues it: ENDEL then BOUNDARY keeps it, ENDEL then PATH writes it first.
        if (after_element && g_dxf_el.composite == 0 && !keeps_hatch_open(type) && flush_hatch()) return 1;
        int r = dispatch(type);
        // ENDLIB ends the pass with 0; any other nonzero result is failure.
        if (r == 2) return 0;
        if (r != 0) return 1;
        prev = type;
    }
}

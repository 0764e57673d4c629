// Entity output of the record player in the R12 and R14 flavours.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dxf/play/lines.h"
#include "dxf/play/player.h"
#include "dxf/play/state.h"

namespace dxfplay {

void entity_head(HeadLayer layer) {
    // In R14 the head is handle 5, then a reactor block naming the group when one is open, then
    // owner 330. The owner is the INSERT while its attributes are written. HeadLayer::None writes
    // no layer, for callers that write their own.
    PlayState& s = g_play;
    if (g_dxf_r14) {
        pair_hex(5, s.next_handle);
        if (s.group_handle != 0) {
            pair_lit(102, "{ACAD_REACTORS");
            pair_hex(330, s.group_handle);
            pair_lit(102, "}");
            group_note_member(s.next_handle);
        }
        const int32_t owner = s.attrib_owner != 0 ? s.attrib_owner : s.owner;
        if (owner != 0) pair_hex(330, owner);
        pair_lit(100, "AcDbEntity");
        // The handle advances after the group note, so the group records this entity's own handle.
        if (s.next_handle < INT32_MAX) ++s.next_handle;
    }
    if (layer == HeadLayer::Current) pair_name(8, s.layer, s.layer_len);
    if (layer == HeadLayer::Zero) pair_lit(8, "0");
}

void emit_subclass(Lit marker) {
    if (g_dxf_r14) pair_lit(100, marker);
}

void emit_colour() {
    // A negative colour writes no group 62.
    if (g_play.colour >= 0) pair_int(62, g_play.colour);
}

void emit_linetype() {
    if (g_play.linetype[0] != '\0') pair_text(6, g_play.linetype);
}

void emit_thickness() {
    if (g_play.thickness != 0.0) put_num(39, g_play.thickness);
    if (g_play.elevation != 0.0) put_num(38, g_play.elevation);
}

void emit_xdata() {
    // In R14, a QMVDATA block is written when an owner handle, handle ranges or an integer are
    // pending. The integer is written once and then cleared.
    PlayState& s = g_play;
    if (!g_dxf_r14) return;
    const bool owner = s.owner_depth < kHandleSlots;
    const bool ranges = s.pending_ranges >= 0 && s.pending_range_len >= 1;
    if (!owner && !ranges && s.xdata_int_pending != 1) return;
    pair_lit(1001, "QMVDATA");
    if (s.xdata_int_pending == 1) {
        s.xdata_int_pending = 0;
        pair_int(1070, s.xdata_int);
    }
    if (!owner && !ranges) return;
    if (owner) pair_hex(1005, s.handle_slots[s.owner_depth]);
    if (ranges) {
        // A positive entry opens a range and a negative one closes it. Example: {10, -13} writes
        // 10, 11 and 12. Example: {10, 12, -15, -20} writes 10 and 11, skips the inner scope, then
        // writes 15 to 19.
        const int32_t* m = s.handle_slots.data() + s.pending_ranges;
        const int len = s.pending_range_len;
        int i = 0;
        while (i + 1 < len) {
            const int64_t start = std::llabs(static_cast<int64_t>(m[i]));
            const int64_t next = m[i + 1];
            if (next > 0) {
                for (int64_t h = start; h < next; ++h) pair_hex(1005, static_cast<int>(h));
                int depth = 0, j = i + 1;
                for (; j < len; ++j) {
                    if (m[j] > 0) {
                        ++depth;
                    } else if (--depth == 0) {
                        break;
                    }
                }
                if (j >= len) break;
                i = j;
            } else {
                for (int64_t h = start; h < -next; ++h) pair_hex(1005, static_cast<int>(h));
                break;
            }
        }
    }
    // Ranges belong to one entity only: they are cleared after any entity writes them.
    s.pending_ranges = -1;
    s.pending_range_len = 0;
}

namespace {

// "  0" and the entity name, then the head.
void begin(Lit name, HeadLayer layer = HeadLayer::Current) {
    // The entity name, then its head.
    pair_lit(0, name);
    entity_head(layer);
}

// A plain entity's start: its name, the head, its subclass marker and the colour.
void begin_entity(Lit name, Lit subclass) {
    begin(name);
    emit_subclass(subclass);
    emit_colour();
}

// A point in the group code pair code, code + 10.
void put_xy(int code, const double* xy) {
    // Example: code 10 writes groups 10 and 20; code 13 writes 13 and 23.
    put_num(code, xy[0]);
    put_num(code + 10, xy[1]);
}

void pair_padded(int code, const char* pad, int v) {
    // The pad comes before the integer, giving the same fixed-width values as the literal pairs
    // around it.
    line_code(code);
    line_int_after(pad, v);
}

// Whole turns come off a rotation; values too large for repeated subtraction
// to change them are reduced exactly first, so the loop always ends.
double reduce_rotation(double r) {
    if (!std::isfinite(r)) return r;
    // Example: 725 becomes 365 and then 5. Negative values are left as they are.
    if (r >= 360.0 * 64) r = std::fmod(r, 360.0);
    while (r >= 360.0) r -= 360.0;
    return r;
}

// Exact on purpose: only a scale of exactly 1 is left out; any other value is written.
bool exactly_one(double v) { return v == 1.0; }

void play_insert(int32_t op, const Payload& p) {
    char name[kDxrNameSize];
    std::memcpy(name, p.name, sizeof name);  // NUL-terminated by read_payload
    const int name_len = fix_name(name);
    // Taken before begin advances next_handle, so it is this INSERT's own handle, later the owner
    // of its attributes.
    g_play.last_insert = g_play.next_handle;
    begin("INSERT", HeadLayer::None);
    pair_name(8, g_play.insert_layer, g_play.insert_layer_len);
    emit_subclass("AcDbBlockReference");
    pair_name(2, name, name_len);
    put_xy(10, p.d);
    // DXR_INSERT_PLAIN writes no scale. d[2] gives the X and Z scales and d[3] the Y scale; only
    // DXR_INSERT carries a rotation.
    if (op != DXR_INSERT_PLAIN) {
        if (!exactly_one(p.d[2])) {
            put_num(41, p.d[2]);
            put_num(43, p.d[2]);
        }
        if (!exactly_one(p.d[3])) put_num(42, p.d[3]);
    }
    if (op == DXR_INSERT) {
        double r = reduce_rotation(p.d[4]);
        if (r != 0.0) put_num(50, r);
    }
    emit_thickness();
    emit_xdata();
}

void play_polyline(int32_t flags) {
    PlayState& s = g_play;
    if (g_dxf_r14) {
        begin("LWPOLYLINE");
    } else {
        begin("POLYLINE");
    }
    if (g_dxf_r14) {
        emit_subclass("AcDbPolyline");
        s.count = 0;
        // Group 90 is written as a zero placeholder; play_seqend patches it in place at count_pos.
        s.count_pos = out_pos();
        pair_int6(90, 0);
    } else {
        pair_int6(66, 1);
        emit_linetype();
    }
    // R14 readers take an LWPOLYLINE without its flags for no polyline at all.
    if (g_dxf_r14 || flags != 0) pair_int6(70, flags);
    if (g_dxf_r14) {
        // An LWPOLYLINE takes one constant width (group 43), written only when start and end
        // widths match and are not zero. The widths kept here let vertices write only the widths
        // that differ.
        if (DxfNear(s.start_width, s.end_width) && !DxfNear(s.start_width, 0.0)) {
            put_num(43, s.start_width);
            s.poly_start_width = s.poly_end_width = s.start_width;
        } else {
            s.poly_start_width = s.poly_end_width = 0.0;
        }
    } else {
        s.poly_start_width = s.start_width;
        s.poly_end_width = s.end_width;
        if (!DxfNear(s.start_width, 0.0)) put_num(40, s.start_width);
        if (!DxfNear(s.end_width, 0.0)) put_num(41, s.end_width);
    }
    if (s.polyline_colour >= 0) pair_int(62, s.polyline_colour);
    emit_thickness();
}

void play_vertex(const Payload& p, bool bulge) {
    PlayState& s = g_play;
    if (g_dxf_r14) {
        // In R14 a vertex only adds to the count, and its groups go inside the LWPOLYLINE. In R12
        // it is a VERTEX entity with a layer but no handle.
        if (s.count < INT32_MAX) ++s.count;
    } else {
        pair_lit(0, "VERTEX");
        pair_name(8, s.layer, s.layer_len);
    }
    put_xy(10, p.d);
    if (bulge) pair_num(42, p.d[4], kStep12);
    emit_linetype();
    if (!DxfNear(s.poly_start_width, s.start_width)) put_num(40, s.start_width);
    if (!DxfNear(s.poly_end_width, s.end_width)) put_num(41, s.end_width);
    emit_thickness();
}

int play_seqend() {
    PlayState& s = g_play;
    int st = kDxfPlayOk;
    // count_pos is shared with the attribute count of ATTRIBS_BEGIN. Without an open position,
    // SEQEND is written in R14 as well.
    if (g_dxf_r14 && s.count_pos >= 0) {
        // The count must keep the placeholder's six characters, or the patch
        // would run into the lines behind it.
        if (s.count > 999999) {
            st = kDxfPlayUnsupported;
        } else {
            char text[32];
            // Exactly 13 characters: 5 for the code line, 6 digits and 2 for the line end.
            // Example: 42 gives " 90\r\n    42\r\n".
            std::snprintf(text, sizeof text, " 90\r\n%6d\r\n", s.count);
            if (!out_patch(s.count_pos, text, 13)) st = kDxfPlayShortWrite;
        }
        s.count_pos = -1;
        // The LWPOLYLINE's extended data goes after its vertices, and only when the patch worked.
        if (st == kDxfPlayOk) emit_xdata();
    } else {
        pair_lit(0, "SEQEND");
        pair_name(8, s.layer, s.layer_len);
    }
    s.polyline_colour = -1;
    return st;
}

void play_hatch(const Payload& p) {
    begin("HATCH");
    pair_lit(100, "AcDbHatch");
    pair_lit(10, "0.0");
    pair_lit(20, "0.0");
    pair_lit(30, "0.0");
    pair_lit(210, "0.0");
    pair_lit(220, "0.0");
    pair_lit(230, "1.0");
    pair_lit(2, "SOLID");
    pair_lit(70, "     1");
    pair_lit(71, "     0");
    // Group 91 takes p.i[0] and group 93 takes p.i[1]. The edges follow as separate records until
    // DXR_HATCH_END.
    pair_padded(91, "     ", p.i[0]);
    pair_lit(92, "     1");
    pair_padded(93, "      ", p.i[1]);
}

void play_hatch_end() {
    pair_lit(97, "     0");
    pair_lit(75, "     0");
    pair_lit(76, "     1");
    pair_lit(98, "     1");
    pair_lit(10, "0.0");
    pair_lit(20, "0.0");
}

// TEXT steps from the head on; the fields are read as they are written.
int text_body(BFILE* rec) {
    double d[6];
    // All six numbers are read before the head is written: position, height, rotation, width ratio
    // and slant.
    for (double& v : d) {
        if (rd_f64(rec, v)) return kDxfPlayShortRead;
    }
    entity_head(HeadLayer::Current);
    emit_subclass("AcDbText");
    emit_colour();
    put_xy(10, d);
    put_num(40, d[2]);
    if (d[3] != 0.0) put_num(50, d[3]);
    if (!exactly_one(d[4])) put_num(41, d[4]);
    if (d[5] != 0.0) put_num(51, d[5]);
    line_code(1);
    if (int st = copy_string(rec)) return st;
    char style[kDxrNameSize];
    int32_t gen, just;
    if (rd_name(rec, style) || rd_i32(rec, gen) || rd_i32(rec, just)) {
        return kDxfPlayShortRead;
    }
    pair_text(7, style);
    if (gen != 0) pair_int6(71, gen);
    // The alignment point is in the record only when the justification is not 0.
    if (just != 0) {
        double ax, ay;
        if (rd_f64(rec, ax) || rd_f64(rec, ay)) return kDxfPlayShortRead;
        pair_int6(72, just);
        put_num(11, ax);
        put_num(21, ay);
    }
    return kDxfPlayOk;
}

int play_text(BFILE* rec) {
    pair_lit(0, "TEXT");
    if (int st = text_body(rec)) return st;
    emit_xdata();
    return kDxfPlayOk;
}

// One string of the record file whole, for output after fields read later.
int read_whole_string(BFILE* rec, std::string& out) {
    out.clear();
    char piece[kStringPiece];
    for (;;) {
        // A return of kStringPiece is taken as a full buffer: its first kStringPiece - 1 bytes are
        // kept and reading goes on. A shorter return ends the string, and a negative one is a
        // short read.
        int r = DxfReadString(piece, kStringPiece, rec);
        if (r < 0) return kDxfPlayShortRead;
        if (r == kStringPiece) {
            out.append(piece, kStringPiece - 1);
            continue;
        }
        out.append(piece, static_cast<size_t>(r));
        return kDxfPlayOk;
    }
}

void pair_copied(int code, const std::string& text) {
    // Written as read, with no further encoding.
    line_code(code);
    line_raw(text.data(), text.size());
    line_end();
}

// ATTDEF (with its prompt) and ATTRIB. R12 writes the tag and flags before
// the text; R14 readers take them from the attribute's own subclass, which
// follows the text.
int play_attribute(BFILE* rec, bool definition) {
    // R12 copies the strings straight from the record. R14 must hold the prompt and tag in memory,
    // because they come before the text in the record but are written after it.
    std::string prompt, tag;
    int32_t flags;
    if (!g_dxf_r14) {
        pair_text(0, definition ? "ATTDEF" : "ATTRIB");
        if (definition) {
            line_code(3);
            if (int st = copy_string(rec)) return st;
        }
        line_code(2);
        if (int st = copy_string(rec)) return st;
        if (rd_i32(rec, flags)) return kDxfPlayShortRead;
        pair_int6(70, flags);
        return text_body(rec);
    }
    if (definition && read_whole_string(rec, prompt)) return kDxfPlayShortRead;
    if (read_whole_string(rec, tag) || rd_i32(rec, flags)) return kDxfPlayShortRead;
    pair_text(0, definition ? "ATTDEF" : "ATTRIB");
    if (int st = text_body(rec)) return st;
    if (definition) {
        emit_subclass("AcDbAttributeDefinition");
    } else {
        emit_subclass("AcDbAttribute");
    }
    if (definition) pair_copied(3, prompt);
    pair_copied(2, tag);
    pair_int6(70, flags);
    return kDxfPlayOk;
}

int play_attdef(BFILE* rec) { return play_attribute(rec, true); }

int play_attrib(BFILE* rec) {
    // Uses the same counter as LWPOLYLINE vertices.
    if (g_play.count < INT32_MAX) ++g_play.count;
    return play_attribute(rec, false);
}

int play_attribs_end(int32_t value) {
    PlayState& s = g_play;
    // A value of 0 or more patches the group 66 written at ATTRIBS_BEGIN to 1. SEQEND is written
    // while attrib_owner is still set, so it belongs to the INSERT too.
    if (s.count_pos < 0) return kDxfPlayOk;
    int st = kDxfPlayOk;
    // Group 66 is the attributes-follow flag, not a count.
    if (value >= 0 && !out_patch(s.count_pos, "     1", 6)) st = kDxfPlayShortWrite;
    s.count_pos = -1;
    if (st != kDxfPlayOk) return st;
    begin("SEQEND");
    s.attrib_owner = 0;
    return kDxfPlayOk;
}

void scope_begin(int32_t kind) {
    PlayState& s = g_play;
    // Kind 1 pushes an owner, the entity just written, into slots counted down from kHandleSlots.
    // This happens only while those slots stay above the range entries.
    if (kind == 1) {
        if (s.owner_depth - 1 >= s.range_count) s.handle_slots[--s.owner_depth] = s.next_handle - 1;
        return;
    }
    // Other kinds open a range: its start index is pushed and the next handle is stored as a
    // positive start.
    if (s.range_depth == 0) s.range_count = 0;
    if (s.range_depth < kMaxRanges && s.range_count < s.owner_depth) {
        s.range_starts[s.range_depth++] = s.range_count;
        s.handle_slots[s.range_count++] = s.next_handle;
    }
}

void scope_end(int32_t kind) {
    PlayState& s = g_play;
    if (kind == 1) {
        // Kind 1 pops the owner.
        if (s.owner_depth < kHandleSlots) ++s.owner_depth;
        return;
    }
    if (s.range_depth == 0) return;
    // Closes the range with the negative next handle and hands its entries to the next emit_xdata.
    // Example: handles 10 at the start and 13 at the end give {10, -13}.
    if (s.range_count < s.owner_depth) s.handle_slots[s.range_count++] = -s.next_handle;
    s.pending_ranges = s.range_starts[--s.range_depth];
    s.pending_range_len = s.range_count - s.pending_ranges;
}

}  // namespace

int play_entity(BFILE* rec, int32_t op) {
    // TEXT, ATTDEF and ATTRIB read their own fields of varying length; the other records use the
    // fixed payload. An unknown op gives kDxfPlayUnsupported.
    switch (op) {
        case DXR_TEXT: return play_text(rec);
        case DXR_ATTDEF: return play_attdef(rec);
        case DXR_ATTRIB: return play_attrib(rec);
        default: break;
    }
    Payload p;
    if (int st = read_payload(rec, op, p)) return st;
    switch (op) {
        case DXR_POINT:
            begin_entity("POINT", "AcDbPoint");
            put_xy(10, p.d);
            emit_xdata();
            return kDxfPlayOk;
        case DXR_CIRCLE:
            begin_entity("CIRCLE", "AcDbCircle");
            put_xy(10, p.d);
            put_num(40, p.d[2]);
            emit_linetype();
            emit_xdata();
            return kDxfPlayOk;
        case DXR_ARC:
            begin_entity("ARC", "AcDbCircle");
            pair_num(10, p.d[0], kStep12);
            pair_num(20, p.d[1], kStep12);
            pair_num(40, p.d[2], kStep12);
            pair_num(50, p.d[3], kStep12);
            pair_num(51, p.d[4], kStep12);
            emit_xdata();
            return kDxfPlayOk;
        case DXR_SOLID:
            begin_entity("SOLID", "AcDbSolid");
            for (int k = 0; k < 4; ++k) put_xy(10 + k, p.d + 2 * k);
            emit_xdata();
            return kDxfPlayOk;
        case DXR_LINE:
            begin_entity("LINE", "AcDbLine");
            put_xy(10, p.d);
            put_xy(11, p.d + 2);
            emit_thickness();
            emit_xdata();
            return kDxfPlayOk;
        case DXR_INSERT:
        case DXR_INSERT_SCALED:
        case DXR_INSERT_PLAIN: play_insert(op, p); return kDxfPlayOk;
        case DXR_ARRAY:
            // No entity start: these groups go onto the entity just before, with group 70 from
            // p.i[1] and group 71 from p.i[0].
            put_num(50, p.d[0]);
            pair_int(70, p.i[1]);
            pair_int(71, p.i[0]);
            put_num(44, p.d[1]);
            put_num(45, p.d[2]);
            return kDxfPlayOk;
        case DXR_POLYLINE: play_polyline(p.i[0]); return kDxfPlayOk;
        case DXR_VERTEX: play_vertex(p, false); return kDxfPlayOk;
        case DXR_BULGE_VERTEX: play_vertex(p, true); return kDxfPlayOk;
        case DXR_SEQEND: return play_seqend();
        case DXR_HATCH: play_hatch(p); return kDxfPlayOk;
        case DXR_HATCH_EDGE_TYPE: pair_padded(72, "     ", p.i[0]); return kDxfPlayOk;
        case DXR_HATCH_LINE:
            put_xy(10, p.d);
            put_xy(11, p.d + 2);
            return kDxfPlayOk;
        case DXR_HATCH_ARC:
            // As an ARC: at the output resolution its ends would miss the vertices of the edges beside it.
            pair_num(10, p.d[0], kStep12);
            pair_num(20, p.d[1], kStep12);
            pair_num(40, p.d[2], kStep12);
            pair_num(50, p.d[3], kStep12);
            pair_num(51, p.d[4], kStep12);
            pair_padded(73, "   ", p.i[0]);
            return kDxfPlayOk;
        case DXR_HATCH_LOOP_END: pair_lit(97, "     0"); return kDxfPlayOk;
        case DXR_HATCH_LOOP_FLAGS: pair_padded(92, "     ", p.i[0]); return kDxfPlayOk;
        case DXR_HATCH_EDGE_COUNT: pair_padded(93, "     ", p.i[0]); return kDxfPlayOk;
        case DXR_HATCH_END: play_hatch_end(); return kDxfPlayOk;
        case DXR_ATTRIBS_BEGIN:
            // The attributes and their SEQEND belong to the INSERT before them.
            g_play.attrib_owner = g_play.last_insert;
            line_code(66);
            g_play.count = 0;
            // The position of this six-digit group 66 is kept for play_attribs_end, and the count
            // restarts for the ATTRIBs. The modulo keeps the value to six digits.
            g_play.count_pos = out_pos();
            line_int6(p.i[0] % 1000000);
            return kDxfPlayOk;
        case DXR_ATTRIBS_END: return play_attribs_end(p.i[0]);
        case DXR_HANDLE_SCOPE_BEGIN: scope_begin(p.i[0]); return kDxfPlayOk;
        case DXR_HANDLE_SCOPE_END: scope_end(p.i[0]); return kDxfPlayOk;
        case DXR_XDATA_INT:
            // Written by the next emit_xdata.
            g_play.xdata_int = p.i[0];
            g_play.xdata_int_pending = 1;
            return kDxfPlayOk;
        default: return kDxfPlayUnsupported;
    }
}

}  // namespace dxfplay

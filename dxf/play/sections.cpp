// Sections, header pairs, tables, blocks and the end of file, with their back-patches.
#include <cstdio>
#include <cstring>
#include <new>

#include "dxf/play/lines.h"
#include "dxf/play/player.h"
#include "dxf/play/state.h"

namespace dxfplay {
namespace {

// Name of a table type for the TABLE and entry 0 pairs; an unknown type gives the empty string
// rather than null, so read_table_type still reports success for it.
const char* table_name(int32_t type) {
    switch (type) {
        case DXR_TABLE_LTYPE: return "LTYPE";
        case DXR_TABLE_LAYER: return "LAYER";
        case DXR_TABLE_STYLE: return "STYLE";
        case DXR_TABLE_VIEW: return "VIEW";
        case DXR_TABLE_APPID: return "APPID";
        case DXR_TABLE_DIMSTYLE: return "DIMSTYLE";
        case DXR_TABLE_BLOCK_RECORD: return "BLOCK_RECORD";
        default: return "";
    }
}

// R14: the fixed handle of a table and the subclass marker of its entries.
struct TableR14 {
    // Handle of the TABLE object itself, also written as the 330 owner of its entries; 0 for a
    // type without one.
    int32_t handle;
    // Marker written as the second 100 pair of each entry; null turns off the R14 entry head in
    // play_table.
    const char* entry_marker;
};
TableR14 table_r14(int32_t type) {
    switch (type) {
        case DXR_TABLE_LTYPE: return {kHandleLtypeTable, "AcDbLinetypeTableRecord"};
        case DXR_TABLE_LAYER: return {kHandleLayerTable, "AcDbLayerTableRecord"};
        case DXR_TABLE_STYLE: return {kHandleStyleTable, "AcDbTextStyleTableRecord"};
        case DXR_TABLE_VIEW: return {kHandleViewTable, "AcDbViewTableRecord"};
        case DXR_TABLE_APPID: return {kHandleAppidTable, "AcDbRegAppTableRecord"};
        case DXR_TABLE_DIMSTYLE: return {kHandleDimstyleTable, "AcDbDimStyleTableRecord"};
        case DXR_TABLE_BLOCK_RECORD: return {kHandleBlockRecordTable, "AcDbBlockTableRecord"};
        default: return {0, nullptr};
    }
}

// The layouts every R14 drawing has, with the fixed handles of their block records.
struct Layout {
    const char* name;
    int32_t record;
    bool paper;
};
// Model space comes first, so layout_blocks writes its blocks before those of paper space;
// block_record_handle compares names exactly, case included.
constexpr Layout kLayouts[] = {{"*MODEL_SPACE", kHandleModelSpace, false}, {"*PAPER_SPACE", kHandlePaperSpace, true}};

// Returns the counter and then advances it, so after the play the counter is the first unused
// handle (4096 gives 4096, the next call 4097); at INT32_MAX it stops and every later call repeats
// that value.
int32_t take_handle() {
    PlayState& s = g_play;
    int32_t h = s.next_handle;
    if (s.next_handle < INT32_MAX) ++s.next_handle;
    return h;
}

// The handle of a block-record entry: fixed for a layout, else the next one.
int32_t block_record_handle(const char* name) {
    // A layout name takes its fixed handle without consuming a counter value.
    for (const Layout& l : kLayouts)
        if (std::strcmp(name, l.name) == 0) return l.record;
    return take_handle();
}

// The block record a BLOCK belongs to, 0 when the table did not list it.
int32_t owner_of_block(const char* name) {
    // A name that play_table did not store gives owner 0.
    const auto it = g_play.block_records.find(name);
    return it == g_play.block_records.end() ? 0 : it->second;
}

// DxfReadTableType: k int32 values into buf; the name of the first, or null on a short read.
const char* read_table_type(int32_t* buf, BFILE* rec, int k) {
    // Reads the k values in order and stops at the first short read; only buf[0] is looked up, so
    // play_table uses k = 2 for the table type and entry count and k = 1 for each entry's type.
    for (int i = 0; i < k; ++i) {
        if (rd_i32(rec, buf[i])) return nullptr;
    }
    return table_name(buf[0]);
}

// Record tail: description name, dash count m, total pattern length, then m dash lengths, each
// written as a 49 pair; a short read among the dashes returns 2 after the earlier pairs are out,
// and an m of zero or less writes no 49 pair.
int play_ltype(BFILE* rec) {
    char desc[kDxrNameSize];
    int32_t m;
    double total;
    if (rd_name(rec, desc) || rd_i32(rec, m) || rd_f64(rec, total)) {
        return kDxfPlayShortRead;
    }
    pair_text(3, desc);
    pair_int6(70, 0);
    pair_int6(72, 65);
    pair_int6(73, m);
    put_num(40, total);
    for (int32_t k = 0; k < m; ++k) {
        double len;
        if (rd_f64(rec, len)) return kDxfPlayShortRead;
        put_num(49, len);
    }
    return kDxfPlayOk;
}

// Tail: colour, linetype selector, a name field only when the selector is kDxrLinetypeNamed, then
// flags; a selector of 3 becomes the one-character linetype "3", and kDxrLinetypeContinuous keeps
// the "CONTINUOUS" default.
int play_layer(BFILE* rec) {
    int32_t colour, selector, flags;
    char linetype[kDxrNameSize] = "CONTINUOUS";
    if (rd_i32(rec, colour) || rd_i32(rec, selector)) return kDxfPlayShortRead;
    if (selector == kDxrLinetypeNamed) {
        if (rd_name(rec, linetype)) return kDxfPlayShortRead;
    } else if (selector != kDxrLinetypeContinuous) {
        linetype[0] = static_cast<char>('0' + (selector & 0xff));
        linetype[1] = '\0';
    }
    if (rd_i32(rec, flags)) return kDxfPlayShortRead;
    pair_int6(62, colour);
    pair_text(6, linetype);
    pair_int6(70, flags);
    return kDxfPlayOk;
}

// The record holds four doubles and then the generation flag; the fourth double is written last as
// 42, after the 71 flag, so the output order differs from the record order.
int play_style(BFILE* rec) {
    double d[4];
    int32_t gen;
    for (double& v : d) {
        if (rd_f64(rec, v)) return kDxfPlayShortRead;
    }
    if (rd_i32(rec, gen)) return kDxfPlayShortRead;
    pair_int6(70, 0);
    put_num(40, d[0]);
    put_num(41, d[1]);
    put_num(50, d[2]);
    pair_int6(71, gen);
    put_num(42, d[3]);
    // copy_string ends each value with CR LF itself, so only the code lines are written here; the
    // two strings follow as codes 3 and 4.
    line_code(3);
    if (int st = copy_string(rec)) return st;
    line_code(4);
    return copy_string(rec);
}

// DxfEmitTable.
int play_table(BFILE* rec) {
    int32_t head[2];
    const char* name = read_table_type(head, rec, 2);
    if (!name) return kDxfPlayShortRead;
    const TableR14 r14 = table_r14(head[0]);
    pair_lit(0, "TABLE");
    pair_text(2, name);
    // R14 only, and only for a table type with a fixed handle: that handle, owner 0, then the
    // symbol-table marker.
    if (g_dxf_r14 && r14.handle != 0) {
        pair_hex(5, r14.handle);
        pair_lit(330, "0");
        pair_lit(100, "AcDbSymbolTable");
    }
    pair_int6(70, head[1]);
    int unpolled = 0;  // a drawing's blocks all stand in one table
    for (int32_t e = 0; e < head[1]; ++e) {
        // Cancellation is asked once every kDxfRecordsPerPoll entries.
        if (DxfCancelled(unpolled)) return kDxfPlayCancelled;
        int32_t type;
        char entry[kDxrNameSize];
        // Each entry carries its own type, and its handler is chosen by that type rather than by
        // the table's.
        const char* tname = read_table_type(&type, rec, 1);
        if (!tname || rd_name(rec, entry)) return kDxfPlayShortRead;
        pair_text(0, tname);
        const TableR14 own = table_r14(type);
        if (g_dxf_r14 && own.entry_marker) {
            // Block records of the layouts keep their fixed handles; every other entry takes the
            // next counter value.
            const int32_t h = type == DXR_TABLE_BLOCK_RECORD ? block_record_handle(entry) : take_handle();
            if (type == DXR_TABLE_BLOCK_RECORD) {
                // emplace keeps an existing key, so a second entry of the same name still writes
                // its own handle but does not replace the first one in the map.
                try {
                    g_play.block_records.emplace(entry, h);  // the first entry of a name owns its block
                } catch (const std::bad_alloc&) {
                    return kDxfPlayShortWrite;  // the play fails like a write that fell short
                }
            }
            // DIMSTYLE entries carry their handle under code 105, all others under 5.
            pair_hex(type == DXR_TABLE_DIMSTYLE ? 105 : 5, h);
            // The owner is the table's handle, or the entry type's own when the table type has
            // none.
            pair_hex(330, r14.handle != 0 ? r14.handle : own.handle);
            pair_lit(100, "AcDbSymbolTableRecord");
            pair_text(100, own.entry_marker);
        }
        pair_text(2, entry);
        int st = kDxfPlayOk;
        // VIEW entries and unknown types stop the play with status 4; APPID and DIMSTYLE entries
        // get only a zero flag pair, block records nothing more.
        switch (type) {
            case DXR_TABLE_LTYPE: st = play_ltype(rec); break;
            case DXR_TABLE_LAYER: st = play_layer(rec); break;
            case DXR_TABLE_STYLE: st = play_style(rec); break;
            case DXR_TABLE_APPID:
            case DXR_TABLE_DIMSTYLE: pair_lit(70, "0"); break;
            case DXR_TABLE_BLOCK_RECORD: break;
            default: return kDxfPlayUnsupported;
        }
        if (st != kDxfPlayOk) return st;
    }
    return kDxfPlayOk;
}

// DxfFixName rewrites the name in place before it is looked up and written; in R14 the owner is
// set first so it is in place for the BLOCK's own head and the entities that follow.
void block_head(char* name) {
    DxfFixName(name);
    if (g_dxf_r14) g_play.owner = owner_of_block(name);
    pair_lit(0, "BLOCK");
    entity_head(HeadLayer::Zero);
    emit_subclass("AcDbBlockBegin");
    pair_text(2, name);
}

// R14: the BLOCKS section begins with the empty blocks of the two layouts.
void layout_blocks() {
    PlayState& s = g_play;
    for (const Layout& l : kLayouts) {
        s.owner = l.record;
        for (const bool begin : {true, false}) {
            pair_text(0, begin ? "BLOCK" : "ENDBLK");
            pair_hex(5, take_handle());
            pair_hex(330, l.record);
            pair_lit(100, "AcDbEntity");
            if (l.paper) pair_lit(67, "1");
            pair_lit(8, "0");
            pair_text(100, begin ? "AcDbBlockBegin" : "AcDbBlockEnd");
            // The ENDBLK pass stops after its marker; name, flags, origin and the 3 and 1 pairs
            // belong to the BLOCK only.
            if (!begin) continue;
            pair_text(2, l.name);
            pair_int6(70, 0);
            put_num(10, 0.0);
            put_num(20, 0.0);
            put_num(30, 0.0);
            pair_text(3, l.name);
            pair_lit(1, "");
        }
    }
    // Entities after these blocks default to model space.
    s.owner = kHandleModelSpace;
}

// DXR_BLOCK left a zero in six columns at block_flags_pos; when a DXR_BLOCK_FLAGS record set
// non-zero flags they overwrite it, e.g. 64 becomes "    64", while zero flags leave the written
// zero.
int play_endblk() {
    PlayState& s = g_play;
    int st = kDxfPlayOk;
    if (s.block_flags != 0 && s.block_flags_pos > 0) {
        char text[32];
        // DXR_BLOCK_FLAGS keeps the value within -9999 to 9999, so %6d gives exactly six
        // characters.
        std::snprintf(text, sizeof text, "%6d", s.block_flags);
        if (!out_patch(s.block_flags_pos, text, 6)) st = kDxfPlayShortWrite;
        s.block_flags_pos = -1;
    }
    s.block_flags = 0;
    // A failed patch returns 3 before ENDBLK is written, with the flags already cleared.
    if (st != kDxfPlayOk) return st;
    pair_lit(0, "ENDBLK");
    entity_head(HeadLayer::Zero);
    emit_subclass("AcDbBlockEnd");
    // Entities after the block belong to model space again.
    s.owner = kHandleModelSpace;
    return kDxfPlayOk;
}

// The $HANDSEED patch comes last, once every handle has been taken; a handseed_pos of 0 means no
// $HANDSEED header pair was played.
int play_eof() {
    PlayState& s = g_play;
    pair_lit(0, "EOF");
    if (!g_dxf_r14 || s.handseed_pos <= 0) return kDxfPlayOk;
    // The placeholder holds six hexadecimal digits; a longer seed would overrun it.
    if (s.next_handle > 0xFFFFFF) return kDxfPlayUnsupported;
    char text[32];
    // Thirteen bytes: the code line "  5" with CR LF, six right-aligned hex digits, CR LF; 4100
    // gives "  1004". The pair written after the $HANDSEED name must be a placeholder of that same
    // length.
    std::snprintf(text, sizeof text, "  5\r\n%6X\r\n", static_cast<unsigned>(s.next_handle));
    return out_patch(s.handseed_pos, text, 13) ? kDxfPlayOk : kDxfPlayShortWrite;
}

}  // namespace

// The first switch handles opcodes without a fixed payload, including TABLE and COMMENT that read
// their own tails; the rest read their fixed fields through read_payload and dispatch in the
// second switch, and an opcode neither switch knows returns 4.
int play_section(BFILE* rec, int32_t op) {
    PlayState& s = g_play;
    switch (op) {
        case DXR_SECTION: pair_lit(0, "SECTION"); return kDxfPlayOk;
        case DXR_ENDSEC: pair_lit(0, "ENDSEC"); return kDxfPlayOk;
        case DXR_HEADER:
            pair_lit(2, "HEADER");
            // Without it readers take the file for R12 and drop what only R14
            // entities carry (the closed flag and width of an LWPOLYLINE).
            if (g_dxf_r14) {
                pair_lit(9, "$ACADVER");
                pair_lit(1, "AC1014");
            }
            // The current layer is whatever earlier layer records left in the state, "0" by
            // default.
            pair_lit(9, "$CLAYER");
            pair_name(8, s.layer, s.layer_len);
            pair_lit(9, "$VIEWDIR");
            pair_lit(10, "0.0");
            pair_lit(20, "0.0");
            pair_lit(30, "1.0");
            return kDxfPlayOk;
        case DXR_TABLES: pair_lit(2, "TABLES"); return kDxfPlayOk;
        case DXR_BLOCKS:
            pair_lit(2, "BLOCKS");
            if (g_dxf_r14) layout_blocks();
            return kDxfPlayOk;
        case DXR_ENTITIES:
            pair_lit(2, "ENTITIES");
            s.owner = kHandleModelSpace;
            return kDxfPlayOk;
        case DXR_OBJECTS: pair_lit(2, "OBJECTS"); return kDxfPlayOk;
        case DXR_ENDTAB: pair_lit(0, "ENDTAB"); return kDxfPlayOk;
        case DXR_TABLE: return play_table(rec);
        case DXR_ENDBLK: return play_endblk();
        case DXR_EOF: return play_eof();
        // A comment is a 999 code line followed by the copied string.
        case DXR_COMMENT: line_code(999); return copy_string(rec);
        default: break;
    }
    Payload p;
    if (int st = read_payload(rec, op, p)) return st;
    switch (op) {
        case DXR_HEADER_STRING:
            pair_text(p.i[0], p.name);
            if (g_dxf_r14 && p.i[0] == 9 && std::strcmp(p.name, "$HANDSEED") == 0) {
                // The position is taken after the name pair, so it marks the value pair that
                // play_eof overwrites at the end.
                s.handseed_pos = out_pos();
            }
            return kDxfPlayOk;
        case DXR_HEADER_INT: pair_int6(p.i[0], p.i[1]); return kDxfPlayOk;
        case DXR_HEADER_REAL: put_num(p.i[0], p.d[0]); return kDxfPlayOk;
        // Fields: name and base x, y; no 30 pair is written.
        case DXR_BLOCK:
            block_head(p.name);
            line_code(70);
            // This is the position of the six-column zero that play_endblk may overwrite.
            s.block_flags_pos = out_pos();
            line_int6(0);
            put_num(10, p.d[0]);
            put_num(20, p.d[1]);
            return kDxfPlayOk;
        // The remainder keeps the flags within six columns; they are used at the next ENDBLK or
        // XREF block.
        case DXR_BLOCK_FLAGS: s.block_flags = p.i[0] % 10000; return kDxfPlayOk;
        // Flags are written at once here, block_flags plus 100, with no placeholder; the record's
        // trailing string is not part of the fixed payload and is copied as the 1 pair.
        case DXR_XREF_BLOCK: {
            block_head(p.name);
            pair_int6(70, s.block_flags + 100);
            put_num(10, p.d[0]);
            put_num(20, p.d[1]);
            pair_text(3, p.name);
            line_code(1);
            return copy_string(rec);
        }
        default: return kDxfPlayUnsupported;
    }
}

}  // namespace dxfplay

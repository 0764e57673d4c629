// DXF record files: the binary contract between pass one and the record player.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct BFILE;

// The DXF flavour: 0 R12 (the default), 1 R14. Pass one sets it from "$R14";
// both passes read it; DxfPlayerReset puts it back to 0.
extern int g_dxf_r14;

// Opcodes, a 4-byte little-endian integer at the start of every record.
enum DxrOp : int32_t {
    DXR_SECTION = 0,
    DXR_ENDSEC = 1,
    DXR_HEADER = 2,
    DXR_TABLES = 3,
    DXR_BLOCKS = 4,
    DXR_ENTITIES = 5,
    DXR_OBJECTS = 6,
    DXR_TABLE = 7,
    DXR_ENDTAB = 8,
    DXR_BLOCK = 9,
    DXR_ENDBLK = 10,
    DXR_LINE = 11,
    DXR_POINT = 12,
    DXR_CIRCLE = 13,
    DXR_ARC = 14,
    DXR_UNSUPPORTED_15 = 15,
    DXR_SOLID = 16,
    DXR_TEXT = 17,
    DXR_UNSUPPORTED_18 = 18,
    DXR_INSERT = 19,
    DXR_INSERT_PLAIN = 20,
    DXR_ARRAY = 21,
    DXR_ATTDEF = 22,
    DXR_ATTRIB = 23,
    DXR_POLYLINE = 24,
    DXR_START_WIDTH = 25,
    DXR_END_WIDTH = 26,
    DXR_VERTEX = 27,
    DXR_BULGE_VERTEX = 28,
    DXR_SEQEND = 29,
    DXR_LAYER = 30,
    DXR_THICKNESS = 31,
    DXR_ELEVATION = 32,
    DXR_PRECISION = 33,
    DXR_HEADER_STRING = 34,
    DXR_HEADER_INT = 35,
    DXR_HEADER_REAL = 36,
    DXR_EOF = 37,
    DXR_IGNORED_38 = 38,
    DXR_IGNORED_39 = 39,
    DXR_LINETYPE = 40,
    DXR_INSERT_LAYER = 41,
    DXR_COMMENT = 42,
    DXR_COLOUR = 43,
    DXR_POLYLINE_COLOUR = 44,
    DXR_XREF_BLOCK = 45,
    DXR_ATTRIBS_BEGIN = 46,
    DXR_ATTRIBS_END = 47,
    DXR_BLOCK_FLAGS = 48,
    DXR_INSERT_SCALED = 49,
    DXR_HANDLE_SCOPE_BEGIN = 50,
    DXR_HANDLE_SCOPE_END = 51,
    DXR_GROUP_BEGIN = 52,
    DXR_GROUP_END = 53,
    DXR_HATCH = 54,
    DXR_HATCH_LINE = 55,
    DXR_HATCH_ARC = 56,
    DXR_HATCH_END = 57,
    DXR_HATCH_EDGE_TYPE = 58,
    DXR_HATCH_LOOP_END = 59,
    DXR_HATCH_LOOP_FLAGS = 60,
    DXR_HATCH_EDGE_COUNT = 61,
    DXR_DICTIONARY = 62,
    DXR_GROUPS = 63,
    DXR_XDATA_INT = 64,
};

inline constexpr int kDxrOpCount = 65;
inline constexpr int kDxrNameSize = 32;  // a name field: at most 31 characters, NUL-padded

enum class DxrKind : uint8_t {
    Played,       // the player reads the payload and acts on it
    Unsupported,  // the play stops with status 4
    Ignored,      // skipped without reading a payload
};

// Payload layout, one letter per field: i int32, d double, n 32-byte name,
// s NUL-terminated string. A trailing '*' marks a tail whose shape depends on
// the fields before it (table entries, text payload, group strings).
struct DxrInfo {
    DxrOp op;
    std::string_view name;
    std::string_view layout;
    DxrKind kind;
};

inline constexpr std::array<DxrInfo, kDxrOpCount> kDxrTable{{
    {DXR_SECTION, "DXR_SECTION", "", DxrKind::Played},
    {DXR_ENDSEC, "DXR_ENDSEC", "", DxrKind::Played},
    {DXR_HEADER, "DXR_HEADER", "", DxrKind::Played},
    {DXR_TABLES, "DXR_TABLES", "", DxrKind::Played},
    {DXR_BLOCKS, "DXR_BLOCKS", "", DxrKind::Played},
    {DXR_ENTITIES, "DXR_ENTITIES", "", DxrKind::Played},
    {DXR_OBJECTS, "DXR_OBJECTS", "", DxrKind::Played},
    {DXR_TABLE, "DXR_TABLE", "ii*", DxrKind::Played},
    {DXR_ENDTAB, "DXR_ENDTAB", "", DxrKind::Played},
    {DXR_BLOCK, "DXR_BLOCK", "ndd", DxrKind::Played},
    {DXR_ENDBLK, "DXR_ENDBLK", "", DxrKind::Played},
    {DXR_LINE, "DXR_LINE", "dddd", DxrKind::Played},
    {DXR_POINT, "DXR_POINT", "dd", DxrKind::Played},
    {DXR_CIRCLE, "DXR_CIRCLE", "ddd", DxrKind::Played},
    {DXR_ARC, "DXR_ARC", "ddddd", DxrKind::Played},
    {DXR_UNSUPPORTED_15, "", "", DxrKind::Unsupported},
    {DXR_SOLID, "DXR_SOLID", "dddddddd", DxrKind::Played},
    {DXR_TEXT, "DXR_TEXT", "*", DxrKind::Played},
    {DXR_UNSUPPORTED_18, "", "", DxrKind::Unsupported},
    {DXR_INSERT, "DXR_INSERT", "nddddd", DxrKind::Played},
    {DXR_INSERT_PLAIN, "DXR_INSERT_PLAIN", "ndd", DxrKind::Played},
    {DXR_ARRAY, "DXR_ARRAY", "iiddd", DxrKind::Played},
    {DXR_ATTDEF, "DXR_ATTDEF", "ssi*", DxrKind::Played},
    {DXR_ATTRIB, "DXR_ATTRIB", "si*", DxrKind::Played},
    {DXR_POLYLINE, "DXR_POLYLINE", "i", DxrKind::Played},
    {DXR_START_WIDTH, "DXR_START_WIDTH", "d", DxrKind::Played},
    {DXR_END_WIDTH, "DXR_END_WIDTH", "d", DxrKind::Played},
    {DXR_VERTEX, "DXR_VERTEX", "dd", DxrKind::Played},
    {DXR_BULGE_VERTEX, "DXR_BULGE_VERTEX", "ddddd", DxrKind::Played},
    {DXR_SEQEND, "DXR_SEQEND", "", DxrKind::Played},
    {DXR_LAYER, "DXR_LAYER", "ni", DxrKind::Played},
    {DXR_THICKNESS, "DXR_THICKNESS", "d", DxrKind::Played},
    {DXR_ELEVATION, "DXR_ELEVATION", "d", DxrKind::Played},
    {DXR_PRECISION, "DXR_PRECISION", "i", DxrKind::Played},
    {DXR_HEADER_STRING, "DXR_HEADER_STRING", "in", DxrKind::Played},
    {DXR_HEADER_INT, "DXR_HEADER_INT", "ii", DxrKind::Played},
    {DXR_HEADER_REAL, "DXR_HEADER_REAL", "id", DxrKind::Played},
    {DXR_EOF, "DXR_EOF", "", DxrKind::Played},
    {DXR_IGNORED_38, "", "", DxrKind::Ignored},
    {DXR_IGNORED_39, "", "", DxrKind::Ignored},
    {DXR_LINETYPE, "DXR_LINETYPE", "n", DxrKind::Played},
    {DXR_INSERT_LAYER, "DXR_INSERT_LAYER", "n", DxrKind::Played},
    {DXR_COMMENT, "DXR_COMMENT", "s", DxrKind::Played},
    {DXR_COLOUR, "DXR_COLOUR", "i", DxrKind::Played},
    {DXR_POLYLINE_COLOUR, "DXR_POLYLINE_COLOUR", "i", DxrKind::Played},
    {DXR_XREF_BLOCK, "DXR_XREF_BLOCK", "ndds", DxrKind::Played},
    {DXR_ATTRIBS_BEGIN, "DXR_ATTRIBS_BEGIN", "i", DxrKind::Played},
    {DXR_ATTRIBS_END, "DXR_ATTRIBS_END", "i", DxrKind::Played},
    {DXR_BLOCK_FLAGS, "DXR_BLOCK_FLAGS", "i", DxrKind::Played},
    {DXR_INSERT_SCALED, "DXR_INSERT_SCALED", "ndddd", DxrKind::Played},
    {DXR_HANDLE_SCOPE_BEGIN, "DXR_HANDLE_SCOPE_BEGIN", "i", DxrKind::Played},
    {DXR_HANDLE_SCOPE_END, "DXR_HANDLE_SCOPE_END", "i", DxrKind::Played},
    {DXR_GROUP_BEGIN, "DXR_GROUP_BEGIN", "i*", DxrKind::Played},
    {DXR_GROUP_END, "DXR_GROUP_END", "i", DxrKind::Played},
    {DXR_HATCH, "DXR_HATCH", "ii", DxrKind::Played},
    {DXR_HATCH_LINE, "DXR_HATCH_LINE", "dddd", DxrKind::Played},
    {DXR_HATCH_ARC, "DXR_HATCH_ARC", "dddddi", DxrKind::Played},
    {DXR_HATCH_END, "DXR_HATCH_END", "", DxrKind::Played},
    {DXR_HATCH_EDGE_TYPE, "DXR_HATCH_EDGE_TYPE", "i", DxrKind::Played},
    {DXR_HATCH_LOOP_END, "DXR_HATCH_LOOP_END", "", DxrKind::Played},
    {DXR_HATCH_LOOP_FLAGS, "DXR_HATCH_LOOP_FLAGS", "i", DxrKind::Played},
    {DXR_HATCH_EDGE_COUNT, "DXR_HATCH_EDGE_COUNT", "i", DxrKind::Played},
    {DXR_DICTIONARY, "DXR_DICTIONARY", "i*", DxrKind::Played},
    {DXR_GROUPS, "DXR_GROUPS", "", DxrKind::Played},
    {DXR_XDATA_INT, "DXR_XDATA_INT", "i", DxrKind::Played},
}};

constexpr bool dxr_table_in_order() {
    for (int i = 0; i < kDxrOpCount; ++i) {
        if (kDxrTable[i].op != i) return false;
    }
    return true;
}
static_assert(dxr_table_in_order(), "kDxrTable rows must stand in opcode order");
static_assert(kDxrTable.back().op == DXR_XDATA_INT);

// Bytes of the fixed part of a layout (strings and a '*' tail count nothing).
constexpr int dxr_fixed_bytes(std::string_view layout) {
    int n = 0;
    for (char c : layout) {
        n += c == 'i' ? 4 : c == 'd' ? 8 : c == 'n' ? kDxrNameSize : 0;
    }
    return n;
}

// The row of an opcode, or null for one outside 0 to 64.
constexpr const DxrInfo* dxr_info(int32_t op) {
    return static_cast<uint32_t>(op) < static_cast<uint32_t>(kDxrOpCount) ? &kDxrTable[op] : nullptr;
}

// Table and table-entry types inside DXR_TABLE.
enum DxrTableType : int32_t {
    DXR_TABLE_LTYPE = 0,
    DXR_TABLE_LAYER = 1,
    DXR_TABLE_STYLE = 2,
    DXR_TABLE_VIEW = 3,
    DXR_TABLE_APPID = 4,
    DXR_TABLE_DIMSTYLE = 5,      // entries: the name alone
    DXR_TABLE_BLOCK_RECORD = 6,  // entries: the name alone
};
// Linetype selectors of a LAYER entry (0 to 9 name the linetype by that digit).
inline constexpr int32_t kDxrLinetypeNamed = -2;       // a name field follows
inline constexpr int32_t kDxrLinetypeContinuous = -1;  // "CONTINUOUS"

// ---- Writers: each returns 0, or 1 when the write fell short -------------
[[nodiscard]] int dxr_put_i32(BFILE* f, int32_t v);
[[nodiscard]] int dxr_put_f64(BFILE* f, double v);
// At most 31 characters of text, NUL-padded to 32 bytes.
[[nodiscard]] int dxr_put_name(BFILE* f, const char* text);
// The text and its NUL.
[[nodiscard]] int dxr_put_string(BFILE* f, const char* text);

// One record gathered in memory and appended with a single write:
//     DxrRecord r(DXR_VERTEX); r.f64(x).f64(y); if (r.put(file)) return 1;
// The field writers stand here so that each one compiles to a few stores.
class DxrRecord {
public:
    explicit DxrRecord(DxrOp op) { i32(op); }
    DxrRecord& i32(int32_t v) {
        add(&v, 4);
        return *this;
    }
    DxrRecord& f64(double v) {
        add(&v, 8);
        return *this;
    }
    DxrRecord& name(const char* text) {
        if (room(kDxrNameSize)) {
            size_t k = text ? strnlen(text, kDxrNameSize - 1) : 0;
            std::memset(buf_.data() + n_, 0, kDxrNameSize);
            if (k > 0) std::memcpy(buf_.data() + n_, text, k);
            n_ += kDxrNameSize;
        }
        return *this;
    }
    DxrRecord& str(const char* text);
    // 0, or 1 when the write fell short (or a string did not fit).
    [[nodiscard]] int put(BFILE* f);
    size_t size() const { return n_; }
    const unsigned char* data() const { return buf_.data(); }

private:
    // False (and the record marked as failed) when k more bytes do not fit.
    bool room(size_t k) {
        if (overflow_ || k > kCap - n_) overflow_ = true;
        return !overflow_;
    }
    void add(const void* p, size_t k) {
        if (room(k)) {
            std::memcpy(buf_.data() + n_, p, k);
            n_ += k;
        }
    }
    static constexpr size_t kCap = 16384;  // holds a text record with its 8193-character string
    std::array<unsigned char, kCap> buf_;
    size_t n_ = 0;
    bool overflow_ = false;
};

// ---- Readers: 0, or 2 when the record file ends first ---------------------
[[nodiscard]] int dxr_get_i32(BFILE* f, int32_t& v);
[[nodiscard]] int dxr_get_f64(BFILE* f, double& v);
// Reads a 32-byte name field; the result is always NUL-terminated.
[[nodiscard]] int dxr_get_name(BFILE* f, char (&out)[kDxrNameSize]);

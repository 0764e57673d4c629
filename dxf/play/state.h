// Record player state and the record handlers shared by the player's files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "dxf/play/lines.h"
#include "dxf/recfile.h"

struct BFILE;

namespace dxfplay {

inline constexpr int kHandleSlots = 1024;  // owner stack from the top, range marks from 0
inline constexpr int kMaxRanges = 255;
inline constexpr int kStringPiece = 512;   // buffer of DxfReadString pieces

// Fixed handles of the R14 objects that every drawing has; the counter starts
// at 4096, far above them.
inline constexpr int32_t kHandleBlockRecordTable = 0x1;
inline constexpr int32_t kHandleLayerTable = 0x2;
inline constexpr int32_t kHandleStyleTable = 0x3;
inline constexpr int32_t kHandleLtypeTable = 0x5;
inline constexpr int32_t kHandleViewTable = 0x6;
inline constexpr int32_t kHandleAppidTable = 0x9;
inline constexpr int32_t kHandleDimstyleTable = 0xA;
inline constexpr int32_t kHandleRootDictionary = 0xC;
inline constexpr int32_t kHandlePaperSpace = 0x1B;  // block record of *PAPER_SPACE
inline constexpr int32_t kHandleModelSpace = 0x1F;  // block record of *MODEL_SPACE

struct PlayState {
    char layer[kDxrNameSize] = "0";
    char insert_layer[kDxrNameSize] = "0";
    int layer_len = 1;         // name_length of layer and insert_layer
    int insert_layer_len = 1;
    char linetype[kDxrNameSize] = "";
    int32_t colour = -1;
    int32_t polyline_colour = -1;
    int32_t decimals = 6;
    double resolution = 1e-7;
    double start_width = 0.0;
    double end_width = 0.0;
    double thickness = 0.0;
    double elevation = 0.0;
    int32_t next_handle = 4096;
    int64_t count_pos = -1;
    int32_t count = 0;
    int32_t block_flags = 0;
    int64_t block_flags_pos = -1;
    int64_t handseed_pos = 0;
    int32_t group_handle = 0;
    int32_t group_count = 0;
    int32_t group_dict_handle = 0;
    std::array<int32_t, kHandleSlots> handle_slots{};
    int owner_depth = kHandleSlots;
    int range_count = 0;
    int range_depth = 0;
    std::array<int, kMaxRanges> range_starts{};
    int pending_ranges = -1;  // first slot of the pending marks, -1 none
    int pending_range_len = 0;
    int32_t xdata_int = 0;
    int xdata_int_pending = 0;
    // R14 owners: the block record of the entities being written; the INSERT
    // whose attributes follow (0 none); the block records met in the table, by name.
    int32_t owner = kHandleModelSpace;
    int32_t last_insert = 0;
    int32_t attrib_owner = 0;
    std::unordered_map<std::string, int32_t> block_records;
    // Defaults of the open polyline (local to one play).
    double poly_start_width = 0.0;
    double poly_end_width = 0.0;
};

extern PlayState g_play;

inline constexpr double kStep12 = 1e-12;  // fixed step of arcs and bulges

// Number at the output resolution.
void put_num(int code, double v);

// Entity heads: handle and class marker (R14), then the layer pair.
enum class HeadLayer { Current, Zero, None };
void entity_head(HeadLayer layer);
void emit_subclass(Lit marker);
void emit_colour();
void emit_linetype();
void emit_thickness();
void emit_xdata();

// Appends a member handle to the group file while a group is open (not checked).
void group_note_member(int32_t handle);

// DxfFixName, giving the name's length.
int fix_name(char* name);

// Copies one string of the record file to the output, then CR LF: 0, 2 or 3.
[[nodiscard]] int copy_string(BFILE* rec);

// Record handlers: 0, 2, 3 or 4. Output failures are also noticed by the loop.
int play_entity(BFILE* rec, int32_t op);
int play_section(BFILE* rec, int32_t op);
int play_object(BFILE* rec, int32_t op);

}  // namespace dxfplay

namespace dxfplay {

// Bytes consumed from the record file being played: its logical position,
// kept here so that progress needs no system call per record.
extern int64_t g_rec_pos;
// Record-file reads that keep g_rec_pos: 0, or 2 when the file ends first.
[[nodiscard]] int rd_bytes(BFILE* rec, void* data, int n);
[[nodiscard]] int rd_i32(BFILE* rec, int32_t& v);
[[nodiscard]] int rd_f64(BFILE* rec, double& v);
[[nodiscard]] int rd_name(BFILE* rec, char (&out)[kDxrNameSize]);

// The fixed fields of one record, read in one piece and split by its layout.
struct Payload {
    int32_t i[4] = {};
    double d[8] = {};
    char name[kDxrNameSize] = {};
};
// 0, or 2 when the record file ends inside the fixed fields.
[[nodiscard]] int read_payload(BFILE* rec, int32_t op, Payload& p);

}  // namespace dxfplay

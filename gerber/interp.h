// Command interpreter: blocks to geometry, step and repeat, D-code lookup and the path buffer.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/translate.h"

// 250,000 points of two integers; the copy area of step and repeat has the same size.
inline constexpr int kPathBufferInts = 500000;
// An arc item in the path buffer: ARC_MARK, direction, start radius, radius used,
// then start, end and centre (file units, transformed).
inline constexpr int32_t ARC_MARK = static_cast<int32_t>(0x80000001u);
inline constexpr int kArcItemInts = 10;

struct ClipBox;

struct GPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Copies of a repeat: columns c0 .. c1 and rows r0 .. r1 (none when c0 > c1 or r0 > r1).
struct CopyRange {
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
};

// The elements of a cut repeat whose copies the windows divide alike: one structure for them all
// and one set of references to it, written when the repeat ends.
struct CopyPlan {
    std::string name;
    std::vector<CopyRange> refs;                     // arrays and single copies, sorted
    std::vector<std::pair<int64_t, int64_t>> spans;  // its elements' records in the stream's spool
};

// A deferred flash of a custom aperture (flash blocks off); drained at the end of the file.
// Inserting a keyed record moves the keyed records behind it, so the drain
// finds a keyed record again by its key.
struct CustomFlash {
    Aperture* aperture = nullptr;
    int32_t key = 0;       // the record's key
    int32_t x = 0, y = 0;  // file units
    // The repeat whose structure the flash stood in, whose copies an array draws; 1 by 1: none.
    int sr_cols = 1, sr_rows = 1;
    int32_t sr_step_x = 0, sr_step_y = 0;
    CustomFlash* next = nullptr;
};

// A D-code an image used that the aperture file leaves undefined: its number in the image and the
// key it was looked up with.
struct UndefinedDcode {
    int32_t dcode = 0;
    int32_t key = 0;
};

// The D-codes a custom file left undefined, as first met.
struct KeptUndefined {
    std::vector<UndefinedDcode> dcodes;
    std::unordered_set<int32_t> keys;
};

struct InterpState {
    int layer_number = 0;   // layer of every element written
    int block_layer = 0;    // suffix of flash block names
    int nested = 0;         // 1 while a custom aperture's file is interpreted
    int nesting_key = 0;    // key offset of that custom file
    int32_t nested_file = 0;  // its id
    int orientation = 0;    // orientation code of the image being read: it turns the image's pens too
    int32_t* path_buffer = nullptr;  // kPathBufferInts integers inside the path block
    int path_count = 0;
    int path_mode = -1;     // -1 no path, 0 plain path, 1 composite outline open
    GPoint outline_start{}; // first point of the composite outline open (database units, unturned)
    int path_property = 0;  // 1024 for apertures of tool code 1
    CustomFlash* custom_queue = nullptr;  // newest first; owned, see FreeCustomQueue
    int clip_loaded = 0;    // clip windows loaded (noted at each interpretation start)
    // Where a nested run's extents go (flash blocks: relative to the block's origin); null: nowhere.
    Extents* nested_extents = nullptr;
    // The same for the box of what the nested run draws.
    Extents* nested_drawn = nullptr;
    // Where the flash points of a custom aperture whose block box is not known yet go.
    Extents* flash_points = nullptr;
    // Custom flash blocks: the box each draws (by key), and the points each is flashed at.
    std::unordered_map<int32_t, Extents> custom_boxes;
    std::unordered_map<int32_t, Extents> custom_drawn;  // what each of them draws, by key
    std::unordered_map<int32_t, std::pair<Extents, Extents>> custom_points;  // exact, and as written
    int32_t block_key = -1;  // the custom flash block being written, -1 none
    // References inside custom flash blocks to other custom blocks, by (outer key, inner key,
    // angle, mirror): the box of their points as written in the outer block.
    std::map<std::tuple<int32_t, int32_t, double, int>, Extents> nested_refs;
    // step and repeat
    int sr_active = 0;
    int sr_reopen = 0;
    int sr_taken = 0;       // a repeat was taken in this input entry
    int sr_open = 0;        // its structure and reference are written, the structure is open
    int sr_expanding = 0;   // copies are being written one by one beside the structure
    CopyRange sr_part;      // the copies an element's own structure stands for; none: the whole repeat
    std::vector<CopyPlan> sr_plans;                        // of the repeat in force, as first met
    std::map<std::vector<int>, std::size_t> sr_plan_index;  // a plan's refs (c0, c1, r0, r1 each)
    int sr_counter = 0;     // running number of "SR_%d" for the run
    int sr_cols = 1, sr_rows = 1;              // copies in force
    int sr_saved_cols = 1, sr_saved_rows = 1;  // the repeat counts
    int32_t sr_step_x = 0, sr_step_y = 0;      // file units
    // What a layer's image held, for the warnings at its end (nested runs not counted).
    bool clear_polarity = false;  // an LPC is in force
    int clear_objects = 0;        // draws and flashes made under it
    int clip_objects = 0;         // paths and flashes tested against the clip windows
    int clip_selected = 0;        // of these, the ones written
    int region_flashes = 0;       // flashes of a region aperture, left out (the reader counts those inside one)
    std::set<int32_t> custom_flashed;  // custom files (by id) whose apertures it flashed
    // Custom files whose format or unit statements read otherwise than they are read: the lists of
    // the warning (empty when they agree), for the run, since a file's flash block is read once.
    std::unordered_map<int32_t, std::pair<std::string, std::string>> custom_formats;
    // The D-codes each custom file (by id) left undefined, for the run, named for each layer.
    std::unordered_map<int32_t, KeptUndefined> custom_undefined;
    // The custom files (by id) that each custom file's image flashes, for the run, as first met.
    std::unordered_map<int32_t, std::vector<int32_t>> custom_children;
    int64_t keyed_inserts = 0;  // keyed records the lookup inserted: records behind them moved
};

// Reset by assignment at the start of a run: g_interp = {}; (FreeCustomQueue first).
extern InterpState g_interp;

inline int& g_layer_number = g_interp.layer_number;
inline int& g_block_layer = g_interp.block_layer;
inline int& g_nested = g_interp.nested;
inline int& g_nesting_key = g_interp.nesting_key;
inline int32_t*& g_path_buffer = g_interp.path_buffer;
inline int& g_path_count = g_interp.path_count;
inline int& g_path_mode = g_interp.path_mode;
inline int& g_path_property = g_interp.path_property;
inline CustomFlash*& g_custom_queue = g_interp.custom_queue;
inline int& g_sr_active = g_interp.sr_active;
inline int& g_sr_reopen = g_interp.sr_reopen;
inline int& g_sr_counter = g_interp.sr_counter;
inline int& g_sr_cols = g_interp.sr_cols;
inline int& g_sr_rows = g_interp.sr_rows;
inline int& g_sr_saved_cols = g_interp.sr_saved_cols;
inline int& g_sr_saved_rows = g_interp.sr_saved_rows;
inline int32_t& g_sr_step_x = g_interp.sr_step_x;
inline int32_t& g_sr_step_y = g_interp.sr_step_y;

// 0, -1 cancelled, 21 a writer failure, or the code of a failed nested open.
[[nodiscard]] int InterpretGerber(GPoint base, int orientation, const char* layer_text);
// Clears use_flags of the main slots.
void ClearApertureUseFlags();
// The record of an aperture index (null when none) and its key.
Aperture* LookupDcode(int32_t index, int32_t* key);
// Warnings (or, scanning, error 25) for the D-codes an image used that the aperture file lacks.
void ReportUndefinedDcodes();
// Warnings for the image just read as the layer named: a file, or a custom
// aperture file it flashed, whose format or unit statement the aperture file
// reads otherwise (read as the aperture file says), objects under clear
// polarity (drawn dark all the same), clip windows that selected none of its
// objects, flashes inside a region (left out). The exit status is not touched.
void ReportLayerWarnings(const std::string& layer);
// Notes what the custom file (by id) just read nested states of its format and unit, once a run.
void NoteCustomFileFormat(int32_t file_id);
// Notes a flash of the custom file (by id) in the layer being read, for that layer's warnings.
void NoteCustomFileFlash(int32_t file_id);
// base + the point turned or mirrored by the orientation code 0..7; saturates at 32 bits.
void TransformPoint(GPoint* out, GPoint p, GPoint base, int orientation);
// The code of inner's turn or mirror followed by outer's.
int ComposeOrientation(int outer, int inner);
// Notes that the image of the custom file being read flashes the custom file file_id; true when
// that makes a custom file's image flash itself, directly or through others.
bool NoteNestedCustomFlash(int32_t file_id);
// Appends a transformed point (file units) in database units; dropped when the buffer is full.
int AddPathPoint(GPoint p);
// Ends the structure of the repeat in force, then writes the structures of its cut elements and
// their references; 0 or 21.
[[nodiscard]] int CloseRepeatStructures();
// Frees every node of g_custom_queue.
void FreeCustomQueue();
// Writes one element of the image (a path or a flash) under the repeat in force and the clip
// windows. box: the element's box as read (file units), first: the box of its first segment,
// arc or flash; meets(dx, dy): whether the element moved by (dx, dy) file units is drawn by the
// windows; write(dx, dy) writes it so moved. Copies that surely meet the window that decides
// them are drawn by references to the structure that the element shares with every element of
// the repeat whose copies the windows take alike (written when the repeat ends); only the
// copies that may meet a window's edge without surely meeting it are tested and written one by
// one. arrays false: every drawn copy is written one by one. 0, -1 cancelled, 21, or write's
// failure.
[[nodiscard]] int WriteRepeatCopies(const ClipBox& box, const ClipBox& first, bool arrays,
                                    const std::function<bool(int64_t, int64_t)>& meets,
                                    const std::function<int(int64_t, int64_t)>& write);

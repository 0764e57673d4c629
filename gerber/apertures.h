// Aperture table, custom-file list and the aperture-file loader with the run's unit settings.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Shape indexes; negative values mark free, pointer and undefined records.
enum ApShape : int32_t {
    kShapeUndefined = -3,
    kShapePointer = -2,
    kShapeFree = -1,
    kShapeRound = 0, kShapeDonut, kShapeSquare, kShapeRect, kShapeThermal, kShapeTarget,
    kShapeOctagon, kShapeOblong, kShapePoex, kShapePoin, kShapeThmsq, kShapeCustom, kShapeDcPointer,
};
inline constexpr int kShapeCount = 13;
inline constexpr const char* kShapeNames[kShapeCount] = {
    "Round", "Donut", "Square", "Rect", "Thermal", "Target", "Octagon",
    "Oblong", "Poex", "Poin", "Thmsq", "Custom", "DCPointer",
};

struct Aperture {
    int32_t shape = kShapeFree;
    std::string name;  // empty: none
    int32_t key = 0;
    int32_t tool_flag = 0;
    int32_t use_index = 0;
    int32_t size_x = 0;
    int32_t size_y = 0;
    int32_t size_3 = 0;
    int32_t size_4 = 0;
    // size_x, size_y and size_3 before rounding: what is drawn, so that a size finer than the
    // coordinate format keeps what the aperture file says (file units).
    double exact_x = 0.0;
    double exact_y = 0.0;
    double exact_3 = 0.0;
    int32_t tool_number = -1;
    int32_t tool_code = 0;
    double tool_size = 0.0;
    int32_t use_flags = 0;  // bit 0 flashed, bit 1 drawn in the current image
};

// A region aperture (the filled or the void one): it draws outlines, not traces.
inline bool IsRegionAperture(const Aperture* ap) { return ap && (ap->shape == kShapePoex || ap->shape == kShapePoin); }

inline constexpr int kApertureRecords = 19992;
inline constexpr int kMainSlots = 9990;       // D10 .. D9999
inline constexpr int kKeyedFirst = 9992;      // the keyed region runs from here to the end
inline constexpr int kFlashEmittedSlots = 9990;
inline constexpr std::size_t kFlashNameMax = 31;  // a block name as the DXF side keeps it
extern std::array<Aperture, kApertureRecords> g_aperture_table;
// Flash blocks written in this run, one per main slot (set by the flash-block writer).
extern std::array<unsigned char, kFlashEmittedSlots> g_flash_emitted;
// The run's flash-block names by aperture key, and the keyed records whose block is written.
struct FlashBlockNames {
    std::unordered_map<int32_t, std::string> by_key;
    std::unordered_set<std::string> taken;  // in the form names are compared in, see FlashNameForm
    std::unordered_set<int32_t> keyed_emitted;
    // by_key's names of the main slots' keys by index (looked up per flash without hashing).
    std::vector<const std::string*> main_slots;
};
extern FlashBlockNames g_flash_names;
// The form in which two block names count as one: cut to 31 characters, upper case, and
// characters other than letters, digits, '_', '-' and '$' as '_' (DXF readers fold case and
// the DXF side makes such characters legal).
[[nodiscard]] std::string FlashNameForm(const std::string& name);
// The key's name, given once per run: base where it is free, else base with "_2", "_3" ...;
// never a structure name of the run's own ("TOP", "$TOP$TOP$", "SR_<n>").
[[nodiscard]] const std::string& AssignFlashBlockName(int32_t key, const std::string& base);
// The key's name when it has one already, else none.
[[nodiscard]] const std::string* AssignedFlashBlockName(int32_t key);

struct CustomFile {
    std::string path;
    int32_t id = 0;
    int32_t key_offset = 0;
    int32_t orientation = 0;
    int32_t start_offset = 0;
    std::unique_ptr<CustomFile> next;
};
// Newest first; ids descend from the head.
extern std::unique_ptr<CustomFile> g_custom_files;

// Inputs the shell sets before ReadApertureFile: the -s: scale and the job file's directory.
extern double g_apt_scale;
extern std::string g_apt_job_dir;

// Settings derived by the loader for the whole run.
extern double g_db_unit;          // user units per database unit
extern double g_load_file_to_db;  // database units per file unit
extern double g_load_scale;       // the scale in force at loading
inline constexpr double kThermalBarUnits = 0.015;  // bar of a thermal square, aperture units
extern double g_thermal_bar;     // the bar in user units
extern int g_flash_blocks;        // 1 at program start
extern int g_fill_mode;

int InitApertureTable();
void FreeApertureTable();
Aperture* InsertAperture(int32_t key);
Aperture* FindAperture(int32_t key);
// Registers a custom file; its id, or -1 out of memory.
int32_t AddCustomFile(const char* path, int32_t key_offset, int32_t orientation, int32_t start_offset);
CustomFile* FindCustomFile(int32_t id);
// 0, or 1 when the file cannot be opened.
[[nodiscard]] int ReadApertureFile(const char* path);
int ApertureShapeIndex(const char* name);
// Converts the sizes of all records (not Poex, Poin, Custom) to mm (to_mm) or inch.
void ConvertApertureUnits(int to_mm);

// Job file: the layer tables and the input list of Gerber images.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kLayerSlots = 1024;
inline constexpr int kMaxInputFiles = 1024;  // entries numbered; the rest lose their path
inline constexpr int kLayerNameMax = 255;
inline constexpr int kEntryPathMax = 259;
inline constexpr int kLayerTextMax = 31;

// Buffer sizes of the job file's values.
inline constexpr int kLayersValueSize = 2048;
inline constexpr int kLayerValueSize = 512;
inline constexpr int kVelkorandValueSize = 128;
inline constexpr int kDxfcolorValueSize = 512;

struct InputEntry {
    std::string path;        // empty for entries beyond the 1024th
    std::string layer_text;  // the entry's running number
    std::int32_t start_offset = 0;
    InputEntry* next = nullptr;
};

// kLayerValueSize and kLayersValueSize also hold for the pre-pass's reading of the job.

// read_job_file's result when it refused a layer; JobState::refusal says why.
inline constexpr int kJobRefused = -1;

struct JobState {
    std::array<std::string, kLayerSlots> layer_names;
    std::array<std::int32_t, kLayerSlots> layer_colors{};  // set only by job files
    std::array<std::int32_t, kLayerSlots> layer_enabled{};
    InputEntry* input_list = nullptr;
    std::string range_base_file;  // the last file added without a '@'
    std::string range_base_source;  // that file as the user's job names it, before the pre-pass
    std::string refusal;            // why read_job_file refused the job
    std::string last_layer_file;  // the last layer file not beginning with '@'
};

// Reset between runs (tests) by assignment after free_input_list(): g_job = {};
extern JobState g_job;

inline auto& g_layer_names = g_job.layer_names;
inline auto& g_layer_colors = g_job.layer_colors;
inline auto& g_layer_enabled = g_job.layer_enabled;
inline InputEntry*& g_input_list = g_job.input_list;
inline std::string& g_range_base_file = g_job.range_base_file;
inline std::string& g_range_base_source = g_job.range_base_source;
inline std::string& g_last_layer_file = g_job.last_layer_file;

// Empties the layer names and sets every enabled flag to 1 (colours stay).
void reset_layer_tables();
// Slot lookups that never leave the tables: outside them a layer is enabled,
// unnamed and of colour 0.
[[nodiscard]] int layer_enabled(int slot);
[[nodiscard]] std::string layer_name(int slot);
[[nodiscard]] int layer_color(int slot);

// The file the run reads for the image of a user's layer file that starts at
// offset (0 for the whole file): 0 with path set, 1 when there is none. The
// driver puts the pre-pass's answer here; by default the file itself.
using LayerFileFn = int (*)(const std::string& file, std::int32_t offset, std::string* path);
extern LayerFileFn g_layer_file_for;

// Reads g_job_path (layer files without a directory lie in g_job_dir) into
// the layer tables and the input list, each layer file as g_layer_file_for
// gives it. 0; 11 when an entry cannot be allocated; 13 with
// the file in g_option_error_text when a layer file is longer than
// kEntryPathMax characters; kJobRefused when a layer file is no regular file
// or the converter made no data for it (reading stops at each).
[[nodiscard]] int read_job_file();

// The section names of a "layers" value, cut at each comma in turn; none for an empty value.
[[nodiscard]] std::vector<std::string> layer_sections(const std::string& layers);

// A layer file as written in the job that is a range reference: a '@' first
// and, later, a ':'. Only the written value counts: a '@' inside a path (a
// directory "ws@2") makes no reference.
[[nodiscard]] bool is_range_text(const std::string& file);
// The byte offset of a range reference: the decimal number after its ':'.
[[nodiscard]] std::int32_t range_offset(const std::string& file);
// A path that exists and is no regular file (FIFO, device, directory): reading
// it would hang or never end.
[[nodiscard]] bool special_file(const std::string& path);
[[nodiscard]] bool regular_file(const std::string& path);
// A readable Gerber file without one block end '*' holds no Gerber data (a
// contour-text ".msk" file has none by nature and never counts).
[[nodiscard]] bool lacks_gerber_data(const std::string& path);

// A plain file or a range reference "@...:N" into g_range_base_file. 0, or 11.
[[nodiscard]] int add_job_entry(const std::string& path);
// 0 when added or already listed (exact comparison), 1 when no memory is left.
[[nodiscard]] int add_input_file(const std::string& path);
// 0 when added, already listed (offset 0) or refused (negative offset); 1
// when no memory is left. The label is cut to 31 characters and upper-cased.
[[nodiscard]] int add_input_range(const std::string& path, const std::string& label, std::int32_t offset);
void free_input_list();
// Gives the first 1024 entries with a path their numbers "1", "2", ...,
// empties the paths of the rest; reports error 18 and returns 1 without input.
[[nodiscard]] int number_input_files();

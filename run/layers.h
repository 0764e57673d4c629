// Layer tables and the input list of Gerber images, as the job file filled them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kLayerSlots = 1024;
inline constexpr int kMaxInputFiles = 1024;  // entries numbered; the rest lose their path
// What the drawing stage reads of a layer's name: a longer one would share a DXF layer unseen.
inline constexpr int kLayerNameMax = 513;
inline constexpr int kEntryPathMax = 259;
inline constexpr int kLayerTextMax = 31;

struct InputEntry {
    std::string path;        // empty for entries beyond the 1024th
    std::string layer_text;  // the entry's running number
    std::int32_t start_offset = 0;
    InputEntry* next = nullptr;
};

struct JobState {
    std::array<std::string, kLayerSlots> layer_names;
    std::array<std::int32_t, kLayerSlots> layer_colors{};  // set only by job files
    std::array<std::int32_t, kLayerSlots> layer_enabled{};
    InputEntry* input_list = nullptr;
    std::string range_base_file;  // the last file added without a '@'
    std::string range_base_source;  // that file as the user's job names it, before the pre-pass
    std::string refusal;            // why the job reader refused the job
    std::string no_input_cause;     // why the job gave no input file when that is known (an unread job file)
    std::string last_layer_file;  // the last layer file not beginning with '@'
    std::vector<std::string> warnings;  // the reader's warnings, said once the run log exists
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

// Whether a slot lies inside the layer tables.
[[nodiscard]] constexpr bool layer_in_table(int slot) { return slot >= 0 && slot < kLayerSlots; }

// The position of the first entry of that file (exact comparison), -1 when none.
[[nodiscard]] int input_file_index(const std::string& path);
// 0 when added or already listed (exact comparison), 1 when no memory is left.
[[nodiscard]] int add_input_file(const std::string& path);
// 0 when added, already listed (offset 0) or refused (negative offset); 1
// when no memory is left. The label is cut to 31 characters and upper-cased.
[[nodiscard]] int add_input_range(const std::string& path, const std::string& label, std::int32_t offset);
void free_input_list();
// Gives the first 1024 entries with a path their numbers "1", "2", ...,
// empties the paths of the rest; reports error 18 and returns 1 without input.
[[nodiscard]] int number_input_files();

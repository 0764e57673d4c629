// Job file: its reader fills the layer tables and the input list.
#pragma once
#include <string>
#include <vector>

#include "platform/ini.h"
#include "run/layers.h"

// Buffer sizes of the job file's values.
inline constexpr int kLayersValueSize = 2048;
inline constexpr int kVelkorandValueSize = 128;
inline constexpr int kDxfcolorValueSize = 512;

// kLayersValueSize and job_layer_value also hold for the pre-pass's reading of the job.

// A section's "layer" value whole: a cut would lose its file, or make two
// layer names one. Its file is still held to kEntryPathMax, its name to kLayerNameMax.
[[nodiscard]] std::string job_layer_value(const platform::Profile& job, const std::string& section);

// read_job_file's result when it refused a layer; JobState::refusal says why.
inline constexpr int kJobRefused = -1;

// The file the run reads for the image of a user's layer file that starts at
// offset (0 for the whole file): 0 with path set, 1 when there is none. The
// driver puts the pre-pass's answer here; by default the file itself.
using LayerFileFn = int (*)(const std::string& file, std::int32_t offset, std::string* path);
extern LayerFileFn g_layer_file_for;

// Reads g_job_path (layer files without a directory lie in g_job_dir) into
// the layer tables and the input list, each layer file as g_layer_file_for
// gives it. 0; 11 when an entry cannot be allocated; kJobRefused when a
// layer file is longer than kEntryPathMax characters (as joined to the job's
// directory) or no regular file, a layer name is longer than kLayerNameMax or
// the converter made no data for the file (reading stops at each). A cut "layers" value
// and a section whose image is already listed (it adds no layer and takes no
// slot) leave their warnings in g_job.warnings.
[[nodiscard]] int read_job_file();

// The "layers" value as its buffer holds it. A longer value is cut there and
// the name the cut runs through is left out with it, so that cut is set and
// value ends with a whole name (or is empty).
struct LayersValue {
    std::string value;
    bool cut = false;
};
[[nodiscard]] LayersValue job_layers_value(const platform::Profile& job);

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
// contour-text ".msk" file has none by nature and never counts); a '*' in a
// line that begins with ';', a drill file's comment, is no block end.
[[nodiscard]] bool lacks_gerber_data(const std::string& path);
// Whether the path names a contour-text file (extension ".msk" in any letter case).
[[nodiscard]] bool contour_text_file(const std::string& path);

// A plain file or a range reference "@...:N" into g_range_base_file. 0, or 11.
[[nodiscard]] int add_job_entry(const std::string& path);

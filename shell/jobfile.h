// Job file: its reader fills the layer tables and the input list.
#pragma once
#include <string>

#include "run/layers.h"

// Buffer sizes of the job file's values.
inline constexpr int kLayersValueSize = 2048;
inline constexpr int kLayerValueSize = 512;
inline constexpr int kVelkorandValueSize = 128;
inline constexpr int kDxfcolorValueSize = 512;

// Reads g_job_path (layer files without a directory lie in g_job_dir) into
// the layer tables and the input list. 0; 11 when an entry cannot be
// allocated; 13 with the file in g_option_error_text when a layer file is
// longer than kEntryPathMax characters (reading stops at either).
[[nodiscard]] int read_job_file();

// A plain file or a range reference "...@...:N" into g_range_base_file. 0, or 11.
[[nodiscard]] int add_job_entry(const std::string& path);

// RS-274X pre-pass: rewrites the layer files the reader cannot take and has the converter turn the job.
#pragma once
#include <array>
#include <string>
#include <vector>

inline constexpr int kPrepassSlots = 1024;
// File, a separator and layer name: the longest "layer" value a slot takes.
inline constexpr int kSlotSourceMax = 323;

struct Rs274xSlot {
    std::string file;            // the layer's Gerber file; empty when no layer uses the slot
    std::string layer_name;      // the text before the first comma of "layer"
    std::string rewritten_path;  // where the rewrite utility writes this layer
    int rewritten = 0;           // 1 when that file exists after the utility ran
};

struct PrepassState {
    std::array<Rs274xSlot, kPrepassSlots> slots;  // indexed by layer number - 1
    int count = 0;                                // files rewritten in this run
    double conv_arcres = 9.0;
    double conv_arcsag = 0.0;
    std::string conv_tunit = "inch";
    std::string list_path;                       // the list file, once written
    bool switched = false;                       // the run reads the converter's files
    std::string conv_job_path;
    std::string conv_apt_path;
    std::vector<std::string> conv_data_files;    // data files the converter made for this run
};

// Reset at the start of every rs274x_prepare; tests may also assign {}.
extern PrepassState g_prepass;

inline auto& g_prepass_slots = g_prepass.slots;
inline int& g_prepass_count = g_prepass.count;
inline double& g_conv_arcres = g_prepass.conv_arcres;
inline double& g_conv_arcsag = g_prepass.conv_arcsag;
inline std::string& g_conv_tunit = g_prepass.conv_tunit;

// The whole pre-pass; runs only with the converter and the polygon library in
// g_module_dir. May replace g_job_path and g_apt_path by the converter's files.
void rs274x_prepare();
// Fills the slots from g_job_path by the numbers in the section names; the count filled.
int read_rs274x_layers();
// 1 when the file's format statement asks for no decimals, more than six, or
// more than eight digits in all on either axis; else 0.
[[nodiscard]] int fs_needs_rewrite(const std::string& path);
// Writes the list file, runs the converter and switches to its files.
void rs274x_convert();
// Arc resolution, arc sag and unit for the converter from an aperture file.
void read_conv_params(const std::string& apt_path);
// Removes what the pre-pass made, unless g_debug_level keeps it.
void cleanup_temp_files();

// The converter's argument vector after its program path.
[[nodiscard]] std::vector<std::string> converter_args(const std::string& first_file, const std::string& apt,
                                                      const std::string& job, const std::string& list);

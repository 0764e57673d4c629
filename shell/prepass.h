// RS-274X pre-pass: rewrites the layer files the reader cannot take and has the converter turn the job.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kPrepassSlots = 1024;

// rs274x_prepare's results.
inline constexpr int kPrepassGoOn = 0;
inline constexpr int kPrepassCancelled = 1;  // g_cancel is set
inline constexpr int kPrepassFailed = 2;     // g_prepass.failure says why

// One image the converter is given: a whole layer file, or the part of it
// that a range reference starts.
struct Rs274xSlot {
    std::string file;            // the layer's Gerber file; empty when no layer uses the slot
    std::int32_t offset = 0;     // byte offset of the image in file; 0 for the whole file
    std::string layer_name;      // the text before the first comma of "layer"
    std::string rewritten_path;  // where the rewrite utility writes this layer
    int rewritten = 0;           // 1 when that file exists after the utility ran
    std::string converted;       // the data file the converter made for this image
};

struct PrepassState {
    std::array<Rs274xSlot, kPrepassSlots> slots;  // indexed by list number - 1
    int count = 0;                                // files rewritten in this run
    double conv_arcres = 9.0;
    double conv_arcsag = 0.0;
    std::string conv_tunit = "inch";
    std::string list_path;                       // the list file, once written
    bool switched = false;                       // the run reads the converter's files
    std::string conv_job_path;
    std::string conv_apt_path;
    std::vector<std::string> conv_data_files;    // files the converter made for this run
    bool refused = false;                        // a layer file is too long or no regular file
    int lock_fd = -1;                            // the job directory, locked while its pre-pass files live
    std::string failure;                         // why the run cannot go on
};

// Reset at the start of every rs274x_prepare; tests may also assign {} once
// cleanup_temp_files has run.
extern PrepassState g_prepass;

inline auto& g_prepass_slots = g_prepass.slots;
inline int& g_prepass_count = g_prepass.count;
inline double& g_conv_arcres = g_prepass.conv_arcres;
inline double& g_conv_arcsag = g_prepass.conv_arcsag;
inline std::string& g_conv_tunit = g_prepass.conv_tunit;

// The whole pre-pass; runs only with the converter and the polygon library in
// g_module_dir. May replace g_apt_path by the converter's aperture file; the
// job stays the user's, its layer files read through prepass_layer_file.
[[nodiscard]] int rs274x_prepare();
// Fills the slots from g_job_path, one per image in job order, each with a
// number of its own (the digits of its section name where they are free); the count filled.
int read_rs274x_layers();
// 1 when the file's format statement asks for no decimals, more than six, or
// more than eight digits in all on either axis; else 0. Only the bytes from
// start up to end (-1: the end of the file) are looked at: one image of a panel.
[[nodiscard]] int fs_needs_rewrite(const std::string& path, std::int32_t start = 0, std::int32_t end = -1);
// 1 when the file draws with D-codes that only an aperture file can give: it
// defines no aperture, and selects D-codes or holds coordinates without a
// format statement (RS-274D data), its words read as the block reader reads
// them. The converter cannot draw such a file; else 0.
[[nodiscard]] int needs_user_apertures(const std::string& path);
// Writes the list file, runs the converter and notes its data files.
[[nodiscard]] int rs274x_convert();
// Arc resolution, arc sag and unit for the converter from an aperture file.
void read_conv_params(const std::string& apt_path);
// The file the run reads for the image of a user's layer file starting at
// offset: unchanged, or the converter's data file in its place. 1 when the
// converter made no data for that image.
[[nodiscard]] int prepass_layer_file(const std::string& file, std::int32_t offset, std::string* path);
// The user's layer file whose whole image the converter's data file path
// stands for; path itself when it stands for none.
[[nodiscard]] const std::string& prepass_user_file(const std::string& path);
// Removes what the pre-pass made, unless g_debug_level keeps it, and unlocks the job directory.
void cleanup_temp_files();

// The converter's argument vector after its program path.
[[nodiscard]] std::vector<std::string> converter_args(const std::string& first_file, const std::string& apt,
                                                      const std::string& job, const std::string& list);

// Stand-ins for the driver's calls into modules that are not built yet; each
// call site switches to the real function in one edit when it lands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace pending {

// Job file and input list.
struct InputEntry {
    std::string path;
    std::string layer_text;
    std::int32_t start_offset = 0;
    InputEntry* next = nullptr;
};
extern InputEntry* g_input_list;  // always empty here
extern std::string g_last_layer_file;
inline constexpr int kMaxLayers = 1024;
void reset_layer_tables();  // empties the names, sets every enabled flag to 1
[[nodiscard]] int layer_enabled(int index);
[[nodiscard]] int read_job_file();  // 0 or 11
[[nodiscard]] int number_input_files();  // reports error 18 and returns 1 without input
void free_input_list();

// Clip windows.
extern int g_clip_window_count;
[[nodiscard]] int read_clip_file(std::string& path);

// Progress dialog.
extern int g_cancel;
[[nodiscard]] platform::Window progress_create();
void progress_destroy(platform::Window dlg);
int progress_show(const char* l1, const char* l2, const char* l3);
void tcpinfo_start(const std::string& target, const std::string& text);

// Pre-pass.
void rs274x_prepare();
void cleanup_temp_files();

// Gerber side.
void InitGerberReader();
int InitApertureTable();
[[nodiscard]] int ReadApertureFile(const std::string& path);
void FreeApertureTable();
[[nodiscard]] int TranslateGerberFile(const std::string& stream_path, const std::string& gerber_path,
                                      const std::string& layer_text, std::string& error_name);

// DXF stage.
void DxfSetOptions(int argc, const char* const* argv);
[[nodiscard]] int DXFOUT(const std::string& dxf_path, const std::string& stream_path, const std::string& top);

// ---- For tests only -------------------------------------------------------
// Scripted results and a journal of calls, so that the driver's order can be
// checked before the real modules exist.
struct Script {
    std::vector<std::string> inputs;       // paths read_job_file adds, in order
    std::vector<int> enabled;              // per entry; missing means 1
    int clip_windows = 0;                  // g_clip_window_count after read_clip_file
    std::vector<int> translate_results;    // per TranslateGerberFile call; missing means 0
    int dxfout_result = 0;
    bool dxfout_writes = true;             // DXFOUT creates its output file on success
    std::vector<std::string> journal;      // "translate <index> <path> <layer>", "dxfout <out> <stream>", ...
};
extern Script g_script;

}  // namespace pending

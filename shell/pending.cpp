// Stand-ins that succeed and write nothing, until the real modules land.
#include "shell/pending.h"

#include <cstdio>

#include "shell/driver.h"
#include "shell/runlog.h"

namespace pending {

Script g_script;
InputEntry* g_input_list = nullptr;
std::string g_last_layer_file;
int g_clip_window_count = 0;
int g_cancel = 0;

namespace {
void note(const std::string& line) { g_script.journal.push_back(line); }
}  // namespace

void reset_layer_tables() {}

int layer_enabled(int index) {
    if (index < 0 || index >= kMaxLayers) return 1;
    auto i = static_cast<std::size_t>(index);
    return i < g_script.enabled.size() ? g_script.enabled[i] : 1;
}

int read_job_file() {
    InputEntry** tail = &g_input_list;
    for (const std::string& path : g_script.inputs) {
        *tail = new InputEntry{path, "", 0, nullptr};
        tail = &(*tail)->next;
        g_last_layer_file = path;
    }
    return 0;
}

int number_input_files() {
    int count = 0;
    for (InputEntry* e = g_input_list; e; e = e->next)
        if (!e->path.empty()) {
            ++count;
            if (e->layer_text.empty()) e->layer_text = std::to_string(count);
        }
    if (count == 0) report_error(ERR_NO_INPUT, 0);
    return count == 0 ? 1 : 0;
}

void free_input_list() {
    while (g_input_list) {
        InputEntry* next = g_input_list->next;
        delete g_input_list;
        g_input_list = next;
    }
}

int read_clip_file(std::string& path) {
    note("clip " + path);
    g_clip_window_count = g_script.clip_windows;
    return 0;
}

platform::Window progress_create() { return nullptr; }
void progress_destroy(platform::Window) {}
int progress_show(const char* l1, const char*, const char*) {
    if (l1) note(std::string("progress ") + l1);
    return g_cancel;
}
void tcpinfo_start(const std::string& target, const std::string& text) { note("tcpinfo " + target + " " + text); }

void rs274x_prepare() { note("prepare"); }
void cleanup_temp_files() { note("cleanup"); }

void InitGerberReader() {}
int InitApertureTable() { return 1; }

// The real loader's open failure is what the driver has to report.
int ReadApertureFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 1;
    std::fclose(f);
    return 0;
}

void FreeApertureTable() {}

int TranslateGerberFile(const std::string& stream_path, const std::string& gerber_path, const std::string& layer_text,
                        std::string& error_name) {
    std::size_t call = 0;
    for (const std::string& line : g_script.journal)
        if (line.rfind("translate ", 0) == 0) ++call;
    note("translate " + std::to_string(g_layer_index) + " " + gerber_path + " " + layer_text);
    int r = call < g_script.translate_results.size() ? g_script.translate_results[call] : 0;
    if (r != 0) error_name = gerber_path;
    if (r == 0 && g_layer_index == 0) {
        if (std::FILE* f = std::fopen(stream_path.c_str(), "w")) std::fclose(f);
    }
    return r;
}

void DxfSetOptions(int argc, const char* const* argv) { note("dxfoptions " + std::string(argc > 0 ? argv[0] : "")); }

int DXFOUT(const std::string& dxf_path, const std::string& stream_path, const std::string& top) {
    note("dxfout " + dxf_path + " " + stream_path + " " + top);
    if (g_script.dxfout_result == 0 && g_script.dxfout_writes) {
        if (std::FILE* f = std::fopen(dxf_path.c_str(), "w")) std::fclose(f);
    }
    return g_script.dxfout_result;
}

}  // namespace pending

// Stand-ins that succeed and write nothing, until the real modules land.
#include "shell/pending.h"

#include <cstdio>

#include "shell/driver.h"

namespace pending {

Script g_script;

namespace {
void note(const std::string& line) { g_script.journal.push_back(line); }

void touch(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}
}  // namespace

void rs274x_prepare() { note("prepare"); }
void cleanup_temp_files() { note("cleanup"); }

// Index 0 opens the stream file, as the real pass does.
int TranslateGerberFile(const std::string& stream_path, const std::string& gerber_path, const std::string& layer_text,
                        std::string& error_name) {
    std::size_t call = 0;
    for (const std::string& line : g_script.journal)
        if (line.rfind("translate ", 0) == 0) ++call;
    note("translate " + std::to_string(g_layer_index) + " " + gerber_path + " " + layer_text);
    int r = call < g_script.translate_results.size() ? g_script.translate_results[call] : 0;
    if (r != 0) error_name = gerber_path;
    if (r == 0 && g_layer_index == 0) touch(stream_path);
    return r;
}

void DxfSetOptions(int argc, const char* const* argv) { note("dxfoptions " + std::string(argc > 0 ? argv[0] : "")); }

// Success makes the output file, as the real stage does.
int DXFOUT(const std::string& dxf_path, const std::string& stream_path, const std::string& top) {
    note("dxfout " + dxf_path + " " + stream_path + " " + top);
    if (g_script.dxfout_result == 0) touch(dxf_path);
    return g_script.dxfout_result;
}

}  // namespace pending

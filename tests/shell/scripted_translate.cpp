// A scripted translation for the driver tests: results by call, a journal, an empty stream.
#include "tests/shell/scripted_translate.h"

#include <cstdio>

#include "shell/driver.h"
#include "stream/writer.h"

namespace scripted {

Script g_script;

namespace {
void note(const std::string& line) { g_script.journal.push_back(line); }

}  // namespace

// Index 0 opens the stream with an empty top structure and -4 closes it, so
// that the DXF stage gets a stream it can read, as from the real passes.
int ScriptedTranslate(const std::string& stream_path, const std::string& gerber_path, const std::string& layer_text,
                      std::string& error_name) {
    std::size_t call = 0;
    for (const std::string& line : g_script.journal)
        if (line.rfind("translate ", 0) == 0) ++call;
    note("translate " + std::to_string(g_layer_index) + " " + gerber_path + " " + layer_text);
    int r = call < g_script.translate_results.size() ? g_script.translate_results[call] : 0;
    if (r != 0) {
        error_name = gerber_path;
        if (StreamLevel() >= 0) (void)StreamCloseAll();
        return r;
    }
    bool ok = true;
    if (g_layer_index == g_first_entry)
        ok = StreamOpenLibrary(stream_path.c_str(), "INCH", 0.0001) == 0 && StreamBeginStructure("TOP") == 0;
    else if (g_layer_index == kPassFinish)
        ok = StreamEndStructure() == 0 && StreamEndLibrary() == 0;
    if (ok) return 0;
    (void)StreamCloseAll();
    error_name = gerber_path;
    return 21;
}


}  // namespace scripted

// The driver's test double: a scripted translation that journals its calls.
#pragma once
#include <string>
#include <vector>

namespace scripted {

// Scripted results and a journal of calls, so that the driver's order can be
// checked without Gerber input: the fixture puts ScriptedTranslate into
// g_translate_entry.
struct Script {
    std::vector<int> translate_results;  // per TranslateGerberFile call; missing means 0
    std::vector<std::string> journal;    // "translate <index> <path> <layer>"
};
extern Script g_script;
[[nodiscard]] int ScriptedTranslate(const std::string& stream_path, const std::string& gerber_path,
                                    const std::string& layer_text, std::string& error_name);

}  // namespace scripted

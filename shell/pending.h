// Test doubles of the driver: a scripted translation that journals its calls.
#pragma once
#include <string>
#include <vector>

namespace pending {

// ---- For tests only -------------------------------------------------------
// Scripted results and a journal of calls, so that the driver's order can be
// checked without Gerber input: with g_use_script set the driver calls
// ScriptedTranslate in place of TranslateGerberFile.
struct Script {
    std::vector<int> translate_results;  // per TranslateGerberFile call; missing means 0
    std::vector<std::string> journal;    // "translate <index> <path> <layer>"
};
extern Script g_script;
extern bool g_use_script;
[[nodiscard]] int ScriptedTranslate(const std::string& stream_path, const std::string& gerber_path,
                                    const std::string& layer_text, std::string& error_name);

}  // namespace pending

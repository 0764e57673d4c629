// Stand-ins for the driver's calls into modules that are not built yet; each
// call site switches to the real function in one edit when it lands.
#pragma once
#include <string>
#include <vector>

namespace pending {

// Gerber side.
[[nodiscard]] int TranslateGerberFile(const std::string& stream_path, const std::string& gerber_path,
                                      const std::string& layer_text, std::string& error_name);

// ---- For tests only -------------------------------------------------------
// Scripted results and a journal of calls, so that the driver's order can be
// checked before the real modules exist.
struct Script {
    std::vector<int> translate_results;  // per TranslateGerberFile call; missing means 0
    std::vector<std::string> journal;    // "translate <index> <path> <layer>"
};
extern Script g_script;

}  // namespace pending

// Main driver: one translation job from the command line to the DXF file.
#pragma once
#include <cstdint>
#include <string>

#include "run/runstate.h"

// One pass of the translation; the driver runs g_translate_entry, which is
// TranslateGerberFile except in the driver's own tests.
using TranslateEntryFn = int (*)(const std::string& stream_path, const std::string& gerber_path,
                                 const std::string& layer_text, std::string& error_name);
extern TranslateEntryFn g_translate_entry;

// 0 for a complete run; -1 for a refused run or a failed DXF stage; the
// positive code of the first failure of the aperture file or a pass.
[[nodiscard]] int translate_job(int argc, const char* const* argv);

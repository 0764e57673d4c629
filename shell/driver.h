// Main driver: one translation job from the command line to the DXF file.
#pragma once
#include <cstdint>
#include <string>

#include "shell/runstate.h"

// 0 for a complete run; -1 for a refused run or a failed DXF stage; the
// positive code of the first failure of the aperture file or a pass.
[[nodiscard]] int translate_job(int argc, const char* const* argv);

// The converter's whole run: list file in, data files, aperture file and job file out.
#pragma once

namespace kelbrun {

inline constexpr int kExitSuccess = 1;
inline constexpr int kExitFailure = 0;

// Returns the exit code: 1 when every file was written, 0 otherwise (with a
// line on the standard error stream and no output left behind).
[[nodiscard]] int run_converter(int argc, const char* const* argv);

}  // namespace kelbrun

// The engine's exit codes mapped onto an 8-bit Linux exit status.
#pragma once

namespace platform {

inline constexpr int kExitCancelled = 246;   // the engine's 19190
inline constexpr int kExitFailed = 255;      // the engine's -1
inline constexpr int kExitStopped = 254;     // stopped at an error with a positive code, no DXF
inline constexpr int kMaxWarningExit = 245;  // warning counts are capped here

// engine_code: what the engine returned (19190 when cancelled); cancelled: the
// run ended by Cancel, so that a warning count of 19190 is not taken for one;
// stopped_at_error: the driver's result was a positive error code.
// Applied once, where the code leaves main.
[[nodiscard]] int exit_status(int engine_code, bool cancelled, bool stopped_at_error);

}  // namespace platform

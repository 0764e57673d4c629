// Program entry and run wrapper: process-wide state, the cumulative log, the exit code.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/window.h"

// 31 arguments at most, then the closing null entry.
inline constexpr int kArgSlots = 32;

struct EntryState {
    platform::Window parent_window = nullptr;  // owner of the engine's message boxes: always none
    std::string module_dir;                    // the program directory, ending with '/'
    int silent = 0;                            // "-silent" somewhere in the command line
    int argc = 0;
    std::array<const char*, kArgSlots> argv{};  // points into arg_texts
    std::vector<std::string> arg_texts;
    int driver_result = 0;  // what translate_job returned; read where the process ends
    bool cancelled = false; // the run ended by Cancel
};

extern EntryState g_entry;

inline platform::Window& g_parent_window = g_entry.parent_window;
inline std::string& g_module_dir = g_entry.module_dir;
inline int& g_silent = g_entry.silent;
inline int& g_argc = g_entry.argc;
inline std::array<const char*, kArgSlots>& g_argv = g_entry.argv;

inline constexpr const char* kVersionText = "Version 6.08 (rcs 1.138) 12/06/2004";
inline constexpr int kCancelExitCode = 19190;

// The engine's exit code (19190 after Cancel, -1 for a negative driver
// result, else the warning count; 0 when the program path cannot be read).
// argv is the vector main received.
[[nodiscard]] int engine_main(int argc, char** argv);

// Runs translate_job, then appends the run log to the "-log:" file.
[[nodiscard]] int run_logged(int argc, const char* const* argv);

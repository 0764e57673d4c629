// Progress dialog: three text lines, Cancel, and the cancel flag that every long loop polls.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

struct ProgressState {
    platform::Window dialog = nullptr;  // none when silent
    int cancel = 0;                  // set by Cancel; never cleared in a run
    int tcpinfo_active = 0;          // kept for the driver's -tcpinfo: call; nothing reads it
    uintptr_t font = 0;
};

// Reset between runs (tests) by assignment: g_progress = {};
extern ProgressState g_progress;

inline platform::Window& g_progress_dlg = g_progress.dialog;
inline int& g_cancel = g_progress.cancel;
inline int& g_tcpinfo_active = g_progress.tcpinfo_active;

// The dialog "ProgressDlg" with progress_dlg_proc and the button text
// "Cancel"; none when it cannot be made. The interrupts are caught apart from
// it (platform/signals.h), since a silent run has no dialog.
[[nodiscard]] platform::Window progress_create();
void progress_destroy(platform::Window dlg);

// Sets the lines that are given (null keeps a line, "" clears it), pumps the
// dialog and returns g_cancel. Without a dialog a pending interrupt is taken
// into the cancel flag directly.
[[nodiscard]] int progress_show(const char* line1, const char* line2, const char* line3);

// The dialog procedure: 1 for a handled message, else 0.
int progress_dlg_proc(platform::Window window, unsigned message, uintptr_t wparam, intptr_t lparam);

// The report that -tcpinfo: asks for has no consumer: only the flag is set.
void tcpinfo_start(const std::string& target, const std::string& text);

// Message boxes on the original standard error, or into a test recorder.
#include "platform/msgbox.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/dialog.h"

namespace platform {
namespace {
int g_orig_stderr = 2;
MsgRecorder g_recorder;
}  // namespace

void init_original_stderr() {
    int fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) g_orig_stderr = fd;
}

int original_stderr_fd() { return g_orig_stderr; }

void message_box(const std::string& text, const std::string& title, MsgIcon icon) {
    const std::string& t = title.empty() ? std::string("Error") : title;
    if (g_recorder) {
        g_recorder(t, text, icon);
        return;
    }
    break_dialog_lines();  // the box's line must not land inside a dialog's drawing
    // Names from the job file must not reach a terminal as escape sequences.
    std::string line = t + ": " + text;
    if (isatty(g_orig_stderr)) line = terminal_text(line, false);
    line += "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(g_orig_stderr, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void set_message_recorder(MsgRecorder recorder) { g_recorder = std::move(recorder); }

}  // namespace platform

// Run log and error reporter: the fixed texts, the message box and the log lines.
#include "run/runlog.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "run/options.h"
#include "services/paths.h"

RunLogState g_runlog;

namespace {

// Indexed by code minus 11, so its 17 entries cover 11 to 27. Codes 14 and 27 give an empty text,
// not nullptr.
constexpr std::array<const char*, kLastErrorCode - kFirstErrorCode + 1> kErrorTexts = {
    "System memory is low",              // 11
    "Translation is cancelled by user",  // 12
    "Invalid parameter",                 // 13
    "",                                  // 14 is not assigned
    "File does not exist",               // 15
    "File already exist",                // 16
    "Invalid scale",                     // 17
    "Input gerber file does not exist",  // 18
    "Error occurred in opening file",    // 19
    "Error occurred in reading file",    // 20
    "Error occurred in writing file",    // 21
    "Error occurred in removing file",   // 22
    "Error occurred in renaming file",   // 23
    "FAltOut",                           // 24
    "Undefined dcode",                   // 25
    "WrongD",                            // 26
    "",                                  // 27
};

std::string stream_log_name() {
    std::string name;
    // The stream path gets ".log" and keeps only its bare name, so "out/board.wmk" becomes
    // "board.log".
    split_path(change_ext(g_stream_path, ".log"), nullptr, &name);
    return name;
}

// A non-empty "-stderr" path means standard error itself is the run log.
bool using_stderr() { return !g_stderr_path.empty(); }

}  // namespace

const char* error_text(int code) {
    if (code < kFirstErrorCode || code > kLastErrorCode) return nullptr;
    return kErrorTexts[static_cast<std::size_t>(code - kFirstErrorCode)];
}

std::string run_log_name() { return using_stderr() ? g_stderr_path : stream_log_name(); }

int create_run_log() {
    // g_log_path and the created flag are set even with "-stderr" and even when the open below
    // fails.
    g_log_path = stream_log_name();
    g_runlog.created = true;
    if (using_stderr()) return 0;
    // Named as the cumulative log too, it keeps what it holds: the run's lines follow it.
    const bool keep = run_log_is_cumulative();
    int fd = open_own_file(g_log_path, O_WRONLY | O_CREAT | (keep ? O_APPEND : O_TRUNC));
    // Only a link at the name (ELOOP) is reported as 1. Any other open failure returns 0 and the
    // run goes on without a log.
    if (fd < 0) return errno == ELOOP ? 1 : 0;
    (void)platform::write_file(fd, "\n", 1);
    ::close(fd);
    return 0;
}

bool run_log_is_cumulative() {
    return !g_cumulative_log_path.empty() && names_same_file(run_log_name(), g_cumulative_log_path);
}

bool log_write(const std::string& text) {
    if (using_stderr()) {
        // On a terminal the text passes through terminal_text. Redirected standard error gets the
        // raw bytes.
        const std::string shown = isatty(2) ? platform::terminal_text(text, true) : text;
        bool ok = std::fwrite(shown.data(), 1, shown.size(), stderr) == shown.size();
        return std::fflush(stderr) == 0 && ok;
    }
    // Each line reopens, appends and closes the file, so whatever was written before a later stop
    // is already on disk.
    g_log_path = stream_log_name();
    int fd = open_own_file(g_log_path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return false;
    bool ok = platform::write_file(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

void report_error(int code, int kind, const std::string& text, int number, double value) {
    const char* base = error_text(code);
    if (!base) return;
    switch (kind) {
    case 1: g_message_text = std::string(base) + ", " + text + "."; break;
    case 2: g_message_text = std::string(base) + ", " + std::to_string(number) + "."; break;
    case 3: {
        // The first call only measures. The second writes n characters plus the terminator into
        // size+1 bytes, so 2.5 becomes "2.500000".
        int n = std::snprintf(nullptr, 0, "%f", value);
        std::string v(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
        std::snprintf(v.data(), v.size() + 1, "%f", value);
        g_message_text = std::string(base) + ", " + v + ".";
        break;
    }
    default: g_message_text = std::string(base) + "."; break;
    }
    report_message(g_message_text);
}

void report_message(const std::string& text) {
    g_message_text = text;
    // The box has an empty title, unlike the "WARNING" box of report_warning.
    platform::message_box(g_message_text, "", platform::MsgIcon::Exclamation);
    (void)log_write("\n\nerror: " + g_message_text + "\n");
}

void report_warning(const std::string& text) {
    platform::message_box(text, "WARNING", platform::MsgIcon::Exclamation);
    (void)log_write("\nWarning: " + text + "\n");
}

void log_warning(const std::string& text) {
    // Counting only lines actually written keeps g_warning_count, the normal exit code, matching
    // the warnings in the log.
    if (log_write("\nWarning: " + text + "\n")) ++g_warning_count;
}

// Goes through log_warning, so no message box appears and it counts like any other warning.
void log_undefined_dcode(int dcode) { log_warning("Undefined dcode: " + std::to_string(dcode) + "."); }

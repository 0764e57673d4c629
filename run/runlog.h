// Run log and error reporter: fixed error texts, message boxes and log lines.
#pragma once
#include <string>

inline constexpr int ERR_MEMORY = 11;
inline constexpr int ERR_CANCELLED = 12;
inline constexpr int ERR_PARAMETER = 13;
inline constexpr int ERR_FILE_MISSING = 15;
inline constexpr int ERR_FILE_EXISTS = 16;
inline constexpr int ERR_SCALE = 17;
inline constexpr int ERR_NO_INPUT = 18;
inline constexpr int ERR_OPEN = 19;
inline constexpr int ERR_READ = 20;
inline constexpr int ERR_WRITE = 21;
inline constexpr int ERR_REMOVE = 22;
inline constexpr int ERR_RENAME = 23;
inline constexpr int ERR_FALTOUT = 24;
inline constexpr int ERR_UNDEFINED_DCODE = 25;
inline constexpr int ERR_WRONGD = 26;
inline constexpr int ERR_EMPTY = 27;
inline constexpr int kFirstErrorCode = ERR_MEMORY;
inline constexpr int kLastErrorCode = ERR_EMPTY;

struct RunLogState {
    std::string log_path;      // bare name of the stream path with ".log"
    std::string message_text;  // the last message built for a message box
    int warning_count = 0;     // undefined D-code warnings written; the normal exit code
    bool created = false;      // this run made its log (a refused run has none to append)
};

extern RunLogState g_runlog;

inline std::string& g_log_path = g_runlog.log_path;
inline std::string& g_message_text = g_runlog.message_text;
inline int& g_warning_count = g_runlog.warning_count;

// The fixed text of a code from 11 to 27; nullptr outside that range.
[[nodiscard]] const char* error_text(int code);

// Shows one error (kind 1: "%s, %s." with text, 2: "%s, %d." with number,
// 3: "%s, %lf." with value, else "%s.") and appends "\n\nerror: %s\n" to the
// run log. Codes outside 11..27 do nothing at all.
void report_error(int code, int kind, const std::string& text = {}, int number = 0, double value = 0.0);
// The same message box and "error:" log line for a text of our own.
void report_message(const std::string& text);
// A message box titled "WARNING" and a "Warning:" log line; the exit status is not touched.
void report_warning(const std::string& text);

// The run log's name: the "-stderr" file when one was given, else the bare
// name of g_stream_path with ".log".
[[nodiscard]] std::string run_log_name();

// Creates (empties) the run log with one line end; with "-stderr" the
// reopened standard error already is the log. A run log that is also the
// cumulative log is not emptied. 0, or 1 when a link stands at its name.
[[nodiscard]] int create_run_log();
// Whether the run log is the very file "-log:" names.
[[nodiscard]] bool run_log_is_cumulative();

// Appends text to the run log; false when no log stream could be had.
[[nodiscard]] bool log_write(const std::string& text);

// "\nWarning: %s\n"; counts in g_warning_count only when written.
void log_warning(const std::string& text);
// "\nWarning: Undefined dcode: %d.\n", counted the same way.
void log_undefined_dcode(int dcode);

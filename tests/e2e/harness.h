// End-to-end harness: runs the built engine in a fresh directory and checks
// what it leaves there, its run log, its terminal lines and its exit status.
#pragma once
#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

struct E2eFile {
    std::string name;     // relative to the run directory; folders are made
    std::string content;  // written as is
    bool fifo = false;    // a named pipe instead of a file (content unused)
};

// One row of the table. In options, "{tmp}" stands for the run directory and
// "{fixtures}" for tests/fixtures.
struct E2eCase {
    std::string name{};
    std::vector<E2eFile> files{};
    std::vector<std::string> options{};
    std::vector<std::string> env{};           // "NAME=value" added to the engine's environment
    int exit_status = 0;
    bool any_status = false;                  // exit_status is not checked
    std::vector<std::string> present{};       // files that must exist after the run
    std::vector<std::string> absent{};        // files that must not
    std::string log_file{};                   // the file the log texts are looked for in
    std::vector<std::string> log_texts{};     // must appear in log_file
    std::vector<std::string> log_absent{};    // must not appear in log_file
    std::vector<std::string> stderr_texts{};  // must appear on the terminal (stderr)
    std::vector<std::string> stderr_absent{}; // must not
    bool no_temporaries = true;               // no record file "*._T<n>" and no "!*.TMP" left
    int hang_guard_seconds = 0;               // above 0: a run still going then is killed and fails the row
    long long file_size_limit = 0;            // above 0: the engine's RLIMIT_FSIZE, in bytes
};

struct E2eResult {
    int status = -1;
    std::string stderr_text;
    std::vector<std::string> left;        // files left in the run directory, relative
    std::vector<std::string> mismatches;  // empty when the row holds
};

// Test output names a row by its name.
inline void PrintTo(const E2eCase& row, std::ostream* os) { *os << row.name; }

// Starts the built engine in dir with the options ("{tmp}" and "{fixtures}"
// expanded), standard input /dev/null, its output into dir/.e2e-stdout and
// dir/.e2e-stderr, env added, its file size limited when file_size_limit is
// above 0 (bytes); its process id, or -1.
pid_t start_engine(const std::string& dir, const std::vector<std::string>& options,
                   const std::vector<std::string>& env = {}, long long file_size_limit = 0);
// Its exit status, 1000 plus the signal that ended it, or -1; with a guard
// above 0, -2 when it still runs after guard seconds (it is killed then).
int wait_engine(pid_t pid, int guard = 0);

// Runs the row; its temporary directory is removed afterwards.
E2eResult run_e2e(const E2eCase& row);

// The table of rows that must hold.
const std::vector<E2eCase>& e2e_cases();

// A one-layer job that translates, and its options (-silent, -f, -cfg:, -out:board.dxf).
std::vector<E2eFile> board_files();
std::vector<std::string> board_options(std::vector<std::string> extra = {});

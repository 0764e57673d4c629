// Output files written under a temporary name and put in place only when the
// whole job has succeeded, so that a failed run leaves nothing half-written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelbrun {

struct OutFile {
    std::string final_path;
    std::string temp_path;
    int fd = -1;
    std::string buf;
    bool failed = false;
    bool committed = false;

    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();  // removes the temporary file unless committed
};

// SIGINT, SIGTERM and SIGHUP remove every temporary file of the run, then end
// the program as the signal would have.
void out_catch_signals();

[[nodiscard]] int out_create(OutFile& f, const std::string& final_path);
void out_put(OutFile& f, std::string_view text);
void out_int(OutFile& f, int64_t v);
[[nodiscard]] int out_close(OutFile& f);   // flush and close; 1 when any write failed
[[nodiscard]] int out_commit(OutFile& f);  // rename onto the final name
void out_discard(OutFile& f);              // close and remove the temporary file

}  // namespace kelbrun

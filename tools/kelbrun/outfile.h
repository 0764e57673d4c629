// Output files written under a temporary name and put in place only when the
// whole job has succeeded, so that a failed run leaves nothing half-written.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kelbrun {

struct OutFile {
    std::string final_path;
    std::string temp_path;
    int fd = -1;
    std::unique_ptr<char[]> buf;
    size_t used = 0;
    size_t room = 0;  // bytes of buf; 0 until the first write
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
void out_put_slow(OutFile& f, std::string_view text);  // what does not fit the buffer as it stands

// Data files take millions of short texts: these stay inline while the buffer has room.
inline void out_put(OutFile& f, std::string_view text)
{
    if (text.size() < f.room - f.used) {
        std::memcpy(f.buf.get() + f.used, text.data(), text.size());
        f.used += text.size();
        return;
    }
    out_put_slow(f, text);
}

inline void out_int(OutFile& f, int64_t v)
{
    constexpr size_t kMaxInt = 20;  // digits and sign of any int64_t
    if (f.room - f.used > kMaxInt) {
        char* at = f.buf.get() + f.used;
        // Coordinates fit 32 bits, whose digits come in half the time of 64 bits'.
        char* end = v >= INT32_MIN && v <= INT32_MAX ? std::to_chars(at, at + kMaxInt, static_cast<int32_t>(v)).ptr
                                                      : std::to_chars(at, at + kMaxInt, v).ptr;
        f.used += static_cast<size_t>(end - at);
        return;
    }
    char tmp[kMaxInt];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    out_put_slow(f, std::string_view(tmp, static_cast<size_t>(res.ptr - tmp)));
}

[[nodiscard]] int out_close(OutFile& f);   // flush and close; 1 when any write failed
[[nodiscard]] int out_commit(OutFile& f);  // rename onto the final name
void out_discard(OutFile& f);              // close and remove the temporary file

}  // namespace kelbrun

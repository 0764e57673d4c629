// POSIX file calls for the file services, and their fault-injection hook.
#include "platform/files.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {
namespace {
// Per fault kind, fail_at holds the call number that is to fail (0 when disarmed) and calls holds
// the calls counted since the kind was last armed. Both arrays are indexed by the Fault value, so
// kFaultKinds has to cover every enumerator.
struct FaultState {
    std::array<int, kFaultKinds> fail_at{};  // 0: disarmed
    std::array<int, kFaultKinds> calls{};
};
FaultState g_faults;
}  // namespace

// Every call is counted, whether the kind is armed or not. When the count reaches fail_at, the
// trigger disarms itself, so only that one call fails. For example, fail_nth(Write, 3) lets calls
// 1 and 2 pass, makes call 3 return true with errno EIO, and lets call 4 pass.
bool fault_hit(Fault kind) {
    auto k = static_cast<size_t>(kind);
    ++g_faults.calls[k];
    if (g_faults.fail_at[k] > 0 && g_faults.calls[k] == g_faults.fail_at[k]) {
        g_faults.fail_at[k] = 0;
        errno = EIO;
        return true;
    }
    return false;
}

int open_file(const char* path, int flags) {
    // The injected failure happens before open, so no descriptor is ever created for it.
    if (fault_hit(Fault::Open)) return -1;
    int fd;
    do {
        // O_CLOEXEC is always added so that descriptors do not pass into programs started by exec.
        // The mode 0666 only matters when O_CREAT is in flags.
        fd = ::open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {
// Loops over partial writes and stops at an error or at a write of zero bytes. When some bytes got
// out it returns that short count, so callers compare the result with count. It returns -1 only
// when a non-empty request wrote nothing, and 0 for count 0.
ssize_t write_all(int fd, const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done == 0 && count > 0) return -1;
    return static_cast<ssize_t>(done);
}

ssize_t write_counted(Fault kind, int fd, const void* data, size_t count) {
    // The fault check comes first, so an injected failure writes nothing.
    if (fault_hit(kind)) return -1;
    return write_all(fd, data, count);
}
}  // namespace

ssize_t copy_piece(int in, int out, void* scratch, size_t count) {
    // One Write count is taken per piece, whichever path moves the bytes.
    if (fault_hit(Fault::Write)) return -1;
    ssize_t n;
    do {
        // The null offsets make both descriptors use, and advance, their own file positions.
        n = ::copy_file_range(in, nullptr, out, nullptr, count, 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return n;
    // Only these errno values mean the kernel copy is unavailable for this pair of files. Any
    // other error is returned as -1 without trying the scratch path.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return -1;
    ssize_t got = read_file(in, scratch, count);
    // 0 at the end of in and -1 on a read failure are passed through unchanged.
    if (got <= 0) return got;
    // A short write is reported as -1 even though some bytes reached out and the bytes read have
    // already left in's position.
    return write_all(out, scratch, static_cast<size_t>(got)) == got ? got : -1;
}

ssize_t write_file(int fd, const void* data, size_t count) { return write_counted(Fault::Write, fd, data, count); }

ssize_t write_flush(int fd, const void* data, size_t count) { return write_counted(Fault::Flush, fd, data, count); }

ssize_t read_file(int fd, void* data, size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, data, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int rename_file(const char* from, const char* to) {
    if (fault_hit(Fault::Rename)) return -1;
    return ::rename(from, to) == 0 ? 0 : -1;
}

void fail_nth(Fault kind, int n) {
    auto k = static_cast<size_t>(kind);
    // A value of 0 or less stores 0, which disarms the kind. The count restarts, so n counts from
    // this call on.
    g_faults.fail_at[k] = n > 0 ? n : 0;
    g_faults.calls[k] = 0;
}

int fault_calls(Fault kind) { return g_faults.calls[static_cast<size_t>(kind)]; }

void fault_reset() { g_faults = {}; }

int fail_nth_from_env() {
    const char* v = std::getenv("VANTREL_FAIL_NTH");
    if (!v) return 0;
    struct Name { const char* text; Fault kind; };
    constexpr Name kNames[kFaultKinds] = {{"open:", Fault::Open}, {"write:", Fault::Write}, {"rename:", Fault::Rename},
                                       {"flush:", Fault::Flush}};
    for (const Name& n : kNames) {
        size_t len = std::strlen(n.text);
        if (std::strncmp(v, n.text, len) != 0) continue;
        char* end = nullptr;
        long k = std::strtol(v + len, &end, 10);
        // The digits must fill the rest of the string and lie in 1..1000000000. So "write:3" arms
        // Write at the third call, while "write:3x", "write:0" and "write:" arm nothing and return
        // 0.
        if (end == v + len || *end != '\0' || k <= 0 || k > 1000000000L) return 0;
        fail_nth(n.kind, static_cast<int>(k));
        return 1;
    }
    return 0;
}

}  // namespace platform

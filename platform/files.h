// POSIX file calls used by the file services, with a test hook that makes the n-th one fail.
#pragma once
#include <cstddef>
#include <sys/types.h>

namespace platform {

// open(2) with O_CLOEXEC added; creation mode 0666 less the umask.
[[nodiscard]] int open_file(const char* path, int flags);
// Writes all bytes (retrying partial writes and EINTR); the count written, -1 when nothing was.
[[nodiscard]] ssize_t write_file(int fd, const void* data, size_t count);
// As write_file, for the bytes a write buffer hands over; its fault hook is Fault::Flush.
[[nodiscard]] ssize_t write_flush(int fd, const void* data, size_t count);
// Moves up to count bytes from in to out, each at its position: inside the
// kernel where the two files allow it, else through scratch (count bytes). The
// bytes moved (0 at the end of in), -1 on failure; one write for the fault hook.
[[nodiscard]] ssize_t copy_piece(int in, int out, void* scratch, size_t count);
// read(2) retrying EINTR; -1 on failure.
[[nodiscard]] ssize_t read_file(int fd, void* data, size_t count);
// rename(2); 0 or -1.
[[nodiscard]] int rename_file(const char* from, const char* to);

// ---- For tests only: fault injection ----------------------------------
// Write counts each write a caller asks for, also one a buffer takes in;
// Flush counts the writes by which a buffer hands its bytes to the descriptor.
enum class Fault { Open, Write, Rename, Flush };
inline constexpr int kFaultKinds = 4;
// Arms the hook: the n-th call of that kind from now fails once (EIO); n <= 0 disarms it.
void fail_nth(Fault kind, int n);
// Counts one call of that kind; true (errno EIO) when it is the one to fail.
[[nodiscard]] bool fault_hit(Fault kind);
// Calls of that kind since it was last armed (or since the start).
int fault_calls(Fault kind);
// Disarms every kind and clears the counts.
void fault_reset();
// For end-to-end runs of the program: arms the hook from the environment
// variable VANTREL_FAIL_NTH ("open:N", "write:N", "rename:N" or "flush:N"); 1 when armed.
int fail_nth_from_env();

}  // namespace platform

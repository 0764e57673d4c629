// Buffered file streams on POSIX descriptors: buffered reading; writing unbuffered
// unless a stream's writes are gathered (bfbuffer_writes).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

struct BFILE;

inline constexpr int kBfileBufferSize = 16384;

// Mode: only the first two characters count ("rt", "rb", "wt", "w+b", "r+b", "a"...);
// 't' and 'b' have no effect. A null path means standard input (read) or output.
[[nodiscard]] BFILE* bfopen(const char* path, const char* mode);
// As bfopen, but creation fails when the file exists already (O_EXCL).
[[nodiscard]] BFILE* bfopen_excl(const char* path, const char* mode);
// As bfopen for a file of the run's own: a symbolic link at the name is
// neither followed nor replaced, the open fails with a message (open_own_file).
[[nodiscard]] BFILE* bfopen_own(const char* path, const char* mode);
// Creates a fresh temporary file ("!%07ld.TMP" in the current directory) for
// reading and writing; its name goes to name_out. None when no file could be made.
[[nodiscard]] BFILE* bfopen_temp(std::string& name_out);
// The same in the directory of target, for a file that is to replace target by a rename.
[[nodiscard]] BFILE* bfopen_temp_beside(const std::string& target, std::string& name_out);
// 0, or the errno of a failed close (EIO when gathered bytes were lost); the
// stream is freed in every case.
int bfclose(BFILE* f);
// From now on the stream's writes are gathered and handed to the descriptor in
// large pieces: when the buffer is full, and before every other use of the
// descriptor (read, seek, size, bfileno, close). A piece that cannot be written
// fails that call (a seek gives -1, bfclose EIO) and every write after it.
// False when no buffer could be had: the stream then writes unbuffered.
bool bfbuffer_writes(BFILE* f);
// Hands gathered bytes over; 0, or -1 when some of the stream's bytes were lost.
[[nodiscard]] int bfflush(BFILE* f);
int bfrewind(BFILE* f);
// Origin 0 from the start, 1 from the logical position, 2 from the end. 0, or -1 on failure.
int bfseek(BFILE* f, int32_t offset, int origin);
int32_t bfsize(BFILE* f);
int32_t bftell(BFILE* f);
// Bytes written, or -1 when the write failed or fell short.
int bfputs(BFILE* f, const char* text);
// Bytes written; 0 when the write failed, the short count when it fell short.
int bfwrite(BFILE* f, const void* data, int count);
// Bytes delivered; 0 at the end of the file.
int bfread(BFILE* f, void* data, int count);
// The next byte with CR, LF, CR LF and LF CR folded into one LF; -1 at the end.
int bfgetc_nl(BFILE* f);
// The next line trimmed at both ends and cut to size - 1 (rest of the line
// dropped); size is 2 or more. Null at the end of the file.
char* bfgetline(char* buf, int size, BFILE* f);
// The next byte or -1.
int bfgetc(BFILE* f);
// Puts c back before the current position; c, or -1 when there is no room.
int bfungetc(BFILE* f, int c);
// Skips non-graphic bytes, reads [sign]digits; 0 at the end of the file.
long bfgetint(BFILE* f);
// A line of up to size - 1 bytes, untrimmed, line end folded and kept as LF;
// the rest of a long line dropped. The position behind the stored text, or null
// at the end of the file when nothing was stored.
char* bfgets(char* buf, int size, BFILE* f);
// Copies the rest of src into dst in pieces of 4096 bytes; -1 on a short write, else 0.
int bfcopy(BFILE* dst, BFILE* src);
// The underlying descriptor (-1 for none).
int bfileno(BFILE* f);

// Owner that closes its stream.
struct BfileCloser {
    void operator()(BFILE* f) const { (void)bfclose(f); }
};
using BfilePtr = std::unique_ptr<BFILE, BfileCloser>;

// ---- For tests only: fault injection ----------------------------------
// The n-th open, write or rename of the file services (bfopen, bfwrite, bfputs,
// bfcopy, move_file, every file creation) from now fails once; n <= 0 disarms.
// A gathered write counts as a write where it is asked for; Flush counts the
// pieces a buffer hands over.
using BfileFault = platform::Fault;
inline void bfile_fail_nth(BfileFault kind, int n) { platform::fail_nth(kind, n); }
inline int bfile_fault_calls(BfileFault kind) { return platform::fault_calls(kind); }
inline void bfile_fault_reset() { platform::fault_reset(); }

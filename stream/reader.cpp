// Stream reader: one record at a time through a 64 KiB read chunk, every read checked against the bytes left.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "stream/reader.h"

// These point into g_reader's buffers. They are set by StreamAllocReadBuffers and nulled by
// StreamFreeReadBuffers.
const uint16_t* g_stream_bits = nullptr;
const int16_t* g_stream_int16 = nullptr;
const int32_t* g_stream_int32 = nullptr;
const double* g_stream_reals = nullptr;
const char* g_stream_string = nullptr;
int g_stream_count = 0;
int g_stream_datatype = 0;
// Counts the memory block's data bytes first and then the file's bytes, which is why StreamSeek
// subtracts the block size to reach a file offset.
int64_t g_stream_pos = 0;

namespace {

constexpr int kChunkSize = 65536;
// Byte sizes of the raw data one record may fill. Records of types 1 and 2 use them as stack
// scratch.
constexpr int kBitsBytes = 2 * kStreamBitsMax;
constexpr int kInt16Bytes = 2 * kStreamInt16Max;
constexpr int kInt32Bytes = 4 * kStreamInt32Max;

struct ReaderState {
    std::unique_ptr<uint8_t[]> chunk;
    std::unique_ptr<uint16_t[]> bits;
    std::unique_ptr<int16_t[]> int16;
    std::unique_ptr<int32_t[]> int32;
    std::unique_ptr<double[]> reals;
    std::unique_ptr<char[]> string;
    // With the chunk, left and offset refer to the bytes of the last read, with the chunk's start
    // at stream offset g_stream_pos - offset.
    const uint8_t* source = nullptr;  // the block in use: the chunk or an attached memory block
    int left = 0;    // bytes of the block not yet consumed
    int offset = 0;  // next unread byte in the block
    int fd = -1;
    // An attached memory block: its data, whether the file follows it, and a limit kept for callers.
    const uint8_t* memory = nullptr;
    int memory_size = 0;
    bool memory_active = false;
    bool memory_then_file = false;
    // Set once no further data may come: a null or too small memory block, or a used-up block that
    // does not go on in the file. Reads then fail without touching fd.
    bool no_source = false;
    // Only stored and returned by StreamMemoryLimit; reading does not consult it.
    int memory_limit = 0;
};

ReaderState g_reader;

template <class T>
std::unique_ptr<T[]> obtain(std::size_t n) {
    // Nothrow new with value-initialisation: the buffer comes back zeroed, or null on failure
    // instead of throwing.
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A used-up memory block hands over to the file from its start, when it says so; false: the stream ends.
bool leave_memory() {
    // Outside a memory block there is nothing to leave, so the caller goes on with the file. A
    // block that continues rewinds the descriptor, so the file is read from offset 0 after the
    // block's data.
    if (!g_reader.memory_active) return true;
    g_reader.memory_active = false;
    g_reader.source = g_reader.chunk.get();
    if (!g_reader.memory_then_file) {
        g_reader.no_source = true;
        return false;
    }
    return ::lseek(g_reader.fd, 0, SEEK_SET) == 0;
}

// Copies the next n bytes of the stream; -1 when the file ends first.
int read_bytes(void* dest, int n) {
    // Drains the bytes still in the block, then refills the chunk and repeats until the rest fits.
    // For example, with 10 bytes left and n = 30, it copies 10, reads a new chunk and copies 20
    // from it.
    auto* out = static_cast<uint8_t*>(dest);
    while (n > g_reader.left) {
        if (g_reader.left > 0) {
            std::memcpy(out, g_reader.source + g_reader.offset, static_cast<size_t>(g_reader.left));
            out += g_reader.left;
            n -= g_reader.left;
            g_stream_pos += g_reader.left;
        }
        g_reader.left = 0;
        g_reader.offset = 0;
        if (!leave_memory()) return -1;
        g_reader.source = g_reader.chunk.get();
        // A short read is fine; zero bytes (end of file) or an error ends the stream. Bytes copied
        // before that remain consumed and counted in g_stream_pos.
        ssize_t got = (g_reader.fd < 0 || g_reader.no_source)
                          ? -1
                          : platform::read_file(g_reader.fd, g_reader.chunk.get(), kChunkSize);
        if (got <= 0) return -1;
        g_reader.left = static_cast<int>(got);
    }
    if (n > 0) {
        std::memcpy(out, g_reader.source + g_reader.offset, static_cast<size_t>(n));
        g_reader.offset += n;
        g_reader.left -= n;
        g_stream_pos += n;
    }
    return 0;
}

// The next n bytes of the stream: in place when the block holds them all, else
// copied into scratch (n bytes of room); null when the file ends first.
const uint8_t* next_bytes(void* scratch, int n) {
    // The in-place pointer stays valid only until the next call refills the chunk.
    if (n <= g_reader.left) {
        const uint8_t* p = g_reader.source + g_reader.offset;
        g_reader.offset += n;
        g_reader.left -= n;
        g_stream_pos += n;
        return p;
    }
    return read_bytes(scratch, n) == 0 ? static_cast<const uint8_t*>(scratch) : nullptr;
}

// Passes over n bytes; non-zero when that would leave the file.
int skip_bytes(int n) {
    // Bytes beyond the block are passed by seeking rather than reading. fstat checks that the
    // target lies within the file, so skipping past its end reports damage instead of moving past
    // the end.
    if (g_reader.left >= n) {
        g_reader.offset += n;
        g_reader.left -= n;
        g_stream_pos += n;
        return 0;
    }
    int rest = n - g_reader.left;
    g_reader.left = 0;
    g_reader.offset = 0;
    if (!leave_memory() || g_reader.no_source || g_reader.fd < 0) return 1;
    struct stat st;
    off_t here = ::lseek(g_reader.fd, 0, SEEK_CUR);
    if (here < 0 || ::fstat(g_reader.fd, &st) != 0 || here + rest > st.st_size) return 1;
    if (::lseek(g_reader.fd, rest, SEEK_CUR) < 0) return 1;
    g_stream_pos += n;
    return 0;
}

// A GDSII real of size 4 or 8 bytes: sign, excess-64 base-16 exponent, binary fraction.
double decode_real(const uint8_t* p, int size) {
    // The value is m * 16^e / 2^(8*(size-1)). Example: bytes 41 10 00 00 00 00 00 00 give m = 2^52
    // and e = 1, so 2^52 * 16 / 2^56 = 1.0. An all-zero fraction is 0 whatever the exponent byte
    // holds.
    uint64_t m = 0;
    for (int i = 1; i < size; ++i) m = (m << 8) | p[i];
    if (m == 0) return 0.0;
    int e = (p[0] & 0x7F) - 64;
    double v = std::ldexp(static_cast<double>(m), 4 * e - 8 * (size - 1));
    return (p[0] & 0x80) ? -v : v;
}

// Takes up to kStreamRealsMax reals; lowers *remaining by the bytes taken.
int decode_reals(int size, int* remaining) {
    uint8_t raw[8 * kStreamRealsMax];
    // At most four reals are taken. With eight 8-byte reals, take is 32 and the other 32 bytes are
    // left in *remaining for the caller to skip. A partial trailing real is taken but not decoded.
    int take = std::min(kStreamRealsMax * size, *remaining);
    const uint8_t* p = next_bytes(raw, take);
    if (!p) return -1;
    *remaining -= take;
    g_stream_count = take / size;
    for (int i = 0; i < g_stream_count; ++i) g_reader.reals[i] = decode_real(p + size * i, size);
    return 0;
}

}  // namespace

// Frees first, so a repeated call does not keep the old buffers. On any failure everything is
// freed again, and the string buffer has one extra byte for the NUL.
int StreamAllocReadBuffers() {
    StreamFreeReadBuffers();
    g_reader.chunk = obtain<uint8_t>(kChunkSize);
    g_reader.bits = obtain<uint16_t>(kStreamBitsMax * 2);
    g_reader.int16 = obtain<int16_t>(kStreamInt16Max);
    g_reader.int32 = obtain<int32_t>(kStreamInt32Max);
    g_reader.reals = obtain<double>(kStreamRealsMax);
    g_reader.string = obtain<char>(kStreamStringMax + 1);
    if (!g_reader.chunk || !g_reader.bits || !g_reader.int16 || !g_reader.int32 || !g_reader.reals ||
        !g_reader.string) {
        StreamFreeReadBuffers();
        return 1;
    }
    g_stream_bits = g_reader.bits.get();
    g_stream_int16 = g_reader.int16.get();
    g_stream_int32 = g_reader.int32.get();
    g_stream_reals = g_reader.reals.get();
    g_stream_string = g_reader.string.get();
    return 0;
}

void StreamFreeReadBuffers() {
    // Assigning a fresh state releases every buffer and sets fd to -1 without closing it, because
    // the descriptor stays the caller's.
    g_reader = {};
    g_stream_bits = nullptr;
    g_stream_int16 = nullptr;
    g_stream_int32 = nullptr;
    g_stream_reals = nullptr;
    g_stream_string = nullptr;
    g_stream_count = 0;
    g_stream_datatype = 0;
    g_stream_pos = 0;
}

// Drops any memory block. Positions start at the descriptor's current offset, so StreamTell
// matches file offsets; a descriptor that cannot report its offset (lseek fails) starts at 0.
void StreamAttachReader(int fd) {
    g_reader.fd = fd;
    g_reader.source = g_reader.chunk.get();
    g_reader.left = 0;
    g_reader.offset = 0;
    g_reader.memory = nullptr;
    g_reader.memory_size = 0;
    g_reader.memory_active = false;
    g_reader.memory_then_file = false;
    g_reader.no_source = false;
    off_t here = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
    g_stream_pos = here < 0 ? 0 : here;
}

// A block smaller than the name area, or a null block, returns 0 but leaves no source. A file
// descriptor must be attached first when the name asks to go on in the file. Example: size 1280
// leaves 1024 data bytes.
int StreamAttachMemory(const uint8_t* block, int size) {
    g_reader.left = 0;
    g_reader.offset = 0;
    g_reader.memory_active = false;
    g_reader.memory = nullptr;
    g_reader.memory_size = 0;
    g_reader.source = g_reader.chunk.get();
    g_stream_pos = 0;
    if (!block || size < kStreamMemoryName) {
        g_reader.no_source = true;
        return 0;
    }
    const char* name = reinterpret_cast<const char*>(block + size - kStreamMemoryName);
    bool then_file = name[0] != '\0';
    if (then_file && g_reader.fd < 0) return -1;
    g_reader.no_source = false;
    g_reader.memory = block;
    g_reader.memory_size = size - kStreamMemoryName;
    g_reader.memory_active = true;
    g_reader.memory_then_file = then_file;
    g_reader.source = block;
    g_reader.left = g_reader.memory_size;
    return 0;
}

int StreamMemoryLimit(int n) {
    if (!g_reader.memory) return 0;
    if (n > 1) g_reader.memory_limit = n;
    return g_reader.memory_limit;
}

int64_t StreamTell() { return g_stream_pos; }

// Three cases in order: an offset inside the memory block, an offset inside the bytes of the
// current read, or a seek in the file. Example: with 1024 block bytes that go on in the file,
// offset 1500 seeks the file to 476. A block that does not continue refuses any offset past it.
int StreamSeek(int64_t offset) {
    if (g_reader.memory && offset >= 0 && offset < g_reader.memory_size) {
        g_reader.source = g_reader.memory;
        g_reader.memory_active = true;
        g_reader.no_source = false;
        g_reader.offset = static_cast<int>(offset);
        g_reader.left = g_reader.memory_size - g_reader.offset;
        g_stream_pos = offset;
        return 0;
    }
    int64_t chunk_start = g_stream_pos - g_reader.offset;
    // Moves within the block last read without reading again. This covers the chunk as well as the
    // block, since both start at g_stream_pos - offset.
    if (offset >= chunk_start && offset <= g_stream_pos + g_reader.left) {
        int moved = static_cast<int>(offset - g_stream_pos);
        g_reader.offset += moved;
        g_reader.left -= moved;
        g_stream_pos = offset;
        return 0;
    }
    int64_t file_offset = offset - (g_reader.memory ? g_reader.memory_size : 0);
    if (g_reader.fd < 0 || file_offset < 0 || (g_reader.memory && !g_reader.memory_then_file) ||
        ::lseek(g_reader.fd, file_offset, SEEK_SET) < 0)
        return -1;
    g_reader.memory_active = false;
    g_reader.no_source = false;
    g_reader.source = g_reader.chunk.get();
    g_reader.left = 0;
    g_reader.offset = 0;
    g_stream_pos = offset;
    return 0;
}

// Without buffers the stream counts as ended. g_stream_datatype changes only when the whole
// record, skipped bytes included, has been consumed. Data types 0 and unknown ones leave
// g_stream_count as it was.
int StreamReadRecord() {
    if (!g_reader.chunk) return kStreamEnd;
    uint8_t head[kStreamRecordHeader];
    const uint8_t* h = next_bytes(head, kStreamRecordHeader);
    if (!h) return kStreamEnd;
    int length = be16(h);
    // Lengths are even; below 4 is the zero padding after ENDLIB, or damage.
    if (length < kStreamRecordHeader || (length & 1)) return kStreamDamaged;
    int type = h[2];
    int dt = h[3];
    int remaining = length - kStreamRecordHeader;
    int reported = dt;
    switch (dt) {
    case 0:
        break;
    case 1: {
        uint8_t raw[kBitsBytes];
        // Lengths are even, so n is even and n / 2 counts whole words.
        int n = std::min(kBitsBytes, remaining);
        const uint8_t* p = next_bytes(raw, n);
        if (!p) return kStreamDamaged;
        remaining -= n;
        g_stream_count = n / 2;
        for (int i = 0; i < g_stream_count; ++i) g_reader.bits[i] = be16(p + 2 * i);
        break;
    }
    case 2: {
        uint8_t raw[kInt16Bytes];
        int n = std::min(kInt16Bytes, remaining);
        const uint8_t* p = next_bytes(raw, n);
        if (!p) return kStreamDamaged;
        remaining -= n;
        g_stream_count = n / 2;
        for (int i = 0; i < g_stream_count; ++i) g_reader.int16[i] = static_cast<int16_t>(be16(p + 2 * i));
        break;
    }
    case 3: {
        int n = std::min(kInt32Bytes, remaining);
        // A record cut by the chunk's end is gathered in the value buffer and turned there.
        const uint8_t* p = next_bytes(g_reader.int32.get(), n);
        if (!p) return kStreamDamaged;
        remaining -= n;
        g_stream_count = n / 4;
        int32_t* out = g_reader.int32.get();
        for (int i = 0; i < g_stream_count; ++i) out[i] = static_cast<int32_t>(be32(p + 4 * i));
        break;
    }
    case 4:
    case 5:
        if (decode_reals(dt == 4 ? 4 : 8, &remaining) != 0) return kStreamDamaged;
        break;
    case 6: {
        // Strings are always copied rather than used in place, so they outlive the chunk and can
        // end with the NUL written after them.
        int take = std::min(kStreamStringMax, remaining);
        if (read_bytes(g_reader.string.get(), take) != 0) return kStreamDamaged;
        g_reader.string[take] = '\0';
        remaining -= take;
        g_stream_count = take;
        break;
    }
    // The bytes are kept as they are in the file, without turning them. The count is in 16-bit
    // values and is reported as data type 2, although the bytes sit in g_stream_int32.
    case 252: {
        int take = std::min(kInt32Bytes, remaining);
        if (read_bytes(g_reader.int32.get(), take) != 0) return kStreamDamaged;
        remaining -= take;
        g_stream_count = take / 2;
        reported = 2;
        break;
    }
    default:
        break;
    }
    // Bytes beyond a buffer's capacity are passed over, so the next call starts at the next record
    // header.
    if (remaining > 0 && skip_bytes(remaining) != 0) return kStreamDamaged;
    g_stream_datatype = reported;
    return type;
}

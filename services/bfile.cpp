// Buffered file streams: one read buffer per stream; writes straight to the
// descriptor, or gathered in a write buffer for streams that ask for one.
#include "services/bfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "services/paths.h"

struct BFILE {
    int bufsize = 0;            // data bytes a full buffer holds
    unsigned char* buf = nullptr;  // bufsize + 1 bytes; [0] is the push-back slot
    int end = 0;                // one past the last valid byte
    int cur = 0;                // next byte to deliver
    int fd = -1;
    bool std_handle = false;    // never closed by bfclose
    bool at_end = false;        // the last fill or direct read fell short
    std::unique_ptr<unsigned char[]> wbuf;  // gathered writes, when buffered
    int wlen = 0;               // bytes waiting in wbuf
    bool wlost = false;         // a piece could not be handed over
};

namespace {
constexpr int kCopyPiece = 4096;
constexpr int kWriteBufferSize = 4 * kBfileBufferSize;

// Hands the gathered bytes to the descriptor, where they would have gone
// unbuffered; false when some bytes of the stream were lost.
bool flush_writes(BFILE* f) {
    if (f->wlen > 0) {
        ssize_t n = platform::write_flush(f->fd, f->wbuf.get(), static_cast<size_t>(f->wlen));
        if (n != f->wlen) f->wlost = true;
        f->wlen = 0;
    }
    return !f->wlost;
}

// A write asked of a buffered stream: counted as one write, gathered, and
// handed over in pieces; false when it failed.
bool gather(BFILE* f, const void* data, size_t count) {
    if (platform::fault_hit(platform::Fault::Write) || f->wlost) return false;
    if (count > static_cast<size_t>(kWriteBufferSize - f->wlen)) {
        if (!flush_writes(f)) return false;
        if (count >= static_cast<size_t>(kWriteBufferSize)) {
            ssize_t n = platform::write_flush(f->fd, data, count);
            if (n != static_cast<ssize_t>(count)) f->wlost = true;
            return !f->wlost;
        }
    }
    std::memcpy(f->wbuf.get() + f->wlen, data, count);
    f->wlen += static_cast<int>(count);
    return true;
}

bool graphic(int c) { return c >= 33 && c <= 126; }

// Reads until count bytes, the end of the file or an error; bytes read, or -1
// when the first read failed.
ssize_t read_full(int fd, unsigned char* p, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = platform::read_file(fd, p + done, count - done);
        if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

BFILE* make_stream(int fd, int bufsize, bool std_handle) {
    BFILE* f = new (std::nothrow) BFILE;
    if (f) f->buf = new (std::nothrow) unsigned char[static_cast<size_t>(bufsize) + 1];
    if (!f || !f->buf) {
        delete f;
        if (!std_handle) ::close(fd);
        return nullptr;
    }
    f->bufsize = bufsize;
    f->end = f->cur = bufsize;
    f->fd = fd;
    f->std_handle = std_handle;
    return f;
}

void drop_buffer(BFILE* f) {
    f->end = f->cur = f->bufsize;
    f->at_end = false;
}

// Refills the buffer; false when no byte came.
bool fill(BFILE* f) {
    if (f->at_end || f->fd < 0) return false;
    (void)flush_writes(f);  // a lost piece shows at the next write, seek or close
    ssize_t n = read_full(f->fd, f->buf + 1, static_cast<size_t>(f->bufsize));
    if (n < 0) n = 0;  // a failed read ends the reading like the end of the file
    f->end = static_cast<int>(n) + 1;
    f->cur = 1;
    if (n < f->bufsize || n == 0) f->at_end = true;
    return n > 0;
}

BFILE* open_stream(const char* path, const char* mode, bool excl, bool own = false) {
    char m0 = mode && mode[0] ? mode[0] : '\0';
    char m1 = m0 ? mode[1] : '\0';
    bool rw = m0 == '+' || m1 == '+' || m0 == 'a';
    bool wonly = !rw && (m0 == 'w' || m1 == 'w');
    bool ronly = !rw && !wonly;

    if (!path) {
        int fd = ronly ? 0 : 1;
        return make_stream(fd, kBfileBufferSize, true);
    }

    int flags = rw ? O_RDWR : wonly ? O_WRONLY : O_RDONLY;
    if (!ronly) flags |= O_CREAT;
    // Refused (with its message) before the link could be replaced or followed.
    if (own && own_link_refused(path)) return nullptr;
    if (excl) {
        flags |= O_EXCL;
    } else {
        if (m0 == 'w') flags |= O_TRUNC;
        if (wonly) {
            // Replace the file: a read-only one (no write bit, or not writable
            // by us) stays untouched and the open fails, even for root.
            struct stat st;
            if (::lstat(path, &st) == 0) {
                if (replace_refused(path, st) || ::unlink(path) != 0) return nullptr;
            }
        }
    }
    int fd = own ? open_own_file(path, flags) : platform::open_file(path, flags);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // A directory opens for reading here; it is no file to read.
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }

    int bufsize = kBfileBufferSize;
    if (wonly)
        bufsize = 0;
    else if (ronly && S_ISREG(st.st_mode) && st.st_size <= kBfileBufferSize)
        bufsize = static_cast<int>(st.st_size);
    if (m0 == 'a' && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return nullptr;
    }
    return make_stream(fd, bufsize, false);
}
}  // namespace

BFILE* bfopen(const char* path, const char* mode) { return open_stream(path, mode, false); }

BFILE* bfopen_excl(const char* path, const char* mode) {
    if (!path) return nullptr;
    return open_stream(path, mode, true);
}

BFILE* bfopen_own(const char* path, const char* mode) {
    if (!path) return nullptr;
    return open_stream(path, mode, false, true);
}

BFILE* bfopen_temp(std::string& name_out) { return bfopen_temp_beside(std::string(), name_out); }

BFILE* bfopen_temp_beside(const std::string& target, std::string& name_out) {
    int fd = create_temp_file_beside(target, name_out);
    if (fd < 0) return nullptr;
    BFILE* f = make_stream(fd, kBfileBufferSize, false);
    if (!f) {
        ::unlink(name_out.c_str());
        name_out.clear();
    }
    return f;
}

int bfclose(BFILE* f) {
    if (!f) return 0;
    int rc = flush_writes(f) ? 0 : EIO;
    if (!f->std_handle && f->fd >= 0 && ::close(f->fd) != 0 && rc == 0) rc = errno ? errno : -1;
    delete[] f->buf;
    delete f;
    return rc;
}

bool bfbuffer_writes(BFILE* f) {
    if (!f || f->std_handle) return false;
    if (!f->wbuf) f->wbuf.reset(new (std::nothrow) unsigned char[kWriteBufferSize]);
    return f->wbuf != nullptr;
}

int bfflush(BFILE* f) { return !f || flush_writes(f) ? 0 : -1; }

int bfrewind(BFILE* f) { return bfseek(f, 0, 0); }

int bfseek(BFILE* f, int32_t offset, int origin) {
    if (!f) return -1;
    off_t target = offset;
    int whence = SEEK_SET;
    if (origin == 1) {
        // Relative to what the caller has read, not to the descriptor's read-ahead.
        target = static_cast<off_t>(bftell(f)) + offset;
    } else if (origin == 2) {
        whence = SEEK_END;
    }
    bool kept = flush_writes(f);
    drop_buffer(f);
    return ::lseek(f->fd, target, whence) < 0 || !kept ? -1 : 0;
}

int32_t bfsize(BFILE* f) {
    struct stat st;
    if (!f) return 0;
    (void)flush_writes(f);
    if (::fstat(f->fd, &st) != 0) return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int32_t bftell(BFILE* f) {
    if (!f) return 0;
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0) pos = 0;
    int64_t logical = static_cast<int64_t>(pos) + f->wlen - f->end + f->cur;
    if (logical > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(logical < 0 ? 0 : logical);
}

int bfputs(BFILE* f, const char* text) {
    if (!f || !text) return -1;
    size_t len = std::strlen(text);
    if (len > INT_MAX) return -1;
    if (f->wbuf) return gather(f, text, len) ? static_cast<int>(len) : -1;
    ssize_t n = platform::write_file(f->fd, text, len);
    return n == static_cast<ssize_t>(len) ? static_cast<int>(n) : -1;
}

int bfwrite(BFILE* f, const void* data, int count) {
    if (!f || !data || count <= 0) return 0;
    if (f->wbuf) return gather(f, data, static_cast<size_t>(count)) ? count : 0;
    ssize_t n = platform::write_file(f->fd, data, static_cast<size_t>(count));
    return n < 0 ? 0 : static_cast<int>(n);
}

int bfread(BFILE* f, void* data, int count) {
    if (!f || !data || count <= 0) return 0;
    unsigned char* out = static_cast<unsigned char*>(data);
    int delivered = 0;
    while (delivered < count) {
        if (f->cur >= f->end) {
            if (f->at_end || f->fd < 0) break;
            int wanted = count - delivered;
            if (wanted >= f->bufsize) {
                (void)flush_writes(f);
                ssize_t n = read_full(f->fd, out + delivered, static_cast<size_t>(wanted));
                if (n < wanted) f->at_end = true;
                return n > 0 ? delivered + static_cast<int>(n) : delivered;
            }
            if (!fill(f)) break;
        }
        int take = f->end - f->cur;
        if (take > count - delivered) take = count - delivered;
        std::memcpy(out + delivered, f->buf + f->cur, static_cast<size_t>(take));
        f->cur += take;
        delivered += take;
    }
    return delivered;
}

int bfgetc(BFILE* f) {
    if (!f) return -1;
    if (f->cur >= f->end && !fill(f)) return -1;
    return f->buf[f->cur++];
}

int bfungetc(BFILE* f, int c) {
    if (!f || c < 0 || f->cur <= 0) return -1;
    f->buf[--f->cur] = static_cast<unsigned char>(c);
    return c;
}

int bfgetc_nl(BFILE* f) {
    int c = bfgetc(f);
    if (c != '\r' && c != '\n') return c;
    int partner = c == '\r' ? '\n' : '\r';
    int next = bfgetc(f);
    if (next >= 0 && next != partner) (void)bfungetc(f, next);
    return '\n';
}

char* bfgetline(char* buf, int size, BFILE* f) {
    if (!buf || size < 2 || !f) return nullptr;
    buf[0] = '\0';
    int c;
    do {
        c = bfgetc_nl(f);
        if (c < 0) return nullptr;
        if (c == '\n') return buf;
    } while (!graphic(c));

    int n = 0;
    bool ended = false;
    while (true) {
        buf[n++] = static_cast<char>(c);
        if (n >= size - 1) break;
        c = bfgetc_nl(f);
        if (c < 0 || c == '\n') {
            ended = true;
            break;
        }
    }
    if (!ended) {
        do {
            c = bfgetc_nl(f);
        } while (c >= 0 && c != '\n');
    }
    while (n > 0 && !graphic(static_cast<unsigned char>(buf[n - 1]))) --n;
    buf[n] = '\0';
    return buf;
}

long bfgetint(BFILE* f) {
    int c;
    do {
        c = bfgetc(f);
        if (c < 0) return 0;
    } while (!graphic(c));
    bool neg = false;
    if (c == '-' || c == '+') {
        neg = c == '-';
        c = bfgetc(f);
    }
    long v = 0;
    while (c >= '0' && c <= '9') {
        int d = c - '0';
        v = v > (LONG_MAX - d) / 10 ? LONG_MAX : v * 10 + d;  // saturate, never overflow
        c = bfgetc(f);
    }
    if (c >= 0) (void)bfungetc(f, c);
    return neg ? -v : v;
}

char* bfgets(char* buf, int size, BFILE* f) {
    if (!buf || size < 2 || !f) return nullptr;
    int n = 0;
    int c = 0;
    while (n < size - 1) {
        c = bfgetc_nl(f);
        if (c < 0) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    if (n == size - 1 && c != '\n' && c >= 0) {
        do {
            c = bfgetc_nl(f);
        } while (c >= 0 && c != '\n');
    }
    if (n == 0 && c < 0) return nullptr;
    return buf + n;
}

int bfcopy(BFILE* dst, BFILE* src) {
    if (!dst || !src) return -1;
    unsigned char piece[kCopyPiece];
    while (true) {
        int n = bfread(src, piece, kCopyPiece);
        if (n <= 0) return 0;
        if (bfwrite(dst, piece, n) != n) return -1;
    }
}

int bfileno(BFILE* f) {
    if (!f) return -1;
    (void)flush_writes(f);  // the caller may use the descriptor directly
    return f->fd;
}

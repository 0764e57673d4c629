// Gerber block reader: one tight pass over a 64 KiB buffer per refill, tokens converted in place.
#include "gerber/blocks.h"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

#include "gerber/codes.h"
#include "gerber/contour.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "run/runlog.h"

GerberBlock g_gerber_block;
int32_t g_int_scale = 1000;
int32_t g_dec_scale = 10000;
int32_t g_dec_digits = 4;
int32_t g_zero_pad = 0;
int32_t g_default_absolute = 1;
int32_t g_default_multi_quadrant = 1;
int32_t g_default_units = 0;
int32_t g_continue_offset = 0;
int64_t g_read_limit = -1;
ReaderState g_reader;
unsigned char g_char_class[256];

namespace {

constexpr int kClassStar = 11;
constexpr int kClassPercent = 12;

struct CharClasses {
    unsigned char t[256];
};
constexpr CharClasses make_classes() {
    CharClasses c{};
    for (int i = 0; i < 256; ++i) c.t[i] = (i < 32 || i >= 127) ? kClassSkip : 0;
    for (int d = 0; d <= 9; ++d) c.t[static_cast<unsigned char>('0' + d)] = static_cast<unsigned char>(d + 1);
    c.t[static_cast<unsigned char>('*')] = kClassStar;
    c.t[static_cast<unsigned char>('%')] = kClassPercent;
    c.t[static_cast<unsigned char>('G')] = kTokG;
    c.t[static_cast<unsigned char>('D')] = kTokD;
    c.t[static_cast<unsigned char>('M')] = kTokM;
    const char letters[] = "XYZIJKUV";
    for (int i = 0; i < 8; ++i) c.t[static_cast<unsigned char>(letters[i])] = static_cast<unsigned char>(kTokX + i);
    return c;
}
constexpr CharClasses kBaseClasses = make_classes();
static_assert(kBaseClasses.t[static_cast<unsigned char>('X')] == kTokX && kBaseClasses.t[static_cast<unsigned char>('V')] == kTokV &&
              kBaseClasses.t[static_cast<unsigned char>('9')] == 10);

bool is_digit_class(int cls) { return cls >= 1 && cls <= 10; }

// Test hook: the n-th allocation fails.
int g_alloc_countdown = 0;

std::unique_ptr<unsigned char[]> alloc_buf(std::size_t n) {
    if (g_alloc_countdown > 0 && --g_alloc_countdown == 0) return nullptr;
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]());
}

// A save slot: a copy of an image's state, taken over by PushReaderState. A custom aperture's
// image may flash another's, each read in the middle of the one before.
struct SaveSlot {
    ReaderState reader;
    GerberBlock block;
    int32_t continue_offset = 0;
    int64_t read_limit = -1;
    unsigned char classes[256];
};
SaveSlot g_slots[kReaderSaveSlots];
int g_slots_used = 0;

void close_fd(ReaderState& r) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    r.path.clear();
}

// Code numbers wrap to 32 bits as the D-codes of a file are named by them (coordinates never do).
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

void release_buffers() {
    g_reader.input_buf.reset();
    g_reader.param_buf.reset();
}

void reset_image() {
    GerberBlock& b = g_gerber_block;
    b = GerberBlock{};
    b.aperture = 0;
    b.action = kActionMove;
    b.interpolation = kLinear;
    b.multi_quadrant = g_default_multi_quadrant;
    g_reader.units = g_default_units;
    g_reader.scale_percent = 100;
    g_reader.incremental = g_default_absolute ? 0 : 1;
    g_reader.region_aperture = -1;
    g_reader.region_flashes = 0;
    g_reader.format_note = {};
    g_reader.x_sign = g_reader.y_sign = 1;
    SetAxisSwap(0);
}

// Whole-file positioning for continuation and start offsets; false when the file cannot seek there.
bool seek_to(int64_t offset) {
    if (offset < 0) return false;
    if (offset > g_reader.file_size) offset = g_reader.file_size;  // past the end: nothing to read
    if (::lseek(g_reader.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    g_reader.file_pos = offset;
    return true;
}

inline int refill() {
    ReaderState& r = g_reader;
    if (r.buf_fill < kInputBufSize || !r.input_buf || r.fd < 0) return -1;
    int64_t want = g_read_limit - r.file_pos;
    if (want <= 0) {  // a limit at or below the position ends the image
        r.buf_fill = r.buf_pos = 0;
        return -1;
    }
    if (want > kInputBufSize) want = kInputBufSize;
    ssize_t got = platform::read_file(r.fd, r.input_buf.get(), static_cast<std::size_t>(want));
    if (got <= 0) {
        r.buf_fill = r.buf_pos = 0;
        return -1;
    }
    r.buf_fill = static_cast<int32_t>(got);
    r.buf_pos = 0;
    r.file_pos += got;
    return 0;
}

inline int next_char() {
    ReaderState& r = g_reader;
    for (;;) {
        while (r.buf_pos < r.buf_fill) {
            int c = r.input_buf[static_cast<std::size_t>(r.buf_pos++)];
            int cls = g_char_class[c];
            if (cls != kClassSkip) {
                r.ch = c;
                r.cls = cls;
                return c;
            }
        }
        if (refill() < 0) {
            r.ch = -1;
            r.cls = -1;
            return -1;
        }
    }
}

inline void unread() {
    if (g_reader.buf_pos > 0) --g_reader.buf_pos;
}

// A local view of the input buffer: the scan runs on registers and writes its
// position back before anything else reads the input, and when it must refill.
struct Cursor {
    const unsigned char* p;
    const unsigned char* end;
    const unsigned char* base;
    const unsigned char* classes;
    int cls;
};

inline void cursor_load(Cursor& c) {
    ReaderState& r = g_reader;
    c.classes = g_char_class;
    c.base = r.input_buf.get();
    c.p = c.base + r.buf_pos;
    c.end = c.base + r.buf_fill;
}

inline void cursor_store(const Cursor& c) { g_reader.buf_pos = static_cast<int32_t>(c.p - c.base); }

// As next_char: the next byte not of class 64 (its class in c.cls), or -1 at the end.
inline int cursor_next(Cursor& c) {
    for (;;) {
        while (c.p < c.end) {
            const int ch = *c.p++;
            const int cls = c.classes[ch];
            if (cls != kClassSkip) {
                c.cls = cls;
                return ch;
            }
        }
        cursor_store(c);
        if (refill() < 0) {
            cursor_load(c);
            c.cls = -1;
            return -1;
        }
        cursor_load(c);
    }
}

inline void cursor_unread(Cursor& c) {
    if (c.p > c.base) --c.p;
}

// The length of the run of ASCII digits that opens the eight bytes of w (first byte lowest), 0 to 8.
// A byte is a digit when its high nibble is 3 before and after adding 6; the carry out of a byte
// of 0xFA or more spoils only the bytes behind that byte, which is no digit itself.
inline int digit_run(uint64_t w) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
    const uint64_t other = ((w & kHigh) ^ kThrees) | (((w + 0x0606060606060606ull) & kHigh) ^ kThrees);
    return other ? std::countr_zero(other) >> 3 : 8;
}

// The value of the k digits (1 to 8) that open w: they are moved to the top, behind zeros,
// and the eight digits are joined in pairs, fours and one eight.
inline uint32_t digit_value(uint64_t w, int k) {
    uint64_t d = (w - 0x3030303030303030ull) << (8 * (8 - k));
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<uint32_t>(d);
}

// Digits counted in a number: from this many on it is beyond every format, and v (64 bits) may have wrapped.
constexpr int kDigitCap = 20;

// Takes the run of plain digits at c.p into v (their count into digits, up to kDigitCap); digits
// are of classes 1 to 10 in every table. Anything else, a skipped byte too, is left to cursor_next.
inline void take_digits(Cursor& c, uint64_t& v, int& digits) {
    const unsigned char* p = c.p;
    while (p < c.end) {
        const unsigned d = static_cast<unsigned>(*p) - '0';
        if (d > 9) break;
        v = v * 10u + d;
        ++p;
    }
    const std::ptrdiff_t n = p - c.p;
    digits = n >= kDigitCap - digits ? kDigitCap : digits + static_cast<int>(n);
    c.p = p;
}

inline bool is_digit_byte(unsigned char b) { return static_cast<unsigned>(b) - '0' <= 9u; }

// Eight bytes of the buffer at p, the first one lowest.
inline uint64_t load8(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// 10^n for the digit counts of a number (no more than nine digits leave a fraction of the format).
constexpr uint32_t kPow10[10] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
                                 1000000000u};

// As take_digits, eight bytes at a time where they and the byte behind them lie in the buffer.
// True when the run ends at a byte that ends the number (neither skipped nor a point): it is left
// unread, its class in end_cls, as cursor_next and cursor_unread would leave it.
inline bool take_number_run(Cursor& c, uint64_t& v, int& digits, int& end_cls) {
    if (c.end - c.p >= 9) {
        const uint64_t w = load8(c.p);
        const int k = digit_run(w);
        const unsigned char* p = c.p + k;
        if (!is_digit_byte(*p)) {
            if (k > 0) v = v * kPow10[k] + digit_value(w, k);
            digits = k >= kDigitCap - digits ? kDigitCap : digits + k;
            c.p = p;
            const int cls = c.classes[*p];
            if (cls == kClassSkip || *p == '.') return false;
            c.cls = cls;
            end_cls = cls;
            return true;
        }
    }
    take_digits(c, v, digits);
    return false;
}

// The next token of the input at c; the position stays in c. Inlined, so the cursor
// stays in registers across a block's words.
[[gnu::always_inline]] inline int next_token(Cursor& c, int32_t* value) {
    if (cursor_next(c) < 0) return kTokEnd;
    const int cls = c.cls;
    if (cls == 0 || is_digit_class(cls)) return kTokBlockEnd;
    if (cls == kClassStar || cls == kClassPercent) return cls;
    if (cls <= kTokM) {
        // Digits behind G, D or M. The usual run of up to eight digits, ended by a byte that is not
        // skipped, is taken from the buffer at once; the byte behind it stays unread.
        if (c.end - c.p >= 9) {
            const uint64_t w = load8(c.p);
            const int k = digit_run(w);
            if (k > 0 && !is_digit_byte(c.p[k]) && c.classes[c.p[k]] != kClassSkip) {
                c.cls = c.classes[c.p[k]];
                c.p += k;
                *value = wrap(digit_value(w, k));
                return cls;
            }
        }
        if (cursor_next(c) < 0) return kTokEnd;
        uint64_t v = 0;
        int digits = 0;
        for (;;) {
            if (!is_digit_class(c.cls)) {
                cursor_unread(c);
                break;
            }
            v = v * 10u + static_cast<uint32_t>(c.cls - 1);
            take_digits(c, v, digits);
            if (cursor_next(c) < 0) break;
        }
        *value = wrap(static_cast<uint32_t>(v));
        return cls;
    }
    const int token = cls;
    int ch = cursor_next(c);
    if (ch < 0) return kTokEnd;
    bool negative = false;
    g_reader.number_out = false;
    if (c.cls == 0) {
        if (ch != '+' && ch != '-') {
            cursor_unread(c);
            *value = 0;
            return token;
        }
        negative = ch == '-';
        ch = cursor_next(c);  // the sign is used up; digits follow
    }
    uint64_t v = 0;
    int digits = 0;
    int end_cls = -1;
    while (ch >= 0) {
        if (is_digit_class(c.cls)) {
            v = v * 10u + static_cast<uint32_t>(c.cls - 1);
            if (digits < kDigitCap) ++digits;
            if (take_number_run(c, v, digits, end_cls)) break;
        } else if (ch != '.') {  // a point is passed over: the format fixes it
            end_cls = c.cls;
            cursor_unread(c);
            break;
        }
        ch = cursor_next(c);
    }
    if (g_zero_pad == 1) {
        // The digits given are the leading ones of the format's N+M (at most nine: v stays below 10^9).
        const uint64_t w = static_cast<uint64_t>(g_int_scale) * static_cast<uint64_t>(g_dec_scale);
        v *= digits < 10 ? w / kPow10[digits] : 0u;
    }
    // A number past 32 bits means a point the reader cannot hold: it is marked, never wrapped.
    // (Padded, more digits than the format has give 0.)
    constexpr uint64_t kMost = uint64_t{1} << 31;
    if ((digits >= kDigitCap && g_zero_pad != 1) || v > (negative ? kMost : kMost - 1)) {
        g_reader.number_out = true;
        *value = 0;
        return token;
    }
    int64_t result = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    const ReaderState& r = g_reader;
    if (r.scale_percent != 100 &&
        (g_gerber_block.interpolation == kLinear || end_cls == kTokU || end_cls == kTokV)) {
        result = result * r.scale_percent / 100;
        if (result < INT32_MIN || result > INT32_MAX) {
            g_reader.number_out = true;
            result = 0;
        }
    }
    *value = static_cast<int32_t>(result);
    return token;
}

// The word's coordinate into out (mirrored, added to *base when incremental); false when
// the number or the sum lies beyond 32 bits.
inline bool take_coordinate(int32_t value, int sign, const int32_t* base, int32_t& out) {
    if (g_reader.number_out) return false;
    int64_t v = static_cast<int64_t>(value) * sign;
    if (base) v += *base;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Ends the image at the coordinate that cannot be held: where it stands is kept for the error.
int out_of_range(Cursor& c) {
    cursor_store(c);
    ReaderState& r = g_reader;
    r.out_of_range_at = r.file_pos - (r.buf_fill - r.buf_pos);
    EndInput();
    return kReadOutOfRange;
}

// The line of the file holding the byte before offset: 1 and the line feeds before it.
long line_at(const std::string& path, int64_t offset) {
    long line = 1;
    const int fd = platform::open_file(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    char buf[16384];
    int64_t left = offset > 0 ? offset - 1 : 0;
    while (left > 0) {
        const ssize_t n = platform::read_file(fd, buf, static_cast<std::size_t>(left < 16384 ? left : 16384));
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) line += buf[i] == '\n';
        left -= n;
    }
    ::close(fd);
    return line;
}

int read_msk_block() {
    GerberBlock& b = g_gerber_block;
    for (;;) {
        b.start_x = b.end_x;
        b.start_y = b.end_y;
        b.arc_i = b.arc_j = 0;
        int kind = 0;
        int rc = ReadMskPoint(&kind);
        if (rc != 0) return rc;
        switch (kind) {
        case -2: b.interpolation = kClockwise; b.action = kActionDraw; break;
        case -1: b.interpolation = kCounterClockwise; b.action = kActionDraw; break;
        case 1: b.interpolation = kLinear; b.action = kActionDraw; break;
        case 2: b.action = kActionMove; break;
        default: b.action = kActionMove; b.aperture = 0; break;
        }
        if (kind == 1 && b.end_x == b.start_x && b.end_y == b.start_y) continue;
        return 0;
    }
}

}  // namespace

int NextInputChar() { return next_char(); }
void UnreadInputChar() { unread(); }
int RefillInput() { return refill(); }
void EndInput() {
    g_reader.buf_fill = 0;
    g_reader.buf_pos = 0;
}
int NextGerberToken(int32_t* value) {
    if (!g_reader.input_buf) return kTokEnd;
    Cursor c;
    cursor_load(c);
    const int tok = next_token(c, value);
    cursor_store(c);
    return tok;
}

int SkipPastChar(int c) {
    ReaderState& r = g_reader;
    for (;;) {
        while (r.buf_pos < r.buf_fill) {
            int b = r.input_buf[static_cast<std::size_t>(r.buf_pos++)];
            if (b == c) return c;
        }
        if (refill() < 0) return -1;
    }
}

void SetAxisSwap(int swapped) {
    g_reader.axis_swapped = swapped ? 1 : 0;
    g_char_class[static_cast<unsigned char>('X')] = static_cast<unsigned char>(swapped ? kTokY : kTokX);
    g_char_class[static_cast<unsigned char>('Y')] = static_cast<unsigned char>(swapped ? kTokX : kTokY);
}

void ReportCoordinateOutOfRange() {
    const ReaderState& r = g_reader;
    const long line = line_at(r.path, r.out_of_range_at);
    report_message("Invalid data in gerber file '" + r.path + "'" +
                   (line > 0 ? ", line " + std::to_string(line) : std::string()) +
                   ": a coordinate beyond the reader's 32-bit range.");
}

void ReportGerberOpenError(int code, const char* path) {
    if (code < 1 || code > 3) return;
    char text[600];
    std::snprintf(text, sizeof text, kReaderMessages[code - 1], path ? path : "");
    platform::message_box(text, "", platform::MsgIcon::Exclamation);
}

void InitGerberReader() {
    close_fd(g_reader);
    for (int i = 0; i < g_slots_used; ++i) {
        close_fd(g_slots[i].reader);
        g_slots[i] = SaveSlot{};
    }
    g_slots_used = 0;
    g_reader = ReaderState{};
    g_gerber_block = GerberBlock{};
    std::memcpy(g_char_class, kBaseClasses.t, sizeof g_char_class);
    g_int_scale = 1000;
    g_dec_scale = 10000;
    g_dec_digits = 4;
    g_zero_pad = 0;
    g_default_absolute = 1;
    g_default_multi_quadrant = 1;
    g_default_units = 0;
    g_continue_offset = 0;
    g_read_limit = -1;
    ResetParamChanges();
}

int SetCoordinateFormat(const char* f) {
    if (!IsReaderFormat(f)) return 1;
    int n = f[0] - '0', m = f[2] - '0';
    int32_t is = 1, ds = 1;
    for (int i = 0; i < n; ++i) is *= 10;
    for (int i = 0; i < m; ++i) ds *= 10;
    g_int_scale = is;
    g_dec_scale = ds;
    g_dec_digits = m;
    return 0;
}

void SetZeroMode(int mode) { g_zero_pad = mode == 2 ? 1 : 0; }
void SetDefaultQuadrantMode(const char* v) { g_default_multi_quadrant = (v && v[0] == '9') ? 0 : 1; }
void SetDefaultAbsolute(const char* v) { g_default_absolute = (v && v[0] && v[1] == 'f') ? 0 : 1; }
void SetDefaultUnits(const char* v) { g_default_units = (v && (v[0] == 'M' || v[0] == 'm')) ? 1 : 0; }
void SetContinueFlag(int32_t offset) { g_continue_offset = offset; }
void SetReadLimit(int64_t end) { g_read_limit = end; }
int GerberRegionOpen() { return g_reader.region_aperture != -1 ? 1 : 0; }
int GerberRegionBegunInBlock() { return g_reader.region_begun && g_reader.region_aperture != -1 ? 1 : 0; }
int TakeRegionFlashes() {
    const int n = g_reader.region_flashes;
    g_reader.region_flashes = 0;
    return n;
}
const FormatNote& ReaderFormatNote() { return g_reader.format_note; }
void ReaderFailNthAlloc(int n) { g_alloc_countdown = n > 0 ? n : 0; }

int OpenGerberInput(const char* path, int64_t start_offset) {
    ReaderState& r = g_reader;
    // Only the range that follows the one read last goes on in the open file: after a skipped
    // entry, or with another file open, the image is opened afresh at its offset.
    const bool continuing = g_continue_offset >= 1 && r.fd >= 0 && r.input_buf && path && r.path == path &&
                            r.range_end == g_continue_offset;
    if (!continuing) {
        close_fd(r);
        r.block_end_char = 0;
    }
    auto param = alloc_buf(kParamBufSize);
    if (!param) {
        if (!continuing) release_buffers();
        return 1;
    }
    r.param_buf = std::move(param);
    r.param_len = 0;
    r.buf_pos = r.buf_fill = kInputBufSize;

    if (continuing) {
        if (g_read_limit < 0) g_read_limit = r.file_size;
        r.range_end = g_read_limit;
        // Continue where this image's range begins, also when the previous one stopped early (M02).
        if (r.file_pos != g_continue_offset && !seek_to(g_continue_offset)) {
            r.buf_fill = r.buf_pos = 0;  // offset past what can be read: an empty image
        }
        // Each image is a file of its own: none starts where the one before it left off.
        reset_image();
        return 0;
    }

    auto input = alloc_buf(kInputBufSize);
    if (!input) {
        release_buffers();
        return 1;
    }
    r.input_buf = std::move(input);
    int fd = path ? platform::open_file(path, O_RDONLY) : -1;
    if (fd < 0) {
        release_buffers();
        return 2;
    }
    r.fd = fd;
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) < 0) {
        close_fd(r);
        release_buffers();
        return 2;
    }
    r.file_size = size;
    if (g_read_limit < 0) g_read_limit = r.file_size;
    r.path = path;
    r.range_end = g_read_limit;
    r.file_pos = 0;
    r.block_end_char = '*';
    reset_image();

    r.msk_mode = IsMskFile(path);
    if (r.msk_mode && ReadMskHeader() != 0) {
        close_fd(r);
        r.block_end_char = 0;
        release_buffers();
        return 3;
    }
    // A continuation with nothing open, or an explicit start: position inside the fresh file.
    int64_t start = start_offset != 0 ? start_offset : (g_continue_offset >= 1 ? g_continue_offset : 0);
    if (start != 0) {
        r.buf_pos = r.buf_fill = kInputBufSize;
        if (!seek_to(start)) r.buf_fill = r.buf_pos = 0;
    }
    return 0;
}

int ReadGerberBlock() {
    g_reader.region_begun = false;
    if (!g_reader.input_buf) return -1;
    if (g_reader.msk_mode) return read_msk_block();
    GerberBlock& b = g_gerber_block;
    ReaderState& r = g_reader;
    b.start_x = b.end_x;
    b.start_y = b.end_y;
    b.arc_i = b.arc_j = 0;
    int32_t value = 0;
    int tok;
    Cursor c;
    cursor_load(c);
    bool started = false;  // a word was read: the next block end ends the block
    bool coords = false;
    bool flash_word = false;
    bool move_word = false;
    for (;;) {
        tok = next_token(c, &value);
        if (tok == kTokEnd) {
            cursor_store(c);
            return -1;
        }
        if (tok == kTokBlockEnd) {
            if (started) break;
            continue;
        }
        started = true;
        switch (tok) {
        case kTokParam:
            cursor_store(c);
            (void)ReadParamBlock();
            cursor_load(c);
            break;
        case kTokG:
            cursor_store(c);
            (void)ApplyGcode(value);
            cursor_load(c);
            if (value == 36 && r.region_aperture == -1) {
                r.region_aperture = b.aperture;
                r.region_begun = true;
                b.aperture = kFilledAreaIndex;
                b.action = kActionMove;
                coords = true;
            } else if (value == 37 && r.region_aperture != -1) {
                b.aperture = r.region_aperture;
                b.action = kActionMove;
                r.region_aperture = -1;
                coords = true;
            }
            break;
        case kTokD:
            if (value >= 10) {
                if (r.region_aperture == -1) b.aperture = value - 10;
            } else {
                (void)ApplyDcode(value);
                if (value == 3) flash_word = true;
                if (value == 2) move_word = true;
            }
            break;
        case kTokM:
            cursor_store(c);
            (void)ApplyMcode(value);
            cursor_load(c);
            break;
        case kTokX:
            if (!take_coordinate(value, r.x_sign, r.incremental ? &b.end_x : nullptr, b.end_x))
                return out_of_range(c);
            coords = true;
            break;
        case kTokY:
            if (!take_coordinate(value, r.y_sign, r.incremental ? &b.end_y : nullptr, b.end_y))
                return out_of_range(c);
            coords = true;
            break;
        case kTokI:
            if (!take_coordinate(value, r.x_sign, nullptr, b.arc_i)) return out_of_range(c);
            coords = true;
            break;
        case kTokJ:
            if (!take_coordinate(value, r.y_sign, nullptr, b.arc_j)) return out_of_range(c);
            coords = true;
            break;
        default:
            break;
        }
    }
    cursor_store(c);
    b.action &= ~(kActionIdle | kActionG54);
    // A bare D03 flashes at the current point, as RS-274D plotters do; CAD
    // tools write pads as a move and then "D03*", and dropping it loses them.
    // A D02 in a region ends the contour even where it stands: without the move the next
    // contour would join this one, and an inner shape that the file fills becomes a hole.
    if (!coords && !flash_word && !(move_word && b.action == kActionMove && r.region_aperture != -1)) {
        b.action |= kActionIdle;
        return 0;
    }
    if (b.action == kActionFlash && r.region_aperture != -1) {
        // A region has no flash: the block is left out, its point too, so the outline
        // goes on from where it was (as other readers take it).
        b.end_x = b.start_x;
        b.end_y = b.start_y;
        b.action |= kActionIdle;
        ++r.region_flashes;
        return 0;
    }
    if ((b.interpolation == kClockwise || b.interpolation == kCounterClockwise) && b.multi_quadrant == 0)
        ApplySingleQuadrant();
    return 0;
}

void CloseGerberInput() {
    ReaderState& r = g_reader;
    if (r.fd < 0 && !r.input_buf && !r.param_buf) return;
    if (g_read_limit >= r.file_size || r.fd < 0) {
        close_fd(r);
        r.block_end_char = 0;
        release_buffers();
    }
}

int GerberInputProgress(int64_t* consumed, int64_t* size) {
    const ReaderState& r = g_reader;
    int64_t c = 0, s = 0;
    int pct = 0;
    if (r.block_end_char != 0) {
        int64_t unread_bytes = r.buf_fill > r.buf_pos ? r.buf_fill - r.buf_pos : 0;
        c = r.file_pos - unread_bytes;
        s = r.file_size;
        pct = s == 0 ? 100 : static_cast<int>(static_cast<double>(c) * 100.0 / static_cast<double>(s) + 0.5);
    }
    if (consumed) *consumed = c;
    if (size) *size = s;
    return pct;
}

int PushReaderState() {
    if (g_slots_used >= kReaderSaveSlots) return 1;  // the image saved last would be lost
    SaveSlot& slot = g_slots[g_slots_used++];
    slot.reader = std::move(g_reader);
    slot.block = g_gerber_block;
    slot.continue_offset = g_continue_offset;
    slot.read_limit = g_read_limit;
    std::memcpy(slot.classes, g_char_class, sizeof g_char_class);
    // The live reader is free for another file; modal values stay until that open resets them.
    ReaderState fresh;
    fresh.incremental = slot.reader.incremental;
    fresh.scale_percent = slot.reader.scale_percent;
    fresh.units = slot.reader.units;
    fresh.x_sign = slot.reader.x_sign;
    fresh.y_sign = slot.reader.y_sign;
    fresh.region_aperture = slot.reader.region_aperture;
    fresh.axis_swapped = slot.reader.axis_swapped;
    g_reader = std::move(fresh);
    return 0;
}

int PopReaderState() {
    if (g_slots_used <= 0) return 1;
    SaveSlot& slot = g_slots[--g_slots_used];
    close_fd(g_reader);
    g_reader = std::move(slot.reader);
    g_gerber_block = slot.block;
    g_continue_offset = slot.continue_offset;
    g_read_limit = slot.read_limit;
    std::memcpy(g_char_class, slot.classes, sizeof g_char_class);
    slot = SaveSlot{};
    return 0;
}

namespace {

// The reader's state set aside while another file is walked with fresh state
// and the plain character classes; back in place when it goes.
struct ReaderAside {
    ReaderState reader;
    GerberBlock block;
    int64_t read_limit;
    unsigned char classes[256];
    ReaderAside() : reader(std::move(g_reader)), block(g_gerber_block), read_limit(g_read_limit) {
        std::memcpy(classes, g_char_class, sizeof classes);
        g_reader = ReaderState{};
        g_gerber_block = GerberBlock{};
        std::memcpy(g_char_class, kBaseClasses.t, sizeof g_char_class);
    }
    ~ReaderAside() {
        close_fd(g_reader);
        g_reader = std::move(reader);
        g_gerber_block = block;
        g_read_limit = read_limit;
        std::memcpy(g_char_class, classes, sizeof g_char_class);
    }
    ReaderAside(const ReaderAside&) = delete;
    ReaderAside& operator=(const ReaderAside&) = delete;
};

struct Walk {
    GerberWordFn fn;
    void* ctx;
    bool stopped = false;
};

int walk_sub_block(const char* text, int len, void* ctx) {
    Walk& w = *static_cast<Walk*>(ctx);
    if (!w.stopped) w.stopped = w.fn(GerberWord{kTokParam, 0, text, len}, w.ctx) != 0;
    return 0;
}

}  // namespace

int WalkGerberWords(const char* path, GerberWordFn fn, void* ctx) {
    ReaderAside aside;
    ReaderState& r = g_reader;
    r.input_buf = alloc_buf(kInputBufSize);
    r.param_buf = alloc_buf(kParamBufSize);
    if (!r.input_buf || !r.param_buf) return 1;
    r.fd = path ? platform::open_file(path, O_RDONLY) : -1;
    if (r.fd < 0) return 2;
    const off_t size = ::lseek(r.fd, 0, SEEK_END);
    if (size < 0 || ::lseek(r.fd, 0, SEEK_SET) < 0) return 2;
    r.file_size = size;
    g_read_limit = size;
    r.buf_pos = r.buf_fill = kInputBufSize;
    Walk w{fn, ctx};
    for (;;) {
        GerberWord word;
        word.token = NextGerberToken(&word.value);
        if (word.token == kTokEnd) return 0;
        if (word.token == kTokParam) {
            (void)ReadParamBlock(walk_sub_block, &w);
            if (w.stopped) return 0;
            continue;
        }
        if (word.token == kTokBlockEnd) {
            word.value = r.input_buf[static_cast<std::size_t>(r.buf_pos - 1)];
        } else if (word.token == kTokG && IsCommentCode(word.value)) {
            if (SkipPastChar('*') < 0) return 0;  // unfinished, as the reader drops it
            word = GerberWord{kTokBlockEnd, '*', nullptr, 0};
        }
        if (fn(word, ctx) != 0) return 0;
    }
}

int ReadInputLine(char* buf, int size) {
    int n = 0;
    int last = -1;
    if (!buf || size < 1) return -1;
    ReaderState& r = g_reader;
    for (;;) {
        if (r.buf_pos >= r.buf_fill && refill() < 0) {
            last = -1;
            break;
        }
        int c = r.input_buf[static_cast<std::size_t>(r.buf_pos++)];
        if (c == '\r') continue;
        if (c == '\n') {
            last = c;
            break;
        }
        if (n == 0 && (c < 0x21 || c > 0x7E)) continue;
        buf[n++] = static_cast<char>(c);
        if (n >= size - 1) {
            last = c;
            break;
        }
    }
    buf[n] = 0;
    return last;
}

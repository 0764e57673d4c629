// Line writer of the record player: DXF group lines gathered into large writes.
#include "dxf/play/lines.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dxf/play/player.h"
#include "services/numfmt.h"

namespace dxfplay {
namespace {

constexpr size_t kOutCap = 1 << 18;   // gathered bytes handed over in one write

struct OutState {
    DxfSink* sink = nullptr;
    int64_t base = 0;  // output position of buf[0]
    size_t n = 0;
    bool failed = false;
};

OutState g_out;
char g_buf[kOutCap];

void flush() {
    if (g_out.n == 0) return;
    if (g_out.sink && !g_out.failed && !g_out.sink->write(g_buf, g_out.n)) g_out.failed = true;
    g_out.base += static_cast<int64_t>(g_out.n);
    g_out.n = 0;
}

inline char* room(size_t k) {
    if (kOutCap - g_out.n < k) flush();
    return g_buf + g_out.n;
}

inline void crlf(char* p) {
    p[0] = '\r';
    p[1] = '\n';
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v written backwards ending at end, two at a time (at
// least one): the first of them.
template <class U>
inline char* digit_text(char* end, U v) {
    while (v >= 100) {
        const U q = v / 100;
        end -= 2;
        std::memcpy(end, kPairs + 2 * (v - q * 100), 2);
        v = q;
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// "%<width>d" of v (width at most 16) at p: the byte behind it.
inline char* int_text(char* p, int v, int width) {
    char tmp[16];
    char* e = tmp + sizeof tmp;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    char* s = digit_text(e, u);
    if (v < 0) *--s = '-';
    const size_t len = static_cast<size_t>(e - s);
    const size_t pad = len < static_cast<size_t>(width) ? width - len : 0;
    std::memset(p, ' ', pad);
    std::memcpy(p + pad, s, len);
    return p + pad + len;
}

constexpr size_t kIntText = 16;  // the longest int_text, with padding
constexpr int kMaxName = 1024;   // longer names go through the piecewise path

// prefix (at most 32 bytes), "%<width>d", CR LF.
void put_int(int v, int width, const char* prefix = "") {
    size_t head = std::strlen(prefix);
    char* p = room(head + kIntText + 2);
    std::memcpy(p, prefix, head);
    char* e = int_text(p + head, v, width);
    crlf(e);
    g_out.n += static_cast<size_t>(e + 2 - p);
}

// The code lines of the codes 0 to 999, "%3d" and CR LF, eight bytes apart.
struct CodeLines {
    char t[1000][8];
};
constexpr CodeLines make_code_lines() {
    CodeLines c{};
    for (int code = 0; code < 1000; ++code) {
        char* p = c.t[code];
        p[0] = code >= 100 ? static_cast<char>('0' + code / 100) : ' ';
        p[1] = code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ';
        p[2] = static_cast<char>('0' + code % 10);
        p[3] = '\r';
        p[4] = '\n';
    }
    return c;
}
constexpr CodeLines kCodeLines = make_code_lines();

// The code line of a pair at p (with room for eight bytes): the byte behind it.
inline char* code_text(char* p, int code) {
    if (code >= 0 && code < 1000) {
        std::memcpy(p, kCodeLines.t[code], 8);
        return p + 5;
    }
    char* e = int_text(p, code, 3);
    crlf(e);
    return e + 2;
}

// Room for a pair whose value line has at most value_max bytes before its CR
// LF; the code line is written, the value goes behind it.
inline char* pair_begin(int code, size_t value_max) {
    return code_text(room(kIntText + 2 + value_max + 2), code);
}

// "%X" of v at p: the byte behind it.
inline char* hex_text(char* p, int v) {
    char tmp[8];
    char* e = tmp + sizeof tmp;
    char* s = e;
    uint32_t u = static_cast<uint32_t>(v);
    do {
        *--s = "0123456789ABCDEF"[u & 15];
        u >>= 4;
    } while (u);
    const size_t len = static_cast<size_t>(e - s);
    std::memcpy(p, s, len);
    return p + len;
}

// Ends the value line that ends before e.
inline void pair_end(char* e) {
    crlf(e);
    g_out.n = static_cast<size_t>(e + 2 - g_buf);
}

// The decimals fmt_double gives a step: the first i with step >= 10^-i, else 16.
int decimals_for(double step) {
    static constexpr double kSteps[] = {1.0,  0.1,  0.01,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                        1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    for (int i = 0; i < 16; ++i) {
        if (step >= kSteps[i]) return i;
    }
    return 16;
}

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};
constexpr int kFastMaxDecimals = 12;

// The n low digits of v end at end, the point stands before them at point,
// the rest of v's digits (at least one) end at point.
template <class U>
inline void place_digits(char* point, char* end, U v, int n) {
    char* q = end;
    for (int k = n; k >= 2; k -= 2) {
        const U r = v / 100;
        q -= 2;
        std::memcpy(q, kPairs + 2 * (v - r * 100), 2);
        v = r;
    }
    if (n & 1) {
        const U r = v / 10;
        *--q = static_cast<char>('0' + (v - r * 10));
        v = r;
    }
    if (n > 0) *point = '.';
    (void)digit_text(point, v);
}

// Copies n bytes; up to 32 in a few fixed moves that may overlap.
inline void copy_text(char* d, const char* s, size_t n) {
    if (n > 32) {
        std::memcpy(d, s, n);
    } else if (n >= 16) {
        std::memcpy(d, s, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

// Divides the trailing decimal zeros out of v (v >= 1), at most limit (<= 15)
// of them: how many.
inline int strip_zeros(uint64_t& v, int limit) {
    int z = 0;
    for (const int k : {8, 4, 2, 1}) {
        if (limit - z >= k && v % kPow10[k] == 0) {
            v /= kPow10[k];
            z += k;
        }
    }
    return z;
}

// The eight decimal digits of v < 10^8 as byte values 0 to 9, the first digit in the lowest
// byte: split into fours, the fours into pairs, the pairs into digits, all lanes at once.
inline uint64_t eight_digits(uint32_t v) {
    const uint64_t fours = (v / 10000u) | (static_cast<uint64_t>(v % 10000u) << 32);
    const uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Full;  // x / 100 for x < 10^4
    const uint64_t pairs = hundreds | ((fours - 100 * hundreds) << 16);
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;  // y / 10 for y < 100
    return tens | ((pairs - 10 * tens) << 8);
}

// The text of eight digits of eight_digits at p.
inline void put_eight(char* p, uint64_t digits) {
    uint64_t text = digits + 0x3030303030303030ull;
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    std::memcpy(p, &text, sizeof text);
}

// The number of decimal digits of v >= 1.
inline int digit_count(uint64_t v) {
    const int t = (64 - std::countl_zero(v)) * 1233 >> 12;
    return t + (v >= kPow10[t] ? 1 : 0);
}

}  // namespace

// The text of fmt_double for 1 to 12 decimals, found exactly in integers: the
// double is m * 2^e, so m * 10^n * 2^e is rounded to the nearest integer with
// ties to even, as printf's conversion does. 0 where it does not apply
// (0 decimals, huge values, NaN, infinities): fmt_double then does the work.
int fmt_fast(double v, int n, char* out) {
    if (n < 1 || n > kFastMaxDecimals || !(std::fabs(v) < 4503599627370496.0)) return 0;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const bool neg = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t frac = bits & ((1ull << 52) - 1);
    const uint64_t m = biased ? frac | (1ull << 52) : frac;
    const int e = biased ? biased - 1075 : -1074;
    using u128 = unsigned __int128;
    const u128 big = static_cast<u128>(m) * kPow10[n];
    u128 q;
    if (e < 0 && e > -64) {
        // The usual case, a value below 2^52 with a fraction: one shift of two words.
        const int s = -e;
        const uint64_t lo = static_cast<uint64_t>(big);
        const uint64_t hi = static_cast<uint64_t>(big >> 64);
        if ((hi >> s) != 0) return 0;
        uint64_t q64 = (hi << (64 - s)) | (lo >> s);
        const uint64_t rest = lo & ((1ull << s) - 1);
        const uint64_t half = 1ull << (s - 1);
        if (rest > half || (rest == half && (q64 & 1))) {
            if (q64 == UINT64_MAX) return 0;
            ++q64;
        }
        q = q64;
    } else if (e >= 0) {
        q = big << e;  // only e == 0 below 2^52
    } else if (-e >= 127) {
        q = 0;  // big < 2^93, so the value is far below one half
    } else {
        const int s = -e;
        q = big >> s;
        const u128 rest = big & ((static_cast<u128>(1) << s) - 1);
        const u128 half = static_cast<u128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    if (q > UINT64_MAX) return 0;
    const uint64_t scaled = static_cast<uint64_t>(q);
    if (scaled == 0) {
        out[0] = '0';
        out[1] = '\0';
        return 1;
    }
    out[0] = '-';
    if (scaled < 10000000000000000ull) {
        // All sixteen digits at once: the decimals' trailing zeros and the leading zeros are
        // counted in the digit lanes, the whole part and the kept decimals copied out.
        const uint64_t high = eight_digits(static_cast<uint32_t>(scaled / 100000000u));
        const uint64_t low = eight_digits(static_cast<uint32_t>(scaled % 100000000u));
        int zeros = low ? std::countl_zero(low) >> 3 : 8 + (std::countl_zero(high) >> 3);
        if (zeros > n) zeros = n;
        const int keep = n - zeros;
        const int digits = 16 - (high ? std::countr_zero(high) >> 3 : 8 + (std::countr_zero(low) >> 3));
        const int whole = digits > n ? digits - n : 1;
        char text[32] = {};
        put_eight(text, high);
        put_eight(text + 8, low);
        char* p = out + (neg ? 1 : 0);
        std::memcpy(p, text + 16 - n - whole, 16);
        p += whole;
        if (keep > 0) {
            *p = '.';
            std::memcpy(p + 1, text + 16 - n, 16);
            p += 1 + keep;
        }
        *p = '\0';
        return static_cast<int>(p - out);
    }
    // The trailing zeros of the decimals come off first; the rest is written
    // in place from the end: the kept decimals, the point, the whole part.
    uint64_t kept_value = scaled;
    const int keep = n - strip_zeros(kept_value, n);
    const int digits = digit_count(kept_value);
    const int whole = digits > keep ? digits - keep : 1;
    char* const point = out + (neg ? 1 : 0) + whole;
    char* const end = keep > 0 ? point + 1 + keep : point;
    if (kept_value <= UINT32_MAX) {
        place_digits(point, end, static_cast<uint32_t>(kept_value), keep);
    } else {
        place_digits(point, end, kept_value, keep);
    }
    *end = '\0';
    return static_cast<int>(end - out);
}

int name_length(const char* text) {
    size_t k = std::strcspn(text, "\r\n");
    return text[k] == '\0' ? static_cast<int>(k) : -1;
}

void out_begin(DxfSink* sink) {
    g_out = {};
    g_out.sink = sink;
    g_out.base = sink ? sink->start() : 0;
}

int out_end() {
    flush();
    int st = g_out.failed ? kDxfPlayShortWrite : kDxfPlayOk;
    g_out.sink = nullptr;
    return st;
}

bool out_failed() { return g_out.failed; }

int64_t out_pos() { return g_out.base + static_cast<int64_t>(g_out.n); }

bool out_patch(int64_t pos, const char* data, size_t n) {
    if (pos < 0 || pos + static_cast<int64_t>(n) > out_pos()) return false;
    if (pos >= g_out.base) {
        std::memcpy(g_buf + (pos - g_out.base), data, n);
        return true;
    }
    flush();
    if (!g_out.sink) return true;
    if (g_out.failed) return false;
    if (!g_out.sink->patch(pos, data, n)) {
        g_out.failed = true;
        return false;
    }
    return true;
}

void line_code(int code) {
    char* p = room(kIntText + 2);
    g_out.n += static_cast<size_t>(code_text(p, code) - p);
}

void line_text(const char* text) {
    size_t len = std::strcspn(text, "\r\n");
    if (text[len] == '\0') {
        line_raw(text, len);
        line_end();
        return;
    }
    for (const char* s = text; *s; ++s) {
        if (*s == '\r') continue;
        char* p = room(2);
        if (*s == '\n') {
            crlf(p);
            g_out.n += 2;
        } else {
            *p = *s;
            g_out.n += 1;
        }
    }
    line_end();
}

void line_raw(const char* data, size_t n) {
    while (n > 0) {
        size_t k = n < kOutCap ? n : kOutCap;
        char* p = room(k);
        std::memcpy(p, data, k);
        g_out.n += k;
        data += k;
        n -= k;
    }
}

void line_end() {
    crlf(room(2));
    g_out.n += 2;
}

void line_int(int v) { put_int(v, 0); }

void line_int6(int v) { put_int(v, 6); }

void line_int_after(const char* prefix, int v) { put_int(v, 0, prefix); }

void line_hex(int v) {
    char* p = room(8 + 2);
    pair_end(hex_text(p, v));
}

namespace {

// Steps change only with DXR_PRECISION; their decimals are kept.
double g_last_step = -1.0;
int g_last_decimals = 0;

// Room for fmt_double's 128 bytes.
constexpr size_t kNumText = 128;

// The text of v at p: the byte behind it.
inline char* num_text(char* p, double v, double step) {
    if (step != g_last_step) {
        g_last_step = step;
        g_last_decimals = decimals_for(step);
    }
    int len = fmt_fast(v, g_last_decimals, p);
    if (len == 0) {
        fmt_double(v, step, p, static_cast<int>(kNumText));
        len = static_cast<int>(std::strlen(p));
    }
    return p + len;
}

}  // namespace

void line_num(double v, double step) {
    char* p = room(kNumText + 2);
    pair_end(num_text(p, v, step));
}

void pair_num(int code, double v, double step) { pair_end(num_text(pair_begin(code, kNumText), v, step)); }

void pair_lit(int code, Lit v) {
    char* p = pair_begin(code, v.len);
    copy_text(p, v.text, v.len);
    pair_end(p + v.len);
}

void pair_name(int code, const char* v, int len) {
    if (len < 0 || len > kMaxName) {
        line_code(code);
        if (len < 0) {
            line_text(v);
            return;
        }
        line_raw(v, static_cast<size_t>(len));
        line_end();
        return;
    }
    char* p = pair_begin(code, static_cast<size_t>(len));
    copy_text(p, v, static_cast<size_t>(len));
    pair_end(p + len);
}

void pair_int(int code, int v) { pair_end(int_text(pair_begin(code, kIntText), v, 0)); }

void pair_int6(int code, int v) { pair_end(int_text(pair_begin(code, kIntText), v, 6)); }

void pair_hex(int code, int v) {
    pair_end(hex_text(pair_begin(code, 8), v));
}

}  // namespace dxfplay

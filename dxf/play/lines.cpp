// Line writer of the record player: DXF group lines gathered into large writes.
#include "dxf/play/lines.h"

#include <cstdio>
#include <cstring>

#include "dxf/play/player.h"
#include "shell/services/numfmt.h"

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

// Digits of |v| written backwards ending at end; returns the first digit.
inline char* digits(char* end, uint32_t v) {
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

// "%<width>d" followed by CR LF.
void put_int(int v, int width) {
    char tmp[16];
    char* e = tmp + sizeof tmp;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    char* s = digits(e, u);
    if (v < 0) *--s = '-';
    size_t len = static_cast<size_t>(e - s);
    size_t pad = len < static_cast<size_t>(width) ? width - len : 0;
    char* p = room(pad + len + 2);
    std::memset(p, ' ', pad);
    std::memcpy(p + pad, s, len);
    crlf(p + pad + len);
    g_out.n += pad + len + 2;
}

}  // namespace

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
    if (code >= 0 && code < 1000) {
        char* p = room(5);
        p[0] = code >= 100 ? static_cast<char>('0' + code / 100) : ' ';
        p[1] = code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ';
        p[2] = static_cast<char>('0' + code % 10);
        crlf(p + 3);
        g_out.n += 5;
        return;
    }
    put_int(code, 3);
}

void line_text(const char* text) {
    size_t len = std::strlen(text);
    if (std::strpbrk(text, "\r\n") == nullptr) {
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

void line_hex(int v) {
    char tmp[16];
    int len = std::snprintf(tmp, sizeof tmp, "%X", static_cast<unsigned>(v));
    line_raw(tmp, static_cast<size_t>(len));
    line_end();
}

void line_num(double v, double step) {
    char tmp[128];
    fmt_double(v, step, tmp, static_cast<int>(sizeof tmp));
    line_raw(tmp, std::strlen(tmp));
    line_end();
}

}  // namespace dxfplay

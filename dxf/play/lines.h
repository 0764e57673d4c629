// Line writer of the record player: DXF group lines gathered into large writes.
#pragma once
#include <cstddef>
#include <cstdint>

struct DxfSink;

namespace dxfplay {

// Starts gathering for one play into sink (null: discard everything).
void out_begin(DxfSink* sink);
// Hands the rest over; 0, or 3 when a write fell short during the play.
[[nodiscard]] int out_end();
// True once a write to the sink fell short.
[[nodiscard]] bool out_failed();
// Output position of the next byte.
[[nodiscard]] int64_t out_pos();
// Overwrites n bytes at pos (already written); false on a short write.
[[nodiscard]] bool out_patch(int64_t pos, const char* data, size_t n);

// One line each, ended by CR LF.
void line_code(int code);                // "%3d"
void line_text(const char* text);        // CR dropped, LF made CR LF
void line_raw(const char* data, size_t n);  // no line-end conversion; no CR LF added
void line_end();                         // CR LF
void line_int(int v);                    // "%d"
void line_int6(int v);                   // "%6d"
void line_int_after(const char* prefix, int v);  // prefix, then "%d"
void line_hex(int v);                    // "%X"
void line_num(double v, double step);    // fmt_double

// fmt_double's text of v with n decimals (n >= 1) into out (at least 40
// bytes), computed without printf: its length, or 0 where only fmt_double applies.
[[nodiscard]] int fmt_fast(double v, int n, char* out);

// The length of a name when line_text would copy it unchanged (no CR, no LF), else -1.
[[nodiscard]] int name_length(const char* text);

// A string literal's text and length, checked when compiled: no CR, no LF.
struct Lit {
    const char* text;
    size_t len;
    template <size_t N>
    consteval Lit(const char (&s)[N]) : text(s), len(N - 1) {
        for (size_t k = 0; k + 1 < N; ++k) {
            if (s[k] == '\r' || s[k] == '\n' || s[k] == '\0') throw "literal with CR, LF or NUL";
        }
    }
};

// Group pairs: code line, value line.
inline void pair_text(int code, const char* v) { line_code(code); line_text(v); }
// The pairs below are built in one piece each. A fixed value as it stands:
void pair_lit(int code, Lit v);
// A name whose name_length is known: copied without another look at it.
void pair_name(int code, const char* v, int len);
void pair_int(int code, int v);
void pair_int6(int code, int v);
void pair_hex(int code, int v);
void pair_num(int code, double v, double step);

}  // namespace dxfplay

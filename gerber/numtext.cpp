// Decimal-only number reading and saturating rounding for the Gerber side.
#include "gerber/numtext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The span handed to strtod is only what passes the checks here. An exponent with no digits is
// left out, so "  -.5e" gives -0.5 and end stops at the 'e'. On failure end stays at text, not
// past the blanks.
double ParseDecimal(const char* text, const char** end) {
    if (end) *end = text;
    if (!text) return 0.0;
    const char* p = text;
    while (is_blank(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (is_digit(*p)) ++p;
    bool any = p != digits;
    if (*p == '.') {
        ++p;
        const char* frac = p;
        while (is_digit(*p)) ++p;
        any = any || p != frac;
    }
    // A lone sign or point, as in "-" or ".", counts as no number.
    if (!any) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
        }
    }
    // strtod on the checked span only, so that no hexadecimal or inf form is seen.
    std::string span(start, p);
    double v = std::strtod(span.c_str(), nullptr);
    if (end) *end = p;
    return v;
}

int32_t ParseInt32(const char* text, const char** end) {
    if (end) *end = text;
    if (!text) return 0;
    const char* p = text;
    while (is_blank(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // With no digit after the optional sign, the result is 0 and end stays at text.
    if (!is_digit(*p)) return 0;
    int64_t v = 0;
    while (is_digit(*p)) {
        // Digits past 2^40 are still consumed but no longer added. This keeps int64 from
        // overflowing while leaving the value far enough beyond 32 bits to saturate below.
        if (v < int64_t{1} << 40) v = v * 10 + (*p - '0');
        ++p;
    }
    if (end) *end = p;
    if (neg) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t RoundHalfAway(double v) {
    if (std::isnan(v)) return 0;
    // Adding or subtracting 0.5 and then truncating toward zero rounds halves away from zero: 2.5
    // gives 3 and -2.5 gives -3.
    double r = v >= 0 ? v + 0.5 : v - 0.5;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

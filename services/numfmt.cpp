// Number formatting, decimal number reading and angle helpers.
#include "services/numfmt.h"

#include <array>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// kDecimals holds the thresholds 10^0 down to 10^-15. The index of the first threshold a step
// reaches is the number of decimals that step needs.
inline constexpr int kDecimalSteps = 16;
constexpr std::array<double, kDecimalSteps> kDecimals = {
    1.0, 0.1, 0.01, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
constexpr double kPi = 3.141592653589793;
constexpr double kAngSlack = 0.002;
constexpr double kAngSame = 0.001745;
// Past this the normalising loops would take too long; fmod first.
constexpr double kAngReduce = 1e6;
// Large enough for any double printed with 16 decimals.
constexpr int kFmtScratch = 400;

// Returns the index of the first power of ten that step reaches. A step of 0.05 stops at 0.01 and
// gives 2 decimals, and a step of 1 or more gives 0. A step below 1e-15, or one that is zero,
// negative or NaN, falls through to 16.
int decimals_for(double step) {
    for (int i = 0; i < kDecimalSteps; ++i)
        if (step >= kDecimals[static_cast<size_t>(i)]) return i;
    return kDecimalSteps;
}

// Moves a by whole turns into [-0.002, 2pi + 0.002]. The slack leaves values just outside a turn
// in place: -0.001 stays as it is, but -0.01 becomes 2pi - 0.01.
double normalise(double a) {
    if (std::fabs(a) > kAngReduce) a = std::fmod(a, kTwoPi);
    while (a < -kAngSlack) a += kTwoPi;
    while (a > kTwoPi + kAngSlack) a -= kTwoPi;
    return a;
}
}  // namespace

// Example: value -3.14159 with step 0.01 writes '-', gets n = 2 and prints "3.14", giving "-3.14".
// With step 1, value -2.5 loses its sign first, so floor(3.0) gives "-3".
char* fmt_double(double value, double step, char* out, int size) {
    if (!out || size < 1) return out;
    out[0] = '\0';
    if (size < 2) return out;
    // -0.0 == 0 is true, so this replaces negative zero with positive zero, and the value < 0 test
    // below writes no sign.
    if (value == 0) value = 0.0;  // -0.0 prints as "0"
    char* p = out;
    // usable is the text length the buffer can hold: one byte is kept for the terminator, and one
    // more for a minus sign.
    int usable = size - 1;
    if (value < 0) {
        *p++ = '-';
        value = -value;
        usable = size - 2;
    }
    int n = decimals_for(step);
    char text[kFmtScratch];
    if (n == 0) {
        // floor() in place of a cast to long: same digits, no overflow on huge values.
        std::snprintf(text, sizeof text, "%.0f", std::floor(value + 0.5));
    } else {
        std::snprintf(text, sizeof text, "%.*f", n, value);
        size_t len = std::strlen(text);
        if (std::strchr(text, '.')) {
            while (len > 0 && text[len - 1] == '0') text[--len] = '\0';
            if (len > 0 && text[len - 1] == '.') text[--len] = '\0';
        }
        // A negative value that rounds to zero returns here with "0" written from out's start,
        // over the minus sign. So -0.001 with step 0.01 gives "0", not "-0".
        if (std::strcmp(text, "0") == 0) {
            std::strcpy(out, "0");
            return out;
        }
        // This cuts without rounding: with size 6, "3.14159" keeps "3.141".
        if (static_cast<int>(len) > usable) text[usable] = '\0';
    }
    // The whole-number form is not cut to the usable length, but never past out.
    std::snprintf(p, static_cast<size_t>(size - (p - out)), "%s", text);
    return out;
}

int ang_dir_diff(double a, double b) {
    double d = normalise(a) - normalise(b);
    if (std::fabs(d) < kAngSame) return 0;
    return d < 0 ? -1 : 1;
}

double fmod_trunc(double x, double y) {
    // Example: fmod_trunc(-7, 3) gives q = ceil(-2.33) = -2 and a result of -7 + 6 = -1, where a
    // floored remainder would be 2.
    double q = x >= 0 ? std::floor(x / y) : std::ceil(x / y);
    return x - q * y;
}

int ang_slope(double angle, double& out) {
    double a = fmod_trunc(angle, kTwoPi);
    double c = std::cos(a);
    double s = std::sin(a);
    // Tests whether s / c would pass the largest double, without dividing. Only a positive sine
    // can pass, because the left side is never negative.
    if (std::fabs(c) * DBL_MAX < s) {
        // The sign of s * c is the sign of the slope.
        out = s * c < 0 ? -DBL_MAX : DBL_MAX;
        return 1;
    }
    out = s / c;
    return 0;
}

int ang_atan2(double y, double x, double& out) {
    // Because -0.0 == 0, a y of negative zero with negative x also gives pi here, where atan2
    // would give -pi. The point (0, 0) gives 0.
    if (y == 0)
        out = x < 0 ? kPi : 0.0;
    else if (x == 0)
        out = y < 0 ? -kPi / 2 : kPi / 2;
    else
        out = std::atan2(y, x);
    return 0;
}

int safe_log10(double x, double& out) {
    // !(x > 0) also rejects NaN, which a test of x <= 0 would let through.
    if (!(x > 0)) return 1;
    out = std::log10(x);
    return 0;
}

int safe_sqrt(double x, double& out) {
    if (x < 0) return 1;
    out = std::sqrt(x);
    return 0;
}

void rotate_point(double& x, double& y, double dx, double dy, double angle) {
    double c = std::cos(angle);
    double s = std::sin(angle);
    // Example: (1, 0) rotated by pi/2 becomes (0, 1), before the offset is added.
    double nx = x * c - y * s + dx;
    double ny = x * s + y * c + dy;
    x = nx;
    y = ny;
}

// Example: -7 / 4 gives v 7, d 4, whole 1, rem 3, pow10 10 and 1 digit. frac is floor(7.5 + 0.5) =
// 8, so the result is "-1.8". A divisor of 1 gives no digits and the text "whole.".
std::string fmt_ratio(long value, long divisor) {
    if (divisor == 0) return std::string();
    // The value != 0 test keeps 0 / -5 from printing a minus sign.
    bool neg = (value < 0) != (divisor < 0) && value != 0;
    // Negating in unsigned arithmetic also covers LONG_MIN.
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    unsigned long d = divisor < 0 ? 0UL - static_cast<unsigned long>(divisor) : static_cast<unsigned long>(divisor);
    unsigned long whole = v / d;
    unsigned long rem = v % d;
    int digits = 0;
    unsigned long long pow10 = 1;
    while (pow10 < d) {
        pow10 *= 10;
        ++digits;
    }
    // rem / d scaled to pow10, rounded half away from zero; never reaches pow10.
    unsigned long long frac = static_cast<unsigned long long>(
        std::floor(static_cast<long double>(rem) * static_cast<long double>(pow10) / static_cast<long double>(d) + 0.5L));
    char buf[64];
    if (digits == 0)
        std::snprintf(buf, sizeof buf, "%s%lu.", neg ? "-" : "", whole);
    else
        std::snprintf(buf, sizeof buf, "%s%lu.%0*llu", neg ? "-" : "", whole, digits, frac);
    return buf;
}

std::string fmt_ratio_to(long value, long divisor, std::string* out) {
    std::string s = fmt_ratio(value, divisor);
    if (out) *out = s;
    return s;
}

// Example: "a\0bc\0\0" with max 3 fills {"a", "bc", null} and returns 2. With max 2, only "a" is
// taken.
int split_list(const char* list, const char** array, int max) {
    if (!array || max < 1) return 0;
    int n = 0;
    if (list) {
        while (*list && n < max - 1) {
            array[n++] = list;
            list += std::strlen(list) + 1;
        }
    }
    // n is at most max - 1 here, so array must have room for max entries.
    array[n] = nullptr;
    return n;
}

const char* find_any_char(const char* text, const char* set) {
    if (!text || !set) return nullptr;
    for (; *text; ++text)
        if (std::strchr(set, *text)) return text;
    return nullptr;
}

unsigned long parse_uint(const char* text) {
    unsigned long v = 0;
    if (!text) return 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned long d = static_cast<unsigned long>(*text - '0');
        // The bound is checked before multiplying, so v * 10 + d never wraps. Once v reaches
        // ULONG_MAX, every later digit keeps it there.
        v = v > (ULONG_MAX - d) / 10 ? ULONG_MAX : v * 10 + d;
    }
    return v;
}

double parse_decimal(const char* text, const char** end) {
    // end is set to text first, so input with no digits leaves end at text itself, before any
    // blanks or sign.
    if (end) *end = text;
    if (!text) return 0.0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    }
    // A lone sign or point, such as "+" or "-.", counts as no number.
    if (!digits) return 0.0;
    // An exponent counts only when it has a digit. "2e" and "2e+" give 2, with end at the 'e'.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
            p = q;
        }
    }
    // The span holds only a decimal form, so strtod cannot wander into "inf" or "0x".
    std::string span(start, static_cast<size_t>(p - start));
    if (end) *end = p;
    return std::strtod(span.c_str(), nullptr);
}

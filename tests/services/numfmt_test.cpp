// Number formatting, decimal reading and angle helpers on their tables.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "services/numfmt.h"

namespace {
constexpr double kPi = 3.141592653589793;

// The buffer is pre-filled with 'Z', so the check on buf[size] catches any byte written at or past
// size; fmt_double must return buf itself.
std::string fmt(double v, double step, int size = 128) {
    char buf[512];
    std::memset(buf, 'Z', sizeof buf);
    char* r = fmt_double(v, step, buf, size);
    EXPECT_EQ(r, buf);
    EXPECT_EQ(buf[size], 'Z') << "wrote past the given size";
    return buf;
}

TEST(FmtDouble, Table) {
    struct Row { double v; double step; int size; const char* text; };
    // Decimals follow step: 0.002 gives three, so 1.23456 becomes "1.235", and 0.0009 gives four,
    // "1.2346". -0.0001 rounds to "0" without a sign. A small size cuts the text to size - 1
    // characters: 123.25 with size 5 gives "123.", and -5 with size 2 gives only "-".
    const Row rows[] = {
        {1.5, 0.001, 128, "1.5"},      {100, 0.1, 128, "100"},       {-0.0001, 0.001, 128, "0"},
        {2.346, 0.01, 128, "2.35"},    {-3.7, 1, 128, "-4"},         {2, 1e-7, 128, "2"},
        {0.0, 0.001, 128, "0"},        {-0.0, 0.001, 128, "0"},      {2.5, 1, 128, "3"},
        {0.25, 0.5, 128, "0.2"},       {1.23456, 0.002, 128, "1.235"}, {1.23456, 0.0009, 128, "1.2346"},
        {123.25, 0.01, 5, "123."},     {-123.25, 0.01, 5, "-123"},   {1.0 / 3, 1e-16, 128, "0.3333333333333333"},
        {1.0 / 3, 1e-15, 128, "0.333333333333333"}, {-12.5, 0.1, 128, "-12.5"}, {7, 100, 128, "7"},
        {0.001, 0.001, 2, "0"},        {-5, 1, 2, "-"},
    };
    for (const Row& r : rows) EXPECT_EQ(fmt(r.v, r.step, r.size), r.text) << r.v << " step " << r.step;
}

TEST(FmtDouble, HugeValuesStayInsideTheBuffer) {
    std::string s = fmt(1e300, 0.001, 128);
    // The 1e300 digits are cut to size - 1 = 127 characters; only the length and the leading
    // digits are checked.
    EXPECT_EQ(s.size(), 127u);
    EXPECT_EQ(s.substr(0, 4), "1000");
    s = fmt(-1e300, 1, 16);  // the whole-number form, bounded by the buffer
    EXPECT_EQ(s.size(), 15u);
    EXPECT_EQ(s[0], '-');
    EXPECT_EQ(fmt(12345678, 1, 128), "12345678");
}

TEST(Angles, DirDiff) {
    struct Row { double a, b; int want; };
    // Directions are compared modulo 2π: -π against π, and 5·2π + 1 against 1, both count as equal
    // (0). Otherwise the sign gives the order, so 1.01 against 1.0 is 1 and the reverse is -1.
    const Row rows[] = {
        {0, kTwoPi + 0.001, -1},    {0.001, kTwoPi + 0.0025, 0}, {1.0, 1.0005, 0}, {1.0, 1.01, -1},
        {1.01, 1.0, 1},             {-kPi, kPi, 0},              {5 * kTwoPi + 1, 1, 0}, {-0.0015, 0, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(ang_dir_diff(r.a, r.b), r.want) << r.a << " " << r.b;
    EXPECT_EQ(ang_dir_diff(1e300, 0.0) * 0, 0);  // returns (no endless normalising)
    EXPECT_EQ(ang_dir_diff(INFINITY, 0.0) * 0, 0);
}

TEST(Angles, FmodTrunc) {
    // The result takes the sign of the dividend, as with std::fmod: -7 by 3 is -1, not 2.
    EXPECT_DOUBLE_EQ(fmod_trunc(7.0, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(fmod_trunc(-7.0, 3.0), -1.0);
    EXPECT_NEAR(fmod_trunc(3 * kTwoPi + 0.5, kTwoPi), 0.5, 1e-12);
}

TEST(Angles, Slope) {
    double s = 0;
    // cos(pi/2) in doubles is 6e-17, not zero: a steep slope, not a vertical one.
    EXPECT_EQ(ang_slope(kPi / 2, s), 0);
    EXPECT_GT(s, 1e15);
    EXPECT_EQ(ang_slope(-kPi / 2, s), 0);
    EXPECT_LT(s, -1e15);
    EXPECT_EQ(ang_slope(0.0, s), 0);
    EXPECT_EQ(s, 0.0);
    // The slope is taken after whole turns: π/4 + 2π gives 1 and 3π/4 gives -1; 0 is the success
    // result.
    EXPECT_EQ(ang_slope(kPi / 4 + kTwoPi, s), 0);
    EXPECT_NEAR(s, 1.0, 1e-12);
    EXPECT_EQ(ang_slope(3 * kPi / 4, s), 0);
    EXPECT_NEAR(s, -1.0, 1e-12);
}

TEST(Angles, Atan2OnTheAxes) {
    struct Row { double y, x, want; };
    // On the axes the results are exact: (0, -1) gives π, and (0, 0) gives 0 with success rather
    // than an error.
    const Row rows[] = {{0, -1, kPi}, {-2, 0, -kPi / 2}, {0, 0, 0}, {3, 0, kPi / 2}, {0, 5, 0}, {1, 1, kPi / 4}, {-1, -1, -3 * kPi / 4}};
    for (const Row& r : rows) {
        double a = 99;
        EXPECT_EQ(ang_atan2(r.y, r.x, a), 0);
        EXPECT_DOUBLE_EQ(a, r.want) << r.y << " " << r.x;
    }
}

TEST(Angles, RotatePoint) {
    double x = 1, y = 0;
    // The point is turned about the origin and then moved by (10, 20): (1, 0) turned by π/2 is (0,
    // 1), which gives (10, 21).
    rotate_point(x, y, 10, 20, kPi / 2);
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 21, 1e-12);
    x = 2, y = 3;
    rotate_point(x, y, 0, 0, kPi);
    EXPECT_NEAR(x, -2, 1e-12);
    EXPECT_NEAR(y, -3, 1e-12);
}

TEST(Numbers, SafeLogAndSqrt) {
    double out = 42;
    // For zero or negative input safe_log10 returns 1 and leaves out at 42; on success it returns
    // 0 and writes the result.
    EXPECT_EQ(safe_log10(0, out), 1);
    EXPECT_EQ(safe_log10(-1, out), 1);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(safe_log10(1000, out), 0);
    EXPECT_DOUBLE_EQ(out, 3);
    EXPECT_EQ(safe_sqrt(-1, out), 1);
    EXPECT_EQ(safe_sqrt(16, out), 0);
    EXPECT_DOUBLE_EQ(out, 4);
}

TEST(Numbers, FmtRatio) {
    struct Row { long v, d; const char* text; };
    // The decimals follow the divisor: 100 gives two, 3 one, 1000 three, and 1 none with the point
    // kept. 11/3 rounds to "3.7", -250/-100 keeps its trailing zero as "2.50", and a zero divisor
    // gives an empty string.
    const Row rows[] = {{1234, 100, "12.34"}, {11, 3, "3.7"}, {-1, 3, "-0.3"}, {5, 1, "5."},
                        {7, 0, ""},           {1, 1000, "0.001"}, {-250, -100, "2.50"}, {999, 1000, "0.999"}};
    for (const Row& r : rows) EXPECT_EQ(fmt_ratio(r.v, r.d), r.text) << r.v << "/" << r.d;
    std::string out;
    EXPECT_EQ(fmt_ratio_to(3, 2, &out), "1.5");
    EXPECT_EQ(out, "1.5");
}

TEST(Numbers, ParseDecimalOnly) {
    struct Row { const char* text; double value; size_t used; };
    // Only plain decimal text is read: no inf, nan or hex ("0x1A" stops after "0"). An exponent
    // counts only with digits after it, so "1e" uses one character. Leading spaces and '+' are
    // consumed, ',' ends the number, and end points just past the last character used, or at the
    // start when nothing parsed.
    const Row rows[] = {
        {"1.5e3x", 1500, 5}, {"inf", 0, 0},   {"nan", 0, 0},   {"-infinity", 0, 0}, {"0x1A", 0, 1},
        {"-.5", -0.5, 3},    {"  +2.", 2, 5}, {"1e", 1, 1},    {"2e+", 2, 1},       {".", 0, 0},
        {"", 0, 0},          {"12e-1;", 1.2, 5}, {"7,5", 7, 1},
    };
    for (const Row& r : rows) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(parse_decimal(r.text, &end), r.value) << r.text;
        EXPECT_EQ(static_cast<size_t>(end - r.text), r.used) << r.text;
    }
}

TEST(Numbers, ListAndCharHelpers) {
    const char list[] = "one\0two\0three\0";
    const char* arr[3];
    // The list runs up to an empty string; with 3 slots only 2 items fit and the last slot is set
    // to nullptr, while 8 slots take all three.
    EXPECT_EQ(split_list(list, arr, 3), 2);
    EXPECT_STREQ(arr[0], "one");
    EXPECT_STREQ(arr[1], "two");
    EXPECT_EQ(arr[2], nullptr);
    const char* all[8];
    EXPECT_EQ(split_list(list, all, 8), 3);
    EXPECT_STREQ(all[2], "three");

    const char* text = "abc;def";
    EXPECT_EQ(find_any_char(text, ",;"), text + 3);
    EXPECT_EQ(find_any_char(text, "xyz"), nullptr);
    EXPECT_EQ(parse_uint("0042abc"), 42u);
    EXPECT_EQ(parse_uint("x1"), 0u);
    // parse_uint reads leading digits, gives 0 when there are none and saturates at ULONG_MAX on
    // overflow.
    EXPECT_EQ(parse_uint("999999999999999999999999999"), ULONG_MAX);
}

}  // namespace

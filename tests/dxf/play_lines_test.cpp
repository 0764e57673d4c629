// The line writer's text rules: code alignment, CR LF, trimmed decimals, padding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dxf/play/lines.h"
#include "dxf/play/player.h"
#include "services/numfmt.h"

using namespace dxfplay;

namespace {

// lines runs body between out_begin and out_end on a fresh DxfStringSink, checks that out_end
// returned 0, and returns all text written. Each call starts empty, so no case sees another's
// output.
template <class F>
std::string lines(F&& body) {
    DxfStringSink sink;
    out_begin(&sink);
    body();
    EXPECT_EQ(out_end(), 0);
    return sink.text;
}

// Codes up to 999 are right-aligned to width three, while four-digit codes fill four columns with
// no padding, for example "1001".
TEST(PlayLines, GroupCodesAreRightAlignedInThreeAndFourDigitCodesFillFour) {
    EXPECT_EQ(lines([] {
                  line_code(0);
                  line_code(10);
                  line_code(100);
                  line_code(999);
                  line_code(1001);
                  line_code(1070);
              }),
              "  0\r\n 10\r\n100\r\n999\r\n1001\r\n1070\r\n");
}

// Code lines come from a table: every code of it, and the first ones past it, read as "%3d".
TEST(PlayLines, EveryGroupCodeLineReadsAsPrintfWouldWriteIt) {
    std::string want;
    // The reference text is printf's "%3d" for each code from -2 to 1001. Negative codes are
    // included, so -2 must read " -2".
    for (int code = -2; code <= 1001; ++code) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d\r\n", code);
        want += text;
    }
    EXPECT_EQ(lines([] {
                  for (int code = -2; code <= 1001; ++code) line_code(code);
              }),
              want);
    // A value line written after code 999 has no padding.
    EXPECT_EQ(lines([] { pair_int(999, 7); }), "999\r\n7\r\n");
}

TEST(PlayLines, NumbersCarryTheDecimalsOfTheStepWithTrailingZerosTrimmed) {
    struct Case {
        double value;
        double step;
        const char* text;
    } cases[] = {
        {1.0 / 3.0, 1e-7, "0.3333333"},  // precision 7 by default
        {2.0, 1e-7, "2"},
        {2.5, 1e-7, "2.5"},
        {-0.00000001, 1e-7, "0"},        // no "-0"
        {1.23456, 0.001, "1.235"},
        {0.1, 1e-12, "0.1"},
        {-12.75, 0.1, "-12.8"},
    };
    // The step sets the decimals, and trailing zeros are trimmed. For example, step 0.001 rounds
    // 1.23456 to "1.235", 2.0 becomes "2", and -0.00000001 at step 1e-7 rounds to zero and is
    // written "0" with no sign.
    for (const Case& c : cases) {
        EXPECT_EQ(lines([&] { line_num(c.value, c.step); }), std::string(c.text) + "\r\n")
            << c.value << " step " << c.step;
    }
}

// line_int6 right-aligns to width six ("     7"), but -123456 has seven characters and is not cut.
// line_hex writes uppercase hex with no prefix, so 4096 becomes "1000".
TEST(PlayLines, IntegersHandlesAndPaddedIntegers) {
    EXPECT_EQ(lines([] {
                  line_int(-42);
                  line_int6(7);
                  line_int6(-123456);
                  line_hex(4096);
                  line_hex(0xABCDE);
              }),
              "-42\r\n     7\r\n-123456\r\n1000\r\nABCDE\r\n");
}

TEST(PlayLines, TextLinesGetCrLfAndLoseStrayCarriageReturns) {
    // Each "\n" becomes CR LF, an existing "\r\n" stays a single CR LF, and a lone "\r" is dropped
    // ("c\rd" becomes "cd"). A final CR LF is then added.
    EXPECT_EQ(lines([] { line_text("a\nb\r\nc\rd"); }), "a\r\nb\r\ncd\r\n");
    EXPECT_EQ(lines([] { pair_text(8, "LAYER1"); }), "  8\r\nLAYER1\r\n");
}

// Pairs built in one piece give the text of their code line and value line written apart.
TEST(PlayLines, PairsMatchTheirTwoLinesWrittenApart) {
    // pair_name is given lengths of 3, -1 and 1500, and each result must equal line_text of the
    // same text, including the 1500-character name.
    const std::string long_name(1500, 'N');
    struct Case {
        std::function<void()> pair;
        std::function<void()> apart;
    } cases[] = {
        {[] { pair_lit(0, "VERTEX"); }, [] { line_code(0); line_text("VERTEX"); }},
        {[] { pair_lit(1001, ""); }, [] { line_code(1001); line_text(""); }},
        {[] { pair_name(8, "TOP", 3); }, [] { line_code(8); line_text("TOP"); }},
        {[] { pair_name(8, "a\nb", -1); }, [] { line_code(8); line_text("a\nb"); }},
        {[&] { pair_name(2, long_name.c_str(), 1500); }, [&] { line_code(2); line_text(long_name.c_str()); }},
        {[] { pair_int(62, -7); }, [] { line_code(62); line_int(-7); }},
        {[] { pair_int6(70, 1234567); }, [] { line_code(70); line_int6(1234567); }},
        {[] { pair_int6(-5, INT32_MIN); }, [] { line_code(-5); line_int6(INT32_MIN); }},
        {[] { pair_hex(1005, -1); }, [] { line_code(1005); line_hex(-1); }},
        {[] { pair_num(10, -73.652, 1e-7); }, [] { line_code(10); line_num(-73.652, 1e-7); }},
        {[] { pair_num(40, 1e300, 1e-6); }, [] { line_code(40); line_num(1e300, 1e-6); }},
    };
    // Each side of a case is run through its own fresh sink and the texts are compared. The cases
    // include INT32_MIN, hex of -1 and 1e300, and k is printed on failure.
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(lines(cases[k].pair), lines(cases[k].apart)) << "case " << k;
    }
}

TEST(PlayLines, RawBytesPassUnchangedAndLargeOutputIsGatheredWhole) {
    // Like the 600000 bytes of the next test, this is more than the gather buffer holds, yet the
    // sink must receive every byte in order.
    std::string big(700000, 'x');
    std::string got = lines([&] {
        // line_raw copies bytes exactly, so this "\n" is not converted; only line_end adds the CR
        // LF.
        line_raw("a\nb", 3);
        line_raw(big.data(), big.size());
        line_end();
    });
    EXPECT_EQ(got, "a\nb" + big + "\r\n");
}

TEST(PlayLines, PatchesWorkInsideTheGatherBufferAndBehindIt) {
    DxfStringSink sink;
    // The sink already holds 6 bytes. out_pos counts positions from the start of the sink's text,
    // so the first line starts at 6.
    sink.text = "prefix";
    out_begin(&sink);
    int64_t first = out_pos();
    EXPECT_EQ(first, 6);
    // line_int6(0) writes "     0\r\n", which is 8 bytes at positions 6 to 13. The patch
    // overwrites its six digits in place while they are still in the buffer.
    line_int6(0);
    EXPECT_TRUE(out_patch(first, "    42", 6));
    std::string big(600000, 'y');
    line_raw(big.data(), big.size());  // pushes the first line out of the buffer
    // After 600000 more bytes that line has already left the buffer, so this patch must reach text
    // the sink already holds.
    EXPECT_TRUE(out_patch(first, "    43", 6));
    // A 3-byte patch starting 2 bytes before the end would run 1 byte past it, so it is refused.
    EXPECT_FALSE(out_patch(out_pos() - 2, "abc", 3));  // past the end
    EXPECT_EQ(out_end(), 0);
    EXPECT_EQ(sink.text.substr(0, 14), "prefix    43\r\n");
    // The total is 6 prefix bytes, plus the 8-byte patched line, plus big; patches never change
    // the length.
    EXPECT_EQ(sink.text.size(), 6 + 8 + big.size());
}

// This sink refuses every write and every patch.
struct FailingSink final : DxfSink {
    int64_t start() override { return 0; }
    bool write(const char*, size_t) override { return false; }
    bool patch(int64_t, const char*, size_t) override { return false; }
};

TEST(PlayLines, AShortWriteIsReportedAsStatusThree) {
    FailingSink sink;
    out_begin(&sink);
    // The failure is not seen at line_code; it is reported as status 3 by out_end.
    line_code(0);
    EXPECT_EQ(out_end(), 3);
}

TEST(PlayLines, WithoutASinkEverythingIsDiscardedAndSucceeds) {
    // With a null sink, writes are discarded, patches report true and out_end returns 0.
    out_begin(nullptr);
    line_text("gone");
    EXPECT_TRUE(out_patch(0, "g", 1));
    EXPECT_EQ(out_end(), 0);
}

}  // namespace

namespace {

// Where the printf-free path changes its way of working: rounding ties, carries into a new
// digit, signs of values that round to zero, the largest binary exponents kept in one word, the
// sixteen digits written at once and one more, whole numbers with more zeros than decimals.
TEST(PlayLines, FastNumbersAtTheirBoundariesMatchFmtDouble) {
    const double values[] = {
        0.0, -0.0, -1e-13, 5e-324, -5e-324, 0.5, 0.125, 0.375, 0.0625, 2.5, -2.5, 1.5, 1.0005, 0.99995,
        0.999995, -0.99999999, 9.9999999, 99999.9999996, 0.00012, 0.000123456789012,
        std::ldexp(1.0, -11), std::ldexp(1.0, -11) * (1 + 0x1p-52), std::ldexp(1.0, -12) * (2 - 0x1p-52),
        std::ldexp(1.0, -12), 0.0003, -0.0004, std::ldexp(1.0, 51) + 0.5, 4503599627370495.5, 100.0, 1e6,
        1e15, -1e15, 999999999999999.9, 1e4, 9999.99999999999, -9999.999999999998, 99999999.99999999,
        12345678.5, 167.12746, -4294.967295, 18446744.073709551};
    int fast_count = 0;
    for (double v : values) {
        // Each of the 41 values is tried with 1 to 12 decimals, which gives 492 pairs.
        for (int n = 1; n <= 12; ++n) {
            char fast[64], ref[128];
            // The step is nudged a little above 10^-n so that rounding in pow cannot leave it just
            // under 10^-n.
            const double step = std::pow(10.0, -n) * (1 + 1e-9);
            fmt_double(v, step, ref, static_cast<int>(sizeof ref));
            const int len = fmt_fast(v, n, fast);
            // fmt_fast returns 0 when it declines a value. Declined pairs are skipped, and every
            // other pair must match fmt_double in both text and length.
            if (len == 0) continue;
            ++fast_count;
            EXPECT_STREQ(fast, ref) << v << " with " << n << " decimals";
            EXPECT_EQ(len, static_cast<int>(std::strlen(ref))) << v << " with " << n << " decimals";
        }
    }
    // This check allows at most 91 of the 492 pairs to be declined.
    EXPECT_GT(fast_count, 400);  // nearly all of them take the fast path
}

// The printf-free number path must give fmt_double's text exactly.
TEST(PlayLines, FastNumbersMatchFmtDoubleExactly) {
    const double steps[] = {0.1, 0.01, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};
    std::vector<double> values = {0.0,       -0.0,       0.5,      0.125,     0.375,      2.5,
                                  1.0005,    -1.0005,    1.2345,   0.05,      -0.00004,   123456.789,
                                  1e-300,    -5e-324,    4.5e15,   -4.5e15,   0.1 + 0.2,  1.0 / 3.0,
                                  999999.99999995, 0.00000005, 0.00000015, 1e6 - 1e-9,
                                  // Around 2^32 and 2^64 scaled, carries into a new digit, one unit in the last place.
                                  4294.967295, 4294.9672955, 4294.967296, -42949.67295, 18446744.073709551,
                                  18446744073.709553, 9.99999995, -99.9999999999995, 1e-12, 5e-13, 1.5e-12,
                                  123456789.12345679, 7.0000000000001, 100.0, 1e15};
    // A xorshift generator with a fixed seed yields the same 200000 draws on every run.
    uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 200000; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The top 53 bits divided by 2^53 give a value in [0,1). The magnitude 10^(x%17 - 8) then
        // spans 1e-8 to 1e8.
        const double unit = static_cast<double>(x >> 11) / 9007199254740992.0;
        const double mag = std::pow(10.0, static_cast<int>(x % 17) - 8);
        values.push_back((x & 1 ? -1 : 1) * unit * mag);
        // Exact ties at the digit being rounded.
        values.push_back(static_cast<double>(static_cast<int64_t>(x % 2000001) - 1000000) / 1024.0);
    }
    int checked = 0;
    for (double step : steps) {
        int n = 0;
        while (n < 16 && !(step >= std::pow(10.0, -n) * (1 - 1e-12))) ++n;
        for (double v : values) {
            char fast[64], ref[128];
            // Values that fmt_fast declines are not compared.
            if (!fmt_fast(v, n, fast)) continue;
            fmt_double(v, step, ref, static_cast<int>(sizeof ref));
            ASSERT_STREQ(fast, ref) << v << " with step " << step;
            ++checked;
        }
    }
    // The 12 steps times 400037 values give about 4.8 million pairs, and at least 4 million of
    // them must take the fast path.
    EXPECT_GT(checked, 4000000);
}

}  // namespace

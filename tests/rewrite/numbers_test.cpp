// Number reading and writing against the plain forms they replaced: printf digits and a saturating digit loop.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "rewrite/state.h"

namespace {

// Digits of |v| by printf, zeros in front up to `width`, the sign, then trailing zeros dropped.
std::string printf_form(int64_t v, int width, bool strip) {
    // Reference form for fendrak_append_number. For example v = -120, width 5 gives "00120", then
    // "-00120", and with strip "-0012"; v = 0 with strip gives "".
    char buf[32];
    // The magnitude is taken in unsigned arithmetic, so the int64 minimum gives
    // 9223372036854775808 instead of overflowing.
    std::snprintf(buf, sizeof buf, "%" PRIu64, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    std::string digits = buf;
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    std::string s = digits;
    if (v < 0) s.insert(0, 1, '-');
    if (strip) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (s == "-") s.clear();
    }
    return s;
}

// Edge values around 2^31 and the cap, numbers just below, just above and seven times each power
// of ten, pseudo-random values, and then the negative of each.
std::vector<int64_t> sample_values() {
    std::vector<int64_t> vs{0, 1, 9, 10, 11, 99, 100, 101, 120, 1000, 12345, 1230000, 2147483647, 2147483648,
                            214748363, kFkValueCap, kFkValueCap - 1, std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
    // p climbs through the powers of ten and the loop stops once p equals kFkValueCap, so the
    // cap's own neighbours are included.
    for (int64_t p = 1;; p *= 10) {  // up to the cap, 10^18
        vs.push_back(p - 1);
        vs.push_back(p + 1);
        vs.push_back(p * 7);
        if (p == kFkValueCap) break;
    }
    uint64_t seed = 88172645463325252ULL;  // xorshift: many values of every length
    for (int i = 0; i < 2000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // Shifting right by i % 64 spreads the random values over every digit count, down to
        // single digits.
        vs.push_back(static_cast<int64_t>(seed >> (i % 64)));
    }
    // n is fixed before the loop, so only the original values are negated; the minimum is skipped
    // because its negative does not fit in int64.
    const size_t n = vs.size();
    for (size_t i = 0; i < n; ++i)
        if (vs[i] != std::numeric_limits<int64_t>::min()) vs.push_back(-vs[i]);
    return vs;
}

TEST(FendrakNumbers, AppendNumberWritesThePrintfForm) {
    for (int64_t v : sample_values()) {
        for (int width : {0, 1, 2, 3, 5, 8, 9, 10, 18, 19, 20, 25}) {
            for (bool strip : {false, true}) {
                std::string got = "X";
                fendrak_append_number(got, v, width, strip);
                ASSERT_EQ(got, std::string("X").append(printf_form(v, width, strip)))
                    << v << " width " << width << " strip " << strip;
            }
        }
    }
}

// The reader these values came from: one saturating step per digit.
int64_t stepwise_value(const std::string& s, size_t p, size_t* end, int* digits) {
    // Reference reader for fendrak_read_value. The test v <= (cap - d) / 10 makes sure v * 10 + d
    // stays within the cap; otherwise v sticks at the cap. With the cap at 10^18, eighteen nines
    // followed by another 9 fails the test and gives the cap. end and digits report where reading
    // stopped and how many digits were read.
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
    int64_t v = 0;
    int n = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        const int d = s[p] - '0';
        v = v <= (kFkValueCap - d) / 10 ? v * 10 + d : kFkValueCap;
        ++p;
        ++n;
    }
    *end = p;
    *digits = n;
    return neg ? -v : v;
}

TEST(FendrakNumbers, ReadValueSaturatesAsTheStepwiseReader) {
    // Short and odd texts; the loop adds runs of nines, zeros and fives of every length from 1 to
    // 25, so the cap is reached at every position.
    std::vector<std::string> texts{"X", "X-", "X+", "X0", "X-0", "X+7", "X12Y", "X-2147483648D", "Xa1"};
    for (size_t len = 1; len <= 25; ++len) {
        texts.push_back(std::string("X").append(len, '9').append("Y1"));
        texts.push_back(std::string("X-").append(len, '9'));
        texts.push_back(std::string("X").append(len, '0').append("12"));
        texts.push_back(std::string("X1").append(len, '0').append("*"));
        texts.push_back(std::string("X").append(std::to_string(len)).append(len, '5'));
    }
    texts.push_back("X1000000000000000000");   // the cap
    texts.push_back("X1000000000000000001");   // one past it
    texts.push_back("X999999999999999999");    // eighteen nines
    texts.push_back("X0999999999999999999");
    // g_fk is cleared before each zero mode, so only zero_mode differs between the passes.
    for (int zero_mode : {1, 2, 4}) {
        g_fk = {};
        g_fk.zero_mode = zero_mode;
        for (const std::string& t : texts) {
            for (double pow10 : {1e5, 1e8, 1e18}) {
                size_t want_end = 0;
                int digits = 0;
                int64_t want = stepwise_value(t, 1, &want_end, &digits);
                if (zero_mode == 2) {
                    // The trailing mode scales by the digits read.
                    const double scaled = std::round(static_cast<double>(want) * pow10 / std::pow(10.0, digits));
                    // Scaled results at or beyond ±9.0e18 are clamped to ±kFkValueCap instead of
                    // being cast.
                    want = !(scaled > -9.0e18) ? -kFkValueCap
                           : !(scaled < 9.0e18) ? kFkValueCap
                                                : static_cast<int64_t>(scaled);
                }
                size_t end = 0;
                EXPECT_EQ(fendrak_read_value(t, 1, pow10, &end), want) << t << " mode " << zero_mode;
                EXPECT_EQ(end, want_end) << t;
            }
        }
    }
    // The global state is cleared so later tests start from the defaults.
    g_fk = {};
}

}  // namespace

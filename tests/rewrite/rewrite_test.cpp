// The scan and rewrite pass: D-codes, macros, formats, retries and abandoned rewrites.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "../oracles/oracles.h"
#include "fendrak_fixture.h"

namespace {

using fktest::exists;
using fktest::lines_of;
using fktest::read_file;

class FendrakPass : public fktest::FendrakTest {
protected:
    // Runs the rewrite on the given text with any extra options, keeps its result code in result_,
    // and splits the copy into lines. The copy is also expected to end every line in CR LF.
    std::vector<std::string> rewritten(const std::string& gerber, std::vector<std::string> extra = {}) {
        std::string text = rewrite(gerber, extra, &result_);
        bool crlf = false;
        auto lines = lines_of(text, &crlf);
        EXPECT_TRUE(crlf) << "every line ends with CR LF";
        return lines;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    }
    // Starts at 99, a value none of the tests expect (they check 0, -1 or -3), so a run that never
    // sets the result code fails those checks.
    int result_ = 99;
};

// Aperture D10 is defined in two blocks. The first block keeps 10 and 11. The second D10 becomes
// 12, a number not yet taken, and the D10 selection after it follows the new number.
TEST_F(FendrakPass, RepeatedDcodesGetNumbersOfTheirOwn) {
    auto lines = rewritten(
        "%FSLAX24Y24*%\n%ADD10C,0.01*%\n%ADD11C,0.02*%\nG54D10*\nX1Y1D03*\nD11*\nX2Y2D03*\n"
        "%ADD10R,0.1X0.2*%\nD10*\nX3Y3D03*\nM02*\n");
    const std::vector<std::string> want{"%FSLAX24Y24*%", "%ADD10C,0.01*%", "%ADD11C,0.02*%", "G54D10*", "X1Y1D03*",
                                        "D11*", "X2Y2D03*", "%ADD12R,0.1X0.2*%", "D12*", "X3Y3D03*", "M02*"};
    EXPECT_EQ(lines, want);
    const std::string log = plot_log();
    // The log prints one from/to table per definition block. Group 1 maps each code to itself, and
    // group 2 maps 10 to 12.
    EXPECT_NE(log.find("\nGroup: 1\n\n    from        to\n\n      10        10\n      11        11\n"),
              std::string::npos);
    EXPECT_NE(log.find("\nGroup: 2\n\n    from        to\n\n      10        12\n"), std::string::npos);
}

// Macros become MACRO1, MACRO2 and MACRO3 in the order they are defined, even when two bodies are
// identical. Each macro is written as a header line, its body lines and a closing "%". An aperture
// using an unknown macro gets MACRO0. The D10 defined again after use becomes 13.
TEST_F(FendrakPass, MacrosGetUniformNamesAndTheirUsersFollow) {
    auto lines = rewritten(
        "%FSLAX24Y24*%\n%AMFIRST*1,1,0.5,0,0*%\n%AMSECOND*1,1,0.5,0,0*%\n"
        "%AMTHIRD*\n21,1,1,1,0,0,0*\n1,1,0.2,0,0*%\n"
        "%ADD10THIRD,0.5X0.2*%\n%ADD11FIRST*%\n%ADD12NOSUCH*%\nD10*\nX1Y1D03*\n%ADD10C,1*%\nM02*\n");
    const std::vector<std::string> want{"%FSLAX24Y24*%",      "%AMMACRO1*", "1,1,0.5,0,0*", "%", "%AMMACRO2*",
                                        "1,1,0.5,0,0*",       "%",          "%AMMACRO3*",   "21,1,1,1,0,0,0*",
                                        "1,1,0.2,0,0*",       "%",          "%ADD10MACRO3,0.5X0.2*%",
                                        "%ADD11MACRO1*%",     "%ADD12MACRO0*%", "D10*", "X1Y1D03*",
                                        "%ADD13C,1*%",        "M02*"};
    EXPECT_EQ(lines, want);
}

// One coordinate-format case; name becomes the test's name suffix.
struct FormatCase {
    const char* name;
    std::string fs;
    std::string data;
    std::vector<std::string> want;  // the format statement, then the data lines
};

class FendrakFormats : public FendrakPass, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FendrakFormats, CoordinatesFollowTheTarget) {
    const FormatCase& c = GetParam();
    // Two aperture blocks make the file worth a rewrite whatever the format does.
    auto lines = rewritten(c.fs + "\n%ADD10C,0.01*%\nD10*\n%ADD11C,0.01*%\nD11*\n" + c.data + "\nM02*\n");
    // Seven is the FS line, four aperture lines, at least one data line and M02.
    ASSERT_GE(lines.size(), 7u);
    std::vector<std::string> got{lines[0]};
    got.insert(got.end(), lines.begin() + 5, lines.end() - 1);
    EXPECT_EQ(got, c.want);
}

// In leading_27_to_26, 2.7 to 2.6 rounds half away from zero. For example, 1234567 gives 123457,
// -1234565 gives -123457, and 15 (0.0000015) gives 2. Results are padded to the eight digits of
// 2.6. With trailing zeros omitted, X5 means 50.0 in both formats and stays as written, while a
// zero becomes an empty "Y". In x_25_y_27, X12345 is 0.12345 in 2.5 and becomes 00123450 in 2.6.
// In trailing_46_past_26, X015 pads to 0150000000, which is 150 in 4.6. In 3.5 it is written "15",
// meaning 15000000, which is 150 again.
INSTANTIATE_TEST_SUITE_P(
    Cases, FendrakFormats,
    ::testing::Values(
        FormatCase{"leading_27_to_26",
                   "%FSLAX27Y27*%",
                   "X1234567Y-1234565D02*\nG01X0Y15D01*\nG03X10Y20I5J-5D01*",
                   {"%FSLAX26Y26*%", "X00123457Y-00123457D02*", "G01X00000000Y00000002D01*",
                    "G03X00000001Y00000002I00000001J-00000001D01*"}},
        FormatCase{"trailing_27_to_26", "%FSTAX27Y27*%", "X5Y0D02*\nX-25Y123D01*",
                   {"%FSTAX26Y26*%", "X5YD02*", "X-25Y123D01*"}},
        FormatCase{"x_25_y_27_multiplies_x", "%FSLAX25Y27*%", "X12345Y1234567D02*",
                   {"%FSLAX26Y26*%", "X00123450Y00123457D02*"}},
        FormatCase{"x_37_y_26_takes_x", "%FSLAX37Y26*%", "X1234567Y123456D02*",
                   {"%FSLAX26Y26*%", "X00123457Y00123456D02*"}},
        FormatCase{"within_rules_unchanged", "%FSLAX24Y24*%", "X12345Y-1234D02*", {"%FSLAX24Y24*%", "X12345Y-1234D02*"}},
        FormatCase{"incremental_never_converts", "%FSLIX27Y27*%", "X1234567Y-1234565D02*",
                   {"%FSLIX27Y27*%", "X1234567Y-1234565D02*"}},
        FormatCase{"allegro_style_45", "%FSLAX45Y45*MOIN*%", "X123456789Y5D02*",
                   {"%FSLAX35Y35*MOIN*%", "X123456789Y00000005D02*"}},
        // Trailing zeros dropped, a number needs no more digits than the format has, or it reads
        // as another: 150 is too wide for 2.6 and retried in 3.5; far beyond, in what holds it.
        FormatCase{"trailing_46_past_26_retries", "%FSTAX46Y46*%", "X015Y-0005D02*\nX0Y001D01*",
                   {"%FSTAX35Y35*%", "X15Y-005D02*", "XY01D01*"}},
        FormatCase{"trailing_sixteen_digits", "%FSTAX46Y46*%", "X-9999999999999999Y0D02*",
                   {"%FSTAX53Y53*%", "X-1YD02*"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An incremental (I) format statement leaves the file in its own format even when "-fmt:26" asks
// for 2.6.
TEST_F(FendrakPass, IncrementalStatementDisablesAnExplicitTarget) {
    auto lines = rewritten("%FSLIX27Y27*%\n%ADD10C,0.01*%\nD10*\n%ADD11C,0.01*%\nX1234567D01*\nM02*\n", {"-fmt:26"});
    EXPECT_TRUE(has(lines, "%FSLIX27Y27*%"));
    EXPECT_TRUE(has(lines, "X1234567D01*"));
}

// D15 has zero height. It is flashed twice in a row and later drawn once, against a result of -3.
// Only one warning is logged for the run of flashes, and none for the draw. The closing D10
// definition opens a second block so the file needs a rewrite.
TEST_F(FendrakPass, ZeroAreaFlashesWarnOnceAndCountEach) {
    (void)rewritten("%FSLAX24Y24*%\n%ADD10C,0.01*%\n%ADD15R,0.5X0*%\nD15*\nX1Y1D03*\nX2Y2D03*\nD10*\nX3Y3D03*\n"
                    "D15*\nX4Y4D01*\n%ADD10C,0*%\nM02*\n");
    EXPECT_EQ(result_, -3);
    const std::string log = plot_log();
    const std::string flash = "\n\nwarning: flash with zero area dcode D15 encountered\n";
    EXPECT_NE(log.find(flash), std::string::npos);
    EXPECT_EQ(log.find(flash, log.find(flash) + 1), std::string::npos) << "one warning for a run of flashes";
    EXPECT_EQ(log.find("draw with zero area dcode D15"), std::string::npos) << "same D-code warned already";
}

// Macro B is defined before zero-area D15 is used. The log then has no zero-area warning, but
// drawing with the macro aperture D11 logs an error. The result is -1.
TEST_F(FendrakPass, AMacroDefinedFirstHidesZeroAreaApertures) {
    (void)rewritten("%FSLAX24Y24*%\n%AMB*1,1,1,0,0*%\n%ADD11B*%\n%ADD15C,0*%\nD15*\nX1Y1D03*\nD11*\nX1Y1D01*\n"
                    "%ADD10C,1*%\nM02*\n");
    EXPECT_EQ(result_, -1) << "the macro draw counts, the zero-area flash does not";
    const std::string log = plot_log();
    EXPECT_EQ(log.find("zero area"), std::string::npos);
    EXPECT_NE(log.find("\n\nerror: dcode D11 is a MACRO: draw command not supported.\n"), std::string::npos);
}

// A 2.4 file with a single definition block needs no rewrite. The engine still returns 0, and an
// output file left from before must be removed.
TEST_F(FendrakPass, OutputNeedsTwoReasons) {
    fktest::write_file(path("in.gbr"), "%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\nM02*\n");
    fktest::write_file(path("in_kvelt_rw.rvx"), "old");
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    EXPECT_FALSE(exists(path("in_kvelt_rw.rvx")));
}

// Format 8.0 needs six more decimals; a region point at 300 overflows 2.6 but fits 3.5.
TEST_F(FendrakPass, OverflowRetriesWithOneDecimalFewer) {
    // A 300 in 8.0 becomes 30000000 in 3.5, and X1Y1 becomes 00100000. D10 turns into D11 even
    // with one block, as the retry reuses the first pass's numbering. Region points are rewritten
    // as "G01*X0Y0D02*", then only the coordinates that change, with D01 dropped after the first
    // draw.
    auto lines = rewritten("%FSLAX80Y80*%\n%ADD10C,1*%\nD10*\nX1Y1D03*\nG36*\nX0Y0D02*\nX300Y0D01*\nX300Y5D01*\n"
                           "X0Y0D01*\nG37*\nM02*\n");
    EXPECT_EQ(result_, 0);
    const std::vector<std::string> want{"%FSLAX35Y35*%", "%ADD11C,1*%", "D11*", "X00100000Y00100000D03*", "G36*",
                                        "G01*X0Y0D02*", "X30000000D01*", "Y500000*", "X0Y0*", "G37*", "M02*"};
    EXPECT_EQ(lines, want) << "the retry keeps the D-codes of the first pass taken";
    EXPECT_NE(plot_log().find("\n\nwarning: Auto target format 2.6 generated overflow.\n"
                              "         Will retry with 3.5 format\n\n"),
              std::string::npos);
}

// Format 4.7 in mm: 300 mm and 500 mm are 3e9 and 5e9 input units, beyond 32 bits. They overflow
// 2.6 and are kept in 3.5, not clamped to 2^31 and then accepted in their wrong place.
TEST_F(FendrakPass, RegionBeyond32BitsKeepsItsGeometry) {
    // 4.7 has seven decimals, so 3000000000 is 300 mm, written 30000000 in 3.5. Likewise
    // 5000000000 gives 50000000, and -2150000000 gives -21500000. X1Y1 is 0.0000001 and rounds to
    // zero.
    auto lines = rewritten("%FSLAX47Y47*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nX1Y1D03*\nG36*\nX0Y0D02*\n"
                           "X3000000000Y0D01*\nX3000000000Y5000000000D01*\nX-2150000000Y-2150000000D01*\nX0Y0D01*\n"
                           "G37*\nM02*\n");
    EXPECT_EQ(result_, 0);
    const std::vector<std::string> want{"%FSLAX35Y35*%", "%MOMM*%", "%ADD11C,0.1*%", "D11*", "X00000000Y00000000D03*",
                                        "G36*", "G01*X0Y0D02*", "X30000000D01*", "Y50000000*", "X-21500000Y-21500000*",
                                        "X0Y0*", "G37*", "M02*"};
    EXPECT_EQ(lines, want);
}

// Nineteen-digit coordinates outside and inside a region: read without overflow, saturated.
TEST_F(FendrakPass, NineteenDigitCoordinatesSaturate) {
    // The nineteen-digit values exceed a signed 64-bit integer. Outside a region they come out as
    // 1 followed by 17 zeros, with their signs. Inside a region, the second input is abandoned at
    // the end of the retry ladder.
    auto lines = rewritten("%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\nX9999999999999999999Y-9999999999999999999D02*\n"
                           "X0Y0D01*\nM02*\n");
    EXPECT_TRUE(has(lines, "X100000000000000000Y-100000000000000000D02*")) << ::testing::PrintToString(lines);
    lines = rewritten("%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\nG36*\nX0Y0D02*\nX9999999999999999999Y0D01*\n"
                      "X0Y1D01*\nX0Y0D01*\nG37*\nM02*\n");
    EXPECT_TRUE(lines.empty()) << "too far for every retry: not rewritten";
    EXPECT_NE(plot_log().find("Cannot retry with 8.0 format."), std::string::npos);
}

// Each retry moves one digit from decimals to integers, from 2.6 up to 7.1. The log must show
// every step in order, because each search starts where the previous one matched. The copy and
// output file must be absent.
TEST_F(FendrakPass, OverflowLadderEndsAtSevenOne) {
    auto lines = rewritten("%FSLAX80Y80*%\n%ADD10C,1*%\nD10*\nG36*\nX0Y0D02*\nX21474837Y0D01*\nX0Y1D01*\n"
                           "X0Y0D01*\nG37*\nM02*\n");
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(exists(path("in_kvelt_rw.rvx")));
    const std::string log = plot_log();
    size_t at = 0;
    for (const char* step : {"2.6 generated overflow.\n         Will retry with 3.5", "3.5 generated overflow.\n         Will retry with 4.4",
                             "4.4 generated overflow.\n         Will retry with 5.3", "5.3 generated overflow.\n         Will retry with 6.2",
                             "6.2 generated overflow.\n         Will retry with 7.1"}) {
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step;
    }
    EXPECT_NE(log.find("\n\nwarning: Auto target format 7.1 generated overflow.\n"
                       "           Cannot retry with 8.0 format.\n"
                       "           Input file will not be rewriten.\n\n",
                       at),
              std::string::npos);
}

// One input the rewrite must give up on. The body goes between the D10 selection and M02, and
// reason is the text logged after "error: ".
struct AbandonCase {
    const char* name;
    std::string body;
    std::string reason;
};

class FendrakAbandon : public FendrakPass, public ::testing::WithParamInterface<AbandonCase> {};

// Input the tables cannot hold: the rewrite is given up, its reason logged, no output left.
TEST_P(FendrakAbandon, OutputIsDeletedAndTheReasonLogged) {
    const AbandonCase& c = GetParam();
    auto lines = rewritten("%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\n" + c.body + "\nM02*\n");
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(exists(path("in_kvelt_rw.rvx")));
    const std::string log = plot_log();
    EXPECT_NE(log.find("\n\nerror: " + c.reason), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("Input file will not be rewritten."), std::string::npos);
    EXPECT_EQ(log.find("does not require"), std::string::npos);
    EXPECT_EQ(log.find("%ADD-1"), std::string::npos);
}

// Concatenates n copies of s; zero or a negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// D-codes must lie in 0 to 10239. A nineteen-digit selection, and a definition one past the
// largest signed 64-bit value, both saturate to 1000000000000000000 in the message. Macro names
// may hold 127 characters, so 128 fail. The repeated cases go one past the stated limit of 10240.
INSTANTIATE_TEST_SUITE_P(
    Cases, FendrakAbandon,
    ::testing::Values(
        AbandonCase{"negative_definition", "%ADD-5C,0.1*%", "dcode D-5 is outside 0 to 10239."},
        AbandonCase{"definition_too_large", "%ADD10240C,0.1*%", "dcode D10240 is outside 0 to 10239."},
        AbandonCase{"selection_too_large", "D99999999999*", "dcode D99999999999 is outside 0 to 10239."},
        // Nineteen digits saturate instead of wrapping.
        AbandonCase{"selection_of_19_digits", "D9999999999999999999*",
                    "dcode D1000000000000000000 is outside 0 to 10239."},
        AbandonCase{"definition_of_19_digits", "%ADD9223372036854775808C,0.1*%",
                    "dcode D1000000000000000000 is outside 0 to 10239."},
        AbandonCase{"no_free_dcode", repeat("%ADD10C,0.1*%\n", 10231), "no free dcode left for D10."},
        AbandonCase{"block_full", repeat("%ADD0C,0.1*%\n", 10241), "more than 10240 aperture definitions in one block."},
        AbandonCase{"too_many_macros", repeat("%AMM*1,1,1,0,0*%\n", 10241), "more than 10240 macros."},
        AbandonCase{"too_many_macro_apertures", "%AMM*1,1,1,0,0*%\n" + repeat("%ADD0M*%\nX1Y1D02*\n", 10241),
                    "more than 10240 macro apertures."},
        AbandonCase{"macro_name_too_long", "%AM" + std::string(128, 'N') + "*1,1,1,0,0*%",
                    "macro name longer than 127 characters."},
        AbandonCase{"aperture_macro_name_too_long", "%ADD11" + std::string(128, 'N') + "*%",
                    "macro name longer than 127 characters in D11."},
        AbandonCase{"over_long_record", "G04" + std::string(4194400, 'x') + "*",
                    "the rest of the input after an over-long record would be lost."}),
    [](const auto& info) { return std::string(info.param.name); });

// An output path in a missing directory still returns 0, with the create error logged.
TEST_F(FendrakPass, OutputThatCannotBeCreatedEndsThePass) {
    fktest::write_file(path("in.gbr"), "%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\nM02*\n");
    EXPECT_EQ(run_engine(path("in.gbr"), path("no/such/dir/out.rvx")), 0);
    EXPECT_NE(plot_log().find("\n\nerror: could not create output file " + path("no/such/dir/out.rvx")),
              std::string::npos);
}

// RLIMIT_FSIZE caps how large a file the process may write. With SIGXFSZ ignored, a write past the
// cap fails with an error instead of ending the process. The engine must then log the write error
// and delete the partial copy.
TEST_F(FendrakPass, AFailedWriteEndsThePassAndRemovesTheOutput) {
    struct Row {
        const char* name;
        int records;
        rlim_t limit;  // bytes a file may grow to during the run
    };
    // The rewritten file hits the limit during the pass, or only with its last bytes at the close.
    for (const Row& row : {Row{"during_the_pass", 20000, 65536}, Row{"at_the_close", 400, 4096}}) {
        SCOPED_TRACE(row.name);
        std::string big = "%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\n";
        for (int i = 0; i < row.records; ++i) big += "X" + std::to_string(1000000 + i) + "Y1000000D01*\n";
        fktest::write_file(path("in.gbr"), big + "M02*\n");
        // Removes the previous row's log, so the message found comes from this run.
        std::remove(path("plot.log").c_str());
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit lim = old;
        lim.rlim_cur = row.limit;
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        const int r = run_engine(path("in.gbr"), path("in_kvelt_rw.rvx"));
        (void)setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(r, 0);
        EXPECT_FALSE(exists(path("in_kvelt_rw.rvx")));
        EXPECT_NE(plot_log().find("\n\nerror: could not write output file " + path("in_kvelt_rw.rvx")),
                  std::string::npos);
    }
}

TEST_F(FendrakPass, ExplicitTargetConvertsEveryFormat) {
    // "-fmt:35" converts even a single-block 2.4 file. X12345 (1.2345) becomes 00123450, and Y-5
    // (-0.0005) becomes -00000050. The D-codes stay unchanged.
    auto lines = rewritten("%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX12345Y-5D01*\nM02*\n", {"-fmt:35"});
    const std::vector<std::string> want{"%FSLAX35Y35*%", "%ADD10C,0.01*%", "D10*", "X00123450Y-00000050D01*", "M02*"};
    EXPECT_EQ(lines, want);
}

// The line map that "-lines:" asks for: the input's path, then for each line of the copy the
// input line it comes from, however the copy joins, splits and rewrites the input's lines.
struct LineMapRead {
    // Set only once the header, path and all requested lines are read.
    bool ok = false;
    std::string source;
    std::vector<long long> lines;  // input line of copy line k + 1
};

// The map is a header line, then the path's length, a space, the path and a newline. Then come
// pairs "copy source", each starting a run where the input line rises by one per copy line. Copy
// line k takes the last pair with copy ≤ k and gives source + (k − copy). For example, pairs (1,1)
// and (4,2) map k=3 to 3 and k=5 to 3.
LineMapRead read_line_map(const std::string& path, size_t copy_lines) {
    LineMapRead m;
    std::istringstream in(read_file(path));
    std::string head;
    size_t length = 0;
    // The length prefix lets the path hold spaces or any other byte; exactly that many bytes are
    // read.
    if (!std::getline(in, head) || head != "RS-274X copy line map 1" || !(in >> length) || in.get() != ' ') return m;
    m.source.resize(length);
    if (!in.read(m.source.data(), static_cast<std::streamsize>(length)) || in.get() != '\n') return m;
    long long copy = 1, src = 1, next_copy = 0, next_src = 0;
    // A missing or malformed pair ends the pairs, and later copy lines extend the last run. Before
    // any pair, lines map to themselves.
    bool more = static_cast<bool>(in >> next_copy >> next_src);
    for (size_t k = 1; k <= copy_lines; ++k) {
        while (more && next_copy <= static_cast<long long>(k)) {
            copy = next_copy;
            src = next_src;
            more = static_cast<bool>(in >> next_copy >> next_src);
        }
        m.lines.push_back(src + (static_cast<long long>(k) - copy));
    }
    m.ok = true;
    return m;
}

TEST_F(FendrakPass, LineMapLeadsEachCopyLineToItsInputLine) {
    // The input puts several statements on one line, splits one definition over two lines and has
    // a blank line. Each copy line maps to the input line where its statement starts. "G04 head"
    // loses its space in the copy.
    const std::string input =
        "G04 head*\n%FSLAX47Y47*%%MOIN*%\n%ADD10C,0.0100*%%ADD11C,\n0.0500*%\n%AMBOX*\n21,1,0.1,0.1,0,0,0*%\n\n"
        "G01*D10*X0Y0D02*\nX10000000Y0D01*\nG36*\nX0Y0D02*\nX10000000Y0D01*X10000000Y10000000D01*\nG37*\n"
        "D11*X5000000Y5000000D03*\nM02*\n";
    const std::vector<std::string> copy{"G04head*", "%FSLAX26Y26*%", "%MOIN*%", "%ADD10C,0.0100*%",
                                        "%ADD11C,0.0500*%", "%AMMACRO1*", "21,1,0.1,0.1,0,0,0*", "%", "G01*", "D10*",
                                        "X00000000Y00000000D02*", "X01000000Y00000000D01*", "G36*", "G01*X0Y0D02*",
                                        "X1000000D01*", "Y1000000*", "G37*", "D11*", "X00500000Y00500000D03*", "M02*"};
    // The region's lines come from its G36.
    const std::vector<long long> from{1, 2, 2, 3, 3, 5, 5, 5, 8, 8, 8, 9, 10, 10, 10, 10, 10, 14, 14, 15};
    // Both line endings must give the same copy and the same map.
    for (const char* ends : {"\n", "\r\n"}) {
        SCOPED_TRACE(std::string(ends).size() == 1 ? "LF" : "CR LF");
        std::string text;
        for (char c : input) text += c == '\n' ? std::string(ends) : std::string(1, c);
        auto lines = rewritten(text, {"-lines:" + path("in_kvelt_rw.rvl")});
        ASSERT_EQ(lines, copy);
        const LineMapRead m = read_line_map(path("in_kvelt_rw.rvl"), lines.size());
        ASSERT_TRUE(m.ok) << read_file(path("in_kvelt_rw.rvl"));
        EXPECT_EQ(m.source, path("in.gbr"));
        EXPECT_EQ(m.lines, from) << read_file(path("in_kvelt_rw.rvl"));
    }
    // After an overflow the map is the last pass's, as the copy is.
    auto lines = rewritten("%FSLAX80Y80*%\n%ADD10C,1*%\nD10*\nX1Y1D03*\nG36*\nX0Y0D02*\nX300Y0D01*\nX300Y5D01*\n"
                           "X0Y0D01*\nG37*\nM02*\n",
                           {"-lines:" + path("in_kvelt_rw.rvl")});
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(read_line_map(path("in_kvelt_rw.rvl"), lines.size()).lines,
              (std::vector<long long>{1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 11}));
    // No copy, no map: an input that needs no rewrite, and one the rewrite gives up.
    for (const char* none : {"%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\nM02*\n",
                             "%FSLAX27Y27*%\n%ADD10C,0.01*%\nD12345*\nX1Y1D03*\nM02*\n"}) {
        fktest::write_file(path("in_kvelt_rw.rvl"), "stale");
        EXPECT_TRUE(rewritten(none, {"-lines:" + path("in_kvelt_rw.rvl")}).empty());
        EXPECT_FALSE(exists(path("in_kvelt_rw.rvl"))) << none;
    }
}

// Real boards: every definition gets a D-code of its own, every selection names one.
struct CorpusCase {
    const char* name;
    const char* file;
    const char* fs;
    // Empty for files the automatic pass rewrites itself; "-fmt:35" forces a rewrite of the
    // others.
    std::vector<std::string> options = {};  // a file in a format the reader takes is rewritten only on demand
};

class FendrakCorpus : public FendrakPass, public ::testing::WithParamInterface<CorpusCase> {};

// KiCad files come from the source tree's examples, and the others from the gerbv boards, which
// must be present.
TEST_P(FendrakCorpus, RewritesARealFile) {
    const CorpusCase& c = GetParam();
    const std::string file = c.file;
    std::string src;
    if (file.rfind("kicad/", 0) == 0) {
        // substr(5) keeps the slash, so "kicad/x.gbr" becomes ".../pic-programmer/x.gbr".
        src = std::string(VANTREL_SOURCE_DIR) + "/examples/pic-programmer" + file.substr(5);
    } else {
        VANTREL_NEED_GERBV_BOARDS();
        src = oracles::gerbv_board(file);
    }
    auto lines = rewritten(read_file(src), c.options);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(result_, 0);
    std::set<int> defined;
    std::set<std::string> macros_defined;
    int fs_seen = 0;
    // Each %ADD line's number must be new, and a MACRO it names must have come earlier. The nth
    // %AM header must read MACRO n. There must be exactly one FS line. Any other non-comment line
    // whose first D number is 10 or more must select a defined code.
    for (const std::string& l : lines) {
        if (l.rfind("%ADD", 0) == 0) {
            size_t p = 4;
            while (p < l.size() && std::isdigit(static_cast<unsigned char>(l[p]))) ++p;
            EXPECT_TRUE(defined.insert(std::stoi(l.substr(4, p - 4))).second) << "D-code twice: " << l;
            if (l.compare(p, 5, "MACRO") == 0) {
                // The macro name runs up to the first ',' or '*', so it matches the stored header
                // name.
                std::string name = l.substr(p, l.find_first_of(",*", p) - p);
                EXPECT_EQ(macros_defined.count(name), 1u) << l;
            }
        } else if (l.rfind("%AM", 0) == 0) {
            EXPECT_EQ(l, "%AMMACRO" + std::to_string(macros_defined.size() + 1) + "*");
            // Stores "MACRO<n>" by dropping "%AM" and the final '*'.
            macros_defined.insert(l.substr(3, l.size() - 4));
        } else if (l.rfind("%FS", 0) == 0) {
            EXPECT_EQ(l.substr(0, std::string(c.fs).size()), c.fs);
            ++fs_seen;
        } else if (l[0] != '%' && l.rfind("G04", 0) != 0) {
            size_t d = l.find('D');
            // Numbers below 10 are D01, D02 and D03 operations, not selections, so they are
            // skipped.
            if (d != std::string::npos && std::atoi(l.c_str() + d + 1) >= 10) {
                EXPECT_EQ(defined.count(std::atoi(l.c_str() + d + 1)), 1u) << "undefined selection " << l;
            }
        }
    }
    EXPECT_EQ(fs_seen, 1);
    EXPECT_FALSE(defined.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FendrakCorpus,
    ::testing::Values(CorpusCase{"kicad_f_cu", "kicad/pic_programmer-F_Cu.gbr", "%FSLAX26Y26*%"},
                      CorpusCase{"kicad_b_cu", "kicad/pic_programmer-B_Cu.gbr", "%FSLAX26Y26*%"},
                      CorpusCase{"expedition_macros", "amacro-ref/stp0.grb", "%FSLAX35Y35*%", {"-fmt:35"}},
                      CorpusCase{"thermal_macros", "thermal/dsp.GP1", "%FSLAX35Y35*%", {"-fmt:35"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

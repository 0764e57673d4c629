// The converter's parsers: numbers, macro arithmetic, coordinates, arguments, list file,
// records; and its buffered output files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/kelbrun/args.h"
#include "tools/kelbrun/expr.h"
#include "tools/kelbrun/layer.h"
#include "tools/kelbrun/listfile.h"
#include "tools/kelbrun/outfile.h"
#include "tools/kelbrun/records.h"

namespace {

using namespace kelbrun;

struct ExprCase {
    const char* text;
    double value;
    bool ok;
};

TEST(KelbrunExpr, EvaluatesMacroArithmetic)
{
    // Variables are indexed by their number, so values[1] is $1; $3 is left unset.
    MacroVars vars;
    vars.values[1] = 0.5;
    vars.values[2] = 2.0;
    vars.values[10] = -3.0;
    // 'x' or 'X' multiplies and binds tighter than '+', so "1+2x3" is 7. '/' and '-' group from
    // the left: 8/2/2 = (8/2)/2 = 2 and 1-2-3 = -4. "$1x$2+$10" is 0.5 x 2 - 3 = -2. Refused:
    // empty text, division by zero, an open bracket, a trailing operator, $0, $1000, inf, nan and
    // a comma.
    const ExprCase cases[] = {
        {"1.5", 1.5, true},
        {".005", 0.005, true},
        {"-.004924", -0.004924, true},
        {"135.", 135.0, true},
        {"1+2x3", 7.0, true},
        {"1+2X3", 7.0, true},
        {"(1+2)x3", 9.0, true},
        {"8/2/2", 2.0, true},
        {"1-2-3", -4.0, true},
        {"-$1", -0.5, true},
        {"$1x$2+$10", -2.0, true},
        {"--2", 2.0, true},
        {"2x-3", -6.0, true},
        {"$3", 0.0, true},  // an unset variable is zero
        {"1e2", 100.0, true},
        {"", 0.0, false},
        {"1/0", 0.0, false},
        {"(1+2", 0.0, false},
        {"1+", 0.0, false},
        {"$0", 0.0, false},
        {"$1000", 0.0, false},
        {"inf", 0.0, false},
        {"nan", 0.0, false},
        {"0x10", 0.0, true},  // zero times ten, not hexadecimal
        {"1,2", 0.0, false},
    };
    for (const ExprCase& c : cases) {
        // v starts at 42 so a success that writes nothing is caught; its value is checked only on
        // success.
        double v = 42.0;
        int rc = eval_expression(c.text, vars, v);
        EXPECT_EQ(rc == 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(KelbrunExpr, DeepNestingIsRefusedNotOverflowed)
{
    MacroVars vars;
    // A hundred thousand brackets or minus signs must be refused with 1, while twenty levels still
    // evaluate, so the depth limit lies between the two.
    std::string deep(100000, '(');
    deep += "1";
    deep += std::string(100000, ')');
    double v = 0.0;
    EXPECT_EQ(eval_expression(deep, vars, v), 1);
    std::string minus(100000, '-');
    EXPECT_EQ(eval_expression(minus + "1", vars, v), 1);
    std::string ok = std::string(20, '(') + "2" + std::string(20, ')');
    EXPECT_EQ(eval_expression(ok, vars, v), 0);
    EXPECT_EQ(v, 2.0);
}

struct CoordCase {
    const char* digits;
    int int_digits;
    int decimals;
    char zeros;
    int64_t value;
    bool ok;
};

TEST(KelbrunCoordinates, ReadsEveryZeroMode)
{
    const CoordCase cases[] = {
        {"12", 2, 4, 'L', 12, true},
        {"-25", 2, 4, 'L', -25, true},
        {"+25", 2, 4, 'L', 25, true},
        {"0012345", 4, 6, 'L', 12345, true},
        {"12", 2, 4, 'T', 120000, true},        // 12.0000
        {"-5", 3, 3, 'T', -500000, true},
        {"123456", 2, 4, 'T', 123456, true},
        {"1234567", 2, 4, 'T', 0, false},        // more digits than the format holds
        {"001500", 2, 4, 'D', 1500, true},
        {"1.5", 2, 4, 'L', 15000, true},         // a decimal point gives the value outright
        {"-0.25", 3, 5, 'T', -25000, true},
        {"", 2, 4, 'L', 0, true},                // a bare letter is zero
        {"1234567890123456789", 9, 9, 'L', 0, false},
        {"12a", 2, 4, 'L', 0, false},
    };
    for (const CoordCase& c : cases) {
        int64_t v = -1;
        int rc = coordinate_value(c.digits, c.int_digits, c.decimals, c.zeros, v);
        EXPECT_EQ(rc == 0, c.ok) << c.digits << " " << c.zeros;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.digits << " " << c.zeros;
        }
    }
}

TEST(KelbrunCoordinates, OutputFormatsFitTheReader)
{
    OutputFormat in = format_for(Unit::Inch);
    OutputFormat mm = format_for(Unit::Mm);
    // The digits are packed as int_digits x 10 + decimals: inch is 2.6 and mm is 3.5.
    EXPECT_EQ(in.int_digits * 10 + in.decimals, 26);
    EXPECT_EQ(mm.int_digits * 10 + mm.decimals, 35);
}

// Paths with spaces, quotes and a semicolon come through as one argument each, unchanged.
TEST(KelbrunArgs, TakesThePrePassLine)
{
    // One argument per path, as a process runner without a shell passes them.
    const char* argv[] = {"kelbrun", "/j d/a b.gbr", "-apt", "/j d/x \"q\".apt", "-job", "/j d/x;y.job",
                          "-lst", "/j d/x.lst", "-arcres", "9.000000", "-arcsag", "0.001000", "-tunit", "mm"};
    Args a;
    std::string err;
    ASSERT_EQ(parse_args(14, argv, a, err), 0) << err;
    EXPECT_EQ(a.first_file, "/j d/a b.gbr");
    EXPECT_EQ(a.apt_path, "/j d/x \"q\".apt");
    EXPECT_EQ(a.job_path, "/j d/x;y.job");
    EXPECT_EQ(a.list_path, "/j d/x.lst");
    EXPECT_DOUBLE_EQ(a.arcres, 9.0);
    EXPECT_DOUBLE_EQ(a.arcsag, 0.001);
    EXPECT_EQ(a.tunit, "mm");
}

// Only quotes enclosing a whole argument are dropped; a quote inside a path stays. With argc 13
// the line ends at "-tunit" with no value, and that is still accepted as an empty unit.
TEST(KelbrunArgs, UnitMayBeEmptyOrMissingAndQuotesAreDropped)
{
    const char* with_empty[] = {"kelbrun", "\"a.gbr\"", "-apt", "\"x.apt\"", "-job", "x.job", "-lst", "x.lst",
                                "-arcres", "9", "-arcsag", "0", "-tunit", ""};
    Args a;
    std::string err;
    ASSERT_EQ(parse_args(14, with_empty, a, err), 0) << err;
    EXPECT_EQ(a.first_file, "a.gbr");
    EXPECT_EQ(a.apt_path, "x.apt");
    EXPECT_EQ(a.tunit, "");
    ASSERT_EQ(parse_args(13, with_empty, a, err), 0) << err;
    EXPECT_EQ(a.tunit, "");
}

TEST(KelbrunArgs, RefusesIncompleteLines)
{
    struct Case {
        std::vector<const char*> argv;
    };
    // Each refusal returns 1 with a message: no -job, -lst without its value, an arc resolution of
    // nan, a negative sag, and an unknown option.
    const Case cases[] = {
        {{"kelbrun", "a.gbr", "-apt", "x.apt", "-lst", "x.lst"}},            // no -job
        {{"kelbrun", "a.gbr", "-apt", "x.apt", "-job", "x.job", "-lst"}},    // -lst without a value
        {{"kelbrun", "a.gbr", "-apt", "x.apt", "-job", "x.job", "-lst", "l", "-arcres", "nan"}},
        {{"kelbrun", "a.gbr", "-apt", "x.apt", "-job", "x.job", "-lst", "l", "-arcsag", "-1"}},
        {{"kelbrun", "a.gbr", "-apt", "x.apt", "-job", "x.job", "-lst", "l", "-bogus"}},
    };
    for (const Case& c : cases) {
        Args a;
        std::string err;
        EXPECT_EQ(parse_args(static_cast<int>(c.argv.size()), c.argv.data(), a, err), 1);
        EXPECT_FALSE(err.empty());
    }
}

// Each test gets its own temporary directory holding job.lst. TearDown removes only that file and
// the directory, so any other file left behind keeps the directory too.
class KelbrunList : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kelbrun-list-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/job.lst";
    }
    void TearDown() override
    {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    // Binary mode keeps "\r\n" as written, so the reader's handling of carriage returns is what
    // gets tested.
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string dir_, path_;
};

TEST_F(KelbrunList, ReadsLinesInOrderWithCommasInNames)
{
    // The name may hold commas, so the number and offset are the last two fields. A CRLF ending
    // and a blank line are accepted, and the last line needs no newline.
    write("/a/b,c.gbr,3,0\r\n\n/a/top.gbr,1,0\n/a/x_kvelt_rw.rvx,12,4096");
    std::vector<ListEntry> e;
    std::string err;
    ASSERT_EQ(read_list(path_, e, err), 0) << err;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].file, "/a/b,c.gbr");
    EXPECT_EQ(e[0].number, 3);
    EXPECT_EQ(e[1].file, "/a/top.gbr");
    EXPECT_EQ(e[1].number, 1);
    EXPECT_EQ(e[2].file, "/a/x_kvelt_rw.rvx");
    EXPECT_EQ(e[2].number, 12);
    EXPECT_EQ(e[2].offset, 4096);  // an image from a range reference
    EXPECT_EQ(e[0].offset, 0);
}

TEST_F(KelbrunList, RefusesBadLinesAndMissingFile)
{
    // Refused: an empty list, a line without fields, the numbers 0 and 1025, a non-numeric number,
    // an empty name, and an offset that is not a number, negative or empty. Each error message
    // names the list file.
    const char* bad[] = {"", "a.gbr\n", "a.gbr,0,0\n", "a.gbr,1025,0\n", "a.gbr,x,0\n", ",1,0\n", "a.gbr,1,x\n", "a.gbr,1,-5\n", "a.gbr,1,\n"};
    for (const char* text : bad) {
        write(text);
        std::vector<ListEntry> e;
        std::string err;
        EXPECT_EQ(read_list(path_, e, err), 1) << text;
        EXPECT_NE(err.find(path_), std::string::npos) << err;
    }
    std::vector<ListEntry> e;
    std::string err;
    EXPECT_EQ(read_list(dir_ + "/none.lst", e, err), 1);
    EXPECT_NE(err.find("none.lst"), std::string::npos);
}

// The record reader and the output files, in a directory of their own.
class KelbrunFiles : public KelbrunList {};

// The record reader against a byte-at-a-time model of it, with each text also
// laid across the reader's chunk boundary.
struct ModelRecord {
    // What next_record and record_start must give for one record.
    RecordResult res;
    std::string text;
    bool param;
    long line;
    int64_t start;
};

// The model walks the bytes once. Bytes up to 32 and 127 are dropped, but each '\n' still counts a
// line. A '%' opening an empty record starts a parameter block that only the next '%' ends, so its
// '*' stay in the text. A data block ends at '*' and keeps a later '%'. At the end of the data an
// open parameter block is Unterminated, and anything else is End. One byte past kMaxRecord is
// TooLong. The first result other than Ok ends the list.
std::vector<ModelRecord> model_records(const std::string& data)
{
    std::vector<ModelRecord> out;
    size_t at = 0;
    long cur_line = 1;
    int64_t start = 0;
    while (true) {
        ModelRecord m{RecordResult::Ok, "", false, cur_line, start};
        while (true) {
            if (at == data.size()) {
                m.res = m.param ? RecordResult::Unterminated : RecordResult::End;
                break;
            }
            unsigned char c = static_cast<unsigned char>(data[at++]);
            if (c == '\n') ++cur_line;
            if (c <= 32 || c == 127) continue;
            // Line and start follow each leading byte until the text begins. They end on the first
            // character, or on the opening '%' of a parameter block; an empty record such as "**"
            // takes the '*' itself.
            if (!m.param && m.text.empty()) m.line = cur_line, start = static_cast<int64_t>(at) - 1;
            if (c == '%') {
                if (m.param) break;
                if (m.text.empty()) {
                    m.param = true;
                    continue;
                }
            }
            if (!m.param && c == '*') break;
            if (m.text.size() >= kMaxRecord) {
                m.res = RecordResult::TooLong;
                break;
            }
            m.text.push_back(static_cast<char>(c));
        }
        // start carries over from the record before when no byte set it, as for an End record; the
        // test compares it only on Ok.
        m.start = start;
        out.push_back(m);
        if (m.res != RecordResult::Ok) return out;
    }
}

TEST_F(KelbrunFiles, RecordsSplitAsTheByteModelSplitsThem)
{
    const std::string big(kMaxRecord, 'X');
    const std::vector<std::string> texts = {
        "G04 a comment*\nX1Y2D01*\r\n%FSLAX24Y24*%\n%MOMM*\nADD10C,0.1*%\nM02*\n",
        "***%%* % %",                          // empty records of both kinds
        "X1 2\tY3*X1%Y4*%AD D11R,1X2*\n%",     // a '%' inside a data block stays in it
        "%FSLAX24Y24*MOIN*",                   // parameter block never closed
        "X100Y200",                            // data block without its '*'
        std::string("\x7f\x01G01\x1f*\v\fD10*", 14),
        "\n\n\n   \n",                         // nothing but white space
        big + "*",                             // the longest record taken
        big + "Y*",                            // one character too many
        big.substr(1) + "  \n Y1*",            // too long once the white space is dropped
    };
    constexpr size_t kChunk = 65536;
    for (const std::string& text : texts) {
        // For a text shorter than two chunks, the padding puts the chunk boundary near its middle.
        // A 20-byte text gets 65525 bytes before it, so 11 of its bytes lie before the boundary.
        // Longer texts get 3.
        const size_t mid = text.size() / 2 < kChunk ? kChunk - text.size() / 2 - 1 : 3;  // the chunk ends inside the text
        // kChunk - 1, - 2 and - 5 put the text's first bytes just before the boundary.
        for (size_t before : {size_t(0), kChunk - 1, kChunk - 2, kChunk - 5, mid}) {
            std::string pad(before, ' ');
            // A newline every 97 bytes makes the reader count lines through the padding.
            for (size_t k = 0; k < before; k += 97) pad[k] = '\n';
            std::string data = pad + text;
            write(data);
            std::vector<ModelRecord> want = model_records(data);
            RecordReader r;
            ASSERT_EQ(open_records(r, path_), 0);
            for (size_t n = 0; n < want.size(); ++n) {
                std::string got;
                // Preset to values the reader must overwrite.
                bool param = true;
                long line = -1;
                RecordResult res = next_record(r, got, param, line);
                const ModelRecord& m = want[n];
                SCOPED_TRACE("text " + text.substr(0, 40) + ", " + std::to_string(before) + " before, record " + std::to_string(n));
                ASSERT_EQ(res, m.res);
                // After TooLong nothing more is compared; the model's list also ends there.
                if (res == RecordResult::TooLong) break;
                EXPECT_EQ(got, m.text);
                EXPECT_EQ(param, m.param);
                EXPECT_EQ(line, m.line);
                if (res == RecordResult::Ok) {
                    EXPECT_EQ(r.record_start, m.start);
                }
            }
            close_records(r);
        }
    }
}

TEST_F(KelbrunFiles, OutputHoldsEveryTextAndNumberAcrossItsBuffer)
{
    // The values reach both 64-bit limits and step past each 32-bit one, so any narrowing would
    // show. std::to_string gives the expected text for each.
    const int64_t numbers[] = {0,         7,         -7,         99,           100,          -100,
                               999999,    -1000000,  INT32_MAX,  INT32_MIN,    int64_t(INT32_MAX) + 1,
                               int64_t(INT32_MIN) - 1, 123456789012345, INT64_MAX, INT64_MIN};
    std::string want;
    {
        OutFile f;
        ASSERT_EQ(out_create(f, path_), 0);
        for (int round = 0; round < 12000; ++round) {
            int64_t v = numbers[round % std::size(numbers)];
            out_int(f, v);
            want += std::to_string(v);
            std::string_view text = round % 3 == 0 ? std::string_view("X") : std::string_view("D01*\n");
            out_put(f, text);
            want += text;
            // Rounds 4999 and 9999 each add 150000 bytes in one call.
            if (round % 5000 == 4999) {  // longer than the whole buffer
                std::string long_text(150000, static_cast<char>('a' + round % 26));
                out_put(f, long_text);
                want += long_text;
            }
        }
        // Both the close and the commit must return 0 before the file is read back.
        ASSERT_EQ(out_close(f), 0);
        ASSERT_EQ(out_commit(f), 0);
    }
    std::ifstream in(path_, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, want);
}

TEST_F(KelbrunFiles, AFailedFlushFailsTheCloseAndLeavesNothing)
{
    // Every write to /dev/full fails with no space left.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    std::string temp;
    {
        OutFile f;
        ASSERT_EQ(out_create(f, path_), 0);
        temp = f.temp_path;
        // dup2 puts /dev/full behind the file's own descriptor number, so every later write by the
        // OutFile fails.
        ASSERT_GE(::dup2(full, f.fd), 0);  // every write of the file now fails
        // 30000 lines of 9 bytes, 270000 bytes in all.
        for (int i = 0; i < 30000; ++i) out_put(f, "X1Y2D01*\n");  // several buffers' worth
        EXPECT_EQ(out_close(f), 1);
        EXPECT_NE(out_commit(f), 0);
    }
    ::close(full);
    // Neither the temporary file nor the target may remain after the failed close and commit.
    EXPECT_NE(::access(temp.c_str(), F_OK), 0);
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

}  // namespace

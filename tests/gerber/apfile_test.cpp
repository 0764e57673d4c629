// Aperture file: keyword defaults and validation, line classes, code-line parsing, shape words.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "gerber/apertures.h"
#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "helpers.h"
#include "services/bfile.h"

namespace {

// Fixture for the keyword pass. The tests call ParseDcodeLine and NextApertureFileLine without
// passing a stream, so after first_code the stream in file_ must stay open until those calls are
// done.
class AptFile : public ::testing::Test {
protected:
    // The keyword values are global, so each test starts from the defaults whatever an earlier
    // test loaded.
    void SetUp() override { ResetApertureFileKeywords(); }
    // Runs the keyword pass over text to its end.
    void keywords(const std::string& text) {
        BfilePtr f(bfopen(dir_.write("k.apt", text).c_str(), "rt"));
        ASSERT_TRUE(f);
        ResetApertureFileKeywords();
        // Only -1 ends the loop. A 0 at a code line goes on reading, so the pass covers the whole
        // text, code lines included.
        while (ReadApertureFileHeader(f.get()) != -1) {
        }
    }
    // Opens text and stops at its first code line; the stream stays open for parsing.
    int first_code(const std::string& text) {
        file_.reset(bfopen(dir_.write("c.apt", text).c_str(), "rt"));
        // -2 marks a file that cannot be opened, kept apart from the header results -1 (text
        // ended) and 0 (stopped at a code line).
        if (!file_) return -2;
        ResetApertureFileKeywords();
        return ReadApertureFileHeader(file_.get());
    }
    // Members are destroyed in reverse order, so file_ closes its stream before dir_ removes the
    // directory holding the file.
    TempDir dir_;
    BfilePtr file_;
};

TEST_F(AptFile, DefaultsOfAllKeywords) {
    // Indexed by keyword number, so the order must follow the keyword table. Several defaults
    // carry padding spaces ("d10 ", "on ", " off ") that must match exactly.
    const char* expected[kAptKeywordCount] = {
        "inch", "9.0", "9.0", "0.0", "off", "", "", "3.4", "d10 ", "1.0", "d10 ", "", "off    ", "",
        "M02", "on ", "360", "RS274D", "on ", " off ", "0", "", "inch", "0.0001", "", "", "off", "off", "0.0",
    };
    for (int i = 0; i < kAptKeywordCount; ++i) EXPECT_STREQ(AptValue(i), expected[i]) << g_apt_keywords[i].name;
    // The Y offset and the A: text are kept outside the keyword table, so they have accessors of
    // their own.
    EXPECT_STREQ(AptOffsetY(), "0.0");
    EXPECT_STREQ(AptAText(), "");
    EXPECT_STREQ(g_apt_default_dim, ".001");
    EXPECT_EQ(AptZeroMode(), 0);
    // An empty file reads as the defaults.
    keywords("");
    EXPECT_STREQ(AptValue(kAptFormat), "3.4");
    EXPECT_STREQ(AptValue(kAptFlash), "on ");
    // FONTDIR's default is the directory of FONT.
    keywords("FONT /usr/share/fonts/a.shx\n");
    // FONTDIR is filled from FONT only when SetApertureFileDefault is called after the pass has
    // ended.
    SetApertureFileDefault(kAptFontDir);
    EXPECT_STREQ(AptValue(kAptFontDir), "/usr/share/fonts");
}

TEST_F(AptFile, ValidationAtTheEndOfThePass) {
    struct Row {
        const char* line;
        int key;
        const char* value;
    };
    // FORMAT values the reader cannot take become 3.4 at the end of the pass. GBR_END accepts only
    // M30 and M00, in upper case, and anything else becomes M02.
    const Row rows[] = {
        {"FORMAT 2.5", kAptFormat, "2.5"},
        {"FORMAT 0.0", kAptFormat, "0.0"},
        {"FORMAT 6.1", kAptFormat, "6.1"},
        {"FORMAT 3.45", kAptFormat, "3.4"},  // cut to three characters, then valid
        {"FORMAT 2.9", kAptFormat, "3.4"},
        {"FORMAT 1.0", kAptFormat, "3.4"},
        {"FORMAT x", kAptFormat, "3.4"},
        // listed formats the reader cannot take fall back as well
        {"FORMAT 2.8", kAptFormat, "3.4"},
        {"FORMAT 1.8", kAptFormat, "3.4"},
        {"FORMAT 0.8", kAptFormat, "3.4"},
        {"FORMAT 1.9", kAptFormat, "3.4"},
        {"FORMAT 0.9", kAptFormat, "3.4"},
        {"FORMAT 3.7", kAptFormat, "3.4"},
        {"FORMAT 4.6", kAptFormat, "3.4"},
        {"FORMAT 5.5", kAptFormat, "3.4"},
        {"FORMAT 4.5", kAptFormat, "4.5"},
        {"GBR_END M30", kAptGbrEnd, "M30"},
        {"GBR_END M00", kAptGbrEnd, "M00"},
        {"GBR_END M03", kAptGbrEnd, "M02"},
        {"GBR_END m30", kAptGbrEnd, "M02"},
    };
    for (const Row& r : rows) {
        keywords(std::string(r.line) + "\n");
        EXPECT_STREQ(AptValue(r.key), r.value) << r.line;
        if (r.key == kAptFormat) {
            // Whatever the written value, the format left after the pass is always one the reader
            // accepts.
            EXPECT_TRUE(IsReaderFormat(AptValue(kAptFormat))) << r.line;
        }
    }
}

TEST_F(AptFile, UnitsAndSpecialLines) {
    // The unit value is stored in lower case, and mm also switches the default dimension to .0254.
    // An unknown unit such as metric leaves inch and .001.
    keywords("APTUNITS MM\n");
    EXPECT_STREQ(AptValue(kAptUnits), "mm");
    EXPECT_STREQ(g_apt_default_dim, ".0254");
    keywords("APTUNITS metric\n");
    EXPECT_STREQ(AptValue(kAptUnits), "inch");
    EXPECT_STREQ(g_apt_default_dim, ".001");
    keywords("aptunits mm\n");  // keywords are case-sensitive
    EXPECT_STREQ(AptValue(kAptUnits), "inch");
    keywords("SUPPRESS TRAILING\n");
    // TRAILING gives zero mode 2 and LEADING gives 1, and a later SUPPRESS line overrides an
    // earlier one.
    EXPECT_EQ(AptZeroMode(), 2);
    keywords("SUPPRESS TRAILING\nSUPPRESS LEADING\n");
    EXPECT_EQ(AptZeroMode(), 1);
    keywords("SUPPRESS LEADING ZEROS\nSUPPRESS CR\n");
    EXPECT_EQ(AptZeroMode(), 0);
    EXPECT_STREQ(AptValue(kAptSuppressCr), "on ");
    // The first OFFSET0 number is cut to 15 characters and the second becomes the Y offset. The A:
    // text is cut to 20 characters.
    keywords("OFFSET0   1.2345678901234567890   -7\nA:some text that is longer than twenty\n");
    EXPECT_STREQ(AptValue(kAptOffset0), "1.2345678901234");
    EXPECT_STREQ(AptOffsetY(), "-7");
    EXPECT_STREQ(AptAText(), "some text that is lo");
    // A line starting with ! is skipped. GBRTYPE is cut to 15 characters, as the strlen check
    // shows.
    keywords("! FLASH off is a comment\nFLASH off\nFLASH on2\nCUSTOMDIR /tmp/c\nGBRTYPE " + std::string(40, 'x') + "\n");
    EXPECT_STREQ(AptValue(kAptFlash), "on2");  // the later line wins
    EXPECT_STREQ(AptValue(kAptCustomDir), "/tmp/c");
    EXPECT_EQ(std::strlen(AptValue(kAptGbrType)), 15u);
}

// Expected DcodeDef fields for one line. A nullptr means the field is left null.
struct ParseCase {
    const char* line;
    int result;
    const char* kind;
    const char* size;
    const char* shape;
    const char* dim1;
    const char* dim2;
    const char* tool;
    const char* tool_size;
};

// EXPECT_STREQ cannot print a null pointer usefully, so both sides are mapped to the same readable
// text.
const char* or_null(const char* s) { return s ? s : "(null)"; }

TEST_F(AptFile, CodeLineParsing) {
    // Traced rules: Round keeps one dimension, so D11's 0.03 is dropped. A missing or oversized
    // dimension takes the size (D12, D13). No shape means Round. Sizes of 1000 or below zero are
    // refused. A name as size gives dimensions of .001. The kind word Custom reads as c. T1005
    // comes back as T05, and a number past int range as T647. T0, T-2001 and "(T12" give no tool.
    // A negative tool size falls back to .001. DCP expands to DCPointer.
    const ParseCase cases[] = {
        {"D10 0.010 d Round", 0, "d", "0.010", "Round", "0.010", "0.010", nullptr, nullptr},
        {"D11 0.05 D Round 0.02 0.03", 0, "d", "0.05", "Round", "0.02", "0.02", nullptr, nullptr},
        {"D12 0.05 d Rect 0.02", 0, "d", "0.05", "Rect", "0.02", "0.05", nullptr, nullptr},
        {"D13 0.05 d Rect 2000 0.03", 0, "d", "0.05", "Rect", "0.05", "0.03", nullptr, nullptr},
        {"D14 0.05 d", 0, "d", "0.05", "Round", "0.05", "0.05", nullptr, nullptr},
        {"D15 1000 d Round", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"D16 -0.1 d Round", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"D17 999.9 d Round", 0, "d", "999.9", "Round", "999.9", "999.9", nullptr, nullptr},
        {"D18 PADA f Square", 0, "f", "PADA", "Square", ".001", ".001", nullptr, nullptr},
        {"D19 PADB Custom Donut 0.06 (", 0, "c", "PADB", "Donut", "0.06", ".001", nullptr, nullptr},
        {"D20 0.05 d Poex 1 2", 0, "d", "0.05", "Poex", "0", "0", nullptr, nullptr},
        {"D21 0.05 d Thermal 0.05 0.03,0.01,45", 0, "d", "0.05", "Thermal", "0.05", "0.03,0.01,45", nullptr, nullptr},
        {"D22 0.05 d Round 0.05 ( T1005 0.01 )", 0, "d", "0.05", "Round", "0.05", "0.05", "T05", "0.01"},
        {"D23 0.05 d Round 0.05 ( T0 0.01 )", 0, "d", "0.05", "Round", "0.05", "0.05", nullptr, nullptr},
        {"D24 0.05 d Round 0.05 (T12 0.01 )", 0, "d", "0.05", "Round", "0.05", "0.05", nullptr, nullptr},
        {"D25 0.05 d Round ( t7 )", 0, "d", "0.05", "Round", "0.05", "0.05", "T07", "0.05"},
        {"D26 NAME f Oblong 0.1 ( T3 -1 )", 0, "f", "NAME", "Oblong", "0.1", ".001", "T03", ".001"},
        {"D27 0.05 d DCPointer", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"D28 0.05 d DCP 0.07 ( T2 )", 0, "d", "0.05", "DCPointer", "0.07", "", "T02", "0.05"},
        {"D29 X c Custom pad.gbr 5 ( T4 )", 0, "c", "X", "Custom", "pad.gbr", "5", "T04", nullptr},
        {"D30 X c Custom pad.gbr ( T4 0.2 )", 0, "c", "X", "Custom", "pad.gbr", "", "T04", "0.2"},
        {"D31 X c Custom", 0, "c", "X", "Custom", nullptr, "", nullptr, nullptr},
        {"D32 0.05 d Round 0.05 ( T-2001 )", 0, "d", "0.05", "Round", "0.05", "0.05", nullptr, nullptr},
        {"D33 0.05 d Round 0.05 ( T" "99999999999999999999999999999999999999 )", 0, "d", "0.05", "Round", "0.05",
         "0.05", "T647", "0.05"},
        {"A12 0.02 d Target", 0, "d", "0.02", "Target", "0.02", "0.02", nullptr, nullptr},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A 0 from first_code shows that the single line was taken as a code line, so every case
        // reaches ParseDcodeLine.
        ASSERT_EQ(first_code(std::string(c.line) + "\n"), 0);
        DcodeDef d;
        ASSERT_EQ(ParseDcodeLine(&d), c.result);
        // A refused line leaves d unchecked, since its fields are not compared.
        if (c.result != 0) continue;
        EXPECT_STREQ(d.kind, c.kind);
        EXPECT_STREQ(d.size, c.size);
        EXPECT_STREQ(d.shape, c.shape);
        EXPECT_STREQ(or_null(d.dim1), or_null(c.dim1));
        EXPECT_STREQ(or_null(d.dim2), or_null(c.dim2));
        EXPECT_STREQ(or_null(d.tool), or_null(c.tool));
        EXPECT_STREQ(or_null(d.tool_size_text), or_null(c.tool_size));
    }
    // A null output pointer is refused with the same 1 as a bad line.
    EXPECT_EQ(ParseDcodeLine(nullptr), 1);
}

// The size limit follows the integer digits of the format: 2.5 gives 100.0, so 99.9 is taken and
// 100 refused. Forty nines are refused under the default 3.4 as well.
TEST_F(AptFile, SizeLimitFollowsFormat) {
    ASSERT_EQ(first_code("FORMAT 2.5\nD10 99.9 d Round\n"), 0);
    DcodeDef d;
    EXPECT_EQ(ParseDcodeLine(&d), 0);
    EXPECT_DOUBLE_EQ(g_apt_size_limit, 100.0);
    ASSERT_EQ(first_code("FORMAT 2.5\nD10 100 d Round\n"), 0);
    EXPECT_EQ(ParseDcodeLine(&d), 1);
    ASSERT_EQ(first_code("D10 " + std::string(40, '9') + " d Round\n"), 0);
    EXPECT_EQ(ParseDcodeLine(&d), 1);
}

TEST_F(AptFile, ClassesLinesOfTheFile) {
    // Here AptLineNumber gives the code's number, not the file line. D10 gives 10 and A11 gives
    // 11, with AptLineIsACode 1 for the A-code. "D 1" and "Dxyz" still count as code lines but
    // give 0. "A12B x", the A: text and the ! comment are not code lines.
    ASSERT_EQ(first_code("!c\nAPTUNITS mm\nA:hello\nA12B x\nD10 0.01 d Round\nA11 0.02 d Round\nD 1 d Round\nDxyz\n"), 0);
    EXPECT_STREQ(AptAText(), "hello");
    EXPECT_EQ(AptLineNumber(), 10);
    EXPECT_EQ(AptLineIsACode(), 0);
    EXPECT_EQ(NextApertureFileLine(), kAptLineCode);
    EXPECT_EQ(AptLineNumber(), 11);
    EXPECT_EQ(AptLineIsACode(), 1);
    EXPECT_EQ(NextApertureFileLine(), kAptLineCode);
    EXPECT_EQ(AptLineNumber(), 0);
    EXPECT_EQ(NextApertureFileLine(), kAptLineCode);
    EXPECT_EQ(AptLineNumber(), 0);
    EXPECT_EQ(NextApertureFileLine(), kAptLineEnd);
    // A null stream reads as the end, like an exhausted file.
    EXPECT_EQ(ReadApertureFileHeader(nullptr), -1);
}

TEST(ShapeWords, GuessApertureShape) {
    // Words match as case-insensitive prefixes. The order of the checks settles short words: D is
    // DCPointer, O is Oblong, P is Poin, R is Rect, T is Target, and th is Thmsq while THE is
    // Thermal. Unknown and empty words give Round.
    const std::pair<const char*, int> rows[] = {
        {"Custom", kShapeCustom},   {"c", kShapeCustom},       {"Donut", kShapeDonut},
        {"DO", kShapeDonut},        {"DCPointer", kShapeDcPointer}, {"D", kShapeDcPointer},
        {"Octagon", kShapeOctagon}, {"oc", kShapeOctagon},     {"Oblong", kShapeOblong},
        {"O", kShapeOblong},        {"Poex", kShapePoex},      {"pOE", kShapePoex},
        {"Poin", kShapePoin},       {"P", kShapePoin},         {"Round", kShapeRound},
        {"ro", kShapeRound},        {"Rect", kShapeRect},      {"R", kShapeRect},
        {"Square", kShapeSquare},   {"s", kShapeSquare},       {"Thermal", kShapeThermal},
        {"THE", kShapeThermal},     {"Thmsq", kShapeThmsq},    {"th", kShapeThmsq},
        {"Target", kShapeTarget},   {"T", kShapeTarget},       {"xyz", kShapeRound},
        {"", kShapeRound},
    };
    for (const auto& [word, shape] : rows) EXPECT_EQ(GuessApertureShape(word), shape) << word;
    // ApertureShapeIndex takes only whole names, in any case, and returns -1 rather than Round for
    // an unknown word.
    for (int i = 0; i < kShapeCount; ++i) EXPECT_EQ(ApertureShapeIndex(kShapeNames[i]), i);
    EXPECT_EQ(ApertureShapeIndex("round"), kShapeRound);
    EXPECT_EQ(ApertureShapeIndex("Circle"), -1);
}

// Round trip: the values set by the keyword pass are written as a header, followed by one
// formatted code line, and reading the output back must give them again. The source stream s
// contains an unknown keyword, MYKEY.
TEST_F(AptFile, WriteHeaderAndFormatLineReadBack) {
    keywords("APTUNITS mm\nFORMAT 2.5\nSUPPRESS TRAILING\nOFFSET0 1 2\nA:note\nMYKEY 5\n");
    std::string src = dir_.write("src.apt", "MYKEY 5\nFORMAT 2.5\n");
    std::string out = dir_.path() + "/out.apt";
    {
        BfilePtr o(bfopen(out.c_str(), "wt"));
        BfilePtr s(bfopen(src.c_str(), "rt"));
        ASSERT_EQ(WriteApertureFileHeader(o.get(), s.get()), 0);
        char line[200];
        int n = FormatDcodeLine(line, sizeof line, 0, "0.05", "d", "Round", "0.05", "0.05", "T05", "0.01");
        ASSERT_GT(n, 0);
        ASSERT_GT(bfputs(o.get(), line), 0);
    }
    // Resetting to the defaults here means the values checked below come from the written file,
    // not from the earlier pass.
    keywords("");
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(first_code(text), 0) << text;
    EXPECT_STREQ(AptValue(kAptUnits), "mm");
    EXPECT_STREQ(AptValue(kAptFormat), "2.5");
    EXPECT_EQ(AptZeroMode(), 2);
    EXPECT_STREQ(AptAText(), "note");
    DcodeDef d;
    ASSERT_EQ(ParseDcodeLine(&d), 0);
    // Index 0 given to FormatDcodeLine comes back as code number 10.
    EXPECT_EQ(AptLineNumber(), 10);
    EXPECT_STREQ(d.shape, "Round");
    EXPECT_STREQ(d.tool, "T05");
    EXPECT_STREQ(d.tool_size_text, "0.01");
}

}  // namespace

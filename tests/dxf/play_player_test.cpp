// The record player's loop: statuses, progress, precision, strings, helpers and every opcode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

// g_progress_lines collects each progress report. g_cancel_at is the count of reports after which
// the next report cancels, and -1 never cancels.
std::vector<std::string> g_progress_lines;
int g_cancel_at = -1;

// Only the middle line of a report is used. With g_cancel_at set to 3, the fourth report returns 1
// and cancels.
int record_progress(const char* l1, const char* l2, const char* l3) {
    EXPECT_EQ(l1, nullptr);
    EXPECT_EQ(l3, nullptr);
    g_progress_lines.emplace_back(l2 ? l2 : "");
    return g_cancel_at >= 0 && static_cast<int>(g_progress_lines.size()) > g_cancel_at ? 1 : 0;
}

class PlayPlayer : public testing::Test {
protected:
    // The tests play R12 and clear the globals so that no test sees another's reports.
    void SetUp() override {
        reset_player(0);
        g_progress_lines.clear();
        g_cancel_at = -1;
    }
    // The progress hooks that tests replace are restored here.
    void TearDown() override {
        DxfPlayerReset();
        g_dxf_progress = default_progress;
        g_dxf_progress_cb = nullptr;
    }
    // This captures the hook at class initialisation, before any test replaces g_dxf_progress.
    static inline int (*default_progress)(const char*, const char*, const char*) = g_dxf_progress;
    TempDir dir;
    Records rec{dir};
};

// Setting g_dxf_quiet to 0 enables reports, yet an empty record file still produces none.
TEST_F(PlayPlayer, EmptyFilePlaysToNothingWithoutProgress) {
    g_dxf_quiet = 0;
    g_dxf_progress = record_progress;
    std::string text;
    EXPECT_EQ(rec.play(text), 0);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(g_progress_lines.empty());
}

TEST_F(PlayPlayer, OneSectionRecordReportsHundredPercentOnce) {
    g_dxf_quiet = 0;
    g_dxf_progress = record_progress;
    rec.op(DXR_SECTION);
    std::string text;
    EXPECT_EQ(rec.play(text), 0);
    EXPECT_EQ(text, "  0\r\nSECTION\r\n");
    // A file of a single record gives exactly one report, 100%.
    EXPECT_EQ(g_progress_lines, std::vector<std::string>{"100%"});
}

TEST_F(PlayPlayer, ProgressRisesByWholePercentsAndCancelStopsAtOnce) {
    g_dxf_quiet = 0;
    g_dxf_progress = record_progress;
    // With 1000 points, a report is made only when the whole percent rises, so exactly 100 reports
    // are expected, from 0% to 99%.
    for (int k = 0; k < 1000; ++k) rec.add(point(k, k));
    std::string text;
    EXPECT_EQ(rec.play(text), 0);
    EXPECT_EQ(g_progress_lines.size(), 100u);
    EXPECT_EQ(g_progress_lines.front(), "0%");  // the position behind the first opcode
    EXPECT_EQ(g_progress_lines.back(), "99%");

    g_progress_lines.clear();
    g_cancel_at = 3;
    // A cancel makes the play return -99, and it stops right after the fourth report.
    EXPECT_EQ(rec.play(text), -99);
    EXPECT_EQ(g_progress_lines.size(), 4u);
}

// cancel_cb cancels only at 100%, which here is the one record; cancel_first_cb cancels on its
// first call.
int cancel_cb(int percent) { return percent == 100 ? 1 : 0; }
int cancel_first_cb(int) { return 1; }

TEST_F(PlayPlayer, ProgressCallbackCanCancelBeforeAndAfter) {
    g_dxf_quiet = 0;
    rec.op(DXR_SECTION);
    std::string text;
    g_dxf_progress_cb = cancel_first_cb;
    // The first callback cancels before anything is written, so the text stays empty.
    EXPECT_EQ(rec.play(text), -99);
    EXPECT_EQ(text, "");
    g_dxf_progress_cb = cancel_cb;
    // A cancel at 100% still returns -99, even though the record has already been played.
    EXPECT_EQ(rec.play(text), -99);
    g_dxf_quiet = 1;
    EXPECT_EQ(rec.play(text), 0);  // quiet: no reports, no callback
}

TEST_F(PlayPlayer, StrayBytesAfterTheLastRecordAreIgnored) {
    rec.op(DXR_SECTION);
    std::string clean;
    ASSERT_EQ(rec.play(clean), 0);
    // One to three bytes after the last record are fewer than one 32-bit word. They are ignored,
    // so the status stays 0 and the text is the same as the clean play.
    const unsigned char stray[3] = {0x0c, 0, 0};
    for (int n = 1; n <= 3; ++n) {
        TempDir d;
        Records r(d);
        r.op(DXR_SECTION).raw(stray, n);
        std::string text;
        EXPECT_EQ(r.play(text), 0) << n;
        EXPECT_EQ(text, clean) << n;
    }
}

// Each case lists raw words. Unsupported opcodes 15 and 18 stop the play with status 4 before
// anything is written. The words before ENDSEC in the third case produce no output. A LAYER record
// cut after one word, or a PRECISION record with no value, is a short read, giving status 2.
TEST_F(PlayPlayer, StatusesOfUnsupportedIgnoredAndShortRecords) {
    struct Case {
        std::vector<int32_t> words;
        int status;
        const char* text;
    } cases[] = {
        {{15, DXR_SECTION}, 4, ""},
        {{18}, 4, ""},
        {{38, 39, 65, 1000, -1, DXR_ENDSEC}, 0, "  0\r\nENDSEC\r\n"},
        {{DXR_LAYER, 0x41}, 2, ""},
        {{DXR_PRECISION}, 2, ""},
    };
    for (const Case& c : cases) {
        TempDir d;
        Records r(d);
        for (int32_t w : c.words) r.i32(w);
        std::string text;
        // words[0] identifies the failing case.
        EXPECT_EQ(r.play(text), c.status) << c.words[0];
        EXPECT_EQ(text, c.text) << c.words[0];
    }
}

TEST_F(PlayPlayer, PrecisionSetsTheDecimalsOfLaterNumbers) {
    // The expected texts show that precision p writes p+1 decimals: 2 gives "1.235", 0 gives
    // "1.3", 6 gives "0.3333333", and -0.0004 at precision 2 becomes "0".
    rec.add(int_record(DXR_PRECISION, 2)).add(point(1.23456, 2.5)).add(point(-0.0004, 0));
    rec.add(int_record(DXR_PRECISION, 0)).add(point(1.26, 0));
    rec.add(int_record(DXR_PRECISION, 6)).add(point(1.0 / 3.0, 0));
    DxrRecord arc(DXR_ARC);
    // At precision 0 the arc radius 0.1 keeps one decimal, but its start angle is written with 12
    // decimals, so group 50 does not follow the precision.
    arc.f64(0).f64(0).f64(0.1).f64(1.0 / 3.0).f64(0);
    rec.add(int_record(DXR_PRECISION, 0)).add(arc);
    std::vector<std::string> xs;
    for (const Tag& t : rec.tags()) {
        if (t.first == 10 || t.first == 20 || t.first == 40 || t.first == 50) xs.push_back(t.second);
    }
    EXPECT_EQ(xs, (std::vector<std::string>{"1.235", "2.5", "0", "0", "1.3", "0", "0.3333333", "0",
                                            "0", "0", "0.1", "0.333333333333"}));
}

TEST_F(PlayPlayer, HugeOrNegativePrecisionDoesNotHang) {
    // Both plays must finish. Eight tags mean exactly two points were written, with 0.5 at the
    // huge precision and 0.25 as "0.2" at the negative one.
    rec.add(int_record(DXR_PRECISION, 2000000000)).add(point(0.5, 0));
    rec.add(int_record(DXR_PRECISION, -5)).add(point(0.25, 0));
    Tags t = rec.tags();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[2].second, "0.5");
    EXPECT_EQ(t[6].second, "0.2");
}

TEST_F(PlayPlayer, LongCommentIsCopiedWholeWithOneLineEnd) {
    // The comment is 1200 characters with a marker in the middle. It is written as code 999 and
    // the whole text, followed by exactly one CR LF.
    std::string text(1200, 'c');
    text[600] = 'X';
    DxrRecord c(DXR_COMMENT);
    c.str(text.c_str());
    rec.add(c);
    std::string out;
    ASSERT_EQ(rec.play(out), 0);
    EXPECT_EQ(out, "999\r\n" + text + "\r\n");
}

TEST_F(PlayPlayer, ACommentEndingWithoutItsNulIsAShortRead) {
    // String data that ends without its terminating NUL is a short read, giving status 2.
    rec.i32(DXR_COMMENT).raw("abc", 3);
    std::string out;
    EXPECT_EQ(rec.play(out), 2);
}

// The layer KEEP set in the first play is still current in the second play of another file. The
// colour 4 does not carry over, so the second POINT has no group 62.
TEST_F(PlayPlayer, StateCarriesAcrossPlaysButColoursStartAsNone) {
    DxrRecord l(DXR_LAYER);
    l.name("KEEP").i32(0);
    rec.add(l).add(int_record(DXR_COLOUR, 4)).add(point(0, 0));
    Tags first = rec.tags();
    EXPECT_EQ(first[2], Tag(62, "4"));
    TempDir d;
    Records next(d);
    next.add(point(0, 0));
    Tags second = next.tags();
    EXPECT_EQ(second, (Tags{{0, "POINT"}, {8, "KEEP"}, {10, "0"}, {20, "0"}}));
}

struct FailingSink final : DxfSink {
    int64_t start() override { return 0; }
    bool write(const char*, size_t) override { return false; }
    bool patch(int64_t, const char*, size_t) override { return false; }
};

TEST_F(PlayPlayer, AShortWriteIsStatusThreeAndNoOutputMeansSuccess) {
    rec.op(DXR_SECTION);
    FailingSink sink;
    // A sink that refuses writes gives status 3, while a null output plays with status 0.
    EXPECT_EQ(DxfPlayRecordsTo(rec.file(), &sink), 3);
    EXPECT_EQ(DxfPlayRecords(rec.file(), nullptr), 0);
}

TEST_F(PlayPlayer, ShortWriteIntoARealFileIsStatusThree) {
    rec.op(DXR_SECTION);
    BfilePtr out(bfopen(dir.file("out.dxf").c_str(), "wt"));
    ASSERT_NE(out, nullptr);
    // The first write into the file is made to fail, and faults are reset afterwards so later
    // tests write normally.
    bfile_fail_nth(BfileFault::Write, 1);
    EXPECT_EQ(DxfPlayRecords(rec.file(), out.get()), 3);
    bfile_fault_reset();
}

TEST_F(PlayPlayer, BackPatchesReachTextAlreadyWrittenToTheFile) {
    // R14 patches $HANDSEED at EOF. The 30000 vertices make the output large enough that the
    // patches reach text already written to the file.
    reset_player(1);
    DxrRecord hs(DXR_HEADER_STRING);
    hs.i32(9).name("$HANDSEED");
    DxrRecord hv(DXR_HEADER_INT);
    hv.i32(5).i32(0);
    DxrRecord poly(DXR_POLYLINE);
    poly.i32(0);
    rec.add(hs).add(hv).add(poly);
    for (int k = 0; k < 30000; ++k) {
        DxrRecord v(DXR_VERTEX);
        v.f64(k * 0.001).f64(1);
        rec.add(v);
    }
    rec.op(DXR_SEQEND).op(DXR_EOF);
    const std::string path = dir.file("out.dxf");
    {
        BfilePtr out(bfopen(path.c_str(), "wt"));
        ASSERT_NE(out, nullptr);
        // Six lead bytes come before the play, so the patches must land relative to the file and
        // after these bytes.
        ASSERT_EQ(bfwrite(out.get(), "lead\r\n", 6), 6);
        ASSERT_EQ(DxfPlayRecords(rec.file(), out.get()), 0);
        // After the play the file position must be back at the end, even after patching earlier
        // text.
        EXPECT_EQ(bftell(out.get()), bfsize(out.get()));
    }
    std::string text;
    {
        BfilePtr in(bfopen(path.c_str(), "rb"));
        ASSERT_NE(in, nullptr);
        text.resize(static_cast<size_t>(bfsize(in.get())));
        ASSERT_EQ(bfread(in.get(), text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    }
    ASSERT_EQ(text.substr(0, 6), "lead\r\n");
    Tags t = parse_tags(text.substr(6));
    EXPECT_EQ(t[0], Tag(9, "$HANDSEED"));
    // The handle seed is patched to "  1001", padded to six characters, and the polyline head's
    // group 90 is patched to the vertex count, 30000.
    EXPECT_EQ(t[1], Tag(5, "  1001"));
    EXPECT_EQ(t[8], Tag(90, " 30000"));
    EXPECT_EQ(t.back(), Tag(0, "EOF"));
}

TEST(PlayHelpers, CrLfConversionFixedNamesAndNear) {
    char text[64] = "a\nb\r\nc\r";
    DxfToCrlf(text);
    // Newlines become CR LF, and the trailing lone CR is dropped.
    EXPECT_STREQ(text, "a\r\nb\r\nc");
    char name[32] = "pad 1/A";
    DxfFixName(name);
    // The space and the slash both become underscores.
    EXPECT_STREQ(name, "pad_1_A");
    char accented[32] = "\xC4rger_\xE9-x";  // Ärger_é-x in Windows-1252
    DxfFixName(accented);
    // The hyphen becomes an underscore, while the high bytes are kept.
    EXPECT_STREQ(accented, "\xC4rger_\xE9_x");
    DxfPlayerReset();
    // Values 9e-8 apart are near, but values 2e-7 apart are not.
    EXPECT_EQ(DxfNear(1.0, 1.00000009), 1);
    EXPECT_EQ(DxfNear(1.0, 1.0000002), 0);
}

TEST(PlayHelpers, ReadStringCutsAtTheBufferAndLeavesTheRestUnread) {
    TempDir d;
    Records r(d);
    // raw writes the terminating NULs too: "abcdefgh" is 9 bytes and "xy" is 3.
    r.raw("abcdefgh", 9).raw("xy", 3);
    ASSERT_EQ(bfrewind(r.file()), 0);
    char buf[5];
    // A 5-byte buffer reads "abcd" and returns 5, leaving "efgh" and its NUL unread for
    // DxfSkipString, which then returns 0.
    EXPECT_EQ(DxfReadString(buf, 5, r.file()), 5);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(DxfSkipString(r.file()), 0);
    // The next string "xy" returns 2. At end of file the read returns -1 and the skip returns 2.
    EXPECT_EQ(DxfReadString(buf, 5, r.file()), 2);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(DxfReadString(buf, 5, r.file()), -1);
    EXPECT_EQ(DxfSkipString(r.file()), 2);
}

// A valid record of every opcode (TABLE with one entry of each playable
// type, text payloads with and without alignment, groups of each form).
void add_every_opcode(Records& r) {
    // The loop walks kDxrTable and skips unsupported kinds. Records whose shape needs entries or
    // optional parts are built by hand, and every other record is filled from its layout letters
    // i, d, n and s.
    for (int op = 0; op < kDxrOpCount; ++op) {
        const DxrInfo& info = kDxrTable[op];
        if (info.kind == DxrKind::Unsupported) continue;
        DxrRecord rec(static_cast<DxrOp>(op));
        switch (op) {
            case DXR_TABLE:
                rec.i32(DXR_TABLE_LAYER).i32(4);
                rec.i32(DXR_TABLE_LTYPE).name("DOT").name("Dotted").i32(1).f64(0.1).f64(0);
                rec.i32(DXR_TABLE_LAYER).name("1").i32(1).i32(-1).i32(0);
                rec.i32(DXR_TABLE_STYLE).name("S").f64(1).f64(1).f64(0).f64(1).i32(0).str("txt").str("");
                rec.i32(DXR_TABLE_APPID).name("APP");
                break;
            case DXR_TEXT:
                rec.f64(0).f64(0).f64(1).f64(30).f64(0.8).f64(0).str("T").name("S").i32(2).i32(1).f64(1).f64(1);
                break;
            case DXR_ATTDEF:
                rec.str("P").str("T").i32(0);
                rec.f64(0).f64(0).f64(1).f64(0).f64(1).f64(0).str("v").name("S").i32(0).i32(0);
                break;
            case DXR_ATTRIB:
                rec.str("T").i32(0).f64(0).f64(0).f64(1).f64(0).f64(1).f64(0).str("v").name("S").i32(0).i32(0);
                break;
            // This is a group of form 2 with a name and a description.
            case DXR_GROUP_BEGIN: rec.i32(2).str("G").str("a group"); break;
            case DXR_DICTIONARY: rec.i32(1).i32(0); break;
            default:
                for (char c : info.layout) {
                    if (c == 'i') rec.i32(1);
                    if (c == 'd') rec.f64(1.5);
                    if (c == 'n') rec.name("N");
                    if (c == 's') rec.str("s");
                }
        }
        r.add(rec);
    }
}

TEST_F(PlayPlayer, EveryOpcodePlaysInBothFlavours) {
    // The test runs both flavours. The group file is published after the records are built and
    // cleared before it closes at the end of the iteration.
    for (int r14 = 0; r14 <= 1; ++r14) {
        reset_player(r14);
        TempDir d;
        Records r(d);
        BfilePtr groups(bfopen(d.file("g._T3").c_str(), "w+b"));
        ASSERT_NE(groups, nullptr);
        add_every_opcode(r);
        g_dxf_group_file = groups.get();
        std::string text;
        EXPECT_EQ(r.play(text), 0) << "R" << (r14 ? 14 : 12);
        Tags t = parse_tags(text);
        // The play must yield more than 150 tags.
        EXPECT_GT(t.size(), 150u);
        g_dxf_group_file = nullptr;
    }
}

}  // namespace

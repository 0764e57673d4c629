// Text layout: pieces, positions and record kinds of TEXT elements, with and without width tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/text.h"
#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

// One record of the file as the text writers lay it out.
struct Rec {
    int op = -1;
    std::vector<std::string> strings;  // prompt and tag before the payload, then the text and the style
    std::vector<int32_t> ints;         // attribute flags, generation flags, justification; or the value
    std::vector<double> nums;          // x, y, height, rotation, width factor, obliquing angle
};

// Reads one byte at a time up to a NUL, which is consumed but not kept; at end of file it returns
// whatever it has read so far.
std::string read_string(BFILE* f) {
    std::string s;
    char c;
    while (bfread(f, &c, 1) == 1 && c != '\0') s += c;
    return s;
}

// Rewinds, then reads the file back as a four-byte opcode followed by fields laid out by that
// opcode. An ATTDEF reads its prompt and falls into ATTRIB, which reads the tag and the attribute
// flags and falls into TEXT. So an ATTDEF holds the strings prompt, tag, text and style and the
// ints attribute flags, generation flags and justification, while a TEXT holds only the last two
// of each.
std::vector<Rec> read_records(BFILE* f) {
    std::vector<Rec> out;
    // The writers leave the position at the end of what they wrote, so reading starts only after
    // this rewind.
    EXPECT_EQ(bfrewind(f), 0);
    int32_t op;
    // Stops when fewer than four bytes remain, so a clean end of file ends the list without a
    // failure.
    while (bfread(f, &op, 4) == 4) {
        Rec r;
        r.op = op;
        // Stays -1 only in a default-made Rec; read_records always sets it from the four bytes
        // read before the record's fields.
        auto i32 = [&] {
            int32_t v = 0;
            EXPECT_EQ(bfread(f, &v, 4), 4);
            r.ints.push_back(v);
        };
        switch (op) {
        case DXR_ATTRIBS_BEGIN:
        case DXR_ATTRIBS_END:
        // These three record kinds carry a single int and nothing else.
        case DXR_BLOCK_FLAGS: i32(); break;
        case DXR_ATTDEF: r.strings.push_back(read_string(f)); [[fallthrough]];
        case DXR_ATTRIB:
            r.strings.push_back(read_string(f));
            i32();
            [[fallthrough]];
        case DXR_TEXT: {
            for (int k = 0; k < 6; ++k) {
                double d = 0;
                EXPECT_EQ(bfread(f, &d, 8), 8);
                r.nums.push_back(d);
            }
            r.strings.push_back(read_string(f));
            // Unlike the text, the style name is a fixed field of kDxrNameSize bytes. It is kept
            // only up to its first NUL.
            char style[kDxrNameSize] = {};
            EXPECT_EQ(bfread(f, style, kDxrNameSize), kDxrNameSize);
            r.strings.push_back(style);
            i32();
            i32();
            EXPECT_EQ(r.ints.back(), 0) << "pieces are written left-justified";
            break;
        }
        // An opcode the reader does not know leaves the following bytes without framing, so the
        // test fails here and returns the records read before it.
        default: ADD_FAILURE() << "unexpected opcode " << op; return out;
        }
        out.push_back(r);
    }
    return out;
}

// SetUp clears the global keys, the element and the text state, and points both the writers'
// output and the text buffer at this fixture. TearDown clears them again and resets the player, so
// no table, attribute sequence or key carries over into the next test.
class TextLayout : public testing::Test {
protected:
    void SetUp() override {
        g_dxf_keys = {};
        g_dxf_el = {};
        DxfTextReset();
        // Ten database units make one user unit, so a position of (10, 20) is written as (1.0,
        // 2.0).
        g_dxf_el.dbu_per_uu = 10.0;
        // Opened for update so that read_records can rewind the same handle and read back what the
        // writers put there.
        rec.reset(bfopen(dir.file("t._T2").c_str(), "w+b"));
        ASSERT_NE(rec, nullptr);
        g_dxf_el.out_file = rec.get();
        // The block writer takes its string from buf, which text() fills. TearDown clears this
        // pointer before buf goes away with the fixture.
        g_dxf_files.text_buf = buf;
    }
    void TearDown() override {
        g_dxf_files.text_buf = nullptr;
        g_dxf_keys = {};
        g_dxf_el = {};
        DxfTextReset();
        DxfPlayerReset();
    }
    // Codes to (width, height); the table runs up to the largest code.
    void widths(int font, const std::map<int, std::pair<int, int>>& cells) {
        // The table runs from code 1 up to the largest code given, and missing codes get width and
        // height 0. With A=65 and B=66, n is 66 and the record holds font, 66 and then 132 ints,
        // of which the first 128 are zero.
        int n = cells.empty() ? 0 : cells.rbegin()->first;
        std::vector<int32_t> v{font, n};
        for (int c = 1; c <= n; ++c) {
            auto it = cells.find(c);
            v.push_back(it == cells.end() ? 0 : it->second.first);
            v.push_back(it == cells.end() ? 0 : it->second.second);
        }
        raw_widths(v);
    }
    void raw_widths(const std::vector<int32_t>& v) {
        // A width table travels as a FONT_WIDTHS element whose XY list is font, count, then a
        // width and height pair for each code. The element and count are cleared afterwards so the
        // next call starts from nothing.
        g_dxf_el.element = DXF_EL_FONT_WIDTHS;
        g_dxf_el.xy = v;
        g_dxf_el.xy_count = static_cast<int>(v.size());
        ASSERT_EQ(DxfWriteTextElement(), 0);
        g_dxf_el.element = DXF_EL_NONE;
        g_dxf_el.xy_count = 0;
    }
    struct Text {
        const char* s;
        int32_t x = 0, y = 0;  // database units, 10 to the user unit
        double mag = 1.0;
        double angle = 0.0;
        int presentation = 0;
        int strans = 0;
        int elflags = 0;
    };
    // What pass one does from the TEXT's XY record to its ENDEL.
    void text(const Text& t) {
        // Two calls in pass one's order. The XY call carries the position, and then, with the
        // string, magnification, angle and flags in place, the block writer lays the text out.
        g_dxf_el.element = DXF_EL_TEXT;
        g_dxf_el.xy = {t.x, t.y};
        g_dxf_el.xy_count = 2;
        ASSERT_EQ(DxfWriteTextElement(), 0);
        g_dxf_el.xy_count = 0;
        std::snprintf(buf, sizeof buf, "%s", t.s);
        g_dxf_el.xscale = g_dxf_el.yscale = t.mag;
        g_dxf_el.angle = t.angle;
        g_dxf_el.elflags = t.elflags;
        int p = t.presentation;
        // Only the top two strans bits pass; in these tests 0x4000 means backward and 0x8000
        // upside down. The presentation word splits into two-bit fields: bits 0–1 horizontal, 2–3
        // vertical, 4–5 font. For kRight | kBottom | (2 << 4) = 42 the three values are 2, 2 and
        // 2.
        ASSERT_EQ(DxfWriteTextBlock(t.strans & 0xC000, p & 3, (p >> 2) & 3, (p >> 4) & 3), 0);
        g_dxf_el.element = DXF_EL_NONE;
        g_dxf_el.elflags = 0;
    }
    std::vector<Rec> records() { return read_records(rec.get()); }
    // Piece texts with their x and y.
    struct Placed {
        std::string s;
        double x, y;
    };
    // Keeps only TEXT records, so attribute and block records do not shift the piece indices.
    std::vector<Placed> placed() {
        std::vector<Placed> p;
        for (const Rec& r : records()) {
            if (r.op == DXR_TEXT) p.push_back({r.strings[0], r.nums[0], r.nums[1]});
        }
        return p;
    }
    void expect_placed(const std::vector<Placed>& want) {
        std::vector<Placed> got = placed();
        // Stops here on a count mismatch, so the loop below never indexes past either list.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].s, want[i].s) << "piece " << i;
            EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << "piece " << i << " " << want[i].s;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << "piece " << i << " " << want[i].s;
        }
    }

    TempDir dir;
    BfilePtr rec;
    char buf[kDxfTextBufSize] = {};
};

// The vertical values 0, 1 and 2 sit in bits 2–3. Horizontal values sit in bits 0–1, where left is
// 0.
constexpr int kTop = 0, kMiddle = 4, kBottom = 8;  // vertical justification in the presentation word
constexpr int kCentre = 1, kRight = 2;

TEST_F(TextLayout, WithoutAWidthTableTheWholeStringIsOneTextAtTheOrigin) {
    g_dxf_keys.tscale[0] = 3.0;  // not applied without a table
    // The literal is split after \x0e so that D is not taken into the hex escape.
    text({"A\rB\tC\x0e" "D\x17", 10, 20, 2.5, 30.0, kRight | kBottom});
    std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].op, DXR_TEXT);
    // Position (10, 20) becomes (1, 2), the height is MAG 2.5 with the font scale of 3 unused, and
    // the width factor is 1. Right-bottom moves nothing, because without widths the writer cannot
    // measure the string.
    EXPECT_EQ(r[0].nums, (std::vector<double>{1.0, 2.0, 2.5, 30.0, 1.0, 0.0}));
    // Control characters stay in the one piece, in the caret form of DXF.
    EXPECT_EQ(r[0].strings, (std::vector<std::string>{"A^MB^IC^ND^W", "FONT0"}));
    EXPECT_EQ(r[0].ints, (std::vector<int32_t>{0, 0}));
}

TEST_F(TextLayout, CaretIsFollowedByABlankInTextsAndTags) {
    // The first call gives plain TEXT. The second, with element flag 0x80 and attflag 0, gives a
    // BLOCK_FLAGS record and then an ATTDEF whose prompt, upper-cased tag and text all get the
    // blank after the caret.
    text({"x^2"});
    g_dxf_keys.attflag = 0;
    text({"a^b", 0, 0, 1.0, 0.0, 0, 0, 0x80});
    std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].strings[0], "x^ 2");
    EXPECT_EQ(r[1].op, DXR_BLOCK_FLAGS);
    EXPECT_EQ(r[2].op, DXR_ATTDEF);
    EXPECT_EQ(r[2].strings, (std::vector<std::string>{"a^ b", "A^ B", "a^ b", "FONT0"}));
}

TEST_F(TextLayout, LineWidthsAndHeights) {
    g_dxf_keys.tspc = 1.4;
    widths(0, {{'A', {10, 10}}, {'B', {5, 12}}, {'C', {7, 1}}, {'D', {3, 1}}});
    const DxfWidthTable& t = *DxfTextWidthTable(0);
    struct Case {
        const char* line;
        double width, height;
    } cases[] = {
        {"AB", 15, 12},
        {"AB\x17" "C\tD", 22, 12},       // tab stop at 15: C ends at 22, the tab goes back to 15
        {"A\tB", 15, 12},                // a tab without a stop does nothing
        {"A\x0e" "B", 15, 12 + 8},       // a shift adds TSPC / 2 of the height
        {"A\x0e" "B\x0f", 15, 12 + 16},  // both add TSPC
        {"Z", 0, 0},                     // beyond the table
    };
    // In the second case, A and B reach 15 and \x17 sets a stop there. C ends at 22, the tab
    // returns to 15 and D ends at 18, so the width is the furthest reached, 22. "Z" is code 90,
    // past the table's 68, so it counts 0.
    for (const Case& c : cases) {
        EXPECT_EQ(DxfTextLineWidth(c.line, t), c.width) << c.line;
        EXPECT_EQ(DxfTextLineHeight(c.line, t), c.height) << c.line;
    }
}

TEST_F(TextLayout, TwoLinesOfHeightTenSpanTwentyFourUnits) {
    widths(0, {{'A', {10, 10}}});
    g_dxf_keys.shxsiz[0] = 10;  // MAG 1: one table unit is 0.1
    // Each line's cell is 10 table units, which is 1 user unit. The lines are 1.4 apart, so the
    // block spans 1 + 1.4 = 2.4. The trailing CR adds no third piece.
    text({"A\rA\r", 0, 0, 1.0, 0.0, kBottom});
    // Bottom: the last base line on the origin, the first TSPC line heights above it.
    expect_placed({{"A", 0, 1.4}, {"A", 0, 0}});
    // A fresh file, so that the next expectation reads only its own records. out_file must follow
    // the new handle.
    rec.reset(bfopen(dir.file("t2._T2").c_str(), "w+b"));
    g_dxf_el.out_file = rec.get();
    text({"A\rA", 0, 0, 1.0, 0.0, kTop});
    // Top: the whole 2.4 span hangs below the origin, so each base line drops by 2.4. Middle drops
    // by half of that, 1.2.
    expect_placed({{"A", 0, 1.4 - 2.4}, {"A", 0, -2.4}});
    rec.reset(bfopen(dir.file("t3._T2").c_str(), "w+b"));
    g_dxf_el.out_file = rec.get();
    text({"A\rA", 0, 0, 1.0, 0.0, kMiddle});
    expect_placed({{"A", 0, 1.4 - 1.2}, {"A", 0, -1.2}});
}

TEST_F(TextLayout, JustificationAndRotation) {
    widths(0, {{'A', {10, 10}}});
    g_dxf_keys.shxsiz[0] = 10;
    struct Case {
        int presentation;
        double angle;
        int strans;
        double x, y;
        int gen;
    } cases[] = {
        {kRight | kBottom, 0.0, 0, -20, 0, 0},      // 100 units at MAG 2 and cell 10
        {kCentre | kBottom, 0.0, 0, -10, 0, 0},
        {kRight | kBottom, 0.05, 0, -20, 0, 0},     // below 0.1 degrees: not rotated
        {kRight | kBottom, 90.0, 0, 0, -20, 0},
        {kRight | kBottom, 0.0, 0x4000, 20, 0, 2},  // backward: the offset turns round
        {kBottom, 0.0, 0x8000, 0, 0, 4},
        {kTop, 0.0, 0x8000, 0, 2, 4},               // upside down: the block hangs above
        {kTop, 0.0, 0, 0, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "presentation " << c.presentation << " angle " << c.angle
                                        << " strans " << c.strans);
        rec.reset(bfopen(dir.file("j._T2").c_str(), "w+b"));
        g_dxf_el.out_file = rec.get();
        // Ten A's are 100 table units. At MAG 2 over a cell of 10 that is 20 user units, so from
        // (5, 7) right justification moves x by -20 and centre by -10. At 90 degrees that offset
        // turns into y, backward reverses it, and top drops y by the height of 2.
        text({"AAAAAAAAAA", 50, 70, 2.0, c.angle, c.presentation, c.strans});
        std::vector<Rec> r = records();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].nums[0], 5 + c.x, 1e-9);
        EXPECT_NEAR(r[0].nums[1], 7 + c.y, 1e-9);
        EXPECT_EQ(r[0].nums[2], 2.0);
        EXPECT_EQ(r[0].nums[3], c.angle);
        // Generation flags: 2 for backward and 4 for upside down, as the rows expect.
        EXPECT_EQ(r[0].ints[0], c.gen);
    }
}

TEST_F(TextLayout, TabStopsAndShifts) {
    widths(0, {{'A', {10, 10}}, {'B', {5, 10}}, {'C', {7, 10}}, {'D', {3, 10}}});
    g_dxf_keys.shxsiz[0] = 10;
    g_dxf_keys.tratio = 2.0;  // advances scale with the width factor, heights do not
    // With width factor 2, A and B give 15 × 0.1 × 2 = 3.0, where \x17 sets the stop. C starts at
    // 3.0, and the tab brings D back to 3.0.
    text({"AB\x17" "C\tD", 0, 0, 1.0, 0.0, kBottom});
    expect_placed({{"AB", 0, 0}, {"C", 3.0, 0}, {"D", 3.0, 0}});

    // Superscript and subscript: line height 10 + 14 = 24, shift d = 0.7 * 24 / 2.4 * 0.1,
    // and the base line rises by d.
    rec.reset(bfopen(dir.file("s._T2").c_str(), "w+b"));
    g_dxf_el.out_file = rec.get();
    g_dxf_keys.tratio = 1.0;
    text({"A\x0e" "B\x0f\x0f" "C\x0e" "D", 0, 0, 1.0, 0.0, kBottom});
    // Here d is 0.7. Up and down shifts move the base line by d each: B is at 0.7 + 0.7, and after
    // two downs C is at 0. The x values add 1.0, then 0.5, then 0.7.
    expect_placed({{"A", 0, 0.7}, {"B", 1.0, 1.4}, {"C", 1.5, 0.0}, {"D", 2.2, 0.7}});

    // Superscript alone: height 10 + 7 = 17, d = 0.7 * 17 / 2.4 * 0.1 from the base line.
    rec.reset(bfopen(dir.file("u._T2").c_str(), "w+b"));
    g_dxf_el.out_file = rec.get();
    text({"A\x0e" "B", 0, 0, 1.0, 0.0, kBottom});
    expect_placed({{"A", 0, 0}, {"B", 1.0, 0.7 * 17 / 2.4 * 0.1}});
}

TEST_F(TextLayout, FontScaleStyleAndCellSize) {
    widths(2, {{'A', {10, 10}}});
    g_dxf_keys.tscale[2] = 3.0;
    g_dxf_keys.shxsiz[2] = 5;
    std::snprintf(g_dxf_keys.style[2], kDxfStyleNameSize, "ROMAN");
    // The font field 2 in bits 4–5 selects the table, scale, cell size and style set for font 2.
    text({"AA", 0, 0, 2.0, 0.0, kRight | kBottom | (2 << 4)});
    std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].nums[2], 6.0);                 // MAG times the font's scale
    // The height is 6, so a table unit is 6 / 5. AA is 20 units, so right justification moves x by
    // -24.
    EXPECT_NEAR(r[0].nums[0], -20 * 6.0 / 5, 1e-9);
    EXPECT_EQ(r[0].strings[1], "ROMAN");
}

TEST_F(TextLayout, AttributeSequenceOpensAndCloses) {
    g_dxf_keys.attflag = 8;
    // Flag 0x40 opens an attribute sequence. The text becomes an attribute with tag PIN, its
    // upper-cased text, and flags 8 | 1.
    text({"pin", 0, 0, 1.0, 0.0, 0, 0, 0x40 | 1});
    text({"net"});                     // the open sequence takes it
    std::snprintf(g_dxf_keys.tagstr, kDxfTagSize, "Ref");
    // Flag 0x20 closes the sequence after this attribute. With tagstr set, the tag is REF and the
    // value keeps its case.
    text({"u1", 0, 0, 1.0, 0.0, 0, 0, 0x20});
    text({"plain"});
    std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].op, DXR_ATTRIBS_BEGIN);
    EXPECT_EQ(r[0].ints[0], 1);
    EXPECT_EQ(r[1].op, DXR_ATTRIB);
    EXPECT_EQ(r[1].strings[0], "PIN");
    EXPECT_EQ(r[1].ints[0], 9);
    EXPECT_EQ(r[2].op, DXR_ATTRIB);
    EXPECT_EQ(r[2].strings[0], "NET");
    EXPECT_EQ(r[2].ints[0], 8);
    EXPECT_EQ(r[3].op, DXR_ATTRIB);
    EXPECT_EQ(r[3].strings[0], "REF");
    EXPECT_EQ(r[3].strings[1], "u1");
    EXPECT_EQ(r[4].op, DXR_ATTRIBS_END);
    // The closing record holds 3, the number of attributes inside the sequence. In the next test
    // it holds 2.
    EXPECT_EQ(r[4].ints[0], 3);
    EXPECT_EQ(r[5].op, DXR_TEXT);
}

TEST_F(TextLayout, AttributeOverSeveralPiecesOpensOnTheFirstAndClosesOnTheLast) {
    widths(0, {{'A', {10, 10}}});
    // The tabs split the string into four pieces, but only the two that are not empty are written:
    // the first opens the sequence and the last closes it.
    text({"\tA\x17" "A\t", 0, 0, 1.0, 0.0, 0, 0, 0x40 | 0x20});  // empty pieces at both ends
    std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].op, DXR_ATTRIBS_BEGIN);
    EXPECT_EQ(r[1].op, DXR_ATTRIB);
    EXPECT_EQ(r[2].op, DXR_ATTRIB);
    EXPECT_EQ(r[3].op, DXR_ATTRIBS_END);
    EXPECT_EQ(r[3].ints[0], 2);
}

TEST_F(TextLayout, AttributeDefinitionFlags) {
    g_dxf_keys.attflag = 8;
    // Flag 0x80 makes a definition, led by BLOCK_FLAGS 2. Its flags are attflag 8, while the next
    // definition, with element flag 1, gets 1.
    text({"prompt", 0, 0, 1.0, 0.0, 0, 0, 0x80});
    text({"hidden", 0, 0, 1.0, 0.0, 0, 0, 1});
    // Resetting the attribute state writes no record, so the count stays at 4.
    DxfTextResetAttributes();
    std::vector<Rec> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].op, DXR_BLOCK_FLAGS);
    EXPECT_EQ(r[0].ints[0], 2);
    EXPECT_EQ(r[1].op, DXR_ATTDEF);
    EXPECT_EQ(r[1].strings, (std::vector<std::string>{"prompt", "PROMPT", "prompt", "FONT0"}));
    EXPECT_EQ(r[1].ints[0], 8);
    EXPECT_EQ(r[3].op, DXR_ATTDEF);
    EXPECT_EQ(r[3].ints[0], 1);
}

TEST_F(TextLayout, WidthTablesAreCutToTheirValuesAndReplaced) {
    // Only complete pairs count: two are present, so code 1 gets (4, 5) and code 2 gets (6, 7).
    // cell is indexed by the code itself.
    raw_widths({1, 100, 4, 5, 6, 7});  // claims 100 codes, holds 2
    const DxfWidthTable* t = DxfTextWidthTable(1);
    ASSERT_TRUE(t->present);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(t->cell[2], (std::array<int32_t, 2>{6, 7}));
    // Loading font 1 again replaces the table, so code 2, which is now beyond the count, reads as
    // zeros.
    raw_widths({1, 1, 9, 9});
    EXPECT_EQ(t->count, 1);
    EXPECT_EQ(t->cell[2], (std::array<int32_t, 2>{0, 0}));
    // Font 4 and font -1 are out of range and change nothing. A record with only a font number
    // leaves font 0 without a table.
    raw_widths({4, 1, 9, 9});    // no such font
    raw_widths({-1, 1, 9, 9});
    raw_widths({0});
    EXPECT_FALSE(DxfTextWidthTable(0)->present);
    EXPECT_EQ(DxfTextWidthTable(4), nullptr);
}

TEST_F(TextLayout, FontAssignSetsOrEmptiesTheFontFile) {
    DxfSetFontFile(2, "romans");
    EXPECT_STREQ(g_dxf_keys.font[2], "romans");
    g_dxf_keys.ptype = 1;
    // With ptype 1, a font file assignment empties the name instead of setting it.
    DxfSetFontFile(2, "other");
    EXPECT_STREQ(g_dxf_keys.font[2], "");
    // Font 7 is out of range. Font 0 keeps its "txt".
    DxfSetFontFile(7, "x");
    EXPECT_STREQ(g_dxf_keys.font[0], "txt");
}

TEST_F(TextLayout, PiecesPlayAsTextEntities) {
    widths(0, {{'A', {10, 10}}});
    g_dxf_keys.shxsiz[0] = 10;
    // With a table, the tab splits the line into two pieces, and the caret in the first is spaced.
    text({"A^\tA", 0, 0, 1.0, 0.0, kBottom});
    reset_player(0);
    DxfStringSink sink;
    ASSERT_EQ(bfrewind(rec.get()), 0);
    // Playing the record file through the player gives DXF text, whose group codes are counted.
    ASSERT_EQ(DxfPlayRecordsTo(rec.get(), &sink), 0);
    Tags t = parse_tags(sink.text);
    EXPECT_EQ(std::count(t.begin(), t.end(), Tag(0, "TEXT")), 2);  // the tab parts them
    EXPECT_NE(std::find(t.begin(), t.end(), Tag(1, "A^ ")), t.end());
}

}  // namespace

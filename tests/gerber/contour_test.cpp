// Contour-text reader: header units, contours, voids, open polylines, arcs and circles as blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gerber/blocks.h"
#include "gerber/contour.h"
#include "helpers.h"

namespace {

std::string header(int unit_code) {
    std::string h;
    for (int i = 1; i <= 20; ++i) h += i == 7 ? std::to_string(unit_code) + "\r\n" : "header line " + std::to_string(i) + "\r\n";
    return h;
}

class ContourTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitGerberReader();
        // Format 3.4 puts four decimals in a file unit, so 1 unit of length becomes 10000.
        ASSERT_EQ(SetCoordinateFormat("3.4"), 0);
    }
    void TearDown() override { CloseGerberInput(); }
    // Opens body text behind a header of the unit code; the blocks until the end.
    std::vector<BlockRec> run(const std::string& body, int unit = 2, int* end_code = nullptr) {
        std::string p = dir.write("c.MSK", header(unit) + body);
        EXPECT_EQ(OpenGerberInput(p.c_str(), 0), 0);
        std::vector<BlockRec> out;
        int rc;
        while ((rc = ReadGerberBlock()) == 0) out.push_back(capture());
        if (end_code) *end_code = rc;
        return out;
    }
    TempDir dir;
};

TEST_F(ContourTest, ExtensionChoosesTheReader) {
    // Only the last path part's extension counts, whatever its case. MskMode follows the result of
    // the most recent IsMskFile call.
    EXPECT_EQ(IsMskFile("/a/b/board.MsK"), 1);
    EXPECT_EQ(MskMode(), 1);
    EXPECT_EQ(IsMskFile("/a/b.msk/board.gbr"), 0);
    EXPECT_EQ(IsMskFile("board.mskx"), 0);
    EXPECT_EQ(MskMode(), 0);
}

TEST_F(ContourTest, ShortHeaderIsInvalidData) {
    std::string h = header(2);
    std::string p = dir.write("short.msk", h.substr(0, h.size() - 2));  // line 20 has no line feed
    // 3 marks invalid data. Both a header whose twentieth line has no line feed and a three-line
    // file are refused.
    EXPECT_EQ(OpenGerberInput(p.c_str(), 0), 3);
    p = dir.write("tiny.msk", "1\n2\n3\n");
    EXPECT_EQ(OpenGerberInput(p.c_str(), 0), 3);
}

struct UnitCase {
    int code;
    int reader_units;  // 0 inch, 1 mm
    double value;
    // The expected x in file units of format 3.4.
    int32_t expect;
};

class ContourUnits : public ContourTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(ContourUnits, ValueBecomesFileUnits) {
    const UnitCase& c = GetParam();
    SetDefaultUnits(c.reader_units ? "mm" : "inch");
    auto blocks = run("Filled X=" + std::to_string(c.value) + " Y=0\n", c.code);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].ex, c.expect);
}

// Worked through format 3.4: 1.25 inch becomes 12500, and 0.5 feet is 6 inch, which becomes 60000.
INSTANTIATE_TEST_SUITE_P(Codes, ContourUnits,
                         ::testing::Values(UnitCase{1, 0, 250, 2500},        // mil, format 3.4
                                           UnitCase{2, 0, 1.25, 12500},      // inch
                                           UnitCase{4, 0, 25.4, 10000},      // mm into inch
                                           UnitCase{4, 1, 2.5, 25000},       // mm into mm
                                           UnitCase{7, 0, 0.5, 60000},       // feet
                                           UnitCase{3, 1, 1000, 10000},      // micron into mm
                                           UnitCase{9, 0, 0.3, 3000}));     // unknown: the unit in force

TEST_F(ContourTest, FilledContourClosesToItsStart) {
    // The End_CC point (0, 0.5) is drawn, followed by one more draw that closes back to the start
    // (0, 0).
    auto b = run("Filled X=0 Y=0\nConn_Pnt X=1 Y=0\nConn_Pnt X=1 Y=1\nConn_Pnt X=0 Y=1\nEnd_CC X=0 Y=0.5\n");
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0].action, kActionMove);
    EXPECT_EQ(b[0].ap, kFilledAreaIndex);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(b[i].action, kActionDraw) << i;
        EXPECT_EQ(b[i].interp, kLinear) << i;
        EXPECT_EQ(b[i].ap, kFilledAreaIndex) << i;
    }
    EXPECT_EQ(b[4].ey, 5000);
    EXPECT_EQ(b[5].sx, 0);
    EXPECT_EQ(b[5].sy, 5000);
    EXPECT_EQ(b[5].ex, 0);
    EXPECT_EQ(b[5].ey, 0);
}

TEST_F(ContourTest, EndAtStartAddsNoClosingDrawAndRepeatsAreDropped) {
    // The repeated (1, 0) is dropped. End_CC ends at the start, so no closing draw is added, which
    // leaves 4 blocks.
    auto b = run("Empty X=0 Y=0\nConn_Pnt X=1 Y=0\nConn_Pnt X=1 Y=0\nConn_Pnt X=1 Y=1\nEnd_CC X=0 Y=0\n");
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].ap, kVoidIndex);
    EXPECT_EQ(b[3].ex, 0);
    EXPECT_EQ(b[3].ey, 0);
}

TEST_F(ContourTest, OpenPolylineUsesD10) {
    // Open starts a polyline on index 0 with a move from wherever the Filled line left off.
    auto b = run("Filled X=5 Y=5\nOpen X=0 Y=0\nConn_Pnt X=2 Y=0\nEnd_OC X=2 Y=2\n");
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[1].action, kActionMove);
    EXPECT_EQ(b[1].ap, 0);
    EXPECT_EQ(b[2].ap, 0);
    EXPECT_EQ(b[3].ex, 20000);
    EXPECT_EQ(b[3].ey, 20000);
}

TEST_F(ContourTest, CircleIsAMoveAndAFullCounterClockwiseArc) {
    // For Circle X=1 Y=1 with R=0.5, the move goes to (0.5, 1). The full arc's offset i of 5000
    // points 0.5 to the right, to the centre.
    auto b = run("Circle X=1 Y=1\nEnd_Cir R=0.5 Q=0\nEnd_CC X=7 Y=7\n");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].action, kActionMove);
    EXPECT_EQ(b[0].ex, 5000);
    EXPECT_EQ(b[0].ey, 10000);
    EXPECT_EQ(b[0].ap, kFilledAreaIndex);
    EXPECT_EQ(b[1].action, kActionDraw);
    EXPECT_EQ(b[1].interp, kCounterClockwise);
    EXPECT_EQ(b[1].sx, 5000);
    EXPECT_EQ(b[1].ex, 5000);
    EXPECT_EQ(b[1].ey, 10000);
    EXPECT_EQ(b[1].i, 5000);
    EXPECT_EQ(b[1].j, 0);
    EXPECT_EQ(b[1].ap, kFilledAreaIndex);
    // End_OC after a circle adds no block either.
    b = run("Circle X=1 Y=1\nEnd_Cir R=0.5 Q=0\nEnd_OC X=7 Y=7\n");
    EXPECT_EQ(b.size(), 2u);
}

TEST_F(ContourTest, HoleUsesTheVoid) {
    auto b = run("Hole X=0 Y=0\nEnd_Cir R=1 Q=0\n");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].ap, kVoidIndex);
    EXPECT_EQ(b[1].ap, kVoidIndex);
    // R=1 becomes an offset of 10000.
    EXPECT_EQ(b[1].i, 10000);
}

TEST_F(ContourTest, ArcWithNegativeSweepIsClockwiseQuarterTurn) {
    // From (1, 0) about (0, 0), -90 degrees: ends at (0, -1).
    auto b = run("Filled X=1 Y=0\nArc R=1 A=-90\nCenter X=0 Y=0\nArc R=1 A=450\nCenter X=0 Y=0\n");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[1].interp, kClockwise);
    EXPECT_EQ(b[1].action, kActionDraw);
    // i of -10000 puts the centre one unit to the left of the start (1, 0).
    EXPECT_EQ(b[1].i, -10000);
    EXPECT_EQ(b[1].j, 0);
    EXPECT_EQ(b[1].ex, 0);
    EXPECT_EQ(b[1].ey, -10000);
    // 450 degrees reduces to 90: counter-clockwise from (0, -1) to (1, 0).
    EXPECT_EQ(b[2].interp, kCounterClockwise);
    EXPECT_EQ(b[2].sx, 0);
    EXPECT_EQ(b[2].sy, -10000);
    EXPECT_EQ(b[2].ex, 10000);
    EXPECT_EQ(b[2].ey, 0);
}

TEST_F(ContourTest, CenterWithoutArcIsPassedOver) {
    // A Center line with no Arc before it adds no block, and the next Conn_Pnt draws a straight
    // line.
    auto b = run("Filled X=1 Y=0\nCenter X=0 Y=0\nConn_Pnt X=2 Y=0\n");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].interp, kLinear);
    EXPECT_EQ(b[1].ex, 20000);
}

TEST_F(ContourTest, LayerNameEndsTheImage) {
    int rc = 0;
    auto b = run("Filled X=0 Y=0\nLayer_Name \"top\"\nConn_Pnt X=1 Y=0\n", 2, &rc);
    EXPECT_EQ(b.size(), 1u);
    // A layer name in both quotes stops reading with -2 before the following point.
    EXPECT_EQ(rc, -2);
    // Without both quotes the line is passed over.
    b = run("Filled X=0 Y=0\nLayer_Name \"top\nConn_Pnt X=1 Y=0\n", 2, &rc);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(rc, -1);
}

TEST_F(ContourTest, KeywordsAreExactAndNeedTwoValues) {
    auto b = run("filled X=0 Y=0\nFilled X=3\nFilledX=1 Y=1\nFilled=4 Y=0\nConn_Pnt X=9 Y=9");
    // "filled" lower case, one value, an unknown word; "Filled=4 Y=0" is a keyword ended by '='
    // whose first value is behind that '='; the last line has no line feed and is not read.
    ASSERT_EQ(b.size(), 1u);
    // Only "Filled=4 Y=0" makes a block: 4 becomes 40000.
    EXPECT_EQ(b[0].ex, 40000);
    EXPECT_EQ(b[0].ey, 0);
}

TEST_F(ContourTest, LongLineIsReadInPieces) {
    std::string pad(1100, 'x');
    auto b = run("Filled X=0 Y=0\n" + pad + "Conn_Pnt X=1 Y=1\n");
    // The 1023 first characters are one line; the rest starts with "xx...Conn_Pnt", unknown.
    EXPECT_EQ(b.size(), 1u);
    // With exactly 1023 x characters the first piece ends just before Conn_Pnt, which then starts
    // a line of its own and is read.
    b = run("Filled X=0 Y=0\n" + std::string(1023, 'x') + "Conn_Pnt X=1 Y=1\n");
    EXPECT_EQ(b.size(), 2u);
}

}  // namespace

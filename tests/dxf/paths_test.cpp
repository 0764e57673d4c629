// Path writer: pens by path type, rectangular tools as SOLIDs and bands, by the areas they cover.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dxf/pass1/paths.h"
#include "geometry_fixture.h"

namespace {

using namespace geomtest;

// Tests DxfWritePath by the geometry it emits. Each case sets up one PATH element through the
// WriterTest fixture, writes it, and measures the polylines and SOLIDs in the resulting drawing by
// count, closure and filled area. The path type in g_dxf_keys.ptype and the FILLON key choose
// between pens with butt, round or square ends and rectangular tools from the tool table, which
// tools() fills directly instead of through TOOLCOUNT. Areas are in square user units, and the
// expected values imply 10 database units per user unit, so the 100-unit trace of width 10 is 10
// long and 1 wide.
class Paths : public WriterTest {
protected:
    void path(int ptype, int32_t w, std::vector<int32_t> pts) {
        element(DXF_EL_PATH, std::move(pts));
        width(w);
        g_dxf_keys.ptype = ptype;
    }
    void tools(std::vector<int32_t> wh) {
        // toolcount counts pairs, so {20, 10} is one tool 20 wide and 10 high; filled and
        // allocated mark the table as complete.
        g_dxf_keys.toolcount = static_cast<int>(wh.size() / 2);
        g_dxf_tools.values = std::move(wh);
        g_dxf_tools.filled = static_cast<int>(g_dxf_tools.values.size());
        g_dxf_tools.allocated = true;
    }
};

struct PenCase {
    const char* name;
    int ptype;
    int fillon;
    int toolcount;
    double area;    // square user units of the trace (0,0)-(100,0) of width 10
    int polylines;  // how many polylines it becomes
};

class PathPen : public Paths, public testing::WithParamInterface<PenCase> {};

TEST_P(PathPen, AreaOfATwoPointTrace) {
    const PenCase& c = GetParam();
    g_dxf_keys.fillon = c.fillon;
    if (c.toolcount == 0) {
        // With a toolcount of 0 the table is left empty; otherwise it holds one 40 x 40 tool.
        tools({});
    } else {
        tools({40, 40});
    }
    path(c.ptype, 10, {0, 0, 100, 0});
    ASSERT_EQ(DxfWritePath(0), 0);
    Drawing d = drawing();
    EXPECT_EQ(static_cast<int>(d.polylines.size()), c.polylines);
    EXPECT_TRUE(d.solids.empty());
    EXPECT_NEAR(filled_area(d), c.area, 0.01);
}

// Round ends add two half discs of radius 0.5, pi x 0.25 in all, while square ends extend each end
// by half the width, giving 11 x 1. Type 3 with no tool and type 4 with one tool both fall back to
// the butt area of 10.
INSTANTIATE_TEST_SUITE_P(
    Types, PathPen,
    testing::Values(PenCase{"Butt", 0, 1, 0, 10.0, 1}, PenCase{"Round", 1, 1, 0, 10.0 + M_PI * 0.25, 3},
                    PenCase{"Square", 2, 1, 0, 11.0, 1}, PenCase{"ButtOutline", 0, 0, 0, 10.0, 1},
                    PenCase{"RoundOutline", 1, 0, 0, 10.0 + M_PI * 0.25, 1},
                    PenCase{"SquareOutline", 2, 0, 0, 11.0, 1},
                    // No tool behind the path type: a butt-ended wide polyline of its width.
                    PenCase{"ToolTypeWithoutTools", 3, 1, 0, 10.0, 1},
                    PenCase{"AboveTheTools", 4, 1, 1, 10.0, 1},
                    PenCase{"AboveTheToolsUnfilled", 4, 0, 1, 10.0, 1}),
    [](const testing::TestParamInfo<PenCase>& i) { return i.param.name; });

TEST_F(Paths, RoundOutlineHasRoundCaps) {
    g_dxf_keys.fillon = 0;
    path(1, 10, {0, 0, 100, 0});
    ASSERT_EQ(DxfWritePath(0), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_TRUE(d.polylines[0].closed);
    // The outline is a single closed polyline whose area includes both round caps.
    EXPECT_NEAR(std::fabs(polyline_area(d.polylines[0])), 10.0 + M_PI * 0.25, 1e-9);
}

TEST_F(Paths, RectangularToolGivesSolidsAndABand) {
    tools({20, 10});
    path(3, 7, {0, 0, 100, 0});
    ASSERT_EQ(DxfWritePath(0), 0);
    Drawing d = drawing();
    // One rectangle SOLID at each end with the band between them. The width of 7 plays no part
    // once a tool applies.
    ASSERT_EQ(d.solids.size(), 3u);
    EXPECT_TRUE(d.polylines.empty());
    // The band runs through the corners (x + 10, y - 5) and (x + 10, y + 5) of both rectangles.
    const auto& band = d.solids[1];
    expect_pt(band[0].x, band[0].y, 1.0, -0.5);
    expect_pt(band[1].x, band[1].y, 1.0, 0.5);
    expect_pt(band[2].x, band[2].y, 11.0, -0.5);
    expect_pt(band[3].x, band[3].y, 11.0, 0.5);
    // Together: from x = -10 to 110, 10 high.
    EXPECT_NEAR(filled_area(d), 12.0, 0.01);
}

struct ToolCase {
    const char* name;
    std::vector<int32_t> pts;
    double area;  // square user units
};

class PathTool : public Paths, public testing::WithParamInterface<ToolCase> {};

TEST_P(PathTool, SolidsCoverTheSweptArea) {
    const ToolCase& c = GetParam();
    tools({21, 10});  // an odd width: half sizes of 10 and 5
    path(3, 0, c.pts);
    ASSERT_EQ(DxfWritePath(0), 0);
    // Traced for UpRight: 200 + 100 x 10 + 50 x 20 = 2200 square database units, which is 22
    // square user units. A repeated or single point leaves only the 2 of one rectangle.
    EXPECT_NEAR(filled_area(drawing()), c.area, 0.02);
}

// Sweeping the 20 x 10 rectangle along a segment (dx, dy) covers 200 + |dx| * 10 + |dy| * 20.
INSTANTIATE_TEST_SUITE_P(Directions, PathTool,
                         testing::Values(ToolCase{"Right", {0, 0, 100, 0}, 12.0}, ToolCase{"Left", {0, 0, -100, 0}, 12.0},
                                         ToolCase{"Up", {0, 0, 0, 100}, 22.0}, ToolCase{"Down", {0, 0, 0, -100}, 22.0},
                                         ToolCase{"UpRight", {0, 0, 100, 50}, 22.0},
                                         ToolCase{"DownRight", {0, 0, 100, -50}, 22.0},
                                         ToolCase{"DownLeft", {0, 0, -100, -50}, 22.0},
                                         ToolCase{"UpLeft", {0, 0, -100, 50}, 22.0},
                                         ToolCase{"RepeatedPoint", {0, 0, 0, 0}, 2.0},
                                         ToolCase{"SinglePoint", {0, 0}, 2.0}),
                         [](const testing::TestParamInfo<ToolCase>& i) { return i.param.name; });

TEST_F(Paths, UnfilledToolGivesClosedFivePointOutlines) {
    g_dxf_keys.fillon = 0;
    tools({20, 10});
    path(3, 0, {0, 0, 100, 50});
    ASSERT_EQ(DxfWritePath(0), 0);
    Drawing d = drawing();
    EXPECT_TRUE(d.solids.empty());
    ASSERT_EQ(d.polylines.size(), 3u);
    const double areas[] = {2.0, 20.0, 2.0};  // rectangle, band between opposite corners, rectangle
    for (size_t k = 0; k < 3; ++k) {
        const Polyline& p = d.polylines[k];
        // Without fill, each shape is an open five-point polyline whose last vertex repeats the
        // first, not a polyline flagged as closed.
        EXPECT_FALSE(p.closed);
        ASSERT_EQ(p.v.size(), 5u);
        EXPECT_EQ(p.v[0].x, p.v[4].x);
        EXPECT_EQ(p.v[0].y, p.v[4].y);
        EXPECT_NEAR(std::fabs(polyline_area(p)), areas[k], 1e-9) << k;
    }
}

TEST_F(Paths, SinglePointWithoutToolDrawsNothing) {
    // A round pen of width 10 on a single point writes no record at all.
    path(1, 10, {5, 5});
    ASSERT_EQ(DxfWritePath(0), 0);
    EXPECT_TRUE(records().empty());
}

}  // namespace

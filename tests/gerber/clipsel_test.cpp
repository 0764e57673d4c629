// Clip-window selection: grown boxes, the last window met, touching edges, arc quadrant boxes, buffered paths.
#include <gtest/gtest.h>

#include <vector>

#include "flashes_stream.h"
#include "gerber/clipsel.h"

namespace {

// Adds a hand-built path buffer to the stream fixture. Each helper calls use() after pushing, so
// the path globals always describe the vector's current contents.
class ClipTest : public GerberStreamTest {
protected:
    // Path buffer items built by hand (points in database units, arcs in file units).
    void point(int32_t fx, int32_t fy) {
        // Each point coordinate is stored as ten times the argument. Arc values pushed by arc()
        // are stored unscaled.
        buf.push_back(fx * 10);
        buf.push_back(fy * 10);
        use();
    }
    void arc(int dir, int32_t r, GPoint s, GPoint e, GPoint o) {
        // An arc item is ten values in a fixed order: the ARC_MARK sentinel, the direction, the
        // radius twice, then s, e and o as x and y pairs.
        for (int32_t v : {ARC_MARK, static_cast<int32_t>(dir), r, r, s.x, s.y, e.x, e.y, o.x, o.y}) buf.push_back(v);
        use();
    }
    void use() {
        // The globals are pointed at the vector again after every push, because push_back may
        // reallocate and leave the earlier data pointer invalid.
        g_path_buffer = buf.data();
        g_path_count = static_cast<int>(buf.size());
    }
    std::vector<int32_t> buf;
};

TEST_F(ClipTest, NoWindowsSelectsEverything) {
    // With no window added, the result is 1 for any aperture, with a point or with no point at
    // all.
    EXPECT_EQ(InClipWindows(&slot(0, kShapeRound, 10), nullptr), 1);
    GPoint p{123456, -5};
    EXPECT_EQ(InClipWindows(&g_aperture_table[0], &p), 1);
}

TEST_F(ClipTest, LastWindowMetDecides) {
    Aperture& a = slot(0, kShapeRound, 10);
    add_window(5, 0, 0, 100, 100);
    add_window(0, 50, 50, 200, 200);
    GPoint both{60, 60}, first{10, 10}, none{500, 500};
    // (60, 60) lies in both windows. The later window, whose value is 0, decides, so a later
    // window can deselect what an earlier one selected.
    EXPECT_EQ(InClipWindows(&a, &both), 0);
    EXPECT_EQ(InClipWindows(&a, &first), 5);
    // Once any window exists, a point outside all of them gives 0, unlike the empty case above,
    // which gives 1.
    EXPECT_EQ(InClipWindows(&a, &none), 0);
    add_window(7, 55, 55, 65, 65);
    // The third window is added last and covers (60, 60), so its value 7 now overrides both
    // earlier windows.
    EXPECT_EQ(InClipWindows(&a, &both), 7);
}

TEST_F(ClipTest, TouchingEdgeIsNotSelected) {
    Aperture& a = slot(0, kShapeRound, 10);  // half extents 10 at scale 1
    add_window(1, 100, 0, 200, 100);
    point(80, 50);
    point(90, 50);  // grown box reaches x 100 exactly
    // A grown box that only reaches the window edge does not overlap it, so the result is 0.
    EXPECT_EQ(InClipWindows(&a, nullptr), 0);
    buf.clear();
    point(80, 50);
    point(91, 50);
    // At x 91 the grown box passes the edge by one unit, so the window's value 1 is returned.
    EXPECT_EQ(InClipWindows(&a, nullptr), 1);
}

TEST_F(ClipTest, HalfSizesByShapeAndScale) {
    int64_t hx = 0, hy = 0;
    // A Rect returns -1 here, with its own two half sizes. The custom aperture below returns 0.
    EXPECT_EQ(ApertureHalfSize(&slot(0, kShapeRect, 100, 40), &hx, &hy), -1);
    EXPECT_EQ(hx, 100);
    EXPECT_EQ(hy, 40);
    (void)ApertureHalfSize(&slot(0, kShapeRect, 40, 100), &hx, &hy);
    EXPECT_EQ(hx, 100);  // the larger size stands for both but the y size stays
    EXPECT_EQ(hy, 100);
    (void)ApertureHalfSize(&slot(0, kShapeTarget, 100, 10), &hx, &hy);
    // A Target of 100 and 10 gets 200 for both half sizes.
    EXPECT_EQ(hx, 200);
    EXPECT_EQ(hy, 200);
    (void)ApertureHalfSize(&slot(0, kShapeThmsq, 100, 10), &hx, &hy);
    EXPECT_EQ(hx, 175);  // plus half the 0.015 bar
    (void)ApertureHalfSize(&slot(0, kShapePoex, 100, 10), &hx, &hy);
    // A Poex gets a half size of 0.
    EXPECT_EQ(hx, 0);
    // Scale 2: a Round of 10 file units gets 40 and 40.
    g_load_scale = 2.0;
    g_file_to_user = 2.0 / 10000;
    (void)ApertureHalfSize(&slot(0, kShapeRound, 10), &hx, &hy);
    EXPECT_EQ(hx, 40);
    EXPECT_EQ(hy, 40);
}

TEST_F(ClipTest, CustomApertureUsesItsBoxOrItsPoint) {
    Aperture& c = slot(3, kShapeCustom, 1);
    // The key ties this custom aperture to the box that add_box registers under the same number 7.
    c.key = 7;
    add_window(1, 100, 100, 200, 200);
    GPoint p{90, 90};
    // With no box for key 7 yet, only the point itself is tested, and (90, 90) lies outside the
    // window that starts at 100.
    EXPECT_EQ(InClipWindows(&c, &p), 0);  // the point alone
    add_box(7, 0, 0, 20, 20);
    // With the box registered, the half size is 20, which grows (90, 90) to 110 and into the
    // window.
    EXPECT_EQ(InClipWindows(&c, &p), 1);
    int64_t hx = 0, hy = 0;
    EXPECT_EQ(ApertureHalfSize(&c, &hx, &hy), 0);
    EXPECT_EQ(hx, 20);
}

struct QuadCase {
    const char* name;
    GPoint p1, p2;  // counter-clockwise from p1 to p2 about (0, 0), radius 100
    // The expected box: x1 and y1 are the minimum corner, x2 and y2 the maximum.
    int32_t x1, y1, x2, y2;
};

class ArcBoxTest : public ::testing::TestWithParam<QuadCase> {};

TEST_P(ArcBoxTest, BoxReachesTheCircleWhereTheSweepCrossesAnAxis) {
    const QuadCase& c = GetParam();
    ClipBox b;
    // For example, counter-clockwise from (60, 80) to (-60, 80) crosses only +Y. The box therefore
    // spans x -60..60 and reaches y 100 at the top.
    ArcBoundingBox(GPoint{0, 0}, c.p1, c.p2, 100, &b);
    EXPECT_EQ(b.x1, c.x1);
    EXPECT_EQ(b.y1, c.y1);
    EXPECT_EQ(b.x2, c.x2);
    EXPECT_EQ(b.y2, c.y2);
}

// When start and end are the same point, or the start is the centre, the whole circle's box is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Quadrants, ArcBoxTest,
    ::testing::Values(QuadCase{"I_to_II_top_only", {60, 80}, {-60, 80}, -60, 80, 60, 100},
                      QuadCase{"II_to_I_three_sides", {-60, 80}, {60, 80}, -100, -100, 100, 80},
                      QuadCase{"I_short_way", {80, 60}, {60, 80}, 60, 60, 80, 80},
                      QuadCase{"I_long_way", {60, 80}, {80, 60}, -100, -100, 100, 100},
                      QuadCase{"axis_to_axis", {100, 0}, {0, 100}, 0, 0, 100, 100},
                      QuadCase{"x_axis_to_y_neg_axis", {100, 0}, {0, -100}, -100, -100, 100, 100},
                      QuadCase{"same_point", {100, 0}, {100, 0}, -100, -100, 100, 100},
                      QuadCase{"from_centre", {0, 0}, {100, 0}, -100, -100, 100, 100},
                      QuadCase{"IV_to_I_right", {80, -60}, {80, 60}, 80, -60, 100, 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArcQuadrantMask, TableAgreesWithTheSweepRule) {
    // Every pair of the 8 directions on the circle at 45-degree steps, offset a little.
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
            if (a == b) continue;
            // The 0.01 radian offset keeps every point off an axis, so no sweep starts or ends
            // exactly on a side.
            const double ta = a * M_PI / 8 + 0.01, tb = b * M_PI / 8 + 0.01;
            // Both points lie on a circle of radius 1000 and are rounded to integers.
            GPoint p1{static_cast<int32_t>(std::lround(1000 * std::cos(ta))), static_cast<int32_t>(std::lround(1000 * std::sin(ta)))};
            GPoint p2{static_cast<int32_t>(std::lround(1000 * std::cos(tb))), static_cast<int32_t>(std::lround(1000 * std::sin(tb)))};
            int expect = 0;
            double sweep = tb - ta;
            // sweep is the counter-clockwise angle from ta to tb, in the range 0 to 2π.
            if (sweep < 0) sweep += 2 * M_PI;
            // The side flags are listed in the order of their angles: 0, 90, 180 and 270 degrees.
            const int sides[4] = {kSideRight, kSideTop, kSideLeft, kSideBottom};
            for (int k = 0; k < 4; ++k) {
                // d is how far counter-clockwise the axis direction at k times 90 degrees lies
                // from the start. The side's bit is expected when d falls strictly inside the
                // sweep.
                double d = k * M_PI / 2 - ta;
                while (d < 0) d += 2 * M_PI;
                if (d > 0 && d < sweep) expect |= sides[k];
            }
            EXPECT_EQ(ArcQuadrantMask(GPoint{0, 0}, p1, p2), expect) << a << " " << b;
        }
}

TEST_F(ClipTest, ClockwiseArcIsTestedFromEndToStart) {
    // With size 0 the aperture adds nothing, so only the arc's own path meets the window.
    Aperture& a = slot(0, kShapeRound, 0);
    add_window(1, -10, 90, 10, 200);  // over the top of the circle
    // Counter-clockwise from II to I goes round the bottom: misses the top window.
    EXPECT_EQ(ArcInWindow(GPoint{-60, 80}, GPoint{60, 80}, GPoint{0, 0}, &a, 1, 100, 0), 0);
    // Clockwise from II to I passes the top.
    EXPECT_EQ(ArcInWindow(GPoint{-60, 80}, GPoint{60, 80}, GPoint{0, 0}, &a, 0, 100, 0), 1);
}

TEST_F(ClipTest, DrawAfterAnArcStartsAtTheArcEnd) {
    Aperture& a = slot(0, kShapeRound, 0);
    add_window(1, 500, 500, 600, 600);
    point(0, 0);
    // The arc ends at (100, 100), and that end becomes the start of the next drawn segment.
    arc(1, 100, GPoint{0, 0}, GPoint{100, 100}, GPoint{100, 0});
    point(1000, 1000);  // the segment (100, 100) to (1000, 1000) crosses the window
    EXPECT_EQ(InClipWindows(&a, nullptr), 1);
    buf.clear();
    point(0, 0);
    arc(1, 100, GPoint{0, 0}, GPoint{100, 100}, GPoint{100, 0});
    point(1000, 100);  // passes below it
    EXPECT_EQ(InClipWindows(&a, nullptr), 0);
}

TEST_F(ClipTest, PointFollowedByAnArcFormsNoSegment) {
    Aperture& a = slot(0, kShapeRound, 0);
    add_window(1, 400, -10, 600, 10);
    point(1000, 0);  // a lone point before an arc far from it
    arc(1, 10, GPoint{0, 0}, GPoint{10, 10}, GPoint{10, 0});
    // A segment from (1000, 0) to the arc start (0, 0) would cross the window. No such segment is
    // formed, so the result is 0.
    EXPECT_EQ(InClipWindows(&a, nullptr), 0);
}

TEST_F(ClipTest, BoxStartsAfterAMiss) {
    ClipBox b;
    // The first call sets the box. The second widens it to span 0..30.
    GrowBox(0, 0, 10, 10, &b);
    GrowBox(20, 20, 30, 30, &b);
    EXPECT_EQ(b.x1, 0);
    EXPECT_EQ(b.x2, 30);
    // A miss returns 0 and clears the box, so the next GrowBox starts a new one.
    EXPECT_EQ(BoxWindowTest(&b, ClipRect{100, 100, 200, 200}), 0);
    EXPECT_FALSE(b.x_started);
    GrowBox(150, 150, 160, 160, &b);
    // x1 is 150, not 0: nothing of the missed box is kept.
    EXPECT_EQ(b.x1, 150);
    EXPECT_EQ(BoxWindowTest(&b, ClipRect{100, 100, 200, 200}), 1);
}

}  // namespace

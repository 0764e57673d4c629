// Rectangle-pen outline: rings of the worked examples, merged runs, skipped repeats and reversals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dxf/pass1/pen_rect.h"
#include "geometry_records.h"

namespace {

using Pts = std::vector<int32_t>;

// Result of one DxfOutlineRect call. used is its return value. room goes in as the buffer's point
// capacity and is read back as the number of ring points written, such as 7 for the diagonal
// hexagon. ring keeps 2 * room coordinates only when used is at least 2.
struct Outline {
    int used = 0;
    int room = 0;
    Pts ring;
};

// Fills the scratch buffer with 0x7777 so any coordinate the call leaves unwritten stands out in
// the compared ring; negative results (-1, -2 below) leave ring empty. A 10 x 10 pen on (0,
// 0)-(100, 0) gives the five points of a 110 x 10 box, its first point repeated at the end.
Outline rect(const Pts& path, int32_t w, int32_t h, int room = 4998) {
    Outline o;
    std::vector<int32_t> buf(2 * static_cast<size_t>(room), 0x7777);
    o.room = room;
    o.used = DxfOutlineRect(static_cast<int>(path.size() / 2), path.data(), w, h, buf.data(), o.room);
    if (o.used >= 2) o.ring.assign(buf.begin(), buf.begin() + 2 * o.room);
    return o;
}

// Shoelace sum over consecutive points, with no wrap-around term because the ring's last point
// repeats its first. The sign follows the ring's direction, so callers take fabs; the 110 x 10 box
// of HorizontalSegment gives 1100.
double ring_area(const Pts& r) {
    double a = 0;
    size_t n = r.size() / 2;
    for (size_t k = 0; k + 1 < n; ++k) a += double(r[2 * k]) * r[2 * k + 3] - double(r[2 * k + 2]) * r[2 * k + 1];
    return a / 2;
}

TEST(PenRect, HorizontalSegment) {
    Outline o = rect({0, 0, 100, 0}, 10, 10);
    EXPECT_EQ(o.used, 2);
    EXPECT_EQ(o.ring, (Pts{-5, 5, -5, -5, 105, -5, 105, 5, -5, 5}));
}

TEST(PenRect, RightThenUp) {
    Outline o = rect({0, 0, 100, 0, 100, 100}, 10, 10);
    EXPECT_EQ(o.used, 3);
    EXPECT_EQ(o.ring, (Pts{-5, 5, -5, -5, 105, -5, 105, 105, 95, 105, 95, 5, -5, 5}));
}

TEST(PenRect, DiagonalSweepsAHexagon) {
    // Segment (100, 100) swept by a 10 x 20 pen: 200 + 100 * 20 + 100 * 10.
    Outline o = rect({0, 0, 100, 100}, 10, 20);
    ASSERT_EQ(o.used, 2);
    // Six hexagon corners plus the closing copy of the first.
    EXPECT_EQ(o.room, 7);
    EXPECT_NEAR(std::fabs(ring_area(o.ring)), 3200.0, 1.0);
}

TEST(PenRect, CollinearPointsAndRepeatsMergeIntoOneRun) {
    Outline merged = rect({0, 0, 30, 0, 30, 0, 60, 0, 100, 0}, 10, 10);
    // used still counts all five input points, though the ring is that of the single segment.
    EXPECT_EQ(merged.used, 5);
    EXPECT_EQ(merged.ring, rect({0, 0, 100, 0}, 10, 10).ring);
    Outline diag = rect({0, 0, 20, 20, 50, 50, 100, 100}, 10, 10);
    EXPECT_EQ(diag.used, 4);
    // Four collinear diagonal points give the same seven-point hexagon ring as one diagonal
    // segment.
    EXPECT_EQ(diag.room, 7);
}

TEST(PenRect, ReversalEndsTheRing) {
    Outline o = rect({0, 0, 100, 0, 40, 0}, 10, 10);
    EXPECT_EQ(o.used, 2);
    EXPECT_EQ(o.ring, rect({0, 0, 100, 0}, 10, 10).ring);
}

TEST(PenRect, OnlyCopiesAfterARunEndTheWalkThere) {
    Outline o = rect({0, 0, 100, 0, 100, 0, 100, 0}, 10, 10);
    EXPECT_EQ(o.used, 2);
    EXPECT_EQ(o.ring, rect({0, 0, 100, 0}, 10, 10).ring);
}

TEST(PenRect, DegenerateInputs) {
    EXPECT_EQ(rect({5, 5, 5, 5, 5, 5}, 10, 10).used, -1);
    EXPECT_EQ(rect({0, 0, 100, 0}, 10, 10, 7).used, -2);
    // A pen with a side of 0 is a round pen of the other side.
    EXPECT_EQ(rect({0, 0, 100, 0}, 10, 0).ring, (Pts{0, 5, 100, 5, 100, 0, 100, -5, 0, -5, 0, 5}));
    EXPECT_EQ(rect({0, 0, 100, 0}, 0, 10).used, 2);
}

// The area a w x h pen sweeps along one segment: the hull of the pen at both ends.
geomtest::Shape sweep(const int32_t* p, const int32_t* q, double hw, double hh) {
    // Four pen corners, at half-sizes hw and hh, around each of the two endpoints.
    std::vector<geomtest::Pt> pts;
    for (const int32_t* c : {p, q}) {
        for (double sx : {-1.0, 1.0})
            for (double sy : {-1.0, 1.0}) pts.push_back({c[0] + sx * hw, c[1] + sy * hh});
    }
    // Convex hull (gift wrapping) of the eight corners.
    std::vector<geomtest::Pt> hull;
    // The wrap starts at the leftmost point, lowest on ties, which is always on the hull.
    size_t start = 0;
    for (size_t k = 1; k < pts.size(); ++k)
        if (pts[k].x < pts[start].x || (pts[k].x == pts[start].x && pts[k].y < pts[start].y)) start = k;
    size_t cur = start;
    do {
        hull.push_back(pts[cur]);
        size_t next = (cur + 1) % pts.size();
        for (size_t k = 0; k < pts.size(); ++k) {
            double cr = (pts[next].x - pts[cur].x) * (pts[k].y - pts[cur].y) -
                        (pts[next].y - pts[cur].y) * (pts[k].x - pts[cur].x);
            double dn = std::hypot(pts[next].x - pts[cur].x, pts[next].y - pts[cur].y);
            double dk = std::hypot(pts[k].x - pts[cur].x, pts[k].y - pts[cur].y);
            // A negative cross product puts k clockwise of the current candidate, so k replaces
            // it; on a tie the farther point wins, dropping collinear middle corners. The walk
            // therefore runs counterclockwise.
            if (cr < 0 || (cr == 0 && dk > dn)) next = k;
        }
        cur = next;
    } while (cur != start && hull.size() <= pts.size());
    return {hull};
}

struct TurnCase {
    const char* name;
    Pts path;
};

class PenRectTurn : public testing::TestWithParam<TurnCase> {};

// A ring that covers the path in one piece has the area of the union of its
// segments' sweeps, within a unit along its outline.
TEST_P(PenRectTurn, RingCoversTheSweptArea) {
    const Pts& p = GetParam().path;
    Outline o = rect(p, 10, 20);
    // The ring must cover every path point, else its area would fall short of the union below.
    ASSERT_EQ(o.used, static_cast<int>(p.size() / 2));
    geomtest::AreaModel m;
    // One sweep per segment with half-sizes 5 and 10, matching the 10 x 20 pen.
    for (size_t k = 0; k + 3 < p.size(); k += 2) m.solid.push_back(sweep(&p[k], &p[k + 2], 5, 10));
    double want = geomtest::filled_area(m, 20000);
    double perimeter = 0;
    for (size_t k = 0; k + 3 < o.ring.size(); k += 2)
        perimeter += std::hypot(double(o.ring[k + 2] - o.ring[k]), double(o.ring[k + 3] - o.ring[k + 1]));
    // The tolerance is a half-unit band along the outline plus 1e-4 of the wanted area.
    EXPECT_NEAR(std::fabs(ring_area(o.ring)), want, perimeter * 0.5 + want * 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, PenRectTurn,
    testing::Values(TurnCase{"RightThenUp", {0, 0, 100, 0, 100, 100}}, TurnCase{"UpThenLeft", {0, 0, 0, 100, -100, 100}},
                    TurnCase{"UpRightThenUpLeft", {0, 0, 100, 100, 0, 200}},
                    TurnCase{"UpRightThenDownRight", {0, 0, 100, 50, 200, 0}},
                    TurnCase{"UpRightThenRight", {0, 0, 100, 100, 200, 100}},
                    TurnCase{"RightThenUpRight", {0, 0, 100, 0, 200, 50}},
                    TurnCase{"DownLeftThenDownRight", {0, 0, -100, -80, -30, -200}},
                    TurnCase{"Staircase", {0, 0, 100, 0, 100, 100, 200, 100, 200, 200}}),
    [](const testing::TestParamInfo<TurnCase>& i) { return i.param.name; });

}  // namespace

// Strokes: wide and plain polylines, end discs, square ends, outline pieces, ARCs and wide arcs, by their numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dxf/pass1/strokes.h"
#include "geometry_fixture.h"

namespace {

using namespace geomtest;
using Pts = std::vector<int32_t>;

// Points are x, y pairs in database units, kept in pts_. The mode picks the ends (0 butt, 1 round,
// 2 square), and adding 4 asks for an outline instead of a wide polyline.
class Strokes : public WriterTest {
public:
    int path(Pts p, int32_t s1, int32_t s2, int mode) {
        pts_ = std::move(p);
        return DxfStrokePath(file(), static_cast<int>(pts_.size() / 2), pts_.data(), s1, s2, mode);
    }
    int arc(Pts p, double sweep_deg, int32_t s1, int32_t s2, int mode) {
        pts_ = std::move(p);
        // Points are start, end and centre. The radius is the start's distance from the centre,
        // divided by kDbu: a start at (100, 0) about (0, 0) gives 100 dbu, which is radius 10.
        double r = std::hypot(double(pts_[0] - pts_[4]), double(pts_[1] - pts_[5])) / kDbu;
        // Only the sweep is set, in radians; the first two angles stay 0 for every call.
        angles_[2] = sweep_deg * M_PI / 180.0;
        return DxfStrokeArc(file(), pts_.data(), r, angles_, s1, s2, mode);
    }
    Pts pts_;
    double angles_[3] = {0, 0, 0};
};

// No points or one point give status 0 and no records at all.
TEST_F(Strokes, FewerThanTwoPointsWriteNothing) {
    EXPECT_EQ(path({}, 10, 0, 1), 0);
    EXPECT_EQ(path({5, 5}, 10, 0, 1), 0);
    EXPECT_TRUE(records().empty());
}

TEST_F(Strokes, WidthZeroIsAPlainOpenPolyline) {
    ASSERT_EQ(path({0, 0, 100, 0, 100, 50}, 0, 0, 1), 0);
    std::vector<Rec> r = records();
    EXPECT_EQ(ops(r), (std::vector<int>{DXR_POLYLINE, DXR_VERTEX, DXR_VERTEX, DXR_VERTEX, DXR_SEQEND}));
    EXPECT_EQ(r[0].i[0], 0);
    // The third vertex, (100, 50) in database units, reads back as (10, 5) user units.
    expect_pt(r[3].d[0], r[3].d[1], 10, 5);
}

struct WideCase {
    const char* name;
    int mode;
    double area;  // of a 100-unit trace of width 10, in square user units (10 dbu per unit)
    double x0, x1;  // extent of the polyline's end vertices
};

class StrokeWide : public Strokes, public testing::WithParamInterface<WideCase> {};

TEST_P(StrokeWide, FilledAreaOfATwoPointTrace) {
    const WideCase& c = GetParam();
    ASSERT_EQ(path({0, 0, 100, 0}, 10, 0, c.mode), 0);
    Drawing d = drawing();
    // The trace is the last polyline, since round ends write their discs before it.
    const Polyline& p = d.polylines.back();
    EXPECT_FALSE(p.closed);
    EXPECT_DOUBLE_EQ(p.width, 1.0);
    ASSERT_EQ(p.v.size(), 2u);
    expect_pt(p.v[0].x, p.v[0].y, c.x0, 0);
    expect_pt(p.v[1].x, p.v[1].y, c.x1, 0);
    EXPECT_NEAR(filled_area(d), c.area, 0.01);
    // Later polylines start thin again.
    EXPECT_EQ(d.start_width, 0.0);
    EXPECT_EQ(d.end_width, 0.0);
}

// A width of 10 dbu is 1 user unit on a 10-unit trace. Butt covers 10 x 1. Round adds two half
// discs of radius 0.5, which is pi x 0.25. Square moves each end out by 0.5 and covers 11 x 1,
// from -0.5 to 10.5.
INSTANTIATE_TEST_SUITE_P(Ends, StrokeWide,
                         testing::Values(WideCase{"Butt", 0, 10.0, 0, 10},
                                         WideCase{"Round", 1, 10.0 + M_PI * 0.25, 0, 10},
                                         WideCase{"Square", 2, 11.0, -0.5, 10.5}),
                         [](const testing::TestParamInfo<WideCase>& i) { return i.param.name; });

TEST_F(Strokes, RoundEndsWriteTwoDiscsBeforeTheTrace) {
    ASSERT_EQ(path({0, 0, 100, 0}, 10, 0, 1), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        const Polyline& disc = d.polylines[k];
        EXPECT_TRUE(disc.closed);
        EXPECT_DOUBLE_EQ(disc.width, 0.5);  // r = half the pen width
        ASSERT_EQ(disc.v.size(), 2u);
        double cx = k == 0 ? 0.0 : 10.0;
        // Each disc is a closed circle of radius 0.25 drawn with width 0.5, so it fills out to
        // radius 0.5. Its two vertices lie across a diameter, each with bulge 1, a half circle.
        expect_pt(disc.v[0].x, disc.v[0].y, cx + 0.25, 0);
        expect_pt(disc.v[1].x, disc.v[1].y, cx - 0.25, 0);
        EXPECT_EQ(disc.v[0].bulge, 1.0);
        EXPECT_EQ(disc.v[1].bulge, 1.0);
        EXPECT_EQ(disc.v[0].cx, cx);
    }
}

TEST_F(Strokes, OnlyTheSecondSizeDrawsAButtEndedWidePolyline) {
    // With the first size 0, the second size, 10, sets the width: one polyline of area 10, the
    // same as a butt-ended trace of width 10.
    ASSERT_EQ(path({0, 0, 100, 0}, 0, 10, 0), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_NEAR(filled_area(d), 10.0, 0.01);
}

TEST_F(Strokes, SquareEndsMovePastARepeatedEndPoint) {
    // The first segment has no length, so the square end takes its direction from the next
    // distinct point and still starts 0.5 before (0, 0).
    ASSERT_EQ(path({0, 0, 0, 0, 100, 0}, 10, 0, 2), 0);
    Drawing d = drawing();
    expect_pt(d.polylines[0].v[0].x, d.polylines[0].v[0].y, -0.5, 0);
}

class StrokeOutline : public Strokes, public testing::WithParamInterface<WideCase> {};

TEST_P(StrokeOutline, ClosedRingOfTheTracesArea) {
    const WideCase& c = GetParam();
    // Adding 4 to the end mode gives one closed ring whose own area equals the area the wide trace
    // fills.
    ASSERT_EQ(path({0, 0, 100, 0}, 10, 0, c.mode + 4), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_TRUE(d.polylines[0].closed);
    EXPECT_NEAR(std::fabs(polyline_area(d.polylines[0])), c.area, 1e-9);
    EXPECT_NEAR(filled_area(d), c.area, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Ends, StrokeOutline,
                         testing::Values(WideCase{"Butt", 0, 10.0, 0, 0}, WideCase{"Round", 1, 10.0 + M_PI * 0.25, 0, 0},
                                         WideCase{"Square", 2, 11.0, 0, 0}),
                         [](const testing::TestParamInfo<WideCase>& i) { return i.param.name; });

TEST_F(Strokes, RoundOutlineCapsAreClockwiseHalfCircles) {
    // The two legs meet at a right angle and stay one ring; only the two round caps carry a bulge,
    // -1, a clockwise half circle.
    ASSERT_EQ(path({0, 0, 100, 0, 100, 100}, 10, 0, 5), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    int caps = 0;
    for (const Vertex& v : d.polylines[0].v) {
        if (v.bulge != 0) {
            EXPECT_EQ(v.bulge, -1.0);
            ++caps;
        }
    }
    EXPECT_EQ(caps, 2);
    // Legs of 105 x 10 and 95 x 10 database units and two half discs.
    EXPECT_NEAR(std::fabs(polyline_area(d.polylines[0])), 20.0 + M_PI * 0.25, 1e-9);
}

TEST_F(Strokes, OutlineDropsACoincidentFirstPoint) {
    ASSERT_EQ(path({0, 0, 0, 0, 100, 0}, 10, 0, 4), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_NEAR(std::fabs(polyline_area(d.polylines[0])), 10.0, 1e-9);
    // With the repeated point dropped, the ring starts on the trace's side 0.5 above the start.
    expect_pt(d.polylines[0].v[0].x, d.polylines[0].v[0].y, 0, 0.5);
}

TEST_F(Strokes, SharpTurnGivesTwoPiecesSharingTheVertex) {
    ASSERT_EQ(path({0, 0, 100, 0, 0, 100}, 10, 0, 4), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 2u);
    // The second piece starts at the vertex (100, 0) with a butt start.
    const Polyline& second = d.polylines[1];
    // The butt start puts the piece's first and last vertices on either side of the shared vertex,
    // so their midpoint is (100, 0) dbu, that is (10, 0) user units.
    double mx = (second.v.front().x + second.v.back().x) / 2;
    double my = (second.v.front().y + second.v.back().y) / 2;
    expect_pt(mx, my, 10, 0, "start of the second piece");
    // Each piece covers its leg of width 10, its corners within a database unit
    // (a unit along each long side of the diagonal leg).
    EXPECT_GE(std::fabs(polyline_area(d.polylines[0])), 10.0);
    // The diagonal leg is about 141.4 dbu, so width 10 gives about 14.14 square user units
    // (dividing by 100 turns square dbu into square units), give or take 2.83.
    double leg = std::hypot(100, 100);
    EXPECT_NEAR(std::fabs(polyline_area(second)), leg * 10 / 100, 2 * leg / 100);
}

TEST_F(Strokes, LongOutlineIsDrawnInPiecesThatCoverEveryPoint) {
    Pts p;
    for (int i = 0; i < 6000; ++i) p.insert(p.end(), {i * 10, 0});
    ASSERT_EQ(path(p, 4, 0, 4), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 3u);
    double sum = 0;
    for (const Polyline& pl : d.polylines) sum += std::fabs(polyline_area(pl));
    // The 6000 points, 10 dbu apart, span 59990 dbu. At width 4 the three pieces together cover
    // 59990 x 4 square dbu, 2399.6 square units, so where pieces meet nothing is lost or counted
    // twice.
    EXPECT_NEAR(sum, 59990 * 4 / (kDbu * kDbu), 1e-6);
}

TEST_F(Strokes, ArcWithoutWidthRunsCounterClockwise) {
    // A quarter from (100, 0) to (0, 100): ends exactly on the axes.
    ASSERT_EQ(arc({100, 0, 0, 100, 0, 0}, 90, 0, 0, 0), 0);
    // Turning 270 degrees clockwise from (100, 0) to (0, 100) covers the same points as a
    // counter-clockwise ARC from 90 to 0 degrees.
    ASSERT_EQ(arc({100, 0, 0, 100, 0, 0}, -270, 0, 0, 0), 0);
    ASSERT_EQ(arc({0, -100, -100, 0, 0, 0}, -90, 0, 0, 0), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.arcs.size(), 3u);
    EXPECT_EQ(d.arcs[0].a0, 0.0);
    EXPECT_EQ(d.arcs[0].a1, 90.0);
    EXPECT_EQ(d.arcs[0].r, 10.0);
    // A negative sweep starts the ARC at the end point's angle.
    EXPECT_EQ(d.arcs[1].a0, 90.0);
    EXPECT_EQ(d.arcs[1].a1, 0.0);
    // The end (-100, 0) lies at 180 degrees, and the start (0, -100) at -90, which stays negative
    // rather than becoming 270.
    EXPECT_EQ(d.arcs[2].a0, 180.0);
    EXPECT_EQ(d.arcs[2].a1, -90.0);
}

TEST_F(Strokes, DirectionIsExactOnTheAxes) {
    EXPECT_EQ(DxfDirection(1e-15, -1.0), M_PI);
    // A value within rounding of an axis comes out exactly on it: both signs of a tiny first
    // argument give pi, never -pi, and a tiny second argument beside -1 gives exactly -pi/2.
    EXPECT_EQ(DxfDirection(-1e-15, -1.0), M_PI);
    EXPECT_EQ(DxfDirection(-1.0, 1e-17), -M_PI / 2);
    EXPECT_EQ(DxfDirection(0.0, 0.0), 0.0);
    EXPECT_NEAR(DxfDirection(1.0, 1.0), M_PI / 4, 1e-15);
}

struct ArcCase {
    const char* name;
    Pts pts;
    double sweep;
    int mode;
    double bulge;  // of the first arc vertex
    double area;   // square user units
};

class StrokeWideArc : public Strokes, public testing::WithParamInterface<ArcCase> {};

// Radius 10 user units, width 1.
TEST_P(StrokeWideArc, BulgeAndArea) {
    const ArcCase& c = GetParam();
    // Width 10 dbu is 1 user unit, so a butt-ended arc covers its length times 1: a quarter of
    // radius 10 gives pi/2 x 10. A bulge is the tangent of a quarter of the sweep it draws, so
    // tan(pi/8) for 90 degrees.
    ASSERT_EQ(arc(c.pts, c.sweep, 10, 0, c.mode), 0);
    Drawing d = drawing();
    const Polyline& p = d.polylines.back();
    EXPECT_FALSE(p.closed);
    double b = 0;
    for (const Vertex& v : p.v) {
        if (v.bulge != 0) {
            b = v.bulge;
            break;
        }
    }
    EXPECT_NEAR(b, c.bulge, 1e-12);
    EXPECT_NEAR(filled_area(d), c.area, 0.01);
}

// In SquareEnds each moved end turns a further atan(0.5 / 10) = atan(0.05) about the centre, so
// the sweep grows from pi/2 to about 1.6708 radians.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, StrokeWideArc,
    testing::Values(ArcCase{"QuarterCcw", {100, 0, 0, 100, 0, 0}, 90, 0, std::tan(M_PI / 8), M_PI / 2 * 10},
                    ArcCase{"QuarterCw", {0, 100, 100, 0, 0, 0}, -90, 0, -std::tan(M_PI / 8), M_PI / 2 * 10},
                    // More than a half circle goes in quarters.
                    ArcCase{"ThreeQuartersCw", {100, 0, 0, 100, 0, 0}, -270, 0, -std::tan(M_PI / 8),
                            3 * M_PI / 2 * 10},
                    ArcCase{"RoundEnds", {100, 0, 0, 100, 0, 0}, 90, 1, std::tan(M_PI / 8), M_PI / 2 * 10 + M_PI * 0.25},
                    // Each end moves half the width along the tangent, off the circle: the
                    // arc through the moved ends has the radius hypot(10, 0.5).
                    ArcCase{"SquareEnds", {100, 0, 0, 100, 0, 0}, 90, 2,
                            std::tan((M_PI / 2 + 2 * std::atan(0.05)) / 4),
                            (M_PI / 2 + 2 * std::atan(0.05)) * std::hypot(10, 0.5)},
                    ArcCase{"FullCircle", {100, 0, 100, 0, 0, 0}, 360, 0, 1.0, 2 * M_PI * 10},
                    ArcCase{"FullCircleCw", {100, 0, 100, 0, 0, 0}, -360, 0, -1.0, 2 * M_PI * 10}),
    [](const testing::TestParamInfo<ArcCase>& i) { return i.param.name; });

TEST_F(Strokes, WideFullCircleIsTwoBulgeVerticesAndTheClosingPoint) {
    // A sweep of 360 with the start equal to the end is a whole turn. It is drawn as two half
    // circles of bulge 1 through the opposite point (-10, 0), then the start repeated so the open
    // trace closes.
    ASSERT_EQ(arc({100, 0, 100, 0, 0, 0}, 360, 10, 0, 0), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    const Polyline& p = d.polylines[0];
    ASSERT_EQ(p.v.size(), 3u);
    expect_pt(p.v[0].x, p.v[0].y, 10, 0);
    expect_pt(p.v[1].x, p.v[1].y, -10, 0);
    expect_pt(p.v[2].x, p.v[2].y, 10, 0);
    EXPECT_EQ(p.v[0].bulge, 1.0);
    EXPECT_EQ(p.v[1].bulge, 1.0);
    EXPECT_EQ(p.v[2].bulge, 0.0);
}

TEST_F(Strokes, ArcOfNoLengthIsNoRing) {
    // Start equal to end with a sweep of 0: a dot, not a whole turn.
    ASSERT_EQ(arc({100, 0, 100, 0, 0, 0}, 0, 10, 0, 1), 0);
    ASSERT_EQ(arc({100, 0, 100, 0, 0, 0}, 0, 10, 0, 4), 0);
    Drawing d = drawing();
    // The round dot writes two discs and its trace, and the outline writes one ring: four
    // polylines, with the trace third and the ring fourth.
    ASSERT_EQ(d.polylines.size(), 4u);
    const Polyline& wide = d.polylines[2];
    ASSERT_EQ(wide.v.size(), 2u);
    EXPECT_EQ(wide.v[0].bulge, 0.0);
    EXPECT_NEAR(std::fabs(polyline_area(d.polylines[3])), 0.0, 1e-9);
    // What remains is the round dot of the two end discs.
    EXPECT_NEAR(filled_area(d), M_PI * 0.25, 0.01);
}

class StrokeOutlineArc : public Strokes, public testing::WithParamInterface<ArcCase> {};

TEST_P(StrokeOutlineArc, ClosedRingOfTheArcsArea) {
    const ArcCase& c = GetParam();
    // Each end style's outline is one closed ring whose own area equals the wide arc's area,
    // within 1e-6.
    ASSERT_EQ(arc(c.pts, c.sweep, 10, 0, c.mode + 4), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_TRUE(d.polylines[0].closed);
    EXPECT_NEAR(std::fabs(polyline_area(d.polylines[0])), c.area, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, StrokeOutlineArc,
    testing::Values(ArcCase{"QuarterCcw", {100, 0, 0, 100, 0, 0}, 90, 0, 0, M_PI / 2 * 10},
                    ArcCase{"QuarterCw", {0, 100, 100, 0, 0, 0}, -90, 0, 0, M_PI / 2 * 10},
                    ArcCase{"RoundEnds", {100, 0, 0, 100, 0, 0}, 90, 1, 0, M_PI / 2 * 10 + M_PI * 0.25},
                    ArcCase{"RoundEndsCw", {0, 100, 100, 0, 0, 0}, -90, 1, 0, M_PI / 2 * 10 + M_PI * 0.25}),
    [](const testing::TestParamInfo<ArcCase>& i) { return i.param.name; });

// An arc just short of a whole turn about (0, 0), radius 100 user units, its end 0.2 inside the
// circle and 0.3 across from its start, as rounded end points leave it. One bulge on that short
// chord drew a circle of radius 120 beside the arc; each piece must keep to the arc's circle
// (the trace's middle, or the outline's two sides at 100 +- 0.5).
struct NearTurnCase {
    const char* name;
    Pts pts;
    double sweep;
    int mode;
    // The expected turn follows the end points, not the sweep: (99.8, -0.3) user units lies
    // atan2(0.3, 99.8), about 0.0030 radians, short of the start's angle, while 0.2 degrees would
    // be about 0.0035.
    double gap = std::atan2(0.3, 99.8);  // short of a whole turn, radians
};

void PrintTo(const NearTurnCase& c, std::ostream* os) { *os << c.name; }

class StrokeNearTurn : public Strokes, public testing::WithParamInterface<NearTurnCase> {};

TEST_P(StrokeNearTurn, EveryPieceOnTheArcsCircle) {
    const NearTurnCase& c = GetParam();
    ASSERT_EQ(arc(c.pts, c.sweep, 10, 0, c.mode), 0);
    Drawing d = drawing();
    const Polyline& p = d.polylines.back();
    const bool outline = c.mode >= 4;
    const double turn = 2 * M_PI - c.gap;
    double turned = 0;
    // Each segment is visited once, including the one from the last vertex back to the first when
    // the ring is closed.
    for (std::size_t k = 0; k + 1 < p.v.size() || (p.closed && k < p.v.size()); ++k) {
        const Vertex& v = p.v[k];
        const Vertex& w = p.v[(k + 1) % p.v.size()];
        // A round outline's caps are half circles about the trace's ends.
        if (v.bulge == 0 || std::fabs(v.bulge) == 1.0) continue;
        Pt centre;
        double r = 0;
        bulge_circle({v.x, v.y}, {w.x, w.y}, v.bulge, &centre, &r);
        EXPECT_NEAR(centre.x, 0, 0.1) << "vertex " << k;
        EXPECT_NEAR(centre.y, 0, 0.1) << "vertex " << k;
        // The outline's sides lie at 100.5 and 99.5; the measured radius picks which of them a
        // piece must match, within 0.25.
        const double side = outline ? (r > 100 ? 0.5 : -0.5) : 0.0;
        EXPECT_NEAR(r, 100 + side, 0.25) << "vertex " << k;
        // A bulge above tan(pi/8) would make a piece sweep more than a quarter turn.
        EXPECT_LE(std::fabs(v.bulge), std::tan(M_PI / 8) + 1e-12) << "vertex " << k;
        // 4 atan|bulge| is the angle a piece sweeps (tan(pi/8) gives pi/2). The trace sweeps the
        // turn once, the outline once along each side.
        turned += 4 * std::atan(std::fabs(v.bulge));
    }
    EXPECT_NEAR(turned, outline ? 2 * turn : turn, 1e-9);
    // mode % 4 == 1 marks round ends in both trace and outline modes (1 and 5). They add two half
    // discs of radius 0.5, which is pi x 0.25.
    const double caps = c.mode % 4 == 1 ? M_PI * 0.25 : 0.0;
    EXPECT_NEAR(outline ? std::fabs(polyline_area(p)) : filled_area(d), turn * 99.9 + caps, 0.5);
}

// The counter-clockwise cases end at (998, -3) and the clockwise ones at (998, 3), each just short
// of the start in its own direction. The last two end on the start's angle and pass a gap of 0, a
// whole turn.
INSTANTIATE_TEST_SUITE_P(Pens, StrokeNearTurn,
                         testing::Values(NearTurnCase{"WideCcw", {1000, 0, 998, -3, 0, 0}, 359.8, 0},
                                         NearTurnCase{"WideCw", {1000, 0, 998, 3, 0, 0}, -359.8, 0},
                                         NearTurnCase{"WideRoundEnds", {1000, 0, 998, -3, 0, 0}, 359.8, 1},
                                         NearTurnCase{"OutlineCcw", {1000, 0, 998, -3, 0, 0}, 359.8, 4},
                                         NearTurnCase{"OutlineRoundEndsCw", {1000, 0, 998, 3, 0, 0}, -359.8, 5},
                                         // At the start's angle the ends alone tell no turn: the
                                         // sweep of a whole one drew a straight line.
                                         NearTurnCase{"EndAtTheStartsAngle", {1000, 0, 998, 0, 0, 0}, 360, 0, 0.0},
                                         NearTurnCase{"OutlineEndAtTheStartsAngleCw", {1000, 0, 998, 0, 0, 0}, -360,
                                                      4, 0.0}),
                         [](const testing::TestParamInfo<NearTurnCase>& i) { return i.param.name; });

// Every write that falls short ends the stroke at once with 1.
TEST_F(Strokes, ShortWritesReturnOneAndWriteNothingFurther) {
    struct Call {
        const char* name;
        int (*run)(Strokes&);
    };
    const Call calls[] = {
        {"plain", [](Strokes& s) { return s.path({0, 0, 100, 0}, 0, 0, 0); }},
        {"round", [](Strokes& s) { return s.path({0, 0, 100, 0}, 10, 0, 1); }},
        {"outline", [](Strokes& s) { return s.path({0, 0, 100, 0, 0, 100}, 10, 0, 5); }},
        {"rect outline", [](Strokes& s) { return s.path({0, 0, 100, 0, 100, 100}, 10, 20, 4); }},
        {"arc", [](Strokes& s) { return s.arc({100, 0, 0, 100, 0, 0}, 90, 0, 0, 0); }},
        {"wide arc", [](Strokes& s) { return s.arc({100, 0, 0, 100, 0, 0}, 90, 10, 0, 1); }},
        {"outline arc", [](Strokes& s) { return s.arc({100, 0, 100, 0, 0, 0}, 360, 10, 0, 5); }},
    };
    for (const Call& c : calls) {
        // n walks through the writes one at a time: the nth write fails, so a stroke that makes k
        // writes runs k + 1 times, and the last run sees no failure.
        for (int n = 1;; ++n) {
            open();
            bfile_fail_nth(BfileFault::Write, n);
            int r = c.run(*this);
            // If fewer than n writes were made, the fault never fired and the stroke must finish
            // with 0; n above 1 then shows that it wrote at least once.
            bool failed = bfile_fault_calls(BfileFault::Write) >= n;
            bfile_fault_reset();
            std::vector<Rec> recs = records();
            if (!failed) {
                EXPECT_EQ(r, 0) << c.name;
                EXPECT_GT(n, 1) << c.name;
                break;
            }
            EXPECT_EQ(r, 1) << c.name << " write " << n;
            // Here each record takes one write, so a failure at write n leaves exactly the n - 1
            // records written before it and nothing after.
            EXPECT_EQ(static_cast<int>(recs.size()), n - 1) << c.name << " write " << n;
        }
    }
}

}  // namespace

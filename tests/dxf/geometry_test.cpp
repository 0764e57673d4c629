// Element geometry: boxes, boundaries, circles, arcs, composites and hatches in both flavours and fill modes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry_fixture.h"
#include "services/numfmt.h"

namespace {

using namespace geomtest;
using Pts = std::vector<int32_t>;

class Geometry : public WriterTest {
protected:
    void boundary(Pts pts, int fill_kind) {
        element(DXF_EL_BOUNDARY, std::move(pts));
        g_dxf_el.fill_kind = fill_kind;
    }
    void circle(int32_t cx, int32_t cy, double r, int datatype, int32_t w) {
        element(DXF_EL_CIRCLE, {cx, cy});
        g_dxf_el.xscale = g_dxf_el.yscale = r;
        g_dxf_el.datatype = datatype;
        g_dxf_el.fill_kind = 0;
        width(w);
    }
    // An ArcRecord as pass one hands it over: the end points at its first XY
    // record, the centre at its end. Angles in degrees; radius in user units.
    int arc(Pts ends, Pts centre, double start, double end, double sweep, int32_t w = 0, int fill_kind = 0) {
        element(DXF_EL_ARC, std::move(ends));
        width(w);
        g_dxf_el.arc_angles[0] = start;
        g_dxf_el.arc_angles[1] = end;
        g_dxf_el.arc_angles[2] = sweep * M_PI / 180.0;
        g_dxf_el.arc_xy_state = 0;
        g_dxf_el.fill_kind = fill_kind;
        double r = std::hypot(double(g_dxf_el.xy[0] - centre[0]), double(g_dxf_el.xy[1] - centre[1])) / kDbu;
        g_dxf_el.xscale = g_dxf_el.yscale = r;
        if (DxfWriteElement()) return 1;
        g_dxf_el.arc_xy_state = 4;
        g_dxf_el.xy = std::move(centre);
        g_dxf_el.xy_count = 2;
        return DxfWriteElement();
    }
    int path(Pts pts, int fill_kind = 0) {
        element(DXF_EL_PATH, std::move(pts));
        g_dxf_el.fill_kind = fill_kind;
        width(0);
        return DxfWriteElement();
    }
    int flush() {
        if (!DxfHatchPending()) return 0;
        int r = DxfWriteHatch();
        DxfHatchReset();
        return r;
    }
    // The opening and the closing marker of a CompositeBoundary; the closing one writes the hatch.
    static int composite_head() {
        g_dxf_el.composite = 2;
        return DxfCompositeMark();
    }
    int composite_end() {
        DxfHatchCloseLoop();
        g_dxf_el.composite = 0;
        return DxfCompositeMark() || flush();
    }
};

const Pts kRect{0, 0, 100, 0, 100, 50, 0, 50, 0, 0};

TEST_F(Geometry, UnfilledRectangleBecomesASolidCornerByCorner) {
    for (const Pts& pts : {kRect, Pts{0, 0, 100, 0, 100, 0, 100, 50, 0, 50, 0, 0}}) {
        open();
        boundary(pts, 0);
        ASSERT_EQ(DxfWriteElement(), 0);
        Drawing d = drawing();
        ASSERT_EQ(d.solids.size(), 1u) << pts.size();
        EXPECT_TRUE(d.polylines.empty());
        const auto& s = d.solids[0];
        expect_pt(s[0].x, s[0].y, 0, 0, "lower left");
        expect_pt(s[1].x, s[1].y, 10, 0, "lower right");
        expect_pt(s[2].x, s[2].y, 0, 5, "upper left");
        expect_pt(s[3].x, s[3].y, 10, 5, "upper right");
        EXPECT_NEAR(filled_area(d), 50.0, 1e-6);
    }
}

TEST_F(Geometry, RectangleWithoutFillOrBoxesIsAClosedPolyline) {
    for (int variant = 0; variant < 2; ++variant) {
        open();
        g_dxf_keys.fillon = variant == 0 ? 0 : 1;
        g_dxf_keys.boun2box = variant == 0 ? 1 : 0;
        boundary(kRect, 0);
        ASSERT_EQ(DxfWriteElement(), 0);
        Drawing d = drawing();
        EXPECT_TRUE(d.solids.empty());
        ASSERT_EQ(d.polylines.size(), 1u);
        EXPECT_TRUE(d.polylines[0].closed);
        EXPECT_EQ(d.polylines[0].v.size(), 4u);
        EXPECT_NEAR(polyline_area(d.polylines[0]), 50.0, 1e-9);
    }
}

TEST_F(Geometry, SixDistinctPointsStayAPolygon) {
    boundary({0, 0, 100, 0, 100, 50, 50, 80, 0, 50, 0, 0}, 0);  // a house: 5000 + 1500
    ASSERT_EQ(DxfWriteElement(), 0);
    Drawing d = drawing();
    EXPECT_TRUE(d.solids.empty());
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_NEAR(polyline_area(d.polylines[0]), 65.0, 1e-9);
}

TEST_F(Geometry, FilledBoundaryInBothFlavours) {
    const Pts tri{0, 0, 100, 0, 0, 100, 0, 0};
    for (int r14 = 0; r14 < 2; ++r14) {
        open();
        g_dxf_r14 = r14;
        boundary(tri, 1);
        ASSERT_EQ(DxfWriteElement(), 0);
        ASSERT_EQ(flush(), 0);
        Drawing d = drawing();
        ASSERT_EQ(d.polylines.size(), 1u);
        EXPECT_EQ(d.polylines[0].v.size(), 3u);
        EXPECT_TRUE(d.solids.empty());
        ASSERT_EQ(d.hatches.size(), r14 ? 1u : 0u);
        if (r14) {
            EXPECT_EQ(d.hatches[0].loop_count, 1);
            EXPECT_EQ(d.hatches[0].declared_edges, (std::vector<int>{3}));
            EXPECT_EQ(d.hatches[0].loops[0].size(), 3u);
            EXPECT_EQ(hatch_gap(d), 0.0);
            EXPECT_NEAR(filled_area(AreaModel{{{hatch_loop_ring(d.hatches[0].loops[0])}}, {}}), 50.0, 1e-3);
        }
    }
}

struct CircleCase {
    const char* name;
    int datatype;
    int cir_plus;
    int fillon;
    int32_t width;  // database units; radius 10 user units
    std::vector<double> circles;       // radii of CIRCLE entities
    std::vector<double> polyline_r;    // radii of two-vertex polylines
    std::vector<double> polyline_w;    // their widths
    double area;                       // filled area, square user units
};

class GeometryCircle : public Geometry, public testing::WithParamInterface<CircleCase> {};

TEST_P(GeometryCircle, EntitiesAndArea) {
    const CircleCase& c = GetParam();
    g_dxf_opts.cir_plus = c.cir_plus;
    g_dxf_keys.fillon = c.fillon;
    circle(500, 500, 10.0, c.datatype, c.width);
    ASSERT_EQ(DxfWriteElement(), 0);
    Drawing d = drawing();
    std::vector<double> radii;
    for (const Circle& k : d.circles) {
        expect_pt(k.x, k.y, 50, 50);
        radii.push_back(k.r);
    }
    EXPECT_EQ(radii, c.circles);
    std::vector<double> pr, pw;
    for (const Polyline& p : d.polylines) {
        EXPECT_TRUE(p.closed);
        ASSERT_EQ(p.v.size(), 2u);
        EXPECT_EQ(p.v[0].bulge, 1.0);
        EXPECT_EQ(p.v[1].bulge, 1.0);
        EXPECT_DOUBLE_EQ(p.v[0].x + p.v[1].x, 100.0);
        pr.push_back((p.v[0].x - p.v[1].x) / 2);
        pw.push_back(p.width);
    }
    EXPECT_EQ(pr, c.polyline_r);
    EXPECT_EQ(pw, c.polyline_w);
    EXPECT_NEAR(filled_area(d), c.area, c.area * 1e-4);
    EXPECT_EQ(d.start_width, 0.0);
}

const double kDisc = M_PI * 100.0;
INSTANTIATE_TEST_SUITE_P(
    Kinds, GeometryCircle,
    testing::Values(
        CircleCase{"DiscFilled", 0, 1, 1, 0, {}, {5.0}, {10.0}, kDisc},
        CircleCase{"OutlineCircle", 1, 1, 1, 0, {10.0}, {}, {}, kDisc},
        CircleCase{"DiscCirMinus", 0, 0, 1, 0, {}, {5.0}, {10.0}, kDisc},
        CircleCase{"OutlineCirMinus", 1, 0, 1, 0, {}, {10.0}, {0.0}, kDisc},
        // An outline of width 2 user units: the ring between radii 11 and 9.
        CircleCase{"UnfilledWidthCircles", 1, 1, 0, 20, {11.0, 9.0}, {}, {}, M_PI * (121 - 81)},
        CircleCase{"UnfilledWidthPolylines", 1, 0, 0, 20, {}, {11.0, 9.0}, {0.0, 0.0}, M_PI * (121 - 81)},
        CircleCase{"FilledWidthRing", 1, 1, 1, 20, {}, {10.0}, {2.0}, M_PI * (121 - 81)},
        // Inner radius r - w/2 of 0 or less: only the outer circle.
        CircleCase{"UnfilledWideCircle", 1, 1, 0, 200, {20.0}, {}, {}, M_PI * 400}),
    [](const testing::TestParamInfo<CircleCase>& i) { return i.param.name; });

// A disc whose radius has more decimals than the drawing prints still closes at its centre as
// printed (its width at least twice its centre-line radius) and keeps its radius to a step.
TEST_F(Geometry, FilledDiscClosesAsPrinted) {
    g_dxf_opts.cir_plus = 1;
    g_dxf_keys.fillon = 1;
    for (int precision : {4, 7}) {
        const double step = std::pow(10.0, -(precision + 1));
        auto as_printed = [step](double v) {
            char text[128];
            return std::strtod(fmt_double(v, step, text, sizeof text), nullptr);
        };
        for (int k = 0; k < 40; ++k) {
            const double r = 10.0 + (0.05 + 0.0731 * k) * step;
            SCOPED_TRACE(testing::Message() << "precision " << precision << " radius " << r);
            open();
            g_dxf_el.precision = precision;
            circle(500, 500, r, 0, 0);
            ASSERT_EQ(DxfWriteElement(), 0);
            Drawing d = drawing();
            ASSERT_EQ(d.polylines.size(), 1u);
            const Polyline& p = d.polylines[0];
            ASSERT_EQ(p.v.size(), 2u);
            const double half = (as_printed(p.v[0].x) - as_printed(p.v[1].x)) / 2.0, w = as_printed(p.width);
            EXPECT_GE(w, 2.0 * half - step * 1e-3);
            EXPECT_NEAR(half + w / 2.0, r, step);
        }
    }
}

TEST_F(Geometry, FilledCircleInR14IsACircleAndAHatchLoop) {
    g_dxf_r14 = 1;
    g_dxf_opts.cir_plus = 0;
    circle(500, 500, 10.0, 0, 0);
    g_dxf_el.fill_kind = 1;
    ASSERT_EQ(DxfWriteElement(), 0);
    ASSERT_EQ(flush(), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.circles.size(), 1u);
    ASSERT_EQ(d.hatches.size(), 1u);
    ASSERT_EQ(d.hatches[0].loops[0].size(), 1u);
    EXPECT_EQ(d.hatches[0].loops[0][0].type, 2);
    EXPECT_NEAR(filled_area(d), kDisc, kDisc * 1e-4);
}

TEST_F(Geometry, FullCircleArcs) {
    // 360 degrees without width: a CIRCLE.
    ASSERT_EQ(arc({100, 0, 100, 0}, {0, 0}, 0, 0, 360), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.circles.size(), 1u);
    EXPECT_EQ(d.circles[0].r, 10.0);
    EXPECT_TRUE(d.arcs.empty());

    // 359.8 degrees goes to the path writer: an ARC.
    open();
    double e = 359.8 * M_PI / 180;
    Pts end{int32_t(std::lround(100000 * std::cos(e))), int32_t(std::lround(100000 * std::sin(e)))};
    ASSERT_EQ(arc({100000, 0, end[0], end[1]}, {0, 0}, 0, 359.8, 359.8), 0);
    d = drawing();
    EXPECT_TRUE(d.circles.empty());
    ASSERT_EQ(d.arcs.size(), 1u);
    EXPECT_EQ(d.arcs[0].a0, 0.0);
    EXPECT_NEAR(d.arcs[0].a1, -0.2, 0.01);

    // -360 degrees is no full circle: the stroke of a clockwise arc.
    open();
    ASSERT_EQ(arc({100, 0, 100, 0}, {0, 0}, 0, 0, -360, 10), 0);
    d = drawing();
    EXPECT_TRUE(d.circles.empty());
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_EQ(d.polylines[0].v[0].bulge, -1.0);
    EXPECT_NEAR(filled_area(d), 2 * M_PI * 10, 0.01);

    // A full circle with width: the ring as a wide two-vertex polyline.
    open();
    ASSERT_EQ(arc({100, 0, 100, 0}, {0, 0}, 0, 0, 360, 10), 0);
    d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    EXPECT_DOUBLE_EQ(d.polylines[0].width, 1.0);
    EXPECT_NEAR(filled_area(d), 2 * M_PI * 10, 0.01);
}

TEST_F(Geometry, ArcEndingOnAnAxisIsExact) {
    ASSERT_EQ(arc({0, 100, -100, 0}, {0, 0}, 90, 180, 90), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.arcs.size(), 1u);
    EXPECT_EQ(d.arcs[0].a0, 90.0);
    EXPECT_EQ(d.arcs[0].a1, 180.0);
}

// A square 100 x 100 with a half disc of radius 50 on top, as path, arc, path.
class Composite : public Geometry, public testing::WithParamInterface<int> {
protected:
    int draw(int fill_kind) {
        g_dxf_el.composite = 2;
        if (DxfCompositeMark()) return 1;
        g_dxf_el.fill_kind = fill_kind;
        if (path({0, 0, 100, 0, 100, 100}, fill_kind)) return 1;
        if (arc({100, 100, 0, 100}, {50, 100}, 0, 180, 180, 0, fill_kind)) return 1;
        if (path({0, 100, 0, 0}, fill_kind)) return 1;
        DxfHatchCloseLoop();
        g_dxf_el.composite = 0;
        return DxfCompositeMark();
    }
};

TEST_P(Composite, OneClosedPolylineWithTheArcsBulge) {
    g_dxf_r14 = GetParam();
    ASSERT_EQ(draw(1), 0);
    ASSERT_EQ(flush(), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    const Polyline& p = d.polylines[0];
    EXPECT_TRUE(p.closed);
    ASSERT_EQ(p.v.size(), 4u);
    expect_pt(p.v[0].x, p.v[0].y, 0, 0);
    expect_pt(p.v[1].x, p.v[1].y, 10, 0);
    expect_pt(p.v[2].x, p.v[2].y, 10, 10);
    EXPECT_NEAR(p.v[2].bulge, std::tan(M_PI / 4), 1e-15);
    expect_pt(p.v[3].x, p.v[3].y, 0, 10);
    const double area = 100.0 + M_PI * 25 / 2;
    EXPECT_NEAR(polyline_area(p), area, 1e-9);
    ASSERT_EQ(d.hatches.size(), g_dxf_r14 ? 1u : 0u);
    if (g_dxf_r14) {
        const Hatch& h = d.hatches[0];
        EXPECT_EQ(h.loop_count, 1);
        EXPECT_EQ(h.declared_edges, (std::vector<int>{4}));
        ASSERT_EQ(h.loops[0].size(), 4u);
        // Its one arc turns counter-clockwise, so the loop is written the other way round.
        EXPECT_EQ(h.loops[0][1].type, 2);
        EXPECT_EQ(h.loops[0][1].ccw, 0);
        EXPECT_LT(hatch_gap(d), 1.0 / kDbu);
        EXPECT_NEAR(filled_area(AreaModel{{{hatch_loop_ring(h.loops[0])}}, {}}), area, area * 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, Composite, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

// A composite of one full circle, either way round: two bulge vertices of the
// sweep's sense, starting at the circle's start, and two hatch edges of a half turn each (not of
// none, and none over a half), clockwise.
class CompositeCircle : public Geometry, public testing::WithParamInterface<double> {};

TEST_P(CompositeCircle, TwoHalfCirclesAndTwoHalfHatchEdges) {
    const double sweep = GetParam();
    const double sense = sweep > 0 ? 1.0 : -1.0;
    g_dxf_r14 = 1;
    ASSERT_EQ(composite_head(), 0);
    ASSERT_EQ(arc({100, 0, 100, 0}, {0, 0}, 0, 0, sweep, 0, 1), 0);
    ASSERT_EQ(composite_end(), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    const Polyline& p = d.polylines[0];
    ASSERT_EQ(p.v.size(), 2u);
    expect_pt(p.v[0].x, p.v[0].y, 10, 0);
    expect_pt(p.v[1].x, p.v[1].y, -10, 0);
    EXPECT_EQ(p.v[0].bulge, sense);
    EXPECT_EQ(p.v[1].bulge, sense);
    EXPECT_NEAR(std::fabs(polyline_area(p)), kDisc, 1e-9);
    ASSERT_EQ(d.hatches.size(), 1u);
    ASSERT_EQ(d.hatches[0].loops.size(), 1u);
    ASSERT_EQ(d.hatches[0].loops[0].size(), 2u);
    for (const HatchEdge& e : d.hatches[0].loops[0]) {
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.ccw, 0);
        EXPECT_NEAR(std::fabs(e.v[4] - e.v[3]), 180.0, 1e-9);
    }
    EXPECT_LT(hatch_gap(d), 1e-9);
    EXPECT_NEAR(filled_area(AreaModel{{{hatch_loop_ring(d.hatches[0].loops[0])}}, {}}), kDisc, kDisc * 1e-4);
}

// A square 200 x 200 with a cut-in to a circle of radius 50 about (100, 100): the piece before
// the circle leaves out its last point, the circle's start, so the circle's first half must
// start there and not at the opposite point (which drew a chord in place of that half).
TEST_P(CompositeCircle, AfterAPieceItStartsWhereThePieceEnds) {
    const double sweep = GetParam();
    const double sense = sweep > 0 ? 1.0 : -1.0;
    g_dxf_r14 = 1;
    ASSERT_EQ(composite_head(), 0);
    ASSERT_EQ(path({0, 0, 200, 0, 200, 200, 150, 200, 150, 100}, 1), 0);
    ASSERT_EQ(arc({150, 100, 150, 100}, {100, 100}, 0, 0, sweep, 0, 1), 0);
    ASSERT_EQ(path({150, 100, 150, 200, 0, 200, 0, 0}, 1), 0);
    ASSERT_EQ(composite_end(), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.polylines.size(), 1u);
    const Polyline& p = d.polylines[0];
    const std::vector<std::array<double, 3>> want = {{0, 0, 0},   {20, 0, 0},      {20, 20, 0},  {15, 20, 0},
                                                     {15, 10, sense}, {5, 10, sense}, {15, 10, 0}, {15, 20, 0},
                                                     {0, 20, 0}};
    ASSERT_EQ(p.v.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        expect_pt(p.v[k].x, p.v[k].y, want[k][0], want[k][1]);
        EXPECT_EQ(p.v[k].bulge, want[k][2]) << "vertex " << k;
    }
    // Signed: a clockwise circle is a hole in the counter-clockwise square.
    EXPECT_NEAR(polyline_area(p), 400.0 + sense * M_PI * 25.0, 1e-9);
    ASSERT_EQ(d.hatches.size(), 1u);
    EXPECT_LT(hatch_gap(d), 1.0 / kDbu);
}

INSTANTIATE_TEST_SUITE_P(Senses, CompositeCircle, testing::Values(360.0, -360.0),
                         [](const testing::TestParamInfo<double>& i) { return i.param > 0 ? "Ccw" : "Cw"; });

// A region of an arc just short of a whole turn about (0, 0), radius 100 user units, its end
// 0.2 inside the circle and 0.3 across from its start, closed by the line back: one bulge on
// that short chord drew a disc of radius 120. In quarters each piece keeps to the arc's circle;
// the hatch's arc edge is split in two halves that keep to it and still end on the line.
TEST_P(Composite, ArcShortOfAWholeTurnInQuarters) {
    g_dxf_r14 = GetParam();
    const double turn = 2 * M_PI - std::atan2(0.3, 99.8);
    for (const double sense : {1.0, -1.0}) {
        SCOPED_TRACE(sense > 0 ? "counter-clockwise" : "clockwise");
        open();
        const int32_t ey = sense > 0 ? -3 : 3;
        ASSERT_EQ(composite_head(), 0);
        const double deg = turn * 180 / M_PI;
        ASSERT_EQ(arc({1000, 0, 998, ey}, {0, 0}, 0, sense * deg, sense * deg, 0, 1), 0);
        ASSERT_EQ(path({998, ey, 1000, 0}, 1), 0);
        ASSERT_EQ(composite_end(), 0);
        Drawing d = drawing();
        ASSERT_EQ(d.polylines.size(), 1u);
        const Polyline& p = d.polylines[0];
        ASSERT_EQ(p.v.size(), 5u);
        for (std::size_t k = 0; k < 4; ++k) {
            Pt centre;
            double r = 0;
            bulge_circle({p.v[k].x, p.v[k].y}, {p.v[k + 1].x, p.v[k + 1].y}, p.v[k].bulge, &centre, &r);
            EXPECT_NEAR(centre.x, 0, 0.1) << "vertex " << k;
            EXPECT_NEAR(centre.y, 0, 0.1) << "vertex " << k;
            EXPECT_NEAR(r, 100, 0.25) << "vertex " << k;
            EXPECT_NEAR(p.v[k].bulge, sense * std::tan(turn / 16), 1e-12) << "vertex " << k;
        }
        expect_pt(p.v[4].x, p.v[4].y, 99.8, ey / kDbu);
        EXPECT_EQ(p.v[4].bulge, 0.0);
        const double area = 99.9 * 99.9 / 2 * (turn - std::sin(turn));
        EXPECT_NEAR(polyline_area(p), sense * area, 20.0);
        ASSERT_EQ(d.hatches.size(), g_dxf_r14 ? 1u : 0u);
        if (!g_dxf_r14) continue;
        ASSERT_EQ(d.hatches[0].loops.size(), 1u);
        // No one arc from the start to the end keeps near the circle: two halves do, and meet the line.
        ASSERT_EQ(d.hatches[0].loops[0].size(), 3u);
        int arcs = 0;
        for (const HatchEdge& e : d.hatches[0].loops[0]) arcs += e.type == 2 ? 1 : 0;
        EXPECT_EQ(arcs, 2);
        EXPECT_LT(hatch_gap(d), 1e-9);
        // Their radius goes over from the start's to the end's, as the polyline's does.
        EXPECT_NEAR(filled_area(AreaModel{{{hatch_loop_ring(d.hatches[0].loops[0])}}, {}}), area, 20.0);
    }
}

TEST_F(Geometry, OutlineAndHoleShareOneHatch) {
    g_dxf_r14 = 1;
    boundary({0, 0, 100, 0, 100, 100, 0, 100, 0, 0}, 1);
    ASSERT_EQ(DxfWriteElement(), 0);
    boundary({25, 25, 75, 25, 75, 75, 25, 75, 25, 25}, 2);
    ASSERT_EQ(DxfWriteElement(), 0);
    EXPECT_EQ(g_dxf_hatch.count, 2);
    // The next element of fill kind 0 or 1 writes the pending HATCH first.
    ASSERT_EQ(path({0, 200, 100, 200}), 0);
    EXPECT_EQ(DxfHatchPending(), 0);
    std::vector<Rec> r = records();
    Drawing d = read_drawing(r);
    ASSERT_EQ(d.hatches.size(), 1u);
    EXPECT_EQ(d.hatches[0].loop_count, 2);
    EXPECT_EQ(d.hatches[0].declared_edges, (std::vector<int>{4, 4}));
    EXPECT_NEAR(filled_area(AreaModel{{d.hatches[0].loops.size() == 2
                                           ? Shape{hatch_loop_ring(d.hatches[0].loops[0]),
                                                   hatch_loop_ring(d.hatches[0].loops[1])}
                                           : Shape{}},
                                      {}}),
                100.0 - 25.0, 1e-3);
    // The hatch stands before the path's polyline, and the layer goes back after it.
    int hatch_end = -1, last_poly = -1;
    for (size_t k = 0; k < r.size(); ++k) {
        if (r[k].op == DXR_HATCH_END) hatch_end = static_cast<int>(k);
        if (r[k].op == DXR_POLYLINE) last_poly = static_cast<int>(k);
    }
    EXPECT_LT(hatch_end, last_poly);
    EXPECT_EQ(r[hatch_end + 1].op, DXR_LAYER);
}

TEST_F(Geometry, HatchOfAnySizeGrowsItsStore) {
    g_dxf_r14 = 1;
    // A 100000-gon: far beyond 65536 values and descriptors.
    constexpr int kN = 100000;
    Pts pts;
    for (int k = 0; k < kN; ++k) {
        double a = 2 * M_PI * k / kN;
        pts.push_back(int32_t(std::lround(100000 * std::cos(a))));
        pts.push_back(int32_t(std::lround(100000 * std::sin(a))));
    }
    pts.push_back(pts[0]);
    pts.push_back(pts[1]);
    boundary(pts, 1);
    ASSERT_EQ(DxfWriteElement(), 0);
    // Many small filled squares after it, each a loop of its own HATCH.
    for (int k = 0; k < 70000; ++k) ASSERT_EQ(DxfHatchAddPolygon(pts.data(), 3), 0);
    EXPECT_EQ(g_dxf_hatch.count, 70001);
    DxfHatchReset();
    boundary(pts, 1);
    ASSERT_EQ(DxfWriteElement(), 0);
    ASSERT_EQ(flush(), 0);
    Drawing d = drawing();
    ASSERT_EQ(d.hatches.size(), 1u);
    EXPECT_EQ(d.hatches[0].declared_edges, (std::vector<int>{kN}));
    ASSERT_EQ(d.hatches[0].loops[0].size(), size_t(kN));
    EXPECT_EQ(hatch_gap(d), 0.0);
    double disc = M_PI * 1e8;
    EXPECT_NEAR(filled_area(AreaModel{{{hatch_loop_ring(d.hatches[0].loops[0])}}, {}}), disc, disc * 1e-5);
}

TEST_F(Geometry, NodesColoursAndLinetypes) {
    element(DXF_EL_NODE, {10, 20, 30, 40});
    ASSERT_EQ(DxfWriteElement(), 0);
    g_dxf_el.elem_colour = 5;
    boundary({0, 0, 10, 0, 0, 10, 0, 0}, 0);
    ASSERT_EQ(DxfWriteElement(), 0);
    for (int pt : {2049, 2059, 100, 2048, 2060}) {
        g_dxf_keys.ptype = pt;
        ASSERT_EQ(DxfPutLinetype(), 0);
    }
    std::vector<Rec> r = records();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0].op, DXR_POINT);
    expect_pt(r[1].d[0], r[1].d[1], 3, 4);
    EXPECT_EQ(r[2].op, DXR_POLYLINE_COLOUR);
    EXPECT_EQ(r[2].i[0], 5);
    std::vector<std::string> names;
    for (const Rec& x : r) {
        if (x.op == DXR_LINETYPE) names.push_back(x.s[0]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HIDDEN", "LONGPHANTOM", "", "", "CONTINUOUS"}));
}

TEST_F(Geometry, ShortWritesReturnOne) {
    g_dxf_r14 = 1;
    for (int n = 1;; ++n) {
        open();
        DxfHatchReset();
        bfile_fail_nth(BfileFault::Write, n);
        boundary({0, 0, 100, 0, 0, 100, 0, 0}, 1);
        int r = DxfWriteElement();
        if (r == 0) r = flush();
        bool failed = bfile_fault_calls(BfileFault::Write) >= n;
        bfile_fault_reset();
        std::vector<Rec> recs = records();
        if (!failed) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, 1) << n;
        EXPECT_EQ(static_cast<int>(recs.size()), n - 1) << n;
    }
}

}  // namespace

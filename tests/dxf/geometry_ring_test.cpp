// Rings: circles and full-circle arcs drawn with a width keep their hole and their area in both flavours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry_fixture.h"

namespace {

using namespace geomtest;

// Radius 100 and width 5 user units around (50, 50).
constexpr int32_t kC = 500;
constexpr int32_t kR = 1000;
constexpr int32_t kW = 50;
const double kRingArea = 2 * M_PI * (kR / kDbu) * (kW / kDbu);
// The area of a ring one database unit wide.
const double kOneDbu = 2 * M_PI * (kR / kDbu) / kDbu;

struct RingCase {
    bool arc;       // a full-circle ArcRecord, else a CircleRecord of data type 1
    int r14;
    int fillon;
    int cir_plus;
    int fill_kind;  // carried by the element (an arc keeps the one of the element before it)
};

std::string ring_name(const testing::TestParamInfo<RingCase>& i) {
    const RingCase& c = i.param;
    return std::string(c.arc ? "Arc" : "Circle") + (c.r14 ? "R14" : "R12") + (c.fillon ? "Fill" : "NoFill") +
           (c.cir_plus ? "CirPlus" : "CirMinus") + "Kind" + std::to_string(c.fill_kind);
}

class RingTest : public WriterTest, public testing::WithParamInterface<RingCase> {
protected:
    int write(const RingCase& c) {
        g_dxf_r14 = c.r14;
        g_dxf_keys.fillon = c.fillon;
        g_dxf_opts.cir_plus = c.cir_plus;
        g_dxf_el.xscale = g_dxf_el.yscale = kR / kDbu;
        g_dxf_el.fill_kind = c.fill_kind;
        if (!c.arc) {
            element(DXF_EL_CIRCLE, {kC, kC});
            g_dxf_el.datatype = 1;
            width(kW);
            return DxfWriteElement();
        }
        element(DXF_EL_ARC, {kC + kR, kC, kC + kR, kC});
        width(kW);
        g_dxf_el.arc_angles[0] = 0.0;
        g_dxf_el.arc_angles[1] = 360.0;
        g_dxf_el.arc_angles[2] = 2 * M_PI;
        g_dxf_el.arc_xy_state = 0;
        if (DxfWriteElement()) return 1;
        g_dxf_el.arc_xy_state = 4;
        g_dxf_el.xy = {kC, kC};
        g_dxf_el.xy_count = 2;
        return DxfWriteElement();
    }
};

TEST_P(RingTest, AreaOfTheRingAndNoDisc) {
    const RingCase& c = GetParam();
    ASSERT_EQ(write(c), 0);
    // Nothing of a ring waits for a hatch: its disc would fill the hole.
    EXPECT_EQ(DxfHatchPending(), 0);
    Drawing d = drawing();
    EXPECT_TRUE(d.hatches.empty());
    AreaModel m = area_model(d);
    if (c.fillon) {
        // One wide polyline along the radius: solid area, no edge outlines.
        EXPECT_TRUE(d.circles.empty());
        ASSERT_EQ(d.polylines.size(), 1u);
        EXPECT_TRUE(d.polylines[0].closed);
        EXPECT_DOUBLE_EQ(d.polylines[0].width, kW / kDbu);
        EXPECT_TRUE(m.outlines.empty());
        EXPECT_NEAR(filled_area(AreaModel{m.solid, {}}), kRingArea, kOneDbu);
        EXPECT_EQ(d.start_width, 0.0);
    } else {
        // Outlines of both edges; what they enclose by the even-odd rule is the ring.
        EXPECT_TRUE(m.solid.empty());
        EXPECT_EQ(d.circles.size() + d.polylines.size(), 2u);
        EXPECT_NEAR(filled_area(m), kRingArea, kOneDbu);
    }
}

std::vector<RingCase> ring_cases() {
    std::vector<RingCase> v;
    for (bool arc : {false, true})
        for (int r14 : {0, 1})
            for (int fillon : {1, 0})
                for (int cir_plus : {1, 0})
                    for (int kind : {0, 1, 2}) {
                        if (!r14 && kind != 1) continue;  // R12 does not look at the fill kind
                        v.push_back({arc, r14, fillon, cir_plus, kind});
                    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RingTest, testing::ValuesIn(ring_cases()), ring_name);

// Without a width the R14 rules stay: a filled circle is a CIRCLE and a hatch
// loop of its disc, and so is a full-circle arc that carries a fill kind.
TEST_F(WriterTest, R14CirclesWithoutWidthKeepTheirCircleAndHatch) {
    g_dxf_r14 = 1;
    g_dxf_el.xscale = g_dxf_el.yscale = kR / kDbu;
    g_dxf_el.fill_kind = 1;
    element(DXF_EL_CIRCLE, {kC, kC});
    g_dxf_el.datatype = 0;
    width(0);
    ASSERT_EQ(DxfWriteElement(), 0);
    EXPECT_EQ(DxfHatchPending(), 1);
    ASSERT_EQ(DxfWriteHatch(), 0);
    DxfHatchReset();

    element(DXF_EL_ARC, {kC + kR, kC, kC + kR, kC});
    g_dxf_el.arc_angles[2] = 2 * M_PI;
    g_dxf_el.arc_xy_state = 0;
    ASSERT_EQ(DxfWriteElement(), 0);
    g_dxf_el.arc_xy_state = 4;
    g_dxf_el.xy = {kC, kC};
    g_dxf_el.xy_count = 2;
    ASSERT_EQ(DxfWriteElement(), 0);
    EXPECT_EQ(DxfHatchPending(), 0);

    Drawing d = drawing();
    ASSERT_EQ(d.circles.size(), 2u);
    EXPECT_DOUBLE_EQ(d.circles[0].r, kR / kDbu);
    EXPECT_DOUBLE_EQ(d.circles[1].r, kR / kDbu);
    ASSERT_EQ(d.hatches.size(), 1u);
    ASSERT_EQ(d.hatches[0].loops.size(), 1u);
    EXPECT_EQ(d.hatches[0].loops[0][0].type, 2);
    EXPECT_TRUE(d.polylines.empty());
}

}  // namespace

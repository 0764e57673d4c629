// Aperture sizes finer than the coordinate format: drawn as the aperture file gives them, flashed
// (as blocks and in place) and as pens, to the resolution of what the stream carries.
#include <cmath>
#include <string>
#include <vector>

#include "translate_support.h"

namespace {

using namespace trtest;

// Each aperture flashed at the origin, then a trace of the round and of the rectangular one.
constexpr const char* kApertures =
    "D10 0.085433 d Round\n"
    "D11 0.0605 d Rect 0.0605 0.0313\n"
    "D12 0.085433 d Donut 0.085433 0.0412\n"
    "D13 0.0854 d Thermal 0.0854 0.0506,0.0152\n"
    "D14 0.0605 d Oblong 0.0605 0.0313\n";
constexpr const char* kDrawing = "X0Y0D02*D10*D03*D11*D03*D12*D03*D13*D03*D14*D03*"
                                 "D10*X0Y0D02*X1000Y0D01*D11*X0Y0D02*X1000Y0D01*M02*\n";

// What the stream holds: radii in user units (reals), the rest in database units (int32).
struct SizeCase {
    const char* name;
    const char* format;
    double scale;
    bool blocks;
    int32_t rect_x, rect_y;            // first corner of the Rect's boundary
    int32_t donut_width;
    int32_t thermal_width;
    int32_t oblong_width, oblong_x;    // its path and its first point
    int32_t trace_width;               // the round pen
    int32_t tool_width, tool_height;   // the rectangular pen
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ApertureSizes : public TranslateTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ApertureSizes, DrawnAsTheApertureFileGivesThem) {
    const SizeCase& c = GetParam();
    g_scale = c.scale;
    g_we_flag = 1;
    const std::string apt = std::string("APTUNITS inch\nFORMAT ") + c.format + "\nSUPPRESS LEADING\n" +
                            (c.blocks ? "" : "FLASH off\n") + kApertures;
    ASSERT_EQ(run(apt, {kDrawing}), 0);
    const auto all = stream();
    const double s = c.scale;

    const auto circles = of_type(all, 0x80);
    ASSERT_EQ(circles.size(), 1u);
    ASSERT_EQ(circles[0].reals.size(), 1u);
    EXPECT_NEAR(circles[0].reals[0], 0.0427165 * s, 1e-12);

    const auto boxes = of_type(all, 0x08);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0].xy.size(), 10u);
    EXPECT_EQ(boxes[0].xy[0], c.rect_x);
    EXPECT_EQ(boxes[0].xy[1], c.rect_y);
    EXPECT_EQ(boxes[0].xy[4], -c.rect_x);
    EXPECT_EQ(boxes[0].xy[5], -c.rect_y);

    // The donut's ring, then the thermal's four arcs: outer 0.0854, inner 0.0506, gap 0.0152.
    const auto arcs = of_type(all, 0x81);
    ASSERT_EQ(arcs.size(), 5u);
    ASSERT_EQ(arcs[0].reals.size(), 4u);
    EXPECT_NEAR(arcs[0].reals[3], 0.03165825 * s, 1e-12);
    EXPECT_EQ(arcs[0].width, c.donut_width);
    const double r = 0.034, g = 0.0076;
    const double sweep = 90.0 - 2.0 * std::atan2(g, std::sqrt(r * r - g * g)) * 180.0 / M_PI;
    for (std::size_t k = 1; k < 5; ++k) {
        ASSERT_EQ(arcs[k].reals.size(), 4u);
        EXPECT_NEAR(arcs[k].reals[2], sweep, 1e-9) << k;
        EXPECT_NEAR(arcs[k].reals[3], r * s, 1e-12) << k;
        EXPECT_EQ(arcs[k].width, c.thermal_width) << k;
    }

    // The oblong's path, then the two traces (segment by segment under -we).
    const auto paths = of_type(all, 0x09);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].width, c.oblong_width);
    ASSERT_EQ(paths[0].xy.size(), 4u);
    EXPECT_EQ(paths[0].xy[0], c.oblong_x);
    EXPECT_EQ(paths[1].pathtype, 1);
    EXPECT_EQ(paths[1].width, c.trace_width);
    EXPECT_EQ(paths[2].pathtype, 3);
    const Elem* w = param(all, "TOOLWIDTH");
    const Elem* h = param(all, "TOOLHEIGHT");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_FALSE(w->ints.empty());
    ASSERT_FALSE(h->ints.empty());
    EXPECT_EQ(w->ints.back(), c.tool_width);
    EXPECT_EQ(h->ints.back(), c.tool_height);
}

// A database unit is 0.0001 inch in format 2.3 (also at scale 2) and 0.00001 in 2.4; halves of it
// round away from zero.
INSTANTIATE_TEST_SUITE_P(
    Formats, ApertureSizes,
    ::testing::Values(SizeCase{"format_2_3_blocks", "2.3", 1, true, 303, 157, 221, 174, 313, 146, 854, 605, 313},
                      SizeCase{"format_2_3_in_place", "2.3", 1, false, 303, 157, 221, 174, 313, 146, 854, 605, 313},
                      SizeCase{"format_2_4_blocks", "2.4", 1, true, 3025, 1565, 2212, 1740, 3130, 1460, 8543, 6050,
                               3130},
                      SizeCase{"format_2_3_scale_2", "2.3", 2, true, 605, 313, 442, 348, 626, 292, 1709, 1210, 626}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Flashes: every built-in shape by its numbers, global rotation, block references, clip windows, custom apertures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "flashes_stream.h"
#include "gerber/flashes.h"
#include "platform/msgbox.h"
#include "run/runlog.h"

namespace {

using R = StreamRecordType;
constexpr int kCircle = static_cast<int>(R::CircleRecord);
constexpr int kArc = static_cast<int>(R::ArcRecord);
constexpr int kBoundary = static_cast<int>(R::Boundary);
constexpr int kPath = static_cast<int>(R::Path);
constexpr int kSref = static_cast<int>(R::Sref);

class FlashTest : public GerberStreamTest {
protected:
    int flash(Aperture& a, double x = 0.0, double y = 0.0) { return FlashAperture(&a, x, y, GPoint{0, 0}); }
};

void expect_points(const Elem& e, const std::vector<double>& inch) {
    ASSERT_EQ(e.xy.size(), inch.size());
    for (size_t i = 0; i < inch.size(); ++i) EXPECT_NEAR(e.xy[i], db(inch[i]), 1) << "value " << i;
}

TEST_F(FlashTest, RoundIsAFilledCircle) {
    ASSERT_EQ(flash(slot(0, kShapeRound, 500), 1.0, 2.0), 0);
    auto d = finish();
    auto c = d.of(kCircle);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->layer, 5);
    EXPECT_EQ(c[0]->datatype, 0);
    EXPECT_EQ(c[0]->pathtype, 0);
    EXPECT_EQ(c[0]->width, 0);
    ASSERT_EQ(c[0]->reals.size(), 1u);
    EXPECT_NEAR(c[0]->reals[0], 0.025, 1e-12);
    expect_points(*c[0], {1.0, 2.0});
}

struct OblongCase {
    const char* name;
    int32_t sx, sy;
    double rotation;
    std::vector<double> points;  // relative to the flash point (0.5, 0.5); empty: a circle
    double width;
};

class OblongTest : public FlashTest, public ::testing::WithParamInterface<OblongCase> {};

TEST_P(OblongTest, PathOfTheSmallerWidth) {
    const OblongCase& c = GetParam();
    set_rotation(c.rotation);
    ASSERT_EQ(flash(slot(0, kShapeOblong, c.sx, c.sy), 0.5, 0.5), 0);
    auto d = finish();
    if (c.points.empty()) {
        auto circles = d.of(kCircle);
        ASSERT_EQ(circles.size(), 1u);
        EXPECT_NEAR(circles[0]->reals[0], c.width / 2, 1e-12);
        EXPECT_TRUE(d.of(kPath).empty());
        return;
    }
    auto p = d.of(kPath);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->pathtype, 1);
    EXPECT_EQ(p[0]->width, db(c.width));
    std::vector<double> abs = c.points;
    for (double& v : abs) v += 0.5;
    expect_points(*p[0], abs);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, OblongTest,
    ::testing::Values(OblongCase{"wide", 1000, 400, 0, {0.03, 0, -0.03, 0}, 0.04},
                      OblongCase{"tall", 400, 1000, 0, {0, 0.03, 0, -0.03}, 0.04},
                      OblongCase{"wide_rotated_90", 1000, 400, 90, {0, 0.03, 0, -0.03}, 0.04},
                      OblongCase{"square_is_round", 500, 500, 0, {}, 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashTest, OctagonNinePointsOrThreePieces) {
    g_fill_mode = 0;
    ASSERT_EQ(flash(slot(0, kShapeOctagon, 1000, 1000)), 0);
    g_fill_mode = 2;
    ASSERT_EQ(flash(slot(0, kShapeOctagon, 1000, 1000)), 0);
    auto d = finish();
    auto b = d.of(kBoundary);
    ASSERT_EQ(b.size(), 4u);
    ASSERT_EQ(b[0]->xy.size(), 18u);
    EXPECT_NEAR(b[0]->xy[0], 4619.39766, 1);
    EXPECT_NEAR(b[0]->xy[1], 1913.41716, 1);
    EXPECT_EQ(b[0]->xy[16], b[0]->xy[0]);
    EXPECT_EQ(b[0]->xy[17], b[0]->xy[1]);
    // The pieces P0 P1 P2 P3 P0, P0 P3 P4 P7 P0, P7 P4 P5 P6 P7 of the same points.
    const std::vector<int32_t>& p = b[0]->xy;
    const int pieces[3][5] = {{0, 1, 2, 3, 0}, {0, 3, 4, 7, 0}, {7, 4, 5, 6, 7}};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(b[1 + k]->xy.size(), 10u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(b[1 + k]->xy[2 * i], p[2 * pieces[k][i]]) << k << " " << i;
            EXPECT_EQ(b[1 + k]->xy[2 * i + 1], p[2 * pieces[k][i] + 1]) << k << " " << i;
        }
    }
}

TEST_F(FlashTest, ThermalFourArcs) {
    ASSERT_EQ(flash(slot(0, kShapeThermal, 1000, 600, 200), 1.0, 1.0), 0);
    set_rotation(90);
    ASSERT_EQ(flash(slot(0, kShapeThermal, 1000, 600, 200), 1.0, 1.0), 0);
    auto d = finish();
    auto a = d.of(kArc);
    ASSERT_EQ(a.size(), 8u);
    const double alpha = std::atan2(0.01, std::sqrt(0.0016 - 0.0001)) * 180 / M_PI;
    EXPECT_NEAR(alpha, 14.4775, 1e-4);
    for (int k = 0; k < 8; ++k) {
        const Elem& e = *a[static_cast<size_t>(k)];
        ASSERT_EQ(e.reals.size(), 4u);  // start, end, sweep, radius
        const double start = alpha + 90.0 * (k % 4) + (k >= 4 ? 90.0 : 0.0);
        double got = e.reals[0];
        EXPECT_NEAR(std::remainder(got - start, 360.0), 0.0, 1e-6) << k;
        EXPECT_NEAR(e.reals[1] - e.reals[0], 90 - 2 * alpha, 1e-6);
        EXPECT_NEAR(e.reals[2], 90 - 2 * alpha, 1e-6);
        EXPECT_NEAR(e.reals[3], 0.04, 1e-12);
        EXPECT_EQ(e.width, db(0.02));
        EXPECT_EQ(e.pathtype, 0);
        ASSERT_EQ(e.xy.size(), 6u);
        EXPECT_EQ(e.xy[4], db(1.0));
        EXPECT_EQ(e.xy[5], db(1.0));
    }
    // Arc 0 starts at (s, g) from the centre.
    EXPECT_NEAR(a[0]->xy[0], db(1.0 + std::sqrt(0.0015)), 1);
    EXPECT_NEAR(a[0]->xy[1], db(1.01), 1);
}

TEST_F(FlashTest, ThermalWhoseGapCannotBeCutFails) {
    EXPECT_EQ(flash(slot(0, kShapeThermal, 1000, 600, 900)), ERR_WRITE);
    double pts[16], sweep = 0;
    EXPECT_EQ(ThermalGapAngle(0.04, 0.045, pts, 0, 1, &sweep), 1);
    EXPECT_EQ(ThermalGapAngle(0.04, 0.04 * std::sin(M_PI / 4 + 1e-9), pts, 0, 1, &sweep), 1);  // past 45 degrees
    EXPECT_EQ(ThermalGapAngle(0.04, 0.01, pts, 0, 1, &sweep), 0);
}

TEST_F(FlashTest, ThermalOwnRotation) {
    // size_4 in tenths of a degree turns the arcs without the global rotation.
    ASSERT_EQ(flash(slot(0, kShapeThermal, 1000, 600, 200, 450)), 0);
    auto d = finish();
    auto a = d.of(kArc);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_NEAR(a[0]->reals[0], 45 + 14.4775, 1e-3);
}

TEST_F(FlashTest, TargetCirclesAndCross) {
    ASSERT_EQ(flash(slot(0, kShapeTarget, 1000), 0.2, 0.3), 0);
    auto d = finish();
    auto c = d.of(kCircle);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]->datatype, 1);
    EXPECT_EQ(c[1]->datatype, 1);
    EXPECT_NEAR(c[0]->reals[0], 0.05, 1e-12);
    EXPECT_NEAR(c[1]->reals[0], 0.0325, 1e-12);
    auto p = d.of(kPath);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->width, 0);
    EXPECT_EQ(p[0]->pathtype, 0);
    expect_points(*p[0], {0.2, 0.4, 0.2, 0.2});
    expect_points(*p[1], {0.3, 0.3, 0.1, 0.3});
}

TEST_F(FlashTest, DonutIsAWideFullArc) {
    ASSERT_EQ(flash(slot(0, kShapeDonut, 1000, 600)), 0);
    auto d = finish();
    auto a = d.of(kArc);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->pathtype, 1);
    EXPECT_EQ(a[0]->width, db(0.02));
    EXPECT_DOUBLE_EQ(a[0]->reals[0], 0);
    EXPECT_DOUBLE_EQ(a[0]->reals[1], 360);
    EXPECT_DOUBLE_EQ(a[0]->reals[2], 360);
    EXPECT_NEAR(a[0]->reals[3], 0.04, 1e-12);
    expect_points(*a[0], {0.04, 0, 0.04, 0, 0, 0});
}

TEST_F(FlashTest, RectRotatedWithTheGlobalRotation) {
    set_rotation(90);
    ASSERT_EQ(flash(slot(0, kShapeRect, 1000, 400), 1.0, 0.0), 0);
    auto d = finish();
    auto b = d.of(kBoundary);
    ASSERT_EQ(b.size(), 1u);
    // (0.05, 0.02) turned a quarter: (-0.02, 0.05).
    expect_points(*b[0], {0.98, 0.05, 0.98, -0.05, 1.02, -0.05, 1.02, 0.05, 0.98, 0.05});
}

TEST_F(FlashTest, ThmsqFourBarsUnrotatedOffsets) {
    ASSERT_EQ(flash(slot(0, kShapeThmsq, 1000, 300)), 0);
    auto d = finish();
    auto p = d.of(kPath);
    ASSERT_EQ(p.size(), 4u);
    // Bars 0.03 long by 0.015 at (0, +-0.05) and (+-0.05, 0).
    EXPECT_EQ(p[0]->width, db(0.015));
    expect_points(*p[0], {0.0075, 0.05, -0.0075, 0.05});
    expect_points(*p[3], {-0.05, 0.0075, -0.05, -0.0075});
}

TEST_F(FlashTest, RegionAndFreeSlotsDrawNothing) {
    for (int shape : {kShapePoex, kShapePoin, kShapeDcPointer, kShapeFree, kShapePointer, kShapeUndefined})
        EXPECT_EQ(flash(slot(0, shape, 1000, 1000)), 0);
    auto d = finish();
    EXPECT_TRUE(d.elems.empty());
}

TEST_F(FlashTest, BlockReferenceAndToolAttribute) {
    g_flash_blocks = 1;
    flash_at(10000, 20000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &slot(0, kShapeRound, 500), 0), 0);
    slot(1, kShapeRound, 500).tool_code = 1;
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &g_aperture_table[1], 1), 0);
    auto d = finish();
    auto s = d.of(kSref);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->text, "F_010");
    expect_points(*s[0], {1.0, 2.0});
    EXPECT_EQ(s[0]->prop, 0);
    EXPECT_EQ(s[1]->text, "F_011");
    EXPECT_EQ(s[1]->prop, 1024);
    EXPECT_TRUE(d.of(kCircle).empty());
    // The box of the flash grows the extents.
    EXPECT_NEAR(g_extents.min_x, 0.975, 1e-9);
    EXPECT_NEAR(g_extents.max_y, 2.025, 1e-9);
}

TEST_F(FlashTest, FlashOutsideEveryWindowIsNotWrittenButCountsInExtents) {
    add_window(1, 0, 0, 1000, 1000);
    flash_at(5000, 5000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &slot(0, kShapeRound, 100), 0), 0);
    EXPECT_NEAR(g_extents.max_x, 0.505, 1e-9);
    flash_at(500, 500);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &slot(0, kShapeRound, 100), 0), 0);
    auto d = finish();
    auto c = d.of(kCircle);
    ASSERT_EQ(c.size(), 1u);
    expect_points(*c[0], {0.05, 0.05});
}

// Step and repeat of 2 columns and 3 rows, 1 inch apart, taken with clip windows loaded.
void repeat_two_by_three() {
    g_sr_active = 1;
    g_sr_saved_cols = 2;
    g_sr_saved_rows = 3;
    g_sr_step_x = 10000;
    g_sr_step_y = 10000;
}

// With every copy inside the one window, the repeat stays an array: one flash in its structure.
TEST_F(FlashTest, RepeatInsideTheWindowStaysAnArray) {
    add_window(1, 0, 0, 15000, 25000);
    repeat_two_by_three();
    flash_at(1000, 1000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &slot(0, kShapeRound, 100), 0), 0);
    ASSERT_EQ(g_interp.sr_open, 1);
    ASSERT_EQ(StreamEndStructure(), 0);
    g_interp.sr_open = 0;
    auto d = finish();
    auto c = d.of(kCircle);
    // Columns 0 and 1 at x 0.1 and 1.1; rows at 0.1, 1.1, 2.1: the window reaches x 1.5 and y 2.5.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->in_struct, "SR_0");
    EXPECT_EQ(d.of(static_cast<int>(StreamRecordType::Aref)).size(), 1u);
    g_clip = {};
}

TEST_F(FlashTest, RepeatCopiesOutsideTheWindowAreSkipped) {
    add_window(1, 0, 0, 5000, 15000);
    repeat_two_by_three();
    flash_at(1000, 1000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &slot(0, kShapeRound, 100), 0), 0);
    ASSERT_EQ(CloseRepeatStructures(), 0);
    auto d = finish();
    auto c = d.of(kCircle);
    // Column 0, rows 0 and 1: an array of one column and two rows of the flash.
    ASSERT_EQ(c.size(), 1u);
    expect_points(*c[0], {0.1, 0.1});
    const auto a = d.of(static_cast<int>(StreamRecordType::Aref));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->text, c[0]->in_struct);
    EXPECT_EQ(a[0]->xy, (std::vector<int32_t>{0, 0, 100000, 0, 0, 200000}));
}

TEST_F(FlashTest, OrientationMovesTheFlashPoint) {
    flash_at(100, 200);
    ASSERT_EQ(FlashAtPoint(GPoint{1000, 2000}, 2, &slot(0, kShapeRound, 100), 0), 0);
    auto d = finish();
    auto c = d.of(kCircle);
    ASSERT_EQ(c.size(), 1u);
    expect_points(*c[0], {0.09, 0.18});
}

// A custom aperture: a Gerber file of its own, whose D10 is the keyed record at its key offset.
class CustomFlashTest : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        ASSERT_EQ(SetCoordinateFormat("2.4"), 0);
        const std::string gbr = dir.write("pad.gbr", "G04 a square of two draws*\nD10*\nX0Y0D02*\nX1000Y0D01*\nX1000Y1000D01*\nM02*\n");
        id = AddCustomFile(gbr.c_str(), 300, 0, 0);
        ASSERT_GT(id, 0);
        Aperture* inner = InsertAperture(300);
        ASSERT_NE(inner, nullptr);
        inner->shape = kShapeRound;
        inner->size_x = 100;
        inner->exact_x = 100;
        Aperture& c = slot(0, kShapeCustom, id, 0);
        c.key = 0;
    }
    int32_t id = 0;
};

TEST_F(CustomFlashTest, ImageDrawnAtTheFlashPointWithFlashBlocksOff) {
    flash_at(10000, 20000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &g_aperture_table[0], 0), 0);
    ASSERT_NE(g_custom_queue, nullptr);
    EXPECT_EQ(g_custom_queue->x, 10000);
    EXPECT_EQ(g_custom_queue->y, 20000);
    const CustomFlash node = *g_custom_queue;
    ASSERT_EQ(FlashCustomAperture(node.aperture, GPoint{node.x, node.y}), 0);
    EXPECT_EQ(g_nested, 0);
    auto d = finish();
    auto p = d.of(kPath);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->layer, 5);
    expect_points(*p[0], {1.0, 2.0, 1.1, 2.0, 1.1, 2.1});
}

// Drawn in place, a custom flash is queued once per copy a window takes: an array of the
// repeat would hold no image of it.
TEST_F(CustomFlashTest, RepeatUnderAWindowQueuesEveryCopyWithFlashBlocksOff) {
    add_window(1, 0, 0, 15000, 15000);
    repeat_two_by_three();
    flash_at(1000, 1000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &g_aperture_table[0], 0), 0);
    std::vector<std::pair<int32_t, int32_t>> queued;
    for (const CustomFlash* n = g_custom_queue; n; n = n->next) queued.emplace_back(n->x, n->y);
    std::sort(queued.begin(), queued.end());
    // Rows 0 and 1 of both columns; row 2 lies outside.
    EXPECT_EQ(queued, (std::vector<std::pair<int32_t, int32_t>>{{1000, 1000}, {1000, 11000}, {11000, 1000},
                                                                {11000, 11000}}));
    EXPECT_EQ(g_interp.sr_open, 0);
    FreeCustomQueue();
    g_clip = {};
}

TEST_F(CustomFlashTest, BoxFromTheClipFileSizesTheExtents) {
    add_box(0, -500, -500, 1500, 1500);  // a window list without windows
    flash_at(10000, 10000);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 0, &g_aperture_table[0], 0), 0);
    EXPECT_NEAR(g_extents.min_x, 1.0 - 0.1, 1e-9);
    EXPECT_NEAR(g_extents.max_x, 1.0 + 0.1, 1e-9);
}

TEST_F(CustomFlashTest, MissingFileShowsTheReaderMessage) {
    const std::string gone = dir.path() + "/gone.gbr";
    const int32_t bad = AddCustomFile(gone.c_str(), 300, 0, 0);
    slot(1, kShapeCustom, bad, 0);
    std::vector<std::string> shown;
    platform::set_message_recorder([&](const std::string&, const std::string& text, platform::MsgIcon) { shown.push_back(text); });
    EXPECT_EQ(FlashCustomAperture(&g_aperture_table[1], GPoint{0, 0}), 2);
    platform::set_message_recorder(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Error occurred in opening gerber file '" + gone + "'.");
    // Unknown file number: nothing.
    slot(2, kShapeCustom, 9999, 0);
    EXPECT_EQ(FlashCustomAperture(&g_aperture_table[2], GPoint{0, 0}), 0);
    auto d = finish();
    EXPECT_TRUE(d.elems.empty());
}

TEST_F(CustomFlashTest, NestedRunLeavesTheImageInProgressIntact) {
    // An outer image with mirrored, swapped axes and an open fd is resumed after the nested run.
    const std::string outer = dir.write("outer.gbr", "%MIA1B0*%%ASAYBX*%X100Y200D02*X300Y400D01*M02*\n");
    ASSERT_EQ(OpenGerberInput(outer.c_str(), 0), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    const BlockRec before = capture();
    const int xs = g_reader.x_sign, ys = g_reader.y_sign, swapped = g_reader.axis_swapped;
    g_sr_active = 1;
    ASSERT_EQ(FlashCustomAperture(&g_aperture_table[0], GPoint{0, 0}), 0);
    EXPECT_EQ(g_sr_active, 1);
    EXPECT_EQ(g_reader.x_sign, xs);
    EXPECT_EQ(g_reader.y_sign, ys);
    EXPECT_EQ(g_reader.axis_swapped, swapped);
    const BlockRec now = capture();
    EXPECT_EQ(now.ex, before.ex);
    EXPECT_EQ(now.ey, before.ey);
    ASSERT_EQ(ReadGerberBlock(), 0);
    const BlockRec next = capture();
    EXPECT_EQ(next.sx, before.ex);
    EXPECT_EQ(next.action, kActionDraw);
    g_sr_active = 0;
}

TEST_F(CustomFlashTest, FailedSaveEndsTheFlashAndKeepsTheSavedImage) {
    const std::string outer = dir.write("outer.gbr", "X100Y200D02*X300Y400D01*M02*\n");
    ASSERT_EQ(OpenGerberInput(outer.c_str(), 0), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    ASSERT_EQ(PushReaderState(), 0);  // the slot is taken
    EXPECT_EQ(FlashCustomAperture(&g_aperture_table[0], GPoint{0, 0}), ERR_MEMORY);
    EXPECT_EQ(g_nested, 0);
    ASSERT_EQ(PopReaderState(), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    EXPECT_EQ(g_gerber_block.end_x, 300);  // the outer image reads on
}

}  // namespace

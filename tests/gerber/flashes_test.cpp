// Flashes: every built-in shape by its numbers, global rotation, block references, clip windows, custom apertures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
    int flash(Aperture& a, double x = 0.0, double y = 0.0) { return FlashAperture(&a, x, y, GPoint{0, 0}, 0); }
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

// ---- Flashes inside a custom aperture's image, under its orientation code -----------------

// A point p of the image as the code c places it (about the origin).
std::array<double, 2> oriented(int c, double x, double y) {
    switch (c) {
    case 1: return {-y, x};
    case 2: return {-x, -y};
    case 3: return {y, -x};
    case 4: return {-x, y};
    case 5: return {y, x};
    case 6: return {x, -y};
    case 7: return {-y, -x};
    default: return {x, y};
    }
}

using Points = std::vector<std::array<double, 2>>;

// Every XY point of the elements (database units), less the point (ox, oy).
Points points_of(const std::vector<const Elem*>& elems, double ox = 0, double oy = 0) {
    Points p;
    for (const Elem* e : elems)
        for (std::size_t i = 0; i + 1 < e->xy.size(); i += 2) p.push_back({e->xy[i] - ox, e->xy[i + 1] - oy});
    return p;
}

// Whether every point of a lies within 2 database units of a point of b, and back.
bool same_points(const Points& a, const Points& b) {
    auto covered = [](const Points& x, const Points& y) {
        return std::all_of(x.begin(), x.end(), [&](const auto& p) {
            return std::any_of(y.begin(), y.end(),
                               [&](const auto& q) { return std::hypot(p[0] - q[0], p[1] - q[1]) <= 2.0; });
        });
    };
    return covered(a, b) && covered(b, a);
}

// The points of a flash under the code, as the image's code places them in a drawing turned
// by rotation degrees: r o c o r^-1 of the points of the flash under code 0.
Points under_code(const Points& unturned, int code, double rotation) {
    const double t = rotation * M_PI / 180.0, co = std::cos(t), si = std::sin(t);
    Points want;
    for (const auto& p : unturned) {
        const double x = p[0] * co + p[1] * si, y = -p[0] * si + p[1] * co;
        const auto q = oriented(code, x, y);
        want.push_back({q[0] * co - q[1] * si, q[0] * si + q[1] * co});
    }
    return want;
}

struct OwnShapeCase {
    const char* name;
    int shape;
    int32_t sx, sy, s3, s4;
    unsigned same;  // codes (bit c) under which the shape looks the same: written byte for byte as under 0
};
void PrintTo(const OwnShapeCase& c, std::ostream* os) { *os << c.name; }

const OwnShapeCase kOwnShapes[] = {
    {"rect", kShapeRect, 600, 200, 0, 0, 0x55},
    {"oblong", kShapeOblong, 800, 300, 0, 0, 0x55},
    {"oblong_round", kShapeOblong, 500, 500, 0, 0, 0xFF},
    {"thermal_turned_30", kShapeThermal, 1000, 600, 200, 300, 0x0F},
    {"thermal_turned_45", kShapeThermal, 1000, 600, 200, 450, 0xFF},
    {"thermal", kShapeThermal, 1000, 600, 200, 0, 0xFF},
    {"round", kShapeRound, 500, 500, 0, 0, 0xFF},
    {"donut", kShapeDonut, 1000, 600, 0, 0, 0xFF},
    {"square", kShapeSquare, 500, 500, 0, 0, 0xFF},
    {"octagon", kShapeOctagon, 1000, 1000, 0, 0, 0xFF},
    {"target", kShapeTarget, 1000, 1000, 0, 0, 0xFF},
    {"thmsq", kShapeThmsq, 1000, 300, 0, 0, 0xFF},
};

class OwnShapeTest : public FlashTest, public ::testing::WithParamInterface<OwnShapeCase> {};

// Drawn in place (flash blocks off), a flash of a custom aperture's image draws the code's image
// of the flash under code 0, also under the drawing's rotation r (whose frame the code's
// transform is taken in): r o c o r^-1 of the points. Under a code that leaves the shape as it
// is, it is written as under code 0, byte for byte.
TEST_P(OwnShapeTest, DrawsTheImageOfTheFlashUnderTheCode) {
    const OwnShapeCase& c = GetParam();
    const double rotations[] = {0.0, 30.0};
    for (const double rotation : rotations) {
        set_rotation(rotation);
        for (int code = 0; code < 8; ++code)
            ASSERT_EQ(FlashAperture(&slot(0, c.shape, c.sx, c.sy, c.s3, c.s4), 1.0, 0.5, GPoint{0, 0}, code), 0);
    }
    auto d = finish();
    ASSERT_FALSE(d.elems.empty());
    const std::size_t per = d.elems.size() / 16;
    ASSERT_EQ(per * 16, d.elems.size());
    for (int k = 0; k < 2; ++k) {
        auto flash = [&](int code) {
            std::vector<const Elem*> e;
            for (std::size_t i = 0; i < per; ++i) e.push_back(&d.elems[(8 * k + code) * per + i]);
            return e;
        };
        const std::vector<const Elem*> unturned = flash(0);
        const Points base = points_of(unturned, db(1.0), db(0.5));
        for (int code = 1; code < 8; ++code) {
            const std::vector<const Elem*> got = flash(code);
            const Points want = under_code(base, code, rotations[k]);
            // (A donut's arc ends at a point of its ring that no code moves.)
            if (c.shape != kShapeDonut) {
                EXPECT_TRUE(same_points(points_of(got, db(1.0), db(0.5)), want))
                    << "code " << code << " at " << rotations[k];
            }
            for (std::size_t i = 0; i < per; ++i) {
                EXPECT_EQ(got[i]->width, unturned[i]->width) << "code " << code;
                if (!(c.same & (1u << code))) continue;
                EXPECT_EQ(got[i]->xy, unturned[i]->xy) << "code " << code << " at " << rotations[k];
                EXPECT_EQ(got[i]->reals, unturned[i]->reals) << "code " << code << " at " << rotations[k];
            }
        }
    }
}

// With flash blocks, the reference draws the block (the flash at the origin under code 0, turned
// by the drawing's rotation) as the image's code places the flash: its reflection and angle
// applied to the block's points give that, also in a frame whose reference holds the rotation (a
// repeat's structure). A code that leaves the shape as it is keeps the plain reference.
TEST_P(OwnShapeTest, ReferenceDrawsTheBlockAsTheCodeDoes) {
    const OwnShapeCase& c = GetParam();
    const double rotations[] = {0.0, 30.0, 90.0};
    struct Run {
        int block;  // index of the rotation, and of the block's contents
        bool held;
        int code;
    };
    std::vector<Run> runs;
    for (int k = 0; k < 3; ++k) {
        set_rotation(rotations[k]);
        g_rotation_deg = rotations[k];
        ASSERT_EQ(FlashAperture(&slot(0, c.shape, c.sx, c.sy, c.s3, c.s4), 0.0, 0.0, GPoint{0, 0}, 0), 0);
        g_flash_blocks = 1;
        g_nested = 1;
        flash_at(0, 0);
        for (const bool held : {false, true}) {
            if (held && k == 0) continue;
            HoldRotation(held ? 1 : 0);
            for (int code = 0; code < 8; ++code) {
                ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, code, &g_aperture_table[0], 0), 0);
                runs.push_back({k, held, code});
            }
            HoldRotation(0);
        }
        g_nested = 0;
        g_flash_blocks = 0;
    }
    auto d = finish();
    const std::vector<const Elem*> refs = d.of(kSref);
    ASSERT_EQ(refs.size(), runs.size());
    std::vector<const Elem*> drawn;
    for (const Elem& e : d.elems)
        if (e.type != kSref) drawn.push_back(&e);
    const std::size_t per = drawn.size() / 3;
    ASSERT_EQ(per * 3, drawn.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        const double rotation = rotations[run.block];
        const Points block = points_of(std::vector<const Elem*>(drawn.begin() + static_cast<std::ptrdiff_t>(run.block * per),
                                                                drawn.begin() + static_cast<std::ptrdiff_t>((run.block + 1) * per)));
        const Elem& ref = *refs[i];
        const double angle = ref.reals.empty() ? 0.0 : ref.reals[0];
        const bool reflected = (ref.strans & 0x8000) != 0;
        const std::string what = "code " + std::to_string(run.code) + " at " + std::to_string(rotation) +
                                 (run.held ? " held" : "") + ": angle " + std::to_string(angle) +
                                 (reflected ? " reflected" : "");
        const double a = angle * M_PI / 180.0, r = run.held ? rotation * M_PI / 180.0 : 0.0;
        Points got;
        for (const auto& p : block) {
            const double y0 = reflected ? -p[1] : p[1];
            const double x1 = p[0] * std::cos(a) - y0 * std::sin(a), y1 = p[0] * std::sin(a) + y0 * std::cos(a);
            got.push_back({x1 * std::cos(r) - y1 * std::sin(r), x1 * std::sin(r) + y1 * std::cos(r)});
        }
        if (c.shape != kShapeDonut) {
            EXPECT_TRUE(same_points(got, under_code(block, run.code, rotation))) << what;
        }
        if (c.same & (1u << run.code)) {
            EXPECT_FALSE(reflected) << what;
            EXPECT_NEAR(angle, run.held ? 360.0 - rotation : 0.0, 1e-9) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OwnShapeTest, ::testing::ValuesIn(kOwnShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// In a custom aperture's image, the box its flash grows the block's extents by is the box of
// the flash as the code turns it.
TEST_F(FlashTest, TurnedRectangleGrowsTheImageExtentsTurned) {
    g_nested = 1;
    Extents box;
    ResetExtents(&box);
    g_interp.nested_extents = &box;
    flash_at(0, 0);
    ASSERT_EQ(FlashAtPoint(GPoint{0, 0}, 5, &slot(0, kShapeRect, 600, 200), 0), 0);
    g_interp.nested_extents = nullptr;
    g_nested = 0;
    EXPECT_NEAR(box.min_x, -0.01, 1e-9);
    EXPECT_NEAR(box.max_x, 0.01, 1e-9);
    EXPECT_NEAR(box.min_y, -0.03, 1e-9);
    EXPECT_NEAR(box.max_y, 0.03, 1e-9);
    auto d = finish();
    ASSERT_EQ(d.of(kBoundary).size(), 1u);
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
    for (int i = 0; i < kReaderSaveSlots; ++i) ASSERT_EQ(PushReaderState(), 0);  // every slot is taken
    EXPECT_EQ(FlashCustomAperture(&g_aperture_table[0], GPoint{0, 0}), ERR_MEMORY);
    EXPECT_EQ(g_nested, 0);
    for (int i = 0; i < kReaderSaveSlots; ++i) ASSERT_EQ(PopReaderState(), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    EXPECT_EQ(g_gerber_block.end_x, 300);  // the outer image reads on
}

}  // namespace

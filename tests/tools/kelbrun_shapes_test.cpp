// Flattened aperture outlines keep the input's area; standard apertures map to engine shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <clipper.hpp>

#include "tools/kelbrun/apertures.h"
#include "tools/kelbrun/shapes.h"

namespace {

using namespace kelbrun;

// Circle arcs in CircleSegmentsFollowSagOrStep are checked against chords at angle kPi / n, which
// is the half-angle of one of n equal segments.
constexpr double kPi = std::numbers::pi;

// Output units of 1e-6 per aperture unit, as inch 2.6.
ShapeScale micro()
{
    ShapeScale s;
    s.units = 1e6;
    // With this step, CircleSegmentsFollowSagOrStep expects 360 / 9 = 40 segments for a radius of
    // 50000 units.
    s.step_deg = 9.0;
    return s;
}

// Area of |y| < h inside a disc of radius R, right half only.
double half_strip(double R, double h) { return h * std::sqrt(R * R - h * h) + R * R * std::asin(h / R); }

// The engine fills every ring on its own: rings that overlap (an outline
// around its hole) would count twice, so their areas must add up to their union.
bool rings_disjoint(const std::vector<Ring>& rings)
{
    // Each ring becomes a closed Clipper path with the same integer output-unit coordinates.
    ClipperLib::Paths paths;
    for (const Ring& r : rings) {
        ClipperLib::Path p;
        for (const Point& q : r) p.emplace_back(q.x, q.y);
        paths.push_back(p);
    }
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths u;
    // The union under the non-zero rule merges any overlap, so its area falls short of the ring
    // sum wherever two rings cover the same ground.
    c.Execute(ClipperLib::ctUnion, u, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double union_area = 0.0;
    for (const ClipperLib::Path& p : u) union_area += ClipperLib::Area(p);
    double sum = rings_area(rings);
    // A relative error of one in a million is allowed, plus four square units per ring. For
    // example, a disc of diameter 0.1 in micro units has area about 7.85e9, which allows about
    // 7854 + 4.
    return std::fabs(sum - union_area) <= 1e-6 * sum + 4.0 * rings.size();
}

struct MacroCase {
    const char* name;
    const char* body;
    std::vector<double> mods;
    double area;  // square aperture units
};

TEST(KelbrunShapes, MacroPrimitivesKeepTheirArea)
{
    double R = 0.1, r = 0.075, g = 0.01;
    // The ring between radii 0.1 and 0.075 loses two crossing gaps of width 0.02. Each gap is a
    // full strip |y| < g through both halves of the annulus, giving 2 * (half_strip(R, g) -
    // half_strip(r, g)) per gap. The gaps meet only inside the inner hole, so nothing is taken
    // away twice.
    double thermal = kPi * (R * R - r * r) - 4 * (half_strip(R, g) - half_strip(r, g));
    // The expected areas follow the modifiers. In the moire case the rings span radii 0.1 to 0.08
    // and 0.06 to 0.04. In the variables case $3 = 0.1 * 2 = 0.2 and $4 = (0.04 + 0.1) / 2 = 0.07,
    // less a clear circle of radius 0.02.
    const MacroCase cases[] = {
        {"circle", "1,1,0.1,0.02,0.03", {}, kPi * 0.0025},
        {"circle rotated", "1,1,0.1,0.5,0,90", {}, kPi * 0.0025},
        {"vector line", "20,1,0.02,-0.05,0,0.05,0,0", {}, 0.002},
        {"old vector line", "2,1,0.02,0,-0.05,0,0.05,30", {}, 0.002},
        {"centre line", "21,1,0.1,0.04,0,0,30", {}, 0.004},
        {"lower-left line", "22,1,0.1,0.04,-0.05,-0.02,0", {}, 0.004},
        {"outline", "4,1,3,0,0,0.1,0,0.1,0.1,0,0,0", {}, 0.005},
        {"outline without rotation", "4,1,3,0,0,0.1,0,0.1,0.1,0,0", {}, 0.005},
        {"polygon", "5,1,6,0,0,0.1,0", {}, 1.5 * std::sqrt(3.0) * 0.0025},
        {"moire without cross", "6,0,0,0.2,0.02,0.02,2,0,0,0", {}, kPi * (0.01 - 0.0064 + 0.0036 - 0.0016)},
        {"thermal", "7,0,0,0.2,0.15,0.02,45", {}, thermal},
        {"clear circle in a square", "21,1,0.2,0.2,0,0,0*1,0,0.1,0,0", {}, 0.04 - kPi * 0.0025},
        {"variables and arithmetic", "0 rect twice as wide*$3=$1x2*$4=($2+$1)/2*21,1,$3,$4,0,0,0*1,0,$2,0,0",
         {0.1, 0.04}, 0.2 * 0.07 - kPi * 0.0004},
        {"exposure from a variable", "1,$1,0.1,0,0", {0.0}, 0.0},
    };
    for (const MacroCase& c : cases) {
        std::vector<Ring> rings;
        std::string err;
        ASSERT_EQ(macro_outline(c.body, c.mods, micro(), rings, err), 0) << c.name << ": " << err;
        // The rings are in output units of 1e-6 aperture units, so square units scale by 1e-12.
        double area = rings_area(rings) * 1e-12;
        // The absolute 1e-9 term lets the zero-exposure case, whose expected area is 0, pass.
        EXPECT_NEAR(area, c.area, c.area * 2e-3 + 1e-9) << c.name;
        EXPECT_TRUE(rings_disjoint(rings)) << c.name;
    }
}

TEST(KelbrunShapes, HolesAreOpenedIntoSeparateRings)
{
    // A donut drawn as one ring would fill its hole; the cut gives two or more pieces.
    std::vector<Ring> rings;
    std::string err;
    // A filled circle of diameter 0.2 is followed by a clear one of diameter 0.1, so the net area
    // is pi * (0.1^2 - 0.05^2).
    ASSERT_EQ(macro_outline("1,1,0.2,0,0*1,0,0.1,0,0", {}, micro(), rings, err), 0) << err;
    // One ring could not keep the hole empty, so at least two must come back.
    EXPECT_GE(rings.size(), 2u);
    EXPECT_NEAR(rings_area(rings) * 1e-12, kPi * (0.01 - 0.0025), 1e-5);
    EXPECT_TRUE(rings_disjoint(rings));
}

TEST(KelbrunShapes, BadMacrosAreRefused)
{
    // The list includes a division by zero and a thermal whose inner diameter 0.2 exceeds its
    // outer 0.1. Each one must give status 1 together with a message.
    const char* bad[] = {"9,1,0.1", "1,1", "4,1,5,0,0,1,1", "$x=1", "1,1,0.1/0,0,0", "abc", "7,0,0,0.1,0.2,0.01,0"};
    for (const char* body : bad) {
        std::vector<Ring> rings;
        std::string err;
        EXPECT_EQ(macro_outline(body, {}, micro(), rings, err), 1) << body;
        EXPECT_FALSE(err.empty()) << body;
    }
}

TEST(KelbrunShapes, CircleSegmentsFollowSagOrStep)
{
    ShapeScale s = micro();
    EXPECT_EQ(circle_segments(50000, s), 40);  // 9 degrees per segment
    s.step_deg = 1.0;
    // 360 / 1 degree = 360 segments.
    EXPECT_EQ(circle_segments(50000, s), 360);
    s.sag = 100.0;                             // chord deviation of 100 units on radius 50000
    // Sag overrides the step. The smallest n with 50000 * (1 - cos(pi / n)) <= 100 is 50, since pi
    // / n must not exceed about 0.0632. The two checks below pin n to exactly that minimum.
    int n = circle_segments(50000, s);
    double sag = 50000 * (1 - std::cos(kPi / n));
    EXPECT_LE(sag, 100.0);
    EXPECT_GT(50000 * (1 - std::cos(kPi / (n - 1))), 100.0);
    // A radius of 10 meets a sag of 100 at any count, so the floor of eight decides.
    EXPECT_EQ(circle_segments(10, s), 8);      // never fewer than eight
}

struct MapCase {
    char kind;
    std::vector<double> mods;
    EngineShape shape;
    double size1, size2;
};

TEST(KelbrunApertures, StandardAperturesMapToEngineShapes)
{
    ApertureSettings st;
    // Sizes round to six decimals of the output unit.
    st.decimals = 6;
    apertures_reset(st);
    // A size1 of -1 on an Outline case marks that no rings are expected, because the hole covers
    // the whole disc. Octagons need 8 vertices and a rotation of 22.5 plus a multiple of 45. Equal
    // oblong sides give Round.
    const MapCase cases[] = {
        {'C', {0.05}, EngineShape::Round, 0.05, 0},
        {'C', {0.05, 0.02}, EngineShape::Donut, 0.05, 0.02},
        {'C', {0.05, 0.0}, EngineShape::Round, 0.05, 0},
        {'R', {0.06, 0.03}, EngineShape::Rect, 0.06, 0.03},
        {'R', {0.04, 0.04}, EngineShape::Square, 0.04, 0.04},
        {'O', {0.08, 0.04}, EngineShape::Oblong, 0.08, 0.04},
        {'O', {0.04, 0.04}, EngineShape::Round, 0.04, 0.04},
        {'P', {0.1, 8, 22.5}, EngineShape::Octagon, 0.1, 0},
        {'P', {0.1, 8, -22.5}, EngineShape::Octagon, 0.1, 0},
        {'P', {0.1, 8, 0}, EngineShape::Outline, 0, 0},
        {'P', {0.1, 6}, EngineShape::Outline, 0, 0},
        {'R', {0.1, 0.08, 0.03}, EngineShape::Outline, 0, 0},
        {'O', {0.1, 0.08, 0.03}, EngineShape::Outline, 0, 0},
        {'C', {0.05, 0.06}, EngineShape::Outline, -1, 0},  // the hole takes it all
        {'C', {0.05, 0.02, 0.01}, EngineShape::Outline, 0, 0},
    };
    for (const MapCase& c : cases) {
        int index = -1;
        std::string err;
        // Duplicate definitions, such as C 0.05 with and without a zero hole, share one table
        // index.
        ASSERT_EQ(define_standard(c.kind, c.mods, 1.0, "t", index, err), 0) << c.kind << " " << err;
        const JobAperture& ap = job_aperture(index);
        EXPECT_EQ(ap.shape, c.shape) << c.kind << c.mods[0];
        if (c.shape == EngineShape::Outline) {
            EXPECT_EQ(ap.dcode, 0);
            // Outline entries never take a D-code.
            EXPECT_EQ(ap.rings.empty(), c.size1 < 0);
        } else {
            int dcode = 0;
            ASSERT_EQ(use_aperture(index, dcode, err), 0);
            // Codes accumulate across the cases from D10, since the table is reset only once.
            EXPECT_GE(dcode, 10);
            EXPECT_DOUBLE_EQ(ap.size1, c.size1);
            // size2 is compared only for shapes that carry two sizes.
            if (c.shape == EngineShape::Donut || c.shape == EngineShape::Rect || c.shape == EngineShape::Oblong) {
                EXPECT_DOUBLE_EQ(ap.size2, c.size2);
            }
        }
    }
}

TEST(KelbrunApertures, EqualAperturesShareOneCodeAcrossUnits)
{
    ApertureSettings st;
    st.decimals = 5;  // mm 3.5
    apertures_reset(st);
    int a = -1, b = -1, c = -1, d = -1;
    std::string err;
    ASSERT_EQ(define_standard('C', {1.0}, 1.0, "mm file", a, err), 0);
    // 1 / 25.4 * 25.4 rounds to 1.00000 at five decimals, which gives the key of the mm circle and
    // so the same index.
    ASSERT_EQ(define_standard('C', {1.0 / 25.4}, 25.4, "inch file", b, err), 0);
    // 1.00001 survives rounding to five decimals, so it makes its own entry.
    ASSERT_EQ(define_standard('C', {1.00001}, 1.0, "other", c, err), 0);
    ASSERT_EQ(define_standard('R', {1.0, 1.0}, 1.0, "square", d, err), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Codes go in order of first use; flattened and unused apertures take none.
    int m = -1, e = -1, unused = -1;
    ASSERT_EQ(define_macro("1,1,0.5,0,0", {}, 1.0, "macro", m, err), 0);
    ASSERT_EQ(define_standard('C', {2.0}, 1.0, "after", e, err), 0);
    ASSERT_EQ(define_standard('C', {3.0}, 1.0, "unused", unused, err), 0);
    const int order[] = {d, m, a, e, c, a};
    // D10 goes to the square, used first. The macro is an outline and gets 0. a, e and c then
    // follow as 11, 12 and 13, and a reused keeps 11.
    const int codes[] = {10, 0, 11, 12, 13, 11};
    for (size_t k = 0; k < std::size(order); ++k) {
        int dcode = -1;
        ASSERT_EQ(use_aperture(order[k], dcode, err), 0);
        EXPECT_EQ(dcode, codes[k]) << k;
    }
    EXPECT_EQ(job_aperture(unused).dcode, 0);
    int m2 = -1;
    // The same body, modifiers and factor give the same key, so the earlier index comes back
    // despite the new origin.
    ASSERT_EQ(define_macro("1,1,0.5,0,0", {}, 1.0, "again", m2, err), 0);
    EXPECT_EQ(m, m2);
}

TEST(KelbrunApertures, RefusesNegativeSizesAndShortDefinitions)
{
    apertures_reset({});
    int i = -1;
    std::string err;
    EXPECT_EQ(define_standard('C', {-0.1}, 1.0, "t", i, err), 1);
    EXPECT_EQ(define_standard('R', {0.1}, 1.0, "t", i, err), 1);
    EXPECT_EQ(define_standard('C', {}, 1.0, "t", i, err), 1);
    // A polygon with two vertices cannot become an octagon, so it is flattened, and that is
    // refused.
    EXPECT_EQ(define_standard('P', {0.1, 2}, 1.0, "t", i, err), 1);
    // 1e30 is finite and not negative, and a single modifier makes a Round entry, which needs no
    // outline.
    EXPECT_EQ(define_standard('C', {1e30}, 1.0, "t", i, err), 0);  // an engine shape: the size is checked by its reader
}

}  // namespace

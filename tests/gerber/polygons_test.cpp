// Polygon output and the cutter: chords, cones, repeat spacing, pieces that keep the area, the -chop texts.
#include <cmath>
#include <cstdio>

#include "gerber/draws.h"
#include "translate_support.h"

namespace {

using namespace trtest;

// A closed ring of n distinct vertices on a circle (counter-clockwise), n + 1 points.
std::vector<int32_t> circle(int n, double r) {
    // Vertices are rounded to whole units. For example, circle(4, 10) gives (10,0), (0,10),
    // (-10,0), (0,-10) and then (10,0) again, which is 10 ints.
    std::vector<int32_t> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        p.push_back(static_cast<int32_t>(std::lround(r * std::cos(a))));
        p.push_back(static_cast<int32_t>(std::lround(r * std::sin(a))));
    }
    p.push_back(p[0]);
    p.push_back(p[1]);
    return p;
}

// Shoelace area over consecutive pairs, with no wrap-around, so the ring must be closed. The
// absolute value makes the result independent of orientation. For the closed square 0,0 100,0
// 100,100 0,100 0,0, the sum is 20000, giving an area of 10000.
double area(const std::vector<int32_t>& p) {
    double a2 = 0;
    for (std::size_t i = 0; i + 3 < p.size(); i += 2)
        a2 += static_cast<double>(p[i]) * p[i + 3] - static_cast<double>(p[i + 1]) * p[i + 2];
    return std::fabs(a2) / 2;
}

// Segments count as apart only when they share no point: touching at an end or inside counts as
// meeting. In the last row the bounding boxes overlap, but the whole second segment lies below the
// line y = x, so the two are apart.
TEST(Cutter, SegmentsApartAndCones) {
    struct Row {
        GPoint a, b, e0, e1;
        int apart;
    };
    const Row rows[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 0},     // crossing
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, 1},       // parallel
        {{0, 0}, {10, 0}, {20, 0}, {30, 0}, 1},      // boxes apart
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, 0},     // touching at an end
        {{0, 0}, {10, 0}, {5, 0}, {5, 10}, 0},       // touching inside
        {{0, 0}, {10, 10}, {6, 0}, {10, 4}, 1},      // same box, one side
    };
    for (const Row& r : rows) EXPECT_EQ(SegmentsApart(r.a, r.b, r.e0, r.e1), r.apart);
    // A convex corner of a counter-clockwise outline: q inside both edges, or not.
    EXPECT_EQ(InsideCone({0, 10}, {0, 0}, {10, 0}, {5, 5}, 1), 1);
    EXPECT_EQ(InsideCone({0, 10}, {0, 0}, {10, 0}, {-5, 5}, 1), 0);
    // The same corner and point with the last argument -1 is no longer inside.
    EXPECT_EQ(InsideCone({0, 10}, {0, 0}, {10, 0}, {5, 5}, -1), 0);
    // A reflex corner: q inside one of its edges is enough.
    EXPECT_EQ(InsideCone({10, 0}, {0, 0}, {0, 10}, {5, -5}, 1), 1);
    EXPECT_EQ(InsideCone({10, 0}, {0, 0}, {0, 10}, {5, 5}, 1), 0);
    // A straight corner is no cone.
    EXPECT_EQ(InsideCone({-10, 0}, {0, 0}, {10, 0}, {0, 5}, 1), 0);
}

TEST(Cutter, RepeatSpacing) {
    const auto ring = circle(10000, 1e6);
    // A circle never returns to an earlier vertex, so the spacing found is the limit itself; 10001
    // counts the closing point.
    EXPECT_EQ(RepeatSpacing(ring.data(), 10001, kCutLimit), kCutLimit);
    // Cut-in lines: the outline comes back to one vertex every 1200 points.
    std::vector<int32_t> p;
    // Every 1200th point is (0,0). Every other point has its own x, so only those returns repeat.
    for (int i = 0; i < 12000; ++i) {
        if (i % 1200 == 0) {
            p.push_back(0);
            p.push_back(0);
        } else {
            p.push_back(i);
            p.push_back(1000 + i % 1200);
        }
    }
    const int s = RepeatSpacing(p.data(), static_cast<int>(p.size() / 2), kCutLimit);
    EXPECT_EQ(s, 1200);
}

// The first piece holds 3991 points and starts at the ring's first vertex. Every piece closes on
// itself, and the pieces' areas sum to the ring's area within a relative 1e-12. FreeCutPieces
// resets the count to 0.
TEST(Cutter, LargeConvexOutlineBecomesPiecesOfTheSameArea) {
    const auto ring = circle(10000, 1e6);
    ASSERT_EQ(CutPolygon(ring.data(), 10001, kCutLimit), 0);
    ASSERT_GE(g_cut_pieces.count, 3);
    EXPECT_EQ(g_cut_pieces.pieces[0].size(), 2u * 3991);
    EXPECT_EQ(g_cut_pieces.pieces[0][0], ring[0]);
    double sum = 0;
    for (int i = 0; i < g_cut_pieces.count; ++i) {
        const auto& piece = g_cut_pieces.pieces[static_cast<std::size_t>(i)];
        EXPECT_LE(piece.size(), 2u * 3991) << i;
        EXPECT_EQ(piece[0], piece[piece.size() - 2]) << i;
        EXPECT_EQ(piece[1], piece[piece.size() - 1]) << i;
        sum += area(piece);
    }
    EXPECT_NEAR(sum, area(ring), area(ring) * 1e-12);
    FreeCutPieces();
    EXPECT_EQ(g_cut_pieces.count, 0);
}

TEST(Cutter, ConcaveOutlineKeepsItsArea) {
    // A comb: a long base with teeth, densely sampled so that it needs cuts.
    std::vector<int32_t> p;
    auto add = [&p](int32_t x, int32_t y) {
        p.push_back(x);
        p.push_back(y);
    };
    const int teeth = 40;
    for (int t = 0; t < teeth; ++t) {
        const int32_t x0 = t * 200;
        // Each tooth is 100 wide and rises to 990, with a gap of 100 to the next. Forty teeth make
        // 8000 points before the base.
        for (int k = 0; k < 100; ++k) add(x0, k * 10);            // up the tooth's left side
        for (int k = 0; k < 100; ++k) add(x0 + 100, 1000 - k * 10);  // down its right side
    }
    // The base runs down to y = -100 and closes on the first point, making 8004 points in all.
    add(teeth * 200, 0);
    add(teeth * 200, -100);
    add(0, -100);
    add(p[0], p[1]);
    const int m = static_cast<int>(p.size() / 2);
    ASSERT_GT(m, kCutThreshold);
    ASSERT_EQ(CutPolygon(p.data(), m, kCutLimit), 0);
    ASSERT_GE(g_cut_pieces.count, 2);
    double sum = 0;
    for (int i = 0; i < g_cut_pieces.count; ++i) sum += area(g_cut_pieces.pieces[static_cast<std::size_t>(i)]);
    // All coordinates are whole numbers, so the shoelace sums are exact, and an absolute tolerance
    // of 1e-6 is enough.
    EXPECT_NEAR(sum, area(p), 1e-6);
    FreeCutPieces();
}

TEST(Cutter, OutlineNoLargerThanTheSpacingIsOnePiece) {
    // 3990 vertices plus the closing point make 3991 points, the largest piece size seen above, so
    // the outline comes back unchanged as one piece.
    const auto ring = circle(3990, 1e6);
    ASSERT_EQ(CutPolygon(ring.data(), 3991, kCutLimit), 0);
    ASSERT_EQ(g_cut_pieces.count, 1);
    EXPECT_EQ(g_cut_pieces.pieces[0], ring);
    FreeCutPieces();
}

// Standard output of a call, through a temporary file.
template <typename F>
std::string capture_stdout(F f) {
    // Flushing first keeps earlier buffered output out of the file. The flush after f() makes sure
    // its output reaches the file before descriptor 1 is restored and the file is read from the
    // start.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(tmp), 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    std::rewind(tmp);
    for (int c; (c = std::fgetc(tmp)) != EOF;) out += static_cast<char>(c);
    std::fclose(tmp);
    return out;
}

class Polygons : public TranslateTest {
protected:
    // Writes one outline through OutputPolygon into a fresh stream; the result.
    int write_outline(std::vector<int32_t> points, int shape_index, std::string* out = nullptr) {
        g_db_unit = 1e-5;
        g_layer_number = 4;
        if (StreamOpenLibrary("out.wmk", "INCH", 1e-5) != 0 || StreamBeginStructure("TOP") != 0) return -1;
        // The void index is given kShapePoin and every other index kShapePoex before the outline
        // is written with that slot.
        g_aperture_table[static_cast<std::size_t>(shape_index)].shape = shape_index == kVoidIndex ? kShapePoin : kShapePoex;
        int r = 0;
        std::string text = capture_stdout([&] {
            r = OutputPolygon(points.data(), static_cast<int>(points.size()),
                              &g_aperture_table[static_cast<std::size_t>(shape_index)]);
        });
        if (out) *out = text;
        if (StreamEndStructure() != 0 || StreamEndLibrary() != 0) return -1;
        return r;
    }
};

TEST_F(Polygons, ChopCutsALargeRegionAndShowsItsProgress) {
    g_chop_polygons = 1;
    std::string out;
    auto ring = circle(10000, 1e6);
    // The ring is left open; the writer closes it, and each piece is still expected to be at most
    // 3991 points.
    ring.resize(ring.size() - 2);  // left open: the writer closes it
    ASSERT_EQ(write_outline(ring, kFilledAreaIndex, &out), 0);
    // The progress text must open the captured output. It is rewritten in place with backspaces,
    // and at 100% it is blanked with spaces.
    EXPECT_EQ(out.rfind("Cutting Polygons...  0%\b\b\b\b", 0), 0u) << out;
    EXPECT_NE(out.find("100%\b\b\b\b    \b\b\b\b"), std::string::npos);
    EXPECT_NE(out.find(" 40%\b\b\b\b"), std::string::npos);
    const auto b = of_type(stream(), 0x08);
    ASSERT_GE(b.size(), 3u);
    double sum = 0;
    for (const Elem& e : b) {
        EXPECT_LE(e.xy.size(), 2u * 3991);
        EXPECT_EQ(e.prop, 1);
        EXPECT_EQ(e.layer, 4);
        sum += area(e.xy);
    }
    // The tolerance here is 1e-3, looser than in the cutter tests, because the area is summed from
    // the boundaries read back from the stream.
    EXPECT_NEAR(sum, area(circle(10000, 1e6)), 1e-3);
}

TEST_F(Polygons, WithoutChopOneBoundarySplitIntoXyRecords) {
    std::string out;
    ASSERT_EQ(write_outline(circle(10000, 1e6), kFilledAreaIndex, &out), 0);
    EXPECT_EQ(out, "");
    const auto b = of_type(stream(), 0x08);
    ASSERT_EQ(b.size(), 1u);
    // One boundary holds all 10001 points, split across two XY records.
    EXPECT_EQ(b[0].xy.size(), 2u * 10001);
    EXPECT_EQ(b[0].xy_records, 2);
}

TEST_F(Polygons, BelowTheThresholdNoCutterRuns) {
    g_chop_polygons = 1;
    std::string out;
    // 3989 vertices close to 3990 points: no progress text and a single boundary.
    ASSERT_EQ(write_outline(circle(3989, 1e6), kFilledAreaIndex, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(of_type(stream(), 0x08).size(), 1u);
}

TEST_F(Polygons, AtTheThresholdTheCutterGivesOnePiece) {
    g_chop_polygons = 1;
    std::string out;
    // One vertex more, 3991 points: the cutter runs, as its text shows, but still yields one
    // boundary.
    ASSERT_EQ(write_outline(circle(3990, 1e6), kFilledAreaIndex, &out), 0);
    EXPECT_EQ(out.rfind("Cutting Polygons...", 0), 0u);
    EXPECT_EQ(of_type(stream(), 0x08).size(), 1u);
}

TEST_F(Polygons, VoidRegionCarriesItsFlag) {
    g_path_property = 1024;
    ASSERT_EQ(write_outline({0, 0, 100, 0, 100, 100}, kVoidIndex), 0);
    const auto b = of_type(stream(), 0x08);
    ASSERT_EQ(b.size(), 1u);
    // The written property combines the path property 1024 with 0x2000 and 1. The open triangle
    // comes back closed as four points.
    EXPECT_EQ(b[0].prop, 1024 | 0x2000 | 1);
    EXPECT_EQ(b[0].xy, (std::vector<int32_t>{0, 0, 100, 0, 100, 100, 0, 0}));
}

}  // namespace

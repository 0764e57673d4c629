// The polygon-library stand-in, loaded as the engine loads it, checked by areas.
#include <clipper.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <numbers>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/polylib.h"

namespace {

using Outline = std::vector<int32_t>;  // x, y pairs

struct Result {
    std::vector<Outline> pieces;
    int count = 0;
};

class ZolvexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::polylib_load(VANTREL_BIN_DIR), 0) << "libzolvex.so in " << VANTREL_BIN_DIR;
        handle_ = platform::polylib().init();
    }
    void TearDown() override {
        if (platform::polylib_ready()) platform::polylib().close(handle_);
        platform::polylib_reset();
    }

    Result run(Outline outline, int limit) {
        Result r;
        int32_t* outlines[2] = {outline.data(), nullptr};
        int32_t counts[2] = {static_cast<int32_t>(outline.size() / 2), 0};
        int32_t** pieces = nullptr;
        int32_t* piece_counts = nullptr;
        const platform::PolyLib& lib = platform::polylib();
        r.count = lib.window_break(outlines, counts, 1, limit, &pieces, &piece_counts, 1, handle_);
        for (int i = 0; i < r.count; ++i)
            r.pieces.emplace_back(pieces[i], pieces[i] + 2 * piece_counts[i]);
        lib.release(pieces, piece_counts, r.count);
        return r;
    }

    int handle_ = -1;
};

ClipperLib::Path to_path(const Outline& o) {
    ClipperLib::Path p;
    for (size_t i = 0; i + 1 < o.size(); i += 2) p.emplace_back(o[i], o[i + 1]);
    return p;
}

double area_of(const ClipperLib::Paths& paths) {
    double a = 0;
    for (const auto& p : paths) a += ClipperLib::Area(p);
    return std::fabs(a);
}

// Filled area under the non-zero rule, as a union of the outline with itself.
double filled_area(const ClipperLib::Paths& paths) {
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return area_of(out);
}

struct Shape {
    const char* name;
    Outline outline;
    int limit;
};

Outline comb(int teeth) {
    // A base bar with `teeth` narrow teeth: deeply concave.
    Outline o{0, 0, teeth * 20, 0};
    for (int t = teeth - 1; t >= 0; --t) {
        int x = t * 20;
        o.insert(o.end(), {x + 20, 10, x + 15, 10, x + 15, 100, x + 5, 100, x + 5, 10});
    }
    o.insert(o.end(), {0, 10, 0, 0});
    return o;
}

Outline circle(int n, int r) {
    Outline o;
    for (int i = 0; i < n; ++i) {
        double a = 2 * std::numbers::pi * i / n;
        o.push_back(static_cast<int32_t>(std::lround(r * std::cos(a))));
        o.push_back(static_cast<int32_t>(std::lround(r * std::sin(a))));
    }
    o.push_back(o[0]);
    o.push_back(o[1]);
    return o;
}

// A band that snakes across the middle of its box many times: each window
// line cuts it again and again.
Outline wave(int n, int amp) {
    Outline low, o;
    for (int i = 0; i <= n; ++i) {
        int32_t x = i * 100;
        int32_t y = static_cast<int32_t>(std::lround(amp * std::sin(i * 0.35)));
        o.insert(o.end(), {x, y + 40});
        low.insert(low.end(), {x, y - 40});
    }
    for (size_t k = low.size(); k >= 2; k -= 2) o.insert(o.end(), {low[k - 2], low[k - 1]});
    o.insert(o.end(), {o[0], o[1]});
    return o;
}

// Teeth whose every corner lies on a window line of the box 0..4096: the
// halving lines at powers of two.
Outline on_lines() {
    Outline o{0, 0, 4096, 0, 4096, 2048};
    for (int x = 4096; x > 0; x -= 256) o.insert(o.end(), {x, 4096, x - 128, 2048, x - 256, 2048});
    o.insert(o.end(), {0, 0});
    return o;
}

// A pour with round holes, each joined to the border by a slit of no width,
// as a fractured copper pour comes: one outline that touches itself.
Outline slit_pour(int holes, int r) {
    const int pitch = 4 * r;
    const int w = holes * pitch;
    Outline o{0, 0};
    for (int h = 0; h < holes; ++h) {
        const int cx = h * pitch + pitch / 2, cy = w / 2;
        o.insert(o.end(), {cx, 0, cx, cy - r});
        for (int i = 1; i < 64; ++i) {  // the hole runs the other way round
            double a = -std::numbers::pi / 2 - 2 * std::numbers::pi * i / 64;
            o.push_back(static_cast<int32_t>(std::lround(cx + r * std::cos(a))));
            o.push_back(static_cast<int32_t>(std::lround(cy + r * std::sin(a))));
        }
        o.insert(o.end(), {cx, cy - r, cx, 0});
    }
    o.insert(o.end(), {w, 0, w, w, 0, w, 0, 0});
    return o;
}

// A copper pour as KiCad writes it: a square with k x k octagonal clearances,
// each column of them joined to the bottom edge by a slit of no width that the
// outline walks up and back down.
Outline grid_pour(int k, int pitch) {
    const int r = pitch / 4, w = (k + 1) * pitch;
    Outline o{0, 0};
    for (int c = 1; c <= k; ++c) {
        const int x = c * pitch;
        o.insert(o.end(), {x, 0});
        for (int row = 1; row <= k; ++row) {
            const int y = row * pitch;
            for (int i = 0; i <= 8; ++i) {  // round the clearance the other way
                double a = -std::numbers::pi / 2 - std::numbers::pi / 4 * i;
                o.push_back(static_cast<int32_t>(std::lround(x + r * std::cos(a))));
                o.push_back(static_cast<int32_t>(std::lround(y + r * std::sin(a))));
            }
        }
        for (int row = k; row >= 1; --row) o.insert(o.end(), {x, row * pitch - r});
        o.insert(o.end(), {x, 0});
    }
    o.insert(o.end(), {w, 0, w, w, 0, w, 0, 0});
    return o;
}

std::vector<Shape> shapes() {
    return {
        {"convex_square", {0, 0, 1000, 0, 1000, 1000, 0, 1000, 0, 0}, 4096},
        {"convex_circle_small_limit", circle(2000, 100000), 256},
        {"concave_comb", comb(200), 64},
        // A square ring drawn as one contour: out along a cut-in line, round the hole, back.
        {"cut_in_line",
         {0, 0, 100, 0, 100, 100, 0, 100, 0, 50, 25, 50, 25, 75, 75, 75, 75, 25, 25, 25, 25, 50, 0, 50, 0, 0},
         8},
        // Two squares meeting at one corner, traced as one outline.
        {"self_touching", {0, 0, 50, 0, 50, 50, 100, 50, 100, 100, 50, 100, 50, 50, 0, 50, 0, 0}, 6},
        {"large_100k", circle(100000, 50000000), 4096},
        {"wave_across_window_lines", wave(400, 3000), 128},
        {"corners_on_window_lines", on_lines(), 8},
        {"slit_pour_with_holes", slit_pour(40, 5000), 64},
        {"slit_pour_large_limit", slit_pour(60, 20000), 4096},
        {"grid_pour_of_16k_points", grid_pour(40, 4000), 4096},
        {"grid_pour_small_limit", grid_pour(12, 4000), 256},
    };
}

class ZolvexShapes : public ZolvexTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(ZolvexShapes, PiecesCoverTheOutlineWithinTheLimit) {
    const Shape& s = GetParam();
    Result r = run(s.outline, s.limit);
    ASSERT_GE(r.count, 1);
    ClipperLib::Paths pieces;
    for (const Outline& p : r.pieces) {
        size_t pts = p.size() / 2;
        EXPECT_LE(pts, static_cast<size_t>(s.limit));
        EXPECT_GE(pts, 3u);
        EXPECT_EQ(p[0], p[p.size() - 2]) << "pieces come back closed";
        EXPECT_EQ(p[1], p[p.size() - 1]);
        pieces.push_back(to_path(p));
    }
    const double want = filled_area({to_path(s.outline)});
    const double tol = static_cast<double>(s.outline.size() / 2) + 1.0;
    EXPECT_NEAR(filled_area(pieces), want, tol) << "union of the pieces";
    // No overlap: the pieces' own areas add up to their union.
    EXPECT_NEAR(area_of(pieces), filled_area(pieces), tol);
    // No piece carries a hole in its winding: each is one simple ring.
    for (const auto& p : pieces) EXPECT_NEAR(std::fabs(ClipperLib::Area(p)), filled_area({p}), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZolvexShapes, ::testing::ValuesIn(shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pieces are no smaller than they need be: a pour's clearances are opened by
// lines through rows of them, not boxed one by one, so it comes back in fewer
// pieces than it has clearances and the drawing grows with the pour.
TEST_F(ZolvexTest, APourComesBackInFewerPiecesThanItHasClearances) {
    struct Row {
        int k, limit;
    };
    for (const Row& row : {Row{30, 4096}, Row{60, 4096}, Row{80, 4096}, Row{40, 1024}}) {
        const Outline pour = grid_pour(row.k, 4000);
        Result r = run(pour, row.limit);
        ASSERT_GE(r.count, 2) << row.k;
        EXPECT_LT(r.count, row.k * row.k) << row.k << " clearances a side, limit " << row.limit;
        size_t points = 0;
        for (const Outline& p : r.pieces) points += p.size() / 2;
        EXPECT_LE(points, pour.size()) << "at most twice the outline's points in all";
    }
}

TEST_F(ZolvexTest, ShapesThatFitComeBackAsOnePiece) {
    Result r = run({0, 0, 10, 0, 10, 10, 0, 0}, 4096);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.pieces[0].size() / 2, 4u);
}

TEST_F(ZolvexTest, OutlinesWithoutAreaStillGiveOnePieceOfThreePoints) {
    for (Outline o : {Outline{5, 5}, Outline{0, 0, 10, 10}, Outline{0, 0, 10, 0, 20, 0}}) {
        Result r = run(o, 256);
        ASSERT_EQ(r.count, 1);
        EXPECT_GE(r.pieces[0].size() / 2, 3u);
    }
}

TEST_F(ZolvexTest, LimitsTooSmallForARectangleAreRaisedToSix) {
    Result r = run(circle(64, 1000000), 1);
    ASSERT_GE(r.count, 2);
    for (const Outline& p : r.pieces) EXPECT_LE(p.size() / 2, 6u);
}

TEST_F(ZolvexTest, MissingArgumentsGiveNoPieces) {
    int32_t** pieces = reinterpret_cast<int32_t**>(1);
    int32_t* counts = reinterpret_cast<int32_t*>(1);
    const platform::PolyLib& lib = platform::polylib();
    EXPECT_EQ(lib.window_break(nullptr, nullptr, 1, 256, &pieces, &counts, 1, handle_), 0);
    EXPECT_EQ(pieces, nullptr);
    EXPECT_EQ(counts, nullptr);
    lib.release(nullptr, nullptr, 0);
}

TEST(ZolvexLoad, MissingLibraryLeavesTheEntriesUnset) {
    EXPECT_EQ(platform::polylib_load("/nonexistent-dir"), 1);
    EXPECT_FALSE(platform::polylib_ready());
    EXPECT_EQ(platform::polylib().window_break, nullptr);
}

TEST(ZolvexLoad, ALibraryWithoutTheEntriesLeavesThemUnset) {
    // Another shared library under the polygon library's name.
    char tmpl[] = "/tmp/zolvex-load-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::copy_file(ZOLVEX_CLIPPER_PATH, dir + "/libzolvex.so");
    EXPECT_EQ(platform::polylib_load(dir), 1);
    EXPECT_FALSE(platform::polylib_ready());
    EXPECT_EQ(platform::polylib().init, nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace

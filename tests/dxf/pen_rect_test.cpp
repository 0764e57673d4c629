// Rectangle-pen outline: rings of the worked examples, merged runs, skipped repeats and reversals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dxf/pass1/pen_rect.h"

namespace {

using Pts = std::vector<int32_t>;

struct Outline {
    int used = 0;
    int room = 0;
    Pts ring;
};

Outline rect(const Pts& path, int32_t w, int32_t h, int room = 4998) {
    Outline o;
    std::vector<int32_t> buf(2 * static_cast<size_t>(room), 0x7777);
    o.room = room;
    o.used = DxfOutlineRect(static_cast<int>(path.size() / 2), path.data(), w, h, buf.data(), o.room);
    if (o.used >= 2) o.ring.assign(buf.begin(), buf.begin() + 2 * o.room);
    return o;
}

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
    EXPECT_EQ(o.room, 7);
    EXPECT_NEAR(std::fabs(ring_area(o.ring)), 3200.0, 1.0);
}

TEST(PenRect, CollinearPointsAndRepeatsMergeIntoOneRun) {
    Outline merged = rect({0, 0, 30, 0, 30, 0, 60, 0, 100, 0}, 10, 10);
    EXPECT_EQ(merged.used, 5);
    EXPECT_EQ(merged.ring, rect({0, 0, 100, 0}, 10, 10).ring);
    Outline diag = rect({0, 0, 20, 20, 50, 50, 100, 100}, 10, 10);
    EXPECT_EQ(diag.used, 4);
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

TEST(PenRect, JoinsOfTwoDiagonalsStayOnThePensReach) {
    // Up-right, then up-left: a join between two three-corner ends.
    Outline o = rect({0, 0, 100, 100, 0, 200}, 10, 10);
    ASSERT_GE(o.used, 2);
    for (size_t k = 0; k < o.ring.size(); k += 2) {
        EXPECT_TRUE(std::isfinite(double(o.ring[k])));
        EXPECT_GE(o.ring[k], -60);
        EXPECT_LE(o.ring[k], 160);
    }
    EXPECT_EQ(o.ring[0], o.ring[o.ring.size() - 2]);
    EXPECT_EQ(o.ring[1], o.ring[o.ring.size() - 1]);
}

}  // namespace

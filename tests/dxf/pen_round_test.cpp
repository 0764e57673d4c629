// Round-pen outline: rings of the worked examples, early ends at sharp turns and the room limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dxf/pass1/pen_round.h"

namespace {

using Pts = std::vector<int32_t>;

struct Outline {
    int used = 0;
    int room = 0;
    Pts ring;  // room points
};

Outline offset(const Pts& path, int32_t width, int room = 4998) {
    Outline o;
    std::vector<int32_t> buf(2 * static_cast<size_t>(room) + 8, 0x7777);
    o.room = room;
    o.used = DxfOutlineOffset(static_cast<int>(path.size() / 2), path.data(), width, buf.data(), o.room);
    if (o.used >= 2) o.ring.assign(buf.begin(), buf.begin() + 2 * o.room);
    return o;
}

struct RingCase {
    const char* name;
    Pts path;
    int32_t width;
    int used;
    Pts ring;
};

class PenRoundRing : public testing::TestWithParam<RingCase> {};

TEST_P(PenRoundRing, MatchesTheRing) {
    const RingCase& c = GetParam();
    Outline o = offset(c.path, c.width);
    EXPECT_EQ(o.used, c.used);
    EXPECT_EQ(o.room, static_cast<int>(c.ring.size() / 2));
    EXPECT_EQ(o.ring, c.ring);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PenRoundRing,
    testing::Values(
        RingCase{"TwoPoints", {0, 0, 100, 0}, 10, 2, {0, 5, 100, 5, 100, 0, 100, -5, 0, -5, 0, 5}},
        RingCase{"LeftTurn",
                 {0, 0, 100, 0, 100, 100},
                 10,
                 3,
                 {0, 5, 95, 5, 95, 100, 100, 100, 105, 100, 105, -5, 0, -5, 0, 5}},
        // A right turn mirrors the miter to side B.
        RingCase{"RightTurn",
                 {0, 0, 100, 0, 100, -100},
                 10,
                 3,
                 {0, 5, 105, 5, 105, -100, 100, -100, 95, -100, 95, -5, 0, -5, 0, 5}},
        RingCase{"ExactReversal",
                 {0, 0, 100, 0, 50, 0},
                 10,
                 2,
                 {0, 5, 100, 5, 100, 0, 100, -5, 0, -5, 0, 5}},
        // A zero-length inner segment ends the ring at its first point.
        RingCase{"InnerSegmentOfNoLength",
                 {0, 0, 100, 0, 100, 0, 200, 0},
                 10,
                 2,
                 {0, 5, 100, 5, 100, 0, 100, -5, 0, -5, 0, 5}}),
    [](const testing::TestParamInfo<RingCase>& i) { return i.param.name; });

TEST(PenRound, SharpTurnEndsWithThreeStopPoints) {
    // 135 degrees to the left at (100, 0).
    Outline o = offset({0, 0, 100, 0, 0, 100}, 10);
    ASSERT_EQ(o.used, 2);
    // Side A (2), stop area (3), side B (2), closing copy.
    ASSERT_EQ(o.room, 8);
    EXPECT_EQ((Pts{o.ring[0], o.ring[1], o.ring[2], o.ring[3]}), (Pts{0, 5, 100, 5}));
    EXPECT_EQ((Pts{o.ring[10], o.ring[11], o.ring[12], o.ring[13]}), (Pts{100, -5, 0, -5}));
    // The bevel on the outer (right) side: the outgoing segment's right edge,
    // and the two points where the pen's circle meets the bisector's normal.
    EXPECT_EQ((Pts(o.ring.begin() + 4, o.ring.begin() + 10)), (Pts{104, 4, 107, 0, 105, -5}));
    EXPECT_EQ(o.ring.back() - o.ring[1], 0);
}

TEST(PenRound, ShortSegmentEndsTheRing) {
    // The 3-unit segment is shorter than the miter's reach of tan(45°) * 5.
    Outline o = offset({0, 0, 100, 0, 100, 3, 200, 3}, 10);
    EXPECT_EQ(o.used, 2);
    EXPECT_EQ(o.room, 2 * 1 + 3 + 2);
}

TEST(PenRound, NoWidthOrTooFewPointsBuildsNothing) {
    EXPECT_EQ(offset({0, 0, 100, 0}, 0).used, -1);
    EXPECT_EQ(offset({0, 0}, 10).used, -1);
    EXPECT_EQ(offset({7, 7, 7, 7, 100, 0}, 10).used, 1);
}

TEST(PenRound, LastPointAtWidthOverRootTwoIsDrawnToItsMidpoint) {
    // The last point lies 5 right and 5 above the first: distance 10/sqrt(2).
    Pts path{0, 0, 100, 0, 100, 100, 0, 100, 5, 5};
    Outline o = offset(path, 10);
    EXPECT_EQ(o.used, 4);
    ASSERT_EQ(o.room, 12);
    // The end of the ring is the midpoint (2, 52) of the last segment.
    EXPECT_EQ(o.ring[2 * 5], 2);
    EXPECT_EQ(o.ring[2 * 5 + 1], 52);
    // The input is unchanged.
    EXPECT_EQ(path[8], 5);
    EXPECT_EQ(path[9], 5);
}

TEST(PenRound, RoomLimitsTheRingTo2498Points) {
    Pts path;
    for (int i = 0; i < 3000; ++i) {
        path.push_back(i * 100);
        path.push_back((i % 2) * 10);  // a gentle zigzag of mitred joins
    }
    Outline o = offset(path, 4);
    EXPECT_EQ(o.used, 2498);
    EXPECT_EQ(o.room, 2 * 2498 + 2);
    EXPECT_LE(o.room, 4998);
}

TEST(PenRound, SplitGivesSidesCentresAndClockwiseCaps) {
    Outline o = offset({0, 0, 100, 0, 100, 100}, 10);
    ASSERT_EQ(o.used, 3);
    DxfOutlineSplit s = DxfOutlineSplitRound(o.ring.data());
    EXPECT_EQ(s.a_count, 3);
    EXPECT_EQ(s.b_count, 3);
    EXPECT_EQ((Pts{o.ring[2 * s.a_first], o.ring[2 * s.a_first + 1]}), (Pts{0, 5}));
    EXPECT_EQ((Pts{o.ring[2 * s.b_first], o.ring[2 * s.b_first + 1]}), (Pts{105, 100}));
    EXPECT_EQ((Pts{s.start_centre[0], s.start_centre[1]}), (Pts{0, 0}));
    EXPECT_EQ((Pts{s.end_centre[0], s.end_centre[1]}), (Pts{100, 100}));
    EXPECT_EQ(s.sweep, -180.0);
}

TEST(PenRound, VariableArgumentForm) {
    Pts path{0, 0, 100, 0};
    std::vector<int32_t> ring(40);
    int room = 20;
    EXPECT_EQ(DxfOutlineOffsetVa(2, path.data(), int32_t{10}, ring.data(), &room), 2);
    EXPECT_EQ(room, 6);
}

}  // namespace

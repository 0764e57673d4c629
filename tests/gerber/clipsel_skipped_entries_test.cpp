// Entries switched off by the clip windows: the next range entry reads its own file from its own offset.
#include <gtest/gtest.h>

#include <string>

#include "gerber/blocks.h"
#include "helpers.h"

namespace {

class SkippedEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitGerberReader();
        ASSERT_EQ(SetCoordinateFormat("2.4"), 0);
    }
    void TearDown() override {
        SetReadLimit(-1);
        CloseGerberInput();
        InitGerberReader();
    }
    // Opens the range [start, end) of path (end -1: to the file's end) as the per-file driver does.
    std::vector<BlockRec> range(const std::string& path, int32_t start, int64_t end) {
        SetContinueFlag(start);
        SetReadLimit(end);
        EXPECT_EQ(OpenGerberInput(path.c_str(), 0), 0);
        auto blocks = read_all();
        CloseGerberInput();
        return blocks;
    }
    TempDir dir;
};

// Two images in each file; the first image of a file ends at the second's offset.
const std::string kA = "X100Y100D02*\nM02*\nX200Y200D02*\nM02*\n";
const std::string kB = "X300Y300D02*\nM02*\nX400Y400D02*\nM02*\n";
constexpr int32_t kSecond = 18;  // offset of the second image in both

TEST_F(SkippedEntryTest, RangeOfAnotherFileIsNotReadFromTheOpenOne) {
    ASSERT_EQ(kA.substr(kSecond, 4), "X200");
    const std::string a = dir.write("a.gbr", kA), b = dir.write("b.gbr", kB);
    auto first = range(a, 0, kSecond);  // A's first image; A stays open for its second
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].ex, 100);
    // A's second image and B's first are switched off; B's second image is translated.
    auto blocks = range(b, kSecond, -1);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].ex, 400);
}

TEST_F(SkippedEntryTest, SkippedRangeOfTheSameFileOpensAfresh) {
    const std::string three = "%MIA1B0*%X100Y100D02*\nM02*\nX200Y200D02*\nM02*\nX300Y300D02*\nM02*\n";
    const int32_t second = static_cast<int32_t>(three.find("X200")), third = static_cast<int32_t>(three.find("X300"));
    const std::string a = dir.write("a.gbr", three);
    auto first = range(a, 0, second);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].ex, -100);  // mirrored in A
    // The second image is switched off; the third is read from its own offset with a fresh image state.
    auto blocks = range(a, third, -1);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].ex, 300);
}

TEST_F(SkippedEntryTest, FollowingRangeStartsWithAFreshImageStateToo) {
    const std::string two = "%MIA1B0*%X100Y100D02*\nM02*\nX200Y200D02*\nM02*\n";
    const int32_t second = static_cast<int32_t>(two.find("X200"));
    const std::string a = dir.write("a.gbr", two);
    auto first = range(a, 0, second);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].ex, -100);
    auto blocks = range(a, second, -1);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].ex, 200);  // the mirror of the first image ends with it
}

}  // namespace

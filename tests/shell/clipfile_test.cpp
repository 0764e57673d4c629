// Clip-window file: line forms, identifiers, table caps and repeated -clip: options.
#include "shell/clipfile.h"

#include <climits>
#include <string>

#include "shell_fixture.h"

namespace {

// Tests read_clip_file, which reads a -clip: file into global tables. Lines whose first number is
// non-negative become clip windows (g_clip_window_values and rects), and lines whose first number
// is negative become custom boxes keyed by that number plus ten. The fixture resets g_clip before
// and after each test, and load writes the file and expects read_clip_file to return 0. The tests
// cover word forms per line, table caps, what a second file replaces, and missing files.
class ClipFileTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_clip = {};
    }
    void TearDown() override {
        g_clip = {};
        ShellTest::TearDown();
    }
    // Writes the file and reads it as -clip: does.
    std::string load(const std::string& text, const std::string& name = "win.clp") {
        write_file(name, text);
        std::string path = name;
        EXPECT_EQ(read_clip_file(path), 0);
        return path;
    }
};

struct LineCase {
    const char* name;
    const char* line;
    bool window;  // else a box
    // Holds the window value when window is true, and the box key otherwise.
    std::int32_t id_or_key;
    std::int32_t x1, y1, x2, y2;
};

// Numbers come from each word's leading digits ("12abc" is 12, "1,5" is 1, "x" is 0) and clamp to
// the int32 range. A box key is the identifier plus ten: -1 gives 9, -15 gives -5, and INT_MIN
// gives INT_MIN+10.
const LineCase kLines[] = {
    {"plain", "1 2 3 4 5", true, 1, 2, 3, 4, 5},
    {"tabs_and_blanks_around", " \t7\t-1\t+2  3\t4 \t", true, 7, -1, 2, 3, 4},
    {"trailing_text_in_words", "12abc 1,5 -3x +4 x", true, 12, 1, -3, 4, 0},
    {"identifier_zero", "0 1 2 3 4", true, 0, 1, 2, 3, 4},
    {"six_numbers_first_five_count", "1 2 3 4 5 6", true, 1, 2, 3, 4, 5},
    {"numbers_held_at_int32", "99999999999 -99999999999 1 2 3", true, INT_MAX, INT_MIN, 1, 2, 3},
    {"negative_gives_box_key_plus_ten", "-1 10 20 30 40", false, 9, 10, 20, 30, 40},
    {"negative_fifteen", "-15 1 2 3 4", false, -5, 1, 2, 3, 4},
    {"most_negative_identifier", "-99999999999 1 2 3 4", false, INT_MIN + 10, 1, 2, 3, 4},
};

class ClipLineTest : public ClipFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ClipLineTest, OneLine) {
    const LineCase& c = GetParam();
    // The four-word line before the case and the blank line after it add no entry.
    load(std::string("1 2 3 4\n") + c.line + "\n\n");  // the four-word line is skipped
    ASSERT_EQ(g_clip_window_count, c.window ? 1 : 0);
    ASSERT_EQ(g_custom_box_count, c.window ? 0 : 1);
    std::int32_t id = c.window ? g_clip_window_values[0] : g_custom_box_keys[0];
    const ClipRect& r = c.window ? g_clip_window_rects[0] : g_custom_box_rects[0];
    EXPECT_EQ(id, c.id_or_key);
    EXPECT_EQ(r.x1, c.x1);
    EXPECT_EQ(r.y1, c.y1);
    EXPECT_EQ(r.x2, c.x2);
    EXPECT_EQ(r.y2, c.y2);
}

INSTANTIATE_TEST_SUITE_P(Lines, ClipLineTest, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST_F(ClipFileTest, OnlyBoxesLoadNoWindows) {
    load("-1 0 0 5 5\r\n-2 1 1 2 2\r\n");
    EXPECT_EQ(g_clip_window_count, 0);
    EXPECT_EQ(g_custom_box_count, 2);
    // The second box line, -2, gives key 8.
    EXPECT_EQ(g_custom_box_keys[1], 8);
}

TEST_F(ClipFileTest, FullWindowTableStillReadsBoxLines) {
    std::string text;
    // Line i holds value i+1. Index kClipTableSlots-2 holds 9999, so windows stop at 9999 entries,
    // yet the box lines after them are still read (-3 gives key 7).
    for (int i = 0; i < 10005; ++i) text += std::to_string(i + 1) + " 0 0 1 1\n";
    text += "-1 1 2 3 4\n-3 5 6 7 8\n";
    load(text);
    EXPECT_EQ(g_clip_window_count, kClipTableSlots - 1);
    EXPECT_EQ(g_clip_window_values[kClipTableSlots - 2], 9999);
    EXPECT_EQ(g_custom_box_count, 2);
    EXPECT_EQ(g_custom_box_keys[1], 7);
}

TEST_F(ClipFileTest, BothTablesFullStopReading) {
    std::string text;
    // Once both tables hold 9999 entries, reading stops: value[9998] is still 1, so the "2 ..."
    // line was never stored.
    for (int i = 0; i < 9999; ++i) text += "1 0 0 1 1\n-1 0 0 1 1\n";
    text += "2 0 0 1 1\n-2 0 0 1 1\n";
    load(text);
    EXPECT_EQ(g_clip_window_count, 9999);
    EXPECT_EQ(g_custom_box_count, 9999);
    EXPECT_EQ(g_clip_window_values[9998], 1);
}

TEST_F(ClipFileTest, SecondFileReplacesWindowsAndBoxesOnlyWhenReadable) {
    load("1 0 0 1 1\n2 0 0 1 1\n-1 0 0 1 1\n-2 0 0 1 1\n", "a.clp");
    EXPECT_EQ(g_clip_window_count, 2);
    EXPECT_EQ(g_custom_box_count, 2);

    std::string path = "missing.clp";
    // An unreadable file empties the path and clears the windows but keeps the boxes; the readable
    // b.clp below replaces both.
    EXPECT_EQ(read_clip_file(path), 0);
    EXPECT_EQ(path, "");
    EXPECT_EQ(g_clip_window_count, 0);
    EXPECT_EQ(g_custom_box_count, 2) << "an unreadable file keeps the boxes";

    EXPECT_EQ(load("7 1 1 2 2\n", "b.clp"), "b.clp");
    EXPECT_EQ(g_clip_window_count, 1);
    EXPECT_EQ(g_clip_window_values[0], 7);
    EXPECT_EQ(g_custom_box_count, 0) << "a readable file replaces them";
}

TEST_F(ClipFileTest, MissingFileOrDirectoryEmptiesThePathSilently) {
    // A missing name, a directory and a name with '*' each leave the path empty, show no box and
    // load no window.
    for (std::string path : {std::string("nothere.clp"), std::string("."), (dir_ / "nothere*").string()}) {
        EXPECT_EQ(read_clip_file(path), 0);
        EXPECT_EQ(path, "");
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(g_clip_window_count, 0);
}

TEST_F(ClipFileTest, LongLinesAreCutNotOverrun) {
    // The 1000-digit fifth number clamps to INT_MAX, and the next line is still read as its own
    // entry.
    std::string line = "1 2 3 4 " + std::string(1000, '5') + "\n";
    load(line + "2 2 3 4 5\n");
    ASSERT_EQ(g_clip_window_count, 2);
    EXPECT_EQ(g_clip_window_rects[0].y2, INT_MAX);
    EXPECT_EQ(g_clip_window_values[1], 2);
}

}  // namespace

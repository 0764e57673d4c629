// Block reader: numbers, words, modal actions, byte ranges and the open failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "helpers.h"
#include "platform/msgbox.h"

namespace {

class BlockReader : public ::testing::Test {
protected:
    void SetUp() override { InitGerberReader(); }
    void TearDown() override {
        SetReadLimit(-1);
        CloseGerberInput();
        InitGerberReader();
    }
    // Reads data as a whole file with the given format and zero mode.
    std::vector<BlockRec> read(const std::string& data, const char* format = "3.4", int zero_mode = 1) {
        EXPECT_EQ(SetCoordinateFormat(format), 0);
        SetZeroMode(zero_mode);
        std::string p = dir_.write("in.gbr", data);
        SetContinueFlag(0);
        SetReadLimit(-1);
        EXPECT_EQ(OpenGerberInput(p.c_str(), 0), 0);
        auto blocks = read_all();
        CloseGerberInput();
        return blocks;
    }
    TempDir dir_;
};

struct NumberCase {
    const char* word;
    const char* format;
    int zero_mode;
    int32_t x;
};

TEST_F(BlockReader, NumbersByFormatAndZeroMode) {
    const NumberCase cases[] = {
        {"X12", "3.4", 1, 12},
        {"X12", "3.4", 0, 12},
        {"X12", "3.4", 2, 1200000},
        {"X1234567", "3.4", 2, 1234567},
        {"X12345678", "3.4", 2, 0},
        {"X12", "2.3", 2, 12000},
        {"X-25", "3.4", 1, -25},
        {"X+25", "3.4", 1, 25},
        {"X-12", "3.4", 2, -1200000},
        {"X1.5", "3.4", 1, 15},
        {"X1\r\n2\t3\x80" "4", "3.4", 1, 1234},  // control and high bytes inside a number
        {"X", "3.4", 1, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.word);
        auto b = read(std::string("X7Y7*") + c.word + "D02*", c.format, c.zero_mode);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[1].ex, c.x);
        EXPECT_EQ(b[1].action & kActionIdle, 0);  // a bare X still counts as a coordinate
    }
}

// Numbers up to the 32-bit limits are read exactly, however many leading zeros they have.
TEST_F(BlockReader, LongNumbersWithinThirtyTwoBits) {
    auto b = read("X2147483647Y-2147483648*X" + std::string(17, '0') + "12Y+0002147483647*", "3.4", 1);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].ex, 2147483647);
    EXPECT_EQ(b[0].ey, INT32_MIN);
    EXPECT_EQ(b[1].ex, 12);
    EXPECT_EQ(b[1].ey, 2147483647);
    // Padding of a long trailing-suppressed number.
    b = read("X2147483*X21474836*", "3.4", 2);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].ex, 2147483);
    EXPECT_EQ(b[1].ex, 0);  // more digits than the format holds
}

// A coordinate the reader cannot hold in 32 bits, as written, scaled, mirrored or summed,
// ends the image at its block: what comes before is read, nothing of it or after it.
struct BeyondCase {
    const char* name;
    std::string data;
    size_t before;  // blocks delivered ahead of it
};

class CoordinateBeyondRange : public BlockReader, public ::testing::WithParamInterface<BeyondCase> {};

TEST_P(CoordinateBeyondRange, EndsTheImageThere) {
    ASSERT_EQ(SetCoordinateFormat("3.5"), 0);
    SetZeroMode(1);
    const std::string p = dir_.write("in.gbr", "D10*\nX100Y200D02*\n" + GetParam().data + "\nX300Y400D01*\nM02*\n");
    SetContinueFlag(0);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    std::vector<BlockRec> b;
    int rc;
    while ((rc = ReadGerberBlock()) == 0) b.push_back(capture());
    EXPECT_EQ(rc, kReadOutOfRange);
    ASSERT_EQ(b.size(), 2 + GetParam().before);
    EXPECT_EQ(b[1].ex, 100);
    EXPECT_EQ(b[1].ey, 200);
    EXPECT_EQ(ReadGerberBlock(), -1);
    EXPECT_EQ(ReadGerberBlock(), -1);
}

const BeyondCase kBeyond[] = {
    {"sixteen_digits_negative", "X-9999999999999999Y100000D01*", 0},
    {"one_past_the_top", "X2147483648D01*", 0},
    {"one_past_the_bottom", "Y-2147483649D01*", 0},
    {"forty_digits", "X" + std::string(40, '9') + "D01*", 0},
    {"wrapping_to_a_small_number", "X4294967297D01*", 0},
    {"twenty_digits_of_leading_zeros", "X" + std::string(19, '0') + "1D01*", 0},
    {"scaled_by_g60", "G60X99999999D01*", 0},
    {"incremental_sum", "G91X2147483000D02*X1000D01*", 1},
    {"mirrored_lowest", "%MIA1B0*%X-2147483648D02*", 0},
    {"arc_offset_i", "G75*G03X0Y0I99999999999J0D01*", 1},
    {"arc_offset_j", "G75*G03X0Y0I0J-2147483649D01*", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, CoordinateBeyondRange, ::testing::ValuesIn(kBeyond),
                         [](const ::testing::TestParamInfo<BeyondCase>& info) { return std::string(info.param.name); });

TEST_F(BlockReader, PercentageOfG11AndItsExceptions) {
    auto b = read("G11X100*X50*G02X100I100*G11X100*G02X100U*G01X100*");
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0].ex, 10);   // linear: one tenth
    EXPECT_EQ(b[1].ex, 5);
    EXPECT_EQ(b[2].ex, 100);  // arc: no percentage
    EXPECT_EQ(b[2].i, 100);
    EXPECT_EQ(b[3].ex, 10);
    EXPECT_EQ(b[4].ex, 10);   // ended by U: scaled although circular
    EXPECT_EQ(b[5].ex, 100);  // G01 brings back 100 %
    b = read("G10X7*G12X700*G60X7*");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].ex, 70);
    EXPECT_EQ(b[1].ex, 7);
    EXPECT_EQ(b[2].ex, 700);
}

TEST_F(BlockReader, SequenceNumbersAndBlanksSplitBlocks) {
    auto b = read("N10X100Y200D01*G01N20X5*X1 Y2*");
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].ex, 100);
    EXPECT_EQ(b[0].ey, 200);
    EXPECT_EQ(b[1].action & kActionIdle, kActionIdle);  // G01 alone: the N ends it
    EXPECT_EQ(b[2].ex, 5);                              // X5 is a block of its own
    EXPECT_EQ(b[3].ex, 1);
    EXPECT_EQ(b[3].ey, 200);
    EXPECT_EQ(b[4].ey, 2);
}

TEST_F(BlockReader, IncrementalCoordinatesAndArcOffsets) {
    auto b = read("G91*X100Y100*X-50I7J8*G90X3*");
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[1].ex, 100);
    EXPECT_EQ(b[2].ex, 50);
    EXPECT_EQ(b[2].ey, 100);
    EXPECT_EQ(b[2].i, 7);  // I and J are offsets, never incremental
    EXPECT_EQ(b[2].j, 8);
    EXPECT_EQ(b[2].sx, 100);
    EXPECT_EQ(b[3].ex, 3);
}

TEST_F(BlockReader, ModalActionsAndApertureSelection) {
    auto b = read("D03*X100Y100*D11*X200D01*Y50*D02X0*D9999*D10000X1*X7Y8D02*D03*D11*");
    ASSERT_EQ(b.size(), 11u);
    EXPECT_EQ(b[0].action, kActionFlash);  // D03 alone flashes at the current point
    EXPECT_EQ(b[0].ex, 0);
    EXPECT_EQ(b[1].action, kActionFlash);
    EXPECT_EQ(b[1].ex, 100);
    EXPECT_EQ(b[1].ey, 100);
    EXPECT_EQ(b[2].action & kActionIdle, kActionIdle);
    EXPECT_EQ(b[2].ap, 1);
    EXPECT_EQ(b[3].action, kActionDraw);
    EXPECT_EQ(b[4].action, kActionDraw);  // D01 stays in force
    EXPECT_EQ(b[4].sx, 200);
    EXPECT_EQ(b[5].action, kActionMove);
    EXPECT_EQ(b[6].ap, 9989);
    EXPECT_EQ(b[7].ap, 9990);
    EXPECT_EQ(b[9].action, kActionFlash);  // a pad written as a move, then "D03*"
    EXPECT_EQ(b[9].ex, 7);
    EXPECT_EQ(b[9].ey, 8);
    EXPECT_EQ(b[10].action & kActionIdle, kActionIdle);  // the flash stays modal but needs a word to act
}

// A region has no flash: a block that flashes while one is open is left out, its point too,
// so the outline goes on from where it was; the count tells the layer's warning.
struct RegionFlashCase {
    const char* name;
    const char* data;
    int left_out;
    int flashes;               // flashes delivered
    int32_t draw_sx, draw_sy;  // where the last draw starts
};

TEST_F(BlockReader, FlashesInsideARegionAreLeftOutWithTheirPoint) {
    const RegionFlashCase cases[] = {
        {"flash_at_a_vertex", "G36*X0Y0D02*X100Y0D01*X100Y100D03*X0Y100D01*G37*", 1, 0, 100, 0},
        {"modal_flash_blocks", "G36*X0Y0D02*X5Y5D03*X6Y6*X0Y100D01*G37*", 2, 0, 0, 0},
        {"bare_flash", "G36*X0Y0D02*X100Y0D01*D03*X0Y100D01*G37*", 1, 0, 100, 0},
        {"incremental", "G91*G36*X10Y0D02*X5Y5D03*X0Y10D01*G37*", 1, 0, 10, 0},
        // The G37 of the block ends the region first: a move.
        {"flash_with_the_closing_g37", "G36*X0Y0D02*X100Y0D01*X7Y7D03G37*X0Y100D01*", 0, 0, 7, 7},
        {"flashes_outside", "X5Y5D03*G36*X0Y0D02*X100Y0D01*G37*X6Y6D03*", 0, 2, 0, 0},
    };
    for (const RegionFlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        int flashes = 0, left_out = 0;
        BlockRec draw{};
        for (const BlockRec& r : read(c.data)) {
            if (r.action == kActionFlash) ++flashes;
            if (r.action == (kActionFlash | kActionIdle) && r.ex == r.sx && r.ey == r.sy) ++left_out;
            if (r.action == kActionDraw) draw = r;
        }
        EXPECT_EQ(left_out, c.left_out);
        EXPECT_EQ(TakeRegionFlashes(), c.left_out);
        EXPECT_EQ(TakeRegionFlashes(), 0);
        EXPECT_EQ(flashes, c.flashes);
        EXPECT_EQ(draw.sx, c.draw_sx);
        EXPECT_EQ(draw.sy, c.draw_sy);
    }
}

// A D02 inside a region ends the contour also where it stands: the block is a move to the current
// point. Outside a region such a block still has nothing to do.
TEST_F(BlockReader, MoveWithoutCoordinatesActsOnlyInsideARegion) {
    struct Case {
        const char* name;
        const char* data;  // its last block is the one judged
        int action;
        int32_t x, y;
    };
    const Case cases[] = {
        {"after_a_closed_contour", "G36*X0Y0D02*X100Y0D01*X0Y100D01*X0Y0D01*D02*", kActionMove, 0, 0},
        {"after_an_open_contour", "G36*X0Y0D02*X100Y0D01*X0Y100D01*D02*", kActionMove, 0, 100},
        {"right_after_g36", "X7Y8D02*G36*D02*", kActionMove, 7, 8},
        {"with_g54", "G36*X0Y0D02*X100Y0D01*G54D02*", kActionMove, 100, 0},
        {"outside_a_region", "X7Y8D02*D02*", kActionMove | kActionIdle, 7, 8},
        {"after_g37", "G36*X0Y0D02*X100Y0D01*G37*D02*", kActionMove | kActionIdle, 100, 0},
        // A later D01 of the block decides: a draw with no coordinates stays idle.
        {"followed_by_d01", "G36*X0Y0D02*X100Y0D01*D02D01*", kActionDraw | kActionIdle, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BlockRec> b = read(c.data);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.back().action, c.action);
        EXPECT_EQ(b.back().ex, c.x);
        EXPECT_EQ(b.back().ey, c.y);
    }
}

TEST_F(BlockReader, LastBlockWithoutStarIsDropped) {
    auto b = read("X1*X2*X3");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].ex, 2);
    EXPECT_EQ(ReadGerberBlock(), -1);
}

TEST_F(BlockReader, EmptyAndGarbageInput) {
    EXPECT_TRUE(read("").empty());
    EXPECT_TRUE(read("***\n\n  ").empty());
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37) & 0xFF);
    read(junk);  // anything, as long as it ends
    SUCCEED();
}

TEST_F(BlockReader, OpenFailures) {
    std::vector<std::string> seen;
    platform::set_message_recorder([&](const std::string& title, const std::string& text, platform::MsgIcon) {
        seen.push_back(title + "|" + text);
    });
    EXPECT_EQ(OpenGerberInput((dir_.path() + "/missing.gbr").c_str(), 0), 2);
    ReportGerberOpenError(2, "missing.gbr");
    std::string p = dir_.write("a.gbr", "X1*");
    for (int n = 1; n <= 2; ++n) {
        ReaderFailNthAlloc(n);
        EXPECT_EQ(OpenGerberInput(p.c_str(), 0), 1) << n;
        EXPECT_EQ(ReadGerberBlock(), -1);
    }
    ReaderFailNthAlloc(0);
    ReportGerberOpenError(1, "a.gbr");
    std::string m = dir_.write("c.MSK", "only\nthree\nlines\n");
    EXPECT_EQ(OpenGerberInput(m.c_str(), 0), 3);
    ReportGerberOpenError(3, "c.MSK");
    ReportGerberOpenError(4, "nothing");
    platform::set_message_recorder({});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Error|Error occurred in opening gerber file 'missing.gbr'.");
    EXPECT_EQ(seen[1], "Error|Memory error when reading gerber file 'a.gbr'.");
    EXPECT_EQ(seen[2], "Error|Invalid data in gerber file 'c.MSK'.");
    // After the failures the reader opens normally.
    EXPECT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    EXPECT_EQ(ReadGerberBlock(), 0);
}

TEST_F(BlockReader, ProgressBeforeAndDuringReading) {
    int64_t c = 5, s = 5;
    EXPECT_EQ(GerberInputProgress(&c, &s), 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 0);
    std::string p = dir_.write("p.gbr", "X1*X2*");
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    EXPECT_EQ(GerberInputProgress(&c, &s), 50);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(s, 6);
}

// Two images of one file: the second goes on in the open file but starts as a file of its own,
// whatever modes, aperture, point, mirror and region the first one left.
TEST_F(BlockReader, TwoImagesOfOneFileEachStartAfresh) {
    std::string first = "G91*G74*G03*D12*%MIA1B0*%X1Y2*G36*";
    std::string data = first;
    while (data.size() < 70000 - 3) data += "X0*";
    data.resize(70000, '*');
    std::string second = "X5D01*M02*";
    data += second;
    std::string p = dir_.write("two.gbr", data);
    SetContinueFlag(0);
    SetReadLimit(70000);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    auto a = read_all();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().ex, -1);
    EXPECT_EQ(a.back().ey, 2);
    EXPECT_EQ(GerberRegionOpen(), 1);
    int64_t consumed = 0, size = 0;
    (void)GerberInputProgress(&consumed, &size);
    EXPECT_EQ(consumed, 70000);
    CloseGerberInput();  // stays open: the range ends before the file
    SetContinueFlag(70000);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    EXPECT_EQ(GerberRegionOpen(), 0);
    auto b = read_all();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].sx, 0);  // from the origin
    EXPECT_EQ(b[0].sy, 0);
    EXPECT_EQ(b[0].ex, 5);  // absolute, not mirrored
    EXPECT_EQ(b[0].ey, 0);
    EXPECT_EQ(b[0].ap, 0);  // no D12
    EXPECT_EQ(b[0].action, kActionDraw);
    EXPECT_EQ(b[0].interp, kLinear);
    EXPECT_EQ(b[0].mq, 1);
    CloseGerberInput();
    EXPECT_EQ(GerberInputProgress(nullptr, nullptr), 0);
}

// The second image begins at its offset even when M02 ended the first before its range did.
TEST_F(BlockReader, ImageAfterEarlyM02StartsAtItsOffset) {
    std::string data = "X1*M02*";
    data += std::string(100000 - data.size(), 'X');
    data += "X9*";
    std::string p = dir_.write("m02.gbr", data);
    SetContinueFlag(0);
    SetReadLimit(100000);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    EXPECT_EQ(read_all().size(), 1u);
    CloseGerberInput();
    SetContinueFlag(100000);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    auto b = read_all();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].ex, 9);
}

TEST_F(BlockReader, RangeOfExactBufferMultiplesEndsCleanly) {
    for (int chunks : {1, 2}) {
        SCOPED_TRACE(chunks);
        std::string data;
        while (data.size() < static_cast<size_t>(chunks) * kInputBufSize) data += "X12345*";
        data.resize(static_cast<size_t>(chunks) * kInputBufSize - 3);
        data += "X7*";
        std::string tail = "X99*";
        std::string p = dir_.write("exact.gbr", data + tail);
        InitGerberReader();
        SetContinueFlag(0);
        SetReadLimit(static_cast<int64_t>(data.size()));
        ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
        auto b = read_all();
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.back().ex, 7);
        EXPECT_EQ(ReadGerberBlock(), -1);  // end of input is final
        EXPECT_EQ(ReadGerberBlock(), -1);
        CloseGerberInput();
        SetContinueFlag(static_cast<int32_t>(data.size()));
        SetReadLimit(-1);
        ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
        b = read_all();
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].ex, 99);
        CloseGerberInput();
    }
}

// Every word read the same wherever the buffer's refill falls inside it: in a code's digits,
// between a letter and its sign, inside a number, on a skipped byte or a point.
TEST_F(BlockReader, WordsAcrossTheBufferRefillReadAlike) {
    const std::string words =
        "G01*X-12.34Y5\r\n6D01*G04 X9Y9 note*G11*X+789I-1J+20D01*\nD12*X1234567890Y2D03*G03X5Y-6I7J8D01*"
        "G71*X.5Y0001*D123456*XY-D01*X0Y0D02*";
    for (int zero_mode : {0, 2}) {
        SCOPED_TRACE(zero_mode);
        const auto expected = read(words, "3.4", zero_mode);
        ASSERT_GT(expected.size(), 8u);
        for (size_t k = 0; k <= words.size(); ++k) {
            SCOPED_TRACE(k);
            // Skipped bytes before the words put the refill k bytes into them.
            const std::string data = std::string(kInputBufSize - k, '\n') + words;
            const auto got = read(data, "3.4", zero_mode);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(BlockRec)), 0) << "block " << i;
        }
    }
}

// Numbers of every length up to eleven digits, with or without a sign, whole or broken by a
// skipped byte, ended by every kind of byte (a letter, the block end, CR LF, a point, bytes that
// are almost digits, high bytes that carry when tested in groups), read as when a skipped byte
// between all their bytes makes the reader take them one by one, and wherever the buffer's
// refill falls inside them.
TEST_F(BlockReader, NumbersOfEveryLengthAndEndReadAsByteByByte) {
    // Nine digits, one past the eight taken at once; with an end that goes on with a digit the
    // number stays within 32 bits, past which the image ends.
    const std::string run = "123456789";
    const char* const ends[] = {"Y5",  "*",        "\r\nY5", ".5Y5", ":Y5", "/Y5",
                                "?Y5", "\xFA" "5Y5", "\xFF" "5Y5", "+Y5", "U7", "X5"};
    struct Mode {
        const char* prefix;  // the modes the words are read in
        const char* format;
        int zero_mode;
    } const modes[] = {{"G01", "3.4", 1}, {"G11G02", "3.4", 1}, {"G01", "4.5", 2}, {"G01", "3.4", 2}};
    // text with a skipped byte behind each of its bytes
    const auto spread = [](const std::string& text) {
        std::string out;
        for (char ch : text) out += std::string(1, ch) + "\n";
        return out;
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.prefix);
        SCOPED_TRACE(m.zero_mode);
        std::string fast = m.prefix + std::string("*");
        std::string slow = fast;
        for (const char* letter : {"X", "D"}) {
            for (const char* sign : {"", "-", "+"}) {
                if (letter[0] == 'D' && sign[0]) continue;
                for (size_t n = 0; n <= run.size(); ++n) {
                    for (const char* end : ends) {
                        const std::string digits = run.substr(0, n);
                        const std::string tail = std::string(end) + "D01*";
                        fast += letter + (sign + digits) + tail;
                        slow += spread(letter + (sign + digits)) + tail;
                        if (n > 2) {  // two digits, a skipped byte, the rest in one run
                            fast += letter + (sign + digits.substr(0, 2)) + "\r" + digits.substr(2) + tail;
                            slow += spread(letter + (sign + digits)) + tail;
                        }
                    }
                }
            }
        }
        const auto expected = read(slow, m.format, m.zero_mode);
        const auto got = read(fast, m.format, m.zero_mode);
        ASSERT_GT(expected.size(), 1100u);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(BlockRec)), 0) << "block " << i;
    }
    // A few values by hand, so that both ways cannot agree on a wrong one.
    auto b = read("X98765432Y-1234567D01*X12:Y9\r\n8D01*D12345678*X87654321\xFA" "9*", "3.4", 1);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].ex, 98765432);
    EXPECT_EQ(b[0].ey, -1234567);
    EXPECT_EQ(b[1].ex, 12);  // the colon ends the block as well
    EXPECT_EQ(b[2].ey, 98);
    EXPECT_EQ(b[3].ap, 12345668);
    EXPECT_EQ(b[4].ex, static_cast<int32_t>(876543219u));
    // The longest word taken at once, and one digit more, across the refill at every byte.
    const std::string words = "X-98765432Y-987654321D01*D98765432*X+1Y2D01*";
    const auto whole = read(words, "3.4", 1);
    for (size_t k = 0; k <= words.size(); ++k) {
        SCOPED_TRACE(k);
        const auto split = read(std::string(kInputBufSize - k, '\n') + words, "3.4", 1);
        ASSERT_EQ(split.size(), whole.size());
        for (size_t i = 0; i < split.size(); ++i)
            EXPECT_EQ(std::memcmp(&split[i], &whole[i], sizeof(BlockRec)), 0) << "block " << i;
    }
}

// Offsets that do not rise, or lie past the end of the file, give empty images.
TEST_F(BlockReader, ReadLimitAtOrBelowPositionEndsTheImage) {
    std::string p = dir_.write("r.gbr", "X1*X2*X3*X4*");
    SetContinueFlag(0);
    SetReadLimit(6);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    EXPECT_EQ(read_all().size(), 2u);
    CloseGerberInput();
    for (int64_t limit : {6, 3, 0}) {
        SetContinueFlag(6);
        SetReadLimit(limit);
        ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
        EXPECT_TRUE(read_all().empty()) << limit;
        CloseGerberInput();
    }
    SetContinueFlag(500);  // past the end of the file
    SetReadLimit(900);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    EXPECT_TRUE(read_all().empty());
    CloseGerberInput();
}

// A continuation with no file open opens it and starts at the offset.
TEST_F(BlockReader, ContinuationWithoutOpenFileStartsAtOffset) {
    std::string p = dir_.write("c.gbr", "X1*X2*X3*");
    SetContinueFlag(3);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    auto b = read_all();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].ex, 2);
}

TEST_F(BlockReader, NestedImageRestoresTheOuterOne) {
    std::string outer = dir_.write("o.gbr", "G91*D15*X10*%MIA1B0*%X10*X10*");
    std::string inner = dir_.write("i.gbr", "X3Y3D03*");
    ASSERT_EQ(OpenGerberInput(outer.c_str(), 0), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    EXPECT_EQ(g_gerber_block.end_x, 0);  // 10 - 10 mirrored
    ASSERT_EQ(PushReaderState(), 0);
    SetContinueFlag(0);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(inner.c_str(), 0), 0);
    auto in = read_all();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].ex, 3);  // fresh image: absolute, no mirror
    CloseGerberInput();
    ASSERT_EQ(PopReaderState(), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    EXPECT_EQ(g_gerber_block.end_x, -10);  // incremental and mirrored as before
    EXPECT_EQ(g_gerber_block.aperture, 5);
    EXPECT_EQ(ReadGerberBlock(), -1);
}

// The words of a file as text: "G1", "D10", "X", "|FS..*" for a parameter sub-block,
// and the character that ends a block.
std::string words_of(const std::string& path, int* status = nullptr) {
    std::string out;
    GerberWordFn note = [](const GerberWord& w, void* ctx) -> int {
        std::string& o = *static_cast<std::string*>(ctx);
        if (w.token == kTokParam) o += "|" + std::string(w.text, static_cast<size_t>(w.len)) + " ";
        else if (w.token == kTokBlockEnd) o += std::string(1, static_cast<char>(w.value)) + " ";
        else if (w.token == kTokG || w.token == kTokD || w.token == kTokM)
            o += std::string(1, "GDM"[w.token - kTokG]) + std::to_string(w.value) + " ";
        else if (w.token >= kTokX && w.token <= kTokV)
            o += std::string(1, "XYZIJKUV"[w.token - kTokX]) + " ";
        return 0;
    };
    const int st = WalkGerberWords(path.c_str(), note, &out);
    if (status) *status = st;
    return out;
}

// Comments run to their '*', '%' and all; parameter blocks from '%' to '%' come as sub-blocks.
TEST_F(BlockReader, WalkHandsOnWordsByTheReadersRules) {
    struct Row {
        const char* text;
        const char* words;
    };
    const Row rows[] = {
        {"G04 100% sure*D10*X1Y2D03*", "* D10 * X Y D3 * "},
        {"G4 %ADD10C,1*%D11*", "* |D11* "},  // the comment ends at the first '*', a block opens behind it
        {"%FSLAX24Y24*MOIN*%\r\nG01X5*", "|FSLAX24Y24* |MOIN* |% G1 X * "},
        {"%G04 in a block*%G57 note*M02*", "|G04 in a block* |% * M2 * "},
        {"D10 X1\tY2*G04 open", "D10   X Y * "},  // a blank ends a block; tabs and the open comment go
    };
    for (const Row& row : rows) EXPECT_EQ(words_of(dir_.write("w.gbr", row.text)), row.words) << row.text;
    int status = 0;
    EXPECT_EQ(words_of(dir_.path() + "/missing.gbr", &status), "");
    EXPECT_EQ(status, 2);
}

// Walks between the blocks of an image leave its reading as it was: swapped axes,
// mirror, incremental mode, region and all.
TEST_F(BlockReader, WalkLeavesTheOpenImageAlone) {
    std::string image = dir_.write("o.gbr", "G91*D15*X10*%MIA1B0*%%ASAYBX*%X10*G36*X10Y3*G75G03X5Y5I1J1*G37*X1*");
    std::string other = dir_.write("x.gbr", "%ASAXBY*%G90*G74*G04 x*X1Y2D03*");
    ASSERT_EQ(OpenGerberInput(image.c_str(), 0), 0);
    const std::vector<BlockRec> alone = read_all();
    CloseGerberInput();
    InitGerberReader();
    ASSERT_EQ(OpenGerberInput(image.c_str(), 0), 0);
    std::vector<BlockRec> walked;
    for (;;) {
        EXPECT_EQ(words_of(other), "|ASAXBY* |% G90 * G74 * * X Y D3 * ");
        if (ReadGerberBlock() != 0) break;
        walked.push_back(capture());
    }
    ASSERT_EQ(walked.size(), alone.size());
    for (size_t k = 0; k < alone.size(); ++k)
        EXPECT_EQ(std::memcmp(&walked[k], &alone[k], sizeof(BlockRec)), 0) << "block " << k;
}

}  // namespace

namespace {

// The line reader of contour text: CRs dropped, leading control bytes skipped, long lines split.
TEST(InputLines, ReadInputLine) {
    TempDir dir;
    std::string p = dir.write("l.txt", "\x01 abc\r\ndefghij\nla");
    InitGerberReader();
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    char buf[5];
    EXPECT_EQ(ReadInputLine(buf, sizeof buf), '\n');
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ReadInputLine(buf, sizeof buf), 'g');
    EXPECT_STREQ(buf, "defg");
    EXPECT_EQ(ReadInputLine(buf, sizeof buf), '\n');
    EXPECT_STREQ(buf, "hij");
    EXPECT_EQ(ReadInputLine(buf, sizeof buf), -1);  // an unfinished last line
    CloseGerberInput();
    InitGerberReader();
}

}  // namespace

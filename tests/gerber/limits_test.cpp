// Limits, aperture definitions, flash blocks and header parameters, read back from the stream.
#include <gtest/gtest.h>

#include <string>

#include "flashes_stream.h"
#include "gerber/apfile.h"
#include "gerber/flashes.h"
#include "gerber/limits.h"
#include "gerber/translate.h"
#include "run/runlog.h"

namespace {

using R = StreamRecordType;
// The aperture record type as a plain int, the form in which this file passes it to the dump's
// of() lookup.
constexpr int kApertureRec = static_cast<int>(R::ApertureRecord);

// Adds nothing to GerberStreamTest; slot(), finish() and the stream it reads back all come from
// that fixture.
class LimitsTest : public GerberStreamTest {};

// With no extents set, the limits pass still writes each of the four limits exactly once, as a
// 32-bit integer of value 0, and writes no aperture records.
TEST_F(LimitsTest, EmptyRunGivesZeroLimits) {
    g_layer_index = kPassLimits;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    auto d = finish();
    for (const char* n : {"$LIM_LT", "$LIM_TP", "$LIM_RG", "$LIM_BT"}) {
        auto p = d.named(n);
        ASSERT_EQ(p.size(), 1u) << n;
        EXPECT_EQ(p[0]->type, kParamInt32);
        EXPECT_EQ(p[0]->number, 0) << n;
    }
    EXPECT_TRUE(d.of(kApertureRec).empty());
}

TEST_F(LimitsTest, LimitsFromTheExtentsInOrder) {
    // Extents are {min_x, min_y, max_x, max_y} in inches, written at 1e5 per inch: LT = -0.5 gives
    // -50000, TP = 1.000004 gives 100000.4 and reads back 100000, RG = 2.0 gives 200000, BT =
    // -0.25 gives -25000.
    g_extents = Extents{-0.5, -0.25, 2.0, 1.000004};
    g_layer_index = kPassLimits;
    g_flash_blocks = 1;
    // The stream mode is saved so the test can check that writing the limits leaves it as it was.
    const int mode = g_stream_mode;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    EXPECT_EQ(g_stream_mode, mode);
    auto d = finish();
    ASSERT_EQ(d.params.size(), 4u);  // no FLASHCOUNT in pass -2
    EXPECT_EQ(d.params[0].name, "$LIM_LT");
    EXPECT_EQ(d.params[0].number, -50000);
    EXPECT_EQ(d.params[1].name, "$LIM_TP");
    EXPECT_EQ(d.params[1].number, 100000);
    EXPECT_EQ(d.params[2].name, "$LIM_RG");
    EXPECT_EQ(d.params[2].number, 200000);
    EXPECT_EQ(d.params[3].name, "$LIM_BT");
    EXPECT_EQ(d.params[3].number, -25000);
}

// The box of what is drawn follows the limits, rounded outward to whole database units; a
// value within a hair of one is on it. Nothing drawn: no box.
TEST_F(LimitsTest, DrawnBoxFollowsRoundedOutward) {
    // Traced outward: LT -49999.51 goes to -50000, TP 100000.4 goes up to 100001, RG 199999.99999
    // stays at 200000, BT -25000.4 goes down to -25001.
    g_extents = Extents{-0.5, -0.25, 2.0, 1.000004};
    g_drawn_extents = Extents{-0.4999951, -0.250004, 1.9999999999, 1.000004};
    g_layer_index = kPassLimits;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    auto d = finish();
    // The four limits come first and the four box parameters follow, so the box is read from
    // positions 4 to 7.
    ASSERT_EQ(d.params.size(), 8u);
    const std::pair<const char*, int32_t> expected[] = {
        {"$BOX_LT", -50000}, {"$BOX_TP", 100001}, {"$BOX_RG", 200000}, {"$BOX_BT", -25001}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.params[4 + i].name, expected[i].first);
        EXPECT_EQ(d.params[4 + i].number, expected[i].second) << expected[i].first;
    }
}

// At entry 0 every main slot, used or free, gets one record whose number is 10 plus the slot
// index. A flashed slot's text names its block, F_0xx. A drawn-only slot's text holds its size
// instead.
TEST_F(LimitsTest, OneApertureRecordPerMainSlotAtTheFirstEntry) {
    // Across these three slots the expected flags are 1 exactly where use bit 2 is set: 1 for slot
    // 0, 0 for slot 1 and 1 for slot 47.
    slot(0, kShapeRound, 500).use_flags = 1 | 2;  // flashed and drawn
    slot(1, kShapeSquare, 300).use_flags = 1;     // flashed only
    // Slot 47 reads back as number 57, and its size of 100 reads back as 0.01, both in the text
    // and in reals[0].
    Aperture& d57 = slot(47, kShapeRound, 100);   // drawn only
    d57.use_flags = 2;
    // The tool code reads back as the record's datatype (4), and the tool size as reals[3] (0.5).
    d57.tool_code = 4;
    d57.tool_size = 0.5;
    g_layer_index = 0;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    auto d = finish();
    auto recs = d.of(kApertureRec);
    ASSERT_EQ(recs.size(), static_cast<size_t>(kMainSlots));
    EXPECT_EQ(recs[0]->uints[0], 10);
    EXPECT_EQ(recs[0]->text, "F_010");
    EXPECT_EQ(recs[0]->flags, 1);
    EXPECT_EQ(recs[1]->text, "F_011");
    EXPECT_EQ(recs[1]->flags, 0);
    const Elem& r57 = *recs[47];
    EXPECT_EQ(r57.uints[0], 57);
    EXPECT_EQ(r57.text, "0.01000");
    EXPECT_EQ(r57.flags, 1);
    EXPECT_EQ(r57.pathtype, kShapeRound);
    EXPECT_EQ(r57.datatype, 4);
    ASSERT_EQ(r57.reals.size(), 4u);
    EXPECT_NEAR(r57.reals[0], 0.01, 1e-12);
    EXPECT_EQ(r57.reals[2], 0.0);
    EXPECT_NEAR(r57.reals[3], 0.5, 1e-12);
    // Slot 9989 is never set, so its record carries pathtype -1 and the number 10 + 9989 = 9999.
    EXPECT_EQ(recs[9989]->pathtype, -1);  // a free slot
    EXPECT_EQ(recs[9989]->uints[0], 9999);
    // Later entries write none.
}

// Only entry 0 writes aperture definitions; entry 1 writes none even with nothing else set.
TEST_F(LimitsTest, LaterEntriesWriteNoDefinitions) {
    g_layer_index = 1;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    auto d = finish();
    EXPECT_TRUE(d.of(kApertureRec).empty());
}

// A keyed record's block is written once per run, like a main slot's, under one name that
// every entry's references use.
TEST_F(LimitsTest, FlashBlocksOncePerRunForMainSlotsAndKeyed) {
    g_flash_blocks = 1;
    slot(0, kShapeRound, 500).use_flags = 1;
    Aperture* keyed = InsertAperture(-1005);  // a pointer target looked up but undefined
    ASSERT_NE(keyed, nullptr);
    keyed->shape = kShapeUndefined;
    // With use_index set, the keyed record counts toward FLASHCOUNT, making 2 together with slot
    // 0, even though its shape is undefined.
    keyed->use_index = -1005 + 1;
    g_layer_index = 1;
    g_layer_number = 3;
    // The block layer matches the layer number, 3, and that value reads back as the SETCOLOR
    // number inside F_010.
    g_block_layer = 3;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    // The next entry flashes both again.
    g_layer_index = 2;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    EXPECT_EQ(g_layer_number, 3);
    auto d = finish();
    auto counts = d.named("FLASHCOUNT");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0]->number, 2);
    EXPECT_EQ(counts[1]->number, 2);
    // F_010 once; the keyed record's (empty) block once as well.
    std::vector<std::string> expect = {"F_010", "F_A1015", "TOP"};
    EXPECT_EQ(d.structs, expect);
    // Slot 0's round flash becomes the single circle in the stream, and it lies inside its block
    // on layer 0.
    auto circles = d.of(static_cast<int>(R::CircleRecord));
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0]->in_struct, "F_010");
    EXPECT_EQ(circles[0]->layer, 0);
    auto colours = d.named("SETCOLOR");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0]->number, 3);
    EXPECT_EQ(colours[0]->in_struct, "F_010");
}

// Flash blocks are on, but nothing is flashed: FLASHCOUNT 0 is still written, and TOP is the only
// structure.
TEST_F(LimitsTest, NothingFlashedGivesCountZeroAndNoBlocks) {
    g_flash_blocks = 1;
    g_layer_index = 1;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    auto d = finish();
    auto counts = d.named("FLASHCOUNT");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0]->number, 0);
    EXPECT_EQ(d.structs, std::vector<std::string>{"TOP"});
}

// Every built-in shape as a block holds what a flash of it draws, on layer 0, in both fill modes.
struct BlockCase {
    // sx, sy and s3 are the shape's sizes, passed straight to slot(); a shape uses as many of them
    // as it needs.
    const char* name;
    int shape;
    int32_t sx, sy, s3;
};

// Each case pairs one built-in shape with a fill mode, 0 or 2.
class ShapeBlockTest : public GerberStreamTest, public ::testing::WithParamInterface<std::tuple<BlockCase, int>> {};

// Keeps stream order, so comparing two results checks the sequence of element types, not just the
// counts.
std::vector<int> types_in(const StreamDump& d, const std::string& s) {
    std::vector<int> t;
    for (const Elem& e : d.elems)
        if (e.in_struct == s) t.push_back(e.type);
    return t;
}

TEST_P(ShapeBlockTest, BlockEqualsTheShape) {
    const BlockCase& c = std::get<0>(GetParam());
    g_fill_mode = std::get<1>(GetParam());
    Aperture& a = slot(0, c.shape, c.sx, c.sy, c.s3);
    // The flash is drawn into TOP at the origin before the slot is marked used; the block written
    // afterwards must repeat the same sequence of element types.
    ASSERT_EQ(FlashAperture(&a, 0.0, 0.0, GPoint{0, 0}, 0), 0);
    // Marks the slot as flashed, so WriteLimitsAndFlashBlocks writes the F_010 block for it.
    a.use_flags = 1;
    g_flash_blocks = 1;
    g_layer_index = 1;
    ASSERT_EQ(WriteLimitsAndFlashBlocks(), 0);
    auto d = finish();
    const auto shape_types = types_in(d, "TOP");
    const auto block_types = types_in(d, "F_010");
    EXPECT_FALSE(shape_types.empty());
    EXPECT_EQ(block_types, shape_types);
    for (const Elem& e : d.elems) {
        if (e.in_struct == "F_010") {
            EXPECT_EQ(e.layer, 0);
        } else if (e.in_struct == "TOP") {
            EXPECT_EQ(e.layer, 5);
        }
    }
    if (c.shape == kShapeOctagon) {
        // An octagon becomes one element in fill mode 0 and three in fill mode 2.
        EXPECT_EQ(block_types.size(), g_fill_mode == 0 ? 1u : 3u);
    }
}

// Nine shapes times two fill modes gives 18 cases, named shape_fillN, for example round_fill0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeBlockTest,
    ::testing::Combine(::testing::Values(BlockCase{"round", kShapeRound, 500, 0, 0},
                                         BlockCase{"donut", kShapeDonut, 1000, 600, 0},
                                         BlockCase{"square", kShapeSquare, 500, 500, 0},
                                         BlockCase{"rect", kShapeRect, 500, 200, 0},
                                         BlockCase{"thermal", kShapeThermal, 1000, 600, 200},
                                         BlockCase{"target", kShapeTarget, 1000, 0, 0},
                                         BlockCase{"octagon", kShapeOctagon, 1000, 1000, 0},
                                         BlockCase{"oblong", kShapeOblong, 1000, 400, 0},
                                         BlockCase{"thmsq", kShapeThmsq, 1000, 300, 0}),
                       ::testing::Values(0, 2)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_fill" + std::to_string(std::get<1>(info.param));
    });

// A thermal whose third size is 900, against sizes of 1000 and 600, makes its block fail, and the
// run reports that as ERR_WRITE.
TEST_F(LimitsTest, FailedThermalBlockEndsWithWriteError) {
    g_flash_blocks = 1;
    slot(0, kShapeThermal, 1000, 600, 900).use_flags = 1;
    g_layer_index = 1;
    EXPECT_EQ(WriteLimitsAndFlashBlocks(), ERR_WRITE);
}

class HeaderTest : public GerberStreamTest {};

// The values in order: PAPERUNIT 7 for mm, PLTSCALE as the real 1.0, the command string with the
// output path, FILLON 1 from fill mode 2, MAXPEN 0, $R14 1 from the flag, and TOOLCOUNT 0 because
// no rectangles are defined.
TEST_F(HeaderTest, ParametersInOrderForMillimetres) {
    SetAptValue(kAptUnits, "mm");
    g_fill_mode = 2;
    g_r14_flag = 1;
    ASSERT_EQ(WriteHeaderParams("/tmp/x/out.wmk"), 0);
    auto d = finish();
    std::vector<std::string> names;
    for (const Param& p : d.params) names.push_back(p.name);
    const std::vector<std::string> expect = {"PAPERUNIT", "PLTSCALE", "COMMAND_STRING", "FILLON", "MAXPEN", "$R14",
                                             "TOOLCOUNT"};
    EXPECT_EQ(names, expect);
    EXPECT_EQ(d.params[0].number, 7);
    EXPECT_EQ(d.params[1].type, kParamReal);
    EXPECT_EQ(d.params[1].number, 1.0);
    EXPECT_EQ(d.params[2].text, "copy %s /tmp/x/out.wmk");
    EXPECT_EQ(d.params[3].number, 1);
    EXPECT_EQ(d.params[4].number, 0);
    EXPECT_EQ(d.params[5].number, 1);
    EXPECT_EQ(d.params[6].number, 0);
    // Puts the units back to inch so that the mm setting does not carry into tests that run after
    // this one.
    SetAptValue(kAptUnits, "inch");
}

TEST_F(HeaderTest, InchWritesNoPaperUnit) {
    SetAptValue(kAptUnits, "inch");
    g_fill_mode = 0;
    ASSERT_EQ(WriteHeaderParams("a.wmk"), 0);
    auto d = finish();
    EXPECT_TRUE(d.named("PAPERUNIT").empty());
    EXPECT_EQ(d.named("FILLON")[0]->number, 0);
    EXPECT_EQ(d.named("$R14")[0]->number, 0);
}

struct ToolCase {
    const char* name;
    double rotation;
    bool written;
    // written: whether a tool table appears at all. swapped: whether a quarter turn adds a second
    // set of pens with width and height exchanged.
    bool swapped;
};

class ToolTableTest : public GerberStreamTest, public ::testing::WithParamInterface<ToolCase> {};

// The rectangle (slot 3) and the square (slot 8) get tool numbers 3 and 4, and the round slot gets
// none. Sizes read back at ten times their value: 100 gives 1000, 40 gives 400, 70 gives 700. At
// ±90 the first two pens come swapped (400 by 1000), followed by the pens as defined. At 45
// degrees nothing is written.
TEST_P(ToolTableTest, RectanglesAtQuarterTurnsOnly) {
    const ToolCase& c = GetParam();
    set_rotation(c.rotation);
    slot(3, kShapeRect, 100, 40);
    slot(8, kShapeSquare, 70, 70);
    slot(9, kShapeRound, 70);
    ASSERT_EQ(WriteToolTable(), 0);
    auto d = finish();
    auto count = d.named("TOOLCOUNT");
    if (!c.written) {
        EXPECT_TRUE(count.empty());
        EXPECT_EQ(g_aperture_table[3].tool_number, -1);
        return;
    }
    // A quarter turn adds the pens as defined, for structures whose reference turns them.
    const std::size_t tools = c.swapped ? 4 : 2;
    ASSERT_EQ(count.size(), 1u);
    // The count is compared as a double, the type in which parameter numbers are held.
    EXPECT_EQ(count[0]->number, static_cast<double>(tools));
    EXPECT_EQ(g_aperture_table[3].tool_number, 3);
    EXPECT_EQ(g_aperture_table[8].tool_number, 4);
    EXPECT_EQ(g_aperture_table[9].tool_number, -1);
    // When a turn adds pens, held_tool_offset is 2, the number of pens ahead of the pens as
    // defined.
    EXPECT_EQ(g_translate.held_tool_offset, c.swapped ? 2 : 0);
    auto w = d.named("TOOLWIDTH"), h = d.named("TOOLHEIGHT");
    ASSERT_EQ(w.size(), tools);
    ASSERT_EQ(h.size(), tools);
    EXPECT_EQ(w[0]->type, kParamInt32);
    EXPECT_EQ(w[0]->number, c.swapped ? 400 : 1000);
    EXPECT_EQ(h[0]->number, c.swapped ? 1000 : 400);
    EXPECT_EQ(w[1]->number, 700);
    if (c.swapped) {
        EXPECT_EQ(w[2]->number, 1000);
        EXPECT_EQ(h[2]->number, 400);
        EXPECT_EQ(w[3]->number, 700);
    }
}

INSTANTIATE_TEST_SUITE_P(Rotations, ToolTableTest,
                         ::testing::Values(ToolCase{"none", 0, true, false}, ToolCase{"half", 180, true, false},
                                           ToolCase{"quarter", 90, true, true}, ToolCase{"minus_quarter", -90, true, true},
                                           ToolCase{"oblique", 45, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

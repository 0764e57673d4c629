// Gerber codes and parameter blocks, read from small fixtures through the block reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "helpers.h"

namespace {

// Each test gets a fresh reader in zero mode 1. TearDown closes the input before resetting, so no
// open file or reader state carries into the next test.
class Codes : public ::testing::Test {
protected:
    void SetUp() override {
        InitGerberReader();
        // Zero mode 1 reads coordinates with leading zeros omitted, so X1 is 1. Mode 2 pads
        // trailing zeros instead, as the format-note cases below show.
        SetZeroMode(1);
    }
    void TearDown() override {
        CloseGerberInput();
        InitGerberReader();
    }
    void open(const std::string& name) {
        // Reading starts at offset 0 and has no byte limit. SetContinueFlag gives the start offset
        // and SetReadLimit the byte count, with -1 meaning no limit.
        SetContinueFlag(0);
        SetReadLimit(-1);
        // A failed ASSERT here returns only from open(), not from the calling test.
        ASSERT_EQ(OpenGerberInput(fixture(name).c_str(), 0), 0);
    }
    // Reads one block, which is expected to succeed, and returns its captured record.
    BlockRec next() {
        EXPECT_EQ(ReadGerberBlock(), 0);
        return capture();
    }
};

TEST_F(Codes, RegionsAndTheApertureAfterThem) {
    open("region-restores-aperture.gbr");
    auto b = read_all();
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b[0].ap, 1);
    // Before the region, aperture 1 is in use, and the first block is a move flagged idle.
    EXPECT_EQ(b[0].action, kActionMove | kActionIdle);
    // Inside the region, blocks carry the filled-area index instead of the aperture number.
    EXPECT_EQ(b[1].ap, kFilledAreaIndex);
    EXPECT_EQ(b[1].action, kActionMove);
    EXPECT_EQ(b[2].ap, kFilledAreaIndex);
    EXPECT_EQ(b[2].action, kActionDraw);
    EXPECT_EQ(b[2].ex, 100);
    EXPECT_EQ(b[3].action & kActionIdle, kActionIdle);
    // After the region ends, the aperture in use before it, 1, is selected again.
    EXPECT_EQ(b[4].ap, 1);
    EXPECT_EQ(b[4].action, kActionMove);
    EXPECT_EQ(b[5].action & kActionIdle, kActionIdle);
    EXPECT_EQ(b[6].ap, 1);
    EXPECT_EQ(b[6].action, kActionDraw);
    // By the end of the file the region is closed again.
    EXPECT_EQ(GerberRegionOpen(), 0);
}

TEST_F(Codes, MirroringChangesArcDirection) {
    open("arc-mirror-direction.gbr");
    auto b = read_all();
    ASSERT_EQ(b.size(), 3u);
    // Coordinates and offsets come back already mirrored. The direction of each arc is the one
    // after mirroring.
    EXPECT_EQ(b[0].interp, kCounterClockwise);
    EXPECT_EQ(b[0].ex, -100);
    EXPECT_EQ(b[0].i, -50);
    EXPECT_EQ(b[0].j, 0);
    EXPECT_EQ(b[1].interp, kClockwise);
    EXPECT_EQ(b[1].ex, -100);
    EXPECT_EQ(b[1].ey, -100);
    EXPECT_EQ(b[1].j, -50);
    EXPECT_EQ(b[2].interp, kCounterClockwise);
    EXPECT_EQ(b[2].ex, 100);
}

TEST_F(Codes, ParameterBlocksSrLpAs) {
    open("params-sr-lp-as.gbr");
    // The first %SR sets 3 by 2 copies with steps 5000 and 2500 and raises the change flag.
    BlockRec b = next();
    EXPECT_EQ(b.action, kActionFlash);
    EXPECT_EQ(g_param_changes.step_repeat_changed, 1);
    EXPECT_EQ(g_step_repeat->x_count, 3);
    EXPECT_EQ(g_step_repeat->y_count, 2);
    EXPECT_EQ(g_step_repeat->i_step, 5000);
    EXPECT_EQ(g_step_repeat->j_step, 2500);
    // The flag is cleared by hand so that the next %SR can be seen as a change of its own.
    g_param_changes.step_repeat_changed = 0;
    b = next();
    EXPECT_EQ(g_param_changes.step_repeat_changed, 1);
    // A later %SR replaces the counts with 0 and the step with 1000.
    EXPECT_EQ(g_step_repeat->x_count, 0);
    EXPECT_EQ(g_step_repeat->y_count, 0);
    EXPECT_EQ(g_step_repeat->i_step, 1000);
    EXPECT_EQ(g_param_changes.polarity_changed, 0);
    b = next();
    EXPECT_EQ(g_param_changes.polarity_changed, 1);
    // The %LP block raises the polarity flag and leaves polarity at 0.
    EXPECT_EQ(*g_polarity, 0);
    EXPECT_EQ(b.ex, 2);
    b = next();
    EXPECT_EQ(b.ex, 200);
    EXPECT_EQ(b.ey, 100);
    b = next();
    EXPECT_EQ(b.ex, 100);
    EXPECT_EQ(b.ey, 200);
    b = next();
    EXPECT_EQ(b.ex, 5);
    EXPECT_EQ(b.ey, 5);
    // -1 marks the end of the input.
    EXPECT_EQ(ReadGerberBlock(), -1);
    // ResetParamChanges clears the change flag and also the step-and-repeat values.
    ResetParamChanges();
    EXPECT_EQ(g_param_changes.step_repeat_changed, 0);
    EXPECT_EQ(g_step_repeat->x_count, 0);
}

TEST_F(Codes, QuadrantModesAndSingleQuadrantSigns) {
    open("arc-single-quadrant-signs.gbr");
    auto b = read_all();
    ASSERT_EQ(b.size(), 9u);
    // The mq value of each block follows the quadrant mode in force when it was read.
    EXPECT_EQ(b[1].mq, 0);
    EXPECT_EQ(b[2].interp, kCounterClockwise);
    EXPECT_EQ(b[2].i, -100);
    EXPECT_EQ(b[2].j, 0);
    EXPECT_EQ(b[3].i, -100);
    EXPECT_EQ(b[3].j, -100);
    EXPECT_EQ(b[4].mq, 1);
    EXPECT_EQ(b[5].i, -7);
    EXPECT_EQ(b[5].j, -8);
    EXPECT_EQ(b[8].interp, kClockwise);
    EXPECT_EQ(b[8].mq, 0);
    EXPECT_EQ(b[8].i, -5);
    EXPECT_EQ(b[8].j, -5);
}

// The sign table of single-quadrant arcs, direction by direction.
TEST(SingleQuadrant, SignTable) {
    struct Row {
        int interp;
        int ex, ey;
        int i, j;
    };
    const Row rows[] = {
        {kCounterClockwise, 1, 1, -3, 4},  {kCounterClockwise, -1, -1, 3, -4},
        // Counter-clockwise, a level move runs along the bottom of its circle (centre above,
        // to the right) and an upright one along the right side (centre above, to the left).
        {kCounterClockwise, 1, 0, 3, 4},   {kCounterClockwise, 0, 1, -3, 4},
        {kCounterClockwise, 0, 0, 3, 4},   {kClockwise, 1, 1, 3, -4},
        {kClockwise, -1, -1, -3, 4},       {kClockwise, -1, 0, -3, 4},
        {kClockwise, 0, -1, -3, -4},       {kClockwise, 0, 0, 3, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.interp << " to " << r.ex << "," << r.ey);
        // The whole block is reset for every row, so the start point stays at its default and
        // nothing carries over from the previous row.
        g_gerber_block = GerberBlock{};
        g_gerber_block.interpolation = r.interp;
        g_gerber_block.end_x = r.ex;
        g_gerber_block.end_y = r.ey;
        // Every row starts from the offsets -3 and 4. Only their signs change, chosen from the
        // direction and the end point. For example, counter-clockwise to (1, 1) keeps (-3, 4):
        // that centre is 5 from the start (0, 0) and 5 from the end, since the end minus the
        // centre is (4, -3).
        g_gerber_block.arc_i = -3;
        g_gerber_block.arc_j = 4;
        ApplySingleQuadrant();
        EXPECT_EQ(g_gerber_block.arc_i, r.i);
        EXPECT_EQ(g_gerber_block.arc_j, r.j);
    }
    g_gerber_block = GerberBlock{};
    g_gerber_block.interpolation = kClockwise;
    g_gerber_block.arc_i = INT32_MIN;  // no overflow on the absolute value
    ApplySingleQuadrant();
    // INT32_MIN comes back unchanged.
    EXPECT_EQ(g_gerber_block.arc_i, INT32_MIN);
}

// Single-quadrant arcs of every quadrant and across every axis, each read counter-clockwise and
// back clockwise, with unsigned offsets: the centre must be the arc's own. The points are
// given relative to it, on a circle of radius 25 (the last of radius 5000).
TEST(SingleQuadrant, CentreOfEachQuarterArc) {
    struct Row {
        const char* name;
        int32_t sx, sy, ex, ey;  // counter-clockwise from s to e
    };
    const Row rows[] = {
        {"first quadrant", 24, 7, 7, 24},
        {"second quadrant", -7, 24, -24, 7},
        {"third quadrant", -24, -7, -7, -24},
        {"fourth quadrant", 7, -24, 24, -7},
        {"across +Y", 15, 20, -15, 20},
        {"across -X", -20, 15, -20, -15},
        {"across -Y", -15, -20, 15, -20},
        {"across +X", 20, -15, 20, 15},
        // The move points into the next quadrant from the one the arc starts in.
        {"across +Y, most of it beyond", 7, 24, -20, 15},
        {"across -Y, most of it beyond", -7, -24, 20, -15},
        {"across +Y, most of it before", 15, 20, -7, 24},
        {"across +X, most of it before", 20, -15, 24, 7},
        {"a whole quarter across +Y", 20, 15, -15, 20},
        // Rounded points carry a true quarter 0.016 degrees past it.
        {"a rounded quarter across +Y", 3536, 3536, -3537, 3535},
    };
    // The arcs are shifted to this centre. The rows hold positions relative to it only.
    const int32_t cx = 1000, cy = -2000;
    for (const Row& r : rows) {
        for (const int interp : {kCounterClockwise, kClockwise}) {
            SCOPED_TRACE(testing::Message() << r.name << (interp == kClockwise ? ", clockwise" : ""));
            const bool cw = interp == kClockwise;
            // A clockwise case runs the same arc backwards, so start and end swap.
            const int32_t sx = cw ? r.ex : r.sx, sy = cw ? r.ey : r.sy;
            const int32_t ex = cw ? r.sx : r.ex, ey = cw ? r.sy : r.ey;
            g_gerber_block = GerberBlock{};
            g_gerber_block.interpolation = interp;
            g_gerber_block.start_x = cx + sx;
            g_gerber_block.start_y = cy + sy;
            g_gerber_block.end_x = cx + ex;
            g_gerber_block.end_y = cy + ey;
            // The offsets are given unsigned, and ApplySingleQuadrant must supply the signs.
            g_gerber_block.arc_i = sx < 0 ? -sx : sx;
            g_gerber_block.arc_j = sy < 0 ? -sy : sy;
            ApplySingleQuadrant();
            // The centre relative to the start is the start's own position about the centre,
            // negated. For example, a start at (24, 7) gives (-24, -7).
            EXPECT_EQ(g_gerber_block.arc_i, -sx);
            EXPECT_EQ(g_gerber_block.arc_j, -sy);
        }
    }
}

TEST_F(Codes, CommentsUnitsAndM02) {
    open("comment-and-m02.gbr");
    auto b = read_all();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].ex, 10);
    EXPECT_EQ(b[0].action, kActionMove);
    EXPECT_EQ(g_reader.units, 1);
    EXPECT_EQ(g_reader.incremental, 0);
    // Reading again after M02 still returns -1.
    EXPECT_EQ(ReadGerberBlock(), -1);
}

TEST(CodeTable, RecognisedCodes) {
    InitGerberReader();
    // Each listed G code is accepted with 0.
    for (int g : {1, 2, 3, 10, 11, 12, 20, 21, 30, 31, 36, 37, 54, 60, 70, 71, 74, 75, 90, 91})
        EXPECT_EQ(ApplyGcode(g), 0) << g;
    // Unlisted codes, negative values and large values return 1.
    for (int g : {0, 5, 13, 55, 92, -1, 1000000}) EXPECT_EQ(ApplyGcode(g), 1) << g;
    for (int d : {1, 2, 3}) EXPECT_EQ(ApplyDcode(d), 0) << d;
    for (int d : {0, 4, 9}) EXPECT_EQ(ApplyDcode(d), 1) << d;
    // ApplyParam takes the text and its length. A lone "%" is accepted, while this %SR text
    // returns 1.
    EXPECT_EQ(ApplyParam("IPNEG*", 6), 0);
    EXPECT_EQ(ApplyParam("SRX2*", 5), 1);
    EXPECT_EQ(ApplyParam("%", 1), 0);
    // G20 and G31 follow the mirror like G02 and G03.
    EXPECT_EQ(ApplyParam("MIA1B0*", 7), 0);
    (void)ApplyGcode(20);
    EXPECT_EQ(g_gerber_block.interpolation, kCounterClockwise);
    (void)ApplyGcode(31);
    EXPECT_EQ(g_gerber_block.interpolation, kClockwise);
    // The reader is reset so the mirror set above does not reach other tests.
    InitGerberReader();
}

// A parameter block longer than the buffer is dropped; the rest reads as blocks.
TEST(ParamBlock, OverlongSubBlockIsDropped) {
    TempDir dir;
    std::string data = "%SR" + std::string(70000, '1') + "*%X5*";
    std::string p = dir.write("long.gbr", data);
    InitGerberReader();
    ASSERT_EQ(OpenGerberInput(p.c_str(), 0), 0);
    // Blocks are read until a nonzero return.
    while (ReadGerberBlock() == 0) {
    }
    // The flag stays 0, so none of the overlong %SR is applied.
    EXPECT_EQ(g_param_changes.step_repeat_changed, 0);
    CloseGerberInput();
    InitGerberReader();
}

// Format and unit statements change nothing in the reading: the aperture file sets the
// reader. What of them the reader takes otherwise is noted, the first of each kind.
struct FormatNoteCase {
    const char* name;
    const char* data;
    const char* format;  // the reader's, as the aperture file sets it
    // 1 reads leading zeros omitted and 2 pads trailing zeros. The cases show that 0 is read as
    // leading: a leading %FS agrees with it and a trailing one differs.
    int zero_mode;
    const char* absolute;  // the aperture file's ABSOLUTE value
    const char* units;     // its APTUNITS
    // The %FS text noted, or empty when every %FS agrees with the reader.
    const char* noted_format;
    // The bits of kNoteDigits, kNoteZeros and kNoteNotation that describe how the noted statement
    // differs.
    int differs;
    // The units statement noted (a %MO or a G70/G71), or empty.
    const char* noted_units;
    // True when the file sets its own notation with a G90 or G91, as in the case with its own G91.
    bool own_notation = false;
};

TEST(FormatNote, StatementsThatReadOtherwise) {
    // Short local names for the note bits, used in the table below.
    const int digits = kNoteDigits, zeros = kNoteZeros, notation = kNoteNotation;
    const FormatNoteCase cases[] = {
        {"agree", "%FSLAX24Y24*%%MOIN*%X1Y1D02*", "2.4", 1, "on ", "inch", "", 0, ""},
        {"agree_no_suppress_line", "%FSLAX24Y24*%X1Y1D02*", "2.4", 0, "on ", "inch", "", 0, ""},
        {"agree_mm", "%FSLAX35Y35*%%MOMM*%X1Y1D02*", "3.5", 1, "on ", "mm", "", 0, ""},
        {"more_decimals", "%FSLAX25Y25*%X1Y1D02*", "2.4", 1, "on ", "inch", "%FSLAX25Y25*%", digits, ""},
        {"fewer_decimals", "%FSLAX23Y23*%X1Y1D02*", "2.4", 1, "on ", "inch", "%FSLAX23Y23*%", digits, ""},
        {"y_alone_differs", "%FSLAX24Y25*%X1Y1D02*", "2.4", 1, "on ", "inch", "%FSLAX24Y25*%", digits, ""},
        // Omitted leading zeros leave the integer digits without effect.
        {"integer_digits_leading_omitted", "%FSLAX34Y34*%X1Y1D02*", "2.4", 1, "on ", "inch", "", 0, ""},
        {"integer_digits_trailing_padded", "%FSTAX34Y34*%X1Y1D02*", "2.4", 2, "on ", "inch", "%FSTAX34Y34*%",
         digits, ""},
        {"trailing_agree", "%FSTAX24Y24*%X1Y1D02*", "2.4", 2, "on ", "inch", "", 0, ""},
        {"trailing_read_leading", "%FSTAX24Y24*%X1Y1D02*", "2.4", 1, "on ", "inch", "%FSTAX24Y24*%", zeros, ""},
        {"trailing_read_without_suppress", "%FSTAX24Y24*%X1Y1D02*", "2.4", 0, "on ", "inch", "%FSTAX24Y24*%",
         zeros, ""},
        {"leading_read_trailing", "%FSLAX24Y24*%X1Y1D02*", "2.4", 2, "on ", "inch", "%FSLAX24Y24*%", zeros, ""},
        {"no_zeros_omitted", "%FSDAX24Y24*%X1Y1D02*", "2.4", 2, "on ", "inch", "", 0, ""},
        // No zero letter (Altium, CircuitMaker): read as leading zeros omitted.
        {"no_zero_letter_read_leading", "%FSAX24Y24*%X1Y1D02*", "2.4", 1, "on ", "inch", "", 0, ""},
        {"no_zero_letter_read_trailing", "%FSAX24Y24*%X1Y1D02*", "2.4", 2, "on ", "inch", "%FSAX24Y24*%", zeros, ""},
        {"zeros_and_decimals", "%FSTAX25Y25*%X1Y1D02*", "2.4", 1, "on ", "inch", "%FSTAX25Y25*%", zeros | digits, ""},
        {"incremental", "%FSLIX24Y24*%X1Y1D02*", "2.4", 1, "on ", "inch", "%FSLIX24Y24*%", notation, ""},
        {"incremental_with_its_own_g91", "%FSLIX24Y24*%G91*X1Y1D02*", "2.4", 1, "on ", "inch", "%FSLIX24Y24*%",
         notation, "", true},
        {"absolute_read_incremental", "%FSLAX24Y24*%X1Y1D02*", "2.4", 1, "off", "inch", "%FSLAX24Y24*%", notation,
         ""},
        {"incremental_agree", "%FSLIX24Y24*%X1Y1D02*", "2.4", 1, "off", "inch", "", 0, ""},
        {"mm_read_as_inch", "%FSLAX24Y24*%%MOMM*%X1Y1D02*", "2.4", 1, "on ", "inch", "", 0, "%MOMM*%"},
        {"inch_read_as_mm", "%MOIN*%X1Y1D02*", "2.4", 1, "on ", "mm", "", 0, "%MOIN*%"},
        {"g71_read_as_inch", "G71*X1Y1D02*", "2.4", 1, "on ", "inch", "", 0, "G71"},
        {"g70_agree", "G70*X1Y1D02*", "2.4", 1, "on ", "inch", "", 0, ""},
        {"first_that_differs_of_several", "%FSLAX24Y24*%%FSLAX25Y25*%%FSLAX26Y26*%%MOIN*%%MOMM*%G70*X1D02*", "2.4", 1,
         "on ", "inch", "%FSLAX25Y25*%", digits, "%MOMM*%"},
        {"both_in_one_block", "%FSLAX25Y25*MOMM*%X1D02*", "2.4", 1, "on ", "inch", "%FSLAX25Y25*%", digits,
         "%MOMM*%"},
        {"without_axes", "%FSLA*%X1D02*", "2.4", 1, "on ", "inch", "", 0, ""},
    };
    TempDir dir;
    for (const FormatNoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        InitGerberReader();
        // The reader is set up as the aperture file would set it, before the input is opened.
        ASSERT_EQ(SetCoordinateFormat(c.format), 0);
        SetZeroMode(c.zero_mode);
        SetDefaultAbsolute(c.absolute);
        SetDefaultUnits(c.units);
        SetContinueFlag(0);
        SetReadLimit(-1);
        ASSERT_EQ(OpenGerberInput(dir.write("in.gbr", c.data).c_str(), 0), 0);
        // The scale is recorded from the reader's own format, so the test can show that the file's
        // %FS leaves it alone.
        const int32_t scale = g_dec_scale;
        const std::vector<BlockRec> blocks = read_all();
        const FormatNote& note = ReaderFormatNote();
        EXPECT_EQ(note.format, c.noted_format);
        EXPECT_EQ(note.differs, c.differs);
        EXPECT_EQ(note.units, c.noted_units);
        EXPECT_EQ(note.own_notation, c.own_notation);
        EXPECT_EQ(g_dec_scale, scale);  // the statements are read past
        ASSERT_FALSE(blocks.empty());
        // In zero mode 2 the 2.4 format pads X1 with trailing zeros to six digits, which gives
        // 100000.
        EXPECT_EQ(blocks.back().ex, c.zero_mode == 2 ? 100000 : 1);  // X1 as the reader's settings say
        CloseGerberInput();
    }
    InitGerberReader();
}

// A G90 or G91 of the file makes the notation of its %FS moot: the first %FS whose digits or
// zeros read otherwise is kept beside the first that reads otherwise at all.
TEST(FormatNote, TheFirstStatementWhoseDigitsOrZerosReadOtherwise) {
    struct Case {
        const char* name;
        const char* data;
        const char* format;
        int differs;
        const char* digits_format;
        int digits_differs;
    };
    const int digits = kNoteDigits, zeros = kNoteZeros, notation = kNoteNotation;
    const Case cases[] = {
        {"notation_then_digits", "%FSLIX24Y24*%G90*%FSLAX25Y25*%X1D02*", "%FSLIX24Y24*%", notation,
         "%FSLAX25Y25*%", digits},
        {"notation_then_zeros", "%FSLIX24Y24*%%FSTAX24Y24*%%FSLAX26Y26*%X1D02*", "%FSLIX24Y24*%", notation,
         "%FSTAX24Y24*%", zeros},
        {"both_in_the_first", "%FSLIX25Y25*%%FSLAX26Y26*%X1D02*", "%FSLIX25Y25*%", notation | digits,
         "%FSLIX25Y25*%", notation | digits},
        {"notation_alone", "%FSLIX24Y24*%G90*X1D02*", "%FSLIX24Y24*%", notation, "", 0},
        {"agree", "%FSLAX24Y24*%X1D02*", "", 0, "", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitGerberReader();
        ASSERT_EQ(SetCoordinateFormat("2.4"), 0);
        SetZeroMode(1);
        SetDefaultAbsolute("on ");
        SetContinueFlag(0);
        SetReadLimit(-1);
        ASSERT_EQ(OpenGerberInput(dir.write("in.gbr", c.data).c_str(), 0), 0);
        (void)read_all();
        const FormatNote& note = ReaderFormatNote();
        // format keeps the first statement that reads otherwise in any way. digits_format keeps
        // the first that differs in digits or zeros. When the first statement differs in both
        // ways, the two are the same statement.
        EXPECT_EQ(note.format, c.format);
        EXPECT_EQ(note.differs, c.differs);
        EXPECT_EQ(note.digits_format, c.digits_format);
        EXPECT_EQ(note.digits_differs, c.digits_differs);
        CloseGerberInput();
    }
    InitGerberReader();
}

// The note belongs to the image: a further image of the file starts without it, and so does a
// fresh open of a file; a file read nested in the middle of an image keeps its own.
TEST(FormatNote, BelongsToTheImage) {
    TempDir dir;
    InitGerberReader();
    ASSERT_EQ(SetCoordinateFormat("2.4"), 0);
    const std::string first = "%FSLAX25Y25*%X1D02*M02*";
    const std::string panel = dir.write("panel.gbr", first + "%MOMM*%X2D02*M02*");
    const std::string nested = dir.write("nested.gbr", "%FSLAX26Y26*%%MOMM*%X3D02*M02*");
    const std::string plain = dir.write("plain.gbr", "%FSLAX24Y24*%X4D02*M02*");
    SetContinueFlag(0);
    // The first read is limited to the first image's bytes, up to and including its M02.
    SetReadLimit(static_cast<int64_t>(first.size()));
    ASSERT_EQ(OpenGerberInput(panel.c_str(), 0), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    // The panel's reader state is saved before the nested file replaces it.
    ASSERT_EQ(PushReaderState(), 0);
    SetContinueFlag(0);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(nested.c_str(), 0), 0);
    (void)read_all();
    // The nested file notes its own %FS and %MO.
    EXPECT_EQ(ReaderFormatNote().format, "%FSLAX26Y26*%");
    EXPECT_EQ(ReaderFormatNote().units, "%MOMM*%");
    CloseGerberInput();
    ASSERT_EQ(PopReaderState(), 0);
    (void)read_all();
    // After PopReaderState the panel's own note is back. It has no units, because the panel's
    // %MOMM lies past the read limit.
    EXPECT_EQ(ReaderFormatNote().format, "%FSLAX25Y25*%");
    EXPECT_EQ(ReaderFormatNote().units, "");
    CloseGerberInput();
    // The panel is reopened at the second image's offset. Its note starts empty, so the first
    // image's %FS does not carry over.
    SetContinueFlag(static_cast<int32_t>(first.size()));
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(panel.c_str(), 0), 0);
    ASSERT_EQ(ReadGerberBlock(), 0);
    // The first block read is the second image's X2.
    EXPECT_EQ(g_gerber_block.end_x, 2);
    EXPECT_EQ(ReaderFormatNote().format, "");
    EXPECT_EQ(ReaderFormatNote().units, "%MOMM*%");
    CloseGerberInput();
    SetContinueFlag(0);
    SetReadLimit(-1);
    ASSERT_EQ(OpenGerberInput(plain.c_str(), 0), 0);
    // A fresh open starts with an empty note, and it stays empty because this file's %FS agrees
    // with 2.4.
    EXPECT_EQ(ReaderFormatNote().format, "");
    (void)read_all();
    EXPECT_EQ(ReaderFormatNote().format, "");
    CloseGerberInput();
    InitGerberReader();
}

}  // namespace

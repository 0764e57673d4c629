// Command interpreter: orientation codes, layers, path breaks, the path cap, step and repeat, D-code lookup and undefined D-codes.
#include <map>

#include "translate_support.h"

namespace {

using namespace trtest;

class Interp : public TranslateTest {
protected:
    std::vector<Elem> paths() const { return of_type(stream(), 0x09); }
};

TEST(TransformPoint, OrientationCodes) {
    struct Row {
        int code;
        int32_t x, y;
    };
    // (1, 2) about the base (10, 20); codes 1 to 3 turn, 4 to 7 mirror, others are 0.
    const Row rows[] = {{0, 11, 22}, {1, 8, 21}, {2, 9, 18}, {3, 12, 19}, {4, 9, 22},
                        {5, 12, 21}, {6, 11, 18}, {7, 8, 19}, {8, 11, 22}, {-1, 11, 22}};
    for (const Row& r : rows) {
        GPoint out;
        TransformPoint(&out, GPoint{1, 2}, GPoint{10, 20}, r.code);
        EXPECT_EQ(out.x, r.x) << r.code;
        EXPECT_EQ(out.y, r.y) << r.code;
    }
    GPoint out;
    TransformPoint(&out, GPoint{INT32_MIN, INT32_MAX}, GPoint{5, -5}, 2);
    EXPECT_EQ(out.x, INT32_MAX);
    EXPECT_EQ(out.y, INT32_MIN);
}

TEST_F(Interp, LayerTextGivesLayerAndColour) {
    layer_texts_ = {"1027", "7", "-3"};
    const char* g = "X0Y0D02*D10*X1000Y0D01*M02*\n";
    ASSERT_EQ(run(kInchApt, {g, g, g}), 0);
    const auto all = stream();
    std::vector<int> colours, layers;
    for (const Elem& e : all) {
        if (e.type == 0x84 && e.name == "SETCOLOR") colours.push_back(e.ints.at(1));
        if (e.type == 0x09) layers.push_back(e.layer);
    }
    EXPECT_EQ(layers, (std::vector<int>{3, 7, -3}));
    EXPECT_EQ(colours, (std::vector<int>{3, 7, -3}));
}

struct BreakCase {
    const char* name;
    const char* gerber;
    std::vector<std::vector<int32_t>> paths;  // points of each path, database units
};

class PathBreaks : public Interp, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(PathBreaks, PathsFollowTheirBreaks) {
    ASSERT_EQ(run(kInchApt, {GetParam().gerber}), 0);
    std::vector<std::vector<int32_t>> got;
    for (const Elem& p : paths()) got.push_back(p.xy);
    EXPECT_EQ(got, GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathBreaks,
    ::testing::Values(
        BreakCase{"continued", "X0Y0D02*D10*X100Y0D01*X100Y100D01*X0Y100D01*M02*", {{0, 0, 1000, 0, 1000, 1000, 0, 1000}}},
        BreakCase{"move", "X0Y0D02*D10*X100Y0D01*X100Y0D02*X100Y100D01*M02*", {{0, 0, 1000, 0}, {1000, 0, 1000, 1000}}},
        BreakCase{"aperture", "X0Y0D02*D10*X100Y0D01*D11*X100Y100D01*M02*", {{0, 0, 1000, 0}, {1000, 0, 1000, 1000}}},
        BreakCase{"same_aperture_again", "X0Y0D02*D10*X100Y0D01*D10*X100Y100D01*M02*",
                  {{0, 0, 1000, 0, 1000, 1000}}},
        BreakCase{"flash", "X0Y0D02*D10*X100Y0D01*X100Y0D03*X200Y0D01*M02*", {{0, 0, 1000, 0}, {1000, 0, 2000, 0}}},
        BreakCase{"idle_blocks_do_not_break", "X0Y0D02*D10*X100Y0D01*G04 note*G01*X200Y0D01*M02*",
                  {{0, 0, 1000, 0, 2000, 0}}},
        BreakCase{"single_point_writes_nothing", "X0Y0D02*D10*X0Y0D02*M02*", {}},
        // The part before a repeat is drawn once (in TOP, which the stream holds after the
        // repeat's structure); a parameter that starts none is no break.
        BreakCase{"repeat_starting", "X0Y0D02*D10*X100Y0D01*%SRX2Y1I1J0*%X100Y100D01*M02*",
                  {{1000, 0, 1000, 1000}, {0, 0, 1000, 0}}},
        BreakCase{"repeat_off", "X0Y0D02*D10*X100Y0D01*%SRX0Y0*%X100Y100D01*M02*", {{0, 0, 1000, 0, 1000, 1000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interp, WidthsComeFromTheAperture) {
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D10*X100Y0D01*D11*X100Y100D01*M02*"}), 0);
    const auto p = paths();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].width, 1000);
    EXPECT_EQ(p[1].width, 2000);
    EXPECT_EQ(p[0].pathtype, 0);
    EXPECT_EQ(p[0].prop, 0);
}

// A trace longer than the path buffer is no longer cut: a full buffer goes out as one path and
// the trace goes on from its last point, so every point is drawn.
TEST_F(Interp, LongTraceContinuesAsTheNextPath) {
    std::string g = "X0Y0D02*D10*";
    for (int i = 1; i <= 250010; ++i) g += "X" + std::to_string(i % 2) + "Y" + std::to_string(i) + "D01*";
    g += "M02*\n";
    ASSERT_EQ(run(kInchApt, {g}), 0);
    const auto p = paths();
    ASSERT_EQ(p.size(), 2u);
    const std::size_t first = p[0].xy.size() / 2;
    EXPECT_GE(first, 249990u);
    EXPECT_EQ(p[0].xy_records, static_cast<int>((first + 8190) / 8191));
    // The second starts where the first ends and reaches the last point.
    EXPECT_EQ(p[1].xy[0], p[0].xy[p[0].xy.size() - 2]);
    EXPECT_EQ(p[1].xy[1], p[0].xy[p[0].xy.size() - 1]);
    EXPECT_EQ(first + p[1].xy.size() / 2, 250011u + 1u);
    EXPECT_EQ(p[1].xy.back(), 250010 * 10);
}

TEST_F(Interp, StepAndRepeatOpensOneStructurePerImage) {
    struct Row {
        const char* name;
        const char* gerber;
        int refs;          // SREF or AREF elements in TOP
        int ref_type;      // 0x0A or 0x0B
        int cols, rows;    // of the AREF
        int top_paths;     // paths drawn once, before the repeat
    };
    const Row rows[] = {
        {"two_by_three", "%SRX2Y3I0.1J0.2*%X0Y0D02*D10*X100Y0D01*M02*", 1, 0x0B, 2, 3, 0},
        {"zero_count_is_one", "%SRX0Y3I0J0.2*%X0Y0D02*D10*X100Y0D01*M02*", 1, 0x0B, 1, 3, 0},
        {"one_by_one", "%SRX1Y1I0J0*%X0Y0D02*D10*X100Y0D01*M02*", 1, 0x0A, 0, 0, 0},
        // A later %SR ends the repeat in force and, with counts above one, starts SR_1 (checked
        // below); the trace under way belongs to the repeat it ends.
        {"second_starts_anew", "%SRX2Y1I1J0*%X0Y0D02*D10*X100Y0D01*%SRX3Y3I1J1*%X200Y0D01*%SRX1Y1*%M02*", 2, 0x0B, 2, 1,
         0},
        // A trace under way when the first repeat is taken is drawn once, before it.
        {"off_then_taken", "%SRX0Y0*%X0Y0D02*D10*X100Y0D01*%SRX1Y4I0J1*%X200Y0D01*M02*", 1, 0x0B, 1, 4, 1},
    };
    for (const Row& r : rows) {
        reset();
        std::filesystem::remove("out.wmk");
        ASSERT_EQ(run(kInchApt, {r.gerber}), 0) << r.name;
        const auto all = stream();
        int refs = 0;
        bool in_top = false, in_sr = false;
        int sr_paths = 0, top_paths = 0;
        for (const Elem& e : all) {
            if (e.type == 5) {
                in_top = e.name == "TOP";
                in_sr = e.name.rfind("SR_", 0) == 0;
            }
            if (e.type == 7) in_sr = false;
            if ((e.type == 0x0A || e.type == 0x0B) && in_top) {
                ++refs;
                EXPECT_EQ(e.name, "SR_" + std::to_string(refs - 1)) << r.name;
                if (refs > 1) {
                    EXPECT_EQ(e.ints, (std::vector<int32_t>{3, 3})) << r.name;
                    continue;
                }
                EXPECT_EQ(e.type, r.ref_type) << r.name;
                if (e.type == 0x0B) {
                    EXPECT_EQ(e.ints, (std::vector<int32_t>{r.cols, r.rows})) << r.name;
                }
            }
            if (e.type == 0x09) (in_sr ? sr_paths : top_paths) += 1;
        }
        EXPECT_EQ(refs, r.refs) << r.name;
        EXPECT_GE(sr_paths, 1) << r.name;
        EXPECT_EQ(top_paths, r.top_paths) << r.name;
    }
}

// A region outline with arcs has its head written where it begins: a repeat
// opened before its end must not take its tail and closing mark. Every
// structure holds its outlines' marks in pairs, the arc stays in TOP, and the
// plain region drawn after the parameter is the repeat's only element.
TEST_F(Interp, ARegionOutlineWithArcsEndsInTheStructureOfItsHead) {
    const char* g =
        "G36*X1000Y1000D02*G01*X5000Y1000D01*G75*G03*X5000Y3000I0J1000D01*G01*X1000Y3000D01*X1000Y1000D01*G37*"
        "%SRX2Y1I0.5J0*%"
        "G36*X6000Y1000D02*X8000Y1000D01*X8000Y3000D01*X6000Y3000D01*X6000Y1000D01*G37*M02*\n";
    ASSERT_EQ(run(kInchApt, {g}), 0);
    std::map<std::string, int> marks, arcs, paths, boundaries;
    std::string in;
    for (const Rec& r : read_stream("out.wmk")) {
        if (r.type == 0x06) in = r.text;
        if (r.type == 0x07) {
            EXPECT_EQ(marks[in] % 2, 0) << in << " ends inside an outline";
            in.clear();
        }
        if (r.type == 0x85) ++marks[in];
        if (r.type == 0x81) ++arcs[in];
        if (r.type == 0x09) ++paths[in];
        if (r.type == 0x08) ++boundaries[in];
    }
    EXPECT_EQ(marks["TOP"], 2);
    EXPECT_EQ(arcs["TOP"], 1);
    EXPECT_EQ(paths["TOP"], 2) << "the pieces before and after the arc";
    EXPECT_EQ(marks["SR_0"] + arcs["SR_0"] + paths["SR_0"], 0);
    EXPECT_EQ(boundaries["SR_0"], 1);
}

TEST_F(Interp, ArrayPitchIsInUserUnits) {
    ASSERT_EQ(run(kInchApt, {"%SRX2Y3I0.1J0.2*%X0Y0D02*D10*X100Y0D01*M02*"}), 0);
    const auto arefs = of_type(stream(), 0x0B);
    ASSERT_EQ(arefs.size(), 1u);
    // Origin, then columns times the column pitch and rows times the row pitch.
    EXPECT_EQ(arefs[0].xy, (std::vector<int32_t>{0, 0, 20000, 0, 0, 60000}));
    // The farthest copy counts: 0.01 plus one column pitch, two row pitches.
    EXPECT_NEAR(g_extents.max_x, 0.01 + 0.1 + 0.005, 1e-9);
    EXPECT_NEAR(g_extents.max_y, 0.4 + 0.005, 1e-9);
}

TEST_F(Interp, RepeatWithClipWindowsWritesTheCopiesThatMeetAWindow) {
    g_clip_window_values[0] = 1;
    g_clip_window_rects[0] = ClipRect{-50, -50, 5000, 15000};
    g_clip_window_count = 1;
    ASSERT_EQ(run(kInchApt, {"%SRX2Y3I1J1*%X0Y0D02*D10*X100Y0D01*M02*"}), 0);
    const auto all = stream();
    // Of the six copies only column 0 in rows 0 and 1 meets the window: an array of one
    // column and two rows, one inch apart, of the trace.
    const auto arefs = of_type(all, 0x0B);
    ASSERT_EQ(arefs.size(), 1u);
    EXPECT_EQ(arefs[0].ints, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(arefs[0].xy, (std::vector<int32_t>{0, 0, 100000, 0, 0, 200000}));
    std::vector<std::vector<int32_t>> got;
    for (const Elem& p : of_type(all, 0x09)) got.push_back(p.xy);
    EXPECT_EQ(got, (std::vector<std::vector<int32_t>>{{0, 0, 1000, 0}}));
}

TEST_F(Interp, RepeatNumbersRunOverTheRunAndCloseAtTheEnd) {
    const char* g = "%SRX2Y2I1J1*%X0Y0D02*D10*X100Y0D01*M02*";
    ASSERT_EQ(run(kInchApt, {g, g}), 0);
    std::vector<std::string> structs;
    for (const Elem& e : stream())
        if (e.type == 5) structs.push_back(e.name);
    EXPECT_EQ(structs, (std::vector<std::string>{"SR_0", "SR_1", "TOP"}));
    EXPECT_EQ(g_sr_counter, 2);
}

TEST_F(Interp, UnknownIndexesFindNothing) {
    EXPECT_EQ(LookupDcode(kVoidIndex + 1, nullptr), nullptr);
    EXPECT_EQ(LookupDcode(-1, nullptr), nullptr);
    EXPECT_EQ(LookupDcode(INT32_MAX, nullptr), nullptr);
    int32_t key = 0;
    EXPECT_EQ(LookupDcode(5, &key), &g_aperture_table[5]);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(g_aperture_table[5].use_index, 6);
    g_nested = 1;
    g_nesting_key = INT32_MAX;
    Aperture* rec = LookupDcode(INT32_MAX, &key);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(key, INT32_MAX);
    EXPECT_EQ(rec->shape, kShapeUndefined);
    EXPECT_EQ(rec->use_index, INT32_MAX);
    g_nested = 0;
    // A huge D-code in a file draws nothing and does not fail.
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D99999999*X100Y0D01*D10*X200Y0D01*M02*"}), 0);
    const auto p = paths();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].xy, (std::vector<int32_t>{1000, 0, 2000, 0}));
}

TEST_F(Interp, UndefinedDcodesWarnOncePerImage) {
    // D12 is drawn twice and D13 flashed in the first image, D12 again in the second.
    const char* first = "X0Y0D02*D12*X100Y0D01*X200Y0D01*D13*X300Y0D03*D12*X400Y0D01*D10*X500Y0D01*M02*";
    const char* second = "X0Y0D02*D12*X100Y0D01*M02*";
    ASSERT_EQ(run(kInchApt, {first, second}), 0);
    EXPECT_EQ(g_warning_count, 3);
    EXPECT_EQ(slurp("out.log"), "\nWarning: Undefined dcode: 12.\n\nWarning: Undefined dcode: 13.\n"
                                "\nWarning: Undefined dcode: 12.\n");
    // The free slot still draws with size 0.
    const auto p = paths();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0].width, 0);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Interp, UndefinedDcodesInScanModeAreError25) {
    g_scan_mode = 1;
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D12*X100Y0D01*M02*"}), 0);
    EXPECT_EQ(g_warning_count, 0);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Error: Undefined dcode, 12."}));
    EXPECT_NE(slurp("out.log").find("error: Undefined dcode, 12."), std::string::npos);
}

TEST_F(Interp, PointerWithoutTargetIsUndefined) {
    // D20 points at an image that the aperture file does not give.
    const std::string apt = std::string(kInchApt) + "D20 PTR c Custom -\n";
    ASSERT_EQ(run(apt, {"X0Y0D02*D20*X100Y0D01*D10*X200Y0D01*M02*"}), 0);
    ASSERT_EQ(g_aperture_table[10].shape, kShapePointer);
    EXPECT_EQ(g_warning_count, 1);
    EXPECT_EQ(slurp("out.log"), "\nWarning: Undefined dcode: 20.\n");
    EXPECT_EQ(paths().size(), 1u);
    EXPECT_EQ(FindAperture(-1010)->shape, kShapeUndefined);
}

TEST_F(Interp, CancelBeforeTheFirstBlockClosesTheReader) {
    g_cancel = 1;
    EXPECT_EQ(run(kInchApt, {"X0Y0D02*D10*X100Y0D01*M02*"}), -1);
    EXPECT_LT(StreamLevel(), 0);
    EXPECT_FALSE(temp_files_left());
}

}  // namespace

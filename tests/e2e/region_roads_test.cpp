// What the format has no place for inside a region (a flash, a step and repeat), a step and
// repeat left pending at a file's end or beginning under a trace, region arcs whose modes
// stand in the arc's own record or before it, and contours parted by a D02 that does not move,
// drawn alike on every road: read directly, rewritten and converted, and converted as it stands
// (a file within the reader's limits beside one that needs the converter). Judged by ezdxf's
// audit, KLayout against the geometry as RS-274X, and the log.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Road;
using corpus::road_name;
using corpus::Scratch;
using corpus::slurp;

// One image of the job, in format 2.4 (units of 0.0001 inch), without its header and M02.
struct Image {
    std::string layer;
    std::string body;
    bool next_image = false;  // the next image of the file before, named by a range reference
    std::string expect{};     // what it draws, as RS-274X blocks; "" when the body itself
};

struct Row {
    std::string name;
    std::vector<Image> images;
    std::vector<std::string> warnings;  // the same on every road
    std::vector<Road> roads;
    bool windows = false;  // also under a clip window that holds the whole drawing
    bool r14_xor = false;  // the R14 drawing judged by KLayout too, not only read by ezdxf
};

struct Case {
    Row row;
    Road road;
    bool windows;
};

std::string case_name(const Case& c) {
    return c.row.name + "_" + road_name(c.road) + (c.windows ? "_under_a_window" : "");
}

void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

const std::vector<Road> kEveryRoad = {Road::Direct, Road::Rewritten, Road::Converted};
// A range reference needs the converter, and the rewrite would move the images' offsets.
const std::vector<Road> kPanelRoads = {Road::Direct, Road::Converted};

std::string flashes_left_out(const std::string& layer, int n) {
    return "Layer " + layer + " holds " + std::to_string(n) + (n == 1 ? " flash" : " flashes") +
           " (D03) inside a region (G36 to G37) or with a region's D-code (D10000, D10001); a region has no "
           "flash, so " +
           (n == 1 ? "it is" : "they are") + " left out.";
}

// A region of a rectangle 1.0 x 0.5 above the x axis and, below it, the half disc that the arc
// record(s) draw from (0, 0) to (1, 0) about (0.5, 0); the draw before the arc leaves D01 in force.
std::string half_disc_region(const std::string& arc) {
    return "G01*\nG36*\nX0Y5000D02*\nX0Y0D01*\n" + arc + "G01X10000Y5000D01*\nX0Y5000D01*\nG37*\n";
}

// A rectangle 0.5 x 0.5 and, below it, the quarter disc drawn clockwise from (1, 0) to (0.5, -0.5).
std::string quarter_disc_region(const std::string& arc) {
    return "G01*\nG36*\nX10000Y5000D02*\nX10000Y0D01*\n" + arc + "G01X5000Y5000D01*\nX10000Y5000D01*\nG37*\n";
}

// A square 4 x 4 and, after a D02 where its contour closed, a contour from that corner: a
// triangle inside the square, turning the other way, or one outside it left open (its closing
// edge implied). Each contour is filled on its own; joined into one, the inner triangle would be
// a hole.
std::string square_then(const std::string& move, const std::string& second) {
    return "G01*\nG36*\nX0Y0D02*\nX40000Y0D01*\nX40000Y40000D01*\nX0Y40000D01*\nX0Y0D01*\n" + move + second +
           "G37*\n";
}
const char* const kInnerTriangle = "X10000Y30000D01*\nX30000Y10000D01*\nX0Y0D01*\n";
const char* const kOuterOpenTriangle = "X-30000Y-10000D01*\nX-10000Y-30000D01*\n";
// The same as two regions, which every reader takes alike.
std::string square_and(const std::string& triangle) {
    return "G01*G36*X0Y0D02*X40000Y0D01*X40000Y40000D01*X0Y40000D01*X0Y0D01*G37*G36*X0Y0D02*" + triangle +
           "X0Y0D01*G37*\n";
}

std::vector<Row> rows() {
    // The unit square with a flash beside it; a flash inside a region is left out with its
    // point, so the outline runs from the point before it to the one after.
    const std::string triangle = "D11*G36*X0Y0D02*X10000Y0D01*X0Y10000D01*X0Y0D01*G37*X20000Y0D03*\n";
    return {
        {"flash_and_modal_flash_inside_a_region",
         {{"TOP",
           "D11*\nG36*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D03*\nX5000Y12000*\nX0Y10000D01*\nX0Y0D01*\nG37*\n"
           "X20000Y0D03*\n",
           false, triangle}},
         {flashes_left_out("TOP", 2)},
         kEveryRoad},
        {"bare_flash_after_the_first_point_of_a_region",
         {{"TOP", "D11*\nG36*\nX0Y0D02*\nD03*\nX10000Y0D01*\nX10000Y10000D01*\nX0Y0D01*\nG37*\n", false,
           "G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y0D01*G37*\n"}},
         {flashes_left_out("TOP", 1)},
         kEveryRoad},
        // A panel whose first image ends inside a region: the region ends with it, and the next
        // image starts as a file of its own, its flashes drawn.
        {"region_open_at_m02_flash_in_the_next_image",
         {{"FIRST", "D11*\nG36*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\n", false,
           "G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y0D01*G37*\n"},
          {"SECOND", "D11*\nX20000Y20000D03*\nD10*\nX0Y10000D01*\nX0Y0D01*\nD11*\nX20000Y0D03*\n", true}},
         {},
         kPanelRoads},
        // The repeat takes effect where it stands, the region under way included.
        {"repeat_inside_a_region",
         {{"TOP",
           "D11*\nG36*\nX0Y0D02*\nX10000Y0D01*\n%SRX3Y1I2.0J0*%\nX10000Y10000D01*\nX0Y10000D01*\nX0Y0D01*\n"
           "G37*\nX10000Y15000D03*\n%SR*%\nX0Y20000D03*\n"}},
         {},
         kEveryRoad,
         true},
        // A trace under way when a repeat begins is drawn once: only what follows is repeated.
        {"repeat_after_a_trace_and_a_move",
         {{"TOP", "D10*\nX0Y0D02*\nX10000Y0D01*\nX20000Y20000D02*\n%SRX2Y1I1.0J0*%\nD11*\nX20000Y20000D03*\n"}},
         {},
         kEveryRoad,
         true},
        {"repeat_after_a_trace_and_a_flash",
         {{"TOP", "D10*\nX0Y0D02*\nX10000Y0D01*\nD11*\nX20000Y0D03*\n%SRX2Y1I1.0J0*%\nX20000Y20000D03*\n"}},
         {},
         kEveryRoad,
         true},
        // So is a region its G37 closed just before the repeat, with or without an arc.
        {"repeat_after_a_closed_region",
         {{"TOP", "D11*\nG36*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nX0Y10000D01*\nX0Y0D01*\nG37*\n"
                  "%SRX2Y1I2.0J0*%\nX5000Y15000D03*\n"}},
         {},
         kEveryRoad,
         true},
        {"repeat_after_a_closed_region_with_an_arc",
         {{"TOP", "D11*\n" + half_disc_region("G75*\nG03X10000Y0I5000J0D01*\n") +
                      "%SRX2Y1I2.0J0*%\nX5000Y15000D03*\n"}},
         {},
         kEveryRoad,
         true},
        // And when the repeat begins with a region of its own, which each copy draws.
        {"repeat_of_a_region_after_a_closed_region",
         {{"TOP", "D11*\nG36*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nX0Y10000D01*\nX0Y0D01*\nG37*\n"
                  "%SRX2Y1I2.0J0*%\nG36*\nX0Y15000D02*\nX5000Y15000D01*\nX5000Y20000D01*\nX0Y15000D01*\nG37*\n"}},
         {},
         kEveryRoad,
         true,
         true},
        {"repeat_of_a_region_after_a_closed_region_with_an_arc",
         {{"TOP", "D11*\n" + half_disc_region("G75*\nG03X10000Y0I5000J0D01*\n") +
                      "%SRX2Y1I2.0J0*%\nG36*\nX0Y15000D02*\nX5000Y15000D01*\nX5000Y20000D01*\nX0Y15000D01*\n"
                      "G37*\n"}},
         {},
         kEveryRoad,
         true,
         true},
        {"repeat_in_the_middle_of_a_trace",
         {{"TOP", "D10*\nX0Y0D02*\nX10000Y0D01*\n%SRX2Y1I1.0J0*%\nX10000Y10000D01*\n"}},
         {},
         kEveryRoad,
         true},
        // The built-in region D-codes of the aperture file have no flash either.
        {"flashes_of_the_region_dcodes",
         {{"TOP", "D10000*\nX0Y0D03*\nD10001*\nX1000Y0D03*\nD11*\nX2000Y0D03*\n", false, "D11*X2000Y0D03*\n"}},
         {flashes_left_out("TOP", 2)},
         {Road::Direct}},
        // A %SR (and %LPC) last before the M02: nothing of the file follows, and the next file
        // starts without them.
        {"repeat_last_before_m02",
         {{"ONE", "D10*\nX0Y0D02*\nX10000Y0D01*\n%LPC*%\n%SRX3Y4I1.0J1.0*%\n", false,
           "D10*X0Y0D02*X10000Y0D01*\n"},
          {"TWO", "D11*\nX5000Y5000D03*\n"}},
         {},
         kEveryRoad},
        // So does the next image of the same file: a file of its own.
        {"repeat_last_before_m02_of_a_panel_image",
         {{"FIRST", "D10*\nX0Y0D02*\nX10000Y0D01*\n%SRX2Y1I1.0J0*%\n", false, "D10*X0Y0D02*X10000Y0D01*\n"},
          {"SECOND", "D11*\nX5000Y5000D03*\n", true}},
         {},
         kPanelRoads},
        // An edge of a region as an arc, its modes written in the arc's own record or before it:
        // a half disc below a rectangle, or a quarter disc below one.
        {"arc_g75g03_with_coordinates", {{"TOP", half_disc_region("G75G03X10000Y0I5000J0D01*\n")}}, {}, kEveryRoad},
        {"arc_g75g03_with_coordinates_without_d01", {{"TOP", half_disc_region("G75G03X10000Y0I5000J0*\n")}}, {},
         kEveryRoad},
        {"arc_g74g02_with_coordinates", {{"TOP", quarter_disc_region("G74G02X5000Y-5000I5000J0D01*\n")}}, {},
         kEveryRoad},
        {"arc_g74g02_with_coordinates_without_d01", {{"TOP", quarter_disc_region("G74G02X5000Y-5000I5000J0*\n")}},
         {}, kEveryRoad},
        {"arc_g01g03_with_coordinates", {{"TOP", half_disc_region("G75*\nG01G03X10000Y0I5000J0D01*\n")}}, {},
         kEveryRoad},
        {"arc_g01g03_with_coordinates_without_d01", {{"TOP", half_disc_region("G75*\nG01G03X10000Y0I5000J0*\n")}}, {},
         kEveryRoad},
        {"arc_g03g75_with_coordinates", {{"TOP", half_disc_region("G03G75X10000Y0I5000J0D01*\n")}}, {}, kEveryRoad},
        {"arc_after_g75", {{"TOP", half_disc_region("G75*\nG03X10000Y0I5000J0D01*\n")}}, {}, kEveryRoad},
        {"arc_after_g75g03", {{"TOP", half_disc_region("G75G03*\nX10000Y0I5000J0D01*\n")}}, {}, kEveryRoad},
        // A D02 ends the contour whether or not it moves.
        {"bare_move_between_two_contours",
         {{"TOP", square_then("D02*\n", kInnerTriangle), false, square_and("X10000Y30000D01*X30000Y10000D01*")}},
         {},
         kEveryRoad,
         true,
         true},
        {"move_in_place_between_two_contours",
         {{"TOP", square_then("X0Y0D02*\n", kInnerTriangle), false, square_and("X10000Y30000D01*X30000Y10000D01*")}},
         {},
         kEveryRoad,
         false,
         true},
        {"bare_move_before_an_open_contour",
         {{"TOP", square_then("D02*\n", kOuterOpenTriangle), false,
           square_and("X-30000Y-10000D01*X-10000Y-30000D01*")}},
         {},
         kEveryRoad,
         false,
         true},
        {"arc_in_the_mode_set_before_the_region",
         {{"TOP", "G75*\nG03*\nG36*\nX0Y0D02*\nX10000Y0I5000J0D01*\nG01X10000Y5000D01*\nX0Y5000D01*\nX0Y0D01*\n"
                  "G37*\n"}},
         {},
         kEveryRoad},
    };
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Row& r : rows())
        for (Road road : r.roads)
            for (bool windows : {false, true})
                if (!windows || r.windows) out.push_back({r, road, windows});
    return out;
}

const char* const kHeader24 = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11C,0.050*%\n";
const char* const kHeader47 = "%FSLAX47Y47*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11C,0.050*%\n";



// The audit reads the drawing without an error, and fixes nothing but what ezdxf 0.18 fixes in
// every R12 drawing: the SEQEND of each polyline inside a block.
void expect_clean_audit(const std::string& dxf, const std::string& json) {
    EXPECT_EQ(corpus::ezdxf_audit(dxf, json), 0) << slurp(json);
    const std::string report = slurp(json);
    int seqend = 0;
    for (std::size_t at = 0; (at = report.find("Deleted SEQEND", at)) != std::string::npos; ++at) ++seqend;
    EXPECT_EQ(corpus::json_number(report, "errors"), 0) << report;
    EXPECT_EQ(corpus::json_number(report, "fixes"), seqend) << report;
}

class RegionRoads : public ::testing::TestWithParam<Case> {};

TEST_P(RegionRoads, EveryRoadDrawsTheSameAndSaysSo) {
    const Case& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const bool rewritten = c.road == Road::Rewritten;
    std::string sections, layers, file, text;
    auto flush = [&]() {
        if (!file.empty()) {
            ASSERT_TRUE(corpus::write_text(s.at(file + ".gbr"), text));
        }
    };
    for (std::size_t i = 0; i < c.row.images.size(); ++i) {
        const Image& im = c.row.images[i];
        std::string ref;
        if (im.next_image) {
            ref = "@" + file + ":" + std::to_string(text.size());
        } else {
            flush();
            file = "f" + std::to_string(i);
            text = rewritten ? kHeader47 : kHeader24;
            ref = file + ".gbr";
        }
        text += (rewritten ? corpus::widen_coordinates(im.body, 3) : im.body) + "M02*\n";
        sections += std::string(i ? "," : "") + "L" + std::to_string(i);
        layers += "[L" + std::to_string(i) + "]\nlayer=" + im.layer + "," + ref + "\n";
    }
    flush();
    if (c.road == Road::Converted) {
        sections += ",Other";
        layers += "[Other]\nlayer=OTHER,other.gbr\n";
        ASSERT_TRUE(corpus::write_text(s.at("other.gbr"), slurp(std::string(VANTREL_FIXTURES) + "/prepass/fs47.gbr")));
    }
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
    // Windows are in the units of the data read: this one holds everything on every road.
    if (c.windows) {
        ASSERT_TRUE(corpus::write_text(s.at("win.txt"), "1 -1000000000 -1000000000 1000000000 1000000000\n"));
    }
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), c.road == Road::Direct ? "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\n"
                                                                   "D10 0.010 d Round\nD11 0.050 d Round\n"
                                                                 : "APTUNITS inch\n"));
    for (const char* flavour : {"board", "board14"}) {
        // -we: traces with their round ends, as the RS-274X copy has them.
        std::vector<std::string> args = {"-silent", "-f",  "job.ini", "-cfg:board",
                                         "-out:" + std::string(flavour) + ".dxf", "-we"};
        if (std::string(flavour) == "board14") args.push_back("-r14");
        if (c.windows) args.push_back("-clip:win.txt");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << flavour << slurp(s.at("engine.out"));
        const std::string log = slurp(s.at(std::string(flavour) + ".log")), shown = slurp(s.at("engine.out"));
        for (const std::string& w : c.row.warnings) {
            EXPECT_NE(log.find("Warning: " + w), std::string::npos) << log;
            EXPECT_NE(shown.find("WARNING: " + w), std::string::npos) << shown;
        }
        if (c.row.warnings.empty()) {
            EXPECT_EQ(log.find("inside a region"), std::string::npos) << log;
            EXPECT_EQ(log.find("clear polarity"), std::string::npos) << log;
        }
        if (corpus::oracles_wanted() && corpus::have_ezdxf())
            expect_clean_audit(s.at(std::string(flavour) + ".dxf"), s.at(std::string(flavour) + "-audit.json"));
    }
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
    for (const Image& im : c.row.images) {
        const std::string expect = s.at("expect-" + im.layer + ".gbr");
        ASSERT_TRUE(corpus::write_text(expect, kHeader24 + (im.expect.empty() ? im.body : im.expect) + "M02*\n"));
        // Arcs as fine chords: KLayout draws them coarsely.
        const std::string chords = s.at("chords-" + im.layer + ".gbr");
        ASSERT_TRUE(corpus::chords_copy(expect, chords)) << corpus::slurp(chords + ".log");
        for (const char* flavour : {"board", "board14"}) {
            if (std::string(flavour) == "board14" && !c.row.r14_xor) continue;
            std::string detail;
            EXPECT_LE(corpus::xor_ratio(s.path(), chords, s.at(std::string(flavour) + ".dxf"), "in", im.layer, nullptr,
                                        &detail),
                      1e-3)
                << flavour << " " << im.layer << ": " << detail;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RegionRoads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return case_name(i.param); });

}  // namespace

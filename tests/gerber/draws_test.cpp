// Draws and arcs: angles, centre correction, regions as outlines and boundaries, -we segments, scale and rounding.
#include <algorithm>
#include <climits>
#include <cmath>

#include "gerber/draws.h"
#include "translate_support.h"

namespace {

using namespace trtest;

struct ArcCase {
    const char* name;
    const char* gerber;
    double start, end, sweep;  // as the stream holds them
    double radius;             // user units
    std::vector<int32_t> xy;   // start, end, centre in database units
};

class Arcs : public TranslateTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(Arcs, AnglesRadiusAndCentre) {
    const ArcCase& c = GetParam();
    ASSERT_EQ(run(kInchApt, {std::string("D10*") + c.gerber + "M02*\n"}), 0);
    const auto arcs = of_type(stream(), 0x81);
    ASSERT_EQ(arcs.size(), 1u);
    const Elem& a = arcs[0];
    ASSERT_EQ(a.reals.size(), 4u);
    EXPECT_NEAR(a.reals[0], c.start, 1e-4);
    EXPECT_NEAR(a.reals[1], c.end, 1e-3);
    EXPECT_NEAR(a.reals[2], c.sweep, 1e-3);
    EXPECT_NEAR(a.reals[3], c.radius, 1e-9);
    EXPECT_EQ(a.xy, c.xy);
    EXPECT_EQ(a.width, 1000);
    EXPECT_EQ(a.layer, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arcs,
    ::testing::Values(
        ArcCase{"clockwise_90_to_0", "G75*X0Y1000D02*G02X1000Y0I0J-1000D01*", 90, 0, -90, 0.1,
                {0, 10000, 10000, 0, 0, 0}},
        ArcCase{"single_quadrant_signs_from_the_move", "G74*X0Y1000D02*G02X1000Y0I0J1000D01*", 90, 0, -90, 0.1,
                {0, 10000, 10000, 0, 0, 0}},
        ArcCase{"counter_clockwise_350_to_10", "G75*X98481Y-17365D02*G03X98481Y17365I-98481J17365D01*", 350, 10, 20,
                10.0, {984810, -173650, 984810, 173650, 0, 0}},
        ArcCase{"full_circle", "G75*X1000Y0D02*G03X1000Y0I-1000J0D01*", 0, 0, 360, 0.1,
                {10000, 0, 10000, 0, 0, 0}},
        // Radii 1000 and 1004: the mean 1002, the centre half-way to the point 1002 from the end.
        ArcCase{"centre_corrected", "G75*X0Y1000D02*G02X1004Y0I0J-1000D01*", 90.0573, 0, -90.0573, 0.1002,
                {0, 10000, 10040, 0, 10, 0}},
        // The end on the centre: no direction to correct along, radius 0.
        ArcCase{"end_on_centre", "G75*X0Y1000D02*G02X0Y0I0J-1000D01*", 90, 0, -90, 0.0,
                {0, 10000, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A single-quadrant arc back to its start is a zero-length draw: the stream holds what the same
// draw in linear mode gives (a dot with -we), alone, within a trace, inside a region and in a
// repeat. In multi-quadrant mode it stays a full circle.
struct BackToStart {
    const char* name;
    const char* before;  // up to the draw
    const char* after;   // behind it
    bool we;
    const char* dcode = "D10*";  // D12 is a custom aperture
};

void PrintTo(const BackToStart& c, std::ostream* os) { *os << c.name; }

class ArcBackToItsStart : public TranslateTest, public ::testing::WithParamInterface<BackToStart> {
protected:
    std::vector<Elem> drawn(const char* draw) {
        const BackToStart& c = GetParam();
        reset();
        g_we_flag = c.we ? 1 : 0;
        write("pad.gbr", "%FSLAX24Y24*%%MOIN*%%ADD10C,0.02*%D10*X0Y0D03*M02*\n");
        const std::string g = std::string(c.dcode) + c.before + draw + c.after + "M02*\n";
        EXPECT_EQ(run(std::string(kInchApt) + "D12 PAD c Custom pad.gbr\n", {g}), 0) << g;
        return stream();
    }
    // The stream of draw is the stream of the linear draw.
    void expect_as(const std::vector<Elem>& linear, const char* draw) {
        SCOPED_TRACE(draw);
        const std::vector<Elem> drawn_arc = drawn(draw);
        EXPECT_TRUE(of_type(drawn_arc, 0x81).empty());
        ASSERT_EQ(drawn_arc.size(), linear.size());
        for (std::size_t i = 0; i < linear.size(); ++i) {
            EXPECT_EQ(drawn_arc[i].type, linear[i].type) << i;
            EXPECT_EQ(drawn_arc[i].name, linear[i].name) << i;
            EXPECT_EQ(drawn_arc[i].xy, linear[i].xy) << i;
            EXPECT_EQ(drawn_arc[i].width, linear[i].width) << i;
            EXPECT_EQ(drawn_arc[i].prop, linear[i].prop) << i;
        }
    }
};

TEST_P(ArcBackToItsStart, DrawsAsTheLinearDrawDoes) {
    const std::vector<Elem> linear = drawn("G01X1000Y0D01*");
    ASSERT_FALSE(of_type(linear, 0x09).empty() && of_type(linear, 0x08).empty());
    for (const char* arc : {"G74*G03X1000Y0I1000J0D01*", "G74*G02X1000Y0I0J0D01*"}) expect_as(linear, arc);
    const std::vector<Elem> circle = drawn("G75*G03X1000Y0I-500J0D01*");
    const auto arcs = of_type(circle, 0x81);
    ASSERT_EQ(arcs.size(), 1u);
    ASSERT_EQ(arcs[0].reals.size(), 4u);
    EXPECT_NEAR(arcs[0].reals[2], 360.0, 1e-9);
}

// The draws from (1000, 0) in their settings.
const BackToStart kDrawSettings[] = {
    {"alone", "X1000Y0D02*", "", false},
    {"alone_with_we", "X1000Y0D02*", "", true},
    {"within_a_trace", "X0Y0D02*G01X1000Y0D01*", "G01X1000Y1000D01*", false},
    {"within_a_trace_with_we", "X0Y0D02*G01X1000Y0D01*", "G01X1000Y1000D01*", true},
    {"inside_a_region", "G36*X0Y0D02*G01X1000Y0D01*", "G01X0Y1000D01*X0Y0D01*G37*", false},
    {"in_a_repeat", "%SRX2Y1I0.5J0*%X1000Y0D02*", "", true},
    {"custom_aperture_with_we", "X1000Y0D02*", "", true, "D12*"},
    {"custom_aperture_within_a_trace_with_we", "X0Y0D02*G01X1000Y0D01*", "G01X1000Y1000D01*", true, "D12*"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArcBackToItsStart, ::testing::ValuesIn(kDrawSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// A circular draw without a centre offset (I and J 0, or left out, as a draw left in G02 or
// G03 has them) has no circle: the stream holds what the linear draw to its end gives, in
// either quadrant mode and sense. Back to its start with G75 it is a dot too, not a circle
// of no radius; with -we a custom aperture is flashed at both ends, as on a line.
class CircularWithoutCentre : public ArcBackToItsStart {};

TEST_P(CircularWithoutCentre, DrawsTheLineToItsEnd) {
    for (const std::string end : {"X2000Y500", "X1000Y0"}) {
        const std::vector<Elem> linear = drawn(("G01" + end + "D01*").c_str());
        ASSERT_FALSE(of_type(linear, 0x09).empty() && of_type(linear, 0x08).empty());
        if (std::string(GetParam().dcode) == "D12*") {
            ASSERT_FALSE(of_type(linear, 0x0A).empty()) << "no flash";
        }
        for (const std::string mode : {"G74*G03", "G74*G02", "G75*G03", "G75*G02"})
            for (const std::string centre : {"I0J0", ""}) {
                expect_as(linear, (mode + end + centre + "D01*").c_str());
                // Left in the mode by a block of its own.
                expect_as(linear, (mode + "*" + end + centre + "D01*").c_str());
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CircularWithoutCentre, ::testing::ValuesIn(kDrawSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslateTest, PathBeforeAndAfterAnArcStayPieces) {
    ASSERT_EQ(run(kInchApt, {"D10*X0Y0D02*X0Y1000D01*G75*G02X1000Y0I0J-1000D01*G01X2000Y0D01*M02*"}), 0);
    std::vector<int> kinds;
    std::vector<std::vector<int32_t>> xy;
    for (const Elem& e : stream())
        if (e.type == 0x09 || e.type == 0x81) {
            kinds.push_back(e.type);
            xy.push_back(e.xy);
        }
    EXPECT_EQ(kinds, (std::vector<int>{0x09, 0x81, 0x09}));
    EXPECT_EQ(xy.front(), (std::vector<int32_t>{0, 0, 0, 10000}));
    EXPECT_EQ(xy.back(), (std::vector<int32_t>{10000, 0, 20000, 0}));
}

struct RegionCase {
    const char* name;
    std::string gerber;
    std::vector<int> kinds;  // element types in order; 0x86 is the outline's closing mark
};

class Regions : public TranslateTest, public ::testing::WithParamInterface<RegionCase> {};

const char* const kArcRegion = "G36*X0Y0D02*X1000Y0D01*G75*G03X1000Y2000I0J1000D01*G01X0Y2000D01*X0Y0D01*G37*";

TEST_P(Regions, OutlinesByTheirContent) {
    ASSERT_EQ(run(kInchApt, {"D10*" + GetParam().gerber + "X5000Y5000D02*M02*\n"}), 0);
    std::vector<int> kinds;
    for (const Elem& e : stream())
        if (e.type == 0x85 || e.type == 0x86 || e.type == 0x08 || e.type == 0x09 || e.type == 0x81)
            kinds.push_back(e.type);
    EXPECT_EQ(kinds, GetParam().kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Regions,
    ::testing::Values(RegionCase{"arc_makes_a_composite_outline", kArcRegion, {0x85, 0x09, 0x81, 0x09, 0x86}},
                      RegionCase{"arc_in_a_repeat", std::string("%SRX2Y1I1J0*%") + kArcRegion,
                                 {0x85, 0x09, 0x81, 0x09, 0x86}},
                      RegionCase{"straight_region_is_a_boundary", "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*G37*", {0x08}},
                      RegionCase{"two_points_are_a_path", "G36*X0Y0D02*X1000Y0D01*G37*", {0x09}},
                      RegionCase{"two_regions", "G36*X0Y0D02*X100Y0D01*X0Y100D01*G37*G36*X0Y0D02*X-100Y0D01*X0Y-100D01*G37*",
                                 {0x08, 0x08}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslateTest, CompositeOutlineValues) {
    ASSERT_EQ(run(kInchApt, {std::string("D10*") + kArcRegion + "M02*\n"}), 0);
    const auto all = stream();
    const auto comp = of_type(all, 0x85);
    ASSERT_EQ(comp.size(), 1u);
    EXPECT_EQ(comp[0].xy, (std::vector<int32_t>{0, 0}));  // the outline's start
    EXPECT_EQ(comp[0].prop, 1);                           // filled
    EXPECT_EQ(comp[0].width, 0);
    const auto paths = of_type(all, 0x09);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].xy, (std::vector<int32_t>{10000, 20000, 0, 20000, 0, 0}));
}

// An outline with arcs is written as pieces, each without its last point in the drawing (the next
// begins there), so one left open must get its closing edge from its last point, also when its
// last edge is an arc, in every contour of a region, and with arcs buffered for a repeat. A
// clockwise full circle in an outline keeps its sense: a hole cut in by it stays a hole.
struct OutlineCase {
    const char* name;
    std::string gerber;
    std::vector<std::vector<int32_t>> members;  // each composite's pieces: a path's points, an arc's
                                                // start, end and centre; {} marks a composite's end
    std::vector<double> sweeps;                 // of the arcs, in order
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

class OutlineMembers : public TranslateTest, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(OutlineMembers, OpenOnesCloseFromTheirLastPoint) {
    const OutlineCase& c = GetParam();
    ASSERT_EQ(run(kInchApt, {"D10*G75*" + c.gerber + "M02*\n"}), 0);
    std::vector<std::vector<int32_t>> members;
    std::vector<double> sweeps;
    bool in = false;
    for (const Elem& e : stream()) {
        if (e.type == 0x85) in = true;
        if (e.type == 0x86) members.push_back({}), in = false;
        if (!in || (e.type != 0x09 && e.type != 0x81)) continue;
        members.push_back(e.xy);
        if (e.type == 0x81 && e.reals.size() == 4) sweeps.push_back(e.reals[2]);
    }
    EXPECT_EQ(members, c.members);
    ASSERT_EQ(sweeps.size(), c.sweeps.size());
    for (std::size_t k = 0; k < sweeps.size(); ++k) EXPECT_NEAR(sweeps[k], c.sweeps[k], 1e-3) << "arc " << k;
}

const char* const kOpenAfterALine = "G36*X0Y0D02*X1000Y0D01*G03X1000Y2000I0J1000D01*G01X0Y2000D01*G37*";
const char* const kOpenAfterAnArc = "G36*X0Y0D02*X1000Y0D01*G03X1000Y2000I0J1000D01*G37*";
const std::vector<std::vector<int32_t>> kAfterALine = {
    {0, 0, 10000, 0}, {10000, 0, 10000, 20000, 10000, 10000}, {10000, 20000, 0, 20000}, {0, 20000, 0, 0}, {}};
const std::vector<std::vector<int32_t>> kAfterAnArc = {
    {0, 0, 10000, 0}, {10000, 0, 10000, 20000, 10000, 10000}, {10000, 20000, 0, 0}, {}};

INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineMembers,
    ::testing::Values(
        OutlineCase{"closed_by_its_arc_gets_no_edge", "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*G02X0Y0I-1000J0D01*G37*",
                    {{0, 0, 10000, 0, 10000, 10000}, {10000, 10000, 0, 0, 0, 10000}, {}}, {-90}},
        OutlineCase{"open_after_a_line", kOpenAfterALine, kAfterALine, {180}},
        OutlineCase{"open_after_an_arc", kOpenAfterAnArc, kAfterAnArc, {180}},
        // Arcs are buffered while a repeat is in force, and written at the path break.
        OutlineCase{"open_after_a_line_in_a_repeat", std::string("%SRX2Y1I1J0*%") + kOpenAfterALine, kAfterALine,
                    {180}},
        OutlineCase{"open_after_an_arc_in_a_repeat", std::string("%SRX2Y1I1J0*%") + kOpenAfterAnArc, kAfterAnArc,
                    {180}},
        // A D02 inside the region starts a new contour; the one before ends open.
        OutlineCase{"two_open_contours",
                    "G36*X0Y0D02*X1000Y0D01*G03X1000Y2000I0J1000D01*X3000Y0D02*G01X4000Y0D01*"
                    "G03X4000Y2000I0J1000D01*G37*",
                    {{0, 0, 10000, 0}, {10000, 0, 10000, 20000, 10000, 10000}, {10000, 20000, 0, 0}, {},
                     {30000, 0, 40000, 0}, {40000, 0, 40000, 20000, 40000, 10000}, {40000, 20000, 30000, 0}, {}},
                    {180, 180}},
        // So does a D02 that does not move.
        OutlineCase{"two_open_contours_parted_by_a_bare_move",
                    "G36*X0Y0D02*X1000Y0D01*G03X1000Y2000I0J1000D01*D02*G01X3000Y0D01*"
                    "G03X3000Y2000I0J1000D01*G37*",
                    {{0, 0, 10000, 0}, {10000, 0, 10000, 20000, 10000, 10000}, {10000, 20000, 0, 0}, {},
                     {10000, 20000, 30000, 0}, {30000, 0, 30000, 20000, 30000, 10000}, {30000, 20000, 10000, 20000},
                     {}},
                    {180, 180}},
        // A square with a cut-in to a clockwise circle, and one bulging out counter-clockwise.
        OutlineCase{"clockwise_full_circle_cut_in",
                    "G36*X0Y0D02*G01X2000Y0D01*X2000Y2000D01*X1500Y2000D01*X1500Y1000D01*"
                    "G02X1500Y1000I-500J0D01*G01X1500Y2000D01*X0Y2000D01*X0Y0D01*G37*",
                    {{0, 0, 20000, 0, 20000, 20000, 15000, 20000, 15000, 10000},
                     {15000, 10000, 15000, 10000, 10000, 10000},
                     {15000, 10000, 15000, 20000, 0, 20000, 0, 0},
                     {}},
                    {-360}},
        OutlineCase{"counter_clockwise_full_circle",
                    "G36*X0Y0D02*G01X2000Y0D01*X2000Y1000D01*G03X2000Y1000I-500J0D01*G01X0Y1000D01*X0Y0D01*G37*",
                    {{0, 0, 20000, 0, 20000, 10000}, {20000, 10000, 20000, 10000, 15000, 10000},
                     {20000, 10000, 0, 10000, 0, 0}, {}},
                    {360}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslateTest, BoundaryIsClosedAndFilled) {
    ASSERT_EQ(run(kInchApt, {"G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*G37*M02*\n"}), 0);
    const auto b = of_type(stream(), 0x08);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].xy, (std::vector<int32_t>{0, 0, 10000, 0, 10000, 10000, 0, 0}));
    EXPECT_EQ(b[0].prop, 1);
}

// A D02 inside a region ends the contour whether or not it moves: the next contour is a boundary
// of its own that starts where the D02 stands, also when the file leaves it open.
TEST_F(TranslateTest, MoveInPlaceInsideARegionStartsTheNextContour) {
    const std::vector<int32_t> square{0, 0, 10000, 0, 10000, 10000, 0, 10000, 0, 0};
    const std::vector<int32_t> inner{0, 0, 2000, 7000, 7000, 2000, 0, 0};
    const char* const first = "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*X0Y1000D01*X0Y0D01*";
    for (const char* move : {"D02*", "X0Y0D02*"})
        for (const char* second : {"X200Y700D01*X700Y200D01*X0Y0D01*", "X200Y700D01*X700Y200D01*"}) {
            SCOPED_TRACE(std::string(move) + second);
            reset();
            std::filesystem::remove("out.wmk");
            ASSERT_EQ(run(kInchApt, {std::string(first) + move + second + "G37*M02*\n"}), 0);
            const auto b = of_type(stream(), 0x08);
            ASSERT_EQ(b.size(), 2u);
            EXPECT_EQ(b[0].xy, square);
            EXPECT_EQ(b[1].xy, inner);
        }
}

TEST_F(TranslateTest, WeWritesSegmentBySegment) {
    g_we_flag = 1;
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D10*X100Y0D01*X200Y0D01*X200Y100D01*M02*\n"}), 0);
    const auto p = of_type(stream(), 0x09);
    ASSERT_EQ(p.size(), 3u);
    const std::vector<std::vector<int32_t>> xy = {{0, 0, 1000, 0}, {1000, 0, 2000, 0}, {2000, 0, 2000, 1000}};
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].xy, xy[i]);
        EXPECT_EQ(p[i].prop, 1);
        EXPECT_EQ(p[i].pathtype, 1);
        EXPECT_EQ(p[i].width, 1000);
    }
}

TEST_F(TranslateTest, WeWithoutWidthKeepsOnePath) {
    g_we_flag = 1;
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D12*X100Y0D01*X200Y0D01*M02*\n"}), 0);
    const auto p = of_type(stream(), 0x09);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].pathtype, 1);
    EXPECT_EQ(p[0].prop, 0);
}

// A rectangular pen that no tool draws under -we (the drawing turned off its axes, a custom
// aperture's image) is written as its rectangle at each point and the band along each segment,
// turned as drawn: four-cornered boundaries, exact to the database unit. A Rect 0.05 by 0.025
// is 2500 by 1250 database units each way from its centre.
struct RectPenCase {
    const char* name;
    double rotation;
    const char* apt;     // the lines behind the Rect D12 (and its keyed twin D10012)
    const char* gerber;  // custom: pad.gbr is the image of D20
    std::vector<std::vector<int32_t>> boundaries;  // four corners each, the closing copy left out
    int tool_paths = 0;  // paths drawn by a tool (path type 3 and up)
    bool placed = true;  // the boundaries stand where they are drawn (not in a flash block)
};
void PrintTo(const RectPenCase& c, std::ostream* os) { *os << c.name; }

class RectPens : public TranslateTest, public ::testing::WithParamInterface<RectPenCase> {};

TEST_P(RectPens, RectanglesAndBandsTurnedAsDrawn) {
    const RectPenCase& c = GetParam();
    g_we_flag = 1;
    g_rotation_deg = c.rotation;
    write("pad.gbr", "D12*X0Y0D02*X100Y0D01*M02*\n");
    const std::string apt = std::string(kInchApt) + "D12 0.05 d Rect 0.05 0.025\nD10012 0.05 d Rect 0.05 0.025\n" + c.apt;
    ASSERT_EQ(run(apt, {c.gerber}), 0);
    // Every keyed record the image used gets a flash block of its own: not a draw. D10012's key
    // is its index, 10002.
    const std::string* pen_block = AssignedFlashBlockName(10002);
    std::vector<std::vector<int32_t>> got;
    std::string structure;
    for (const Elem& b : stream()) {
        if (b.type == 5) structure = b.name;
        if (b.type != 0x08 || (pen_block && structure == *pen_block)) continue;
        ASSERT_EQ(b.xy.size(), 10u);
        EXPECT_EQ(b.xy[0], b.xy[8]);
        EXPECT_EQ(b.xy[1], b.xy[9]);
        got.emplace_back(b.xy.begin(), b.xy.begin() + 8);
    }
    EXPECT_EQ(got, c.boundaries);
    // The drawing's limits are the box of what the pen drew.
    if (c.placed) {
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (const auto& b : got)
            for (std::size_t i = 0; i < b.size(); i += 2) {
                x1 = std::min(x1, b[i]), x2 = std::max(x2, b[i]);
                y1 = std::min(y1, b[i + 1]), y2 = std::max(y2, b[i + 1]);
            }
        EXPECT_NEAR(g_extents.min_x, x1 * 1e-5, 1e-9);
        EXPECT_NEAR(g_extents.min_y, y1 * 1e-5, 1e-9);
        EXPECT_NEAR(g_extents.max_x, x2 * 1e-5, 1e-9);
        EXPECT_NEAR(g_extents.max_y, y2 * 1e-5, 1e-9);
    }
    int tools = 0, others = 0;
    for (const Elem& p : of_type(stream(), 0x09)) (p.pathtype >= 3 ? tools : others) += 1;
    EXPECT_EQ(tools, c.tool_paths);
    EXPECT_EQ(others, 0);
}

// The turn of 53.13 degrees has the cosine 0.6 and the sine 0.8: the pen's corners lie at
// (-500, -2750), (2500, 1250), (500, 2750) and (-2500, -1250) from its centre, and the draw to
// (100, 100) ends at (-200, 1400).
const std::vector<std::vector<int32_t>> kTurnedDiagonal = {
    {-500, -2750, 2500, 1250, 500, 2750, -2500, -1250},
    {2500, 1250, -2500, -1250, -2700, 150, 2300, 2650},
    {-700, -1350, 2300, 2650, 300, 4150, -2700, 150},
};
// The image's draw to (100, 0) under an odd orientation code runs up, the pen's sides exchanged.
const std::vector<std::vector<int32_t>> kExchangedUp = {
    {-1250, -2500, 1250, -2500, 1250, 2500, -1250, 2500},
    {-1250, -2500, 1250, -2500, 1250, -1500, -1250, -1500},
    {-1250, -1500, 1250, -1500, 1250, 3500, -1250, 3500},
};
std::vector<std::vector<int32_t>> moved(std::vector<std::vector<int32_t>> v, int32_t dx, int32_t dy) {
    for (auto& b : v)
        for (std::size_t i = 0; i < b.size(); i += 2) b[i] += dx, b[i + 1] += dy;
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectPens,
    ::testing::Values(
        RectPenCase{"oblique_turn", 53.13010235415598, "", "D12*X0Y0D02*X100Y100D01*M02*\n", kTurnedDiagonal},
        RectPenCase{"repeated_point_drawn_once", 53.13010235415598, "", "D12*X0Y0D02*X100Y100D01*X100Y100D01*M02*\n",
                    kTurnedDiagonal},
        // A flash block holds the image about its origin.
        RectPenCase{"custom_image_quarter_orientation", 0, "D20 0.1 d Custom pad.gbr 10000 ( T1 )\n",
                    "D20*X1000Y500D03*M02*\n", kExchangedUp, 0, false},
        // Drawn in place at the flash point; a mirror that exchanges the axes exchanges the sides.
        RectPenCase{"custom_image_mirrored_in_place", 0, "D20 0.1 d Custom pad.gbr 10000 ( T5 )\nFLASH off\n",
                    "D20*X1000Y500D03*M02*\n", moved(kExchangedUp, 10000, 5000)},
        // The drawing's quarter turn turns the image's pen the same way, its corners in turn.
        RectPenCase{"custom_image_in_a_drawing_turned_a_quarter",
                    90,
                    "D20 0.1 d Custom pad.gbr 10000\n",
                    "D20*X1000Y500D03*M02*\n",
                    {{1250, -2500, 1250, 2500, -1250, 2500, -1250, -2500},
                     {1250, 2500, -1250, 2500, -1250, 3500, 1250, 3500},
                     {1250, -1500, 1250, 3500, -1250, 3500, -1250, -1500}},
                    0,
                    false},
        // A quarter turn of the drawing itself keeps its tool.
        RectPenCase{"tool_at_a_quarter_turn", 90, "", "D12*X0Y0D02*X100Y100D01*M02*\n", {}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslateTest, ScaleSetsTheFactors) {
    g_scale = 2.0;
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D10*X1000Y0D01*M02*\n"}), 0);
    const auto p = of_type(stream(), 0x09);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].xy, (std::vector<int32_t>{0, 0, 20000, 0}));
    EXPECT_EQ(p[0].width, 2000);
    EXPECT_DOUBLE_EQ(g_file_to_db, 20.0);
    EXPECT_DOUBLE_EQ(g_file_to_user, 2.0 / 10000);
}

TEST_F(TranslateTest, HalvesRoundAwayFromZero) {
    g_scale = 0.25;  // 2.5 database units per file unit
    ASSERT_EQ(run(kInchApt, {"X0Y0D02*D10*X-1Y1D01*X-3Y5D01*M02*\n"}), 0);
    const auto p = of_type(stream(), 0x09);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].xy, (std::vector<int32_t>{0, 0, -3, 3, -8, 13}));
}

TEST(DrawHelpers, ExtendSegmentEndByHalfTheWidth) {
    double x = 3, y = 4;
    ExtendSegmentEnd(0, 0, &x, &y, 10);
    EXPECT_DOUBLE_EQ(x, 6);
    EXPECT_DOUBLE_EQ(y, 8);
    ExtendSegmentEnd(6, 8, &x, &y, 10);  // no length: unchanged
    EXPECT_DOUBLE_EQ(x, 6);
}

}  // namespace

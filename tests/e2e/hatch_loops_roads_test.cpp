// The loops of an R14 HATCH whose regions have arc edges close: each edge, read from the printed
// numbers as a reader computes its ends, ends where the next begins (a loop that does not close
// is left unfilled by LibreCAD and read as lines by GDAL/OGR). Arcs either way round, a whole
// turn, ones of 300, 350 and 359.9 degrees, one across 0 degrees, one whose ends the grid puts
// off one circle, and corners that a scale shrinks below the resolution, with and without a
// rotation or a scale, on every road. No arc edge turns more than a half, ends on its loop's
// first angle or runs counter-clockwise where the loop can run the other way (Inkscape draws
// those wrong); the arcs of the HATCH and of the polyline keep to the Gerber's circle; the
// drawing passes ezdxf's audit and, as it stands, KLayout's XOR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../oracles/hatch_loops.h"
#include "corpus_support.h"

namespace {

using corpus::Road;
using corpus::road_name;
using corpus::Scratch;
using corpus::slurp;

struct Region {
    const char* name;
    const char* body;  // format 2.4, inch
    double cx = 0.0, cy = 0.0, r = 0.0;  // the circle of its arcs, inch (r 0: none measured)
    bool quarters = false;  // its arc, not a whole turn, as polyline bulges of at most a quarter
};

const Region kRegions[] = {
    // A square 0.5 and the quarter disc of radius 0.5 below it, drawn either way round.
    {"quarter_disc_clockwise",
     "G01*\nG36*\nX10000Y5000D02*\nX10000Y0D01*\nG74G02X5000Y-5000I5000J0D01*\nG01X5000Y5000D01*\n"
     "X10000Y5000D01*\nG37*\n"},
    {"quarter_disc_counter_clockwise",
     "G01*\nG36*\nX10000Y5000D02*\nX5000Y5000D01*\nX5000Y-5000D01*\nG75G03X10000Y0I0J5000D01*\n"
     "G01X10000Y5000D01*\nG37*\n"},
    // A pour with rounded corners of radius 0.1234, and a region inside it drawn the other way round.
    {"rounded_pour_and_a_clockwise_region",
     "G01*\nG75*\nG36*\nX1234Y0D02*\nX8766Y0D01*\nG03X10000Y1234I0J1234D01*\nG01X10000Y4766D01*\n"
     "G03X8766Y6000I-1234J0D01*\nG01X1234Y6000D01*\nG03X0Y4766I0J-1234D01*\nG01X0Y1234D01*\n"
     "G03X1234Y0I1234J0D01*\nG37*\nG36*\nX3000Y2000D02*\nX3000Y4000D01*\nX7000Y4000D01*\n"
     "X7000Y2500D01*\nG02X6500Y2000I-500J0D01*\nG01X3000Y2000D01*\nG37*\n"},
    {"whole_turn", "G75*\nG36*\nX3000Y1234D02*\nG03X3000Y1234I-3000J-1234D01*\nG37*\n", 0.0, 0.0, 0.32438798},
    // 300 degrees about (0, 0), closed by its chord.
    {"turn_of_300_degrees", "G75*\nG36*\nX2165Y1250D02*\nG03X2165Y-1250I-2165J-1250D01*\nG01X2165Y1250D01*\nG37*\n",
     0.0, 0.0, 0.2499945, true},
    // 350 degrees, closed by its chord, either way round.
    {"turn_of_350_degrees", "G75*\nG36*\nX2989Y261D02*\nG03X2989Y-261I-2989J-261D01*\nG01X2989Y261D01*\nG37*\n",
     0.0, 0.0, 0.30003736, true},
    {"turn_of_350_degrees_clockwise",
     "G75*\nG36*\nX2989Y-261D02*\nG02X2989Y261I-2989J261D01*\nG01X2989Y-261D01*\nG37*\n", 0.0, 0.0, 0.30003736,
     true},
    // 359.92 degrees: within the tolerance of a whole turn, but its end is not its start.
    {"turn_of_359_9_degrees", "G75*\nG36*\nX3000Y2D02*\nG03X3000Y-2I-3000J-2D01*\nG01X3000Y2D01*\nG37*\n", 0.0,
     0.0, 0.30000007, true},
    {"turn_of_359_9_degrees_clockwise",
     "G75*\nG36*\nX3000Y-2D02*\nG02X3000Y2I-3000J2D01*\nG01X3000Y-2D01*\nG37*\n", 0.0, 0.0, 0.30000007,
     true},
    // A quarter from -45 to 45 degrees, closed through its centre.
    {"quarter_across_0_degrees",
     "G01*\nG75*\nG36*\nX0Y0D02*\nX3536Y-3536D01*\nG03X3536Y3536I-3536J3536D01*\nG01X0Y0D01*\nG37*\n", 0.0, 0.0,
     0.50006592},
    // A pour with corners of radius 0.0005 and 0.0037, which -s: makes smaller than the resolution.
    {"small_rounded_corners",
     "G01*\nG75*\nG36*\nX5Y0D02*\nX9995Y0D01*\nG03X10000Y5I0J5D01*\nG01X10000Y5963D01*\n"
     "G03X9963Y6000I-37J0D01*\nG01X5Y6000D01*\nG03X0Y5995I0J-5D01*\nG01X0Y37D01*\nG03X37Y0I37J0D01*\n"
     "G01X5Y0D01*\nG37*\n"},
    // A half disc whose start is 0.0004 nearer the centre than its end.
    {"ends_off_one_circle",
     "G01*\nG36*\nX0Y5000D02*\nX0Y0D01*\nG75G03X10000Y0I4998J3D01*\nG01X10000Y5000D01*\nX0Y5000D01*\nG37*\n"},
};

// Rotations turn about the origin, scales scale from it.
const char* const kRotations[] = {"", "-r:30", "-r:-107.5", "-s:0.01", "-s:0.001"};

struct Case {
    Region region;
    std::string rotation;
    Road road;
};

std::string case_name(const Case& c) {
    std::string r = c.rotation.empty()                ? "unrotated"
                    : c.rotation.compare(0, 3, "-s:") == 0 ? "scaled_" + c.rotation.substr(3)
                                                           : "rotated_" + c.rotation.substr(3);
    for (char& ch : r)
        if (ch == '-' || ch == '.') ch = ch == '-' ? 'm' : '_';
    return std::string(c.region.name) + "_" + r + "_" + road_name(c.road);
}

void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

class HatchLoopsRoads : public ::testing::TestWithParam<Case> {};

TEST_P(HatchLoopsRoads, EveryLoopClosesAsPrinted) {
    const Case& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_road_job(s, c.road, std::string("D10*\n") + c.region.body))
        << slurp(s.at("chords.gbr.log"));
    std::vector<std::string> args = {"-silent", "-we", "-r14", "-f", "job.ini", "-cfg:board", "-out:board14.dxf"};
    if (!c.rotation.empty()) args.push_back(c.rotation);
    ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << slurp(s.at("engine.out"));
    const std::string dxf = slurp(s.at("board14.dxf"));
    const oracles::HatchLoops h = oracles::hatch_loops(dxf);
    EXPECT_GE(h.hatches, 1);
    // At -s:0.001 the small corners are all points.
    if (c.rotation != "-s:0.001" || c.region.r > 0.0) {
        EXPECT_GE(h.arc_edges, 1);
    }
    EXPECT_EQ(h.open_loops, 0) << "of " << h.loops << " loops; widest gap " << h.max_gap;
    EXPECT_LE(h.max_gap, 1e-9);
    EXPECT_LE(h.max_turn, 180.0 + 1e-9);
    EXPECT_EQ(h.ends_on_first_angle, 0);
    EXPECT_EQ(h.counter_clockwise_arcs, 0);
    if (c.region.r > 0.0) {
        // The Gerber's circle where the run puts it; within the resolution, 1e-5.
        double turn = 0.0, scale = 1.0;
        if (c.rotation.compare(0, 3, "-r:") == 0) turn = std::atof(c.rotation.c_str() + 3) * M_PI / 180;
        if (c.rotation.compare(0, 3, "-s:") == 0) scale = std::atof(c.rotation.c_str() + 3);
        const double cx = scale * (c.region.cx * std::cos(turn) - c.region.cy * std::sin(turn));
        const double cy = scale * (c.region.cx * std::sin(turn) + c.region.cy * std::cos(turn));
        const oracles::CircleDistance d = oracles::circle_distance(dxf, "TOP", cx, cy, scale * c.region.r);
        EXPECT_GE(d.hatch_arcs, 1);
        EXPECT_GE(d.bulges, 1);
        EXPECT_LE(d.hatch_off, 1e-5);
        EXPECT_LE(d.bulge_off, 1e-5);
        // Scaled, the 359.9-degree arcs end where they start: whole turns, two halves.
        if (c.region.quarters && c.rotation.compare(0, 3, "-s:") != 0) {
            EXPECT_LE(d.bulge_turn, 90.0 + 1e-9);
        }
    }
    corpus::expect_audit_passes(s.at("board14.dxf"));
    if (!c.rotation.empty()) return;
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
    std::string detail;
    EXPECT_LE(corpus::xor_ratio(s.path(), s.at("chords.gbr"), s.at("board14.dxf"), "in", "TOP", nullptr, &detail), 1e-3)
        << detail;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Region& r : kRegions)
        for (const char* rot : kRotations)
            for (Road road : corpus::kEveryRoad) out.push_back({r, rot, road});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Regions, HatchLoopsRoads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return case_name(i.param); });

}  // namespace

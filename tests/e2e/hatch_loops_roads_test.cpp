// The loops of an R14 HATCH whose regions have arc edges close: each edge, read from the printed
// numbers as a reader computes its ends, ends where the next begins (a loop that does not close
// is left unfilled by LibreCAD and read as lines by GDAL/OGR). Arcs either way round, a whole
// turn, one of 300 degrees, and one whose ends the grid puts off one circle, with and without a
// rotation, on every road. The drawing also passes ezdxf's audit and, unrotated, KLayout's XOR.
#include <gtest/gtest.h>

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
    {"whole_turn", "G75*\nG36*\nX3000Y1234D02*\nG03X3000Y1234I-3000J-1234D01*\nG37*\n"},
    // 300 degrees about (0, 0), closed by its chord.
    {"turn_of_300_degrees", "G75*\nG36*\nX2165Y1250D02*\nG03X2165Y-1250I-2165J-1250D01*\nG01X2165Y1250D01*\nG37*\n"},
    // A half disc whose start is 0.0004 nearer the centre than its end.
    {"ends_off_one_circle",
     "G01*\nG36*\nX0Y5000D02*\nX0Y0D01*\nG75G03X10000Y0I4998J3D01*\nG01X10000Y5000D01*\nX0Y5000D01*\nG37*\n"},
};

const char* const kRotations[] = {"", "-r:30", "-r:-107.5"};

struct Case {
    Region region;
    std::string rotation;
    Road road;
};

std::string case_name(const Case& c) {
    std::string r = c.rotation.empty() ? "unrotated" : "rotated_" + c.rotation.substr(3);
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
    const oracles::HatchLoops h = oracles::hatch_loops(slurp(s.at("board14.dxf")));
    EXPECT_GE(h.hatches, 1);
    EXPECT_GE(h.arc_edges, 1);
    EXPECT_EQ(h.open_loops, 0) << "of " << h.loops << " loops; widest gap " << h.max_gap;
    EXPECT_LE(h.max_gap, 1e-9);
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

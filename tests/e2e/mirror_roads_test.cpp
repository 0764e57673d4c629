// The mirror parameter on every road: %MI with both axes, or with one of them alone (the other
// then mirrors nothing, as the format has it), mirrors the trace and turns its arc the other way
// where exactly one axis is mirrored. Judged by KLayout against the mirrored drawing written out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Road;
using corpus::road_name;
using corpus::Scratch;
using corpus::slurp;

struct Mirror {
    const char* name;
    const char* param;  // the statement, as written
    int sx, sy;         // the signs it gives X and Y
};

const Mirror kMirrors[] = {
    {"a_and_b", "%MIA1B0*%", -1, 1},
    {"a_alone", "%MIA1*%", -1, 1},
    {"b_alone", "%MIB1*%", 1, -1},
    {"b_before_a", "%MIB1A1*%", -1, -1},
    {"a_alone_after_both", "%MIA1B1*%\nX0Y0D02*\n%MIA1*%", -1, 1},
};

// A trace from (1, 0.5) to (2, 0.5), then a clockwise half circle to (3, 0.5), in format 2.4,
// with the signs given to each axis; an arc mirrored in one axis alone runs counter-clockwise.
std::string trace(int sx, int sy) {
    auto n = [](int sign, int v) { return std::to_string(sign * v); };
    return "D10*\nG01*\nX" + n(sx, 10000) + "Y" + n(sy, 5000) + "D02*\nX" + n(sx, 20000) + "Y" + n(sy, 5000) +
           "D01*\nG75*\n" + (sx * sy > 0 ? "G02" : "G03") + "X" + n(sx, 30000) + "Y" + n(sy, 5000) + "I" +
           n(sx, 5000) + "J0D01*\n";
}

struct Case {
    Mirror mirror;
    Road road;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.mirror.name << "_" << road_name(c.road); }

class MirrorRoads : public ::testing::TestWithParam<Case> {};

TEST_P(MirrorRoads, MirroredAsTheStatementSays) {
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
    const Case& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_road_job(s, c.road, std::string(c.mirror.param) + "\n" + trace(1, 1)))
        << slurp(s.at("chords.gbr.log"));
    // What the engine must draw, without a mirror statement, its arc as fine chords.
    ASSERT_TRUE(corpus::write_text(s.at("mirrored.gbr"), "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n" +
                                                             trace(c.mirror.sx, c.mirror.sy) + "M02*\n"));
    ASSERT_TRUE(corpus::chords_copy(s.at("mirrored.gbr"), s.at("mirrored-chords.gbr")));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-we", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}), 0)
        << slurp(s.at("engine.out"));
    double raw = -1.0;
    std::string detail;
    const double ratio =
        corpus::xor_ratio(s.path(), s.at("mirrored-chords.gbr"), s.at("board.dxf"), "in", "TOP", &raw, &detail);
    EXPECT_GE(ratio, 0.0) << detail;
    EXPECT_LE(ratio, 1e-3) << "raw " << raw << "; " << detail;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Mirror& m : kMirrors)
        for (Road r : corpus::kEveryRoad) out.push_back({m, r});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Statements, MirrorRoads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.mirror.name) + "_" + road_name(i.param.road);
                         });

}  // namespace

// Region outlines left open at G37 and outlines holding full circles, read directly and converted
// (a format the reader cannot take goes through the rewrite utility and the converter), in both
// flavours: KLayout's XOR of each drawing against the Gerber with its arcs as fine chords.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Scratch;
using corpus::slurp;

enum class Road { Direct, Converted };

struct Row {
    std::string name;
    std::string body;  // RS-274X blocks in format 2.4 (units of 0.0001 inch), without header and M02
    std::vector<std::string> options{};
};

struct Case {
    Row row;
    Road road;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.row.name << (c.road == Road::Direct ? " direct" : " converted"); }

// A large outline along a zigzag of 4400 points, then up and back, ending open: the polygon
// cutter takes it with -chop, and the rewrite utility breaks it into pieces first.
std::string zigzag_open() {
    std::string b = "G36*X0Y0D02*G01";
    for (int i = 1; i < 4400; ++i) b += "X" + std::to_string(4 * i) + "Y" + std::to_string(i % 2 * 50) + "D01*";
    return b + "X20000Y10000D01*X0Y10000D01*G37*";
}

std::vector<Row> rows() {
    return {
        // Left open: the closing edge runs from the last point to the first.
        {"open_after_an_arc_and_a_line", "G75*G36*X0Y0D02*X10000Y0D01*G03X10000Y10000I0J5000D01*G01X0Y10000D01*G37*"},
        {"open_after_an_arc", "G75*G36*X0Y0D02*X10000Y0D01*G03X10000Y10000I0J5000D01*G37*"},
        // A D02 inside the region ends the contour before it, open too.
        {"two_open_contours",
         "G75*G36*X0Y0D02*X10000Y0D01*G03X10000Y10000I0J5000D01*G01X0Y10000D01*"
         "X20000Y0D02*X30000Y0D01*G03X30000Y10000I0J5000D01*G37*"},
        // Arcs of a repeat are held until the path ends.
        {"open_outlines_in_a_repeat",
         "%SRX2Y1I2.0J0*%G75*G36*X0Y0D02*X10000Y0D01*G03X10000Y10000I0J5000D01*G37*"
         "G36*G01X0Y12000D02*X10000Y12000D01*G03X10000Y22000I0J5000D01*G01X0Y22000D01*G37*%SR*%"},
        {"open_outline_cut_into_pieces", zigzag_open(), {"-chop"}},
        // A cut-in to a clockwise full circle is a round hole; a counter-clockwise one on the
        // edge bulges out.
        {"full_circle_cut_in",
         "G75*G36*X0Y0D02*X20000Y0D01*X20000Y20000D01*X15000Y20000D01*X15000Y10000D01*"
         "G02X15000Y10000I-5000J0D01*G01X15000Y20000D01*X0Y20000D01*X0Y0D01*G37*"},
        {"full_circle_on_the_edge",
         "G75*G36*X0Y0D02*X20000Y0D01*X20000Y10000D01*X15000Y10000D01*G03X15000Y10000I-5000J0D01*"
         "G01X0Y10000D01*X0Y0D01*G37*"},
    };
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Row& r : rows())
        for (Road road : {Road::Direct, Road::Converted}) out.push_back({r, road});
    return out;
}

const char* const kHeader24 = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n";
const char* const kHeader46 = "%FSLAX46Y46*%\n%MOIN*%\n%ADD10C,0.010*%\n";



class OutlineRoads : public ::testing::TestWithParam<Case> {};

TEST_P(OutlineRoads, DrawnAsTheGerberHasIt) {
    const Case& c = GetParam();
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const bool direct = c.road == Road::Direct;
    const std::string data = direct ? kHeader24 + c.row.body : kHeader46 + corpus::widen_coordinates(c.row.body, 2);
    ASSERT_TRUE(corpus::write_text(s.at("a.gbr"), data + "M02*\n"));
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=L1\n[L1]\nlayer=TOP,a.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), direct ? "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\n"
                                                : "APTUNITS inch\n"));
    ASSERT_TRUE(corpus::write_text(s.at("expect.gbr"), kHeader24 + c.row.body + "M02*\n"));
    ASSERT_TRUE(corpus::chords_copy(s.at("expect.gbr"), s.at("chords.gbr"))) << slurp(s.at("chords.gbr.log"));
    for (const std::string flavour : {"r12", "r14"}) {
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board.apt", "-out:" + flavour + ".dxf"};
        if (flavour == "r14") args.push_back("-r14");
        args.insert(args.end(), c.row.options.begin(), c.row.options.end());
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << flavour << ": " << slurp(s.at("engine.out"));
        corpus::expect_audit_passes(s.at(flavour + ".dxf"));
        std::string detail;
        EXPECT_LE(corpus::xor_ratio(s.path(), s.at("chords.gbr"), s.at(flavour + ".dxf"), "in", "", nullptr,
                                    &detail),
                  1e-3)
            << flavour << ": " << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, OutlineRoads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return i.param.row.name + (i.param.road == Road::Direct ? "_read_directly" : "_converted");
                         });

}  // namespace

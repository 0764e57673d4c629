// The drawing's unit in the header, in inch and mm, read as it stands and through the
// pre-pass: R14 states it as $MEASUREMENT (0 inch, 1 metric), which G-code tools read in
// place of their mm default; R12 has no such variable and keeps only the unit comment,
// which KLayout's oracle reads. Judged by the tags and by ezdxf's reading of the header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Scratch;
using corpus::slurp;
using corpus::Tags;

struct Unit {
    const char* name;
    const char* apt;      // the aperture file read as it stands
    const char* apt_unit; // the aperture file of the pre-pass: the unit alone
    const char* gerber;   // a trace of 0.5 inch or 10 mm, in a format the reader takes
    const char* prepass;  // the same in a format only the pre-pass takes
    const char* comment;  // the unit comment
    int measurement;
};

const Unit kUnits[] = {
    {"inch", "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\n", "APTUNITS inch\n",
     "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX5000Y0D01*\nM02*\n",
     "%FSLAX46Y46*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX500000Y0D01*\nM02*\n", "DXF Unit: INCH", 0},
    {"mm", "APTUNITS mm\nFORMAT 3.3\nSUPPRESS LEADING\nD10 0.254 d Round\n", "APTUNITS mm\n",
     "%FSLAX33Y33*%\n%MOMM*%\n%ADD10C,0.254*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n",
     "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.254*%\nD10*\nX0Y0D02*\nX10000000Y0D01*\nM02*\n", "DXF Unit: MM", 1},
};

struct Case {
    Unit unit;
    bool prepass;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.unit.name << (c.prepass ? "_prepass" : "_as_it_stands"); }

// The value after the header variable's name, "" when the header has none.
std::string header_value(const Tags& t, const char* name, int* group) {
    for (size_t i = 0; i + 1 < t.size() && t[i] != Tags::value_type{0, "ENDSEC"}; ++i) {
        if (t[i] != Tags::value_type{9, name}) continue;
        *group = t[i + 1].first;
        return t[i + 1].second;
    }
    return "";
}

class DrawingUnit : public ::testing::TestWithParam<Case> {};

TEST_P(DrawingUnit, R14StatesItsUnitAndR12KeepsTheComment) {
    const Case& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), c.prepass ? c.unit.prepass : c.unit.gerber));
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=L1\n\n[L1]\nlayer=TOP,top.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), c.prepass ? c.unit.apt_unit : c.unit.apt));
    for (const bool r14 : {false, true}) {
        const std::string dxf = r14 ? "board14.dxf" : "board.dxf";
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf};
        if (r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << dxf << "\n" << slurp(s.at("engine.out"));
        const Tags t = corpus::dxf_tags(slurp(s.at(dxf)));
        bool comment = false;
        for (const auto& tag : t) comment = comment || tag == Tags::value_type{999, c.unit.comment};
        EXPECT_TRUE(comment) << dxf << " lacks the comment " << c.unit.comment;
        int group = 0;
        const std::string m = header_value(t, "$MEASUREMENT", &group);
        if (r14) {
            ASSERT_FALSE(m.empty()) << dxf << " states no unit";
            EXPECT_EQ(group, 70) << dxf;
            EXPECT_EQ(std::stoi(m), c.unit.measurement) << dxf;
        } else {
            EXPECT_EQ(m, "") << dxf << ": R12 has no $MEASUREMENT";
        }
        EXPECT_EQ(corpus::count_of(slurp(s.at(dxf)), "$INSUNITS"), 0u) << dxf << ": not an R14 variable";

        if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) continue;
        const std::string report = s.at(dxf + ".json");
        EXPECT_EQ(corpus::ezdxf_audit(s.at(dxf), report), 0) << slurp(report);
        const std::string json = slurp(report);
        const std::string want = r14 ? "\"$MEASUREMENT\": " + std::to_string(c.unit.measurement) : "\"$MEASUREMENT\": null";
        EXPECT_NE(json.find(want), std::string::npos) << dxf << " as ezdxf reads it:\n" << json;
    }
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Unit& u : kUnits)
        for (bool p : {false, true}) out.push_back({u, p});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Units, DrawingUnit, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.unit.name) + (i.param.prepass ? "_prepass" : "_as_it_stands");
                         });

}  // namespace

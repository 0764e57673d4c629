// Aperture sizes off the grid of the coordinate format, through the engine on every road: each
// shape flashed and both kinds of pen drawn at the size the aperture definitions give, in both
// flavours, judged by KLayout against the RS-274X original and by ezdxf's audit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::slurp;

enum class Road { Direct, Rewritten, Converted };

struct Row {
    const char* name;
    Road road;
    bool blocks;   // flashes as block references (the default) or drawn in place
    double scale;  // -s:
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Format 2.2 (0.01 inch), whose grid is coarse beside these sizes: cut to it, each would change
// by 0.002 to 0.004 inch (25 to 51 um a side). A database unit is 0.001 inch, so the drawing
// keeps them exactly, their halves too (the octagon's corners to half a unit).
struct Aperture {
    int dcode;
    char rs274x;                  // its RS-274X template
    std::vector<double> lengths;  // its modifiers that are lengths, inch
    const char* apt;              // the shape part of its aperture-file line (scaled by -s: alone)
};
const std::vector<Aperture> kApertures = {
    {10, 'C', {0.034}, "Round"},
    {11, 'R', {0.046, 0.046}, "Square"},
    {12, 'R', {0.064, 0.028}, "Rect 0.064 0.028"},
    {13, 'O', {0.072, 0.034}, "Oblong 0.072 0.034"},
    {14, 'O', {0.026, 0.058}, "Oblong 0.026 0.058"},
    {15, 'P', {0.084}, "Octagon"},
    {16, 'C', {0.086, 0.044}, "Donut 0.086 0.044"},
    {17, 'C', {0.026}, "Round"},                     // the round pen
    {18, 'R', {0.046, 0.022}, "Rect 0.046 0.022"},  // the rectangular pen (-we)
};

// In hundredths of an inch, scaled by k: every flashing aperture in a row, then traces.
std::string body(int k) {
    auto at = [k](int x, int y) { return "X" + std::to_string(x * k) + "Y" + std::to_string(y * k); };
    std::string b = "G01*\n";
    for (int d = 10; d <= 16; ++d) b += "D" + std::to_string(d) + "*" + at((d - 10) * 50, 0) + "D03*\n";
    b += "D17*" + at(0, 50) + "D02*" + at(100, 50) + "D01*" + at(150, 100) + "D01*\n";
    b += "D18*" + at(0, 150) + "D02*" + at(100, 150) + "D01*" + at(100, 200) + "D01*\n";
    return b + "M02*\n";
}

// The definitions with their lengths times k (the expectation of a run with -s:).
std::string add_lines(double k) {
    std::string out;
    for (const Aperture& a : kApertures) {
        out += "%ADD" + std::to_string(a.dcode) + a.rs274x + ",";
        for (std::size_t i = 0; i < a.lengths.size(); ++i) {
            char v[32];
            std::snprintf(v, sizeof v, "%s%.4f", i ? "X" : "", a.lengths[i] * k);
            out += v;
        }
        out += std::string(a.rs274x == 'P' ? "X8X22.5" : "") + "*%\n";
    }
    return out;
}

class ApertureSizeRoads : public ::testing::TestWithParam<Row> {};

TEST_P(ApertureSizeRoads, EveryShapeAndPenAtItsOwnSize) {
    const Row& r = GetParam();
    corpus::Scratch s;
    ASSERT_FALSE(s.path().empty());
    const bool prepass = r.road != Road::Direct;
    // The rewritten road reads the file in format 4.7, five decimals more: each number gains five zeros.
    const std::string fs = r.road == Road::Rewritten ? "%FSLAX47Y47*%" : "%FSLAX22Y22*%";
    const std::string data = r.road == Road::Rewritten ? corpus::widen_coordinates(body(1), 5) : body(1);
    ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), fs + "%MOIN*%\n" + add_lines(1) + data));
    std::string sections = "L1", layers = "[L1]\nlayer=TOP,top.gbr\n";
    if (r.road == Road::Converted) {
        // A companion in format 4.7 sends the whole job, this file as it stands too, through the converter.
        sections += ",L2";
        layers += "[L2]\nlayer=OTHER,other.gbr\n";
        ASSERT_TRUE(corpus::write_text(s.at("other.gbr"), slurp(std::string(VANTREL_FIXTURES) + "/prepass/fs47.gbr")));
    }
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
    std::string apt = "APTUNITS inch\n";
    if (!prepass) {
        apt += "FORMAT 2.2\nSUPPRESS LEADING\n";
        if (!r.blocks) apt += "FLASH off\n";
        for (const Aperture& a : kApertures) {
            char line[96];
            std::snprintf(line, sizeof line, "D%d %.3f d %s\n", a.dcode, a.lengths[0], a.apt);
            apt += line;
        }
    }
    ASSERT_TRUE(corpus::write_text(s.at("job.apt"), apt));

    char scale[32];
    std::snprintf(scale, sizeof scale, "-s:%g", r.scale);
    const std::string expect = s.at("expect.gbr");
    ASSERT_TRUE(corpus::write_text(expect, "%FSLAX22Y22*%%MOIN*%\n" + add_lines(r.scale) +
                                               body(static_cast<int>(r.scale))));
    for (const bool r14 : {false, true}) {
        SCOPED_TRACE(r14 ? "R14" : "R12");
        const std::string out = r14 ? "out14.dxf" : "out.dxf";
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:job.apt", "-out:" + out, "-we"};
        if (r.scale != 1) args.push_back(scale);
        if (r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << slurp(s.at("engine.out"));
        corpus::expect_audit_passes(s.at(out));
        if (!corpus::oracles_wanted() || !corpus::have_klayout()) continue;
        double raw = -1;
        std::string detail;
        EXPECT_LE(corpus::xor_ratio(s.path(), expect, s.at(out), "in", "TOP", &raw, &detail), 1e-3) << detail;
        // Without the opening too: a cut to a grid finer than 0.01 would leave slivers it removes.
        EXPECT_LE(raw, 2e-3) << detail;
    }
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
}

INSTANTIATE_TEST_SUITE_P(Roads, ApertureSizeRoads,
                         ::testing::Values(Row{"read_directly", Road::Direct, true, 1},
                                           Row{"read_directly_flashes_in_place", Road::Direct, false, 1},
                                           Row{"read_directly_at_scale_2", Road::Direct, true, 2},
                                           Row{"rewritten_and_converted", Road::Rewritten, true, 1},
                                           Row{"converted_as_it_stands", Road::Converted, true, 1}),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace

// Single-quadrant arcs through the engine on every road (read directly, rewritten and
// converted, converted as they stand), in both flavours: every quadrant and every axis
// crossing in both senses, as traces and as region outlines, each arc about its own centre
// in the drawing, and the whole judged by KLayout against the RS-274X with fine chords. An
// arc back to its start draws the dot of a zero-length draw, or with G75 a whole circle.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::quote;
using corpus::Road;
using corpus::Scratch;
using corpus::slurp;

constexpr double kPi = 3.14159265358979323846;

// Counter-clockwise from s to e about the origin, radius 2500 (0.25 inch); each is drawn
// this way and back clockwise.
struct Quarter {
    const char* name;
    int sx, sy, ex, ey;
};

const Quarter kQuarters[] = {
    {"first quadrant", 2400, 700, 700, 2400},
    {"second quadrant", -700, 2400, -2400, 700},
    {"third quadrant", -2400, -700, -700, -2400},
    {"fourth quadrant", 700, -2400, 2400, -700},
    {"across +Y", 1500, 2000, -1500, 2000},
    {"across -X", -2000, 1500, -2000, -1500},
    {"across -Y", -1500, -2000, 1500, -2000},
    {"across +X", 2000, -1500, 2000, 1500},
    {"across +Y, most of it beyond", 700, 2400, -2000, 1500},
    {"across -Y, most of it beyond", -700, -2400, 2000, -1500},
    {"across +Y, most of it before", 1500, 2000, -700, 2400},
    {"across +X, most of it before", 2000, -1500, 2400, 700},
};

// One drawn arc: its centre in the drawing, inch.
struct Drawn {
    std::string what;
    double cx, cy, turn;  // turn in degrees
};

std::string xy(long x, long y) { return "X" + std::to_string(x) + "Y" + std::to_string(y); }

// The body in format 2.4 (RS-274D blocks, also the RS-274X copy's), with what it should draw.
// Each arc stands about its own centre on a grid of 1 inch: traces in the lower rows,
// regions (the arc closed by its chord) in the upper ones.
std::string body(std::vector<Drawn>* drawn) {
    std::string g = "G74*\n";
    int cell = 0;
    for (int region = 0; region < 2; ++region)
        for (const Quarter& q : kQuarters)
            for (int cw = 0; cw < 2; ++cw, ++cell) {
                const long cx = (cell % 8) * 10000, cy = (cell / 8) * 10000;
                const long sx = cx + (cw ? q.ex : q.sx), sy = cy + (cw ? q.ey : q.sy);
                const long ex = cx + (cw ? q.sx : q.ex), ey = cy + (cw ? q.sy : q.ey);
                const std::string arc = std::string(cw ? "G02" : "G03") + xy(ex, ey) + "I" +
                                        std::to_string(std::labs(sx - cx)) + "J" + std::to_string(std::labs(sy - cy)) +
                                        "D01*\n";
                if (region)
                    g += "G36*\nG01" + xy(sx, sy) + "D02*\n" + arc + "G01" + xy(sx, sy) + "D01*\nG37*\n";
                else
                    g += "D10*\nG01" + xy(sx, sy) + "D02*\n" + arc;
                const double turn = std::fmod(std::atan2(q.ey, q.ex) - std::atan2(q.sy, q.sx) + 2 * kPi, 2 * kPi);
                drawn->push_back({std::string(q.name) + (cw ? " clockwise" : "") + (region ? " region" : " trace"),
                                  cx / 10000.0, cy / 10000.0, turn * 180 / kPi});
            }
    // Back to its start: a dot of D10 where the arc would stand; with G75 a whole circle.
    g += "D10*\nG01X0Y70000D02*\nG03X0Y70000I2500J0D01*\nG01X10000Y70000D02*\nG02X10000Y70000I0J2500D01*\n"
         "G75*\nG01X20000Y70000D02*\nG03X20000Y70000I-2500J0D01*\n";
    return g;
}

// The arcs of a drawing as dxf_arcs.py prints them.
std::vector<std::string> arcs_of(const Scratch& s, const std::string& dxf) {
    const std::string out = s.at(dxf + ".arcs");
    corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_arcs.py") + " " +
                quote(s.at(dxf)) + " > " + quote(out) + " 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(slurp(out));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string fixed4(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", std::round(v * 1e4) / 1e4 + 0.0);
    return b;
}

class SingleQuadrantRoads : public ::testing::TestWithParam<Road> {};

TEST_P(SingleQuadrantRoads, EveryArcAboutItsOwnCentre) {
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing, or VANTREL_ORACLES=0";
    const Road road = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::vector<Drawn> drawn;
    ASSERT_TRUE(corpus::write_road_job(s, road, body(&drawn))) << slurp(s.at("chords.gbr.log"));
    for (const char* flavour : {"r12", "r14"}) {
        SCOPED_TRACE(flavour);
        const std::string dxf = std::string(flavour) + ".dxf";
        // -we: traces with their round ends, as the RS-274X copy has them.
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf, "-we"};
        if (std::string(flavour) == "r14") args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << slurp(s.at("engine.out"));
        corpus::expect_audit_passes(s.at(dxf));
        const std::vector<std::string> arcs = arcs_of(s, dxf);
        for (const Drawn& d : drawn) {
            const std::string at = fixed4(d.cx) + "," + fixed4(d.cy) + " r0.2500 t" + fixed4(d.turn);
            int bulges = 0, edges = 0;
            for (const std::string& a : arcs) {
                bulges += a == "bulge " + at;
                edges += a == "edge " + at;
            }
            const bool region = d.what.find("region") != std::string::npos;
            EXPECT_EQ(bulges, 1) << d.what << ": no arc " << at << " in\n" << slurp(s.at(dxf + ".arcs"));
            EXPECT_EQ(edges, region && std::string(flavour) == "r14" ? 1 : 0) << d.what << " " << at;
        }
        const std::string expanded = s.at(dxf + ".expanded");
        corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_expand.py") + " " +
                    quote(s.at(dxf)) + " > " + quote(expanded) + " 2>&1");
        const std::string shapes = slurp(expanded);
        for (const char* dot : {"disc 0.0000,7.0000 d0.0050 w0.0050", "disc 1.0000,7.0000 d0.0050 w0.0050",
                                "disc 1.7500,7.0000 d0.5000 w0.0100"})
            EXPECT_NE(shapes.find(dot), std::string::npos) << dot << " missing from\n" << shapes;
        if (!corpus::have_klayout()) continue;
        std::string detail;
        EXPECT_LE(corpus::xor_ratio(s.path(), s.at("chords.gbr"), s.at(dxf), "in", "TOP", nullptr, &detail), 1e-3)
            << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, SingleQuadrantRoads, ::testing::ValuesIn(corpus::kEveryRoad), corpus::road_test_name);

}  // namespace

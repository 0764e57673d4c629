// Circular draws at their limits through the engine on every road (read directly, rewritten and
// converted, converted as they stand), in both flavours and, read directly, unfilled: arcs just
// short of a whole turn, or of three quarters, drawn in pieces that keep to their own circle;
// circular draws without a centre offset (a draw left in G02 or G03) drawn as the line to their
// end; a whole circle of no radius drawn as the aperture's dot. Judged by the bulges, dots and
// limits of the drawing, and by KLayout against the RS-274X with its arcs as fine chords.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::quote;
using corpus::Road;
using corpus::Scratch;
using corpus::slurp;

// Format 2.4, units of 0.0001 inch; -we gives the traces the round ends of the RS-274X.
const char* const kBody =
    // Traces. Just short of a whole turn clockwise, the end 0.0002 inside the circle and 0.0001
    // across from the start: one bulge drew a circle of radius 1.35 about (0, -1.21).
    "D10*G75*G01X6060Y0D02*G02X6058Y1I-6060J0D01*"
    // Counter-clockwise 0.38 degrees short, radius 0.15 (as pcb 1.6 writes its circles).
    "G01X21500Y0D02*G03X21500Y-10I-1500J0D01*"
    // Three quarters.
    "G01X45000Y0D02*G03X40000Y-5000I-5000J0D01*"
    // No centre offset, in both quadrant modes: straight lines.
    "G01X60000Y0D02*G02X65000Y3000D01*G01X60000Y5000D02*G74*G03X65000Y8000I0J0D01*G75*"
    // Regions: just short of a whole turn both ways, closed by the line back at G37.
    "G01*G36*X6060Y20000D02*G02X6059Y20030I-6060J0D01*G37*"
    "G01*G36*X21500Y20000D02*G03X21500Y19990I-1500J0D01*G37*"
    // A draw left in G03 after an arc, as in gerbv's test-polygon-fill-1: the line back.
    "G01*G36*X40000Y20000D02*X42000Y20000D01*G03X42000Y22000I0J1000D01*X40000Y22000D01*G37*"
    // A whole circle of no radius inside a region adds nothing.
    "G01*G36*X60000Y20000D02*X62000Y20000D01*G03X62000Y20000I0J0D01*G01X62000Y22000D01*X60000Y22000D01*G37*"
    // A whole circle of no radius, and a draw left in G02 back to its start: dots.
    "G01X80000Y0D02*G03X80000Y0I0J0D01*G01X80000Y5000D02*G02X80000Y5000D01*"
    // The same in a repeat, whose arcs wait in the path buffer until the path ends.
    "%SRX2Y1I1.5J0*%G01X6060Y40000D02*G02X6058Y40001I-6060J0D01*"
    "G01X20000Y40000D02*G03X25000Y43000D01*G01X20000Y45000D02*G03X20000Y45000I0J0D01*"
    "G01*G36*X0Y50000D02*X2000Y50000D01*G03X2000Y52000I0J1000D01*X0Y52000D01*G37*%SR*%";

// The arcs drawn, inch: centre, radius and turn in degrees. Unfilled, a trace's arc is drawn as
// its two sides, half the pen's width of 0.010 off.
struct Drawn {
    const char* what;
    double cx, cy, r, turn;
    bool region;
};

constexpr double kHalfPen = 0.005;

const Drawn kArcs[] = {
    {"clockwise trace short of a whole turn", 0, 0, 0.6059, 359.99, false},
    {"counter-clockwise trace short of a whole turn", 2, 0, 0.15, 359.618, false},
    {"three quarters", 4, 0, 0.5, 270, false},
    {"clockwise region short of a whole turn", 0, 2, 0.60595, 359.717, true},
    {"counter-clockwise region short of a whole turn", 2, 2, 0.15, 359.618, true},
    {"region's half circle", 4.2, 2.1, 0.1, 180, true},
};

// The dots of -we's round ends (a disc by its centre, size and width) that the drawing must hold.
const char* const kDots[] = {"disc 8.0000,0.0000 d0.0050 w0.0050", "disc 8.0000,0.5000 d0.0050 w0.0050",
                             "disc 2.0000,4.5000 d0.0050 w0.0050", "disc 3.5000,4.5000 d0.0050 w0.0050"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// What a helper script prints for a drawing.
std::string script_output(const Scratch& s, const char* script, const std::string& dxf, const char* ext,
                          const char* option = "") {
    const std::string out = s.at(dxf + ext);
    corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/" + script) + " " +
                quote(s.at(dxf)) + " " + option + " > " + quote(out) + " 2>&1");
    return slurp(out);
}

// One line of dxf_arcs.py: "bulge|edge CX,CY rR tT".
struct Piece {
    std::string kind;
    double cx = 0, cy = 0, r = 0, turn = 0;
};

bool parse(const std::string& line, Piece* p) {
    char kind[16] = {};
    if (std::sscanf(line.c_str(), "%15s %lf,%lf r%lf t%lf", kind, &p->cx, &p->cy, &p->r, &p->turn) != 5) return false;
    p->kind = kind;
    return true;
}

bool on(const Piece& p, const Drawn& d, double side) {
    return std::hypot(p.cx - d.cx, p.cy - d.cy) < 6e-4 && std::fabs(p.r - d.r - side) < 6e-4;
}

// The drawings of one road: both flavours; read directly also unfilled (FLASH tff), where traces
// are outlines with round caps.
struct Output {
    const char* name;
    bool r14, unfilled;
};

std::vector<Output> outputs_of(Road road) {
    std::vector<Output> runs = {{"r12", false, false}, {"r14", true, false}};
    if (road == Road::Direct) runs.push_back({"unfilled", false, true});
    return runs;
}

// The n numbers of a JSON text that follow key, whatever stands between them ("," "]" "[").
bool numbers_after(const std::string& text, const char* key, double* v, int n) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const char* p = text.c_str() + at + std::strlen(key);
    for (int i = 0; i < n; ++i) {
        while (*p == ',' || *p == ' ' || *p == '[' || *p == ']') ++p;
        char* end = nullptr;
        v[i] = std::strtod(p, &end);
        if (end == p) return false;
        p = end;
    }
    return true;
}

class CircularDrawRoads : public ::testing::TestWithParam<Road> {};

TEST_P(CircularDrawRoads, DrawnAsTheGerberHasThem) {
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing, or VANTREL_ORACLES=0";
    const Road road = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_road_job(s, road, kBody)) << slurp(s.at("chords.gbr.log"));
    for (const Output& run : outputs_of(road)) {
        SCOPED_TRACE(run.name);
        const std::string dxf = std::string(run.name) + ".dxf";
        std::string apt = "board";
        if (run.unfilled) {
            apt = "unfilled.apt";
            ASSERT_TRUE(corpus::write_text(s.at(apt), slurp(s.at("board.apt")) + "FLASH tff\n"));
        }
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:" + apt, "-out:" + dxf, "-we"};
        if (run.r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << slurp(s.at("engine.out"));
        corpus::expect_audit_passes(s.at(dxf));
        // Every bulge keeps to a circle drawn, turning at most a quarter; their turns add up
        // to the arc's. A hatch edge is an arc by centre and radius: one per region arc.
        const std::string listed = script_output(s, "dxf_arcs.py", dxf, ".arcs");
        const std::size_t n = std::size(kArcs);
        std::vector<double> bulges(2 * n, 0.0), edges(n, 0.0);
        for (const std::string& line : lines_of(listed)) {
            Piece p;
            ASSERT_TRUE(parse(line, &p)) << line;
            // An outline's round caps: half circles of the pen.
            if (run.unfilled && std::fabs(p.r - kHalfPen) < 1e-4 && std::fabs(p.turn - 180) < 1e-3) continue;
            std::size_t k = 0, side = 0;
            for (; k < n; ++k) {
                const bool sides = run.unfilled && !kArcs[k].region;
                if (sides ? on(p, kArcs[k], -kHalfPen) || on(p, kArcs[k], kHalfPen) : on(p, kArcs[k], 0)) break;
            }
            if (k == n) {
                ADD_FAILURE() << "an arc on no circle drawn: " << line;
                continue;
            }
            side = p.r > kArcs[k].r ? n : 0;
            if (p.kind == "edge") {
                edges[k] += p.turn;
                continue;
            }
            EXPECT_LE(p.turn, kArcs[k].turn <= 180 ? 180.0001 : 90.0001) << kArcs[k].what << ": " << line;
            bulges[k + side] += p.turn;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const bool sides = run.unfilled && !kArcs[k].region;
            if (sides) {
                // Each side of the outline turns as far as the arc.
                EXPECT_NEAR(bulges[k], kArcs[k].turn, 0.01) << kArcs[k].what << ", inner side\n" << listed;
                EXPECT_NEAR(bulges[k + n], kArcs[k].turn, 0.01) << kArcs[k].what << ", outer side\n" << listed;
            } else {
                EXPECT_NEAR(bulges[k] + bulges[k + n], kArcs[k].turn, 0.01) << kArcs[k].what << "\n" << listed;
            }
            const bool edge = kArcs[k].region && run.r14;
            EXPECT_NEAR(edges[k], edge ? kArcs[k].turn : 0.0, 0.01) << kArcs[k].what << "\n" << listed;
        }
        // Unfilled, a draw of no length draws nothing, dot or line alike.
        if (!run.unfilled) {
            const std::string shapes = script_output(s, "dxf_expand.py", dxf, ".expanded");
            for (const char* dot : kDots)
                EXPECT_NE(shapes.find(dot), std::string::npos) << dot << " missing from\n" << shapes;
        }
        // What the drawing draws stays within its limits (to two file units: the limits
        // take the arc's mean radius, its pieces run from the start's radius to the end's).
        const std::string probe = script_output(s, "dxf_probe.py", dxf, ".probe", "--extents");
        double lo[2] = {}, hi[2] = {}, drawn[4] = {};
        ASSERT_TRUE(numbers_after(probe, "\"$LIMMIN\": [", lo, 2) && numbers_after(probe, "\"$LIMMAX\": [", hi, 2) &&
                    numbers_after(probe, "\"extents\": [[", drawn, 4))
            << probe;
        for (int a = 0; a < 2; ++a) {
            EXPECT_GE(drawn[a], lo[a] - 2e-4) << probe;
            EXPECT_LE(drawn[2 + a], hi[a] + 2e-4) << probe;
        }
        if (!corpus::have_klayout()) continue;
        std::string detail;
        EXPECT_LE(corpus::xor_ratio(s.path(), s.at("chords.gbr"), s.at(dxf), "in", "TOP", nullptr, &detail), 1e-3)
            << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CircularDrawRoads, ::testing::ValuesIn(corpus::kEveryRoad), corpus::road_test_name);

}  // namespace

// What readers need before they draw anything, on every road and in both flavours: the
// header's $EXTMIN and $EXTMAX, the box of the drawing (the drawing limits; every copy of a
// repeat, turned by -r: and scaled by -s:), and in R14 the flags of every LWPOLYLINE, an
// open trace's 0 as well as a region outline's 1. Judged by the exact tags, by ezdxf's box
// of what is drawn and by its audit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Road;
using corpus::road_name;
using corpus::Scratch;
using corpus::slurp;
using corpus::Tags;

// A 3 x 2 repeat of an open trace, a flash and a triangular region; with the converter's
// other layer (fs47.gbr) inside its box. Copy (0, 0) spans -0.1 to 0.505 by -0.1 to 0.205,
// the repeat 1.0 more across and 0.4 more up.
const char* const kBody =
    "%SRX3Y2I0.5J0.4*%\nD10*\nG01*\nX1000Y1000D02*\nX3000Y1000D01*\nX5000Y2000D03*\n"
    "G36*\nX-1000Y-1000D02*\nX0Y-1000D01*\nX0Y0D01*\nX-1000Y-1000D01*\nG37*\n%SR*%\n";

struct Run {
    const char* name;
    std::vector<std::string> options;
    const char* extmin;  // "x y", as the header writes them; nullptr: checked against what is drawn
    const char* extmax;
};

const Run kRuns[] = {
    {"plain", {}, "-0.1 -0.1", "1.505 0.605"},
    {"quarter_turn", {"-r:90"}, "-0.605 -0.1", "0.1 1.505"},
    {"scaled", {"-s:2"}, "-0.2 -0.2", "3.01 1.21"},
    {"turned_30", {"-r:30"}, nullptr, nullptr},
};

// The header's point of a variable as "x y" with its z, "" when the header has none.
std::string header_point(const Tags& t, const char* name, std::string* z) {
    for (size_t i = 0; i + 3 < t.size() && t[i] != Tags::value_type{0, "ENDSEC"}; ++i) {
        if (t[i] != Tags::value_type{9, name}) continue;
        if (t[i + 1].first != 10 || t[i + 2].first != 20) return "malformed";
        if (z) *z = t[i + 3].first == 30 ? t[i + 3].second : "(none)";
        return t[i + 1].second + " " + t[i + 2].second;
    }
    return "";
}

// The index of a header variable's name, or -1.
long header_index(const Tags& t, const char* name) {
    for (size_t i = 0; i < t.size() && t[i] != Tags::value_type{0, "ENDSEC"}; ++i)
        if (t[i] == Tags::value_type{9, name}) return static_cast<long>(i);
    return -1;
}

struct Case {
    Run run;
    Road road;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.run.name << "_" << road_name(c.road); }

class ReaderHeader : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderHeader, ExtentsBoundTheDrawingAndEveryLwpolylineHasItsFlags) {
    const Case& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_road_job(s, c.road, kBody)) << slurp(s.at("chords.gbr.log"));
    for (const bool r14 : {false, true}) {
        const std::string dxf = r14 ? "board14.dxf" : "board.dxf";
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf};
        args.insert(args.end(), c.run.options.begin(), c.run.options.end());
        if (r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << dxf << "\n" << slurp(s.at("engine.out"));
        const std::string text = slurp(s.at(dxf));
        const Tags t = corpus::dxf_tags(text);

        // $EXTMIN and $EXTMAX, with their z, just before the limits. Here the limits' box is what
        // is drawn too: on the grid the two agree; turned, the limits are rounded to the nearest
        // grid line, the extents outward.
        std::string z0, z1;
        const std::string lo = header_point(t, "$EXTMIN", &z0), hi = header_point(t, "$EXTMAX", &z1);
        ASSERT_FALSE(lo.empty()) << dxf << " has no $EXTMIN";
        ASSERT_FALSE(hi.empty()) << dxf << " has no $EXTMAX";
        EXPECT_EQ(z0, "0") << dxf;
        EXPECT_EQ(z1, "0") << dxf;
        const std::string lim_lo = header_point(t, "$LIMMIN", nullptr), lim_hi = header_point(t, "$LIMMAX", nullptr);
        if (c.run.extmin) {
            EXPECT_EQ(lo, lim_lo) << dxf;
            EXPECT_EQ(hi, lim_hi) << dxf;
        } else {
            double e[4] = {}, l[4] = {};
            ASSERT_EQ(std::sscanf((lo + " " + hi).c_str(), "%lf %lf %lf %lf", &e[0], &e[1], &e[2], &e[3]), 4);
            ASSERT_EQ(std::sscanf((lim_lo + " " + lim_hi).c_str(), "%lf %lf %lf %lf", &l[0], &l[1], &l[2], &l[3]), 4);
            for (int k = 0; k < 4; ++k) {
                const double outward = k < 2 ? l[k] - e[k] : e[k] - l[k];
                EXPECT_GE(outward, 0.0) << dxf << " side " << k;
                EXPECT_LE(outward, 1e-5 + 1e-12) << dxf << " side " << k;
            }
        }
        const long at_min = header_index(t, "$EXTMIN"), at_max = header_index(t, "$EXTMAX");
        EXPECT_EQ(at_max, at_min + 4) << dxf;
        EXPECT_EQ(header_index(t, "$LIMMAX"), at_max + 4) << dxf;
        if (c.run.extmin) {
            EXPECT_EQ(lo, c.run.extmin) << dxf;
            EXPECT_EQ(hi, c.run.extmax) << dxf;
        }

        // The flags of each polyline: R14 writes them on every LWPOLYLINE, R12 only where set.
        int open = 0, closed = 0, unflagged = 0;
        const std::string type = r14 ? "LWPOLYLINE" : "POLYLINE";
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != Tags::value_type{0, type}) continue;
            std::string flags;
            for (size_t j = i + 1; j < t.size() && t[j].first != 0 && t[j].first != 10; ++j)
                if (t[j].first == 70) flags = t[j].second;
            if (flags.empty()) ++unflagged;
            if (flags == "     0") ++open;
            if (flags == "     1") ++closed;
        }
        if (r14) {
            EXPECT_EQ(unflagged, 0) << dxf;
            EXPECT_GE(open, 1) << dxf << ": the trace";
        } else {
            EXPECT_EQ(open, 0) << dxf;
            EXPECT_GE(unflagged, 1) << dxf << ": the trace";
        }
        EXPECT_GE(closed, 1) << dxf << ": the region's outline";

        if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) continue;
        corpus::expect_audit_passes(s.at(dxf));
        // What ezdxf draws (every copy placed, turned and scaled) lies inside the header's box.
        const std::string probe = s.at(dxf + ".probe");
        corpus::run("/usr/bin/python3 " + corpus::quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_probe.py") +
                    " " + corpus::quote(s.at(dxf)) + " --extents > " + corpus::quote(probe) + " 2>&1");
        const std::string json = slurp(probe);
        double drawn[4] = {}, box[4] = {};
        const size_t at = json.find("\"extents\": [[");
        ASSERT_NE(at, std::string::npos) << json;
        ASSERT_EQ(std::sscanf(json.c_str() + at, "\"extents\": [[%lf, %lf], [%lf, %lf]]", &drawn[0], &drawn[1],
                              &drawn[2], &drawn[3]),
                  4)
            << json;
        ASSERT_EQ(std::sscanf((lo + " " + hi).c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]), 4);
        // Whole database units of 0.00001 inch; ezdxf's box of a bulge reaches a little past its arc.
        for (int k = 0; k < 2; ++k) {
            EXPECT_LE(box[k], drawn[k] + 5e-5) << dxf << " " << json;
            EXPECT_GE(box[k + 2], drawn[k + 2] - 5e-5) << dxf << " " << json;
        }
        EXPECT_NE(json.find("\"header_extents\": {\"$EXTMIN\""), std::string::npos) << json;
    }
}

// The box of what is drawn, against the limits' box of the shapes' whole extents: a 2-degree
// arc of radius 5 (its circle spans 10 by 10), a disc whose edges fall between the grid lines of
// the drawing's resolution, a flash of an undefined D-code far off and one that the clip window
// leaves out, in a 2 x 1 repeat. Copy (0, 0) draws from about 0.09 to 1.048302, and 2.005 up
// without the window.
const char* const kDrawnBody =
    "%ADD11C,0.096604*%\n%SRX2Y1I2.0J0*%\nD11*\nX10000Y10000D03*\nD10*\nG75*\nG03*\nX1000Y1000D02*\n"
    "X970Y2745I-50000J0D01*\nG01*\nX10000Y20000D03*\nD77*\nX30000Y30000D03*\n%SR*%\n";

struct DrawnRun {
    const char* name;
    std::vector<std::string> options;
    const char* extmax;  // on the direct road (resolution 0.00001 inch), nullptr: not checked
};

const DrawnRun kDrawnRuns[] = {
    {"plain", {}, "3.04831 2.005"},
    {"window", {"-clip:win.txt"}, "3.04831 1.04831"},
    {"turned_30", {"-r:30"}, nullptr},
    {"turned_30_window", {"-r:30", "-clip:win.txt"}, nullptr},
    {"quarter_turn_scaled", {"-r:90", "-s:2"}, nullptr},
};

struct DrawnCase {
    DrawnRun run;
    Road road;
};

class DrawnBox : public ::testing::TestWithParam<DrawnCase> {};

// The header's box holds what the DXF draws (measured exactly, every copy exploded) and exceeds
// it by less than the drawing's resolution, a database unit: rounded outward to it.
TEST_P(DrawnBox, HeaderExtentsAreTheBoxOfWhatIsDrawnRoundedOutward) {
    const DrawnCase& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_road_job(s, c.road, kDrawnBody)) << slurp(s.at("chords.gbr.log"));
    // The window from -1 to 6.5 across and to 1.5 up, in the units of the data the engine reads.
    const bool direct = c.road == Road::Direct;
    // Read as it stands the file's own definitions do not count: the aperture file gives the disc.
    if (direct) {
        ASSERT_TRUE(corpus::write_text(s.at("board.apt"), slurp(s.at("board.apt")) + "D11 0.096604 d Round\n"));
    }
    ASSERT_TRUE(corpus::write_text(s.at("win.txt"), direct ? "1 -10000 -10000 65000 15000\n"
                                                            : "1 -1000000 -1000000 6500000 1500000\n"));
    const double resolution = direct ? 1e-5 : 1e-7;
    for (const bool r14 : {false, true}) {
        const std::string dxf = r14 ? "board14.dxf" : "board.dxf";
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf};
        args.insert(args.end(), c.run.options.begin(), c.run.options.end());
        if (r14) args.push_back("-r14");
        const int rc = corpus::run_vantrel(s.path(), args);
        ASSERT_TRUE(rc >= 0 && rc < 246) << dxf << " " << rc << "\n" << slurp(s.at("engine.out"));
        const Tags t = corpus::dxf_tags(slurp(s.at(dxf)));
        const std::string lo = header_point(t, "$EXTMIN", nullptr), hi = header_point(t, "$EXTMAX", nullptr);
        if (direct && c.run.extmax) {
            EXPECT_EQ(hi, c.run.extmax) << dxf;
        }

        if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) continue;
        const std::string probe = s.at(dxf + ".box");
        const std::string helper = std::string(VANTREL_SOURCE_DIR) + "/tests/oracles/drawn_box.py";
        corpus::run("/usr/bin/python3 " + corpus::quote(helper) + " " + corpus::quote(s.at(dxf)) + " > " +
                    corpus::quote(probe) + " 2>&1");
        const std::string json = slurp(probe);
        double d[4] = {}, h[4] = {};
        ASSERT_EQ(std::sscanf(json.c_str(), "{\"drawn\": [%lf, %lf, %lf, %lf], \"header\": [%lf, %lf, %lf, %lf]", &d[0],
                              &d[1], &d[2], &d[3], &h[0], &h[1], &h[2], &h[3]),
                  8)
            << json;
        // Outside by no more than a fraction of the resolution (what the DXF side derives from
        // the points as written: bulges, a turned array's steps), looser by less than it.
        const double out[4] = {h[0] - d[0], h[1] - d[1], d[2] - h[2], d[3] - h[3]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_LE(out[k], 0.25 * resolution) << dxf << " side " << k << " " << json;
            EXPECT_GE(out[k], -resolution * (1 + 1e-6)) << dxf << " side " << k << " " << json;
        }
    }
}

std::vector<DrawnCase> drawn_cases() {
    std::vector<DrawnCase> out;
    for (const DrawnRun& r : kDrawnRuns)
        for (Road road : corpus::kEveryRoad) out.push_back({r, road});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Runs, DrawnBox, ::testing::ValuesIn(drawn_cases()),
                         [](const ::testing::TestParamInfo<DrawnCase>& i) {
                             return std::string(i.param.run.name) + "_" + road_name(i.param.road);
                         });

// Every shape that flashes, turned, scaled, as blocks and drawn in place, with a wide trace's
// flat ends, a wide arc, an arc of a rectangle and a region with an arc edge; the flash of an undefined D-code draws
// nothing and counts for nothing.
TEST(DrawnBoxShapes, EveryFlashShapeCountsAsDrawn) {
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "needs ezdxf";
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string apt =
        "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\nD11 0.060 d Square\n"
        "D12 0.080 d Rect 0.080 0.040\nD13 0.070 d Oblong 0.070 0.035\nD14 0.080 d Donut 0.080 0.040\n"
        "D15 0.060 d Octagon\nD16 0.050 d Target\nD17 0.100 d Thermal 0.100 0.060,0.020,45\n"
        "D18 0.100 d Thmsq 0.100 0.070\nD19 0.020 d Round\n";
    std::string body = "G75*\nD10*\nX1000Y1000D02*\nX3000Y1700D01*\nX3500Y900D01*\n";
    for (int d = 11; d <= 18; ++d)
        body += "D" + std::to_string(d) + "*\nX" + std::to_string(1000 * (d - 6)) + "Y1000D03*\n";
    body += "D99*\nX30000Y30000D03*\nD19*\nG03*\nX15000Y1000D02*\nX14000Y2000I-1000J0D01*\nG01*\n"
            "G36*\nX0Y-3000D02*\nX2000Y-3000D01*\nG03*\nX2000Y-1000I0J1000D01*\nG01*\nX0Y-3000D01*\nG37*\n"
            // the topmost: a quarter arc of the rectangle, whose tool draws it with flat ends under -we
            "D12*\nX38536Y1464D02*\nG03*\nX38536Y8536I-3536J3536D01*\nG01*\n";
    ASSERT_TRUE(corpus::write_text(s.at("t.gbr"), body + "M02*\n"));
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=L1\n\n[L1]\nlayer=TOP,t.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("on.apt"), apt));
    ASSERT_TRUE(corpus::write_text(s.at("off.apt"), apt + "FLASH off\n"));
    const std::vector<std::vector<std::string>> runs = {{},          {"-r:30"},          {"-r:-135", "-s:3"},
                                                        {"-we"},     {"-we", "-r:30"},   {"-we", "-r:90"}};
    for (const char* flash : {"on", "off"}) {
        for (const auto& options : runs) {
            for (const bool r14 : {false, true}) {
                std::vector<std::string> args = {"-silent", "-f", "job.ini", std::string("-cfg:") + flash,
                                                 "-out:t.dxf"};
                args.insert(args.end(), options.begin(), options.end());
                if (r14) args.push_back("-r14");
                std::string name = std::string(flash) + (r14 ? " r14" : " r12");
                for (const std::string& o : options) name += " " + o;
                ASSERT_EQ(corpus::run_vantrel(s.path(), args), 1) << name << "\n" << slurp(s.at("engine.out"));
                corpus::run("/usr/bin/python3 " +
                            corpus::quote(std::string(VANTREL_SOURCE_DIR) + "/tests/oracles/drawn_box.py") + " " +
                            corpus::quote(s.at("t.dxf")) + " > " + corpus::quote(s.at("box.json")) + " 2>&1");
                const std::string json = slurp(s.at("box.json"));
                double d[4] = {}, h[4] = {};
                const char* form = "{\"drawn\": [%lf, %lf, %lf, %lf], \"header\": [%lf, %lf, %lf, %lf]";
                ASSERT_EQ(std::sscanf(json.c_str(), form, &d[0], &d[1], &d[2], &d[3], &h[0], &h[1], &h[2], &h[3]), 8)
                    << name << " " << json;
                const double out[4] = {h[0] - d[0], h[1] - d[1], d[2] - h[2], d[3] - h[3]};
                for (int k = 0; k < 4; ++k) {
                    EXPECT_LE(out[k], 0.25e-5) << name << " side " << k << " " << json;
                    EXPECT_GE(out[k], -1e-5 * (1 + 1e-6)) << name << " side " << k << " " << json;
                }
            }
        }
    }
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Run& r : kRuns)
        for (Road road : corpus::kEveryRoad) out.push_back({r, road});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Runs, ReaderHeader, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.run.name) + "_" + road_name(i.param.road);
                         });

}  // namespace

// Through the engine: small jobs of ordinary Gerber constructs, judged by KLayout against the same
// geometry written as RS-274X, by ezdxf reading the drawing back, and by the run log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_support.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;
using corpus::quote;
using corpus::slurp;

constexpr double kPi = 3.14159265358979323846;
const char* const kApt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\nD11 0.050 d Round\n";
const char* const kHeaderX = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.010*%%ADD11C,0.050*%\n";
const char* const kOneLayerJob = "[General]\nlayers=L1\n\n[L1]\nlayer=TOP,a.gbr\n";

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool oracles() { return corpus::oracles_wanted() && corpus::have_klayout() && corpus::have_ezdxf(); }

std::string ftoa(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

// A flash (D11 at x1, y1) or a trace (D10 from x1, y1 to x2, y2), file units of 0.0001 inch.
struct Shape {
    bool flash;
    double x1, y1, x2 = 0, y2 = 0;
};

std::string xy(double x, double y) { return "X" + ftoa(x) + "Y" + ftoa(y); }

// As RS-274D blocks for the engine, or (the same text) as the body of the RS-274X copy.
std::string blocks(const std::vector<Shape>& shapes) {
    std::string g;
    for (const Shape& s : shapes)
        g += s.flash ? "D11*" + xy(s.x1, s.y1) + "D03*\n"
                     : "D10*" + xy(s.x1, s.y1) + "D02*" + xy(s.x2, s.y2) + "D01*\n";
    return g;
}

Shape turned(Shape s, double deg, double dx = 0, double dy = 0) {
    const double c = std::cos(deg * kPi / 180.0), n = std::sin(deg * kPi / 180.0);
    auto r = [&](double& x, double& y) {
        const double px = x + dx, py = y + dy;
        x = px * c - py * n;
        y = px * n + py * c;
    };
    r(s.x1, s.y1);
    r(s.x2, s.y2);
    return s;
}

// Whether a shape's box (the aperture's half size around it) meets a window, touching not counting.
bool meets(const Shape& s, const double w[4]) {
    const double h = s.flash ? 250 : 50;
    const double x1 = std::min(s.x1, s.flash ? s.x1 : s.x2) - h, x2 = std::max(s.x1, s.flash ? s.x1 : s.x2) + h;
    const double y1 = std::min(s.y1, s.flash ? s.y1 : s.y2) - h, y2 = std::max(s.y1, s.flash ? s.y1 : s.y2) + h;
    return x1 < w[2] && x2 > w[0] && y1 < w[3] && y2 > w[1];
}

// The engine's run of a one-layer job in a scratch directory.
struct Job {
    corpus::Scratch s;
    int status = -1;
    int run(const std::string& apt, const std::string& gerber, std::vector<std::string> extra = {},
            const std::string& job = kOneLayerJob) {
        write(s.at("job.apt"), apt);
        write(s.at("a.gbr"), gerber);
        write(s.at("job.ini"), job);
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:job.apt", "-out:out.dxf"};
        args.insert(args.end(), extra.begin(), extra.end());
        status = corpus::run_vantrel(s.path(), args);
        if (status == 0 && fs::exists(s.at("out.dxf"))) corpus::expect_audit_passes(s.at("out.dxf"));
        return status;
    }
    std::string log() const { return slurp(s.at("out.log")) + slurp(s.at("engine.out")); }
    // KLayout's XOR ratio (after its 10 um opening) of the RS-274X text and the drawing; area: the
    // drawing's merged area in um2.
    // polyline_mode: KLayout's reading of DXF polylines and hatches, 0 for the harness's own.
    double xor_with(const std::string& rs274x, const std::string& unit, double* area = nullptr,
                    std::string* detail = nullptr, int polyline_mode = 0) const {
        write(s.at("expect.gbr"), rs274x);
        double raw = 0;
        double r;
        if (polyline_mode == 0) {
            r = corpus::xor_ratio(s.path(), s.at("expect.gbr"), s.at("out.dxf"), unit, "", &raw, detail);
        } else {
            const std::string json = s.at("xor-.json");
            corpus::run("cd " + quote(corpus::oracle_dir()) + " && timeout -s KILL 900 klayout -b -r klayout_xor.py -rd a=" +
                        quote(s.at("expect.gbr")) + " -rd b=" + quote(s.at("out.dxf")) + " -rd dxf_unit=" + unit +
                        " -rd circle_points=256 -rd circle_accuracy=2 -rd tol=10 -rd polyline_mode=" + std::to_string(polyline_mode) + " -rd json_out=" +
                        quote(json) + " > /dev/null 2>&1");
            if (detail) *detail = slurp(json);
            r = corpus::json_number(slurp(json), "ratio_tol");
        }
        if (area) {
            const std::string j = slurp(s.at("xor-.json"));
            const std::size_t b = j.find("\"b\"");
            *area = b == std::string::npos ? -1 : corpus::json_number(j.substr(b), "area_um2");
        }
        return r;
    }
    // dxf_expand.py's lines of the drawing: every entity drawn, block references exploded.
    std::string expand() const {
        const std::string out = s.at("expanded.txt");
        corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_expand.py") + " " +
                    quote(s.at("out.dxf")) + " > " + quote(out) + " 2>&1");
        return slurp(out);
    }
    // dxf_probe.py's JSON on the drawing; extents: with the box of what it draws (every copy
    // of every array expanded, so for small drawings only).
    std::string probe(bool extents = false) const {
        const std::string out = s.at("probe.json");
        corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_probe.py") + " " +
                    quote(s.at("out.dxf")) + (extents ? " --extents" : "") + " > " + quote(out) + " 2>&1");
        return slurp(out);
    }
};

// ---- Step and repeat ---------------------------------------------------------------------

// One SR parameter and the shapes that follow it.
struct Section {
    std::string sr;  // the parameter as written ("" none)
    int cols = 1, rows = 1;
    double step_x = 0, step_y = 0;  // file units
    std::vector<Shape> shapes;
};

using Win = std::array<double, 4>;

struct RepeatRow {
    std::string name;
    std::vector<Section> sections;
    double rotation = 0;
    std::vector<Win> wins;  // selection windows of value 1; none: no clip-window file
};

bool meets_any(const Shape& s, const std::vector<Win>& wins) {
    for (const Win& w : wins)
        if (meets(s, w.data())) return true;
    return false;
}

std::string window_file(const std::vector<Win>& wins) {
    std::string t;
    for (const Win& w : wins) t += "1 " + ftoa(w[0]) + " " + ftoa(w[1]) + " " + ftoa(w[2]) + " " + ftoa(w[3]) + "\n";
    return t;
}
void PrintTo(const RepeatRow& r, std::ostream* os) { *os << r.name; }

const std::vector<Shape> kPattern = {{true, 1000, 1000}, {false, 0, 0, 2000, 0}};
const Shape kLoose = {true, -5000, -5000};  // before any repeat

std::vector<RepeatRow> repeat_rows() {
    const Section loose{"", 1, 1, 0, 0, {kLoose}};
    const Section array{"%SRX3Y2I0.3J0.2*%", 3, 2, 3000, 2000, kPattern};
    std::vector<RepeatRow> rows;
    rows.push_back({"array", {loose, array}, 0, {}});
    // A rotated job equals the unrotated one turned: the reference turns with its pitch.
    rows.push_back({"array_turned_90", {loose, array}, 90, {}});
    rows.push_back({"array_turned_30", {loose, array}, 30, {}});
    // Negative steps run the copies left and down.
    const Section back{"%SRX3Y2I-0.3J-0.2*%", 3, 2, -3000, -2000, kPattern};
    rows.push_back({"negative_steps_turned_30", {loose, back}, 30, {}});
    rows.push_back({"negative_steps_across_a_window", {loose, back}, 0, {{-4500, -6000, 5000, 1500}}});
    // Windows: the copies that meet one are drawn, turned like the rest.
    rows.push_back({"copies_across_a_window_turned_30", {loose, array}, 30, {{-1000, -1000, 5500, 10000}}});
    rows.push_back({"copies_across_a_window", {loose, array}, 0, {{-1000, -1000, 5500, 2500}}});
    // Every copy inside the window: the repeat stays an array.
    rows.push_back({"window_holds_every_copy_turned_90", {loose, array}, 90, {{-6000, -6000, 20000, 20000}}});
    // The repeat outside every window writes nothing; the loose flash inside one is drawn.
    rows.push_back({"window_holds_no_copy", {loose, array}, 0, {{-6000, -6000, -4000, -4000}}});
    // Windows cutting a larger repeat: the copies a window takes as arrays of their own, turned
    // with their pitch; none twice where windows overlap.
    const Section grid{"%SRX6Y5I0.3J0.2*%", 6, 5, 3000, 2000, kPattern};
    rows.push_back({"edges_cross_the_first_row_and_column_turned_30", {loose, grid}, 30, {{1500, 1500, 30000, 30000}}});
    rows.push_back({"two_windows_cut_the_repeat_turned_30", {loose, grid}, 30,
                    {{-6000, -6000, 8000, 5000}, {6500, 3000, 30000, 30000}}});
    // A later SR ends the repeat in force (SRX1Y1 and the bare SR alike); what follows is drawn
    // once, and a later SR with counts above one starts a new repeat.
    rows.push_back({"repeat_ends_and_starts_anew",
                    {{"%SRX2Y2I0.5J0.5*%", 2, 2, 5000, 5000, {{true, 1000, 1000}, {false, 0, 0, 1000, 0}}},
                     {"%SRX1Y1I0J0*%", 1, 1, 0, 0, {{true, 20000, 20000}}},
                     {"%SRX3Y1I0.2J0*%", 3, 1, 2000, 0, {{true, 20000, 30000}}},
                     {"%SR*%", 1, 1, 0, 0, {{true, 30000, 30000}, {false, 30000, 0, 31000, 0}}}},
                    30,
                    {}});
    return rows;
}

class RepeatGeometry : public ::testing::TestWithParam<RepeatRow> {};

TEST_P(RepeatGeometry, EqualsTheCopiesTurned) {
    const RepeatRow& r = GetParam();
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    std::string g, expect = kHeaderX;
    for (const Section& sec : r.sections) {
        g += sec.sr + blocks(sec.shapes);
        for (int row = 0; row < sec.rows; ++row)
            for (int col = 0; col < sec.cols; ++col)
                for (const Shape& s : sec.shapes) {
                    const Shape moved = turned(s, 0, col * sec.step_x, row * sec.step_y);
                    if (!r.wins.empty() && !meets_any(moved, r.wins)) continue;
                    expect += blocks({turned(moved, r.rotation)});
                }
    }
    g += "M02*\n";
    expect += "M02*\n";
    Job job;
    std::vector<std::string> extra = {"-we"};
    if (r.rotation != 0) extra.push_back("-r:" + std::to_string(r.rotation));
    if (!r.wins.empty()) {
        write(job.s.at("win.txt"), window_file(r.wins));
        extra.push_back("-clip:win.txt");
    }
    ASSERT_EQ(job.run(kApt, g, extra), 0) << job.log();
    std::string detail;
    EXPECT_LE(job.xor_with(expect, "in", nullptr, &detail), 1e-3) << detail;
    EXPECT_NE(job.probe().find("\"missing\": []"), std::string::npos) << job.probe();
}

INSTANTIATE_TEST_SUITE_P(Rows, RepeatGeometry, ::testing::ValuesIn(repeat_rows()),
                         [](const ::testing::TestParamInfo<RepeatRow>& i) { return i.param.name; });

// A repeat of 32767 by 32767 copies under clip windows costs what its copies need: inside one
// window it stays one array, outside every window it writes nothing, and where windows cut it
// the copies a window surely takes stay arrays (the first row and column across the edges
// too), so the run is quick and its drawing small, whatever the number of copies.
TEST(RepeatWithWindows, HugeRepeatUnderWindowsIsCheap) {
    struct Row {
        const char* name;
        const char* gerber;
        const char* windows;
        const char* counts;  // the column count of an INSERT of the repeat; null: no array
    };
    const char* const pad_and_trace = "%SRX32767Y32767I0.1J0.1*%D11*X0Y0D03*D10*X0Y0D02*X500Y0D01*M02*\n";
    const char* const short_trace = "%SRX32767Y32767I0.01J0.01*%D10*X0Y0D02*X50Y0D01*M02*\n";
    const Row rows[] = {
        {"inside", pad_and_trace, "1 -1000 -1000 2000000000 2000000000\n", "32767"},
        {"outside", pad_and_trace, "1 -900000 -900000 -800000 -800000\n", nullptr},
        {"window_holds_the_array_edges_cross_the_first_row_and_column", short_trace, "1 0 0 3300000 3300000\n",
         "32767"},
        {"window_cuts_through_the_middle", short_trace, "1 -1000 -1000 1638450 3300000\n", "16386"},
        {"two_windows", short_trace, "1 -1000 -1000 1638450 1638450\n1 1000020 1000020 3300000 3300000\n",
         "22768"},
        {"copies_wholly_outside", short_trace, "1 500000 500000 800000 800000\n", "3002"},
    };
    for (const Row& row : rows) {
        Job job;
        write(job.s.at("win.txt"), row.windows);
        write(job.s.at("a.gbr"), row.gerber);
        write(job.s.at("job.apt"), kApt);
        write(job.s.at("job.ini"), kOneLayerJob);
        // A guard against a hang only; each run takes well under a second.
        const int st = corpus::run("cd " + quote(job.s.path()) + " && timeout -s KILL 120 " +
                                   quote(std::string(VANTREL_BIN_DIR) + "/vantrel") +
                                   " -silent -f job.ini -cfg:job.apt -out:out.dxf -clip:win.txt > engine.out 2>&1");
        ASSERT_EQ(st, 0) << row.name << job.log();
        // A few arrays, not 10^9 copies (each copy one by one would take some 100 bytes).
        EXPECT_LT(fs::file_size(job.s.at("out.dxf")), 100000u) << row.name;
        const std::string dxf = slurp(job.s.at("out.dxf"));
        const bool array = row.counts != nullptr;
        if (array) {
            EXPECT_NE(dxf.find("\r\n 70\r\n" + std::string(row.counts) + "\r\n"), std::string::npos) << row.name;
        }
        EXPECT_EQ(dxf.find("SR_0") != std::string::npos, array) << row.name;
        if (oracles()) {
            EXPECT_NE(job.probe().find("\"missing\": []"), std::string::npos) << job.probe();
        }
    }
}

// Two expansions (dxf_expand.py's sorted lines) hold the same lines; a few that differ are shown.
void expect_same_lines(const std::string& a, const std::string& b) {
    EXPECT_FALSE(b.empty());
    std::istringstream sa(a), sb(b);
    std::vector<std::string> la, lb, only;
    for (std::string l; std::getline(sa, l);) la.push_back(l);
    for (std::string l; std::getline(sb, l);) lb.push_back(l);
    std::set_symmetric_difference(la.begin(), la.end(), lb.begin(), lb.end(), std::back_inserter(only));
    std::string shown;
    for (std::size_t i = 0; i < only.size() && i < 12; ++i) shown += only[i] + "\n";
    EXPECT_EQ(la.size(), lb.size());
    EXPECT_TRUE(only.empty()) << only.size() << " lines differ, such as:\n" << shown;
}

// Windows cutting a repeat draw what the same copies written out one by one (no repeat) draw
// under the same windows, entity by entity: arrays exploded, nothing twice, nothing lost.
struct CutRow {
    const char* name;
    std::vector<Win> wins;
    double rotation = 0;
};
void PrintTo(const CutRow& r, std::ostream* os) { *os << r.name; }

class RepeatAcrossEdges : public ::testing::TestWithParam<CutRow> {};

TEST_P(RepeatAcrossEdges, EqualsTheCopiesOneByOne) {
    const CutRow& r = GetParam();
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing, or VANTREL_ORACLES=0";
    // A flash and traces, one of them an L whose first leg misses windows its second meets.
    const std::vector<Shape> pattern = {{true, 1000, 1000}, {false, 0, 0, 2000, 0}, {false, 0, -1500, 0, 1200}};
    std::string l_trace = "D10*X2500Y-1500D02*X2500Y-1000D01*X2800Y-1000D01*X2800Y1500D01*\n";
    constexpr int kCols = 6, kRows = 5;
    constexpr double kStepX = 3000, kStepY = 2000;
    std::string each;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            std::vector<Shape> moved;
            for (const Shape& s : pattern) moved.push_back(turned(s, 0, col * kStepX, row * kStepY));
            each += blocks(moved);
            const double dx = col * kStepX, dy = row * kStepY;
            each += "D10*" + xy(2500 + dx, -1500 + dy) + "D02*" + xy(2500 + dx, -1000 + dy) + "D01*" +
                    xy(2800 + dx, -1000 + dy) + "D01*" + xy(2800 + dx, 1500 + dy) + "D01*\n";
        }
    std::vector<std::string> extra = {"-we", "-clip:win.txt"};
    if (r.rotation != 0) extra.push_back("-r:" + std::to_string(r.rotation));
    auto expanded = [&](Job& job, const std::string& gerber) {
        write(job.s.at("win.txt"), window_file(r.wins));
        EXPECT_EQ(job.run(kApt, gerber, extra), 0) << job.log();
        return job.expand();
    };
    Job repeat, copies;
    const std::string a = expanded(repeat, "%SRX6Y5I0.3J0.2*%" + blocks(pattern) + l_trace + "M02*\n");
    const std::string b = expanded(copies, each + "M02*\n");
    expect_same_lines(a, b);
    // The repeat keeps arrays: some INSERT of it has columns or rows.
    EXPECT_NE(slurp(repeat.s.at("out.dxf")).find("\r\n 70\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepeatAcrossEdges,
    ::testing::Values(CutRow{"edges_cross_the_first_row_and_column", {{0, 0, 30000, 30000}}},
                      CutRow{"window_cuts_through_the_middle", {{-6000, -6000, 8000, 30000}}},
                      CutRow{"two_windows", {{-6000, -6000, 8000, 5000}, {6500, 3000, 30000, 30000}}},
                      CutRow{"two_windows_turned_90", {{-6000, -6000, 8000, 5000}, {6500, 3000, 30000, 30000}}, 90},
                      CutRow{"copies_wholly_outside", {{3500, 3500, 9500, 7500}}}),
    [](const ::testing::TestParamInfo<CutRow>& i) { return std::string(i.param.name); });

// A rectangular pen that is not square, in a turned repeat, draws what the same copies written
// out one by one draw (KLayout's XOR of the two drawings), in both flavours: at a quarter turn
// the pens are swapped for what is turned already, not for a structure whose reference turns
// it. The trace before the repeat stays as it is.
struct TurnedPenRow {
    const char* name;
    double rotation;
    std::vector<Win> wins;  // none: no clip-window file
    bool rect_flash;        // KLayout turns an INSERT inside a block by whole quarters only (330 as 270)
    bool converted = false; // as RS-274X in seven decimals, which only the converter's road reads
};
void PrintTo(const TurnedPenRow& r, std::ostream* os) { *os << r.name; }

class TurnedRepeatPen : public ::testing::TestWithParam<TurnedPenRow> {};

TEST_P(TurnedRepeatPen, EqualsTheCopiesOneByOne) {
    const TurnedPenRow& r = GetParam();
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    const std::string apt = r.converted ? "APTUNITS inch\n" : std::string(kApt) + "D12 0.060 d Rect 0.060 0.040\n";
    const long long k = r.converted ? 1000 : 1;  // file units per 0.0001 inch
    auto n = [&](long long v) { return std::to_string(v * k); };
    auto at = [&](long long x, long long y) { return "X" + n(x) + "Y" + n(y); };
    // An L, an arc and a flash of the rectangle; the flash of D11 ends the trace before the repeat.
    auto pattern = [&](long long dx) {
        return "D12*" + at(dx, 0) + "D02*" + at(dx + 2000, 0) + "D01*" + at(dx + 2000, 1000) + "D01*G03*" +
               at(dx + 1000, 2000) + "I" + n(-1000) + "J0D01*G01*" +
               (r.rect_flash ? at(dx + 4000, 4000) + "D03*" : std::string()) + "\n";
    };
    const std::string head =
        r.converted ? "%FSLAX27Y27*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11C,0.050*%\n%ADD12R,0.060X0.040*%\n" : "";
    const std::string loose = head + "G75*\nD12*" + at(-3000, -3000) + "D02*" + at(-1000, -3000) + "D01*" +
                              at(-1000, -2000) + "D01*D11*" + at(-3000, 0) + "D03*\n";
    for (const char* flavour : {"", "-r14"}) {
        std::vector<std::string> extra = {"-we", "-r:" + std::to_string(r.rotation)};
        if (flavour[0]) extra.push_back(flavour);
        if (!r.wins.empty()) extra.push_back("-clip:win.txt");
        Job repeat, copies;
        for (Job* j : {&repeat, &copies}) write(j->s.at("win.txt"), window_file(r.wins));
        ASSERT_EQ(repeat.run(apt, loose + "%SRX2Y1I1.0J0*%\n" + pattern(0) + "M02*\n", extra), 0) << repeat.log();
        ASSERT_EQ(copies.run(apt, loose + pattern(0) + pattern(10000) + "M02*\n", extra), 0) << copies.log();
        double raw = 0;
        std::string detail;
        EXPECT_LE(corpus::xor_ratio(repeat.s.path(), repeat.s.at("out.dxf"), copies.s.at("out.dxf"), "in", "", &raw,
                                    &detail),
                  1e-3)
            << flavour << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TurnedRepeatPen,
    ::testing::Values(TurnedPenRow{"quarter", 90, {}, true}, TurnedPenRow{"minus_quarter", -90, {}, true},
                      TurnedPenRow{"three_quarters", 270, {}, true}, TurnedPenRow{"half", 180, {}, true},
                      TurnedPenRow{"oblique", 30, {}, false},
                      TurnedPenRow{"quarter_window_holds_every_copy", 90, {{-10000, -10000, 30000, 30000}}, true},
                      TurnedPenRow{"quarter_window_takes_the_first_copy", 90, {{-5000, -5000, 6000, 6000}}, true},
                      TurnedPenRow{"minus_quarter_window_takes_the_first_copy", -90, {{-5000, -5000, 6000, 6000}},
                                   true},
                      TurnedPenRow{"quarter_converted", 90, {}, true, true}),
    [](const ::testing::TestParamInfo<TurnedPenRow>& i) { return std::string(i.param.name); });

// A rectangular pen (-we) that no tool draws, in a drawing turned off its axes or in a custom
// aperture's image (turned and mirrored by its orientation code, then by the drawing's rotation),
// draws the area its rectangle sweeps, turned with the drawing: KLayout's XOR against that area
// written as regions (the hull of the pen's two rectangles along each segment), in both flavours,
// read directly and through the converter. At a quarter turn of the drawing its tool draws it.
struct RectPenRow {
    const char* name;
    double rotation;
    int orientation = -1;   // the image of a custom aperture flashed at (1.0, 0.5), by this code; -1 none
    bool in_place = false;  // FLASH off
    bool repeat = false;    // in a repeat of two, whose reference carries the turn
    bool converted = false; // as RS-274X in seven decimals, which only the converter's road reads
};
void PrintTo(const RectPenRow& r, std::ostream* os) { *os << r.name; }

using Pt = std::array<double, 2>;

// The convex hull of the points, counter-clockwise.
std::vector<Pt> convex_hull(std::vector<Pt> p) {
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    auto cross = [](const Pt& o, const Pt& a, const Pt& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Pt> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

class TurnedRectPen : public ::testing::TestWithParam<RectPenRow> {};

TEST_P(TurnedRectPen, DrawsTheRectangleItSweepsTurned) {
    const RectPenRow& r = GetParam();
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    // Along the axes, then aslant; the pen 0.060 by 0.020.
    const std::vector<Pt> path = {{0, 0}, {2000, 0}, {2000, 1000}, {3000, 2500}};
    const bool custom = r.orientation >= 0;
    const int o = custom ? r.orientation : 0;
    const bool exchanged = o % 2 == 1;
    const double hw = (exchanged ? 200 : 600) / 2.0, hh = (exchanged ? 600 : 200) / 2.0;
    // The image's point as its orientation code places it at the flash point (file units).
    auto place = [&](const Pt& p) -> Pt {
        const double x = p[0], y = p[1];
        const Pt q = o == 1 ? Pt{-y, x} : o == 2 ? Pt{-x, -y} : o == 3 ? Pt{y, -x} : o == 4 ? Pt{-x, y}
                   : o == 5 ? Pt{y, x} : o == 6 ? Pt{x, -y} : o == 7 ? Pt{-y, -x} : Pt{x, y};
        return custom ? Pt{q[0] + 10000, q[1] + 5000} : q;
    };
    const double c = std::cos(r.rotation * kPi / 180.0), n = std::sin(r.rotation * kPi / 180.0);
    std::string expect = "%FSLAX26Y26*%%MOIN*%\n";
    auto num = [](double file_units) { return std::to_string(std::llround(file_units * 100)); };
    for (int copy = 0; copy < (r.repeat ? 2 : 1); ++copy)
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            std::vector<Pt> corners;
            for (const Pt& end : {place(path[i]), place(path[i + 1])})
                for (const double sx : {-hw, hw})
                    for (const double sy : {-hh, hh}) {
                        const double x = end[0] + sx + copy * 10000, y = end[1] + sy;
                        corners.push_back({x * c - y * n, x * n + y * c});
                    }
            const std::vector<Pt> h = convex_hull(corners);
            expect += "G36*";
            for (std::size_t k = 0; k <= h.size(); ++k)
                expect += "X" + num(h[k % h.size()][0]) + "Y" + num(h[k % h.size()][1]) + (k ? "D01*" : "D02*");
            expect += "G37*\n";
        }
    expect += "M02*\n";

    const long long k = r.converted ? 1000 : 1;  // file units per 0.0001 inch
    auto at = [&](const Pt& p) {
        return "X" + std::to_string(std::llround(p[0]) * k) + "Y" + std::to_string(std::llround(p[1]) * k);
    };
    std::string draw = "D12*" + at(path[0]) + "D02*";
    for (std::size_t i = 1; i < path.size(); ++i) draw += at(path[i]) + "D01*";
    std::string apt = r.converted ? "APTUNITS inch\n" : std::string(kApt) + "D12 0.060 d Rect 0.060 0.020\n";
    std::string gerber = r.converted ? "%FSLAX27Y27*%\n%MOIN*%\n%ADD12R,0.060X0.020*%\n" : "";
    if (custom) {
        apt += "D20 0.1 d Custom pad.gbr 10000 ( T" + std::to_string(o) + " )\nD10012 0.060 d Rect 0.060 0.020\n";
        if (r.in_place) apt += "FLASH off\n";
        gerber += "D20*X10000Y5000D03*\n";
    } else {
        gerber += (r.repeat ? "%SRX2Y1I1.0J0*%\n" : "") + draw + "\n";
    }
    for (const char* flavour : {"", "-r14"}) {
        Job job;
        if (custom) write(job.s.at("pad.gbr"), draw + "M02*\n");
        std::vector<std::string> extra = {"-we", "-r:" + std::to_string(r.rotation)};
        if (flavour[0]) extra.push_back(flavour);
        ASSERT_EQ(job.run(apt, gerber + "M02*\n", extra), 0) << job.log();
        std::string detail;
        EXPECT_LE(job.xor_with(expect, "in", nullptr, &detail), 1e-3) << flavour << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TurnedRectPen,
    ::testing::Values(RectPenRow{"oblique", 30}, RectPenRow{"oblique_converted", 30, -1, false, false, true},
                      RectPenRow{"oblique_repeat", 30, -1, false, true},
                      RectPenRow{"quarter_by_its_tool", 90},
                      RectPenRow{"custom_quarter_orientation", 0, 1},
                      RectPenRow{"custom_turned_a_quarter_by_both", 90, 3},
                      RectPenRow{"custom_mirrored_drawn_in_place_oblique", 30, 5, true},
                      RectPenRow{"custom_half_orientation_oblique", -30, 2}),
    [](const ::testing::TestParamInfo<RectPenRow>& i) { return std::string(i.param.name); });

// A custom aperture's image holding a rectangle, an oblong and a thermal turned 30 degrees of its
// own, flashed under each of the eight orientation codes (one custom aperture a code): each flash
// of the image is turned or mirrored with it, as blocks or drawn in place (FLASH off), under the
// drawing's rotation, also in a repeat whose reference carries that rotation. KLayout's XOR
// against the image turned and mirrored point by point as each code says, written as regions, in
// both flavours. KLayout 0.28 turns a reference inside a block by quarter turns only (30 degrees
// it reads as none), so an oblique drawing of blocks is given to it with its references exploded
// by ezdxf. (Only the direct road reads custom apertures.)
struct OrientedFlashRow {
    const char* name;
    double rotation;
    bool in_place = false;  // FLASH off
    bool repeat = false;    // two copies, 4 inch apart
};
void PrintTo(const OrientedFlashRow& r, std::ostream* os) { *os << r.name; }

class OrientedCustomFlash : public ::testing::TestWithParam<OrientedFlashRow> {};

TEST_P(OrientedCustomFlash, TakesTheImageOrientation) {
    const OrientedFlashRow& r = GetParam();
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    // The image's outlines, file units of 0.0001 inch about its origin.
    std::vector<std::vector<Pt>> image;
    auto arc = [](std::vector<Pt>& out, Pt c, double radius, double from_deg, double to_deg, int chords) {
        for (int i = 0; i <= chords; ++i) {
            const double a = (from_deg + (to_deg - from_deg) * i / chords) * kPi / 180.0;
            out.push_back({c[0] + radius * std::cos(a), c[1] + radius * std::sin(a)});
        }
    };
    image.push_back({{400, -100}, {1000, -100}, {1000, 100}, {400, 100}});  // Rect 0.060 x 0.020 at (700, 0)
    std::vector<Pt> oblong;  // Oblong 0.080 x 0.030 at (-600, 300): round ends of radius 150
    arc(oblong, {-350, 300}, 150, -90, 90, 90);
    arc(oblong, {-850, 300}, 150, 90, 270, 90);
    image.push_back(oblong);
    // Thermal 0.1 outside, 0.06 inside, gap 0.02, its own 30 degrees, at (0, -900): four ring
    // pieces between the radial ends of its arcs.
    const double alpha = std::atan2(100.0, std::sqrt(400.0 * 400.0 - 100.0 * 100.0)) * 180.0 / kPi;
    for (int k = 0; k < 4; ++k) {
        std::vector<Pt> piece;
        const double a0 = 30 + alpha + 90 * k, a1 = 30 + 90 - alpha + 90 * k;
        arc(piece, {0, -900}, 500, a0, a1, 120);
        arc(piece, {0, -900}, 300, a1, a0, 120);
        image.push_back(piece);
    }
    auto oriented = [](int o, const Pt& p) -> Pt {
        const double x = p[0], y = p[1];
        return o == 1 ? Pt{-y, x} : o == 2 ? Pt{-x, -y} : o == 3 ? Pt{y, -x} : o == 4 ? Pt{-x, y}
             : o == 5 ? Pt{y, x} : o == 6 ? Pt{x, -y} : o == 7 ? Pt{-y, -x} : Pt{x, y};
    };
    const double c = std::cos(r.rotation * kPi / 180.0), n = std::sin(r.rotation * kPi / 180.0);
    auto num = [](double file_units) { return std::to_string(std::llround(file_units * 100)); };
    std::string expect = "%FSLAX26Y26*%%MOIN*%\n";
    std::string apt = std::string(kApt) + (r.in_place ? "FLASH off\n" : "") +
                      "D10012 0.060 d Rect 0.060 0.020\nD10013 0.080 d Oblong 0.080 0.030\n"
                      "D10014 0.1 d Thermal 0.1 0.06,0.02,30\n";
    std::string gerber = r.repeat ? "%SRX2Y1I4.0J0*%\n" : "";
    for (int o = 0; o < 8; ++o) {
        const double fx = 10000 + 4000 * o, fy = 5000;
        apt += "D" + std::to_string(20 + o) + " 0.1 d Custom pad.gbr 10000 ( T" + std::to_string(o) + " )\n";
        gerber += "D" + std::to_string(20 + o) + "*" + xy(fx, fy) + "D03*\n";
        for (int copy = 0; copy < (r.repeat ? 2 : 1); ++copy)
            for (const std::vector<Pt>& outline : image) {
                expect += "G36*";
                for (std::size_t k = 0; k <= outline.size(); ++k) {
                    const Pt q = oriented(o, outline[k % outline.size()]);
                    const double x = q[0] + fx + copy * 40000, y = q[1] + fy;
                    expect += "X" + num(x * c - y * n) + "Y" + num(x * n + y * c) + (k ? "D01*" : "D02*");
                }
                expect += "G37*\n";
            }
    }
    expect += "M02*\n";
    for (const char* flavour : {"", "-r14"}) {
        Job job;
        write(job.s.at("pad.gbr"), "D12*X700Y0D03*D13*X-600Y300D03*D14*X0Y-900D03*M02*\n");
        std::vector<std::string> extra = {"-r:" + std::to_string(r.rotation)};
        if (flavour[0]) extra.push_back(flavour);
        ASSERT_EQ(job.run(apt, gerber + "M02*\n", extra), 0) << job.log();
        std::string detail;
        if (!r.in_place && std::fmod(r.rotation, 90.0) != 0.0) {
            write(job.s.at("expect.gbr"), expect);
            ASSERT_EQ(corpus::run("/usr/bin/python3 " +
                                  quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_expand.py") + " --dxf " +
                                  quote(job.s.at("flat.dxf")) + " " + quote(job.s.at("out.dxf"))),
                      0);
            EXPECT_LE(corpus::xor_ratio(job.s.path(), job.s.at("expect.gbr"), job.s.at("flat.dxf"), "in", "", nullptr,
                                        &detail),
                      1e-3)
                << flavour << detail;
        } else {
            EXPECT_LE(job.xor_with(expect, "in", nullptr, &detail), 1e-3) << flavour << detail;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OrientedCustomFlash,
    ::testing::Values(OrientedFlashRow{"blocks", 0}, OrientedFlashRow{"blocks_quarter", 90},
                      OrientedFlashRow{"blocks_oblique", 30}, OrientedFlashRow{"blocks_oblique_repeat", 30, false, true},
                      OrientedFlashRow{"in_place", 0, true}, OrientedFlashRow{"in_place_quarter", 90, true},
                      OrientedFlashRow{"in_place_oblique", 30, true},
                      OrientedFlashRow{"in_place_oblique_repeat", 30, true, true}),
    [](const ::testing::TestParamInfo<OrientedFlashRow>& i) { return std::string(i.param.name); });

// A region (G36 to G37) with an arc edge in a custom aperture's image, beside a dot flashed with
// the image's own D10: the region is drawn with the engine's region aperture, whatever the key
// offset, turned or mirrored by each of the eight orientation codes like the dot, as blocks and
// drawn in place, in both flavours. KLayout's XOR against the image oriented point by point.
TEST(CustomImage, RegionIsDrawnUnderEachOrientation) {
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    // The outline, file units: a 0.3 by 0.2 inch slab whose upper right corner is a quarter circle.
    std::vector<Pt> outline = {{0, 0}, {3000, 0}};
    for (int i = 0; i <= 90; ++i)
        outline.push_back({2000 + 1000 * std::cos(i * kPi / 180.0), 1000 + 1000 * std::sin(i * kPi / 180.0)});
    outline.push_back({0, 2000});
    const Pt dot = {-1000, -1000};
    auto oriented = [](int o, const Pt& p) -> Pt {
        const double x = p[0], y = p[1];
        return o == 1 ? Pt{-y, x} : o == 2 ? Pt{-x, -y} : o == 3 ? Pt{y, -x} : o == 4 ? Pt{-x, y}
             : o == 5 ? Pt{y, x} : o == 6 ? Pt{x, -y} : o == 7 ? Pt{-y, -x} : Pt{x, y};
    };
    auto num = [](double file_units) { return std::to_string(std::llround(file_units * 100)); };
    std::string expect = "%FSLAX26Y26*%%MOIN*%%ADD10C,0.020*%\n";
    std::string gerber;
    std::string apt_customs;
    for (int o = 0; o < 8; ++o) {
        const double fx = 10000 + 6000 * o, fy = 5000;
        apt_customs += "D" + std::to_string(20 + o) + " 0.1 d Custom pad.gbr 10000 ( T" + std::to_string(o) + " )\n";
        gerber += "D" + std::to_string(20 + o) + "*" + xy(fx, fy) + "D03*\n";
        expect += "G36*";
        for (std::size_t k = 0; k <= outline.size(); ++k) {
            const Pt q = oriented(o, outline[k % outline.size()]);
            expect += "X" + num(q[0] + fx) + "Y" + num(q[1] + fy) + (k ? "D01*" : "D02*");
        }
        const Pt d = oriented(o, dot);
        expect += "G37*\nD10*X" + num(d[0] + fx) + "Y" + num(d[1] + fy) + "D03*\n";
    }
    expect += "M02*\n";
    const std::string image =
        "G36*X0Y0D02*X3000Y0D01*X3000Y1000D01*G75*G03X2000Y2000I-1000J0D01*G01X0Y2000D01*X0Y0D01*G37*\n"
        "D10*X-1000Y-1000D03*M02*\n";
    for (const char* flash : {"", "FLASH off\n"})
        for (const char* flavour : {"", "-r14"}) {
            Job job;
            write(job.s.at("pad.gbr"), image);
            const std::string apt = std::string(kApt) + flash + apt_customs + "D10010 0.020 d Round\n";
            std::vector<std::string> extra;
            if (flavour[0]) extra.push_back(flavour);
            ASSERT_EQ(job.run(apt, gerber + "M02*\n", extra), 0) << job.log();
            double area = 0;
            std::string detail;
            EXPECT_LE(job.xor_with(expect, "in", &area, &detail), 1e-3) << flash << flavour << detail;
            // Eight slabs of 0.06 - 0.01 (1 - pi / 4) square inch and their dots.
            const double due = 8 * (0.06 - 0.01 * (1 - kPi / 4) + kPi * 0.0001) * 25400.0 * 25400.0;
            EXPECT_NEAR(area, due, due * 1e-3) << flash << flavour;
        }
}

// Copies that may meet a window's edge are tested and written one by one; Cancel (SIGTERM) is
// honoured inside that loop and leaves no temporary file and no drawing.
TEST(RepeatWithWindows, CancelInsideTheCopiesLoop) {
    Job job;
    // The trace's first leg lies below the window for every copy, its second rises into it:
    // every copy is tested and drawn one by one.
    write(job.s.at("win.txt"), "1 -1000 400000 2000000000 2000000000\n");
    write(job.s.at("a.gbr"), "%SRX32767Y32767I0.001J0.001*%D10*X0Y0D02*X0Y-900000D01*X0Y999999D01*M02*\n");
    write(job.s.at("job.apt"), kApt);
    write(job.s.at("job.ini"), kOneLayerJob);
    // SIGTERM once the engine is inside the copies loop (its stream is open), not after a
    // fixed time: a slow start would otherwise meet the signal before its handler is set.
    const pid_t pid = start_engine(job.s.path(), {"-silent", "-f", "job.ini", "-cfg:job.apt", "-out:out.dxf",
                                                  "-clip:win.txt", "-stopfile:stop.flag"});
    ASSERT_GT(pid, 0);
    for (int polls = 0; polls < 600 && !fs::exists(job.s.at("out.wmk")); ++polls) usleep(100 * 1000);
    usleep(200 * 1000);
    kill(pid, SIGTERM);
    // The guard only stops a hang.
    const int st = wait_engine(pid, 120);
    EXPECT_EQ(st, 246) << job.log();
    EXPECT_TRUE(fs::exists(job.s.at("stop.flag")));
    EXPECT_FALSE(fs::exists(job.s.at("out.dxf")));
    for (const auto& e : fs::directory_iterator(job.s.path())) {
        const std::string n = e.path().filename().string();
        EXPECT_FALSE(n.rfind("!", 0) == 0 || n.find("._T") != std::string::npos) << n;
        EXPECT_LT(e.file_size(), 50u * 1024 * 1024) << n;
    }
}

// A board of n by n cells of 0.25 inch moved by (dx, dy) file units: in each cell a trace that
// bends and ends in an arc, flashes of three shapes and a region.
std::string cell_board(int n, int64_t dx, int64_t dy) {
    std::string g;
    auto p = [](int64_t x, int64_t y) { return "X" + std::to_string(x) + "Y" + std::to_string(y); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int64_t x = i * 2500 + dx, y = j * 2500 + dy;
            g += "D10*" + p(x, y) + "D02*" + p(x + 2000, y) + "D01*" + p(x + 2000, y + 600) + "D01*G03*" +
                 p(x + 1400, y + 1200) + "I-600J0D01*G01*\n";
            g += "D11*" + p(x + 300, y + 2000) + "D03*D12*" + p(x + 900, y + 2000) + "D03*D13*" +
                 p(x + 1600, y + 2000) + "D03*\n";
            g += "G36*" + p(x + 100, y + 1400) + "D02*" + p(x + 900, y + 1400) + "D01*" + p(x + 900, y + 1800) +
                 "D01*" + p(x + 100, y + 1400) + "D01*G37*\n";
        }
    return g;
}

// A board inside a 4 x 3 repeat, cut by three windows (each edge crosses a row or a column of
// copies, two windows overlap): the elements whose copies the windows take alike share one
// structure, so the blocks stay few however many elements the board holds, and the drawing
// equals the copies written out one by one under the same windows.
TEST(RepeatWithWindows, BoardCutByThreeWindowsSharesFewBlocks) {
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing, or VANTREL_ORACLES=0";
    constexpr int kCells = 8;  // some 400 elements
    constexpr int64_t kStep = kCells * 2500 + 2500;
    const std::string apt = std::string(kApt) + "CIRANG 360\nD12 0.050 d Square\nD13 0.080 d Rect 0.040\n";
    const auto s = static_cast<double>(kStep);
    const std::vector<Win> wins = {
        {-1, -1, 1.5 * s, 1.3 * s}, {1.7 * s, 0.4 * s, 4 * s, 2.6 * s}, {0.2 * s, 2.2 * s, 3.5 * s, 3 * s}};
    std::string each;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) each += cell_board(kCells, col * kStep, row * kStep);
    char sr[64];
    std::snprintf(sr, sizeof sr, "%%SRX4Y3I%.4fJ%.4f*%%\n", kStep / 1e4, kStep / 1e4);
    for (const double rotation : {0.0, 90.0}) {
        std::vector<std::string> extra = {"-clip:win.txt"};
        if (rotation != 0) extra.push_back("-r:90");
        Job repeat, copies;
        for (Job* j : {&repeat, &copies}) write(j->s.at("win.txt"), window_file(wins));
        const std::string board = "G75*\n" + std::string(sr) + cell_board(kCells, 0, 0) + "M02*\n";
        ASSERT_EQ(repeat.run(apt, board, extra), 0) << repeat.log();
        ASSERT_EQ(copies.run(apt, "G75*\n" + each + "M02*\n", extra), 0) << copies.log();
        const std::string dxf = slurp(repeat.s.at("out.dxf"));
        const std::string block = "\r\nBLOCK\r\n";
        int blocks = 0;
        for (std::size_t at = dxf.find(block); at != std::string::npos; at = dxf.find(block, at + 1)) ++blocks;
        EXPECT_GT(blocks, 4) << rotation;
        EXPECT_LT(blocks, 100) << rotation;
        // The repeat keeps arrays.
        EXPECT_NE(dxf.find("\r\n 70\r\n"), std::string::npos) << rotation;
        expect_same_lines(repeat.expand(), copies.expand());
        EXPECT_NE(repeat.probe().find("\"missing\": []"), std::string::npos) << repeat.probe();
    }
}

// A custom aperture drawn in place (FLASH off) under a repeat draws every copy the repeat makes
// (the windows take), as the flashes written out one by one do; the limits hold them all.
TEST(RepeatWithWindows, CustomFlashDrawnInPlaceDrawsEveryCopy) {
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing, or VANTREL_ORACLES=0";
    struct Row {
        const char* name;
        std::vector<Win> wins;
        double rotation;
        int drawn;  // copies drawn
    };
    const Row rows[] = {
        {"no_windows", {}, 0, 6},
        {"no_windows_turned_90", {}, 90, 6},
        {"window_holds_every_copy", {{-100000, -100000, 100000, 100000}}, 0, 6},
        {"window_holds_the_first_column", {{-100000, -100000, 3000, 100000}}, 0, 3},
    };
    const std::string apt = std::string(kApt) + "FLASH off\nD20 0.1 d Custom pad.gbr 10000\nD10010 0.010 d Round\n";
    std::string each;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) each += "D20*" + xy(1000 + col * 5000, 1000 + row * 4000) + "D03*\n";
    for (const Row& r : rows) {
        Job repeat, copies;
        std::vector<std::string> extra;
        if (r.rotation != 0) extra.push_back("-r:" + std::to_string(r.rotation));
        if (!r.wins.empty()) extra.push_back("-clip:win.txt");
        for (Job* j : {&repeat, &copies}) {
            write(j->s.at("pad.gbr"), "D10*X0Y0D02*X1000Y0D01*X1000Y1000D01*M02*\n");
            write(j->s.at("win.txt"), window_file(r.wins));
        }
        ASSERT_EQ(repeat.run(apt, "%SRX2Y3I0.5J0.4*%D20*X1000Y1000D03*M02*\n", extra), 0) << r.name << repeat.log();
        ASSERT_EQ(copies.run(apt, each + "M02*\n", extra), 0) << r.name << copies.log();
        const std::string a = repeat.expand(), b = copies.expand();
        // The image is one polyline of two segments.
        EXPECT_EQ(std::count(b.begin(), b.end(), '\n'), r.drawn) << r.name << b;
        expect_same_lines(a, b);
        const std::string pa = repeat.probe(), pb = copies.probe();
        EXPECT_NE(pa.find("\"missing\": []"), std::string::npos) << pa;
        auto limits = [](const std::string& probe) {
            const std::size_t at = probe.find("\"limits\"");
            return at == std::string::npos ? std::string() : probe.substr(at, probe.find('}', at) - at);
        };
        EXPECT_FALSE(limits(pa).empty()) << pa;
        // (A flash outside the windows counts where it stands; a repeat's copies outside do not.)
        if (r.drawn == 6) {
            EXPECT_EQ(limits(pa), limits(pb)) << r.name;
        }
    }
}

// ---- Flashes, regions and contour text ---------------------------------------------------

// A thermal square turned a quarter: its bars turn about the flash with it, so the square frame
// stays a frame; the bars are 0.015 aperture units wide, scaled once by -s:.
TEST(ThermalSquare, TurnsWithTheFlashAndScalesOnce) {
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    struct Row {
        double rotation, scale;
    };
    for (const Row r : {Row{90, 1}, Row{30, 1}, Row{0, 2}}) {
        Job job;
        const std::string apt = std::string(kApt) + "D12 0.100 d Thmsq 0.080\n";
        std::vector<std::string> extra;
        if (r.rotation != 0) extra.push_back("-r:" + std::to_string(r.rotation));
        if (r.scale != 1) extra.push_back("-s:" + std::to_string(r.scale));
        ASSERT_EQ(job.run(apt, "D12*X10000Y5000D03*M02*\n", extra), 0) << job.log();
        // Four bars of round-ended draws, 0.05 from the centre, 0.08 long.
        const double k = r.scale, half = 500 * k, len = 800 * k, bar = 150 * k, h = (len - bar) / 2;
        char ad[64];
        std::snprintf(ad, sizeof ad, "%%ADD13C,%.4f*%%\n", 0.015 * k);
        std::string expect = std::string("%FSLAX24Y24*%%MOIN*%") + ad + "D13*\n";
        const double cx = 10000 * k, cy = 5000 * k;
        const Shape bars[4] = {{false, -h, half, h, half}, {false, -h, -half, h, -half},
                               {false, half, -h, half, h}, {false, -half, -h, -half, h}};
        for (const Shape& b : bars) {
            const Shape t = turned(b, r.rotation, cx, cy);
            expect += xy(t.x1, t.y1) + "D02*" + xy(t.x2, t.y2) + "D01*\n";
        }
        expect += "M02*\n";
        double area = 0;
        std::string detail;
        EXPECT_LE(job.xor_with(expect, "in", &area, &detail), 1e-3) << r.rotation << " " << r.scale << detail;
        // Four bars of len by bar with round ends (2.54 um per file unit).
        const double um = 2.54;
        const double bar_area = ((len - bar) * bar + kPi * bar * bar / 4) * um * um;
        EXPECT_NEAR(area, 4 * bar_area, 4 * bar_area * 0.01) << r.rotation << " " << r.scale;
    }
}

// A contour-text file in a mm job: a 10 mm square has 100 mm2 in the drawing.
TEST(ContourText, MmJobKeepsItsUnit) {
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    Job job;
    std::string msk;
    for (int i = 1; i <= 20; ++i) msk += i == 7 ? "4\r\n" : "header\r\n";  // unit code 4: mm
    msk += "Filled X=0 Y=0\nConn_Pnt X=10 Y=0\nConn_Pnt X=10 Y=10\nEnd_CC X=0 Y=10\n";
    write(job.s.at("c.msk"), msk);
    ASSERT_EQ(job.run("APTUNITS mm\nFORMAT 3.3\nD10 0.1 d Round\n", "", {}, "[General]\nlayers=L1\n\n[L1]\nlayer=MASK,c.msk\n"),
              0)
        << job.log();
    double area = 0;
    std::string detail;
    EXPECT_LE(job.xor_with("%FSLAX33Y33*%%MOMM*%G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y10000D01*X0Y0D01*G37*M02*\n",
                           "mm", &area, &detail),
              1e-3)
        << detail;
    EXPECT_NEAR(area, 100e6, 100e6 * 1e-3);
}

// Regions: D10000 fills, D10001 cuts a hole in the R14 hatch, also when the hole is drawn with
// arcs. A line of the aperture file for D10000 is refused with a warning, the built-in kept.
// KLayout reads the hatch's loops by their parity in its polyline mode 3 only (in its default
// mode every loop is filled on its own, so no hole of any kind shows there).
TEST(Regions, VoidWithArcsIsAHoleAndTheBuiltInsStay) {
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    const std::string square = "X0Y0D02*X20000Y0D01*X20000Y20000D01*X0Y20000D01*X0Y0D01*\n";
    const std::string box_hole = "X2000Y2000D02*X6000Y2000D01*X6000Y6000D01*X2000Y6000D01*X2000Y2000D01*\n";
    const std::string arc_hole = "G75*X15000Y10000D02*G03X5000Y10000I-5000J0D01*G03X15000Y10000I5000J0D01*G01*\n";
    {
        Job job;
        const std::string apt = std::string(kApt) + "D10000 0.050 d Round\n";
        const char* flavour = "-r14";
        const int st = job.run(apt, "D10000*" + square + "D10001*" + box_hole + "D10001*" + arc_hole + "M02*\n", {flavour});
        // The refused line is one warning.
        EXPECT_EQ(st, 1) << job.log();
        EXPECT_NE(job.log().find("Warning: Reserved dcode: 10000"), std::string::npos) << job.log();
        const std::string expect = std::string(kHeaderX) + "%LPD*%G36*" + square + "G37*%LPC*%G36*" + box_hole +
                                   "G37*G36*" + arc_hole + "G37*M02*\n";
        std::string detail;
        double area = 0;
        // KLayout's Gerber reader draws the region's arcs coarser than the drawing's hatch arcs
        // (the hole comes out 0.6 % small there), so the XOR gets a wider bound and the area,
        // exact on the DXF side, decides.
        EXPECT_LE(job.xor_with(expect, "in", &area, &detail, 3), 3e-3) << flavour << detail;
        const double mm = 25.4 * 1000, want = (4.0 - 0.16 - kPi * 0.25) * mm * mm;
        EXPECT_NEAR(area, want, want * 2e-4) << detail;
    }
}

// D-codes the table cannot hold: a warning once per D-code, counted in the exit status.
TEST(Dcodes, BeyondTheTableWarnOnceEach) {
    Job job;
    const std::string apt = std::string(kApt) + "D10002 0.030 d Round\nD10003 0.030 d Round\n";
    const int st = job.run(apt, "D10002*X0Y0D03*X1000Y0D03*D10003*X2000Y0D03*D10002*X3000Y0D03*D11*X0Y5000D03*M02*\n");
    EXPECT_EQ(st, 2) << job.log();
    const std::string log = slurp(job.s.at("out.log"));
    for (const char* w : {"Warning: Unsupported dcode: 10002.", "Warning: Unsupported dcode: 10003."}) {
        const std::size_t at = log.find(w);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(w, at + 1), std::string::npos) << "once: " << log;
    }
}

// ---- Flash blocks --------------------------------------------------------------------------

// Two layers flash keyed and named apertures; two apertures share a name, others are named like
// the run's own structures. One block per aperture, found by every INSERT, and the geometry holds.
TEST(FlashBlocks, SharedAcrossLayersAndUniquelyNamed) {
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    Job job;
    const std::string apt = std::string(kApt) +
                            "D1010 0.040 d Round\nD20 PAD f Rect 0.060 0.020\nD21 PAD f Rect 0.020 0.060\n"
                            "D22 TOP f Round 0.030\nD23 SR_0 f Rect 0.030 0.030\nD24 SR_1 f Round 0.020\n";
    const std::string flashes = "D1010*X0Y0D03*D20*X2000Y0D03*D21*X4000Y0D03*D22*X6000Y0D03*D23*X8000Y0D03*"
                                "D24*X10000Y0D03*\n";
    write(job.s.at("b.gbr"), "G04 second layer*\n" + flashes + "M02*\n");
    const std::string job_ini = "[General]\nlayers=L1,L2\n\n[L1]\nlayer=ONE,a.gbr\n\n[L2]\nlayer=TWO,b.gbr\n";
    ASSERT_EQ(job.run(apt, "%SRX2Y1I2.0J0*%" + flashes + "M02*\n", {}, job_ini), 0) << job.log();
    const std::string probe = job.probe();
    EXPECT_NE(probe.find("\"missing\": []"), std::string::npos) << probe;
    for (const char* name : {"\"F_1010\"", "\"PAD\"", "\"PAD_2\"", "\"TOP_2\"", "\"SR_0_2\"", "\"SR_1_2\""})
        EXPECT_NE(probe.find(name), std::string::npos) << name << probe;
    const std::string ad = "%FSLAX24Y24*%%MOIN*%%ADD30C,0.040*%%ADD31R,0.060X0.020*%%ADD32R,0.020X0.060*%"
                           "%ADD33C,0.030*%%ADD34R,0.030X0.030*%%ADD35C,0.020*%\n";
    std::string body;
    for (int copy = 0; copy < 3; ++copy) {  // two copies of the first layer, once the second
        const int dx = copy == 1 ? 20000 : 0;
        for (int i = 0; i < 6; ++i) body += "D" + std::to_string(30 + i) + "*" + xy(2000 * i + dx, 0) + "D03*\n";
    }
    std::string detail;
    EXPECT_LE(job.xor_with(ad + body + "M02*\n", "in", nullptr, &detail), 1e-3) << detail;
}

// A custom aperture's flash counts in the drawing limits by what its image draws, as a block and
// drawn in place alike; an entry without a layer name places its INSERTs on the layer named after
// its file, like its layer definition.
TEST(FlashBlocks, CustomFlashesGrowTheLimitsAndUnnamedEntriesKeepTheirLayer) {
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing";
    for (const char* flash : {"", "FLASH off\n"}) {
        Job job;
        write(job.s.at("pad.gbr"), "D10*X0Y0D02*X10000Y0D01*X10000Y10000D01*M02*\n");
        write(job.s.at("pads.gbr"), "D11*X0Y0D03*M02*\n");
        const std::string apt = std::string(kApt) + flash + "D20 0.1 d Custom pad.gbr 10000\nD10010 0.010 d Round\n";
        const std::string job_ini = "[General]\nlayers=L1,L2\n\n[L1]\nlayer=ONE,a.gbr\n\n[L2]\nlayer=,pads.gbr\n";
        ASSERT_EQ(job.run(apt, "D11*X0Y0D03*D20*X20000Y0D03*M02*\n", {}, job_ini), 0) << job.log();
        const std::string probe = job.probe();
        // The image reaches 1 inch right of the flash at 2, plus the pen's half width.
        const std::size_t at = probe.find("\"$LIMMAX\": [");
        ASSERT_NE(at, std::string::npos) << probe;
        EXPECT_NEAR(std::strtod(probe.c_str() + at + 12, nullptr), 3.005, 1e-6) << flash << probe;
        if (!flash[0]) {
            EXPECT_NE(probe.find("\"insert_layers\": [\"ONE\", \"pads\"]"), std::string::npos) << probe;
        }
    }
}

// ---- Drawing limits ------------------------------------------------------------------------

// The numbers after key in the probe's JSON, in order (count of them; fewer when missing).
std::vector<double> numbers_after(const std::string& json, const std::string& key, int count) {
    std::vector<double> v;
    std::size_t at = json.find("\"" + key + "\": [");
    if (at == std::string::npos) return v;
    const char* p = json.c_str() + at + key.size() + 4;
    while (static_cast<int>(v.size()) < count) {
        while (*p == '[' || *p == ']' || *p == ',' || *p == ' ') ++p;
        char* end = nullptr;
        const double d = std::strtod(p, &end);
        if (end == p) break;
        v.push_back(d);
        p = end;
    }
    return v;
}

// Rectangles and oblongs at the edges of the drawing (a landscape rectangle, a portrait oblong;
// loose, and in a 2 x 2 repeat) set $LIMMIN and $LIMMAX to the box of what is drawn, turned
// with the drawing by -r:, as flash blocks and drawn in place, read directly and converted.
TEST(Limits, RectangularFlashesSetTheLimitsAsDrawn) {
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing";
    struct Fixture {
        const char* name;
        const char* body;      // format 2.4, D20 the rectangle and D21 the oblong
        const char* body_fs27; // the same in seven decimals, which only the converter's road reads
    };
    const Fixture fixtures[] = {
        {"loose", "D20*X0Y0D03*X10000Y0D03*D21*X5000Y5000D03*",
         "D20*X0Y0D03*X10000000Y0D03*D21*X5000000Y5000000D03*"},
        {"repeat", "%SRX2Y2I1.0J0.5*%D20*X0Y0D03*D21*X5000Y2000D03*%SR*%",
         "%SRX2Y2I1.0J0.5*%D20*X0Y0D03*D21*X5000000Y2000000D03*%SR*%"},
    };
    const std::string apt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD20 0.200 d Rect 0.200 0.040\n"
                            "D21 0.100 d Oblong 0.030 0.100\n";
    const std::string head_fs27 = "%FSLAX27Y27*%%MOIN*%%ADD20R,0.200X0.040*%%ADD21O,0.030X0.100*%\n";
    for (const Fixture& f : fixtures)
        for (const char* rotation : {"-r:0", "-r:90", "-r:30"})
            for (const char* flash : {"", "FLASH off\n"})
                for (const bool converted : {false, true}) {
                    if (converted && flash[0]) continue;  // the converter writes its own aperture file
                    const std::string what = std::string(f.name) + " " + rotation + (flash[0] ? " drawn in place" : "") +
                                             (converted ? " converted" : " read directly");
                    Job job;
                    const int st = converted ? job.run("APTUNITS inch\n", head_fs27 + f.body_fs27 + "M02*\n", {rotation})
                                             : job.run(apt + flash, std::string(f.body) + "M02*\n", {rotation});
                    // An unconverted D20 would be an undefined D-code, counted in the status.
                    ASSERT_EQ(st, 0) << what << job.log();
                    const std::string probe = job.probe(true);
                    const std::vector<double> drawn = numbers_after(probe, "extents", 4);
                    const std::vector<double> lo = numbers_after(probe, "$LIMMIN", 2), hi = numbers_after(probe, "$LIMMAX", 2);
                    ASSERT_EQ(drawn.size(), 4u) << what << probe;
                    ASSERT_EQ(lo.size() + hi.size(), 4u) << what << probe;
                    // The limits are whole database units of 0.00001 inch; an oblong drawn in
                    // place has chords for its round ends, a little inside them.
                    EXPECT_NEAR(lo[0], drawn[0], 2e-5) << what << probe;
                    EXPECT_NEAR(lo[1], drawn[1], 2e-5) << what << probe;
                    EXPECT_NEAR(hi[0], drawn[2], 2e-5) << what << probe;
                    EXPECT_NEAR(hi[1], drawn[3], 2e-5) << what << probe;
                }
}

// Arcs, traces of round and rectangular pens and regions in a 2 x 1 repeat turned by -r: (off
// the axes too, with and without a window that holds every copy): the limits hold every drawn
// point and equal those of the same copies written out one by one. A rectangular pen reaches
// half its height across a trace.
TEST(Limits, TurnedRepeatHoldsArcsTracesAndRegions) {
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing";
    struct Fixture {
        const char* name;
        std::string (*body)(double dx, double k);  // the copy at dx, in units of 0.0001 inch times k
    };
    const Fixture fixtures[] = {
        {"half_circle",
         [](double dx, double k) {
             return "D10*" + xy(k * dx, 0) + "D02*G03*" + xy(k * (dx + 10000), 0) + "I" + ftoa(k * 5000) + "J0D01*G01*\n";
         }},
        {"round_trace",
         [](double dx, double k) {
             return "D11*" + xy(k * dx, 0) + "D02*" + xy(k * (dx + 3000), 0) + "D01*" + xy(k * (dx + 3000), k * 2000) +
                    "D01*\n";
         }},
        {"rect_trace_and_arc",
         [](double dx, double k) {
             return "D12*" + xy(k * dx, 0) + "D02*" + xy(k * (dx + 3000), 0) + "D01*G03*" +
                    xy(k * (dx + 3000), k * 4000) + "I0J" + ftoa(k * 2000) + "D01*G01*\n";
         }},
        // Taller than wide: the trace reaches farther than half its width across.
        {"portrait_rect_trace_and_arc",
         [](double dx, double k) {
             return "D13*" + xy(k * dx, 0) + "D02*" + xy(k * (dx + 3000), 0) + "D01*G03*" +
                    xy(k * (dx + 3000), k * 4000) + "I0J" + ftoa(k * 2000) + "D01*G01*\n";
         }},
        {"region_with_an_arc",
         [](double dx, double k) {
             return "G36*" + xy(k * dx, 0) + "D02*" + xy(k * (dx + 4000), 0) + "D01*G03*" + xy(k * dx, 0) + "I" +
                    ftoa(k * -2000) + "J0D01*G01*G37*\n";
         }},
    };
    const std::string apt = std::string(kApt) + "D12 0.060 d Rect 0.060 0.040\nD13 0.040 d Rect 0.040 0.060\n";
    const std::string head_fs27 = "%FSLAX27Y27*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11C,0.050*%\n%ADD12R,0.060X0.040*%\n"
                                  "%ADD13R,0.040X0.060*%\n";
    struct Road {
        const char* rotation;
        bool window;
        bool converted = false;  // as RS-274X in seven decimals, which only the converter's road reads
    };
    for (const Fixture& f : fixtures)
        for (const Road& road : {Road{"-r:45", false}, Road{"-r:30", false}, Road{"-r:90", false}, Road{"-r:0", false},
                                Road{"-r:45", true}, Road{"-r:45", false, true}}) {
            const std::string what = std::string(f.name) + " " + road.rotation + (road.window ? " window" : "") +
                                     (road.converted ? " converted" : "");
            const double k = road.converted ? 1000 : 1;
            std::vector<std::string> extra = {"-we", road.rotation};
            if (road.window) extra.push_back("-clip:win.txt");
            Job repeat, copies;
            for (Job* j : {&repeat, &copies}) write(j->s.at("win.txt"), "1 -50000 -50000 50000 50000\n");
            const std::string a = road.converted ? "APTUNITS inch\n" : apt, h = road.converted ? head_fs27 : "";
            ASSERT_EQ(repeat.run(a, h + "G75*\n%SRX2Y1I1.0J0*%\n" + f.body(0, k) + "M02*\n", extra), 0)
                << what << repeat.log();
            ASSERT_EQ(copies.run(a, h + "G75*\n" + f.body(0, k) + f.body(10000, k) + "M02*\n", extra), 0)
                << what << copies.log();
            const std::string probe = repeat.probe(true), alone = copies.probe();
            const std::vector<double> drawn = numbers_after(probe, "extents", 4);
            const std::vector<double> lo = numbers_after(probe, "$LIMMIN", 2), hi = numbers_after(probe, "$LIMMAX", 2);
            const std::vector<double> lo1 = numbers_after(alone, "$LIMMIN", 2), hi1 = numbers_after(alone, "$LIMMAX", 2);
            ASSERT_EQ(drawn.size(), 4u) << what << probe;
            ASSERT_EQ(lo.size() + hi.size() + lo1.size() + hi1.size(), 8u) << what << probe << alone;
            // Whole database units of 0.00001 inch; ezdxf's box of a bulge reaches a little past its arc.
            EXPECT_LE(lo[0], drawn[0] + 5e-5) << what << probe;
            EXPECT_LE(lo[1], drawn[1] + 5e-5) << what << probe;
            EXPECT_GE(hi[0], drawn[2] - 5e-5) << what << probe;
            EXPECT_GE(hi[1], drawn[3] - 5e-5) << what << probe;
            for (int i = 0; i < 2; ++i) {
                EXPECT_NEAR(lo[i], lo1[i], 2e-5) << what << probe << alone;
                EXPECT_NEAR(hi[i], hi1[i], 2e-5) << what << probe << alone;
            }
        }
}

// A trace of more than 250,000 points loses none: the drawing holds every point.
TEST(Traces, LongTraceKeepsEveryPoint) {
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf missing";
    Job job;
    std::string g = "X0Y0D02*D10*";
    for (int i = 1; i <= 250010; ++i) g += "X" + std::to_string(i % 2 * 100) + "Y" + std::to_string(i) + "D01*";
    ASSERT_EQ(job.run(kApt, g + "M02*\n"), 0) << job.log();
    // 250,011 points in two polylines that share the point where the first one ends.
    EXPECT_NE(job.probe().find("\"vertices\": 250012"), std::string::npos) << job.probe();
}

}  // namespace

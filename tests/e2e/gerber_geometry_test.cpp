// Through the engine: small jobs of ordinary Gerber constructs, judged by KLayout against the same
// geometry written as RS-274X, by ezdxf reading the drawing back, and by the run log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus_support.h"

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
        return status;
    }
    std::string log() const { return slurp(s.at("out.log")) + slurp(s.at("engine.out")); }
    // KLayout's XOR ratio (after its 10 um opening) of the RS-274X text and the drawing; area: the
    // drawing's merged area in um2.
    double xor_with(const std::string& rs274x, const std::string& unit, double* area = nullptr,
                    std::string* detail = nullptr) const {
        write(s.at("expect.gbr"), rs274x);
        double raw = 0;
        const double r = corpus::xor_ratio(s.path(), s.at("expect.gbr"), s.at("out.dxf"), unit, "", &raw, detail);
        if (area) {
            const std::string j = slurp(s.at("xor-.json"));
            const std::size_t b = j.find("\"b\"");
            *area = b == std::string::npos ? -1 : corpus::json_number(j.substr(b), "area_um2");
        }
        return r;
    }
    // dxf_probe.py's JSON on the drawing.
    std::string probe() const {
        const std::string out = s.at("probe.json");
        corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_probe.py") + " " +
                    quote(s.at("out.dxf")) + " > " + quote(out) + " 2>&1");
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

struct RepeatRow {
    std::string name;
    std::vector<Section> sections;
    double rotation = 0;
    bool window = false;
    double win[4] = {0, 0, 0, 0};
};
void PrintTo(const RepeatRow& r, std::ostream* os) { *os << r.name; }

const std::vector<Shape> kPattern = {{true, 1000, 1000}, {false, 0, 0, 2000, 0}};
const Shape kLoose = {true, -5000, -5000};  // before any repeat

std::vector<RepeatRow> repeat_rows() {
    const Section loose{"", 1, 1, 0, 0, {kLoose}};
    const Section array{"%SRX3Y2I0.3J0.2*%", 3, 2, 3000, 2000, kPattern};
    std::vector<RepeatRow> rows;
    rows.push_back({"array", {loose, array}});
    // A rotated job equals the unrotated one turned: the reference turns with its pitch.
    rows.push_back({"array_turned_90", {loose, array}, 90});
    rows.push_back({"array_turned_30", {loose, array}, 30});
    // Windows: the copies that meet one are written one by one, turned like the rest.
    rows.push_back({"copies_across_a_window_turned_30", {loose, array}, 30, true, {-1000, -1000, 5500, 10000}});
    rows.push_back({"copies_across_a_window", {loose, array}, 0, true, {-1000, -1000, 5500, 2500}});
    // Every copy inside the window: the repeat stays an array.
    rows.push_back({"window_holds_every_copy_turned_90", {loose, array}, 90, true, {-6000, -6000, 20000, 20000}});
    // The repeat outside every window writes nothing; the loose flash inside one is drawn.
    rows.push_back({"window_holds_no_copy", {loose, array}, 0, true, {-6000, -6000, -4000, -4000}});
    // A later SR ends the repeat in force (SRX1Y1 and the bare SR alike); what follows is drawn
    // once, and a later SR with counts above one starts a new repeat.
    rows.push_back({"repeat_ends_and_starts_anew",
                    {{"%SRX2Y2I0.5J0.5*%", 2, 2, 5000, 5000, {{true, 1000, 1000}, {false, 0, 0, 1000, 0}}},
                     {"%SRX1Y1I0J0*%", 1, 1, 0, 0, {{true, 20000, 20000}}},
                     {"%SRX3Y1I0.2J0*%", 3, 1, 2000, 0, {{true, 20000, 30000}}},
                     {"%SR*%", 1, 1, 0, 0, {{true, 30000, 30000}, {false, 30000, 0, 31000, 0}}}},
                    30});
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
                    if (r.window && !meets(moved, r.win)) continue;
                    expect += blocks({turned(moved, r.rotation)});
                }
    }
    g += "M02*\n";
    expect += "M02*\n";
    Job job;
    std::vector<std::string> extra = {"-we"};
    if (r.rotation != 0) extra.push_back("-r:" + std::to_string(r.rotation));
    if (r.window) {
        write(job.s.at("win.txt"), "1 " + ftoa(r.win[0]) + " " + ftoa(r.win[1]) + " " + ftoa(r.win[2]) + " " +
                                       ftoa(r.win[3]) + "\n");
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
// window it stays one array, outside every window it writes nothing.
TEST(RepeatWithWindows, HugeRepeatInsideOrOutsideAWindowIsCheap) {
    struct Row {
        const char* name;
        const char* window;
        bool array;
    };
    const Row rows[] = {
        {"inside", "1 -1000 -1000 2000000000 2000000000\n", true},
        {"outside", "1 -900000 -900000 -800000 -800000\n", false},
    };
    for (const Row& row : rows) {
        Job job;
        write(job.s.at("win.txt"), row.window);
        // A guard against a hang only; either run takes well under a second.
        write(job.s.at("a.gbr"), "%SRX32767Y32767I0.1J0.1*%D11*X0Y0D03*D10*X0Y0D02*X500Y0D01*M02*\n");
        write(job.s.at("job.apt"), kApt);
        write(job.s.at("job.ini"), kOneLayerJob);
        const int st = corpus::run("cd " + quote(job.s.path()) + " && timeout -s KILL 120 " +
                                   quote(std::string(VANTREL_BIN_DIR) + "/vantrel") +
                                   " -silent -f job.ini -cfg:job.apt -out:out.dxf -clip:win.txt > engine.out 2>&1");
        ASSERT_EQ(st, 0) << row.name << job.log();
        EXPECT_LT(fs::file_size(job.s.at("out.dxf")), 200000u) << row.name;
        const std::string dxf = slurp(job.s.at("out.dxf"));
        // The INSERT of the repeat's block with its 32767 columns and rows.
        EXPECT_EQ(dxf.find("\r\n 70\r\n32767\r\n") != std::string::npos, row.array) << row.name;
        EXPECT_EQ(dxf.find("SR_0") != std::string::npos, row.array) << row.name;
        if (oracles()) {
            EXPECT_NE(job.probe().find("\"missing\": []"), std::string::npos) << job.probe();
        }
    }
}

// Across a window's edge the copies are written one by one; Cancel (SIGTERM) is honoured inside
// that loop and leaves no temporary file and no drawing.
TEST(RepeatWithWindows, CancelInsideTheCopiesLoop) {
    Job job;
    // Two small windows at opposite corners: every copy between them is tested, two are drawn.
    write(job.s.at("win.txt"), "1 -1000 -1000 500 500\n1 32765500 32765500 32767000 32767000\n");
    write(job.s.at("a.gbr"), "%SRX32767Y32767I0.1J0.1*%D11*X0Y0D03*M02*\n");
    write(job.s.at("job.apt"), kApt);
    write(job.s.at("job.ini"), kOneLayerJob);
    // SIGTERM after a second; SIGKILL 60 seconds later only guards against a hang.
    const int st = corpus::run("cd " + quote(job.s.path()) + " && timeout --preserve-status -k 60 -s TERM 1 " +
                               quote(std::string(VANTREL_BIN_DIR) + "/vantrel") +
                               " -silent -f job.ini -cfg:job.apt -out:out.dxf -clip:win.txt -stopfile:stop.flag"
                               " > engine.out 2>&1");
    EXPECT_EQ(st, 246) << job.log();
    EXPECT_TRUE(fs::exists(job.s.at("stop.flag")));
    EXPECT_FALSE(fs::exists(job.s.at("out.dxf")));
    for (const auto& e : fs::directory_iterator(job.s.path())) {
        const std::string n = e.path().filename().string();
        EXPECT_FALSE(n.rfind("!", 0) == 0 || n.find("._T") != std::string::npos) << n;
        EXPECT_LT(e.file_size(), 50u * 1024 * 1024) << n;
    }
}

}  // namespace

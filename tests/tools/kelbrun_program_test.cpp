// The converter program end to end: fixtures and the corpus boards through the
// built kelbrun, checking the data, aperture and job files it writes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../oracles/oracles.h"

extern char** environ;

namespace {

const std::string kFixtures = std::string(VANTREL_FIXTURES) + "/kelbrun";
const std::string kKicad = std::string(VANTREL_SOURCE_DIR) + "/examples/pic-programmer";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> dir_names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kelbrun-test-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
    }
    ~TempDir()
    {
        for (const std::string& n : dir_names(path_)) ::unlink((path_ + "/" + n).c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int exit_code = -1;
    std::string err;
};

// Runs a program with an argument vector of its own, no shell in between.
RunResult run(const std::vector<std::string>& args)
{
    RunResult r;
    char err_tmpl[] = "/tmp/kelbrun-stderr-XXXXXX";
    int err_fd = ::mkstemp(err_tmpl);
    if (err_fd < 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(err_fd);
    r.err = read_file(err_tmpl);
    ::unlink(err_tmpl);
    return r;
}

// The converter with the pre-pass's argument line for a job in dir.
RunResult convert(const TempDir& dir, const std::string& tunit)
{
    return run({std::string(VANTREL_BIN_DIR) + "/kelbrun", dir / "first.gbr", "-apt", dir / "job_kvelt_rw.apt", "-job",
                dir / "job_kvelt_rw.job", "-lst", dir / "job_kvelt_rw.lst", "-arcres", "9.000000", "-arcsag", "0.000000",
                "-tunit", tunit});
}

void copy_into(const TempDir& dir, const std::string& from_dir, const std::string& name)
{
    write_file(dir / name, read_file(from_dir + "/" + name));
}

// ---- a small reader of the data files the converter writes ----

struct Flash {
    long long x, y;
    int dcode;
};

struct DataFile {
    std::vector<Flash> flashes;
    std::vector<std::vector<std::pair<long long, long long>>> regions;
    int draws = 0;
};

DataFile read_data(const std::string& text)
{
    DataFile f;
    int dcode = 0;
    bool region = false;
    long long x = 0, y = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "G36*") {
            region = true;
            f.regions.emplace_back();
            continue;
        }
        if (line == "G37*") {
            region = false;
            continue;
        }
        if (line.size() > 1 && line[0] == 'D' && line.find('X') == std::string::npos) {
            dcode = std::atoi(line.c_str() + 1);
            continue;
        }
        size_t px = line.find('X'), py = line.find('Y'), pd = line.rfind('D');
        if (px == std::string::npos || py == std::string::npos || pd == std::string::npos) continue;
        x = std::atoll(line.c_str() + px + 1);
        y = std::atoll(line.c_str() + py + 1);
        int op = std::atoi(line.c_str() + pd + 1);
        if (region) {
            f.regions.back().push_back({x, y});
        } else if (op == 3) {
            f.flashes.push_back({x, y, dcode});
        } else if (op == 1) {
            ++f.draws;
        }
    }
    return f;
}

double polygon_area(const std::vector<std::pair<long long, long long>>& p)
{
    double a2 = 0.0;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        a2 += static_cast<double>(p[i].first) * p[i + 1].second - static_cast<double>(p[i + 1].first) * p[i].second;
    return std::fabs(a2) / 2.0;
}

struct CodeLine {
    std::string shape;
    double size1 = 0, size2 = 0;
};

std::map<int, CodeLine> read_apt(const std::string& text)
{
    std::map<int, CodeLine> codes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'D') continue;
        std::istringstream w(line);
        std::string code, size, kind;
        CodeLine c;
        w >> code >> size >> kind >> c.shape >> c.size1 >> c.size2;
        codes[std::atoi(code.c_str() + 1)] = c;
    }
    return codes;
}

// ---- small fixtures ----

struct GoldenCase {
    const char* fixture;
    const char* tunit;
    const char* data;
};

class KelbrunGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(KelbrunGolden, WritesTheDataFileExactly)
{
    const GoldenCase& c = GetParam();
    TempDir dir;
    copy_into(dir, kFixtures, c.fixture);
    write_file(dir / "job_kvelt_rw.lst", dir / c.fixture + ",1,0\n");
    RunResult r = convert(dir, c.tunit);
    ASSERT_EQ(r.exit_code, 1) << r.err;
    std::string name = c.fixture;
    name = name.substr(0, name.find('.'));
    if (name.size() > 9 && name.substr(name.size() - 9) == "_kvelt_rw") name.resize(name.size() - 9);
    EXPECT_EQ(read_file(dir / (name + "_kvelt_rw.274d")), c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, KelbrunGolden,
    ::testing::Values(
        // Modal Y, arcs in both quadrant modes, a flash by a lone D03, a region with an arc,
        // clear polarity and step and repeat carried through; nothing read after M02.
        GoldenCase{"paths-mm-trailing.gbr", "mm",
                   "G90*\nX100000Y100000D02*\nD10*\nG01*\nX200000Y100000D01*\nG75*\nG03*\n"
                   "X300000Y200000I100000J0D01*\nG74*\nG02*\nX400000Y100000I0J100000D01*\n"
                   "%LPC*%\nD11*\nX500000Y500000D03*\nX500000Y500000D03*\n%LPD*%\nG36*\n"
                   "X1000000Y1000000D02*\nG01*\nX2000000Y1000000D01*\nG03*\nX2000000Y2000000I0J50000D01*\nG01*\n"
                   "X1000000Y2000000D01*\nX1000000Y1000000D01*\nG37*\n%SRX2Y3I2.50000J1.25000*%\n"
                   "X0Y0D02*\nD10*\nX50000Y0D01*\n%SR*%\nM02*\n"},
        // The same file into an inch job: 1 mm is 39.370079 thousandths.
        GoldenCase{"paths-mm-trailing.gbr", "inch",
                   "G90*\nX39370Y39370D02*\nD10*\nG01*\nX78740Y39370D01*\nG75*\nG03*\n"
                   "X118110Y78740I39370J0D01*\nG74*\nG02*\nX157480Y39370I0J39370D01*\n"
                   "%LPC*%\nD11*\nX196850Y196850D03*\nX196850Y196850D03*\n%LPD*%\nG36*\n"
                   "X393701Y393701D02*\nG01*\nX787402Y393701D01*\nG03*\nX787402Y787402I0J19685D01*\nG01*\n"
                   "X393701Y787402D01*\nX393701Y393701D01*\nG37*\n%SRX2Y3I0.098425J0.049213*%\n"
                   "X0Y0D02*\nD10*\nX19685Y0D01*\n%SR*%\nM02*\n"},
        // Incremental inch into mm, mirrored in X (the arc turns the other way), a macro
        // written as the rewrite utility writes it, flashed as a region.
        GoldenCase{"incremental-inch_kvelt_rw.rvx", "mm",
                   "G90*\nX-254000Y254000D02*\nD10*\nG01*\nX-508000Y254000D01*\nX-508000Y508000D01*\n"
                   "G36*\nX-1016000Y635000D02*\nX-508000Y635000D01*\nX-508000Y381000D01*\nX-1016000Y381000D01*\n"
                   "X-1016000Y635000D01*\nG37*\nX-762000Y508000D02*\nG75*\nG03*\n"
                   "X-1016000Y508000I-127000J0D01*\nM02*\n"},
        // A D02 that does not move ends a region's contour: the engine needs the move to see it.
        GoldenCase{"region-bare-move.gbr", "inch",
                   "G90*\nX0Y0D02*\nG36*\nX0Y0D02*\nG01*\nX1000000Y0D01*\nX1000000Y1000000D01*\nX0Y0D01*\n"
                   "X0Y0D02*\nX500000Y1000000D01*\nX0Y1000000D01*\nX0Y0D01*\nG37*\nM02*\n"}));

TEST(KelbrunProgram, EveryApertureKindKeepsPositionSizeAndArea)
{
    TempDir dir;
    copy_into(dir, kFixtures, "apertures-every-kind.gbr");
    write_file(dir / "job_kvelt_rw.lst", dir / "apertures-every-kind.gbr,1,0\n");
    RunResult r = convert(dir, "inch");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    std::map<int, CodeLine> codes = read_apt(read_file(dir / "job_kvelt_rw.apt"));
    DataFile data = read_data(read_file(dir / "apertures-every-kind_kvelt_rw.274d"));

    const double pi = std::acos(-1.0);
    auto strip = [](double R, double h) { return h * std::sqrt(R * R - h * h) + R * R * std::asin(h / R); };
    double thermal = pi * (0.01 - 0.005625) - 4 * (strip(0.1, 0.01) - strip(0.075, 0.01));
    struct Expect {
        int input_code;
        const char* shape;  // engine shape, or null for a flattened aperture
        double size1, size2, area;  // inch, square inch
    };
    const Expect expect[] = {
        {10, "Round", 0.05, 0.05, 0},       {11, "Donut", 0.05, 0.02, 0},
        {12, "Rect", 0.06, 0.03, 0},        {13, "Square", 0.04, 0.04, 0},
        {14, "Oblong", 0.08, 0.04, 0},      {15, "Octagon", 0.1, 0.1, 0},
        {16, nullptr, 0, 0, 1.5 * std::sqrt(3.0) * 0.0025},
        {17, nullptr, 0, 0, 0.008 - pi * 0.015 * 0.015},
        {18, nullptr, 0, 0, pi * 0.0025},   {19, nullptr, 0, 0, 0.002},
        {20, nullptr, 0, 0, 0.004},         {21, nullptr, 0, 0, 0.004},
        {22, nullptr, 0, 0, 0.005},         {23, nullptr, 0, 0, 1.5 * std::sqrt(3.0) * 0.0025},
        {24, nullptr, 0, 0, pi * 0.0056},   {25, nullptr, 0, 0, thermal},
        {26, nullptr, 0, 0, 0.2 * 0.07 - pi * 0.0004},
        {27, "Round", 0.05, 0.05, 0},
    };
    const long long y = 1000000;
    size_t flash = 0;
    int d10 = -1;
    for (const Expect& e : expect) {
        long long x = (e.input_code - 9) * 500000LL;
        if (e.shape != nullptr) {
            ASSERT_LT(flash, data.flashes.size());
            const Flash& f = data.flashes[flash++];
            EXPECT_EQ(f.x, x) << e.input_code;
            EXPECT_EQ(f.y, y) << e.input_code;
            ASSERT_TRUE(codes.count(f.dcode)) << e.input_code;
            EXPECT_EQ(codes[f.dcode].shape, e.shape) << e.input_code;
            EXPECT_DOUBLE_EQ(codes[f.dcode].size1, e.size1) << e.input_code;
            EXPECT_DOUBLE_EQ(codes[f.dcode].size2, e.size2) << e.input_code;
            if (e.input_code == 10) d10 = f.dcode;
            if (e.input_code == 27) {
                EXPECT_EQ(f.dcode, d10);
            }
            continue;
        }
        // The regions of one flattened flash lie within 0.15 inch of its point.
        double area = 0.0;
        int pieces = 0;
        for (const auto& reg : data.regions) {
            ASSERT_GE(reg.size(), 4u);
            EXPECT_EQ(reg.front(), reg.back());
            bool near = true;
            for (const auto& p : reg) near = near && std::llabs(p.first - x) <= 150000 && std::llabs(p.second - y) <= 150000;
            if (near) area += polygon_area(reg), ++pieces;
        }
        EXPECT_GT(pieces, 0) << e.input_code;
        EXPECT_NEAR(area * 1e-12, e.area, e.area * 2e-3) << e.input_code;
    }
    EXPECT_EQ(flash, data.flashes.size());
    EXPECT_EQ(codes.size(), 6u);  // the six engine shapes, D27 sharing D10's code
}

TEST(KelbrunProgram, JobFileNamesLayersAfterTheirOriginalFiles)
{
    TempDir dir;
    copy_into(dir, kFixtures, "apertures-every-kind.gbr");
    copy_into(dir, kFixtures, "paths-mm-trailing.gbr");
    copy_into(dir, kFixtures, "incremental-inch_kvelt_rw.rvx");
    write_file(dir / "job_kvelt_rw.lst", dir / "paths-mm-trailing.gbr,2,0\n" + dir / "incremental-inch_kvelt_rw.rvx,5,0\n" +
                                             dir / "apertures-every-kind.gbr,1,0\n");
    // An empty unit takes the first listed file's unit.
    RunResult r = convert(dir, "");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_file(dir / "job_kvelt_rw.job"),
              "[General]\nlayers=Layer2,Layer5,Layer1\n\n"
              "[Layer2]\nlayer=paths-mm-trailing,paths-mm-trailing_kvelt_rw.274d\n\n"
              "[Layer5]\nlayer=incremental-inch,incremental-inch_kvelt_rw.274d\n\n"
              "[Layer1]\nlayer=apertures-every-kind,apertures-every-kind_kvelt_rw.274d\n");
    std::string apt = read_file(dir / "job_kvelt_rw.apt");
    EXPECT_NE(apt.find("\nAPTUNITS mm\n"), std::string::npos);
    EXPECT_NE(apt.find("\nFORMAT 3.5\n"), std::string::npos);
    EXPECT_NE(apt.find("\nSUPPRESS LEADING\n"), std::string::npos);
    // Nothing but the inputs, the list and what the job names.
    std::vector<std::string> want = {"apertures-every-kind.gbr", "apertures-every-kind_kvelt_rw.274d",
                                     "incremental-inch_kvelt_rw.274d", "incremental-inch_kvelt_rw.rvx",
                                     "job_kvelt_rw.apt", "job_kvelt_rw.job", "job_kvelt_rw.lst",
                                     "paths-mm-trailing.gbr", "paths-mm-trailing_kvelt_rw.274d"};
    EXPECT_EQ(dir_names(dir.path()), want);
}

struct FailCase {
    const char* name;
    const char* content;  // the layer file; null for a file that does not exist
    const char* message;  // part of the line on the standard error stream
};

class KelbrunFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(KelbrunFailure, ExitsWithZeroAndLeavesNothingBehind)
{
    const FailCase& c = GetParam();
    TempDir dir;
    copy_into(dir, kFixtures, "paths-mm-trailing.gbr");
    if (c.content != nullptr) write_file(dir / "bad.gbr", c.content);
    write_file(dir / "job_kvelt_rw.lst", dir / "paths-mm-trailing.gbr,1,0\n" + dir / "bad.gbr,2,0\n");
    // A job file of an earlier run must not survive for the engine to read.
    write_file(dir / "job_kvelt_rw.job", "[General]\nlayers=Layer1\n");
    RunResult r = convert(dir, "mm");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("kelbrun: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "bad.gbr"), std::string::npos) << r.err;
    for (const std::string& n : dir_names(dir.path())) {
        EXPECT_TRUE(n == "paths-mm-trailing.gbr" || n == "bad.gbr" || n == "job_kvelt_rw.lst") << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KelbrunFailure,
    ::testing::Values(
        FailCase{"missing", nullptr, "cannot be opened"},
        FailCase{"unknown macro", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10NOSUCH*%\nD10*\nX0Y0D03*\nM02*\n", ":3: aperture D10 names the unknown macro"},
        FailCase{"bad primitive", "%FSLAX24Y24*%%MOIN*%\n%AMM*9,1,2*%\n%ADD10M*%\nM02*\n", ":3: aperture D10 (macro M): unknown primitive 9"},
        FailCase{"unterminated", "%FSLAX24Y24*%%MOIN*%\n%ADD10C,0.1*\nX0Y0D03*\n", "parameter block without its closing '%'"},
        FailCase{"out of range", "%FSLAX34Y34*%%MOIN*%\n%ADD10C,0.1*%\nD10*\nX9999999Y0D03*\nM02*\n", ":4: coordinate out of the range"},
        // Scaled down to almost nothing, incremental sums pass 64 bits before the output's range.
        FailCase{"incremental sum out of range",
                 "%FSLIX46Y46*%%MOMM*%\n%SFA0.000000000001B1*%\n%ADD10C,0.1*%\nD10*\n"
                 "X999999999999999999D01*\nX999999999999999999D01*\nX999999999999999999D01*\n"
                 "X999999999999999999D01*\nX999999999999999999D01*\nX999999999999999999D01*\n"
                 "X999999999999999999D01*\nX999999999999999999D01*\nX999999999999999999D01*\n"
                 "X999999999999999999D01*\nM02*\n",
                 ":14: coordinate out of the range"},
        FailCase{"flash out of range", "%FSLAX24Y24*%%MOIN*%\n%AMBIG*1,1,500,0,0*%\n%ADD10BIG*%\nD10*\nX0Y0D03*\nM02*\n", ":5: flashed aperture reaches out of the range"},
        FailCase{"bad repeat", "%FSLAX24Y24*%%MOIN*%\n%SRX-2Y1I0J0*%\nM02*\n", ":2: step and repeat with a bad count"},
        FailCase{"bad format", "%FSLAX*%%MOMM*%\nM02*\n", "format statement without digit counts"},
        FailCase{"bad number", "%FSLAX24Y24*%%MOIN*%\n%ADD10C,0.1.2*%\nM02*\n", "aperture D10 with bad modifiers"}),
    [](const ::testing::TestParamInfo<FailCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(KelbrunProgram, BadArgumentLineIsRefused)
{
    RunResult r = run({std::string(VANTREL_BIN_DIR) + "/kelbrun", "a.gbr", "-apt", "x.apt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("usage: kelbrun"), std::string::npos) << r.err;
}

// ---- real boards ----

struct Board {
    const char* name;
    const char* tunit;
    std::vector<const char*> files;  // "kicad/NAME" for the KiCad sample job, else under gerbv's examples
    double limit;                    // of KLayout's XOR ratio
};

// Each job's files as one conversion: the KiCad job in mm; and in inch Mentor Expedition's
// macros, EKF's regions of arcs with clear polarity and step and repeat, and thermal macros,
// whose round parts the converter flattens in its 9 degree arc steps (some 3e-4 of the area).
const Board kBoards[] = {
    {"kicad", "mm",
     {"kicad/pic_programmer-B_Cu.gbr", "kicad/pic_programmer-Edge_Cuts.gbr", "kicad/pic_programmer-F_Cu.gbr",
      "kicad/pic_programmer-F_SilkS.gbr"},
     1e-4},
    {"gerbv", "inch", {"amacro-ref/stp0.grb", "jj/l1-orig.grb", "thermal/dsp.GP1"}, 5e-4},
};

std::string source_of(const std::string& file)
{
    if (file.rfind("kicad/", 0) == 0) return kKicad + file.substr(5);
    return oracles::gerbv_board(file);
}

std::string base_name(const std::string& f) { return f.substr(f.rfind('/') + 1); }
std::string stem(const std::string& f) { return base_name(f).substr(0, base_name(f).rfind('.')); }

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
    return n;
}

bool have_klayout() { return std::system("command -v klayout > /dev/null 2>&1") == 0; }
bool oracles_wanted()
{
    const char* v = std::getenv("VANTREL_ORACLES");
    return !v || std::string(v) != "0";
}

std::string clear_made_dark(std::string text)
{
    for (size_t k = text.find("%LPC*%"); k != std::string::npos; k = text.find("%LPC*%", k)) text[k + 3] = 'D';
    return text;
}

// The original's arcs as fine chords, for KLayout's coarse arcs.
std::string in_chords(const std::string& in)
{
    std::string out = in + ".chords.gbr";
    RunResult r = run({"/usr/bin/python3", oracles::script("arcs_to_chords.py"), in, out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
}

TEST(KelbrunCorpus, RealBoardsConvertToTheSameGeometry)
{
    VANTREL_NEED_GERBV_BOARDS();
    // Without KLayout the conversions are still read and checked; only the geometry is not judged.
    const char* no_geometry = !oracles_wanted() ? "VANTREL_ORACLES=0: KLayout's comparison of the geometry is left out"
                              : !have_klayout() ? "klayout is not installed: the geometry is not compared"
                                                : nullptr;
    for (const Board& b : kBoards) {
        SCOPED_TRACE(b.name);
        TempDir dir;
        std::string list;
        for (size_t i = 0; i < b.files.size(); ++i) {
            write_file(dir / base_name(b.files[i]), read_file(source_of(b.files[i])));
            list += dir / base_name(b.files[i]) + "," + std::to_string(i + 1) + ",0\n";
        }
        write_file(dir / "job_kvelt_rw.lst", list);
        RunResult r = convert(dir, b.tunit);
        ASSERT_EQ(r.exit_code, 1) << r.err;
        std::string job = read_file(dir / "job_kvelt_rw.job");
        std::string apt = read_file(dir / "job_kvelt_rw.apt");
        std::map<int, CodeLine> codes = read_apt(apt);
        EXPECT_FALSE(codes.empty());
        EXPECT_NE(apt.find("APTUNITS " + std::string(b.tunit) + "\n"), std::string::npos);
        for (size_t i = 0; i < b.files.size(); ++i) {
            std::string name = stem(b.files[i]);
            SCOPED_TRACE(name);
            std::string section = "[Layer" + std::to_string(i + 1) + "]\nlayer=" + name + "," + name + "_kvelt_rw.274d\n";
            EXPECT_NE(job.find(section), std::string::npos) << job;
            std::string original = read_file(dir / base_name(b.files[i]));
            std::string data = read_file(dir / (name + "_kvelt_rw.274d"));
            // Every flash and draw names an aperture of the job's file; clear-polarity blocks are kept.
            for (const Flash& f : read_data(data).flashes) EXPECT_EQ(codes.count(f.dcode), 1u) << "D" << f.dcode;
            EXPECT_EQ(count(data, "%LPC*%") > 0, count(original, "%LPC*%") > 0);
            if (no_geometry) continue;
            // Geometry: KLayout reads the original and the conversion wrapped back into RS-274X.
            std::string wrapped = dir / (name + ".wrapped.gbr");
            RunResult w = run({"/usr/bin/python3", kFixtures + "/engine_to_rs274x.py", dir / "job_kvelt_rw.apt",
                               dir / (name + "_kvelt_rw.274d"), wrapped});
            ASSERT_EQ(w.exit_code, 0) << w.err;
            write_file(wrapped, clear_made_dark(read_file(wrapped)));
            write_file(dir / "original.gbr", clear_made_dark(original));
            std::string json = dir / "xor.json";
            RunResult k = run({"/usr/bin/klayout", "-b", "-r", oracles::script("klayout_xor.py"), "-rd",
                               "a=" + in_chords(dir / "original.gbr"), "-rd", "b=" + in_chords(wrapped),
                               "-rd", "json_out=" + json});
            std::string out = read_file(json);
            size_t at = out.find("\"ratio\":");
            ASSERT_NE(at, std::string::npos) << k.err << out;
            double ratio = std::atof(out.c_str() + at + 8);
            EXPECT_LT(ratio, b.limit);
            for (const std::string& f : {json, wrapped, wrapped + ".chords.gbr", dir / "original.gbr",
                                         dir / "original.gbr.chords.gbr"})
                ::unlink(f.c_str());
        }
    }
    if (no_geometry) GTEST_SKIP() << no_geometry;
}

// Stopped by a signal half-way (here while it waits to open a layer that is a
// pipe), the converter removes its temporary files and ends by that signal.
TEST(KelbrunProgram, ASignalRemovesItsTemporaryFiles)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "pipe.gbr").c_str(), 0666), 0);
        write_file(dir / "job_kvelt_rw.lst", dir / "pipe.gbr" + ",1,0\n");
        std::vector<std::string> args = {std::string(VANTREL_BIN_DIR) + "/kelbrun", dir / "pipe.gbr", "-apt",
                                         dir / "job_kvelt_rw.apt", "-job", dir / "job_kvelt_rw.job", "-lst",
                                         dir / "job_kvelt_rw.lst", "-tunit", "inch"};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        auto temporaries = [&dir] {
            int n = 0;
            for (const std::string& name : dir_names(dir.path())) n += name.rfind(".kelbrun-", 0) == 0;
            return n;
        };
        // A guard against a hang only: the data file's temporary appears at once.
        for (int i = 0; i < 400 && temporaries() == 0; ++i) ::usleep(25 * 1000);
        ASSERT_EQ(temporaries(), 1) << "signal " << sig;
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
        EXPECT_EQ(dir_names(dir.path()), (std::vector<std::string>{"job_kvelt_rw.lst", "pipe.gbr"})) << "signal " << sig;
    }
}

// Images that range references start in one file: each its own data file,
// from its offset up to the next one listed for that file.
TEST(KelbrunProgram, RangeImagesBecomeDataFilesOfTheirOwn)
{
    TempDir dir;
    const std::string first = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\nD10*\nX0Y0D02*\nX10000Y0D01*\n";
    write_file(dir / "multi.gbr", first + "D11*\nX5000Y5000D03*\nM02*\n");
    write_file(dir / "job_kvelt_rw.lst", dir / "multi.gbr" + ",1,0\n" + dir / "multi.gbr" + ",2," +
                                             std::to_string(first.size()) + "\n");
    write_file(dir / "first.gbr", "");
    RunResult r = convert(dir, "inch");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    DataFile whole = read_data(read_file(dir / "multi_kvelt_rw.274d"));
    DataFile part = read_data(read_file(dir / "multi_kvelt_rw_2.274d"));
    EXPECT_EQ(whole.draws, 1);
    EXPECT_TRUE(whole.flashes.empty());
    EXPECT_EQ(part.draws, 0);
    ASSERT_EQ(part.flashes.size(), 1u);
    EXPECT_EQ(part.flashes[0].x, 500000);  // 0.5 inch in the output format 2.6
    EXPECT_NE(part.flashes[0].dcode, 0) << "the image selects its aperture itself";
}

}  // namespace

namespace {

// A panel of three images, each ended by M02 and the next named by the byte
// after it. The later images rely on what the earlier ones define: format,
// unit, apertures. Each starts as a file of its own all the same: at the
// origin, without the step and repeat and the polarity the one before left.
const std::string kPanelFirst = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\nD10*\nX0Y0D02*\n"
                                "X10000Y0D01*\nM02*\nX99999Y99999D03*\n% never read\n";
const std::string kPanelSecond = "D11*\nX5000Y5000D03*\n%LPC*%\n%SRX2Y1I1.0J0*%\nX15000Y5000D03*\nM02*\n";
const std::string kPanelThird = "D10*\nX20000Y20000D01*\nD11*\nX30000Y30000D03*\nM02*\n";

}  // namespace

TEST(KelbrunProgram, PanelImagesAfterM02sEachKeepTheirGeometry)
{
    TempDir dir;
    const std::string panel = dir / "panel.gbr";
    write_file(panel, kPanelFirst + kPanelSecond + kPanelThird);
    const size_t second = kPanelFirst.size(), third = second + kPanelSecond.size();
    // The list as the pre-pass writes it; the later images first, as slots may order them.
    write_file(dir / "job_kvelt_rw.lst", panel + ",1," + std::to_string(third) + "\n" + panel + ",2," +
                                             std::to_string(second) + "\n" + panel + ",3,0\n");
    write_file(dir / "first.gbr", "");
    RunResult r = convert(dir, "inch");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.find("not defined"), std::string::npos) << r.err;
    const std::string job = read_file(dir / "job_kvelt_rw.job");
    auto data_of = [&](int number) {
        const std::string key = "[Layer" + std::to_string(number) + "]\nlayer=";
        size_t at = job.find(key);
        if (at == std::string::npos) return std::string();
        at = job.find(',', at) + 1;
        return read_file(dir / job.substr(at, job.find('\n', at) - at));
    };
    const std::string one = data_of(3), two = data_of(2), three = data_of(1);
    DataFile a = read_data(one), b = read_data(two), c = read_data(three);
    EXPECT_EQ(a.draws, 1) << one;
    EXPECT_TRUE(a.flashes.empty()) << one;  // nothing behind the M02 is read
    EXPECT_EQ(b.draws, 0) << two;
    ASSERT_EQ(b.flashes.size(), 2u) << two;
    EXPECT_EQ(b.flashes[1].x, 1500000);  // 1.5 inch in the output format 2.6
    EXPECT_EQ(c.draws, 1) << three;
    ASSERT_EQ(c.flashes.size(), 1u) << three;
    EXPECT_EQ(c.flashes[0].x, 3000000);
    // The draw starts at the origin, under no repeat and dark: nothing moves before it.
    EXPECT_EQ(three.find("D02*"), std::string::npos) << three;
    EXPECT_EQ(three.find("%SR"), std::string::npos) << three;
    EXPECT_EQ(three.find("%LP"), std::string::npos) << three;
    // What an image says of itself (its draw before any G01) is said with its own conversion only.
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("panel.gbr:7: draw before any G01", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << r.err;
}

// An image begins at its offset, as the engine's reader begins it, also where a record of the
// image before it runs on into it (an M02 without its '*', a parameter block left open): that
// record ends with its image, and the image's own first statement is read.
TEST(KelbrunProgram, AnImageBeginsAtItsOffsetThoughARecordRunsIntoIt)
{
    const std::string head = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX0Y0D02*\nX10000Y0D01*\n";
    const std::string second = "%FSLAX25Y25*%\n%ADD11C,0.0500*%\nD11*\nX150000Y50000D03*\nM02*\n";
    auto check = [&](const std::string& tail) {
        TempDir dir;
        const std::string first = head + tail;
        write_file(dir / "panel.gbr", first + second);
        write_file(dir / "job_kvelt_rw.lst", dir / "panel.gbr" + ",1,0\n" + dir / "panel.gbr" + ",2," +
                                                 std::to_string(first.size()) + "\n");
        write_file(dir / "first.gbr", "");
        RunResult r = convert(dir, "inch");
        ASSERT_EQ(r.exit_code, 1) << r.err;
        DataFile whole = read_data(read_file(dir / "panel_kvelt_rw.274d"));
        DataFile part = read_data(read_file(dir / "panel_kvelt_rw_2.274d"));
        EXPECT_EQ(whole.draws, 1);
        ASSERT_EQ(part.flashes.size(), 1u);
        EXPECT_EQ(part.flashes[0].x, 1500000);  // 1.5 inch: in its own 2.5 format
        EXPECT_EQ(part.flashes[0].y, 500000);
    };
    for (const char* tail : {"M02\n", "%TF.Part,Single\n"}) {
        SCOPED_TRACE(tail);
        check(tail);
    }
}

// D-codes that a layer selects but does not define stay in its data, under the layer's own
// numbers where they can: the aperture file defines them neither, so the engine reports
// them. Layer 2's D11 is a number that layer 1's apertures took in the first conversion; the
// apertures then pass over it. D10000 and D10001 are the engine's region apertures: such a
// D-code gets a spare number; one past them keeps its own.
TEST(KelbrunProgram, UndefinedDcodesStayUndefinedInTheData)
{
    TempDir dir;
    write_file(dir / "a.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\n%ADD12C,0.0600*%\nG01*\n"
                              "D10*\nX0Y0D02*\nX10000Y0D01*\nD11*\nX0Y5000D03*\nD12*\nX5000Y5000D03*\nM02*\n");
    write_file(dir / "b.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD13C,0.0200*%\nG01*\nD13*\nX0Y20000D03*\n"
                              "D11*\nX1000Y20000D03*\nX0Y30000D02*\nX10000Y30000D01*\nD10000*\nX2000Y20000D03*\n"
                              "D12345*\nX3000Y20000D03*\nD11*\nX4000Y20000D03*\nM02*\n");
    write_file(dir / "job_kvelt_rw.lst", dir / "a.gbr" + ",1,0\n" + dir / "b.gbr" + ",2,0\n");
    RunResult r = convert(dir, "inch");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    std::map<int, CodeLine> codes = read_apt(read_file(dir / "job_kvelt_rw.apt"));
    const DataFile a = read_data(read_file(dir / "a_kvelt_rw.274d"));
    const std::string b_text = read_file(dir / "b_kvelt_rw.274d");
    const DataFile b = read_data(b_text);
    EXPECT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes.count(11), 0u);
    ASSERT_EQ(a.flashes.size(), 2u);
    EXPECT_EQ(codes[a.flashes[0].dcode].size1, 0.05);
    EXPECT_EQ(codes[a.flashes[1].dcode].size1, 0.06);
    ASSERT_EQ(b.flashes.size(), 5u) << b_text;
    EXPECT_EQ(codes[b.flashes[0].dcode].size1, 0.02);
    EXPECT_EQ(b.flashes[1].dcode, 11);
    EXPECT_EQ(b.flashes[4].dcode, 11);
    EXPECT_EQ(b.draws, 1);  // the draw stays too
    EXPECT_NE(b_text.find("D11*\nX100000Y2000000D03*\nX0Y3000000D02*\nG01*\nX1000000Y3000000D01*\n"), std::string::npos)
        << b_text;
    const int spare = b.flashes[2].dcode;
    EXPECT_TRUE(spare >= 10 && spare <= 9999 && spare != 11 && codes.count(spare) == 0) << spare;
    EXPECT_EQ(b.flashes[3].dcode, 12345);
    // Each named once for its layer, though the job was converted twice.
    for (const char* text : {"b.gbr:7: D11 is not defined", "b.gbr:11: D10000 is not defined",
                             "b.gbr:13: D12345 is not defined"}) {
        size_t n = 0;
        for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << text << "\n" << r.err;
    }
}

// A D-code of more than nine digits keeps its whole number, as the engine's reader reads it
// (every digit, in 32 bits that wrap): two such numbers stay two, an aperture defined with one
// is the one its selection flashes, and an undefined one stays in the data under the number
// the engine names it by.
TEST(KelbrunProgram, LongDcodesKeepEveryDigit)
{
    TempDir dir;
    write_file(dir / "a.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD1234567890C,0.0500*%\n%ADD10C,0.0100*%\nG01*\n"
                              "D1234567890*\nX0Y0D03*\nD1234567891*\nX1000Y0D03*\nD99999999999*\nX2000Y0D03*\n"
                              "D4294967306*\nX3000Y0D03*\nD1234567890*\nX4000Y0D03*\nM02*\n");
    write_file(dir / "job_kvelt_rw.lst", dir / "a.gbr" + ",1,0\n");
    RunResult r = convert(dir, "inch");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    std::map<int, CodeLine> codes = read_apt(read_file(dir / "job_kvelt_rw.apt"));
    const std::string text = read_file(dir / "a_kvelt_rw.274d");
    const DataFile a = read_data(text);
    ASSERT_EQ(a.flashes.size(), 5u) << text;
    // D4294967306 is D10 to the engine's reader: 2^32 + 10.
    const double sizes[] = {0.05, -1, -1, 0.01, 0.05};
    for (size_t k : {0u, 3u, 4u}) {
        ASSERT_EQ(codes.count(a.flashes[k].dcode), 1u) << k << "\n" << text;
        EXPECT_EQ(codes[a.flashes[k].dcode].size1, sizes[k]) << k;
    }
    EXPECT_EQ(a.flashes[1].dcode, 1234567891) << text;
    EXPECT_EQ(a.flashes[2].dcode, 1215752191) << text;  // 99999999999 less 23 times 2^32
    for (const char* named : {"a.gbr:8: D1234567891 is not defined", "a.gbr:10: D1215752191 is not defined"})
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    EXPECT_EQ(r.err.find("D1234567890 is not defined"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("D123456789 "), std::string::npos) << r.err;
}

// A copy that the rewrite utility wrote is named by the map beside it: the user's file and the
// line each of the copy's lines comes from. Without a map of that format, the copy names itself.
TEST(KelbrunProgram, ARewrittenCopyIsNamedByItsLineMap)
{
    struct Row {
        const char* copy;
        const char* map_name;
        std::string map;
        bool mapped;  // else the copy names itself, at its own lines 3 and 5
    };
    const std::string good = "RS-274X copy line map 1\n10 ../n,1.gbr\n3 2\n5 9\n";
    const std::vector<Row> rows = {
        {"n_kvelt_rw.rvx", "n_kvelt_rw.rvl", good, true},
        {"N_KVELT_RW.RVX", "N_KVELT_RW.RVL", good, true},
        {"n_kvelt_rw.rvx", "n_kvelt_rw.rvl", "another format\n10 ../n,1.gbr\n3 2\n", false},
        {"n_kvelt_rw.rvx", "n_kvelt_rw.rvm", good, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.copy) + " " + row.map_name);
        TempDir dir;
        write_file(dir / row.copy, "%FSLAX26Y26*%\n%MOIN*%\n%LRA30*%\n%ADD10C,0.0100*%\nD12*\nX0Y0D03*\nM02*\n");
        write_file(dir / row.map_name, row.map);
        write_file(dir / "job_kvelt_rw.lst", dir / row.copy + ",1,0\n");
        RunResult r = convert(dir, "inch");
        ASSERT_EQ(r.exit_code, 1) << r.err;
        const std::string file = row.mapped ? std::string("../n,1.gbr") : dir / row.copy;
        for (const std::string& named : {file + (row.mapped ? ":2" : ":3") + ": parameter LR is not supported",
                                         file + (row.mapped ? ":9" : ":5") + ": D12 is not defined"})
            EXPECT_NE(r.err.find("kelbrun: warning: " + named), std::string::npos) << named << "\n" << r.err;
    }
}

// Statements the converter leaves out are each named once for the layer: one leaves out
// something else than another, and a later one is no less missing from the drawing.
TEST(KelbrunProgram, EachStatementLeftOutIsNamedOnce)
{
    TempDir dir;
    const std::string left_out = "%LRA30*%\n%LMX*%\n%LS0.5*%\n%IR90*%\n%IPNEG*%\n%SFA2B1*%\nG10*\n";
    write_file(dir / "a.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ABD100*%\nD10*\nX0Y0D03*\n%AB*%\n" +
                                  left_out + left_out + "D10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n");
    write_file(dir / "job_kvelt_rw.lst", dir / "a.gbr" + ",1,0\n");
    RunResult r = convert(dir, "inch");
    ASSERT_EQ(r.exit_code, 1) << r.err;
    for (const char* text : {"parameter AB is not supported; ignored", "parameter LR is not supported; ignored",
                             "parameter LM is not supported; ignored", "parameter LS is not supported; ignored",
                             "image rotation is not supported; ignored",
                             "negative image polarity is not supported; ignored",
                             "scale factor applied to coordinates only",
                             "scaled linear interpolation G10 read as G01"}) {
        size_t n = 0;
        for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << text << "\n" << r.err;
    }
}

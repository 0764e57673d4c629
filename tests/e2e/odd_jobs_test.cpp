// Jobs whose drawing comes out short or other than the data says: the run
// says so (a warning that leaves the exit status alone) or stops before it
// writes anything. Both roads: read directly and through the converter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "corpus_support.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

using corpus::Scratch;
using corpus::slurp;

std::string fixture(const std::string& name) { return slurp(std::string(VANTREL_FIXTURES) + "/prepass/" + name); }

// A pour with clearances: two flashes and a two-segment trace under %LPC,
// a dark trace on each side; five objects in all, three of them clear.
// Coordinates are written in units of 0.0001 inch times scale.
std::string pour(const std::string& format, int scale, bool back_to_dark = true) {
    auto c = [scale](int v) { return std::to_string(v * scale); };
    std::string t = "G04 pour with clearances*\n%FS" + format + "*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\n";
    t += "D10*\nX0Y0D02*\nX" + c(10000) + "Y0D01*\n%LPC*%\n";
    t += "D11*\nX" + c(5000) + "Y0D03*\nX" + c(6000) + "Y0D03*\n";
    t += "D10*\nX0Y" + c(1000) + "D02*\nX" + c(10000) + "Y" + c(1000) + "D01*\nX" + c(10000) + "Y" + c(2000) + "D01*\n";
    if (back_to_dark) t += "%LPD*%\n";
    t += "X0Y" + c(3000) + "D02*\nX" + c(1000) + "Y" + c(3000) + "D01*\nM02*\n";
    return t;
}
// Format 2.4, within the reader's limits: read as it stands.
std::string direct_pour(bool back_to_dark = true) { return pour("LAX24Y24", 1, back_to_dark); }
// Format 4.7: rewritten and converted.
std::string converted_pour() { return pour("LAX47Y47", 1000); }

std::string dark(std::string t) {
    for (std::size_t at; (at = t.find("%LPC*%")) != std::string::npos;) t.replace(at, 6, "%LPD*%");
    return t;
}

// The aperture file a directly read file needs; the converter needs only the unit.
const char* const kDirectApertures =
    "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\nD11 0.050 d Round\n";
const char* const kConvertedApertures = "APTUNITS inch\n";

std::string one_layer_job(const std::string& file) { return "[General]\nlayers=A\n[A]\nlayer=Pour," + file + "\n"; }

std::vector<E2eFile> pour_job(bool converted, std::vector<E2eFile> extra = {}) {
    std::vector<E2eFile> files = {{"job.ini", one_layer_job("pour.gbr")},
                                  {"pour.gbr", converted ? converted_pour() : direct_pour()},
                                  {"board.apt", converted ? kConvertedApertures : kDirectApertures}};
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

const std::vector<std::string> kRun = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"};

std::vector<std::string> run_with(std::vector<std::string> extra) {
    std::vector<std::string> args = kRun;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::string clear_warning(int n) {
    return "Layer Pour holds " + std::to_string(n) +
           " objects of clear polarity (%LPC); they are drawn dark like the rest";
}
const std::string kClear = clear_warning(3);
std::string none_selected(int n) {
    return "The clip windows select none of the " + std::to_string(n) +
           " objects of layer Pour, so the layer stays empty";
}
const std::string kNoneSelected = none_selected(5);

// A trace and a flash repeated three times, one inch apart.
const char* const kRepeated =
    "%FSLAX24Y24*%\n%MOIN*%\n%SRX3Y1I1.0J0*%\nD10*\nX0Y0D02*\nX1000Y0D01*\nX500Y500D03*\n%SR*%\nM02*\n";

// The head of an Eagle 9 drill file, and a job of it beside the pour.
const char* const kEagleDrill =
    "M48\n;GenerationSoftware,Autodesk,EAGLE,9.2.0*%\n;CreationDate,2019-08-08T19:20:38Z*%\nFMAT,2\nICI,OFF\n"
    "METRIC,TZ,000.000\nT1C1.016\n%\nG90\nM71\nT1\nX25679Y9449\nX16510Y2540\nM30\n";
std::vector<E2eFile> drill_job(bool converted) {
    std::vector<E2eFile> files = pour_job(converted, {{"drills.xln", kEagleDrill}});
    files[0].content = "[General]\nlayers=A,B\n[A]\nlayer=Pour,pour.gbr\n[B]\nlayer=Drill,drills.xln\n";
    return files;
}

// Every row ends with exit 0 and a drawing: the warnings never touch the status.
E2eCase warned(E2eCase row, const std::vector<std::string>& texts) {
    row.exit_status = 0;
    row.present = {"board.dxf"};
    row.log_file = "board.log";
    for (const std::string& t : texts) {
        row.log_texts.push_back("Warning: " + t);
        row.stderr_texts.push_back("WARNING: " + t);
    }
    row.hang_guard_seconds = 60;
    return row;
}

std::vector<E2eCase> warning_rows() {
    return {
        warned({.name = "clear_polarity_read_directly", .files = pour_job(false), .options = kRun}, {kClear}),
        warned({.name = "clear_polarity_converted", .files = pour_job(true), .options = kRun}, {kClear}),
        // A file that ends under clear polarity (its last trace clear too) leaves the next file dark.
        warned({.name = "clear_polarity_ends_with_its_file",
                .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=Pour,pour.gbr\n[B]\nlayer=Plain,plain.gbr\n"},
                          {"pour.gbr", direct_pour(false)},
                          {"plain.gbr", fixture("fs24.gbr")},
                          {"board.apt", kDirectApertures}},
                .options = kRun,
                .log_absent = {"Layer Plain holds"}},
               {clear_warning(4)}),
        warned({.name = "dark_copy_gives_no_polarity_warning",
                .files = {{"job.ini", one_layer_job("pour.gbr")}, {"pour.gbr", dark(direct_pour())},
                          {"board.apt", kDirectApertures}},
                .options = kRun,
                .log_absent = {"clear polarity"}},
               {}),
        // What a custom aperture's own file draws under LPC is no object of the layer.
        warned({.name = "clear_polarity_inside_a_custom_aperture_file",
                .files = {{"job.ini", one_layer_job("pour.gbr")},
                          {"pour.gbr", "D20*X0Y0D03*D10*X0Y0D02*X1000Y0D01*D20*X5000Y0D03*M02*\n"},
                          {"pad.gbr", "%LPC*%D10*X0Y0D02*X1000Y0D01*M02*\n"},
                          {"board.apt", std::string(kDirectApertures) +
                                            "D20 0.1 d Custom pad.gbr 10000\nD10010 0.010 d Round\n"}},
                .options = kRun,
                .log_absent = {"clear polarity"}},
               {}),
        // The converter's data of a file without Gerber data has blocks of its
        // own: the warning must still name the user's file.
        warned({.name = "no_gerber_data_beside_a_converted_layer",
                .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=Top,top.gbr\n[B]\nlayer=Notes,notes.txt\n"},
                          {"top.gbr", fixture("fs47.gbr")},
                          {"notes.txt", "drill notes, no Gerber data\n"},
                          {"board.apt", kConvertedApertures}},
                .options = kRun},
               {"Layer file notes.txt holds no Gerber data."}),
        // Eagle's drill files carry Gerber attributes in their comment lines, '*' and all.
        warned({.name = "eagle_drill_file_read_directly", .files = drill_job(false), .options = kRun},
               {"Layer file drills.xln holds no Gerber data.", kClear}),
        warned({.name = "eagle_drill_file_beside_a_converted_layer", .files = drill_job(true), .options = kRun},
               {"Layer file drills.xln holds no Gerber data.", kClear}),
        // The right half of the board in the original file's 4.7 units: in the
        // converter's 2.6 it lies ten times further out, beside the board.
        warned({.name = "clip_window_in_the_original_units_of_a_converted_job",
                .files = pour_job(true, {{"win.clp", "1 5000000 -10000000 20000000 10000000\n"}}),
                .options = run_with({"-clip:win.clp"})},
               {kClear, kNoneSelected}),
        warned({.name = "clip_window_in_the_converters_units",
                .files = pour_job(true, {{"win.clp", "1 500000 -1000000 2000000 1000000\n"}}),
                .options = run_with({"-clip:win.clp"}),
                .log_absent = {"clip windows select none"}},
               {kClear}),
        warned({.name = "clip_window_with_identifier_zero",
                .files = pour_job(false, {{"win.clp", "0 -100000 -100000 100000 100000\n"}}),
                .options = run_with({"-clip:win.clp"})},
               {kClear, kNoneSelected}),
        // Copies tested one by one: the window meets the third copy only.
        warned({.name = "clip_window_selecting_one_copy_of_a_repeat",
                .files = {{"job.ini", one_layer_job("pour.gbr")}, {"pour.gbr", kRepeated},
                          {"board.apt", kDirectApertures}, {"win.clp", "1 19000 -1000 22000 1000\n"}},
                .options = run_with({"-clip:win.clp"}),
                .log_absent = {"clip windows select none"}},
               {}),
        warned({.name = "clip_window_beside_every_copy_of_a_repeat",
                .files = {{"job.ini", one_layer_job("pour.gbr")}, {"pour.gbr", kRepeated},
                          {"board.apt", kDirectApertures}, {"win.clp", "1 40000 -1000 50000 1000\n"}},
                .options = run_with({"-clip:win.clp"})},
               {none_selected(2)}),
        warned({.name = "clip_window_selecting_part_of_the_layer",
                .files = pour_job(false, {{"win.clp", "1 0 -100 100 100\n"}}),
                .options = run_with({"-clip:win.clp"}),
                .log_absent = {"clip windows select none"}},
               {kClear}),
    };
}

class LayerWarnings : public ::testing::TestWithParam<E2eCase> {};

TEST_P(LayerWarnings, RowHolds) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Rows, LayerWarnings, ::testing::ValuesIn(warning_rows()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });


// A coordinate the format cannot mean a place by, beyond 32 bits (sixteen digits, say), is
// never drawn somewhere else: read directly the run stops at it (254) naming the file and
// line; through the pre-pass the converter refuses it (255), also where the rewrite utility
// changes the format first. No drawing either way.
std::vector<E2eCase> beyond_rows() {
    const std::string mm = "APTUNITS mm\nFORMAT 3.5\nSUPPRESS LEADING\nD10 0.100 d Round\n";
    auto direct = [&mm](const char* name, const std::string& data, int line) {
        const std::string text = "Invalid data in gerber file 'far.gbr', line " + std::to_string(line) +
                                 ": a coordinate beyond the reader's 32-bit range.";
        return E2eCase{.name = name,
                       .files = {{"job.ini", "[General]\nlayers=A\n[A]\nlayer=Far,far.gbr\n"},
                                 {"far.gbr", data},
                                 {"board.apt", mm}},
                       .options = kRun,
                       .exit_status = 254,
                       .absent = {"board.dxf"},
                       .log_file = "board.log",
                       .log_texts = {"error: " + text},
                       .stderr_texts = {"Error: " + text},
                       .no_temporaries = false,  // a stop keeps the intermediate file
                       .hang_guard_seconds = 60};
    };
    auto converted = [](const char* name, const std::string& fs, const std::string& word, int line) {
        return E2eCase{.name = name,
                       .files = {{"job.ini", "[General]\nlayers=A\n[A]\nlayer=Far,far.gbr\n"},
                                 {"far.gbr", fs + "\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nG01*\nX0Y0D02*\n" + word +
                                                 "Y001D01*\nX001Y001D01*\nM02*\n"},
                                 {"board.apt", "APTUNITS mm\n"}},
                       .options = kRun,
                       .exit_status = 255,
                       .absent = {"board.dxf"},
                       .stderr_texts = {"kelbrun: far.gbr:" + std::to_string(line) +
                                        ": coordinate out of the range of the output format"},
                       .hang_guard_seconds = 60};
    };
    return {
        direct("sixteen_digits_read_directly", "G01*\nD10*\nX0Y0D02*\nX-9999999999999999Y100000D01*\nX100000Y100000D01*\nM02*\n", 4),
        direct("incremental_sum_read_directly", "G01*\nD10*\nG91*\nX2147483000Y0D02*\n\nX1000D01*\nM02*\n", 6),
        direct("arc_offset_read_directly", "G75*\nD10*\nX0Y0D02*\nG03X0Y0I0J99999999999D01*\nM02*\n", 4),
        converted("sixteen_digits_trailing_through_the_rewrite", "%FSTAX46Y46*%", "X-9999999999999999", 7),
    };
}

class CoordinateBeyondRange : public ::testing::TestWithParam<E2eCase> {};

TEST_P(CoordinateBeyondRange, RunStopsNamingFileAndLine) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Rows, CoordinateBeyondRange, ::testing::ValuesIn(beyond_rows()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

// Trailing zeros omitted in format 4.6, a coordinate of 150 mm has more digits than the 2.6
// the rewrite utility writes first: it is written in a format that holds it, and drawn there.
TEST(CoordinateBeyondRange, TrailingZerosPastTheRewrittenFormatAreDrawnWhereTheyStand) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string gerber = "%FSTAX46Y46*%\n%MOMM*%\n%ADD10C,0.5*%\n%ADD11R,2X1*%\nD10*\nG01*\nX0Y0D02*\n"
                               "X015Y0D01*\nX015Y-0005D01*\nD11*\nX-0125Y0012D03*\nM02*\n";
    ASSERT_TRUE(corpus::write_text(s.at("far.gbr"), gerber));
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=A\n[A]\nlayer=Far,far.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), "APTUNITS mm\n"));
    ASSERT_EQ(corpus::run_vantrel(s.path(), run_with({"-we"})), 0) << slurp(s.at("engine.out"));
    corpus::expect_audit_passes(s.at("board.dxf"));
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
    double raw = -1;
    std::string detail;
    EXPECT_LE(corpus::xor_ratio(s.path(), s.at("far.gbr"), s.at("board.dxf"), "mm", "Far", &raw, &detail), 1e-3)
        << detail;
}

// Clear objects are drawn dark as they always were: the drawing of the pour
// equals, byte for byte and entity for entity, that of its dark copy.
class ClearPolarityDrawing : public ::testing::TestWithParam<bool> {};

TEST_P(ClearPolarityDrawing, EqualsTheDarkCopy) {
    const bool converted = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), one_layer_job("pour.gbr")));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), converted ? kConvertedApertures : kDirectApertures));
    ASSERT_TRUE(corpus::write_text(s.at("clear.gbr"), converted ? converted_pour() : direct_pour()));
    ASSERT_TRUE(corpus::dark_copy(s.at("clear.gbr"), s.at("dark.gbr")));
    std::string drawing[2];
    for (int i = 0; i < 2; ++i) {
        fs::copy_file(s.at(i == 0 ? "clear.gbr" : "dark.gbr"), s.at("pour.gbr"), fs::copy_options::overwrite_existing);
        ASSERT_EQ(corpus::run_vantrel(s.path(), kRun), 0) << slurp(s.at("engine.out"));
        EXPECT_EQ(slurp(s.at("engine.out")).find("clear polarity") != std::string::npos, i == 0);
        fs::copy_file(s.at("board.dxf"), s.at(i == 0 ? "clear.dxf" : "dark.dxf"));
        drawing[i] = slurp(s.at("board.dxf"));
    }
    ASSERT_FALSE(drawing[0].empty());
    EXPECT_TRUE(drawing[0] == drawing[1]) << "the warning changed the drawing";
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf is not installed (python3-ezdxf)";
    auto clear = corpus::dxf_layers(s.at("clear.dxf"), s.at("clear.txt"));
    EXPECT_EQ(clear, corpus::dxf_layers(s.at("dark.dxf"), s.at("dark.txt")));
    ASSERT_EQ(clear.count("Pour"), 1u);
    EXPECT_GE(clear["Pour"].entities, 5);
}

INSTANTIATE_TEST_SUITE_P(Roads, ClearPolarityDrawing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("converted") : std::string("read_directly");
                         });

// A directory that no one, root included, can create a file in while it lives.
// Root passes over the permission bits, so the immutable attribute is tried
// first; where neither works the directory stays writable (writable() tells).
class UnwritableDir {
public:
    explicit UnwritableDir(std::string dir) : dir_(std::move(dir)) {
        if (set_immutable(true) && !writable()) {
            immutable_ = true;
            return;
        }
        (void)set_immutable(false);
        chmod(dir_.c_str(), 0555);
        moded_ = true;
    }
    ~UnwritableDir() {
        if (immutable_) (void)set_immutable(false);
        if (moded_) chmod(dir_.c_str(), 0755);
    }
    UnwritableDir(const UnwritableDir&) = delete;
    UnwritableDir& operator=(const UnwritableDir&) = delete;

    bool writable() const {
        const std::string probe = dir_ + "/.probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return false;
        close(fd);
        unlink(probe.c_str());
        return true;
    }

private:
    bool set_immutable(bool on) const {
        int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }

    std::string dir_;
    bool immutable_ = false;
    bool moded_ = false;
};

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct ReadOnlyRow {
    const char* name;
    std::string job;        // the job file; its layers need the pre-pass
    std::string unwritten;  // the file the pre-pass cannot write, relative to the run directory
};

void PrintTo(const ReadOnlyRow& row, std::ostream* os) { *os << row.name; }

class ReadOnlyJobDirectory : public ::testing::TestWithParam<ReadOnlyRow> {};

// The working directory and the output are writable, the job's directory is
// not: the run names what it cannot write and stops before it writes a drawing.
TEST_P(ReadOnlyJobDirectory, StopsWithTheFileItCannotWrite) {
    const ReadOnlyRow& row = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    fs::create_directory(s.at("job"));
    ASSERT_TRUE(corpus::write_text(s.at("job/job.ini"), row.job));
    ASSERT_TRUE(corpus::write_text(s.at("job/top.gbr"), fixture("fs47.gbr")));
    ASSERT_TRUE(corpus::write_text(s.at("job/board.apt"), kConvertedApertures));
    const std::set<std::string> user = names_in(s.at("job"));
    UnwritableDir locked(s.at("job"));
    if (locked.writable()) GTEST_SKIP() << "no way here to make a directory unwritable (immutable attribute or mode)";

    const int status =
        corpus::run_vantrel(s.path(), {"-silent", "-f", "job/job.ini", "-cfg:job/board", "-out:board.dxf"});
    const std::string shown = slurp(s.at("engine.out"));
    EXPECT_EQ(status, 255) << shown;
    const std::string why = "The RS-274X pre-pass cannot write " + row.unwritten;
    EXPECT_NE(shown.find("Error: " + why), std::string::npos) << shown;
    EXPECT_NE(shown.find("Make the directory job writable"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("dcode"), std::string::npos) << shown;
    EXPECT_NE(slurp(s.at("board.log")).find("error: " + why), std::string::npos);
    EXPECT_EQ(names_in(s.at("job")), user);
    std::set<std::string> left = names_in(s.path());
    left.erase("plot.log");  // the rewrite utility's log of its attempt
    EXPECT_EQ(left, (std::set<std::string>{"job", "engine.out", "board.log"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadOnlyJobDirectory,
    ::testing::Values(
        ReadOnlyRow{"rewritten_file", "[General]\nlayers=A\n[A]\nlayer=Top,top.gbr\n", "job/top_kvelt_rw.rvx"},
        // A file with range references goes to the converter unrewritten: the list comes first.
        ReadOnlyRow{"list_file", "[General]\nlayers=A,B\n[A]\nlayer=Top,top.gbr\n[B]\nlayer=Part,@top:200\n",
                    "job/job_kvelt_rw.lst"}),
    [](const ::testing::TestParamInfo<ReadOnlyRow>& info) { return std::string(info.param.name); });

// The rewrite utility's plot log is a file of the run's own: a link planted
// there stops the run, and what it points to is not written.
TEST(PlotLog, LinkAtItsNameStopsTheRunAndKeepsTheTarget) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), one_layer_job("pour.gbr")));
    ASSERT_TRUE(corpus::write_text(s.at("pour.gbr"), converted_pour()));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), kConvertedApertures));
    ASSERT_TRUE(corpus::write_text(s.at("victim.txt"), "keep me\n"));
    fs::create_symlink(s.at("victim.txt"), s.at("plot.log"));
    EXPECT_EQ(corpus::run_vantrel(s.path(), kRun), 255);
    const std::string shown = slurp(s.at("engine.out"));
    EXPECT_NE(shown.find("The file plot.log is a symbolic link; the run does not write through it."),
              std::string::npos)
        << shown;
    EXPECT_EQ(slurp(s.at("victim.txt")), "keep me\n");
    EXPECT_TRUE(fs::is_symlink(s.at("plot.log")));
    std::set<std::string> left = names_in(s.path());
    EXPECT_EQ(left,
              (std::set<std::string>{"job.ini", "pour.gbr", "board.apt", "victim.txt", "plot.log", "engine.out"}));
}

}  // namespace

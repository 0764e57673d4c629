// The RS-274X pre-pass: format test, slots, list file, the converter's argument vector, switch and clean-up.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "services/paths.h"
#include "shell/prepass.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kFixtures = std::string(VANTREL_FIXTURES) + "/prepass";

// Records its arguments (one per line), its working directory and a copy of the
// list file beside itself, writes a job of one data file and an aperture file
// in its working directory, and exits with 3: the code must not matter.
constexpr const char* kFakeConverter = R"(#!/bin/sh
here=$(dirname "$0")
: > "$here/args.txt"
for a in "$@"; do printf '%s\n' "$a" >> "$here/args.txt"; done
pwd > "$here/cwd.txt"
cp "$7" "$here/list.txt"
printf 'G04 converted*\nM02*\n' > top_kvelt_rw.274d
printf '[General]\nlayers=Layer1\n[Layer1]\nlayer=top,top_kvelt_rw.274d\n' > "$5"
printf 'APTUNITS INCH\n' > "$3"
exit 3
)";

class PrepassTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_prepass = {};
        saved_module_dir_ = g_module_dir;
        bin_ = (dir_ / "bin").string();
        fs::create_directory(bin_);
        g_module_dir = bin_ + "/";
        job_dir_ = (dir_ / "job dir 'q\" ;x").string();
        fs::create_directory(job_dir_);
    }
    void TearDown() override {
        g_prepass = {};
        g_module_dir = saved_module_dir_;
        ShellTest::TearDown();
    }

    void install(bool converter, bool library, const char* script = kFakeConverter) {
        if (converter) {
            write_file(bin_ + "/kelbrun", script);
            ::chmod((bin_ + "/kelbrun").c_str(), 0755);
        }
        if (library) write_file(bin_ + "/libzolvex.so", "");
    }
    std::string fixture(const std::string& name) const { return slurp(kFixtures + "/" + name); }
    std::string in_job(const std::string& name) const { return job_dir_ + "/" + name; }

    // The options a run would have: job and aperture file in the job directory.
    void use_job(const std::string& job_text, const std::string& apt_text = "APTUNITS INCH\n",
                 const std::string& job_name = "job.ini") {
        write_file(in_job(job_name), job_text);
        write_file(in_job("tools.apt"), apt_text);
        g_job_path = in_job(job_name);
        g_apt_path = in_job("tools.apt");
        split_path(g_job_path, &g_job_dir, nullptr);
    }
    Lines lines_of(const std::string& path) const {
        Lines out;
        std::istringstream in(slurp(path));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Every file in the job directory, sorted.
    Lines job_dir_files() const {
        Lines out;
        for (const auto& e : fs::directory_iterator(job_dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string bin_;
    std::string job_dir_;

private:
    std::string saved_module_dir_;
};

// Three layers as a front end writes them: Layer3 needs the rewrite, Layer1 and Layer2 do not.
const char* kThreeLayerJob =
    "[General]\nlayers=Layer1,Layer2,Layer3\n"
    "[Layer1]\nlayer=one,a.gbr\n[Layer2]\nlayer=two,b.gbr\n[Layer3]\nlayer=three,c.gbr\n";

TEST_F(PrepassTest, FormatStatementsThatNeedTheRewrite) {
    struct Row {
        const char* text;
        int expected;
    };
    const std::string long_comment = "G04 " + std::string(20000, 'x') + "*\n";
    const std::vector<Row> rows = {
        {"%FSLAX24Y24*%", 0},
        {"%FSLAX25Y25*%", 0},
        {"%FSLAX35Y35*%", 0},  // eight digits in all
        {"%FSLAX36Y36*%", 1},  // nine
        {"%FSLAX20Y20*%", 1},  // no decimals
        {"%FSLAX27Y27*%", 1},  // seven decimals
        {"%FSLAX24Y27*%", 1},  // Y alone decides
        {"%FSLAX27Y24*%", 1},
        {"%fslax24y24*%", 0},  // letter case does not count
        {"%fslax46y46*%", 1},
        {"%F S\r\nLAX4 7Y47*%", 1},  // nor blanks and line ends
        {"G04 old*FSLAX27Y27*", 1},  // the "*FS" form when there is no "%FS"
        {"G04 old*FSLAX27Y27*%FSLAX24Y24*%", 0},  // "%FS" wins wherever it stands
        {"%FSLA*%", 0},  // no digits after X or Y: nothing to judge
        {"%FSLAX2*%", 0},
        {"%FSLAX*%X27Y27D02*", 0},  // the statement ends at its '*'
        {"G04 no format statement*\nX100Y100D02*", 0},
        {"", 0},
        {"%\n\n   f \r\n s LAX27Y27*%", 1},  // far apart
        {"F%FFS*FSLAX27Y27*", 1},  // F without its pair first
        {"%FS LAX27Y27*F*%FSLAX24Y24*%", 1},
    };
    for (const Row& row : rows) {
        write_file("f.gbr", row.text);
        EXPECT_EQ(fs_needs_rewrite("f.gbr"), row.expected) << row.text;
        // Far into the file, past the first read buffer.
        write_file("f.gbr", long_comment + row.text);
        EXPECT_EQ(fs_needs_rewrite("f.gbr"), row.expected) << "after 20000 bytes: " << row.text;
        // A panel's later image judged by its own bytes, not by the images before and after it.
        const std::string first = "%FSLAX24Y24*%\nX0Y0D02*\nM02*\n";
        write_file("f.gbr", first + row.text + "\n%FSLAX27Y27*%\n");
        const auto at = static_cast<std::int32_t>(first.size());
        const auto after = static_cast<std::int32_t>(first.size() + std::strlen(row.text));
        EXPECT_EQ(fs_needs_rewrite("f.gbr", at, after), row.expected) << "second image: " << row.text;
        EXPECT_EQ(fs_needs_rewrite("f.gbr", 0, at), 0) << "first image: " << row.text;
        // Across the end of the first read buffer, behind blanks or other characters.
        for (int pad = 16381; pad <= 16385; ++pad) {
            for (char fill : {' ', 'x'}) {
                write_file("f.gbr", std::string(static_cast<size_t>(pad), fill) + row.text);
                EXPECT_EQ(fs_needs_rewrite("f.gbr"), row.expected) << pad << " '" << fill << "': " << row.text;
            }
        }
    }
    EXPECT_EQ(fs_needs_rewrite("missing.gbr"), 0);
    EXPECT_EQ(fs_needs_rewrite(kFixtures + "/fs47.gbr"), 1);
    EXPECT_EQ(fs_needs_rewrite(kFixtures + "/fs24.gbr"), 0);
}

// Files whose D-codes only an aperture file can give, which the converter cannot draw.
TEST_F(PrepassTest, LayersThatDrawWithTheApertureFilesDCodes) {
    struct Row {
        const char* text;
        int expected;
    };
    const std::vector<Row> rows = {
        {"D10*\nX0Y0D02*\nX100Y0D01*\nM02*\n", 1},                  // RS-274D
        {"X0Y0D02*\nX100Y0D01*\nM02*\n", 1},                        // draws with D10 unselected
        {"G54D12*\nM02*\n", 1},                                     // selects alone
        {"%FSLAX24Y24*%\n%MOIN*%\nD10*\nX0Y0D03*\nM02*\n", 1},      // a format, no apertures
        {"D\r\n1\t1*", 1},                                          // line ends and tabs do not count
        {"d11*x0y0d03*", 0},                                        // lower case is no word to any reader
        {"%FSLAX24Y24*%%ADD10C,0.01*%D10*X0Y0D03*M02*", 0},         // RS-274X
        {"%FSLAX46Y46*%%MOMM*%%AMBOX*21,1,1,1,0,0,0*%\n%ADD10BOX*%D10*X0Y0D03*", 0},
        {"G04 old style*FSLAX24Y24*ADD10C,0.01*D10*", 1},          // no parameters without '%'
        {"%FSLAX24Y24*%%MOIN*%G36*X0Y0D02*X100Y0D01*X0Y100D01*G37*M02*", 0},  // regions need no aperture
        {"G04 comment with X1Y2 and D12*\nM02*\n", 0},
        // A '%' in a comment is comment text, whatever follows it.
        {"G04 100% copper*\nD10*\nX0Y0D03*\nM02*\n", 1},
        {"G04 no %ADD10C,0.01 here*\nD10*\nX0Y0D03*\nM02*\n", 1},
        {"G4 fill 50%*X0Y0D02*X100Y0D01*", 1},                      // without a format
        {"G04 100%*%FSLAX24Y24*%%ADD10C,0.01*%D10*X0Y0D03*", 0},    // a real %ADD after it
        {"D10G04 a comment ends its block*X0Y0D03*", 1},            // what stands before it counts
        {"G04 a comment runs to its star, D10", 0},
        {"%FSLAX24Y24*G04 no comment in a parameter block*%D10*", 1},
        {"G04 nothing drawn*\nD01*D02*D03*M02*", 0},
        {"D10", 0},                                                 // an unfinished block is not read
        {"root:x:0:0:D10 X Y\n", 0},                                // no Gerber data at all
        {"", 0},
        {"%ADD10C,0.01*%\nD10*\nX0Y0D03*\nD11*\nX1Y1D03*\n", 0},    // D11 undefined: the converter's own warning
    };
    for (const Row& row : rows) {
        write_file("f.gbr", row.text);
        EXPECT_EQ(needs_user_apertures("f.gbr"), row.expected) << row.text;
        write_file("f.gbr", std::string(16383, ' ') + row.text);  // across the first read buffer
        EXPECT_EQ(needs_user_apertures("f.gbr"), row.expected) << "after 16383 bytes: " << row.text;
    }
    EXPECT_EQ(needs_user_apertures("missing.gbr"), 0);
    EXPECT_EQ(needs_user_apertures(kFixtures + "/fs47.gbr"), 0);
    EXPECT_EQ(needs_user_apertures(std::string(VANTREL_SOURCE_DIR) + "/examples/board.gbr"), 1);
    for (const auto& e : fs::directory_iterator(std::string(VANTREL_SOURCE_DIR) + "/examples/pic-programmer"))
        if (e.path().extension() == ".gbr") {
            EXPECT_EQ(needs_user_apertures(e.path().string()), 0) << e.path();
        }
}

// Such a layer beside one that needs the converter: refused before anything is
// rewritten, listed or run; alone, or beside files that need no converter, it runs as ever.
TEST_F(PrepassTest, RS274DLayerInAConvertedJobIsRefusedBeforeAnythingIsWritten) {
    install(true, true);
    write_file(in_job("top.gbr"), fixture("fs47.gbr"));
    write_file(in_job("drill.gbr"), "D10*\nX0Y0D03*\nM02*\n");
    use_job("[General]\nlayers=Layer1,Layer2\n[Layer1]\nlayer=top,top.gbr\n[Layer2]\nlayer=DRILL,drill.gbr\n");
    EXPECT_EQ(rs274x_prepare(), kPrepassFailed);
    EXPECT_EQ(g_prepass.failure.rfind("Layer file " + in_job("drill.gbr") + " (layer DRILL) draws with D-codes", 0),
              0u)
        << g_prepass.failure;
    EXPECT_FALSE(exists(bin_ + "/args.txt"));
    EXPECT_EQ(g_apt_path, in_job("tools.apt"));
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"drill.gbr", "job.ini", "tools.apt", "top.gbr"}));

    g_prepass = {};
    write_file(in_job("top.gbr"), fixture("fs24.gbr"));
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_TRUE(g_prepass.failure.empty());
    EXPECT_FALSE(exists(bin_ + "/args.txt"));
}

// Every image of the job gets a number of its own: its section's digits where
// they are free, the lowest free number otherwise; one file named twice is one image.
// A file without Gerber data (a drill file) is no image to convert.
TEST_F(PrepassTest, SlotsAreNumberedFromTheSectionNames) {
    fs::create_directory(dir_ / "other");
    for (const char* f : {"a.gbr", "b.gbr", "c.gbr", "d.gbr", "@<e.gbr"}) write_file(in_job(f), "x*");
    write_file((dir_ / "other" / "f.gbr").string(), "x*");
    write_file(in_job("g.drl"), "M48\nINCH\nT1C0.028\n%\nT1\nX100Y100\nM30\n");
    const std::string other = (dir_ / "other" / "f.gbr").string();
    use_job("[General]\nlayers=Layer12,Top,Layer0,L2,L2b,Layer1025,Missing7,NoComma9,At4,Other5,Dir6,Range3,Zero8,"
            "Drill10,DrillPart11\n"
            "[Layer12]\nlayer=twelve,a.gbr\n"
            "[Top]\nlayer=top,d.gbr\n"          // no digit: the lowest free number
            "[Layer0]\nlayer=zero,a.gbr\n"      // the same file: the same image
            "[L2]\nlayer=two,b.gbr\n"
            "[L2b]\nlayer=two again,c.gbr\n"    // the same number: a free one instead
            "[Layer1025]\nlayer=big,a.gbr\n"
            "[Missing7]\nlayer=gone,nothere.gbr\n"
            "[NoComma9]\nlayer=d.gbr\n"
            "[At4]\nlayer=at,@<e.gbr\n"         // a '@' without a ':': no layer at all
            "[Other5]\nlayer=five," + other + "\n"  // a file with a directory stays as written
            "[Dir6]\nlayer=dir,\n"
            "[Range3]\nlayer=part,@<f:40\n"     // an image inside the file before it
            "[Zero8]\nlayer=whole,@<f:0\n"      // offset 0 repeats the whole file
            "[Drill10]\nlayer=drill,g.drl\n"
            "[DrillPart11]\nlayer=drill part,@<g:20\n");
    EXPECT_EQ(read_rs274x_layers(), 6);
    struct Want {
        int slot;
        std::string file;
        std::int32_t offset;
        std::string name;
    };
    const std::vector<Want> want = {{11, in_job("a.gbr"), 0, "twelve"}, {0, in_job("d.gbr"), 0, "top"},
                                    {1, in_job("b.gbr"), 0, "two"},     {3, in_job("c.gbr"), 0, "two again"},
                                    {4, other, 0, "five"},              {2, other, 40, "part"}};
    for (const Want& w : want) {
        const Rs274xSlot& s = g_prepass_slots[w.slot];
        EXPECT_EQ(s.file, w.file) << "slot " << w.slot;
        EXPECT_EQ(s.offset, w.offset) << "slot " << w.slot;
        EXPECT_EQ(s.layer_name, w.name) << "slot " << w.slot;
    }
    for (int i : {5, 6, 7, 8, 9, 10, 1023}) EXPECT_TRUE(g_prepass_slots[i].file.empty()) << "slot " << i;
}

TEST_F(PrepassTest, RunsOnlyWithBothSiblings) {
    for (int mask = 0; mask < 4; ++mask) {
        fs::remove(bin_ + "/kelbrun");
        fs::remove(bin_ + "/libzolvex.so");
        install(mask & 1, mask & 2);
        write_file(in_job("c.gbr"), fixture("fs47.gbr"));
        use_job("[General]\nlayers=Layer1\n[Layer1]\nlayer=one,c.gbr\n");
        EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
        bool both = mask == 3;
        EXPECT_EQ(exists(bin_ + "/args.txt"), both) << "mask " << mask;
        EXPECT_EQ(g_job_path, in_job("job.ini"));
        EXPECT_EQ(g_apt_path, in_job(both ? "job_kvelt_rw.apt" : "tools.apt"));
        cleanup_temp_files();
        fs::remove(bin_ + "/args.txt");
    }
}

// One converter run on paths with blanks, quotes and semicolons: each path is
// one argument, the list holds every used slot, and the files switch.
TEST_F(PrepassTest, ConverterGetsItsArgumentsAndListThenFilesSwitch) {
    install(true, true);
    write_file(in_job("a.gbr"), fixture("fs24.gbr"));
    write_file(in_job("b.gbr"), fixture("fs24.gbr"));
    write_file(in_job("c.gbr"), fixture("fs47.gbr"));
    use_job(kThreeLayerJob, "ARCRES 5\nARCSAG 0.001\n");
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);

    EXPECT_EQ(g_prepass_count, 1);
    EXPECT_EQ(lines_of(bin_ + "/args.txt"),
              (Lines{in_job("a.gbr"), "-apt", in_job("job_kvelt_rw.apt"), "-job", in_job("job_kvelt_rw.job"), "-lst",
                     in_job("job_kvelt_rw.lst"), "-arcres", "5.000000", "-arcsag", "0.001000", "-tunit", ""}));
    EXPECT_EQ(slurp(bin_ + "/list.txt"), in_job("a.gbr") + ",1,0\n" + in_job("b.gbr") + ",2,0\n" +
                                             in_job("c_kvelt_rw.rvx") + ",3,0\n");
    EXPECT_EQ(slurp(bin_ + "/cwd.txt"), job_dir_ + "\n");
    EXPECT_EQ(g_job_path, in_job("job.ini"));  // the job stays the user's
    EXPECT_EQ(g_apt_path, in_job("job_kvelt_rw.apt"));
    EXPECT_EQ(g_prepass_slots[0].converted, in_job("top_kvelt_rw.274d"));
    EXPECT_TRUE(exists(in_job("c_kvelt_rw.rvx")));
    EXPECT_FALSE(exists(in_job("job_kvelt_rw.lst")));  // gone once the converter ran
    EXPECT_TRUE(boxes_.empty());

    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"a.gbr", "b.gbr", "c.gbr", "job.ini", "tools.apt"}));
}

TEST_F(PrepassTest, DebugKeepsEveryFile) {
    install(true, true);
    write_file(in_job("c.gbr"), fixture("fs47.gbr"));
    use_job("[General]\nlayers=Layer1\n[Layer1]\nlayer=one,c.gbr\n");
    g_debug_level = 1;
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"c.gbr", "c_kvelt_rw.rvl", "c_kvelt_rw.rvx", "job.ini", "job_kvelt_rw.apt",
                                      "job_kvelt_rw.job", "job_kvelt_rw.lst", "tools.apt", "top_kvelt_rw.274d"}));
}

TEST_F(PrepassTest, NothingToRewriteRunsNoConverter) {
    install(true, true);
    write_file(in_job("a.gbr"), fixture("fs24.gbr"));
    write_file(in_job("b.gbr"), "G04 RS-274D, no format statement*\nX1Y1D02*\nM02*\n");
    use_job("[General]\nlayers=Layer1,Layer2\n[Layer1]\nlayer=one,a.gbr\n[Layer2]\nlayer=two,b.gbr\n");
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_FALSE(exists(bin_ + "/args.txt"));
    EXPECT_EQ(g_job_path, in_job("job.ini"));
    EXPECT_EQ(job_dir_files(), (Lines{"a.gbr", "b.gbr", "job.ini", "tools.apt"}));
}

TEST_F(PrepassTest, ConverterThatCannotStartLeavesTheUserFilesInForce) {
    install(true, true);
    ::chmod((bin_ + "/kelbrun").c_str(), 0644);
    write_file(in_job("c.gbr"), fixture("fs47.gbr"));
    use_job("[General]\nlayers=Layer1\n[Layer1]\nlayer=one,c.gbr\n");
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_EQ(g_job_path, in_job("job.ini"));
    EXPECT_EQ(g_apt_path, in_job("tools.apt"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind(bin_ + "/kelbrun: ", 0), 0u) << boxes_[0];
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"c.gbr", "job.ini", "tools.apt"}));
}

TEST_F(PrepassTest, ConverterParametersFromTheApertureFile) {
    struct Row {
        const char* text;
        double arcres, arcsag;
        const char* tunit;
    };
    const std::vector<Row> rows = {
        {"APTUNITS MM\nAPTUNITS INCH\n", 9.0, 0.0, "MM"},    // the first APTUNITS counts
        {"TUNIT mm\nAPTUNITS INCH\n", 9.0, 0.0, "mm"},       // TUNIT wins, wherever it stands
        {"APTUNITS INCH\nTUNIT mm\n", 9.0, 0.0, "mm"},
        {"ARCRES 4.5\nARCSAG 0.002 extra\n", 4.5, 0.002, ""},
        {"aptunits mm\nARCRES\n", 9.0, 0.0, ""},             // exact keys, two words at least
        {"ARCRES inf\nARCSAG 0x10\n", 0.0, 0.0, ""},         // decimal forms only
    };
    for (const Row& row : rows) {
        write_file("t.apt", row.text);
        read_conv_params("t.apt");
        EXPECT_EQ(g_conv_arcres, row.arcres) << row.text;
        EXPECT_EQ(g_conv_arcsag, row.arcsag) << row.text;
        EXPECT_EQ(g_conv_tunit, row.tunit) << row.text;
    }
    read_conv_params("missing.apt");
    EXPECT_EQ(g_conv_arcres, 9.0);
    EXPECT_EQ(g_conv_arcsag, 0.0);
    EXPECT_EQ(g_conv_tunit, "inch");
}

TEST_F(PrepassTest, UpperCaseJobPathGivesUpperCaseNames) {
    install(true, true);
    fs::create_directory(dir_ / "JOBS");
    write_file("JOBS/C.GBR", fixture("fs47.gbr"));
    write_file("JOBS/JOB.INI", "[General]\nlayers=Layer1\n[Layer1]\nlayer=one,C.GBR\n");
    g_job_path = "JOBS/JOB.INI";
    g_apt_path = "JOBS/TOOLS.APT";
    g_job_dir = "JOBS";
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_EQ(g_prepass.conv_job_path, "JOBS/JOB_KVELT_RW.JOB");
    EXPECT_EQ(g_apt_path, "JOBS/JOB_KVELT_RW.APT");
    EXPECT_EQ(slurp(bin_ + "/list.txt"), (dir_ / "JOBS/C_KVELT_RW.RVX").string() + ",1,0\n");
}

// Names that would collide: layers sharing a base name, and a layer file that
// is named like another layer's rewritten file. No user file may be overwritten.
TEST_F(PrepassTest, CollidingRewriteNamesKeepEveryLayer) {
    install(true, true);
    write_file(in_job("board.GTL"), fixture("fs47.gbr"));
    write_file(in_job("board.GBL"), fixture("fs47.gbr") + "G04 bottom*\n");
    write_file(in_job("board_kvelt_rw.rvx"), fixture("fs47.gbr"));
    use_job("[General]\nlayers=Layer1,Layer2,Layer3\n[Layer1]\nlayer=top,board.GTL\n"
            "[Layer2]\nlayer=bottom,board.GBL\n[Layer3]\nlayer=own,board_kvelt_rw.rvx\n");
    const std::string own = slurp(in_job("board_kvelt_rw.rvx"));
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_EQ(g_prepass_count, 3);
    EXPECT_EQ(slurp(bin_ + "/list.txt"), in_job("board_1_kvelt_rw.rvx") + ",1,0\n" + in_job("board_2_kvelt_rw.rvx") +
                                             ",2,0\n" + in_job("board_kvelt_rw_kvelt_rw.rvx") + ",3,0\n");
    EXPECT_NE(slurp(in_job("board_2_kvelt_rw.rvx")).find("bottom"), std::string::npos);
    EXPECT_EQ(slurp(in_job("board_kvelt_rw.rvx")), own);
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"board.GBL", "board.GTL", "board_kvelt_rw.rvx", "job.ini", "tools.apt"}));
}

// A layer file named like the line map beside another layer's rewritten file: that file
// takes the numbered name, and the user's file is neither written nor removed.
TEST_F(PrepassTest, ALayerNamedLikeALineMapIsKept) {
    install(true, true);
    write_file(in_job("board.GTL"), fixture("fs47.gbr"));
    write_file(in_job("board_kvelt_rw.rvl"), fixture("fs24.gbr"));
    use_job("[General]\nlayers=Layer1,Layer2\n[Layer1]\nlayer=top,board.GTL\n[Layer2]\nlayer=own,board_kvelt_rw.rvl\n");
    const std::string own = slurp(in_job("board_kvelt_rw.rvl"));
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_EQ(slurp(bin_ + "/list.txt"),
              in_job("board_1_kvelt_rw.rvx") + ",1,0\n" + in_job("board_kvelt_rw.rvl") + ",2,0\n");
    EXPECT_TRUE(exists(in_job("board_1_kvelt_rw.rvl")));
    EXPECT_EQ(slurp(in_job("board_kvelt_rw.rvl")), own);
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"board.GTL", "board_kvelt_rw.rvl", "job.ini", "tools.apt"}));
}

// A job given relative to the engine's directory: the converter, started in
// the job's directory, still finds every file.
TEST_F(PrepassTest, RelativeJobDirectoryGivesPathsTheConverterCanOpen) {
    install(true, true);
    fs::create_directory(dir_ / "sub");
    write_file("sub/c.gbr", fixture("fs47.gbr"));
    write_file("sub/job.ini", "[General]\nlayers=Layer1\n[Layer1]\nlayer=one,c.gbr\n");
    write_file("sub/tools.apt", "APTUNITS MM\n");
    g_job_path = "sub/job.ini";
    g_apt_path = "sub/tools.apt";
    g_job_dir = "sub";
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    const std::string abs = fs::current_path().string() + "/sub/";
    EXPECT_EQ(lines_of(bin_ + "/args.txt"),
              (Lines{abs + "c_kvelt_rw.rvx", "-apt", abs + "job_kvelt_rw.apt", "-job", abs + "job_kvelt_rw.job", "-lst",
                     abs + "job_kvelt_rw.lst", "-arcres", "9.000000", "-arcsag", "0.000000", "-tunit", "MM"}));
    EXPECT_EQ(slurp(bin_ + "/list.txt"), abs + "c_kvelt_rw.rvx,1,0\n");
    EXPECT_EQ(g_apt_path, "sub/job_kvelt_rw.apt");
    EXPECT_TRUE(exists("sub/job_kvelt_rw.job"));
    cleanup_temp_files();
    EXPECT_FALSE(exists("sub/job_kvelt_rw.job"));
    EXPECT_FALSE(exists("sub/top_kvelt_rw.274d"));
    EXPECT_FALSE(exists("sub/c_kvelt_rw.rvx"));
}

// Through the driver: a converted job that names no Gerber file ends the run
// early, and that end cleans up too.
TEST_F(PrepassTest, DriverCleansUpAtAnEarlyEnd) {
    install(true, true,
            "#!/bin/sh\nprintf '[General]\\nlayers=\\n' > \"$5\"\nprintf 'APTUNITS INCH\\n' > \"$3\"\nexit 1\n");
    write_file(in_job("c.gbr"), fixture("fs47.gbr"));
    use_job("[General]\nlayers=Layer1\n[Layer1]\nlayer=one,c.gbr\n");
    const char* const* v = args({"/bin/vantrel", "-f", in_job("job.ini"), "-cfg:" + in_job("tools.apt"),
                                 "-out:" + (dir_ / "out.dxf").string()});
    EXPECT_EQ(translate_job(argc(), v), -1);
    EXPECT_EQ(boxes_, (Lines{"Error: The converter made no data for layer file " + in_job("c.gbr") + "."}));
    EXPECT_EQ(job_dir_files(), (Lines{"c.gbr", "job.ini", "tools.apt"}));
}

}  // namespace

namespace {

// Writes one data file per line of the list, named by its number, and a job
// naming them: a converter that takes every image it is given.
constexpr const char* kEveryImageConverter = R"(#!/bin/sh
cp "$7" "$(dirname "$0")/list.txt"
layers=""
: > "$5.part"
while IFS= read -r line; do
  rest=${line%,*}; n=${rest##*,}
  printf 'G04 image %s*\nM02*\n' "$line" > "d${n}_kvelt_rw.274d"
  layers="$layers${layers:+,}Layer$n"
  printf '[Layer%s]\nlayer=x,d%s_kvelt_rw.274d\n' "$n" "$n" >> "$5.part"
done < "$7"
{ printf '[General]\nlayers=%s\n' "$layers"; cat "$5.part"; } > "$5"
rm -f "$5.part"
printf 'APTUNITS INCH\n' > "$3"
)";

struct JobEntry {
    std::string path;
    std::int32_t offset;
    std::string name;
    int colour;
    bool operator==(const JobEntry&) const = default;
};

void PrintTo(const JobEntry& e, std::ostream* os) {
    *os << e.path << " @" << e.offset << " " << e.name << " colour " << e.colour;
}

std::vector<JobEntry> job_entries() {
    std::vector<JobEntry> out;
    int slot = 0;
    for (const InputEntry* e = g_input_list; e != nullptr; e = e->next, ++slot)
        out.push_back({e->path, e->start_offset, g_layer_names[slot], g_layer_colors[slot]});
    return out;
}

}  // namespace

// The user's job is read with the converter's files in place of the originals:
// sections without digits, names, colours, a range reference and a layer the
// converter was not given all keep their place.
TEST_F(PrepassTest, UsersJobIsReadWithTheConvertedFilesInPlace) {
    install(true, true, kEveryImageConverter);
    write_file(in_job("top.gbr"), fixture("fs47.gbr"));
    write_file(in_job("bottom.gbr"), fixture("fs24.gbr"));
    use_job("[General]\nlayers=Top,Bottom,Part,Outline\n"
            "[Top]\nlayer=TopCopper,top.gbr\ndxfcolor=1\n"
            "[Bottom]\nlayer=BottomCopper,bottom.gbr\ndxfcolor=5\n"
            "[Part]\nlayer=BottomPart,@<bottom:30\ndxfcolor=6\n"
            "[Outline]\nlayer=Outline,gone.gbr\ndxfcolor=7\n");
    ASSERT_EQ(rs274x_prepare(), kPrepassGoOn) << g_prepass.failure;
    EXPECT_EQ(slurp(bin_ + "/list.txt"), in_job("top_kvelt_rw.rvx") + ",1,0\n" + in_job("bottom.gbr") + ",2,0\n" +
                                             in_job("bottom.gbr") + ",3,30\n");
    reset_layer_tables();
    g_layer_file_for = prepass_layer_file;
    ASSERT_EQ(read_job_file(), 0) << g_job.refusal;
    EXPECT_EQ(job_entries(), (std::vector<JobEntry>{{in_job("d1_kvelt_rw.274d"), 0, "TopCopper", 1},
                                                    {in_job("d2_kvelt_rw.274d"), 0, "BottomCopper", 5},
                                                    {in_job("d3_kvelt_rw.274d"), 0, "BottomPart", 6},
                                                    {in_job("gone.gbr"), 0, "Outline", 7}}));
    EXPECT_EQ(g_job_path, in_job("job.ini"));
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"bottom.gbr", "job.ini", "tools.apt", "top.gbr"}));
}

// A layer that defines no aperture (a region only), or an incremental one, gives
// the rewrite utility nothing to rewrite, but its format still needs the
// converter, which takes the file as it stands: alone, beside another such
// layer, or beside a layer the utility rewrites.
TEST_F(PrepassTest, LayersTheUtilityLeavesAsTheyStandGoToTheConverter) {
    const std::string square_mm = "%FSLAX46Y46*%\n%MOMM*%\nG01*\nG36*\nX0Y0D02*\nX10000000Y0D01*\n"
                                  "X10000000Y10000000D01*\nX0Y10000000D01*\nX0Y0D01*\nG37*\nM02*\n";
    const std::string square_inch = "%FSLAX27Y27*%\n%MOIN*%\nG01*\nG36*\nX0Y0D02*\nX5000000Y0D01*\n"
                                    "X5000000Y5000000D01*\nX0Y0D01*\nG37*\nM02*\n";
    struct Row {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;  // name, content; one layer each
        std::string list;                                          // names as listed, before the directory
    };
    const std::vector<Row> rows = {
        {"mm_4_6", {{"pour.gbr", square_mm}}, "pour.gbr,1,0\n"},
        {"inch_2_7", {{"pour.gbr", square_inch}}, "pour.gbr,1,0\n"},
        {"incremental_2_7_with_apertures",
         {{"top.gbr", "%FSLIX27Y27*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nG01*\nX0Y0D02*\nX5000000Y0D01*\nM02*\n"}},
         "top.gbr,1,0\n"},
        {"two_layers_without", {{"pour.gbr", square_mm}, {"edge.gbr", square_inch}}, "pour.gbr,1,0\nedge.gbr,2,0\n"},
        {"beside_one_with", {{"pour.gbr", square_mm}, {"top.gbr", fixture("fs47.gbr")}},
         "pour.gbr,1,0\ntop_kvelt_rw.rvx,2,0\n"},
    };
    install(true, true, kEveryImageConverter);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string job = "[General]\nlayers=";
        std::string sections;
        Lines user = {"job.ini", "tools.apt"};
        for (std::size_t i = 0; i < row.files.size(); ++i) {
            write_file(in_job(row.files[i].first), row.files[i].second);
            job += (i ? ",L" : "L") + std::to_string(i + 1);
            const std::string n = std::to_string(i + 1);
            sections += "[L" + n + "]\nlayer=n" + n + "," + row.files[i].first + "\n";
            user.push_back(row.files[i].first);
        }
        std::sort(user.begin(), user.end());
        use_job(job + "\n" + sections);
        ASSERT_EQ(rs274x_prepare(), kPrepassGoOn) << g_prepass.failure;
        std::string list;
        for (const std::string& line : lines_of(bin_ + "/list.txt")) list += line.substr(job_dir_.size() + 1) + "\n";
        EXPECT_EQ(list, row.list);
        EXPECT_EQ(g_apt_path, in_job("job_kvelt_rw.apt"));
        free_input_list();
        g_job = {};
        reset_layer_tables();
        g_layer_file_for = prepass_layer_file;
        ASSERT_EQ(read_job_file(), 0) << g_job.refusal;
        EXPECT_EQ(job_entries().size(), row.files.size());
        for (const JobEntry& e : job_entries()) EXPECT_NE(e.path.find("_kvelt_rw.274d"), std::string::npos) << e.path;
        cleanup_temp_files();
        EXPECT_EQ(job_dir_files(), user);
        for (const auto& f : row.files) fs::remove(in_job(f.first));
        fs::remove(bin_ + "/list.txt");
    }
}

// A converter that a signal ended has not run to its end: the run stops with
// the reason, and neither its files nor the pre-pass's are left.
TEST_F(PrepassTest, ConverterEndedBySignalFailsTheRun) {
    install(true, true, "#!/bin/sh\nprintf 'x' > .kelbrun-AbCdEf\nprintf 'x' > half_kvelt_rw.274d\nkill -KILL $$\n");
    write_file(in_job("c.gbr"), fixture("fs47.gbr"));
    use_job("[General]\nlayers=Layer1\n[Layer1]\nlayer=one,c.gbr\n");
    EXPECT_EQ(rs274x_prepare(), kPrepassFailed);
    EXPECT_EQ(g_prepass.failure, "The converter " + bin_ + "/kelbrun ended by signal 9.");
    EXPECT_EQ(g_apt_path, in_job("tools.apt"));
    cleanup_temp_files();
    EXPECT_EQ(job_dir_files(), (Lines{"c.gbr", "job.ini", "tools.apt"}));
}

// Names the utility or a job reader could take for something else: a layer
// file beginning with '-' in the current directory, a job directory with '@'.
TEST_F(PrepassTest, OddLayerFileNamesReachTheUtilityAsFiles) {
    install(true, true, kEveryImageConverter);
    write_file("-x.gbr", fixture("fs47.gbr"));
    write_file("job.ini", "[General]\nlayers=A\n[A]\nlayer=dash,-x.gbr\n");
    g_job_path = "job.ini";
    g_apt_path = "tools.apt";
    g_job_dir = "";
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    EXPECT_EQ(g_prepass_slots[0].rewritten, 1);
    EXPECT_EQ(slurp(bin_ + "/list.txt"), "-x_kvelt_rw.rvx,1,0\n");
    cleanup_temp_files();

    fs::create_directory(dir_ / "ws@2");
    const std::string at = (dir_ / "ws@2").string();
    write_file(at + "/top.gbr", fixture("fs47.gbr"));
    write_file(at + "/job.ini", "[General]\nlayers=A\n[A]\nlayer=Top,top.gbr\n");
    g_job_path = at + "/job.ini";
    g_job_dir = at;
    EXPECT_EQ(rs274x_prepare(), kPrepassGoOn);
    reset_layer_tables();
    g_layer_file_for = prepass_layer_file;
    ASSERT_EQ(read_job_file(), 0);
    EXPECT_EQ(job_entries(), (std::vector<JobEntry>{{at + "/d1_kvelt_rw.274d", 0, "Top", 1}}));
    cleanup_temp_files();
}

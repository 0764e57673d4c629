// RS-274X jobs as users write them, through the real engine and converter: the job's own names,
// colours and layers survive the conversion; Cancel, odd layer files and runs side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_support.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

using corpus::Scratch;

std::string fixture(const std::string& name) { return corpus::slurp(std::string(VANTREL_FIXTURES) + "/prepass/" + name); }

const char* const kApertures = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nD10 0.010000 d Round\n";

// Two images in one RS-274X file within the reader's limits: a draw, then (at
// kSecondImage) a flash.
const std::string kFirstImage =
    "G04 two images*\n%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\nD10*\nX0Y0D02*\nX10000Y0D01*\n";
const std::string kTwoImages = kFirstImage + "D11*\nX5000Y5000D03*\nM02*\n";
const std::size_t kSecondImage = kFirstImage.size();

// Sections without digits, names and colours of the user's own, and a range
// reference; "Top" needs the converter, "Multi" does not.
std::string mixed_job() {
    return "[General]\nlayers=Top,Multi,Part\n"
           "[Top]\nlayer=TopCopper,top.gbr\ndxfcolor=1\n"
           "[Multi]\nlayer=Multi,multi.gbr\ndxfcolor=5\n"
           "[Part]\nlayer=Part,@<multi:" +
           std::to_string(kSecondImage) + "\ndxfcolor=6\n";
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Names only the pre-pass and the converter make.
std::vector<std::string> prepass_leftovers(const std::string& dir) {
    std::vector<std::string> left;
    for (const std::string& n : files_in(dir))
        if (n.rfind(".kelbrun-", 0) == 0 || n.find("_kvelt_rw") != std::string::npos) left.push_back(n);
    return left;
}


TEST(PrepassJob, MixedJobKeepsEveryLayerWithItsNameAndColour) {
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf is not installed (python3-ezdxf)";
    for (bool r14 : {false, true}) {
        Scratch s;
        ASSERT_FALSE(s.path().empty());
        ASSERT_TRUE(corpus::write_text(s.at("job.ini"), mixed_job()));
        ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), fixture("fs47.gbr")));
        ASSERT_TRUE(corpus::write_text(s.at("multi.gbr"), kTwoImages));
        ASSERT_TRUE(corpus::write_text(s.at("board.apt"), kApertures));
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"};
        if (r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
        corpus::expect_audit_passes(s.at("board.dxf"));
        std::map<std::string, corpus::DxfLayer> layers = corpus::dxf_layers(s.at("board.dxf"), s.at("layers.txt"));
        // The top layer: a draw and a flash; each image of the other file: one draw, one flash.
        EXPECT_EQ(layers.size(), 3u) << (r14 ? "R14" : "R12");
        EXPECT_EQ(layers["TopCopper"].colour, 1);
        EXPECT_GE(layers["TopCopper"].entities, 2);
        EXPECT_EQ(layers["Multi"], (corpus::DxfLayer{5, 1})) << (r14 ? "R14" : "R12");
        EXPECT_EQ(layers["Part"], (corpus::DxfLayer{6, 1})) << (r14 ? "R14" : "R12");
        EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
    }
}

// Layer files a reader could take for something else, or that are no files at all.
std::vector<E2eCase> odd_rows() {
    const std::string two_layers = "[General]\nlayers=Top,Bottom\n[Top]\nlayer=TopCopper,top.gbr\n"
                                   "[Bottom]\nlayer=BottomCopper,bottom.gbr\n";
    auto refused = [](const std::string& name, const std::string& layer, std::vector<E2eFile> extra,
                      const std::string& shown) {
        std::vector<E2eFile> files = {{"job.ini", "[General]\nlayers=Top,Odd\n[Top]\nlayer=TopCopper,top.gbr\n"
                                                  "[Odd]\nlayer=Odd," + layer + "\n"},
                                      {"top.gbr", fixture("fs47.gbr")},
                                      {"board.apt", kApertures}};
        files.insert(files.end(), extra.begin(), extra.end());
        return E2eCase{.name = name,
                       .files = files,
                       .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
                       .exit_status = 255,
                       .absent = {"board.dxf"},
                       .log_file = "board.log",
                       .log_texts = {"error: Layer file " + shown + " is not a regular file."},
                       .stderr_texts = {"Error: Layer file " + shown + " is not a regular file."},
                       .hang_guard_seconds = 60};
    };
    // Two directory levels that make the job path longer than 250 characters: in the run
    // directory (23 characters) the layer files fit in 259, the converter's data files do not.
    const std::string deep = std::string(115, 'd') + "/" + std::string(108, 'e');
    return {
        {.name = "at_sign_in_the_job_directory",
         .files = {{"ws@2/job.ini", two_layers},
                   {"ws@2/top.gbr", fixture("fs47.gbr")},
                   {"ws@2/bottom.gbr", fixture("fs24.gbr")},
                   {"ws@2/board.apt", kApertures}},
         .options = {"-silent", "-f", "{tmp}/ws@2/job.ini", "-cfg:{tmp}/ws@2/board", "-out:board.dxf"},
         .present = {"board.dxf"},
         .log_file = "board.dxf",
         .log_texts = {"TopCopper", "BottomCopper"},
         .hang_guard_seconds = 60},
        {.name = "layer_file_named_like_an_option",
         .files = {{"job.ini", "[General]\nlayers=A\n[A]\nlayer=Dash,-x.gbr\n"},
                   {"-x.gbr", fixture("fs47.gbr")},
                   {"board.apt", kApertures}},
         .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
         .present = {"board.dxf"},
         .log_file = "plot.log",
         .log_texts = {"ostavrin ./-x.gbr -silent", "Decode Groups/Translations:"},
         .log_absent = {"unrecognized command line argument"},
         .hang_guard_seconds = 60},
        refused("fifo_as_a_layer", "pipe.gbr", {{"pipe.gbr", "", true}}, "pipe.gbr"),
        refused("dev_zero_as_a_layer", "/dev/zero", {}, "/dev/zero"),
        refused("directory_as_a_layer", "adir", {{"adir/keep.txt", "x"}}, "adir"),
        // Without the converter too: the translation refuses it as well.
        {.name = "fifo_without_conversion",
         .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=a,bottom.gbr\n[B]\nlayer=b,pipe.gbr\n"},
                   {"bottom.gbr", fixture("fs24.gbr")},
                   {"pipe.gbr", "", true},
                   {"board.apt", kApertures}},
         .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
         .exit_status = 255,
         .absent = {"board.dxf"},
         .stderr_texts = {"is not a regular file."},
         .hang_guard_seconds = 60},
        {.name = "regular_file_without_gerber_data",
         .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=a,bottom.gbr\n[B]\nlayer=b,/etc/passwd\n"},
                   {"bottom.gbr", fixture("fs24.gbr")},
                   {"board.apt", kApertures}},
         .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
         .present = {"board.dxf"},
         .log_file = "board.log",
         .log_texts = {"Warning: Layer file /etc/passwd holds no Gerber data."},
         .stderr_texts = {"WARNING: Layer file /etc/passwd holds no Gerber data."},
         .hang_guard_seconds = 60},
        // An Excellon drill file whose tape starts with a lone '%', beside a layer the
        // converter takes: left out with the warning, as in a job read as it stands.
        {.name = "drill_file_in_a_converted_job",
         .files = {{"job.ini", "[General]\nlayers=Top,Drill\n[Top]\nlayer=TopCopper,top.gbr\n"
                               "[Drill]\nlayer=Drill,thruhole.tap\n"},
                   {"top.gbr", fixture("fs47.gbr")},
                   {"thruhole.tap", "%\r\nT1C0.028F200S100\r\nX002250Y002300\r\nX002400Y003850\r\n"
                                    "T2C0.034F200S100\r\nX010000Y002200\r\nM30\r\n"},
                   {"board.apt", kApertures}},
         .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
         .present = {"board.dxf"},
         .log_file = "board.dxf",
         .log_texts = {"TopCopper"},
         .stderr_texts = {"WARNING: Layer file thruhole.tap holds no Gerber data."},
         .hang_guard_seconds = 60},
        // The converter's data files would pass the engine's 259 characters: the run names that cause.
        {.name = "long_job_path",
         .files = {{deep + "/job.ini", two_layers},
                   {deep + "/top.gbr", fixture("fs47.gbr")},
                   {deep + "/bottom.gbr", fixture("fs24.gbr")},
                   {deep + "/board.apt", kApertures}},
         .options = {"-silent", "-f", "{tmp}/" + deep + "/job.ini", "-cfg:{tmp}/" + deep + "/board", "-out:board.dxf"},
         .exit_status = 255,
         .absent = {"board.dxf"},
         .stderr_texts = {"path longer than 259 characters", "wrote no job file"},
         .stderr_absent = {"Input gerber file does not exist"},
         .hang_guard_seconds = 60},
    };
}

class OddLayerFiles : public ::testing::TestWithParam<E2eCase> {};

TEST_P(OddLayerFiles, RowHolds) {
    E2eCase row = GetParam();
    E2eResult r = run_e2e(row);
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
    for (const std::string& f : r.left)
        EXPECT_TRUE(f.find("_kvelt_rw") == std::string::npos && f.find(".kelbrun-") == std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(Rows, OddLayerFiles, ::testing::ValuesIn(odd_rows()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

// A panel file of images each ended by M02, the next named by the byte after it; the
// later ones draw with the apertures the first defines. Images 1, 2 and 3 draw 1, 2 and 4
// entities.
const std::vector<std::string> kPanelImages = {
    "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n"
    "X99999Y99999D03*\n% never read\n",
    "D11*\nX5000Y5000D03*\nX15000Y5000D03*\nM02*\n",
    "D10*\nX20000Y20000D01*\nD11*\nX30000Y30000D03*\nX31000Y30000D03*\nX32000Y30000D03*\nM02*\n"};
const char* const kPanelNames[] = {"FIRST", "SECOND", "THIRD"};
const int kPanelEntities[] = {1, 2, 4};

struct PanelCase {
    int images;
    bool converted;  // a layer beside the panel needs the converter
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.images << " images" << (c.converted ? ", converted" : ""); }

class PanelImages : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelImages, EveryImageDrawsItsOwnGeometry) {
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf is not installed (python3-ezdxf)";
    const PanelCase c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::string panel, sections, layers;
    for (int i = 0; i < c.images; ++i) {
        const std::string file = i == 0 ? "panel.gbr" : "@panel:" + std::to_string(panel.size());
        sections += std::string(i ? "," : "") + kPanelNames[i];
        layers += "[" + std::string(kPanelNames[i]) + "]\nlayer=" + kPanelNames[i] + "," + file + "\n";
        panel += kPanelImages[static_cast<std::size_t>(i)];
    }
    if (c.converted) {
        sections += ",Top";
        layers += "[Top]\nlayer=TOP,top.gbr\n";
        ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), fixture("fs47.gbr")));
    }
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
    ASSERT_TRUE(corpus::write_text(s.at("panel.gbr"), panel));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), std::string(kApertures) + "D11 0.050000 d Round\n"));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}), 0)
        << corpus::slurp(s.at("engine.out"));
    std::map<std::string, corpus::DxfLayer> drawn = corpus::dxf_layers(s.at("board.dxf"), s.at("layers.txt"));
    for (int i = 0; i < c.images; ++i)
        EXPECT_EQ(drawn[kPanelNames[i]].entities, kPanelEntities[i]) << kPanelNames[i];
    if (c.converted) {
        EXPECT_GE(drawn["TOP"].entities, 2);
    }
    EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelImages,
                         ::testing::Values(PanelCase{2, false}, PanelCase{2, true}, PanelCase{3, false},
                                           PanelCase{3, true}),
                         [](const ::testing::TestParamInfo<PanelCase>& info) {
                             return std::to_string(info.param.images) + "_images" +
                                    (info.param.converted ? "_converted" : "_read_directly");
                         });

// A panel whose later image says a format only the converter takes (4.6 in mm), behind an
// image the reader takes (2.4 in inch), and before another such one: each image is drawn at
// its own size, in both flavours, by KLayout's XOR of each DXF layer against that image as a
// file of its own.
const std::string kImageInch = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\nG01*\nD10*\n"
                               "X0Y0D02*\nX10000Y0D01*\nD11*\nX5000Y5000D03*\nM02*\n";
const std::string kImageMm = "%FSLAX46Y46*%\n%MOMM*%\n%ADD12C,1.270000*%\n%ADD13R,2.540000X1.270000*%\nG01*\n"
                             "D12*\nX0Y25400000D02*\nX25400000Y25400000D01*\nD13*\nX12700000Y38100000D03*\nM02*\n";
const std::string kImageInchLater = "%FSLAX24Y24*%\n%MOIN*%\n%ADD14C,0.0300*%\nG01*\nD14*\nX20000Y0D02*\n"
                                    "X20000Y10000D01*\nM02*\n";

class LaterImageFormats : public ::testing::TestWithParam<int> {};

TEST_P(LaterImageFormats, EachImageAtItsOwnSize) {
    const std::vector<std::string> images = {kImageInch, kImageMm, kImageInchLater};
    const int count = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::string panel, sections, layers;
    for (int i = 0; i < count; ++i) {
        const std::string file = i == 0 ? "panel.gbr" : "@panel:" + std::to_string(panel.size());
        sections += std::string(i ? "," : "") + kPanelNames[i];
        layers += "[" + std::string(kPanelNames[i]) + "]\nlayer=" + kPanelNames[i] + "," + file + "\n";
        panel += images[static_cast<std::size_t>(i)];
        ASSERT_TRUE(
            corpus::write_text(s.at(std::string(kPanelNames[i]) + ".gbr"), images[static_cast<std::size_t>(i)]));
    }
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
    ASSERT_TRUE(corpus::write_text(s.at("panel.gbr"), panel));
    // What the first image needs when the job is read as it stands; the converter brings its own.
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\n"
                                                      "D10 0.010 d Round\nD11 0.050 d Round\nD12 0.050 d Round\n"
                                                      "D13 0.100 d Rect 0.100 0.050\nD14 0.030 d Round\n"));
    for (bool r14 : {false, true}) {
        const std::string dxf = r14 ? "board14.dxf" : "board.dxf";
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf, "-we"};
        if (r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
        EXPECT_EQ(corpus::slurp(s.at("engine.out")).find("is read as the aperture file says"), std::string::npos)
            << corpus::slurp(s.at("engine.out"));
        corpus::expect_audit_passes(s.at(dxf));
        if (!corpus::oracles_wanted() || !corpus::have_klayout()) continue;
        for (int i = 0; i < count; ++i) {
            std::string detail;
            const double ratio = corpus::xor_ratio(s.path(), s.at(std::string(kPanelNames[i]) + ".gbr"), s.at(dxf),
                                                   "in", kPanelNames[i], nullptr, &detail);
            ASSERT_GE(ratio, 0.0) << dxf << " " << kPanelNames[i] << ": " << detail;
            EXPECT_LT(ratio, 1e-3) << dxf << " " << kPanelNames[i] << ": " << detail;
        }
    }
    EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Panels, LaterImageFormats, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_images";
                         });

// Draws and flashes with D-codes that the file does not define (as a file whose block
// apertures the reader does not take has them). Read directly and through the pre-pass,
// the run reports each one by the file's own number, counts it in the exit status and draws
// what the defined apertures draw: KLayout's XOR against the file without those uses, in both
// flavours. Coordinates in 2.4; the converter's road widens them to 4.6.
const std::string kDefinedUses = "D10*\nX0Y0D02*\nX10000Y0D01*\nD11*\nX5000Y10000D03*\n";
const std::string kUndefinedUses = "D12*\nX0Y5000D02*\nX10000Y5000D01*\nX5000Y7000D03*\nD13*\nX8000Y10000D03*\n"
                                   "D11*\nX2000Y10000D03*\nD13*\nX9000Y10000D03*\n";

std::string undefined_file(bool converted, const std::string& body) {
    return std::string(converted ? "%FSLAX46Y46*%" : "%FSLAX24Y24*%") +
           "\n%MOIN*%\n%ADD10C,0.0100*%\n%ADD11C,0.0500*%\nG01*\n" +
           (converted ? corpus::widen_coordinates(body, 2) : body) + "M02*\n";
}

// The file with body, read directly and through the pre-pass in both flavours: exit status
// 2, the two run log lines, the converter's names of them on the terminal, and the drawing of
// the defined uses alone.
void expect_two_undefined_on_both_roads(const std::string& body, const std::vector<std::string>& logged,
                                        const std::vector<std::string>& named) {
    for (const bool converted : {false, true}) {
        for (const bool r14 : {false, true}) {
            const std::string label = std::string(converted ? "converted" : "direct") + (r14 ? " R14" : " R12");
            Scratch s;
            ASSERT_FALSE(s.path().empty());
            ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), undefined_file(converted, kDefinedUses + body)));
            ASSERT_TRUE(corpus::write_text(s.at("expect.gbr"),
                                           undefined_file(converted, kDefinedUses + "D11*\nX2000Y10000D03*\n")));
            ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=Top\n[Top]\nlayer=TOP,top.gbr\n"));
            const std::string apt = converted ? std::string("APTUNITS inch\n")
                                              : std::string(kApertures) + "D11 0.050000 d Round\n";
            ASSERT_TRUE(corpus::write_text(s.at("board.apt"), apt));
            std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-we"};
            if (r14) args.push_back("-r14");
            const std::string terminal = s.at("engine.out");
            ASSERT_EQ(corpus::run_vantrel(s.path(), args), 2) << label << ": " << corpus::slurp(terminal);
            const std::string log = corpus::slurp(s.at("board.log"));
            for (const std::string& line : logged)
                EXPECT_EQ(corpus::count_of(log, "\nWarning: " + line + "\n"), 1u) << label << ": " << log;
            // The converter names each D-code with the layer's file and line.
            for (const std::string& name : named) {
                if (!converted) continue;
                EXPECT_EQ(corpus::count_of(corpus::slurp(terminal), ": " + name + " is not defined"), 1u)
                    << label << ": " << corpus::slurp(terminal);
            }
            EXPECT_EQ(corpus::count_of(log, "Warning:"), 2u) << label << ": " << log;
            corpus::expect_audit_passes(s.at("board.dxf"));
            if (!corpus::oracles_wanted() || !corpus::have_klayout()) continue;
            std::string detail;
            const double ratio =
                corpus::xor_ratio(s.path(), s.at("expect.gbr"), s.at("board.dxf"), "in", "TOP", nullptr, &detail);
            ASSERT_GE(ratio, 0.0) << label << ": " << detail;
            EXPECT_LT(ratio, 1e-3) << label << ": " << detail;
        }
    }
}

TEST(UndefinedDcodes, CountOnBothRoads) {
    expect_two_undefined_on_both_roads(kUndefinedUses, {"Undefined dcode: 12.", "Undefined dcode: 13."},
                                       {"top.gbr:11: D12", "top.gbr:15: D13"});
}

// D-codes past the table with more than nine digits: every digit counts on both roads, so
// two numbers that share their first nine stay two, each named by its own number.
TEST(UndefinedDcodes, LongNumbersStayApartOnBothRoads) {
    const std::string uses = "D1234567890*\nX0Y5000D02*\nX10000Y5000D01*\nX5000Y7000D03*\nD1234567891*\n"
                             "X8000Y10000D03*\nD11*\nX2000Y10000D03*\nD1234567890*\nX9000Y10000D03*\n";
    expect_two_undefined_on_both_roads(uses, {"Unsupported dcode: 1234567890.", "Unsupported dcode: 1234567891."},
                                       {"top.gbr:11: D1234567890", "top.gbr:15: D1234567891"});
}

// The converter's messages name the user's layer file and its line: for a file the rewrite
// utility copied first (its lines joined and split: the copy's lines are others) as for one
// the converter reads as it stands. Nothing of the copy is named, and nothing of it is left.
TEST(ConverterMessages, NameTheUsersFileAndLine) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    // Format 4.6: rewritten, each record on a line of its own and the region anew.
    ASSERT_TRUE(corpus::write_text(s.at("top.gbr"),
                                   "%FSLAX46Y46*%%MOIN*%\n%LRA30*%\n%ADD10C,0.0100*%%ADD11C,\n0.0500*%\n"
                                   "G01*D10*X0Y0D02*X1000000Y0D01*\nG36*\nX0Y2000000D02*\nX1000000Y2000000D01*\n"
                                   "X1000000Y3000000D01*\nG37*\nD12*X500000Y500000D03*\nM02*\n"));
    // Format 2.4: read as it stands.
    ASSERT_TRUE(corpus::write_text(s.at("bottom.gbr"), "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nG01*\n"
                                                       "%LMX*%D10*X0Y0D02*X10000Y0D01*\nD13*\nX5000Y5000D03*\nM02*\n"));
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=L1,L2\n[L1]\nlayer=TOP,top.gbr\n"
                                                    "[L2]\nlayer=BOTTOM,bottom.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), "APTUNITS inch\n"));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}), 2)
        << corpus::slurp(s.at("engine.out"));
    const std::string terminal = corpus::slurp(s.at("engine.out"));
    for (const char* line : {"kelbrun: warning: top.gbr:2: parameter LR is not supported; ignored\n",
                             "kelbrun: warning: top.gbr:11: D12 is not defined\n",
                             "kelbrun: warning: bottom.gbr:5: parameter LM is not supported; ignored\n",
                             "kelbrun: warning: bottom.gbr:6: D13 is not defined\n"})
        EXPECT_EQ(corpus::count_of(terminal, line), 1u) << line << terminal;
    EXPECT_EQ(terminal.find("_kvelt_rw"), std::string::npos) << terminal;
    EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
}

// Pads of aperture macros in a file whose format the reader takes (an Eagle octagon, a rounded
// pad of circles and centre lines, a rectangle turned 30 degrees): read as the file stands they
// are undefined D-codes and draw nothing. A layer whose file says only a format the reader cannot
// take sends the job through the pre-pass, which draws them; that layer draws nothing and gets no
// DXF layer. Both flavours, judged by KLayout against the file.
TEST(EmptyFormatLayer, SendsMacroPadsThroughThePrepass) {
    const std::string pads = "G04 macro pads*\n%FSLAX24Y24*%\n%MOIN*%\n"
                             "%AMOC8*\n5,1,8,0,0,1.08239X$1,22.5*%\n"
                             "%AMRR*\n21,1,0.0600,0.0200,0,0,0*\n21,1,0.0400,0.0400,0,0,0*\n"
                             "1,1,0.0200,0.0200,0.0100*\n1,1,0.0200,-0.0200,0.0100*\n"
                             "1,1,0.0200,0.0200,-0.0100*\n1,1,0.0200,-0.0200,-0.0100*%\n"
                             "%AMROT*\n21,1,0.0800,0.0400,0,0,30*%\n"
                             "%ADD10OC8,0.0600*%\n%ADD11RR*%\n%ADD12ROT*%\n%ADD13C,0.0100*%\n"
                             "D10*\nX0Y0D03*\nX2000Y0D03*\nD11*\nX0Y2000D03*\nD12*\nX2000Y2000D03*\n"
                             "D13*\nG01*\nX0Y4000D02*\nX2000Y4000D01*\nM02*\n";
    for (const bool r14 : {false, true}) {
        for (const bool empty_layer : {false, true}) {
            const std::string label = std::string(r14 ? "R14" : "R12") + (empty_layer ? " with" : " without");
            Scratch s;
            ASSERT_FALSE(s.path().empty());
            ASSERT_TRUE(corpus::write_text(s.at("pads.gbr"), pads));
            ASSERT_TRUE(corpus::write_text(s.at("empty.gbr"), "%FSLAX46Y46*%\n%MOIN*%\nM02*\n"));
            std::string job = "[General]\nlayers=L1" + std::string(empty_layer ? ",L2" : "") +
                              "\n[L1]\nlayer=PADS,pads.gbr\n";
            if (empty_layer) job += "[L2]\nlayer=EMPTY,empty.gbr\n";
            ASSERT_TRUE(corpus::write_text(s.at("job.ini"), job));
            ASSERT_TRUE(corpus::write_text(s.at("board.apt"), empty_layer ? "APTUNITS inch\n"
                                                                          : "APTUNITS inch\nFORMAT 2.4\n"
                                                                            "SUPPRESS LEADING\nD13 0.010 d Round\n"));
            std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-we"};
            if (r14) args.push_back("-r14");
            const int status = corpus::run_vantrel(s.path(), args);
            const std::string terminal = corpus::slurp(s.at("engine.out"));
            if (!empty_layer) {
                EXPECT_EQ(status, 3) << label << ": " << terminal;
                EXPECT_EQ(corpus::count_of(corpus::slurp(s.at("board.log")), "Warning: Undefined dcode:"), 3u) << label;
                continue;
            }
            ASSERT_EQ(status, 0) << label << ": " << terminal;
            EXPECT_EQ(terminal, "") << label;
            const auto layers = corpus::dxf_layers(s.at("board.dxf"), s.at("layers.txt"));
            EXPECT_EQ(layers.size(), 1u) << label;
            EXPECT_EQ(layers.count("PADS"), 1u) << label;
            EXPECT_TRUE(prepass_leftovers(s.path()).empty()) << label;
            corpus::expect_audit_passes(s.at("board.dxf"));
            if (!corpus::oracles_wanted() || !corpus::have_klayout()) continue;
            std::string detail;
            const double ratio =
                corpus::xor_ratio(s.path(), s.at("pads.gbr"), s.at("board.dxf"), "in", "PADS", nullptr, &detail);
            ASSERT_GE(ratio, 0.0) << label << ": " << detail;
            EXPECT_LT(ratio, 1e-3) << label << ": " << detail;
        }
    }
}

// The converter numbers the apertures of the whole job anew: a layer's undefined D11 may be
// the number that another layer's aperture got. It is still reported as D11 and draws nothing
// of that aperture.
TEST(UndefinedDcodes, KeepTheirNumberWhenAnotherLayerHadIt) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string a = "%FSLAX46Y46*%\n%MOIN*%\n%ADD10C,0.010000*%\n%ADD11C,0.050000*%\n"
                          "%ADD12R,0.060000X0.040000*%\nG01*\nD10*\nX0Y0D02*\nX1000000Y0D01*\nD11*\nX0Y500000D03*\n"
                          "D12*\nX500000Y500000D03*\nM02*\n";
    const std::string b_head = "%FSLAX46Y46*%\n%MOIN*%\n%ADD13R,0.080000X0.080000*%\nG01*\nD13*\nX0Y2000000D03*\n";
    ASSERT_TRUE(corpus::write_text(s.at("a.gbr"), a));
    ASSERT_TRUE(corpus::write_text(s.at("b.gbr"),
                                   b_head + "D11*\nX500000Y2000000D03*\nD13*\nX1000000Y2000000D03*\nM02*\n"));
    ASSERT_TRUE(corpus::write_text(s.at("b_defined.gbr"), b_head + "X1000000Y2000000D03*\nM02*\n"));
    ASSERT_TRUE(
        corpus::write_text(s.at("job.ini"), "[General]\nlayers=L1,L2\n[L1]\nlayer=A,a.gbr\n[L2]\nlayer=B,b.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), "APTUNITS inch\n"));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-we"}), 1)
        << corpus::slurp(s.at("engine.out"));
    const std::string log = corpus::slurp(s.at("board.log"));
    EXPECT_EQ(corpus::count_of(log, "Warning:"), 1u) << log;
    EXPECT_EQ(corpus::count_of(log, "\nWarning: Undefined dcode: 11.\n"), 1u) << log;
    // Said once, though the job is converted twice.
    EXPECT_EQ(corpus::count_of(corpus::slurp(s.at("engine.out")), ":7: D11 is not defined"), 1u)
        << corpus::slurp(s.at("engine.out"));
    EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) return;
    for (const auto& [layer, file] : {std::pair<std::string, std::string>{"A", "a.gbr"}, {"B", "b_defined.gbr"}}) {
        std::string detail;
        const double ratio = corpus::xor_ratio(s.path(), s.at(file), s.at("board.dxf"), "in", layer, nullptr, &detail);
        ASSERT_GE(ratio, 0.0) << layer << ": " << detail;
        EXPECT_LT(ratio, 1e-3) << layer << ": " << detail;
    }
}

// Regions whose arcs are drawn in the multi-quadrant mode that the file sets
// inside a region only, on the converter's road (more than six decimals): the
// drawing covers what the file does, by KLayout's XOR against the file with its
// arcs as fine chords.
struct RegionModeCase {
    std::string name;
    std::string body;  // in format 4.7, inch
};

void PrintTo(const RegionModeCase& c, std::ostream* os) { *os << c.name; }

// A lower half disc of radius 0.5 inch: one 180-degree arc from (x, 0), G75 just before it when asked.
std::string half_disc(long x, bool g75) {
    return "G36*\nX" + std::to_string(x) + "Y0D02*\n" + (g75 ? "G75*\n" : "") + "G03X" + std::to_string(x + 10000000) +
           "Y0I5000000J0D01*\nG01X" + std::to_string(x) + "Y0D01*\nG37*\n";
}

// A contour of n points on a circle of radius 1 inch about (x, 0), G75 behind its first vertex;
// more points than the rewrite hands on unbroken.
std::string large_contour_with_g75(long x, int n) {
    std::string t = "G36*\n";
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * 3.14159265358979323846 * (i % n) / n;
        t += "X" + std::to_string(x + std::lround(10000000 * std::cos(a))) + "Y" +
             std::to_string(std::lround(10000000 * std::sin(a))) + (i == 0 ? "D02*\nG75*\n" : "D01*\n");
    }
    return t + "G37*\n";
}

class RegionModes : public ::testing::TestWithParam<RegionModeCase> {};

TEST_P(RegionModes, ConvertedAsTheFileDrawsThem) {
    if (!corpus::oracles_wanted() || !corpus::have_klayout() || !corpus::have_ezdxf())
        GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string layer = "%FSLAX47Y47*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nG01*\n" + GetParam().body + "M02*\n";
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=Top\n[Top]\nlayer=TOP,top.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), layer));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), kApertures));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}), 0)
        << corpus::slurp(s.at("engine.out"));
    corpus::expect_audit_passes(s.at("board.dxf"));
    ASSERT_TRUE(corpus::chords_copy(s.at("top.gbr"), s.at("chords.gbr"))) << corpus::slurp(s.at("chords.gbr.log"));
    std::string detail;
    double raw = -1;
    const double ratio = corpus::xor_ratio(s.path(), s.at("chords.gbr"), s.at("board.dxf"), "in", "", &raw, &detail);
    ASSERT_GE(ratio, 0.0) << detail;
    EXPECT_LT(ratio, 1e-3) << detail;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, RegionModes,
    ::testing::Values(RegionModeCase{"g75_inside_the_region", half_disc(0, true)},
                      // Broken into pieces by the polygon library; the mode holds for the later region.
                      RegionModeCase{"g75_inside_a_broken_contour",
                                     large_contour_with_g75(30000000, 6000) + half_disc(0, false)}),
    [](const ::testing::TestParamInfo<RegionModeCase>& info) { return info.param.name; });

// Layers that define no aperture (copper pours, outlines) in formats only the converter takes,
// alone, side by side, and beside a layer with apertures: each is drawn at its size, by
// KLayout's XOR of each DXF layer against its file, in both flavours.
struct NoApertureLayer {
    std::string name;
    std::string text;  // the whole file
};

struct NoApertureCase {
    std::string name;
    std::string unit;  // of the aperture file and the drawing: "mm" or "inch"
    std::vector<NoApertureLayer> layers;
};

void PrintTo(const NoApertureCase& c, std::ostream* os) { *os << c.name; }

// A 10 mm square region in format 4.6, and a right triangle of 0.5 inch sides in format 2.7.
const std::string kPourMm = "%FSLAX46Y46*%\n%MOMM*%\nG01*\nG36*\nX0Y0D02*\nX10000000Y0D01*\nX10000000Y10000000D01*\n"
                            "X0Y10000000D01*\nX0Y0D01*\nG37*\nM02*\n";
const std::string kOutlineInch = "%FSLAX27Y27*%\n%MOIN*%\nG01*\nG36*\nX0Y0D02*\nX5000000Y0D01*\nX5000000Y5000000D01*\n"
                                 "X0Y0D01*\nG37*\nM02*\n";
// The same triangle in millimetres, 4.6, drawn with a trace as well.
const std::string kCopperMm = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.25*%\nG01*\nD10*\nX0Y20000000D02*\n"
                              "X12700000Y20000000D01*\nG36*\nX0Y0D02*\nX12700000Y0D01*\nX12700000Y12700000D01*\n"
                              "X0Y0D01*\nG37*\nM02*\n";

class NoApertures : public ::testing::TestWithParam<NoApertureCase> {};

TEST_P(NoApertures, ConvertedAtTheirSize) {
    if (!corpus::oracles_wanted() || !corpus::have_klayout())
        GTEST_SKIP() << "KLayout missing, or VANTREL_ORACLES=0";
    const NoApertureCase& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::string sections, layers;
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
        const NoApertureLayer& l = c.layers[i];
        sections += std::string(i ? "," : "") + "Layer" + std::to_string(i + 1);
        layers += "[Layer" + std::to_string(i + 1) + "]\nlayer=" + l.name + "," + l.name + ".gbr\n";
        ASSERT_TRUE(corpus::write_text(s.at(l.name + ".gbr"), l.text));
    }
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), "APTUNITS " + c.unit + "\n"));
    for (bool r14 : {false, true}) {
        const std::string dxf = r14 ? "board14.dxf" : "board.dxf";
        // -we: the trace with its round ends, as the file has it.
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf, "-we"};
        if (r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
        for (const NoApertureLayer& l : c.layers) {
            std::string detail;
            const double ratio = corpus::xor_ratio(s.path(), s.at(l.name + ".gbr"), s.at(dxf),
                                                   c.unit == "mm" ? "mm" : "in", l.name, nullptr, &detail);
            ASSERT_GE(ratio, 0.0) << dxf << " " << l.name << ": " << detail;
            EXPECT_LT(ratio, 1e-3) << dxf << " " << l.name << ": " << detail;
        }
    }
    EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Regions, NoApertures,
    ::testing::Values(NoApertureCase{"mm_4_6_alone", "mm", {{"POUR", kPourMm}}},
                      NoApertureCase{"inch_2_7_alone", "inch", {{"OUTLINE", kOutlineInch}}},
                      NoApertureCase{"no_layer_with_apertures", "mm", {{"POUR", kPourMm}, {"OUTLINE", kOutlineInch}}},
                      NoApertureCase{"beside_a_layer_with_apertures", "mm",
                                     {{"POUR", kPourMm}, {"COPPER", kCopperMm}, {"OUTLINE", kOutlineInch}}}),
    [](const ::testing::TestParamInfo<NoApertureCase>& info) { return info.param.name; });

// RS-274D data beside RS-274X files: the converter knows only the apertures a
// file defines, so a layer that draws with the aperture file's, or that holds
// contour text, is refused before anything is written; without the converter
// such a job runs as ever.
std::vector<E2eCase> mixed_rows() {
    const std::string rs274d = "G04 RS-274D: format and apertures in the aperture file*\nD10*\nX0Y0D02*\n"
                               "X10000Y0D01*\nD11*\nX5000Y5000D03*\nM02*\n";
    const std::string apertures = std::string(kApertures) + "D11 0.050000 d Round\n";
    auto job = [](const std::string& second) {
        return "[General]\nlayers=Top,Drill\n[Top]\nlayer=TopCopper,top.gbr\n[Drill]\nlayer=Drill," + second + "\n";
    };
    const std::string refusal = "Layer file drill.gbr (layer Drill) draws with D-codes that only the aperture file "
                                "defines, but this job needs the converter";
    const std::vector<std::string> options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"};
    return {
        {.name = "rs274d_beside_a_converted_layer_is_refused",
         .files = {{"job.ini", job("drill.gbr")}, {"top.gbr", fixture("fs47.gbr")}, {"drill.gbr", rs274d},
                   {"board.apt", apertures}},
         .options = options,
         .exit_status = 255,
         .absent = {"board.dxf", "board.wmk", "plot.log"},
         .log_file = "board.log",
         .log_texts = {"error: " + refusal, "Translate that layer in a job of its own"},
         .stderr_texts = {"Error: " + refusal},
         .hang_guard_seconds = 60},
        // A '%' in a comment opens no parameter block: the D-codes after it are still the aperture file's.
        {.name = "rs274d_with_a_percent_in_a_comment_is_refused",
         .files = {{"job.ini", job("drill.gbr")}, {"top.gbr", fixture("fs47.gbr")},
                   {"drill.gbr", "G04 drilled 100% through*\n" + rs274d}, {"board.apt", apertures}},
         .options = options,
         .exit_status = 255,
         .absent = {"board.dxf", "plot.log"},
         .log_file = "board.log",
         .log_texts = {"error: " + refusal},
         .stderr_texts = {"Error: " + refusal},
         .hang_guard_seconds = 60},
        // A file with its format but not its apertures is no better off.
        {.name = "format_without_apertures_is_refused",
         .files = {{"job.ini", job("drill.gbr")}, {"top.gbr", fixture("fs47.gbr")},
                   {"drill.gbr", "%FSLAX24Y24*%\n%MOIN*%\n" + rs274d}, {"board.apt", apertures}},
         .options = options,
         .exit_status = 255,
         .absent = {"board.dxf", "plot.log"},
         .stderr_texts = {"Error: " + refusal},
         .hang_guard_seconds = 60},
        // Contour text is no Gerber data the converter reads: it would give an empty layer.
        {.name = "contour_text_beside_a_converted_layer_is_refused",
         .files = {{"job.ini", job("outline.MSK")}, {"top.gbr", fixture("fs47.gbr")},
                   {"outline.MSK", "contour text\n"}, {"board.apt", apertures}},
         .options = options,
         .exit_status = 255,
         .absent = {"board.dxf", "plot.log"},
         .log_file = "board.log",
         .log_texts = {"error: Layer file outline.MSK (layer Drill) holds contour text, which the converter that "
                       "this job needs does not read."},
         .hang_guard_seconds = 60},
        {.name = "rs274x_within_the_reader_beside_a_converted_layer",
         .files = {{"job.ini", job("drill.gbr")}, {"top.gbr", fixture("fs47.gbr")},
                   {"drill.gbr", fixture("fs24.gbr")}, {"board.apt", apertures}},
         .options = options,
         .present = {"board.dxf"},
         .log_file = "board.dxf",
         .log_texts = {"TopCopper", "Drill"},
         .stderr_absent = {"draws with D-codes"},
         .hang_guard_seconds = 60},
        {.name = "rs274d_beside_rs274x_that_needs_no_converter",
         .files = {{"job.ini", job("drill.gbr")}, {"top.gbr", fixture("fs24.gbr")}, {"drill.gbr", rs274d},
                   {"board.apt", apertures}},
         .options = options,
         .present = {"board.dxf"},
         .log_file = "board.log",
         .log_absent = {"draws with D-codes", "ndefined"},
         .hang_guard_seconds = 60},
    };
}

class MixedRoads : public ::testing::TestWithParam<E2eCase> {};

TEST_P(MixedRoads, RowHolds) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
    for (const std::string& f : r.left)
        EXPECT_TRUE(f.find("_kvelt_rw") == std::string::npos && f.find(".kelbrun-") == std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(Rows, MixedRoads, ::testing::ValuesIn(mixed_rows()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

// The engine started in dir with its output in files there; in a process group of its own when asked.
pid_t spawn_engine(const std::string& program, const std::string& dir, const std::vector<std::string>& options,
                   const std::string& out_name, bool own_group) {
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string out = dir + "/" + out_name;
    pid_t pid = fork();
    if (pid == 0) {
        if (own_group) setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || o < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(o, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0 && own_group) setpgid(pid, pid);
    return pid;
}

// Gone, or a zombie nobody has reaped yet: either way no longer running.
bool process_running(pid_t pid) {
    if (kill(pid, 0) != 0) return false;
    std::string stat = corpus::slurp("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A stand-in converter that leaves what a converter leaves half-way, notes
// its process id beside itself and then takes its time.
constexpr const char* kSlowConverter = R"(#!/bin/sh
printf 'half' > .kelbrun-Slow01
printf 'half' > TopCopper_kvelt_rw.274d
printf '%s' $$ > "$(dirname "$0")/converter.pid.part"
mv "$(dirname "$0")/converter.pid.part" "$(dirname "$0")/converter.pid"
exec sleep 120
)";

enum class Stop { CtrlC, TermEngine, KillEngine };

class CancelDuringTheConverter : public ::testing::TestWithParam<Stop> {};

// The engine copied beside a slow converter (the program directory is where the engine's file lies).
TEST_P(CancelDuringTheConverter, EndsAsACancelAndLeavesNothing) {
    const Stop stop = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string bin = s.at("bin"), job = s.at("job");
    fs::create_directories(bin);
    fs::create_directories(job);
    fs::copy_file(std::string(VANTREL_BIN_DIR) + "/vantrel", bin + "/vantrel");
    fs::create_symlink(std::string(VANTREL_BIN_DIR) + "/libzolvex.so", bin + "/libzolvex.so");
    ASSERT_TRUE(corpus::write_text(bin + "/kelbrun", kSlowConverter));
    fs::permissions(bin + "/kelbrun", fs::perms::owner_all);
    ASSERT_TRUE(corpus::write_text(job + "/job.ini", mixed_job()));
    ASSERT_TRUE(corpus::write_text(job + "/top.gbr", fixture("fs47.gbr")));
    ASSERT_TRUE(corpus::write_text(job + "/multi.gbr", kTwoImages));
    ASSERT_TRUE(corpus::write_text(job + "/board.apt", kApertures));
    const std::set<std::string> user = files_in(job);

    pid_t engine = spawn_engine(bin + "/vantrel", job,
                                {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-stopfile:stop.flag"},
                                "../engine.out", stop == Stop::CtrlC);
    ASSERT_GT(engine, 0);
    // Guard against a hang only: the converter starts within seconds.
    for (int i = 0; i < 600 && !fs::exists(bin + "/converter.pid"); ++i) usleep(50 * 1000);
    ASSERT_TRUE(fs::exists(bin + "/converter.pid")) << corpus::slurp(s.at("engine.out"));
    const pid_t converter = static_cast<pid_t>(std::stol(corpus::slurp(bin + "/converter.pid")));

    if (stop == Stop::CtrlC) kill(-engine, SIGINT);  // as the terminal does: the whole group
    if (stop == Stop::TermEngine) kill(engine, SIGTERM);
    if (stop == Stop::KillEngine) kill(engine, SIGKILL);
    const int status = wait_engine(engine, 60);
    if (stop == Stop::KillEngine) {
        for (int i = 0; i < 200 && process_running(converter); ++i) usleep(50 * 1000);
        EXPECT_FALSE(process_running(converter)) << "the converter outlived the engine";
        kill(converter, SIGKILL);
        return;
    }
    EXPECT_EQ(status, 246) << corpus::slurp(s.at("engine.out"));
    EXPECT_FALSE(process_running(converter));
    std::set<std::string> left = files_in(job);
    EXPECT_TRUE(left.count("stop.flag"));
    EXPECT_FALSE(left.count("board.dxf"));
    EXPECT_EQ(prepass_leftovers(job), std::vector<std::string>{});
    left.erase("stop.flag");
    left.erase("plot.log");
    left.erase("board.log");
    EXPECT_EQ(left, user);
}

INSTANTIATE_TEST_SUITE_P(Stops, CancelDuringTheConverter,
                         ::testing::Values(Stop::CtrlC, Stop::TermEngine, Stop::KillEngine),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return info.param == Stop::CtrlC        ? std::string("ctrl_c_to_the_group")
                                    : info.param == Stop::TermEngine ? std::string("sigterm_to_the_engine")
                                                                     : std::string("engine_killed");
                         });

// Runs of one job directory at once, each with its own output: every drawing
// equals the one a run alone makes.
TEST(PrepassJob, RunsSideBySideOnOneJobDirectory) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), mixed_job()));
    ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), fixture("fs47.gbr")));
    ASSERT_TRUE(corpus::write_text(s.at("multi.gbr"), kTwoImages));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), kApertures));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:alone.dxf"}), 0);
    const std::string alone = corpus::slurp(s.at("alone.dxf"));
    ASSERT_FALSE(alone.empty());
    corpus::expect_audit_passes(s.at("alone.dxf"));

    constexpr int kRuns = 4;
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i)
        pids.push_back(spawn_engine(std::string(VANTREL_BIN_DIR) + "/vantrel", s.path(),
                                    {"-silent", "-f", "job.ini", "-cfg:board", "-out:run" + std::to_string(i) + ".dxf"},
                                    "run" + std::to_string(i) + ".out", false));
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_GT(pids[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(wait_engine(pids[static_cast<std::size_t>(i)], 120), 0)
            << corpus::slurp(s.at("run" + std::to_string(i) + ".out"));
    }
    for (int i = 0; i < kRuns; ++i)
        EXPECT_TRUE(corpus::slurp(s.at("run" + std::to_string(i) + ".dxf")) == alone) << "run " << i;
    EXPECT_EQ(prepass_leftovers(s.path()), std::vector<std::string>{});
}

}  // namespace

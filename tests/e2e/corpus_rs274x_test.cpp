// Real RS-274X jobs end to end: the pre-pass converts them (or the aperture file carries them), both
// flavours pass ezdxf's audit and match the originals by KLayout's XOR of the areas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Scratch;

struct Layer {
    std::string name;          // the job's layer name, the DXF layer
    std::string source;        // under gerbv's examples, or "kicad/NAME" for the KiCad sample job
    bool rewritten = true;     // by the rewrite utility, for its format statement
    std::string section = "";  // the job's section name; "Layer<n>" when empty
    int colour = 0;            // its dxfcolor; n when 0
};

struct Job {
    std::string name;
    std::string apt;   // under tests/fixtures/corpus_rs274x
    bool prepass;      // whether its format statements send it through the converter
    std::string unit;  // dxf_unit of the oracle
    std::vector<Layer> layers;
};

const std::string kEdge = "kicad/pic_programmer-Edge_Cuts.gbr";

const std::vector<Job>& jobs() {
    static const std::vector<Job> j = {
        // Format 4.6 in mm: ten digits, rewritten and converted; sections without digits and the
        // job's own layer names and colours, which the DXF keeps.
        {"kicad_pic_programmer", "kicad.apt", true, "mm",
         {{"BottomCopper", "kicad/pic_programmer-B_Cu.gbr", true, "Bottom", 5},
          {"Outline", kEdge, true, "Edge", 7},
          {"TopCopper", "kicad/pic_programmer-F_Cu.gbr", true, "Top", 1},
          {"TopSilk", "kicad/pic_programmer-F_SilkS.gbr", true, "Silk", 3}}},
        // The KiCad outline sends the job through the converter, which takes the other boards too
        // (their formats need no rewrite): EKF's regions of arcs with clear polarity, step and
        // repeat and trailing zeros omitted; thermal macros.
        {"converted_macros_arcs_polarity", "kicad.apt", true, "mm",
         {{"Outline", kEdge, true},
          {"EkfLayers", "jj/l1-orig.grb", false},
          {"Thermals", "thermal/dsp.GP1", false}}},
        // Format 2.4 is within the reader's limits: read as it stands, with the format and the
        // D-codes of its parameter blocks written into the aperture file.
        {"geda_hellboard_back", "hellboard.apt", false, "in", {{"hellboard_back", "hellboard/hellboard.back.gbr", false}}},
        // Once one file is converted, the converter takes the whole job: the 2.4 file too, with the
        // apertures of its parameter blocks, under the job's name for its layer.
        {"mixed_formats", "kicad.apt", true, "mm",
         {{"Outline", kEdge, true, "Edge", 2}, {"Hellboard", "hellboard/hellboard.back.gbr", false, "Copper", 4}}},
    };
    return j;
}

// Where a layer's file is, and its name in the job's folder.
std::string source_of(const Layer& l) {
    if (l.source.rfind("kicad/", 0) == 0) return corpus::kicad_dir() + l.source.substr(5);
    return oracles::gerbv_board(l.source);
}
std::string file_of(const Layer& l) { return std::filesystem::path(l.source).filename().string(); }

inline void PrintTo(const Job& j, std::ostream* os) { *os << j.name; }

std::string fixture(const std::string& name) { return std::string(VANTREL_FIXTURES) + "/corpus_rs274x/" + name; }

// The job file naming the originals in their own folder.
std::string section_of(const Layer& l, std::size_t i) {
    return l.section.empty() ? "Layer" + std::to_string(i + 1) : l.section;
}

int colour_of(const Layer& l, std::size_t i) { return l.colour != 0 ? l.colour : static_cast<int>(i) + 1; }

bool write_job(const Scratch& s, const std::vector<Layer>& layers, const std::string& name) {
    std::ofstream out(s.at(name), std::ios::binary);
    out << "[General]\nlayers=";
    for (std::size_t i = 0; i < layers.size(); ++i) out << (i ? "," : "") << section_of(layers[i], i);
    out << "\n";
    for (std::size_t i = 0; i < layers.size(); ++i)
        out << "\n[" << section_of(layers[i], i) << "]\nlayer=" << layers[i].name << "," << file_of(layers[i])
            << "\ndxfcolor=" << colour_of(layers[i], i) << "\n";
    return static_cast<bool>(out);
}

// The names of the "layers" array of dxf_audit.py's JSON, without "0" and "Defpoints".
std::set<std::string> audited_layers(const std::string& json) {
    std::set<std::string> names;
    const std::size_t at = json.find("\"layers\": [");
    if (at == std::string::npos) return names;
    const std::size_t end = json.find(']', at);
    for (std::size_t q = json.find('"', at + 10); q < end; q = json.find('"', q + 1)) {
        const std::size_t close = json.find('"', q + 1);
        if (close == std::string::npos || close > end) break;
        const std::string name = json.substr(q + 1, close - q - 1);
        if (name != "0" && name != "Defpoints") names.insert(name);
        q = close;
    }
    return names;
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class CorpusRs274xTest : public ::testing::TestWithParam<std::tuple<Job, bool>> {};

TEST_P(CorpusRs274xTest, TranslatesAuditsAndMatchesTheOriginal) {
    const Job& j = std::get<0>(GetParam());
    const bool r14 = std::get<1>(GetParam());
    VANTREL_NEED_GERBV_BOARDS();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::set<std::string> expected = {"job.ini", "job.apt", "board.dxf", "board.log", "engine.out"};
    for (const Layer& l : j.layers) {
        ASSERT_TRUE(s.copy_in(source_of(l), file_of(l))) << source_of(l);
        expected.insert(file_of(l));
    }
    ASSERT_TRUE(s.copy_in(fixture(j.apt), "job.apt"));
    ASSERT_TRUE(write_job(s, j.layers, "job.ini"));

    std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"};
    if (r14) args.push_back("-r14");
    ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << corpus::slurp(s.at("engine.out"))
                                                       << corpus::slurp(s.at("board.log"));
    const std::string dxf = s.at("board.dxf");
    ASSERT_TRUE(std::filesystem::exists(dxf));

    // The rewrite utility logs each file it rewrote into plot.log; every other pre-pass file is gone.
    if (j.prepass) {
        expected.insert("plot.log");
        const std::string log = corpus::slurp(s.at("plot.log"));
        for (const Layer& l : j.layers)
            EXPECT_EQ(log.find(" " + file_of(l) + " -silent") != std::string::npos, l.rewritten) << file_of(l);
    }
    EXPECT_EQ(files_in(s.path()), expected);

    if (!corpus::have_ezdxf()) {
        ADD_FAILURE() << "ezdxf is not installed (python3-ezdxf)";
    } else {
        EXPECT_EQ(corpus::ezdxf_audit(dxf, s.at("audit.json")), 0) << corpus::slurp(s.at("audit.json"));
        std::set<std::string> names;
        for (const Layer& l : j.layers) names.insert(l.name);
        EXPECT_EQ(audited_layers(corpus::slurp(s.at("audit.json"))), names);
        // Each layer under the job's name with the job's colour, and drawn.
        std::map<std::string, corpus::DxfLayer> drawn = corpus::dxf_layers(dxf, s.at("layers.txt"));
        EXPECT_EQ(drawn.size(), j.layers.size()) << corpus::slurp(s.at("layers.txt"));
        for (std::size_t i = 0; i < j.layers.size(); ++i) {
            EXPECT_EQ(drawn[j.layers[i].name].colour, colour_of(j.layers[i], i)) << j.layers[i].name;
            EXPECT_GT(drawn[j.layers[i].name].entities, 0) << j.layers[i].name;
        }
    }

    if (!corpus::oracles_wanted()) return;
    if (!corpus::have_klayout()) GTEST_SKIP() << "klayout is not installed";
    // Round apertures end round only with "-we", as in the Gerber image.
    ASSERT_EQ(corpus::run_we(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
    // KLayout reads each original with its arcs as fine chords and its clear polarity dark.
    for (const Layer& l : j.layers) {
        const std::string dark = s.at("dark-" + file_of(l)), chords = s.at("chords-" + file_of(l));
        ASSERT_TRUE(corpus::dark_copy(source_of(l), dark));
        ASSERT_TRUE(corpus::chords_copy(dark, chords)) << corpus::slurp(chords + ".log");
        std::string detail;
        double raw = -1;
        const double ratio = corpus::xor_ratio(s.path(), chords, s.at("we.dxf"), j.unit, l.name, &raw, &detail);
        ASSERT_GE(ratio, 0.0) << detail;
        RecordProperty(l.name + (r14 ? "_R14" : "_R12"), std::to_string(ratio) + " (raw " + std::to_string(raw) + ")");
        EXPECT_LT(ratio, 0.005) << l.name << ": " << detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, CorpusRs274xTest, ::testing::Combine(::testing::ValuesIn(jobs()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_R14" : "_R12");
                         });

// A file the pre-pass leaves alone is read as it stands: the reader interprets no FS or AD, so an
// aperture file without its D-codes gives one warning per undefined D-code in the exit status, and
// no pre-pass file is made.
TEST(CorpusRs274x, UnconvertedFileWithoutItsAperturesWarnsPerDcode) {
    VANTREL_NEED_GERBV_BOARDS();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(s.copy_in(oracles::gerbv_board("hellboard/hellboard.back.gbr"), "hellboard.back.gbr"));
    ASSERT_TRUE(s.copy_in(fixture("hellboard-bare.apt"), "job.apt"));
    ASSERT_TRUE(write_job(s, {{"hellboard_back", "hellboard.back.gbr"}}, "job.ini"));
    const int status = corpus::run_vantrel(s.path(), {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"});
    const std::string log = corpus::slurp(s.at("board.log"));
    int warnings = 0;
    for (std::size_t at = 0; (at = log.find("Warning: Undefined dcode:", at)) != std::string::npos; ++at) ++warnings;
    EXPECT_GT(warnings, 0) << log;
    EXPECT_EQ(status, warnings) << corpus::slurp(s.at("engine.out"));
    for (const std::string& f : files_in(s.path())) {
        EXPECT_EQ(f.find("_kvelt_rw"), std::string::npos) << f;
        EXPECT_NE(f, "plot.log");
    }
}

}  // namespace

// A coordinate beyond what the converter's output format holds: the converter says so and writes no
// data, the run ends with an error, and neither a drawing nor a pre-pass file is left.
TEST(CorpusRs274x, CoordinateBeyondTheConverterFormatFailsCleanly) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(s.copy_in(fixture("far.gbr"), "far.gbr"));
    ASSERT_TRUE(s.copy_in(fixture("kicad.apt"), "job.apt"));
    ASSERT_TRUE(write_job(s, {{"far", "far.gbr"}}, "job.ini"));
    const int status = corpus::run_vantrel(s.path(), {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"});
    const std::string out = corpus::slurp(s.at("engine.out"));
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("kelbrun: "), std::string::npos) << out;
    EXPECT_NE(out.find("out of the range"), std::string::npos) << out;
    EXPECT_EQ(files_in(s.path()),
              (std::set<std::string>{"far.gbr", "job.ini", "job.apt", "board.log", "plot.log", "engine.out"}));
}

// A converted job keeps the layer name the user gave, not the file's.
TEST(CorpusRs274x, ConvertedJobLayersKeepTheJobsNames) {
    const std::string src = corpus::kicad_dir() + "/pic_programmer-Edge_Cuts.gbr";
    if (!corpus::have_ezdxf()) GTEST_SKIP() << "ezdxf is not installed (python3-ezdxf)";
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(s.copy_in(src, "edge.gbr"));
    ASSERT_TRUE(s.copy_in(fixture("kicad.apt"), "job.apt"));
    ASSERT_TRUE(write_job(s, {{"Outline", "edge.gbr"}}, "job.ini"));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"}), 0)
        << corpus::slurp(s.at("engine.out"));
    ASSERT_EQ(corpus::ezdxf_audit(s.at("board.dxf"), s.at("audit.json")), 0);
    EXPECT_EQ(audited_layers(corpus::slurp(s.at("audit.json"))), (std::set<std::string>{"Outline"}));
}

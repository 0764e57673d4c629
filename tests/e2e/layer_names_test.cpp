// A job of many layers whose names agree in the 31 characters a DXF layer name
// keeps, as a board tool names them after a long project name: each layer's
// traces, regions, flashes and repeats all on its own DXF layer, in both
// flavours, with flashes as blocks and as shapes, read directly and through the
// pre-pass, and a warning per renamed layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::count_of;
using corpus::dxf_tags;
using corpus::Tags;
using corpus::Scratch;
using corpus::slurp;
namespace fs = std::filesystem;

const std::string kProject = "kit-dev-coldfire-xilinx_5213";  // 28 characters
const std::string kStem = kProject + "-";

struct JobLayer {
    std::string suffix;  // the job layer is kStem + suffix
    std::string dxf;     // the DXF layer it must get
    bool traces;         // else flashes and a repeat of flashes only, as a paste layer
};

// In job order; the names that keep their own cut, and the renamed ones.
const std::vector<JobLayer> kLayers = {
    {"B_Cu", kStem + "B_", true},      {"B_Mask", kStem + "_2", true}, {"B_Paste", kStem + "_3", false},
    {"F_Cu", kStem + "F_", true},      {"F_Mask", kStem + "_4", true}, {"F_Paste", kStem + "_5", false},
    {"In1_Cu", kStem + "In", true},    {"In2_Cu", kStem + "_6", true},
};

// Layer i at y = i inch: a trace, a region, a round and a rectangular flash, and a
// 2 x 2 repeat of a flash and a trace (a flash only, for a layer without traces).
// Written for the aperture file of the direct road (2.4 inch), or as a board tool
// writes it (4.6 mm with its apertures), which goes through the pre-pass.
std::string layer_file(int i, bool traces, bool converted) {
    auto c = [converted](long v) { return std::to_string(converted ? v * 2540 : v); };  // v in 0.0001 inch
    const long y = i * 10000L;
    std::string t = converted ? "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.254*%\n%ADD11C,1.27*%\n%ADD12R,1.524X1.016*%\n" : "";
    t += "G01*\n";
    if (traces) {
        t += "D10*\nX0Y" + c(y) + "D02*\nX" + c(10000) + "Y" + c(y) + "D01*\n";
        t += "G36*\nX0Y" + c(y + 1000) + "D02*\nX" + c(5000) + "Y" + c(y + 1000) + "D01*\nX" + c(5000) + "Y" +
             c(y + 5000) + "D01*\nX0Y" + c(y + 5000) + "D01*\nX0Y" + c(y + 1000) + "D01*\nG37*\n";
    }
    t += "D11*\nX" + c(20000) + "Y" + c(y) + "D03*\nD12*\nX" + c(25000) + "Y" + c(y) + "D03*\n";
    t += std::string(converted ? "%SRX2Y2I12.7J12.7*%" : "%SRX2Y2I0.5J0.5*%") + "\nD11*\nX" + c(30000) + "Y" + c(y) +
         "D03*\n";
    if (traces) t += "D10*\nX" + c(30000) + "Y" + c(y + 2000) + "D02*\nX" + c(32000) + "Y" + c(y + 2000) + "D01*\n";
    return t + "%SR*%\nM02*\n";
}

// What one layer draws, by entity type ("block " before the type of one inside a
// block); what a flash block holds lies on layer 0 and is not counted.
std::map<std::string, int> expected_drawing(const JobLayer& l, bool r14, bool flash_blocks) {
    const std::string pline = r14 ? "LWPOLYLINE" : "POLYLINE";
    std::map<std::string, int> d;
    if (flash_blocks) {
        d["INSERT"] = 3;  // two flashes and the repeat
    } else {
        d["INSERT"] = 1;  // the repeat; the flashes are a round polyline and a SOLID
        d[pline] = 1;
        d["SOLID"] = 1;
        d["block " + pline] = 1;
    }
    if (l.traces) {
        d[pline] += 2;  // trace and region
        d["block " + pline] += 1;
        if (r14) d["HATCH"] = 1;
    }
    return d;
}

struct Drawing {
    std::map<std::string, std::map<std::string, int>> by_layer;  // entities not on layer 0
    std::vector<std::string> table;                               // the LAYER table but layer 0
};

Drawing read_drawing(const std::string& path) {
    const Tags t = dxf_tags(slurp(path));
    Drawing d;
    std::string section, table;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].first != 0) continue;
        const std::string& type = t[i].second;
        if (type == "SECTION" && i + 1 < t.size()) section = t[i + 1].second;
        if (type == "TABLE" && i + 1 < t.size()) table = t[i + 1].second;
        std::string layer, name;
        for (size_t j = i + 1; j < t.size() && t[j].first != 0; ++j) {
            if (t[j].first == 8 && layer.empty()) layer = t[j].second;
            if (t[j].first == 2 && name.empty()) name = t[j].second;
        }
        if (section == "TABLES" && table == "LAYER" && type == "LAYER" && name != "0") d.table.push_back(name);
        const bool drawn = section == "ENTITIES" || section == "BLOCKS";
        if (!drawn || layer.empty() || layer == "0" || type == "VERTEX" || type == "SEQEND" || type == "BLOCK" ||
            type == "ENDBLK")
            continue;
        ++d.by_layer[layer][section == "BLOCKS" ? "block " + type : type];
    }
    return d;
}

TEST(AlikeLayerNames, EveryJobLayerDrawsOnItsOwnDxfLayer) {
    struct Row {
        bool r14, flash_blocks, converted;
    };
    for (const Row row : {Row{false, true, false}, Row{true, true, false}, Row{false, false, false},
                          Row{true, false, false}, Row{false, true, true}, Row{true, true, true}}) {
        const std::string label = std::string(row.r14 ? "R14" : "R12") +
                                  (row.flash_blocks ? " FLASH on" : " FLASH off") + (row.converted ? " converted" : "");
        Scratch s;
        ASSERT_FALSE(s.path().empty());
        std::string apt = row.converted ? "APTUNITS mm\n" : "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\n";
        if (!row.flash_blocks) apt += "FLASH off\n";
        if (!row.converted) apt += "D10 0.010 d Round\nD11 0.050 d Round\nD12 0.060 d Rect 0.060 0.040\n";
        std::ofstream(s.at("job.apt")) << apt;
        std::string sections, body;
        for (size_t i = 0; i < kLayers.size(); ++i) {
            const std::string name = kStem + kLayers[i].suffix, sec = "L" + std::to_string(i + 1);
            std::ofstream(s.at(name + ".gbr")) << layer_file(static_cast<int>(i) + 1, kLayers[i].traces, row.converted);
            sections += (i ? "," : "") + sec;
            body += "\n[" + sec + "]\nlayer=" + name + "," + name + ".gbr\n";
        }
        std::ofstream(s.at("job.ini")) << "[General]\nlayers=" << sections << "\n" << body;
        std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"};
        if (row.r14) args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << label << ": " << slurp(s.at("engine.out"));

        const Drawing d = read_drawing(s.at("board.dxf"));
        std::map<std::string, std::map<std::string, int>> expected;
        std::vector<std::string> table;
        for (const JobLayer& l : kLayers) {
            expected[l.dxf] = expected_drawing(l, row.r14, row.flash_blocks);
            table.push_back(l.dxf);
        }
        EXPECT_EQ(d.by_layer, expected) << label;
        EXPECT_EQ(d.table, table) << label << ": every job layer once";

        // One warning per renamed layer, on the terminal and in the run log.
        const std::string terminal = slurp(s.at("engine.out")), log = slurp(s.at("board.log"));
        for (const JobLayer& l : kLayers) {
            const std::string told = "Layer " + kStem + l.suffix + " is drawn on the DXF layer " + l.dxf + ":";
            const size_t times = l.dxf == kStem + l.suffix.substr(0, 2) ? 0 : 1;
            EXPECT_EQ(count_of(terminal, "WARNING: " + told), times) << label << ": " << told << "\n" << terminal;
            EXPECT_EQ(count_of(log, "\nWarning: " + told), times) << label << ": " << told << "\n" << log;
        }
        corpus::expect_audit_passes(s.at("board.dxf"));
    }
}

// Job layers whose names agree far beyond the 31 characters a DXF layer name keeps (in all
// but the last of the 513 a name may hold), their "layer" values longer than 511 characters:
// each draws its trace on a DXF layer of its own, with a warning for the renamed one, read
// directly and through the pre-pass, in both flavours. The traces' vertices tell the layers
// apart. A name longer than that refuses the job, naming its section.
// The longest layer name a job may give.
constexpr std::size_t kLongestName = 513;

TEST(LongLayerNames, NoLayerIsSharedOrLost) {
    const std::string stem(kLongestName - 1, 'L');
    const std::string cut = stem.substr(0, 31);
    struct Long {
        std::string name;  // the job layer
        std::string dxf;   // its DXF layer
    };
    const std::vector<Long> layers = {{stem + "A", cut}, {stem + "B", cut.substr(0, 29) + "_2"},
                                      {std::string(kLongestName, 'N'), std::string(31, 'N')}};
    for (const bool converted : {false, true}) {
        for (const bool r14 : {false, true}) {
            const std::string label = std::string(r14 ? "R14" : "R12") + (converted ? " converted" : " direct");
            Scratch s;
            ASSERT_FALSE(s.path().empty());
            std::string sections, body;
            for (size_t i = 0; i < layers.size(); ++i) {
                // A trace at y = i + 1 inch.
                const std::string y = converted ? std::to_string((i + 1) * 25400000) : std::to_string((i + 1) * 10000);
                const std::string x = converted ? "25400000" : "10000";
                const std::string head = converted ? "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.254*%\n" : "";
                const std::string file = "f" + std::to_string(i) + ".gbr";
                std::ofstream(s.at(file)) << head << "G01*\nD10*\nX0Y" << y << "D02*\nX" << x << "Y" << y
                                          << "D01*\nM02*\n";
                sections += (i ? ",S" : "S") + std::to_string(i);
                body += "\n[S" + std::to_string(i) + "]\nlayer=" + layers[i].name + "," + file + "\n";
            }
            std::ofstream(s.at("job.ini")) << "[General]\nlayers=" << sections << "\n" << body;
            std::ofstream(s.at("job.apt"))
                << (converted ? "APTUNITS inch\n" : "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\n");
            std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"};
            if (r14) args.push_back("-r14");
            ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << label << ": " << slurp(s.at("engine.out"));

            // The y of every vertex, by DXF layer.
            const Tags t = dxf_tags(slurp(s.at("board.dxf")));
            std::map<std::string, std::set<std::string>> ys;
            std::string section, type, layer;
            for (const auto& [code, value] : t) {
                if (code == 0) type = value, layer.clear();
                if (code == 2 && type == "SECTION") section = value;
                if (code == 8) layer = value;
                if (code == 20 && section == "ENTITIES" && (type == "VERTEX" || type == "LWPOLYLINE"))
                    ys[layer].insert(value);
            }
            std::map<std::string, std::set<std::string>> expected;
            for (size_t i = 0; i < layers.size(); ++i) expected[layers[i].dxf] = {std::to_string(i + 1)};
            EXPECT_EQ(ys, expected) << label;

            const std::string told = "Layer " + layers[1].name + " is drawn on the DXF layer " + layers[1].dxf + ":";
            EXPECT_EQ(count_of(slurp(s.at("engine.out")), "WARNING: " + told), 1u) << label;
            EXPECT_EQ(count_of(slurp(s.at("board.log")), "\nWarning: " + told), 1u) << label;
            EXPECT_EQ(count_of(slurp(s.at("board.log")), "Warning:"), 1u) << label << ": " << slurp(s.at("board.log"));
            corpus::expect_audit_passes(s.at("board.dxf"));
        }
    }
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::ofstream(s.at("f.gbr")) << "G01*\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n";
    std::ofstream(s.at("job.apt")) << "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\n";
    std::ofstream(s.at("job.ini")) << "[General]\nlayers=S0,S1\n[S0]\nlayer=TOP,f.gbr\n[S1]\nlayer="
                                   << std::string(kLongestName + 1, 'L') << ",f.gbr\n";
    EXPECT_EQ(corpus::run_vantrel(s.path(), {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"}), 255);
    EXPECT_NE(slurp(s.at("engine.out")).find("The layer name of section S1 in the job file"), std::string::npos)
        << slurp(s.at("engine.out"));
    EXPECT_FALSE(std::ifstream(s.at("board.dxf")).good());
}

// A layer file's path as the run opens it holds at most 259 characters: a name beside a job
// file that -f gives with a directory counts with that directory, a path with a directory of its
// own counts as written. One character more refuses the job naming the section, the path and
// its length, before the pre-pass converts anything, and nothing is written.
TEST(LongLayerFilePaths, FitOrRefuseTheJobNamingTheFile) {
    constexpr std::size_t kLongestPath = 259;
    struct Row {
        const char* name;
        bool beside_job;  // a bare name beside the job file; else a path with long directories
        bool converted;   // a file in 4.6, which the pre-pass converts
        std::size_t length;
    };
    const Row rows[] = {
        {"beside the job, read directly, fits", true, false, kLongestPath},
        {"beside the job, read directly, too long", true, false, kLongestPath + 1},
        {"beside the job, converted, too long", true, true, kLongestPath + 1},
        {"long directories, read directly, fits", false, false, kLongestPath},
        {"long directories, read directly, too long", false, false, kLongestPath + 1},
        {"long directories, converted, fits", false, true, kLongestPath},
        {"long directories, converted, too long", false, true, kLongestPath + 1},
    };
    const std::string trace24 = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nG01*\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n";
    const std::string trace46 = "%FSLAX46Y46*%\n%MOIN*%\n%ADD10C,0.010*%\nG01*\nD10*\nX0Y0D02*\nX1000000Y0D01*\nM02*\n";
    for (const Row& row : rows) {
        Scratch s;
        ASSERT_FALSE(s.path().empty());
        const bool fits = row.length <= kLongestPath;
        std::string job, path;  // as the run names them
        if (row.beside_job) {
            const std::string dir(10, 'd');
            job = dir + "/job.ini";
            path = dir + "/" + std::string(row.length - dir.size() - 5, 'n') + ".gbr";
            fs::create_directory(s.at(dir));
        } else {
            job = "job.ini";
            const std::string outer = s.path() + "/" + std::string(120, 'a');
            const std::string inner = outer + "/" + std::string(row.length - outer.size() - 7, 'b');
            path = inner + "/f.gbr";
            fs::create_directories(inner);
        }
        ASSERT_EQ(path.size(), row.length) << row.name;
        ASSERT_TRUE(corpus::write_text(path[0] == '/' ? path : s.at(path), row.converted ? trace46 : trace24));
        const std::string written = row.beside_job ? path.substr(path.rfind('/') + 1) : path;
        ASSERT_TRUE(corpus::write_text(s.at(job), "[General]\nlayers=L1\n[L1]\nlayer=TOP," + written + "\n"));
        ASSERT_TRUE(corpus::write_text(s.at("job.apt"), row.converted ? "APTUNITS inch\n"
                                                                      : "APTUNITS inch\nFORMAT 2.4\n"
                                                                        "SUPPRESS LEADING\nD10 0.010 d Round\n"));
        const int status = corpus::run_vantrel(s.path(), {"-f", job, "-cfg:job.apt", "-out:board.dxf", "-silent"});
        const std::string terminal = slurp(s.at("engine.out"));
        if (fits) {
            EXPECT_EQ(status, 0) << row.name << ": " << terminal;
            EXPECT_EQ(read_drawing(s.at("board.dxf")).by_layer["TOP"], (std::map<std::string, int>{{"POLYLINE", 1}}))
                << row.name;
        } else {
            EXPECT_EQ(status, 255) << row.name;
            const std::string told = "The layer file of section L1 in the job file " + job + " is " +
                                     std::to_string(row.length) + " characters long" +
                                     (row.beside_job ? " as joined to the job file's directory" : "") + " (" + path +
                                     "); a layer file's path holds at most 259.";
            EXPECT_EQ(count_of(terminal, told), 1U) << row.name << ": " << terminal;
            EXPECT_FALSE(fs::exists(s.at("board.dxf"))) << row.name;
            EXPECT_FALSE(fs::exists(s.at("board.wmk"))) << row.name;
        }
        for (const auto& e : fs::recursive_directory_iterator(s.path()))
            EXPECT_EQ(e.path().string().find("_kvelt_rw"), std::string::npos) << row.name << ": " << e.path();
    }
}

}  // namespace

// Real boards end to end: each job translated in both flavours, audited by ezdxf and, where an
// RS-274X original exists, compared with it by KLayout's XOR of the areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cctype>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Scratch;

struct Layer {
    std::string name;      // the job's layer name, the DXF layer
    std::string original;  // RS-274X file under rs274x/ ("" when there is none)
};

struct Board {
    std::string name;
    std::string folder;                  // under the corpus
    std::vector<std::string> job_files;  // copied from folder/job/ (or from the fixtures)
    bool fixtures = false;               // job and aperture file from tests/fixtures/corpus
    std::string job, apt;
    std::vector<std::string> inputs;     // copied from the folder itself (fixture jobs)
    std::string unit;                    // dxf_unit of the oracle
    std::vector<Layer> layers;
};

const std::vector<Board>& boards() {
    static const std::vector<Board> b = {
        {"kicad6_pic_programmer", "kicad6-pic-programmer",
         {"job.ini", "job.apt", "pic_programmer-B_Cu.274d", "pic_programmer-Edge_Cuts.274d",
          "pic_programmer-F_Cu.274d", "pic_programmer-F_SilkS.274d"},
         false, "job.ini", "job.apt", {}, "mm",
         {{"pic_programmer-B_Cu", "pic_programmer-B_Cu.gbr"},
          {"pic_programmer-Edge_Cuts", "pic_programmer-Edge_Cuts.gbr"},
          {"pic_programmer-F_Cu", "pic_programmer-F_Cu.gbr"},
          {"pic_programmer-F_SilkS", "pic_programmer-F_SilkS.gbr"}}},
        {"allegro_minnow_l2", "allegro-minnow-l2", {"job.ini", "job.apt", "MinnowMax_lyr2.274d"}, false, "job.ini",
         "job.apt", {}, "in", {{"MinnowMax_lyr2", "MinnowMax_lyr2.art"}}},
        {"geda_controller_top", "geda-controller-top", {"job.ini", "job.apt", "controller_top.274d"}, false,
         "job.ini", "job.apt", {}, "in", {{"controller_top", "controller.top.gbr"}}},
        {"ekf_rs274d", "ekf-rs274d", {"ekf.ini", "ekf.apt"}, true, "ekf.ini", "ekf.apt", {"l1.off"}, "in",
         {{"ekf-l1", ""}}},
    };
    return b;
}

inline void PrintTo(const Board& b, std::ostream* os) { *os << b.name; }

// Deviations found and explained, each with the ratio it shows: the row fails once the ratio
// drops below the limit, so that it is removed when the cause is mended.
struct Known {
    std::string board, layer;
    bool r14;
    const char* why;
};
const std::vector<Known>& known() {
    static const std::vector<Known> k = {};
    return k;
}
const Known* known_for(const std::string& board, const std::string& layer, bool r14) {
    for (const Known& k : known())
        if (k.board == board && k.layer == layer && k.r14 == r14) return &k;
    return nullptr;
}

// The DXF layer of a job layer: the name as it stands in the file, in either case.
std::string dxf_layer(const std::string& dxf_text, const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (dxf_text.find("\n" + name + "\r\n") != std::string::npos) return name;
    if (dxf_text.find("\n" + upper + "\r\n") != std::string::npos) return upper;
    return "";
}

// The extents of the drawing from the header's limits; false when they are missing.
bool dxf_limits(const std::string& t, double* x0, double* y0, double* x1, double* y1) {
    auto after = [&](const std::string& var, double* x, double* y) {
        std::size_t at = t.find("$" + var);
        if (at == std::string::npos) return false;
        std::size_t c10 = t.find(" 10\r\n", at), c20 = t.find(" 20\r\n", at);
        if (c10 == std::string::npos || c20 == std::string::npos) return false;
        *x = std::strtod(t.c_str() + c10 + 5, nullptr);
        *y = std::strtod(t.c_str() + c20 + 5, nullptr);
        return true;
    };
    return after("LIMMIN", x0, y0) && after("LIMMAX", x1, y1);
}

class CorpusTest : public ::testing::TestWithParam<std::tuple<Board, bool>> {};

TEST_P(CorpusTest, TranslatesAuditsAndMatchesTheOriginal) {
    const Board& b = std::get<0>(GetParam());
    const bool r14 = std::get<1>(GetParam());
    const std::string src = corpus::corpus_dir() + "/" + b.folder;
    if (!std::filesystem::exists(src)) GTEST_SKIP() << "no corpus at " << src;
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    for (const std::string& f : b.job_files) {
        const std::string from = b.fixtures ? std::string(VANTREL_FIXTURES) + "/corpus/" + f : src + "/job/" + f;
        ASSERT_TRUE(s.copy_in(from, f)) << from;
    }
    for (const std::string& f : b.inputs) ASSERT_TRUE(s.copy_in(src + "/" + f, f)) << f;

    std::vector<std::string> args = {"-f", b.job, "-cfg:" + b.apt, "-out:board.dxf", "-silent"};
    if (r14) args.push_back("-r14");
    ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << corpus::slurp(s.at("engine.out"))
                                                       << corpus::slurp(s.at("board.log"));
    const std::string dxf = s.at("board.dxf");
    ASSERT_TRUE(std::filesystem::exists(dxf));
    const std::string text = corpus::slurp(dxf);
    EXPECT_FALSE(std::filesystem::exists(s.at("board.wmk")));

    if (corpus::have_ezdxf()) {
        EXPECT_EQ(corpus::ezdxf_audit(dxf, s.at("audit.json")), 0) << corpus::slurp(s.at("audit.json"));
        // An R14 drawing holds all that R14 readers require: nothing to repair.
        if (r14) {
            EXPECT_TRUE(corpus::audit_fixed_nothing(corpus::slurp(s.at("audit.json"))))
                << corpus::slurp(s.at("audit.json"));
        }
    } else {
        ADD_FAILURE() << "ezdxf is not installed (python3-ezdxf)";
    }
    // A CAD program with a reader of its own draws it.
    if (corpus::oracles_wanted()) {
        if (corpus::have_librecad()) {
            EXPECT_GT(corpus::librecad_ink(dxf), 0) << "LibreCAD draws nothing of " << b.name
                                                    << corpus::slurp(s.at("librecad.log"));
        } else {
            ADD_FAILURE() << "librecad or pdftoppm is not installed";
        }
    }

    // The geometry with "-we": round apertures draw round ends there, as in the Gerber image;
    // without it the engine ends every trace flat, which short strokes (text) show clearly.
    std::string we_text;
    bool have_we = false;
    for (const Layer& l : b.layers) {
        const std::string layer = dxf_layer(text, l.name);
        EXPECT_FALSE(layer.empty()) << "no DXF layer " << l.name;
        if (l.original.empty() || layer.empty() || !corpus::oracles_wanted()) continue;
        if (!corpus::have_klayout()) {
            ADD_FAILURE() << "klayout is not installed";
            break;
        }
        if (!have_we) {
            std::vector<std::string> we = args;
            we[3] = "-out:we.dxf";
            we.push_back("-we");
            ASSERT_EQ(corpus::run_vantrel(s.path(), we), 0) << corpus::slurp(s.at("engine.out"));
            have_we = true;
        }
        const std::string dark = s.at("dark-" + l.original);
        ASSERT_TRUE(corpus::dark_copy(src + "/rs274x/" + l.original, dark));
        std::string detail;
        double raw = -1;
        const double ratio = corpus::xor_ratio(s.path(), dark, s.at("we.dxf"), b.unit, layer, &raw, &detail);
        ASSERT_GE(ratio, 0.0) << detail;
        RecordProperty(l.name + (r14 ? "_R14" : "_R12"), std::to_string(ratio) + " (raw " + std::to_string(raw) + ")");
        if (const Known* k = known_for(b.name, l.name, r14)) {
            EXPECT_GE(ratio, 0.005) << l.name << ": the known deviation is gone (" << k->why
                                    << "); remove its row";
            continue;
        }
        EXPECT_LT(ratio, 0.005) << l.name << ": " << detail;
    }

    if (b.name == "ekf_rs274d") {
        // No original to compare with: the limits are the box of the file's coordinates,
        // (1.075, 0.575) to (8.839, 5.989) inch, grown by half the width of its traces.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_TRUE(dxf_limits(text, &x0, &y0, &x1, &y1));
        EXPECT_NEAR(x0, 1.071, 0.01);
        EXPECT_NEAR(y0, 0.571, 0.01);
        EXPECT_NEAR(x1, 8.844, 0.01);
        EXPECT_NEAR(y1, 5.994, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, CorpusTest, ::testing::Combine(::testing::ValuesIn(boards()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_R14" : "_R12");
                         });

}  // namespace

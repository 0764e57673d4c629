// Real boards end to end: each job translated in both flavours, audited by ezdxf, drawn by
// LibreCAD and, where the file is RS-274X, compared with it by KLayout's XOR of the areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cctype>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Scratch;

struct Board {
    std::string name;
    std::string file;   // under gerbv's examples
    std::string stem;   // its job and aperture file under tests/fixtures/corpus
    std::string layer;  // the job's layer name, the DXF layer
    bool original;      // whether the file is RS-274X that KLayout can read for comparison
    std::string unit;   // dxf_unit of the oracle
};

// Real boards of gerbv's examples that the reader takes as they stand, each with an aperture
// file of the project's that gives the format and the D-codes.
const std::vector<Board>& boards() {
    static const std::vector<Board> b = {
        // RS-274D: three-digit D-codes, NUL bytes padding its end; apertures from ekf.gap.
        {"ekf_rs274d", "ekf/l1.off", "ekf", "ekf-l1", false, "in"},
        // Eagle: octagon macros, oblong and round flashes.
        {"eagle_top_copper", "eaglecad1/top-cop.gbx", "eagle", "eagle-top", true, "in"},
        // Step and repeat (2 x 3), thermal macros, donuts, lines drawn with square apertures.
        {"dan_step_and_repeat", "dan/top_sr.gbx", "dan", "dan-top-sr", true, "in"},
        // OrCAD: negative coordinates, ovals, sequence numbers, format 3.4.
        {"orcad_top", "orcad/rs232_cm.top", "orcad", "orcad-top", true, "in"},
        // Protel silk screen: multi-quadrant arcs.
        {"protel_silk", "protel-pnp/SE_SG_IF_V2.GTO", "protel", "protel-silk", true, "in"},
        // Mentor BoardStation in mm: regions, single-quadrant arcs, many rectangle flashes.
        {"mentor_artwork", "Mentor-BoardStation/artwork_1.grb", "mentor", "mentor-artwork", true, "mm"},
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
    VANTREL_NEED_GERBV_BOARDS();
    const std::string src = oracles::gerbv_board(b.file);
    const std::string input = std::filesystem::path(b.file).filename().string();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    const std::string fixtures = std::string(VANTREL_FIXTURES) + "/corpus/";
    ASSERT_TRUE(s.copy_in(fixtures + b.stem + ".ini", "job.ini"));
    ASSERT_TRUE(s.copy_in(fixtures + b.stem + ".apt", "job.apt"));
    ASSERT_TRUE(s.copy_in(src, input)) << src;

    std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-out:board.dxf", "-silent"};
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

    const std::string layer = dxf_layer(text, b.layer);
    ASSERT_FALSE(layer.empty()) << "no DXF layer " << b.layer;

    // The geometry with "-we": round apertures draw round ends there, as in the Gerber image;
    // without it the engine ends every trace flat, which short strokes (text) show clearly.
    // KLayout reads the original with its arcs as fine chords and its clear polarity dark.
    if (b.original && corpus::oracles_wanted()) {
        if (!corpus::have_klayout()) GTEST_SKIP() << "klayout is not installed";
        ASSERT_EQ(corpus::run_we(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
        const std::string dark = s.at("dark-" + input), chords = s.at("chords-" + input);
        ASSERT_TRUE(corpus::dark_copy(s.at(input), dark));
        ASSERT_TRUE(corpus::chords_copy(dark, chords)) << corpus::slurp(chords + ".log");
        std::string detail;
        double raw = -1;
        const double ratio = corpus::xor_ratio(s.path(), chords, s.at("we.dxf"), b.unit, layer, &raw, &detail);
        ASSERT_GE(ratio, 0.0) << detail;
        RecordProperty(b.layer + (r14 ? "_R14" : "_R12"), std::to_string(ratio) + " (raw " + std::to_string(raw) + ")");
        if (const Known* k = known_for(b.name, b.layer, r14)) {
            EXPECT_GE(ratio, 0.005) << b.layer << ": the known deviation is gone (" << k->why << "); remove its row";
        } else {
            EXPECT_LT(ratio, 0.005) << b.layer << ": " << detail;
        }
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

// Rings through the engine: a full circle drawn with a round aperture and a donut flash, in both flavours,
// read by ezdxf and compared with the RS-274X original by KLayout's XOR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "corpus_support.h"

namespace {

// A filled square first: the arc after it keeps the square's fill kind. Then a full circle of
// radius 0.075 inch with the 0.012 round aperture and a flash of the 0.100 x 0.060 donut. The
// radii are small enough for KLayout's Gerber reader, which cuts a ring's hole into 32 chords.
constexpr const char* kBody =
    "G36*X0Y0D02*X2000Y0D01*X2000Y2000D01*X0Y2000D01*X0Y0D01*G37*\n"
    "D10*X10750Y0D02*G75*G03X10750Y0I-750J0D01*G01*\n"
    "D11*X20000Y0D03*\n"
    "M02*\n";

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The engine in dir; built by appending, which g++ 12 does not mistake for an overlapping copy.
int run_engine(const std::string& dir, const std::vector<std::string>& args) {
    std::string cmd = "cd ";
    cmd.append(corpus::quote(dir)).append(" && ").append(corpus::quote(std::string(VANTREL_BIN_DIR) + "/vantrel"));
    for (const std::string& a : args) cmd.append(" ").append(corpus::quote(a));
    return corpus::run(cmd.append(" > engine.out 2>&1 < /dev/null"));
}

// FLASH off draws the donut in the entities, FLASH on in a block of its own.
class RingRunTest : public ::testing::TestWithParam<std::tuple<bool, const char*>> {};

TEST_P(RingRunTest, RingsStayRings) {
    const bool r14 = std::get<0>(GetParam());
    const std::string flash = std::get<1>(GetParam());
    corpus::Scratch s;
    ASSERT_FALSE(s.path().empty());
    write(s.at("job.ini"), "[General]\nlayers=Top\n\n[Top]\nlayer=RINGS,board.gbr\n");
    std::string apt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nFLASH ";
    apt.append(flash).append("\nD10 0.012000 d Round\nD11 0.100000 d Donut 0.100000 0.060000\n");
    write(s.at("job.apt"), apt);
    write(s.at("board.gbr"), kBody);
    std::string original = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.012*%\n%ADD11C,0.100X0.060*%\n%LPD*%\n";
    original.append(kBody);
    write(s.at("board274x.gbr"), original);

    std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-out:rings.dxf", "-silent"};
    if (r14) args.push_back("-r14");
    ASSERT_EQ(run_engine(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
    const std::string dxf = s.at("rings.dxf");
    const std::string text = corpus::slurp(dxf);
    ASSERT_FALSE(text.empty());
    // The edges of a ring as CIRCLEs: outlines to ezdxf, filled discs to KLayout.
    EXPECT_EQ(text.find("\r\nCIRCLE\r\n"), std::string::npos);

    if (corpus::have_ezdxf()) {
        EXPECT_EQ(corpus::ezdxf_audit(dxf, s.at("audit.json")), 0) << corpus::slurp(s.at("audit.json"));
    }
    if (!corpus::oracles_wanted() || !corpus::have_klayout()) return;
    std::string detail;
    double raw = -1;
    const double ratio = corpus::xor_ratio(s.path(), s.at("board274x.gbr"), dxf, "in", "", &raw, &detail);
    ASSERT_GE(ratio, 0.0) << detail;
    EXPECT_LT(ratio, 0.005) << detail;
}

INSTANTIATE_TEST_SUITE_P(Flavours, RingRunTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("off", "on")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "R14" : "R12") + "Flash" +
                                    (std::string(std::get<1>(info.param)) == "on" ? "Blocks" : "Shapes");
                         });

// What becomes a CIRCLE entity: without an option, as with -cir+, the two circles of a target
// flash and a full circle drawn with a zero-size aperture; the outline modes add the round flash,
// the donut's two edges and the two edges of the wide full circle. -cir- (and -cir) writes each
// as a closed two-vertex polyline in its place. A round flash and a wide circle are filled
// polylines otherwise. Both flavours.
TEST(CircleOption, ChoosesCircleEntitiesOrClosedPolylines) {
    constexpr const char* kCircles =
        "G01*D10*X0Y0D03*D16*X5000Y0D03*D14*X10000Y0D03*\n"
        "G75*D15*X20000Y0D02*G03X20000Y0I1000J0D01*D11*X30000Y0D02*G03X30000Y0I1000J0D01*G01*\nM02*\n";
    struct Row {
        const char* flash;
        const char* option;
        std::vector<double> radii;  // of the CIRCLE entities, in order
    };
    const std::vector<double> filled = {0.025, 0.01625, 0.1};
    const std::vector<double> outlines = {0.025, 0.025, 0.01625, 0.04, 0.02, 0.1, 0.105, 0.095};
    const Row rows[] = {{"off", "", filled},    {"off", "-cir+", filled}, {"off", "-cir-", {}}, {"off", "-cir", {}},
                        {"tff", "", outlines}, {"tff", "-cir+", outlines}, {"tff", "-cir-", {}}};
    for (const bool r14 : {false, true}) {
        std::size_t polylines_without_circles[2] = {0, 0};  // by FLASH off, tff
        for (const Row& row : rows) {
            const std::string label = std::string(r14 ? "R14 " : "R12 ") + "FLASH " + row.flash + " " + row.option;
            corpus::Scratch s;
            ASSERT_FALSE(s.path().empty());
            write(s.at("job.ini"), "[General]\nlayers=Top\n\n[Top]\nlayer=CIRCLES,board.gbr\n");
            write(s.at("job.apt"), std::string("APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nFLASH ") + row.flash +
                                       "\nD10 0.050 d Round\nD11 0.010 d Round\nD14 0.080 d Donut 0.080 0.040\n"
                                       "D15 0 d Round\nD16 0.050 d Target\n");
            write(s.at("board.gbr"), kCircles);
            std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-out:c.dxf", "-silent"};
            if (r14) args.push_back("-r14");
            if (*row.option) args.push_back(row.option);
            ASSERT_EQ(run_engine(s.path(), args), 0) << label << ": " << corpus::slurp(s.at("engine.out"));
            const std::string text = corpus::slurp(s.at("c.dxf"));
            std::vector<double> radii;
            for (std::size_t at = text.find("\r\nCIRCLE\r\n"); at != std::string::npos;
                 at = text.find("\r\nCIRCLE\r\n", at + 1)) {
                const std::size_t r = text.find("\r\n 40\r\n", at);
                ASSERT_NE(r, std::string::npos) << label;
                radii.push_back(std::stod(text.substr(r + 8)));
            }
            ASSERT_EQ(radii.size(), row.radii.size()) << label;
            for (std::size_t i = 0; i < radii.size(); ++i)
                EXPECT_NEAR(radii[i], row.radii[i], 1e-9) << label << " " << i;
            // Each circle that is no CIRCLE is a polyline of its own: the rows with CIRCLEs come first.
            const std::size_t polylines = corpus::count_of(text, r14 ? "\r\nLWPOLYLINE\r\n" : "\r\nPOLYLINE\r\n");
            std::size_t& expected = polylines_without_circles[row.flash[0] == 't' ? 1 : 0];
            if (radii.empty()) {
                EXPECT_EQ(polylines, expected) << label;
            } else {
                expected = polylines + radii.size();
            }
            if (std::string(row.option) != "-cir+") corpus::expect_audit_passes(s.at("c.dxf"));
        }
    }
}

}  // namespace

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

}  // namespace

// End to end from Gerber: a full circle drawn with a round aperture and a donut flash stay rings in both flavours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry_records.h"

namespace {

using namespace geomtest;

// Inch, four decimals. A filled square first (its fill kind is the one a
// following arc keeps), then a full circle of radius 0.075 with the 0.012
// round aperture, then a flash of the 0.100 x 0.060 donut.
constexpr const char* kGerber =
    "G36*X0Y0D02*X2000Y0D01*X2000Y2000D01*X0Y2000D01*X0Y0D01*G37*\n"
    "D10*X10750Y0D02*G75*G03X10750Y0I-750J0D01*G01*\n"
    "D11*X20000Y0D03*\n"
    "M02*\n";
constexpr const char* kApertures =
    "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nFLASH %s\n"
    "D10 0.012000 d Round\nD11 0.100000 d Donut 0.100000 0.060000\n";

double gerber_area() { return 0.2 * 0.2 + 2 * M_PI * 0.075 * 0.012 + M_PI * (0.05 * 0.05 - 0.03 * 0.03); }

class GeometryRingEndToEnd : public dxftest::EngineJobTest {};

TEST_P(GeometryRingEndToEnd, RingsKeepTheirArea) {
    const dxftest::EngineMode& m = GetParam();
    const std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the engine is not built: " << program;
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    char apt[256];
    std::snprintf(apt, sizeof apt, kApertures, m.flash);
    write("job.apt", apt);
    write("board.gbr", kGerber);
    std::vector<std::string> args = {program, "-silent", "-f", "job.ini", "-cfg:job", "-out:out.dxf", "-dbg"};
    if (m.r14) args.push_back("-r14");
    ASSERT_EQ(run(args), 0);
    Drawing d = read_drawing(read_records(dir_ + "/out._T2"));
    const double want = gerber_area();
    AreaModel model = area_model(d);
    if (m.flash[0] == 'o') {
        // Filled: the rings are wide polylines (and the square a hatch in R14, a closed
        // polyline in R12); edge CIRCLEs, outlines to some readers and discs to others, would
        // leave the rings' area out of the solid shapes.
        EXPECT_TRUE(d.circles.empty());
        const double solid = m.r14 ? want : want - 0.2 * 0.2;
        EXPECT_NEAR(filled_area(AreaModel{model.solid, {}}, 20000), solid, want * 0.001);
        EXPECT_NEAR(filled_area(model, 20000), want, want * 0.001);
    } else {
        EXPECT_NEAR(filled_area(model, 20000), want, want * 0.001);
    }
    EXPECT_EQ(d.hatches.size(), m.r14 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, GeometryRingEndToEnd, testing::ValuesIn(dxftest::kEngineModes), dxftest::engine_mode_name);

}  // namespace

// End to end from Gerber: a job of traces, arcs, regions and a flash through the engine, by the DXF's filled area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry_records.h"

namespace {

using namespace geomtest;

// Inch, four decimals; round ends (-we). A trace 1 long with the 0.100 round
// aperture, a quarter arc of radius 1, a 1 x 0.5 region, a flash of the 0.020
// round aperture and a region of a half disc of radius 1 bounded by a line and
// an arc. The caps make 0.7 % of the area, so missing ones show.
constexpr const char* kGerber =
    "G04 shapes for their areas*\n"
    "X0Y0D02*D10*X10000Y0D01*\n"
    "X30000Y0D02*G75*G03X20000Y10000I-10000J0D01*G01*\n"
    "G36*X40000Y0D02*X50000Y0D01*X50000Y5000D01*X40000Y5000D01*X40000Y0D01*G37*\n"
    "D11*X70000Y0D03*\n"
    "G36*X80000Y0D02*X100000Y0D01*G75*G03X80000Y0I-10000J0D01*G01*G37*\n"
    "M02*\n";

double gerber_area() {
    const double caps = M_PI * 0.05 * 0.05;
    return (1 * 0.1 + caps) + (M_PI / 2 * 1 * 0.1 + caps) + 0.5 + M_PI * 0.01 * 0.01 + M_PI / 2;
}

class GeometryGerberEndToEnd : public dxftest::EngineJobTest {};

TEST_P(GeometryGerberEndToEnd, FilledAreaMatchesTheGerberGeometry) {
    const dxftest::EngineMode& m = GetParam();
    const std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the engine is not built: " << program;
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    write("job.apt", std::string("APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nFLASH ") + m.flash +
                         "\nD10 0.100000 d Round\nD11 0.020000 d Round\n");
    write("board.gbr", kGerber);
    std::vector<std::string> args = {program, "-silent", "-f", "job.ini", "-cfg:job", "-out:out.dxf", "-dbg", "-we"};
    if (m.r14) args.push_back("-r14");
    ASSERT_EQ(run(args), 0);
    // The record file of the entities is the DXF's ENTITIES section in numbers.
    Drawing d = read_drawing(read_records(dir_ + "/out._T2"));
    double want = gerber_area();
    EXPECT_NEAR(filled_area(d, 20000), want, want * 0.001) << m.flash << (m.r14 ? " R14" : " R12");
    EXPECT_EQ(d.hatches.empty(), !m.r14);
}

INSTANTIATE_TEST_SUITE_P(Modes, GeometryGerberEndToEnd, testing::ValuesIn(dxftest::kEngineModes), dxftest::engine_mode_name);

}  // namespace

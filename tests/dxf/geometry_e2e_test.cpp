// End to end: traces, arcs, regions and a flash through DXFOUT, with and without fill, in R12 and R14, by filled area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/geometry.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/structs.h"
#include "geometry_records.h"
#include "run/options.h"
#include "stream/writer.h"

namespace {

using namespace geomtest;

void reset() {
    g_dxf_keys = {};
    g_dxf_tools = {};
    g_dxf_param = {};
    g_dxf_layers = {};
    g_dxf_el = {};
    g_dxf_r14 = 0;
    g_debug_level = 0;
    DxfHatchReset();
    const char* none[] = {""};
    DxfSetOptions(1, none);
}

// Millimetres, database unit 1 micrometre. What a Gerber job of these shapes covers:
//   a round-ended trace 5 x 0.2, a butt-ended trace 3 x 0.4 at a slant,
//   a round-ended quarter arc of radius 1 and width 0.2 (counter-clockwise),
//   a round-ended arc of radius 1.5, width 0.3, clockwise over 120 degrees,
//   a filled pentagon (area 14), a region of a 2 x 2 square under a half disc
//   of radius 1 (path, arc, path), a region with a square hole, a disc flash of radius 0.5.
double expected_area() {
    double a = 5 * 0.2 + M_PI * 0.01;
    a += 3 * 0.4;
    a += M_PI / 2 * 1 * 0.2 + M_PI * 0.01;
    a += 2 * M_PI / 3 * 1.5 * 0.3 + M_PI * 0.15 * 0.15;
    a += 14;
    a += 4 + M_PI / 2;
    a += 9 - 1;
    a += M_PI * 0.25;
    return a;
}

bool write_job(const std::string& path, int fillon, int r14) {
    if (StreamOpenLibrary(path.c_str(), "MM", 0.001) != 0) return false;
    bool ok = StreamLayerDef(1, 0, 1, "COPPER") == 0;
    ok = ok && StreamParameter("FILLON", kParamInt16, &fillon) == 0;
    if (r14) ok = ok && StreamParameter("$R14", kParamInt16, &r14) == 0;
    ok = ok && StreamBeginStructure("TOP") == 0;

    const double trace[] = {1, 1, 6, 1};
    ok = ok && StreamPath(trace, 2, 1, 0, 0.2, 1, 0, 0) == 0;
    const double slant[] = {1, 3, 1 + 3 * 0.6, 3 + 3 * 0.8};
    ok = ok && StreamPath(slant, 2, 1, 0, 0.4, 0, 0, 0) == 0;
    // Quarter arc around (3, 5) from 0 to 90 degrees; an arc around (8, 5) from 90 down to -30.
    ok = ok && StreamArc(0, 90, 90, 4, 5, 3, 6, 3, 5, 1, 1, 1, 0.2, 0, 0, nullptr) == 0;
    double ex = 8 + 1.5 * std::cos(-M_PI / 6), ey = 5 + 1.5 * std::sin(-M_PI / 6);
    ok = ok && StreamArc(90, -30, -120, 8, 6.5, ex, ey, 8, 5, 1.5, 1, 1, 0.3, 0, 0, nullptr) == 0;

    // Boundaries are given closed: the writer puts the first point in place of the last.
    const double pent[] = {10, 0, 14, 0, 14, 3, 12, 4, 10, 3, 10, 0};
    ok = ok && StreamBoundary(pent, 6, 1, 0, 1, 0) == 0;

    ok = ok && StreamCompositeBegin(1, 0, 0, 0, 16, 0, 1, 0) == 0;
    const double up[] = {16, 0, 18, 0, 18, 2};
    const double down[] = {16, 2, 16, 0};
    ok = ok && StreamPath(up, 3, 1, 0, 0, 0, 1, 0) == 0;
    ok = ok && StreamArc(0, 180, 180, 18, 2, 16, 2, 17, 2, 1, 1, 0, 0, 1, 0, nullptr) == 0;
    ok = ok && StreamPath(down, 2, 1, 0, 0, 0, 1, 0) == 0;
    ok = ok && StreamCompositeEnd() == 0;

    // An outline and its hole (flag 0x2000): one HATCH of two loops in R14.
    const double outer[] = {20, 0, 23, 0, 23, 3, 20, 3, 20, 0};
    const double hole[] = {21, 1, 22, 1, 22, 2, 21, 2, 21, 1};
    ok = ok && StreamBoundary(outer, 5, 1, 0, 1, 0) == 0 && StreamBoundary(hole, 5, 1, 0, 0x2001, 0) == 0;

    ok = ok && StreamCircle(26, 2, 0.5, 0, 1, 0, 0) == 0;
    ok = ok && StreamEndStructure() == 0 && StreamEndLibrary() == 0;
    if (!ok) (void)StreamCloseAll();
    return ok;
}

struct Job {
    int fillon;
    int r14;
};

class GeometryEndToEnd : public testing::TestWithParam<Job> {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

TEST_P(GeometryEndToEnd, FilledAreaMatchesTheGerberGeometry) {
    const Job& job = GetParam();
    TempDir dir;
    std::string in = dir.file("job.gds");
    std::string out = dir.file("job.dxf");
    ASSERT_TRUE(write_job(in, job.fillon, job.r14));
    g_debug_level = 1;  // keeps the record files to measure
    ASSERT_EQ(DXFOUT(out.c_str(), in.c_str(), "TOP"), 0);
    Drawing d = read_drawing(read_records(dir.file("job._T2")));
    double want = expected_area();
    double got = filled_area(d, 20000);
    EXPECT_NEAR(got, want, want * 0.001) << "FILLON " << job.fillon << " R14 " << job.r14;

    // What each mode must have made of it.
    bool any_wide = false;
    for (const Polyline& p : d.polylines) any_wide = any_wide || p.width > 0;
    EXPECT_EQ(any_wide, job.fillon == 1);
    if (job.r14) {
        // The pentagon, the composite and the outline with its hole.
        ASSERT_EQ(d.hatches.size(), 3u);
        EXPECT_EQ(d.hatches[2].loop_count, 2);
        EXPECT_LT(hatch_gap(d), 0.001);
        double hatched = 0;
        for (const Hatch& h : d.hatches) {
            Shape s;
            for (const auto& loop : h.loops) s.push_back(hatch_loop_ring(loop));
            hatched += filled_area(AreaModel{{s}, {}}, 20000);
        }
        EXPECT_NEAR(hatched, 14 + 4 + M_PI / 2 + 8, 0.001 * (26 + M_PI / 2));
    } else {
        EXPECT_TRUE(d.hatches.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GeometryEndToEnd,
                         testing::Values(Job{1, 0}, Job{0, 0}, Job{1, 1}, Job{0, 1}),
                         [](const testing::TestParamInfo<Job>& i) {
                             return std::string(i.param.fillon ? "Filled" : "Outlines") + (i.param.r14 ? "R14" : "R12");
                         });

}  // namespace

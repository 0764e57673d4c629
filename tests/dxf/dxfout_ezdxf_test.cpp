// A whole stream from the stream writer, converted by DXFOUT in both flavours and judged by ezdxf's auditor.
#include <gtest/gtest.h>

#include <string>

#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

using dxftest::ezdxf_audit;
using dxftest::ezdxf_here;

// Library, units, layer definitions, parameters, one structure, and TOP with
// references, boundaries, paths, circles and arcs.
bool write_stream(const std::string& path, bool r14) {
    // Millimetre user units with a database unit of 0.001 mm.
    if (StreamOpenLibrary(path.c_str(), "MM", 0.001) != 0) return false;
    int one = 1;
    // Written as four int32 parameters, each value paired with the name at the same index.
    int32_t lim[4] = {0, 50000, 80000, 0};
    const char* lim_names[4] = {"$LIM_LT", "$LIM_TP", "$LIM_RG", "$LIM_BT"};
    bool ok = StreamLayerDef(1, 0, 1, "Top Copper") == 0 && StreamLayerDef(2, 2, 5, "Drill") == 0;
    // $R14 is written only for the R14 flavour. The test then checks that g_dxf_r14 follows it.
    if (r14) ok = ok && StreamParameter("$R14", kParamInt16, &one) == 0;
    for (int i = 0; i < 4; ++i) ok = ok && StreamParameter(lim_names[i], kParamInt32, &lim[i]) == 0;
    ok = ok && StreamParameter("$INSTLAY", kParamString, "Top Copper") == 0;

    // A 2×2 square around the origin, given open; StreamBoundary closes it on the first point.
    const double pad[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    ok = ok && StreamBeginStructure("F_A10") == 0 && StreamBoundary(pad, 4, 1, 0, 1, 0) == 0 &&
         StreamCircle(0, 0, 0.5, 0, 1, 0, 0) == 0 && StreamEndStructure() == 0;

    ok = ok && StreamBeginStructure("TOP") == 0;
    // != 1 accepts result 2 (cut name or replaced magnification) as well as 0.
    ok = ok && StreamSref("F_A10", 10, 10, 1.0, 0.0, 0, 0, 0) != 1;
    ok = ok && StreamSref("F_A10", 20, 10, 2.0, 30.0, 1, 0, 0) != 1;
    // A 4×3 array with pitches 2.5 and 3.
    ok = ok && StreamAref("F_A10", 30, 30, 2.5, 3.0, 4, 3, 1.0, 0.0, 0, 0, 0) != 1;
    const double outline[] = {0, 0, 60, 0, 60, 40, 0, 40};
    // Four points whose last one repeats the first.
    const double tri[] = {5, 5, 15, 5, 10, 12, 5, 5};
    ok = ok && StreamBoundary(outline, 4, 2, 0, 0, 0) == 0 && StreamBoundary(tri, 4, 1, 0, 1, 0) == 0;
    const double trace[] = {1, 1, 20, 1, 20, 15, 35, 15};
    // The second path takes only the first two points of trace, with width 0.
    ok = ok && StreamPath(trace, 4, 1, 0, 0.25, 1, 0, 0) == 0 && StreamPath(trace, 2, 1, 0, 0.0, 0, 0, 0) == 0;
    ok = ok && StreamCircle(40, 20, 1.5, 1, 1, 0, 0.1) == 0 && StreamCircle(45, 20, 1.0, 0, 1, 0, 0) == 0;
    // Quarter arc of radius 2 about (50,20), from (52,20) at 0 degrees to (50,22) at 90 degrees.
    ok = ok && StreamArc(0, 90, 90, 52, 20, 50, 22, 50, 20, 2, 1, 0, 0.2, 0, 0, nullptr) == 0;
    // Full circle: end 360 survives StreamArcAngle, and the start and end points coincide.
    ok = ok && StreamArc(0, 360, 360, 55, 30, 55, 30, 53, 30, 2, 1, 0, 0.0, 0, 0, nullptr) == 0;
    ok = ok && StreamEndStructure() == 0 && StreamEndLibrary() == 0;
    // Closes every level, removing temporary files, when any step failed.
    if (!ok) (void)StreamCloseAll();
    return ok;
}

class DxfOutEzdxf : public testing::TestWithParam<int> {
protected:
    void SetUp() override { reset_dxf_stage(); }
    void TearDown() override { reset_dxf_stage(); }
};

TEST_P(DxfOutEzdxf, WholeStreamPassesTheStrictAudit) {
    // Parameter 0 runs the R12 flavour and 1 runs R14.
    const bool r14 = GetParam() != 0;
    Conversion run;
    ASSERT_TRUE(write_stream(run.in, r14));
    ASSERT_EQ(run.convert_file(), 0);
    EXPECT_EQ(g_dxf_r14, r14 ? 1 : 0);

    std::vector<std::string> order;
    // Records the name after each SECTION tag, then the last tag's value, expected to be EOF.
    for (size_t i = 0; i < run.tags.size(); ++i) {
        if (run.tags[i] == Tag{0, "SECTION"} && i + 1 < run.tags.size()) order.push_back(run.tags[i + 1].second);
    }
    order.push_back(run.tags.empty() ? "" : run.tags.back().second);
    std::vector<std::string> sections = {"HEADER", "TABLES", "BLOCKS", "ENTITIES"};
    if (r14) sections.push_back("OBJECTS");  // the root dictionary that R14 readers look for
    sections.push_back("EOF");
    EXPECT_EQ(order, sections);
    auto ins = entities(section(run.tags, "ENTITIES"), "INSERT");
    // Two SREFs and one AREF give three INSERTs. The layer named "Top Copper" is expected with its
    // space as an underscore.
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(value(ins[0], 8), "Top_Copper");
    EXPECT_EQ(value(ins[2], 8), "Top_Copper");
    auto layers = entities(section(run.tags, "TABLES"), "LAYER");
    EXPECT_EQ(layers.size(), r14 ? 3u : 2u);  // R14 lists layer 0 too

    // The structural checks above still run when ezdxf is missing.
    if (!ezdxf_here(run.dir.path)) GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string report = run.dir.file("check.json");
    // The audit writes its JSON report to check.json; its exit code and the error count in it must
    // both be zero.
    int rc = ezdxf_audit(run.out, report);
    std::string json = read_file(report);
    EXPECT_EQ(rc, 0) << json;
    EXPECT_NE(json.find("\"errors\": 0"), std::string::npos) << json;
    // An R14 drawing is complete: ezdxf has nothing to repair in it.
    if (r14) {
        EXPECT_NE(json.find("\"fixes\": 0"), std::string::npos) << json;
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, DxfOutEzdxf, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

}  // namespace

// Texts end to end: a stream with TEXT elements, a font width table and font assignments, through DXFOUT and ezdxf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxf/pass1/text.h"
#include "stream/records.h"
#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

using dxftest::ezdxf_audit;
using dxftest::ezdxf_here;

// Millimetres with 1000 database units each; font 1 has a table (every code
// up to 'Z' 6 wide and 10 high) and the file "romans"; font 3 loses its file.
bool write_stream(const std::string& path, bool r14) {
    if (StreamOpenLibrary(path.c_str(), "MM", 0.001) != 0) return false;
    int one = 1;
    int32_t cell = 10;
    // Every TEXT below is expected on this layer, whatever its font.
    bool ok = StreamLayerDef(1, 0, 3, "NOTES") == 0;
    if (r14) ok = ok && StreamParameter("$R14", kParamInt16, &one) == 0;
    ok = ok && StreamParameter("$SHXSIZ1", kParamInt32, &cell) == 0;
    std::vector<int32_t> table{1, 'Z'};
    // Ahead of the widths goes the pair {1, 'Z'}, and the count is in pairs, so 'Z' (90) codes
    // plus that header make 91 pairs of 182 values.
    for (int c = 1; c <= 'Z'; ++c) table.insert(table.end(), {6, 10});
    ok = ok && StreamFontWidths(table.data(), static_cast<int>(table.size() / 2)) == 0;
    // The expected style table never names "gone": only FONT1 keeps its file, and FONT0 and FONT2
    // read "txt".
    ok = ok && StreamFontAssign(1, 0, "romans") == 0 && StreamFontAssign(3, 1, "gone") == 0;

    ok = ok && StreamBeginStructure("TOP") == 0;
    StreamTextStyle plain;
    plain.layer = 1;
    plain.mag = 2.5;
    plain.angle = 30.0;
    // One TEXT comes out: the caret becomes "^ " and the carriage return "^M", with height 2.5
    // from MAG and style FONT0.
    ok = ok && StreamText(plain, 1.0, 2.0, "NO TABLE^\rX", 0, 0, nullptr) == 0;
    // Right and bottom, MAG 2: the lines AB and C.
    ok = ok && StreamTextRaw("AB\rC", 10000, 20000, 2 | 8, 1, 1, 0, 0, 0, 0, 2.0, 0.0, 0, 0) == 0;
    StreamTextStyle turned;
    turned.layer = 1;
    turned.angle = 90.0;
    // The control characters split this text into three TEXTs: A at (31, 0), then B and C both at
    // (31, 0.6).
    ok = ok && StreamTextInt(turned, 30000, 0, "A\x17" "B\tC", 1) == 0;
    ok = ok && StreamEndStructure() == 0 && StreamEndLibrary() == 0;
    // On any failure, whatever the stream writer still holds open is closed before returning.
    if (!ok) (void)StreamCloseAll();
    return ok;
}

// The parameter picks the flavour: 0 writes R12, 1 sets $R14.
class TextDxfOut : public DxfStageFlavourTest {};

TEST_P(TextDxfOut, TextsFontTableAndFontFilesPassTheStrictAudit) {
    const bool r14 = GetParam() != 0;
    Conversion run;
    ASSERT_TRUE(write_stream(run.in, r14));
    ASSERT_EQ(run.convert_file(), 0);

    // The rows follow the TEXT entities in output order: one, then two lines, then three pieces.
    struct Want {
        const char* text;
        double x, y, height, rotation;
        const char* style;
    } want[] = {
        {"NO TABLE^ ^MX", 1, 2, 2.5, 30, "FONT0"},
        {"AB", 10 - 2.4, 20 + 2.8, 2, 0, "FONT1"},
        {"C", 10 - 2.4, 20, 2, 0, "FONT1"},
        {"A", 31, 0, 1, 90, "FONT1"},
        {"B", 31, 0.6, 1, 90, "FONT1"},
        {"C", 31, 0.6, 1, 90, "FONT1"},
    };
    auto texts = entities(section(run.tags, "ENTITIES"), "TEXT");
    ASSERT_EQ(texts.size(), std::size(want));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(want[i].text);
        EXPECT_EQ(value(texts[i], 1), want[i].text);
        EXPECT_EQ(value(texts[i], 8), "NOTES");
        EXPECT_EQ(value(texts[i], 7), want[i].style);
        EXPECT_NEAR(number(texts[i], 10), want[i].x, 1e-4);
        EXPECT_NEAR(number(texts[i], 20), want[i].y, 1e-4);
        EXPECT_NEAR(number(texts[i], 40), want[i].height, 1e-4);
        // Rotation is checked only where nonzero, so an unrotated TEXT may leave out group 50.
        if (want[i].rotation != 0) {
            EXPECT_NEAR(number(texts[i], 50), want[i].rotation, 1e-4);
        }
    }
    std::vector<std::pair<std::string, std::string>> styles;
    for (const Tags& s : entities(section(run.tags, "TABLES"), "STYLE")) styles.emplace_back(value(s, 2), value(s, 3));
    EXPECT_EQ(styles, (std::vector<std::pair<std::string, std::string>>{
                          {"FONT0", "txt"}, {"FONT1", "romans"}, {"FONT2", "txt"}}));

    // The structural checks above have already run before an absent ezdxf skips the audit.
    if (!ezdxf_here(run.dir.path)) GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string report = run.dir.file("check.json");
    int rc = ezdxf_audit(run.out, report);
    std::string json = read_file(report);
    EXPECT_EQ(rc, 0) << json;
    // The audit report must show no errors and all six TEXTs.
    EXPECT_NE(json.find("\"errors\": 0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"TEXT\": 6"), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(Flavours, TextDxfOut, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

}  // namespace

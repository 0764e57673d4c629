// Header, units and tables: the unit comment, the limits, LTYPE, LAYER and STYLE as the DXF file shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dxf/pass1/header.h"
#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

// Each test gets a fresh DXF stage, and so does the next test, because stage state such as the
// keys read from parameters lasts across conversions within a run.
class Header : public testing::Test {
protected:
    void SetUp() override { reset_dxf_stage(); }
    void TearDown() override { reset_dxf_stage(); }

    // A stream with the given head and parameters, one SREF in TOP.
    Tags convert(Gds g) {
        // The caller supplies only the head and parameters; this adds a TOP holding one SREF of F
        // at the origin, ends the library, and returns the tags of the whole DXF file.
        g.begin("TOP").sref("F", 0, 0).end().endlib();
        Conversion run;
        EXPECT_EQ(run.convert(g), 0);
        return run.tags;
    }
};

TEST_F(Header, UnitCommentNamesTheUnit) {
    struct Case {
        double metres;
        const char* comment;
    } cases[] = {{0.001, "DXF Unit: MM"}, {0.0254, "DXF Unit: INCH"}, {0.0000254, "DXF Unit: MIL"},
                 {0.0005, "DXF Unit: 0.0005 M"}, {0.5, "DXF Unit: 0.5 M"}, {1609.344, "DXF Unit: MILES"}};
    for (const Case& c : cases) {
        Gds g;
        g.head(1000.0, c.metres);
        Tags h = section(convert(g), "HEADER");
        // Units that match a known row get a name; any other unit is printed as its value in
        // metres, as with 0.0005 and 0.5.
        EXPECT_EQ(value(h, 999), c.comment) << c.metres;
        EXPECT_NE(std::find(h.begin(), h.end(), Tag{9, "$CLAYER"}), h.end());
        EXPECT_NE(std::find(h.begin(), h.end(), Tag{9, "$VIEWDIR"}), h.end());
    }
    // An offset of 5e-9 from 0.001 still finds row 3, while 2e-8 finds none and returns
    // kDxfUnitRows, so the matching tolerance lies between those two offsets.
    EXPECT_EQ(DxfUnitIndex(0.001 + 5e-9), 3);
    EXPECT_EQ(DxfUnitIndex(0.001 + 2e-8), kDxfUnitRows);
}

TEST_F(Header, R14StatesAnInchOrMillimetreUnit) {
    // Readers that take the unit from $MEASUREMENT read metric as mm: other units state none.
    struct Case {
        double metres;
        int r14;
        int measurement;  // -1: no $MEASUREMENT
    } cases[] = {{0.0254, 1, 0},  {0.001, 1, 1},  {0.0000254, 1, -1}, {0.01, 1, -1},
                 {0.0005, 1, -1}, {0.0254, 0, -1}, {0.001, 0, -1}};
    for (const Case& c : cases) {
        // convert() does not reset the stage, and the fixture resets only once per test, so each
        // case resets here to keep one case's $R14 or unit out of the next.
        reset_dxf_stage();
        Gds g;
        g.head(1000.0, c.metres).param_i16("$R14", c.r14);
        Tags t = convert(g);
        Tags h = section(t, "HEADER");
        const std::string what = std::to_string(c.metres) + (c.r14 ? " R14" : " R12");
        auto at = std::find(h.begin(), h.end(), Tag{9, "$MEASUREMENT"});
        // This counts over the whole file, not just the header, so the variable appears exactly
        // once or not at all: 0 for inch and 1 for mm under R14, and never under R12.
        EXPECT_EQ(std::count(t.begin(), t.end(), Tag{9, "$MEASUREMENT"}), c.measurement < 0 ? 0 : 1) << what;
        // The unit comment stays beside it.
        EXPECT_EQ(value(h, 999).rfind("DXF Unit: ", 0), 0u) << what;
        // Cases with no $MEASUREMENT stop here, after the unit comment check.
        if (c.measurement < 0) continue;
        ASSERT_NE(at, h.end()) << what;
        // The flag is the group 70 tag right after the name, so a following tag must exist before
        // it is read.
        ASSERT_NE(at + 1, h.end()) << what;
        EXPECT_EQ((at + 1)->first, 70) << what;
        EXPECT_EQ(std::stoi((at + 1)->second), c.measurement) << what;
    }
}

TEST_F(Header, PrecisionFollowsTheDatabaseUnits) {
    // MAG 1.2345678 on an SREF is written with precision + 1 decimals.
    struct Case {
        double dbu_per_uu;
        const char* scale;
    } cases[] = {{1000.0, "1.23457"}, {10.0, "1.235"}, {0.5, "1.23"}, {100000.0, "1.2345678"}};
    // Traced through the cases: 1000 database units per user unit give five decimals, 10 give
    // three, 0.5 give two, and 100000 give enough decimals to keep every digit of the value.
    for (const Case& c : cases) {
        Gds g;
        g.head(c.dbu_per_uu).begin("TOP").sref("F", 0, 0, 1.2345678).end().endlib();
        Conversion run;
        ASSERT_EQ(run.convert(g), 0);
        auto ins = entities(section(run.tags, "ENTITIES"), "INSERT");
        ASSERT_EQ(ins.size(), 1u);
        EXPECT_EQ(value(ins[0], 41), c.scale) << c.dbu_per_uu;
    }
}

TEST_F(Header, LimitsOnlyWhenAllFourCame) {
    Gds g;
    g.head().param_i32("$LIM_LT", 0).param_i32("$LIM_BT", 0).param_i32("$LIM_RG", 200000).param_i32("$LIM_TP", 100000);
    Tags t = convert(g);
    Tags h = section(t, "HEADER");
    auto max = std::find(h.begin(), h.end(), Tag{9, "$LIMMAX"});
    auto min = std::find(h.begin(), h.end(), Tag{9, "$LIMMIN"});
    ASSERT_NE(max, h.end());
    ASSERT_NE(min, h.end());
    // $LIMMAX is written before $LIMMIN.
    EXPECT_LT(max, min);
    // The limits come in database units and the head's default scale divides them by 1000, so
    // 200000 and 100000 become 200 and 100.
    EXPECT_EQ(Tags(max + 1, max + 3), (Tags{{10, "200"}, {20, "100"}}));
    EXPECT_EQ(Tags(min + 1, min + 3), (Tags{{10, "0"}, {20, "0"}}));
    // s = 10: DASHED has the total 6 and the elements 3 and -3.
    auto lt = entities(section(t, "TABLES"), "LTYPE");
    auto dashed = std::find_if(lt.begin(), lt.end(), [](const Tags& e) { return value(e, 2) == "DASHED"; });
    ASSERT_NE(dashed, lt.end());
    EXPECT_EQ(value(*dashed, 40), "6");
    EXPECT_EQ(std::count(dashed->begin(), dashed->end(), Tag{49, "3"}), 1);
    EXPECT_EQ(std::count(dashed->begin(), dashed->end(), Tag{49, "-3"}), 1);

    Gds three;
    three.head().param_i32("$LIM_LT", 0).param_i32("$LIM_BT", 0).param_i32("$LIM_RG", 200000);
    t = convert(three);
    h = section(t, "HEADER");
    // Without $LIM_TP neither limit variable is written at all.
    EXPECT_EQ(std::find(h.begin(), h.end(), Tag{9, "$LIMMAX"}), h.end());
    EXPECT_EQ(std::find(h.begin(), h.end(), Tag{9, "$LIMMIN"}), h.end());
    lt = entities(section(t, "TABLES"), "LTYPE");
    // The linetype table still holds all of its rows when the limits are incomplete.
    ASSERT_EQ(lt.size(), static_cast<size_t>(kDxfLinetypeRows));
    // The limits are set again at every pass: RG came (200), TP kept its start value 1.
    EXPECT_EQ(value(lt[2], 40), "6");
}

// With no limits at all, row 0 is CONTINUOUS with no elements, row 2 is DASHED with the total
// 0.03, and row 11 is LONGPHANTOM with six elements.
TEST_F(Header, DefaultLimitsScaleTheLinetypes) {
    Tags t = convert(Gds().head());
    auto lt = entities(section(t, "TABLES"), "LTYPE");
    ASSERT_EQ(lt.size(), static_cast<size_t>(kDxfLinetypeRows));
    EXPECT_EQ(value(lt[0], 2), "CONTINUOUS");
    EXPECT_EQ(std::stoi(value(lt[0], 73)), 0);
    EXPECT_EQ(value(lt[2], 2), "DASHED");
    EXPECT_EQ(value(lt[2], 3), "Dashed");
    EXPECT_EQ(value(lt[2], 40), "0.03");
    EXPECT_EQ(value(lt[11], 2), "LONGPHANTOM");
    EXPECT_EQ(std::stoi(value(lt[11], 73)), 6);
}

TEST_F(Header, LayerEntriesWithAndWithoutDefinitions) {
    Gds g;
    // The third layerdef argument becomes the colour and the second picks the linetype row: 2 is
    // row 2, DASHED; 0 is CONTINUOUS; and 40 also ends up as CONTINUOUS.
    g.head().layerdef(5, 2, 3, "Pads").layerdef(9, 0, 4, "Plain").layerdef(10, 40, 2, "Odd");
    g.begin("TOP");
    // Each layer gets a boundary so it counts as used, and the table lists the layers in the order
    // TOP first uses them.
    for (int layer : {5, 6, 7, 8, 9, 10, -3}) g.boundary(layer, {0, 0, 1, 0, 1, 1, 0, 0});
    g.end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);
    auto layers = entities(section(run.tags, "TABLES"), "LAYER");
    struct Want {
        const char* name;
        const char* colour;
        const char* linetype;
    } want[] = {{"Pads", "3", "DASHED"}, {"6", "6", "CONTINUOUS"}, {"7", "7", "CONTINUOUS"},
                {"8", "1", "CONTINUOUS"}, {"Plain", "4", "CONTINUOUS"}, {"Odd", "2", "CONTINUOUS"},
                {"-3", "3", "CONTINUOUS"}};
    ASSERT_EQ(layers.size(), std::size(want));
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(value(layers[i], 2), want[i].name) << i;
        EXPECT_EQ(std::stoi(value(layers[i], 62)), std::stoi(want[i].colour)) << i;
        EXPECT_EQ(value(layers[i], 6), want[i].linetype) << i;
    }
    // A defined layer that nothing uses stays out of the table...
    EXPECT_TRUE(std::none_of(layers.begin(), layers.end(), [](const Tags& e) { return value(e, 2) == "Unused"; }));
    // ...unless $FILTERLAY is 0.
    Gds all;
    // Layer 12 is defined but TOP is empty, so only the $FILTERLAY 0 setting can put it in the
    // table.
    all.head().param_i16("$FILTERLAY", 0).layerdef(12, 0, 5, "Unused").begin("TOP").end().endlib();
    Conversion run2;
    ASSERT_EQ(run2.convert(all), 0);
    layers = entities(section(run2.tags, "TABLES"), "LAYER");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(value(layers[0], 2), "Unused");
}

TEST_F(Header, StyleTableFollowsTheFontKeys) {
    // By default there are four styles, FONT0 to FONT3, each with the font txt.
    auto styles = entities(section(convert(Gds().head()), "TABLES"), "STYLE");
    ASSERT_EQ(styles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(value(styles[i], 2), "FONT" + std::to_string(i));
        EXPECT_EQ(value(styles[i], 3), "txt");
    }

    Gds g;
    // Emptying all four font keys removes the STYLE table itself, not just its entries.
    g.head().param_str("$FONT0", "").param_str("$FONT1", "").param_str("$FONT2", "").param_str("$FONT3", "");
    Tags t = convert(g);
    EXPECT_TRUE(entities(section(t, "TABLES"), "STYLE").empty());
    EXPECT_EQ(std::count(t.begin(), t.end(), Tag{2, "STYLE"}), 0) << "no STYLE table at all";

    g_dxf_keys = {};  // keys keep their values for the whole run
    Gds std_font;
    // $STDFNT adds STANDARD first and keeps only the file name of the path, the empty $FONT1 drops
    // FONT1, and $STYLE2 renames FONT2 to MINE, which leaves four entries.
    std_font.head().param_str("$STDFNT", "c:\\fonts\\romans.shx").param_str("$FONT1", "").param_str("$STYLE2", "MINE");
    styles = entities(section(convert(std_font), "TABLES"), "STYLE");
    ASSERT_EQ(styles.size(), 4u);
    EXPECT_EQ(value(styles[0], 2), "STANDARD");
    EXPECT_EQ(value(styles[0], 3), "romans.shx");
    EXPECT_EQ(value(styles[1], 2), "FONT0");
    EXPECT_EQ(value(styles[2], 2), "MINE");
    EXPECT_EQ(value(styles[3], 2), "FONT3");
}

TEST_F(Header, EachTableIsClosed) {
    Tags tables = section(convert(Gds().head()), "TABLES");
    std::vector<std::string> order;
    int open = 0;
    for (const Tag& t : tables) {
        // Tracks nesting: a table must close before the next one opens, so open never goes above
        // one or below zero.
        if (t == Tag{0, "TABLE"}) ++open;
        if (t == Tag{0, "ENDTAB"}) --open;
        EXPECT_GE(open, 0);
        EXPECT_LE(open, 1);
    }
    EXPECT_EQ(open, 0);
    // The default head gives three tables, each closed once.
    EXPECT_EQ(std::count(tables.begin(), tables.end(), Tag{0, "ENDTAB"}), 3);
}

TEST_F(Header, ExtentsAndLayerComments) {
    Gds g;
    g.head().param_i32("$EXT_LT", 1000).param_i32("$EXT_TP", 9000).param_i32("$EXT_RG", 8000);
    // The keys come out of order and $EXT_BT comes twice, yet the comments below show that neither
    // changes the result.
    g.param_i32("$EXT_BT", 2000).param_i32("$EXT_BT", 2000);
    // A layer comment record for layer 4 becomes a header comment after the unit and extents
    // comments.
    g.none(T::LayerCommentRecord).i16(T::UInteger, {4}).str(T::UString, "solder side").none(T::EndEl);
    Tags h = section(convert(g), "HEADER");
    std::vector<std::string> comments;
    for (const Tag& t : h) {
        if (t.first == 999) comments.push_back(t.second);
    }
    // Extents are divided by 1000 like the limits: LT and BT give the minimum 1,2, and RG and TP
    // give the maximum 8,9.
    EXPECT_EQ(comments, (std::vector<std::string>{"DXF Unit: MM", "MinExtent: 1,2", "MaxExtent: 8,9",
                                                  "Layer 4: solder side"}));
}

// The header's point of a variable: its 10, 20 and 30 values; empty when it has none.
std::vector<std::string> header_point(const Tags& h, const char* name) {
    auto at = std::find(h.begin(), h.end(), Tag{9, name});
    if (at == h.end()) return {};
    std::vector<std::string> v;
    // Every tag up to the next group 9 belongs to the point, so a variable with extra groups would
    // show them here too.
    for (auto p = at + 1; p != h.end() && p->first != 9; ++p) v.push_back(std::to_string(p->first) + " " + p->second);
    return v;
}

TEST_F(Header, ExtentsAreTheLimitsElseTheStreamExtents) {
    auto limits = [](Gds& g) {
        g.param_i32("$LIM_LT", -5000).param_i32("$LIM_BT", 0).param_i32("$LIM_RG", 200000).param_i32("$LIM_TP", 100000);
    };
    auto extents = [](Gds& g) {
        g.param_i32("$EXT_LT", 1000).param_i32("$EXT_TP", 9000).param_i32("$EXT_RG", 8000).param_i32("$EXT_BT", 2000);
    };
    struct Case {
        const char* what;
        bool limits, three_limits, extents;
        std::vector<std::string> min, max;
    } cases[] = {
        {"limits", true, false, false, {"10 -5", "20 0", "30 0"}, {"10 200", "20 100", "30 0"}},
        {"stream extents", false, false, true, {"10 1", "20 2", "30 0"}, {"10 8", "20 9", "30 0"}},
        {"both", true, false, true, {"10 -5", "20 0", "30 0"}, {"10 200", "20 100", "30 0"}},
        {"three limits", false, true, false, {}, {}},
        {"neither", false, false, false, {}, {}},
    };
    for (int r14 : {0, 1}) {
        for (const Case& c : cases) {
            reset_dxf_stage();
            Gds g;
            g.head().param_i16("$R14", r14);
            if (c.limits) limits(g);
            if (c.three_limits) g.param_i32("$LIM_LT", 0).param_i32("$LIM_BT", 0).param_i32("$LIM_RG", 200000);
            if (c.extents) extents(g);
            Tags h = section(convert(g), "HEADER");
            const std::string what = std::string(c.what) + (r14 ? " R14" : " R12");
            EXPECT_EQ(header_point(h, "$EXTMIN"), c.min) << what;
            EXPECT_EQ(header_point(h, "$EXTMAX"), c.max) << what;
            if (!c.limits) continue;
            // Beside the limits, the extents first.
            auto min = std::find(h.begin(), h.end(), Tag{9, "$EXTMIN"});
            auto max = std::find(h.begin(), h.end(), Tag{9, "$EXTMAX"});
            auto lim = std::find(h.begin(), h.end(), Tag{9, "$LIMMAX"});
            // Each point variable takes four tags (its name and the 10, 20 and 30 values), so
            // $EXTMIN, $EXTMAX and $LIMMAX follow one another directly.
            EXPECT_EQ(max - min, 4) << what;
            EXPECT_EQ(lim - max, 4) << what;
        }
    }
}

}  // namespace

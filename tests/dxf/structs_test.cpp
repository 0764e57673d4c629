// Structures, inserts and layers: BLOCKs, INSERT numbers, layer names and the insert layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

class Structs : public testing::Test {
protected:
    void SetUp() override { reset_dxf_stage(); }
    void TearDown() override {
        platform::set_message_recorder({});
        reset_dxf_stage();
    }
};

Gds& aref(Gds& g, const std::string& name, int cols, int rows, int32_t x, int32_t y, int32_t px, int32_t py,
          double mag = 1.0, double angle = 0.0) {
    g.none(T::Aref).str(T::SName, name).bits(T::Strans, 0);
    if (mag != 1.0) g.real(T::Mag, {mag});
    if (angle != 0.0) g.real(T::Angle, {angle});
    g.i16(T::ColRow, {cols, rows});
    return g.i32(T::Xy, {x, y, x + cols * px, y, x, y + rows * py}).none(T::EndEl);
}

TEST_F(Structs, StructuresBecomeBlocksBeforeTheEntities) {
    Gds g;
    g.head().begin("F_A10").boundary(1, {0, 0, 5, 0, 5, 5, 0, 0}).end();
    g.begin(std::string(40, 'S')).end();
    g.begin("TOP").sref("F_A10", 0, 0).end().endlib();
    Conversion run;
    g_debug_level = 1;
    ASSERT_EQ(run.convert(g), 0);
    Tags blocks = section(run.tags, "BLOCKS");
    auto b = entities(blocks, "BLOCK");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(value(b[0], 2), "F_A10");
    EXPECT_EQ(value(b[1], 2), std::string(31, 'S'));
    EXPECT_EQ(entities(blocks, "ENDBLK").size(), 2u);
    EXPECT_TRUE(std::none_of(b.begin(), b.end(), [](const Tags& e) { return value(e, 2) == "TOP"; }));
    // Sections in order; the block records live in ._T1.
    std::vector<std::string> order;
    for (size_t i = 0; i + 1 < run.tags.size(); ++i) {
        if (run.tags[i] == Tag{0, "SECTION"}) order.push_back(run.tags[i + 1].second);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"HEADER", "TABLES", "BLOCKS", "ENTITIES"}));
    std::vector<int> t1 = opcodes(run.dir.file("out._T1"));
    EXPECT_EQ(std::count(t1.begin(), t1.end(), DXR_BLOCK), 2);
    EXPECT_EQ(std::count(t1.begin(), t1.end(), DXR_ENDBLK), 2);
    std::vector<int> t2 = opcodes(run.dir.file("out._T2"));
    EXPECT_EQ(std::count(t2.begin(), t2.end(), DXR_INSERT), 1);
    EXPECT_EQ(t2.back(), DXR_EOF);
}

TEST_F(Structs, InsertNumbers) {
    Gds g;
    g.head().begin("TOP").sref("A", 1000, 2000, 2.0, 30.0, true).sref("B", -500, 0);
    aref(g, "C", 3, 2, 0, 0, 10000, 20000);
    aref(g, "D", 4, 1, 1000, 1000, 5000, 7000, 2.0);
    g.end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);
    auto ins = entities(section(run.tags, "ENTITIES"), "INSERT");
    ASSERT_EQ(ins.size(), 4u);
    EXPECT_EQ(value(ins[0], 2), "A");
    EXPECT_EQ(number(ins[0], 10), 1.0);
    EXPECT_EQ(number(ins[0], 20), 2.0);
    EXPECT_EQ(number(ins[0], 41), 2.0);
    EXPECT_EQ(number(ins[0], 42), -2.0);
    EXPECT_EQ(number(ins[0], 50), 30.0);
    EXPECT_EQ(value(ins[0], 8), "0");
    EXPECT_EQ(number(ins[1], 10), -0.5);
    EXPECT_EQ(value(ins[1], 41), "(none)") << "unit scales are not written";

    EXPECT_EQ(value(ins[2], 2), "C");
    EXPECT_EQ(std::stoi(value(ins[2], 70)), 3) << "columns";
    EXPECT_EQ(std::stoi(value(ins[2], 71)), 2) << "rows";
    EXPECT_EQ(number(ins[2], 44), 10.0) << "column spacing";
    EXPECT_EQ(number(ins[2], 45), 20.0) << "row spacing";
    EXPECT_EQ(number(ins[3], 10), 1.0);
    EXPECT_EQ(number(ins[3], 44), 5.0) << "the points hold the magnification: it is not applied twice";
    EXPECT_EQ(std::stoi(value(ins[3], 70)), 4);
}

// The stream may split an element's points over several XY records; all of
// them count, not only the last record's.
TEST_F(Structs, PointsOfSeveralXyRecordsAreGathered) {
    Gds g;
    g.head().begin("TOP");
    g.none(T::Aref).str(T::SName, "C").i16(T::ColRow, {3, 2});
    g.i32(T::Xy, {1000, 1000}).i32(T::Xy, {31000, 1000, 1000, 41000}).none(T::EndEl);
    g.end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);
    auto ins = entities(section(run.tags, "ENTITIES"), "INSERT");
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(number(ins[0], 10), 1.0);
    EXPECT_EQ(number(ins[0], 44), 10.0);
    EXPECT_EQ(number(ins[0], 45), 20.0);

    // A long boundary of the stream writer: 20000 points in three XY records.
    reset_dxf_stage();
    Conversion big;
    ASSERT_EQ(StreamOpenLibrary(big.in.c_str(), "MM", 0.001), 0);
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    std::vector<int32_t> pts;
    for (int i = 0; i < 20000; ++i) {
        pts.push_back(i);
        pts.push_back(i % 7);
    }
    ASSERT_EQ(StreamBoundaryInt(pts.data(), 20000, 1, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    ASSERT_EQ(big.convert_file(), 0);
    // The element writer saw every point in order; the writer puts the first
    // point in place of the last to close the outline.
    pts[39998] = pts[0];
    pts[39999] = pts[1];
    EXPECT_EQ(g_dxf_el.xy, pts);
}

TEST_F(Structs, LayerNamesOfDefinitionsAndElements) {
    Gds g;
    g.head().layerdef(5, 0, 2, "Pads").layerdef(3, 0, 1, "Top Copper").layerdef(4, 0, 1, std::string(40, 'x'));
    g.layerdef(11, 0, 1, "tab\there\xe9");
    g.begin("TOP");
    for (int layer : {5, 6, 3, 4, 11, 2053}) g.boundary(layer, {0, 0, 1, 0, 1, 1, 0, 0});
    g.end().endlib();
    Conversion run;
    g_debug_level = 1;
    ASSERT_EQ(run.convert(g), 0);
    auto layers = entities(section(run.tags, "TABLES"), "LAYER");
    std::vector<std::string> names;
    for (const Tags& l : layers) names.push_back(value(l, 2));
    EXPECT_EQ(names, (std::vector<std::string>{"Top_Copper", std::string(31, 'x'), "Pads", "6", "tab_here_"}));
    // The elements name the same layers; 2053 is taken modulo 2048.
    EXPECT_EQ(g_dxf_layers.cur_layer, 2053);
    EXPECT_STREQ(g_dxf_layers.cur_name, "Pads");
    EXPECT_EQ(DxfNameHash(""), 0);
    EXPECT_EQ(DxfNameHash("AB"), 65 + 2 * 66);
    EXPECT_EQ(DxfNameHash("\xe9"), -23);
}

// Characters DXF forbids in names become '_'; names that only then read alike
// stay apart, and layers of one name are one table entry (in either case of letters).
TEST_F(Structs, LayerNamesAreDxfNamesKeptApart) {
    struct Def {
        int layer;
        int colour;
        const char* name;
    };
    // The last two differ only past the 31 characters a name keeps.
    const std::string long1 = std::string(31, 'n') + "/", long2 = std::string(31, 'n') + ":";
    const Def defs[] = {{1, 1, "GND/PWR"}, {2, 2, "GND:PWR"}, {3, 3, "Top:Cu;1"}, {4, 4, "a<b>c\\d\"e?f*g|h=i`j"},
                        {5, 5, "TOP"},     {6, 6, "TOP"},     {7, 7, "top"},      {8, 1, long1.c_str()},
                        {9, 2, long2.c_str()}};
    Gds g;
    g.head();
    for (const Def& d : defs) g.layerdef(d.layer, 0, d.colour, d.name);
    g.begin("TOP");
    for (int layer = 1; layer <= 9; ++layer) g.boundary(layer, {0, 0, 1, 0, 1, 1, 0, 0});
    g.param_str("$INSTLAY", "GND:PWR").sref("A", 0, 0);
    g.end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);
    std::vector<std::string> names, colours;
    for (const Tags& l : entities(section(run.tags, "TABLES"), "LAYER")) {
        names.push_back(value(l, 2));
        colours.push_back(value(l, 62));
    }
    const std::string n31(31, 'n');
    EXPECT_EQ(names, (std::vector<std::string>{"GND_PWR", "GND_PWR_2", "Top_Cu_1", "a_b_c_d_e_f_g_h_i_j", "TOP",
                                               "top_2", n31, n31.substr(0, 29) + "_2"}));
    EXPECT_EQ(colours[4], "     5") << "the first layer of a name decides its colour";
    std::vector<std::string> used;
    for (const Tags& b : entities(section(run.tags, "ENTITIES"), "LWPOLYLINE")) used.push_back(value(b, 8));
    for (const Tags& b : entities(section(run.tags, "ENTITIES"), "POLYLINE")) used.push_back(value(b, 8));
    EXPECT_EQ(used, (std::vector<std::string>{"GND_PWR", "GND_PWR_2", "Top_Cu_1", "a_b_c_d_e_f_g_h_i_j", "TOP", "TOP",
                                              "top_2", n31, n31.substr(0, 29) + "_2"}));
    auto ins = entities(section(run.tags, "ENTITIES"), "INSERT");
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(value(ins[0], 8), "GND_PWR_2") << "the insert layer is the layer of that very job name";
}

// Block names are fixed as the player fixes them, and two structures whose
// names then read alike get two blocks.
TEST_F(Structs, BlockNamesStayApartOnceFixed) {
    Gds g;
    g.head().begin("pad 1/A").boundary(1, {0, 0, 1, 0, 1, 1, 0, 0}).end();
    g.begin("pad_1_A").boundary(1, {0, 0, 2, 0, 2, 2, 0, 0}).end();
    g.begin("TOP").sref("pad 1/A", 0, 0).sref("pad_1_A", 5, 5).end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);
    std::vector<std::string> blocks, inserts;
    for (const Tags& b : entities(section(run.tags, "BLOCKS"), "BLOCK")) blocks.push_back(value(b, 2));
    for (const Tags& i : entities(section(run.tags, "ENTITIES"), "INSERT")) inserts.push_back(value(i, 2));
    EXPECT_EQ(blocks, (std::vector<std::string>{"pad_1_A", "pad_1_A_2"}));
    EXPECT_EQ(inserts, blocks);
}

// The names of the entities of a type in a section, in order.
std::vector<std::string> names_of(const Tags& section_tags, const char* type) {
    std::vector<std::string> names;
    for (const Tags& e : entities(section_tags, type)) names.push_back(value(e, 2));
    return names;
}

// A structure of the stream, the block name it must get, and the structure
// that a reference inside it names (none when empty).
struct NamedBlock {
    std::string stream, dxf, refers;
};

// Converts the structures in order and a TOP that refers to each: the blocks
// (after the two layouts of R14) and the inserts of TOP get the names of the rows.
void convert_named(const std::vector<NamedBlock>& rows, int r14, Conversion& run) {
    Gds g;
    g.head();
    if (r14) g.param_i16("$R14", 1);
    for (const NamedBlock& r : rows) {
        g.begin(r.stream);
        if (!r.refers.empty()) g.sref(r.refers, 0, 0);
        g.end();
    }
    g.begin("TOP");
    for (const NamedBlock& r : rows) g.sref(r.stream, 0, 0);
    g.end().endlib();
    ASSERT_EQ(run.convert(g), 0);
    std::vector<std::string> expected;
    for (const NamedBlock& r : rows) expected.push_back(r.dxf);
    std::vector<std::string> got = names_of(section(run.tags, "BLOCKS"), "BLOCK");
    if (r14) {
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0], "*MODEL_SPACE");
        EXPECT_EQ(got[1], "*PAPER_SPACE");
        got.erase(got.begin(), got.begin() + 2);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(names_of(section(run.tags, "ENTITIES"), "INSERT"), expected);
}

// Every way two structures can come to one DXF name, each kept apart as the
// block names have always been: a suffix that another structure holds already,
// letters of another case, characters DXF forbids, names alike in their first
// 31 characters (a suffix of two digits shortens the kept part), and a
// reference met before its structure, which names the block that structure gets.
TEST_F(Structs, BlockNamesOfEveryKindOfClash) {
    const std::string n31(31, 'N'), n29(29, 'N'), n28(28, 'N');
    const std::vector<NamedBlock> rows = {
        {"a_2", "a_2", ""},           {"A", "A", ""},
        {"a", "a_3", ""},             {"pad 1/A", "pad_1_A", ""},
        {"pad_1_A", "pad_1_A_2", ""}, {"Pad.1.a_2", "Pad_1_a_2_2", ""},
        {"F", "F", ""},               {"R", "R", "f"},
        {"f", "f_2", ""},             {n31 + "01", n31, ""},
        {n29 + "_2", n29 + "_2", ""}, {n31 + "02", n29 + "_3", ""},
        {n31 + "03", n29 + "_4", ""}, {n31 + "04", n29 + "_5", ""},
        {n31 + "05", n29 + "_6", ""}, {n31 + "06", n29 + "_7", ""},
        {n31 + "07", n29 + "_8", ""}, {n31 + "08", n29 + "_9", ""},
        {n31 + "09", n28 + "_10", ""}, {n31 + "10", n28 + "_11", ""},
        {"sr_1", "sr_1", ""},         {"SR_1", "SR_1_2", ""},
    };
    Conversion run;
    convert_named(rows, 0, run);
    EXPECT_EQ(names_of(section(run.tags, "BLOCKS"), "INSERT"), std::vector<std::string>{"f_2"});
}

class ManyBlocks : public DxfStageFlavourTest {};

// Tens of thousands of structures, most of them clashing with others: every
// block gets the name its kind of clash gives, no two read alike, and in R14
// every block belongs to the block record of its name.
TEST_P(ManyBlocks, KeepTheirNamesApartAndTheirOwners) {
    constexpr int kEach = 7000;
    constexpr int kLong = 300;  // alike in their first 31 characters
    const std::string n31(31, 'L');
    std::vector<NamedBlock> rows;
    char id[16];
    for (int i = 0; i < kEach; ++i) {
        std::snprintf(id, sizeof id, "%05d", i);
        rows.push_back({std::string("Blk") + id, std::string("Blk") + id, ""});
        rows.push_back({std::string("BLK") + id, std::string("BLK") + id + "_2", ""});
        rows.push_back({std::string("blk") + id + "_2", std::string("blk") + id + "_2_2", ""});
    }
    for (int k = 1; k <= kLong; ++k) {
        std::snprintf(id, sizeof id, "%03d", k);
        const std::string tail = k == 1 ? "" : "_" + std::to_string(k);
        rows.push_back({n31 + id, n31.substr(0, 31 - tail.size()) + tail, ""});
    }
    Conversion run;
    convert_named(rows, GetParam(), run);
    const Tags blocks = section(run.tags, "BLOCKS");
    std::set<std::string> folded;
    for (std::string n : names_of(blocks, "BLOCK")) {
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        folded.insert(n);
    }
    EXPECT_EQ(folded.size(), rows.size() + (GetParam() ? 2 : 0)) << "blocks that read alike";
    if (!GetParam()) return;
    std::map<std::string, std::string> record_of;  // block name -> handle of its block record
    for (const Tags& r : entities(section(run.tags, "TABLES"), "BLOCK_RECORD")) record_of[value(r, 2)] = value(r, 5);
    EXPECT_EQ(record_of.size(), rows.size() + 2);
    int wrong = 0;
    for (const Tags& b : entities(blocks, "BLOCK")) wrong += value(b, 330) != record_of[value(b, 2)] ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "blocks whose owner is not the block record of their name";
}

INSTANTIATE_TEST_SUITE_P(Flavours, ManyBlocks, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

class AlikeLayerNames : public DxfStageFlavourTest {};

// Job layers whose names agree in the 31 characters a DXF layer name keeps,
// and beyond what the insert layer key holds: every entity of each layer,
// its flashes and repeats too, is on that layer's own DXF layer.
TEST_P(AlikeLayerNames, KeepEveryEntityOnItsOwnLayer) {
    const std::string stem = "kit-dev-coldfire-xilinx_5213-F_";  // 31 characters
    struct Layer {
        std::string job, dxf;
        bool traces;  // else flashes and repeats only, as a paste layer
    };
    const std::vector<Layer> layers = {
        {stem + "Cu", stem, true},
        {stem + "Paste", stem.substr(0, 29) + "_2", true},
        {stem + "Silkscreen", stem.substr(0, 29) + "_3", false},
    };
    const bool r14 = GetParam() != 0;
    Gds g;
    g.head();
    if (r14) g.param_i16("$R14", 1);
    for (size_t i = 0; i < layers.size(); ++i) g.layerdef(static_cast<int>(i) + 1, 0, 1, layers[i].job);
    g.begin("F_A10").boundary(0, {0, 0, 1, 0, 1, 1, 0, 0}).end();
    for (size_t i = 0; i < layers.size(); ++i) {
        g.begin("SR_" + std::to_string(i)).sref("F_A10", 0, 0);
        if (layers[i].traces) g.boundary(static_cast<int>(i) + 1, {0, 0, 5, 0, 5, 5, 0, 0});
        g.end();
    }
    g.begin("TOP");
    for (size_t i = 0; i < layers.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        g.param_str("$INSTLAY", layers[i].job);
        if (layers[i].traces) {
            // A filled region (with its hatch in R14) and a trace.
            g.none(T::Boundary).i16(T::Layer, {n}).i16(T::DataType, {0}).i32(T::Xy, {0, 0, 10, 0, 10, 10, 0, 0});
            g.i16(T::PropAttr, {1}).rec(T::PropValue, StreamDataType::Ascii, {0, 0, 0, 0}).none(T::EndEl);
            g.none(T::Path).i16(T::Layer, {n}).i16(T::DataType, {0}).i16(T::PathType, {0}).i32(T::Width, {2});
            g.i32(T::Xy, {0, 20, 30, 20}).none(T::EndEl);
        }
        g.sref("F_A10", 40, 0).sref("F_A10", 50, 0);
        aref(g, "SR_" + std::to_string(i), 2, 2, 0, 100, 20, 20);
    }
    g.end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);

    // DXF layer -> its entities by type; the entities of the flash block lie on "0".
    std::map<std::string, std::map<std::string, int>> drawn;
    for (const char* sec : {"ENTITIES", "BLOCKS"}) {
        const Tags t = section(run.tags, sec);
        for (size_t i = 0; i < t.size(); ++i) {
            const std::string& type = t[i].second;
            if (t[i].first != 0 || type == "VERTEX" || type == "SEQEND" || type == "BLOCK" || type == "ENDBLK")
                continue;
            Tags e;
            for (size_t j = i + 1; j < t.size() && t[j].first != 0; ++j) e.push_back(t[j]);
            if (value(e, 8) != "0") ++drawn[value(e, 8)][std::string(sec) == "BLOCKS" ? "block " + type : type];
        }
    }
    const std::string pline = r14 ? "LWPOLYLINE" : "POLYLINE";
    std::map<std::string, std::map<std::string, int>> expected;
    std::vector<std::string> table;
    for (const Layer& l : layers) {
        table.push_back(l.dxf);
        expected[l.dxf]["INSERT"] = 3;
        if (!l.traces) continue;
        expected[l.dxf][pline] = 2;
        expected[l.dxf]["block " + pline] = 1;
        if (r14) expected[l.dxf]["HATCH"] = 1;
    }
    EXPECT_EQ(drawn, expected);
    std::vector<std::string> names;
    for (const Tags& l : entities(section(run.tags, "TABLES"), "LAYER"))
        if (value(l, 2) != "0") names.push_back(value(l, 2));
    EXPECT_EQ(names, table) << "each layer once";
    EXPECT_EQ(g_dxf_opts.renamed_layers, (std::vector<std::pair<std::string, std::string>>{
                                             {layers[1].job, layers[1].dxf}, {layers[2].job, layers[2].dxf}}));
}

INSTANTIATE_TEST_SUITE_P(Flavours, AlikeLayerNames, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

TEST_F(Structs, InsertLayerIsUsedOnce) {
    std::vector<std::string> boxes;
    platform::set_message_recorder([&](const std::string& title, const std::string& text, platform::MsgIcon icon) {
        boxes.push_back(title + ": " + text);
        EXPECT_EQ(icon, platform::MsgIcon::Stop);
    });
    Gds g;
    g.head().layerdef(3, 0, 6, "Top Copper");
    g.begin("TOP").param_str("$INSTLAY", "Top Copper").sref("A", 0, 0).sref("B", 0, 0);
    g.param_str("$INSTLAY", "Missing layer").sref("C", 0, 0).param_str("$INSTLAY", "0").sref("D", 0, 0);
    g.end().endlib();
    Conversion run;
    g_debug_level = 1;
    ASSERT_EQ(run.convert(g), 0);
    auto ins = entities(section(run.tags, "ENTITIES"), "INSERT");
    ASSERT_EQ(ins.size(), 4u);
    EXPECT_EQ(value(ins[0], 8), "Top_Copper");
    EXPECT_EQ(value(ins[1], 8), "Top_Copper") << "the player keeps the insert layer";
    EXPECT_EQ(value(ins[2], 8), "Missing_layer");
    EXPECT_EQ(value(ins[3], 8), "0");
    std::vector<int> t2 = opcodes(run.dir.file("out._T2"));
    EXPECT_EQ(std::count(t2.begin(), t2.end(), DXR_INSERT_LAYER), 3);
    auto first = std::find(t2.begin(), t2.end(), DXR_INSERT_LAYER);
    auto second_insert = std::find(std::find(first, t2.end(), DXR_INSERT) + 1, t2.end(), DXR_INSERT);
    EXPECT_TRUE(std::find(first + 1, second_insert, DXR_INSERT_LAYER) == second_insert)
        << "no insert layer record before the second SREF";
    EXPECT_EQ(boxes, (std::vector<std::string>{"Missing_layer: BUG: insert layer not defined"}));
    // The found layer is marked used and so gets its table entry.
    auto layers = entities(section(run.tags, "TABLES"), "LAYER");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(value(layers[0], 2), "Top_Copper");
}

// "$XBLOCK" and "$XREFTOP" send a structure into a DXF file of its own;
// "$XREF" makes the next block an external reference.
TEST_F(Structs, NestedOutputOfAnExternalReference) {
    Conversion run;
    const std::string nested = run.dir.file("sub.blk");
    Gds g;
    g.head().param_str("$XREF", "parts.dxf").begin("EXT").end();
    g.param_str("$XBLOCK", nested).param_str("$XREFTOP", "SUB");
    g.begin("SUB").sref("F_A10", 1000, 0).end();
    g.begin("TOP").sref("EXT", 0, 0).end().endlib();
    ASSERT_EQ(run.convert(g), 0);
    EXPECT_STREQ(g_dxf_opts.top_name, "TOP");
    auto blocks = entities(section(run.tags, "BLOCKS"), "BLOCK");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(value(blocks[0], 2), "EXT");
    EXPECT_EQ(value(blocks[0], 1), "parts.dxf");
    auto outer = entities(section(run.tags, "ENTITIES"), "INSERT");
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(value(outer[0], 2), "EXT");

    Tags sub = playtest::parse_tags(read_file(run.dir.file("sub.dxf")));
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(sub.back(), (Tag{0, "EOF"}));
    auto inner = entities(section(sub, "ENTITIES"), "INSERT");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(value(inner[0], 2), "F_A10");
    EXPECT_TRUE(entities(section(sub, "BLOCKS"), "BLOCK").empty());
    for (const char* f : {"sub._T0", "sub._T1", "sub._T2", "sub._T3"}) EXPECT_FALSE(run.exists(f)) << f;

    // A nested output that cannot be opened fails the conversion cleanly.
    reset_dxf_stage();
    Conversion bad;
    Gds b;
    b.head().param_str("$XBLOCK", bad.dir.file("missing/sub.blk")).param_str("$XREFTOP", "SUB");
    b.begin("SUB").end().begin("TOP").end().endlib();
    EXPECT_EQ(bad.convert(b), 13);
    EXPECT_FALSE(bad.exists("out.dxf"));
    EXPECT_FALSE(bad.exists("out._T0"));
    EXPECT_EQ(DxfXrefDepth(), 0);

    // A failure while a nested output is open removes its files too.
    reset_dxf_stage();
    Conversion open;
    Gds o;
    o.head().param_str("$XBLOCK", open.dir.file("sub.blk")).param_str("$XREFTOP", "SUB");
    o.begin("SUB").sref("F", 0, 0);  // no end: the stream stops inside the nested output
    EXPECT_EQ(open.convert(o), 13);
    for (const char* f : {"out.dxf", "out._T0", "sub.dxf", "sub._T0", "sub._T2"}) EXPECT_FALSE(open.exists(f)) << f;
    EXPECT_STREQ(g_dxf_opts.top_name, "TOP");
}

}  // namespace

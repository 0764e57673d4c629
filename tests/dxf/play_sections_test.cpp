// Sections, header pairs, tables, blocks and back-patches as tags in both flavours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

// PlayFlavourTest supplies rec, r14() and want for both instances.
class PlaySections : public PlayFlavourTest {};

TEST_P(PlaySections, HeaderNamesTheCurrentLayerAndTheViewDirection) {
    DxrRecord l(DXR_LAYER);
    l.name("TOPCU").i32(1);
    DxrRecord s(DXR_HEADER_STRING);
    s.i32(9).name("$LIMMAX");
    DxrRecord r(DXR_HEADER_REAL);
    r.i32(10).f64(200.5);
    DxrRecord i(DXR_HEADER_INT);
    i.i32(70).i32(3);
    DxrRecord c(DXR_COMMENT);
    c.str("DXF Unit: MM");
    // The layer record played before HEADER makes the header write $CLAYER naming TOPCU, then
    // $VIEWDIR as 0,0,1, and only then the comment and the given pairs.
    rec.op(DXR_SECTION).add(l).op(DXR_HEADER).add(c).add(s).add(r).add(i).op(DXR_ENDSEC);
    Tags head = want({{0, "SECTION"}, {2, "HEADER"}});
    if (r14()) {
        // The version tells readers that R14 entities follow.
        head.push_back(Tag(9, "$ACADVER"));
        head.push_back(Tag(1, "AC1014"));
    }
    Tags t = rec.tags();
    ASSERT_GE(t.size(), head.size());
    // The flavour-specific head is compared first, then erased, so the rest can be compared the
    // same way in both flavours.
    EXPECT_EQ(Tags(t.begin(), t.begin() + static_cast<long>(head.size())), head);
    t.erase(t.begin(), t.begin() + static_cast<long>(head.size()));
    // The header int 3 is padded to width six, while the header real 200.5 is written trimmed.
    EXPECT_EQ(t, want({{9, "$CLAYER"},
                                {8, "TOPCU"},
                                {9, "$VIEWDIR"},
                                {10, "0.0"},
                                {20, "0.0"},
                                {30, "1.0"},
                                {999, "DXF Unit: MM"},
                                {9, "$LIMMAX"},
                                {10, "200.5"},
                                {70, "     3"},
                                {0, "ENDSEC"}}));
}

TEST_P(PlaySections, TablesOfLinetypesLayersStylesAndAppids) {
    DxrRecord lt(DXR_TABLE);
    lt.i32(DXR_TABLE_LTYPE).i32(2);
    lt.i32(DXR_TABLE_LTYPE).name("CONTINUOUS").name("Solid").i32(0).f64(0);
    lt.i32(DXR_TABLE_LTYPE).name("DASHED").name("Dashed").i32(2).f64(6).f64(3).f64(-3);
    DxrRecord la(DXR_TABLE);
    la.i32(DXR_TABLE_LAYER).i32(3);
    la.i32(DXR_TABLE_LAYER).name("7").i32(7).i32(kDxrLinetypeContinuous).i32(0);
    la.i32(DXR_TABLE_LAYER).name("L2").i32(1).i32(kDxrLinetypeNamed).name("DASHED").i32(4);
    la.i32(DXR_TABLE_LAYER).name("L3").i32(2).i32(3).i32(0);
    DxrRecord st(DXR_TABLE);
    st.i32(DXR_TABLE_STYLE).i32(1);
    st.i32(DXR_TABLE_STYLE).name("FONT0").f64(1).f64(1).f64(0).f64(1).i32(0).str("").str("");
    DxrRecord ap(DXR_TABLE);
    ap.i32(DXR_TABLE_APPID).i32(1).i32(DXR_TABLE_APPID).name("QMVDATA");
    DxrRecord empty(DXR_TABLE);
    empty.i32(9).i32(0);
    // The last table, of type 9 with 0 entries, gets no ENDTAB, and the expected output shows its
    // group 2 name as empty.
    rec.add(lt).op(DXR_ENDTAB).add(la).op(DXR_ENDTAB).add(st).op(DXR_ENDTAB).add(ap).add(empty);
    // R14 tables and entries carry handles and owners: fixed ones for the tables.
    const auto entry = [](const char* handle, const char* table, const char* marker) {
        return std::vector<Row>{{5, handle, R14}, {330, table, R14}, {100, "AcDbSymbolTableRecord", R14},
                                {100, marker, R14}};
    };
    // Table heads carry a fixed handle and owner 0.
    const auto table = [](const char* handle) {
        return std::vector<Row>{{5, handle, R14}, {330, "0", R14}, {100, "AcDbSymbolTable", R14}};
    };
    std::vector<Row> rows;
    const auto add = [&rows](std::initializer_list<Row> more) { rows.insert(rows.end(), more); };
    const auto add_v = [&rows](const std::vector<Row>& more) { rows.insert(rows.end(), more.begin(), more.end()); };
    add({{0, "TABLE"}, {2, "LTYPE"}});
    add_v(table("5"));
    // Entries take handles from 1000 in the order written, across all tables, running to 1006. The
    // table handles stay fixed: LTYPE 5, LAYER 2, STYLE 3, APPID 9.
    add({{70, "     2"}, {0, "LTYPE"}});
    add_v(entry("1000", "5", "AcDbLinetypeTableRecord"));
    // Linetype entries write flags 0 and 72 as 65, then 73 as the element count, 40, and a 49 line
    // for each element.
    add({{2, "CONTINUOUS"}, {3, "Solid"}, {70, "     0"}, {72, "    65"}, {73, "     0"}, {40, "0"}, {0, "LTYPE"}});
    add_v(entry("1001", "5", "AcDbLinetypeTableRecord"));
    add({{2, "DASHED"}, {3, "Dashed"}, {70, "     0"}, {72, "    65"}, {73, "     2"}, {40, "6"}, {49, "3"},
         {49, "-3"}, {0, "ENDTAB"}, {0, "TABLE"}, {2, "LAYER"}});
    add_v(table("2"));
    add({{70, "     3"}, {0, "LAYER"}});
    add_v(entry("1002", "2", "AcDbLayerTableRecord"));
    add({{2, "7"}, {62, "     7"}, {6, "CONTINUOUS"}, {70, "     0"}, {0, "LAYER"}});
    add_v(entry("1003", "2", "AcDbLayerTableRecord"));
    add({{2, "L2"}, {62, "     1"}, {6, "DASHED"}, {70, "     4"}, {0, "LAYER"}});
    add_v(entry("1004", "2", "AcDbLayerTableRecord"));
    // The 3 given as L3's linetype word comes out as the linetype name "3".
    add({{2, "L3"}, {62, "     2"}, {6, "3"}, {70, "     0"}, {0, "ENDTAB"}, {0, "TABLE"}, {2, "STYLE"}});
    add_v(table("3"));
    add({{70, "     1"}, {0, "STYLE"}});
    add_v(entry("1005", "3", "AcDbTextStyleTableRecord"));
    add({{2, "FONT0"}, {70, "     0"}, {40, "1"}, {41, "1"}, {50, "0"}, {71, "     0"}, {42, "1"}, {3, ""}, {4, ""},
         {0, "ENDTAB"}, {0, "TABLE"}, {2, "APPID"}});
    add_v(table("9"));
    add({{70, "     1"}, {0, "APPID"}});
    add_v(entry("1006", "9", "AcDbRegAppTableRecord"));
    // The APPID entry's flag is written "0" without padding, unlike the other 70 values here.
    add({{2, "QMVDATA"}, {70, "0"}, {0, "TABLE"}, {2, ""}, {70, "     0"}});
    Tags expected;
    for (const Row& r : rows)
        if (r.in & (r14() ? R14 : R12)) expected.emplace_back(r.code, r.value);
    EXPECT_EQ(rec.tags(), expected);
}

// The tables only R14 readers want: DIMSTYLE entries take group 105 for their
// handle; the block records of the layouts have fixed handles, and each BLOCK
// then names its record as its owner.
TEST_P(PlaySections, DimstyleAndBlockRecordTablesOwnTheBlocks) {
    DxrRecord ds(DXR_TABLE);
    ds.i32(DXR_TABLE_DIMSTYLE).i32(1).i32(DXR_TABLE_DIMSTYLE).name("STANDARD");
    DxrRecord br(DXR_TABLE);
    br.i32(DXR_TABLE_BLOCK_RECORD).i32(3);
    for (const char* n : {"*MODEL_SPACE", "*PAPER_SPACE", "PAD"}) br.i32(DXR_TABLE_BLOCK_RECORD).name(n);
    DxrRecord b(DXR_BLOCK);
    b.name("PAD").f64(0).f64(0);
    // The DIMSTYLE and BLOCK_RECORD tables come first, then block PAD with a point, then the
    // ENTITIES op and a second point.
    rec.add(ds).op(DXR_ENDTAB).add(br).op(DXR_ENDTAB).add(b).add(point(0, 0)).op(DXR_ENDBLK).op(DXR_ENTITIES).add(point(1, 1));
    Tags t = rec.tags();
    // after returns the value of the first `code` group in an entity headed by `at`, stopping at
    // the next group 0, or "none".
    auto after = [&t](const Tag& at, int code) {
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == at)
                for (size_t k = i + 1; k < t.size() && t[k].first != 0; ++k)
                    if (t[k].first == code) return t[k].second;
        return std::string("none");
    };
    if (!r14()) {
        // R12 writes neither a DIMSTYLE handle nor a BLOCK owner.
        EXPECT_EQ(after(Tag(0, "DIMSTYLE"), 105), "none");
        EXPECT_EQ(after(Tag(0, "BLOCK"), 330), "none");
        return;
    }
    // The DIMSTYLE entry's handle is under 105 as 1000, and its owner is the table A.
    EXPECT_EQ(after(Tag(0, "DIMSTYLE"), 105), "1000");
    EXPECT_EQ(after(Tag(0, "DIMSTYLE"), 330), "A");
    std::vector<std::string> records;
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == Tag(0, "BLOCK_RECORD")) records.push_back(t[i + 1].second + " " + t[i + 5].second);
    // The layouts get the fixed handles 1F and 1B, while PAD takes 1001, the next after the
    // DIMSTYLE's 1000.
    EXPECT_EQ(records, (std::vector<std::string>{"1F *MODEL_SPACE", "1B *PAPER_SPACE", "1001 PAD"}));
    std::vector<std::string> owners;
    // This picks entities whose third tag is 330, skipping underscored types such as BLOCK_RECORD
    // and skipping DIMSTYLE. PAD's BLOCK, POINT and ENDBLK are owned by its record 1001, and the
    // point in ENTITIES is owned by *MODEL_SPACE 1F.
    for (size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i].first == 0 && t[i + 2].first == 330 && t[i].second.find('_') == std::string::npos &&
            t[i].second != "DIMSTYLE")
            owners.push_back(t[i].second + " " + t[i + 2].second);
    EXPECT_EQ(owners, (std::vector<std::string>{"BLOCK 1001", "POINT 1001", "ENDBLK 1001", "POINT 1F"}));
}

// R14 BLOCKS sections begin with the two layouts' blocks.
TEST_P(PlaySections, BlocksSectionOpensWithTheLayoutsInR14) {
    // An empty BLOCKS section is played.
    rec.op(DXR_SECTION).op(DXR_BLOCKS).op(DXR_ENDSEC);
    Tags t = rec.tags();
    std::vector<std::string> blocks;
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].first == 2 && (t[i].second[0] == '*')) blocks.push_back(t[i].second);
    const std::vector<std::string> layouts = {"*MODEL_SPACE", "*PAPER_SPACE"};
    EXPECT_EQ(blocks, r14() ? layouts : std::vector<std::string>{});
}

TEST_P(PlaySections, ViewEntriesAndUnknownEntryTypesStopThePlay) {
    // Both a VIEW entry and entry type 12 stop the play with status 4, after the entry head has
    // been written.
    for (int32_t type : {int32_t{DXR_TABLE_VIEW}, int32_t{12}}) {
        TempDir d;
        Records r(d);
        DxrRecord t(DXR_TABLE);
        t.i32(DXR_TABLE_VIEW).i32(1).i32(type).name("V");
        r.add(t);
        std::string text;
        EXPECT_EQ(r.play(text), 4) << type;
        Tags tags = parse_tags(text);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags.back(), Tag(2, "V"));  // the entry head is written before the stop
    }
}

TEST_P(PlaySections, ATableEndingInsideAnEntryIsAShortRead) {
    DxrRecord t(DXR_TABLE);
    // The head promises 2 entries but only one follows, so the play is a short read.
    t.i32(DXR_TABLE_LAYER).i32(2).i32(DXR_TABLE_LAYER).name("A").i32(1).i32(-1).i32(0);
    rec.add(t);
    std::string text;
    EXPECT_EQ(rec.play(text), 2);
}

TEST_P(PlaySections, BlockAndEndblkWithFlagsPatchedInPlace) {
    DxrRecord b(DXR_BLOCK);
    // The name "pad 1/A" is written as pad_1_A, following the rules of DxfFixName.
    b.name("pad 1/A").f64(0.5).f64(-0.5);
    DxrRecord flags(DXR_BLOCK_FLAGS);
    // The flags record changes the 70 of the BLOCK already written, to 2. The second BLOCK has no
    // flags record and keeps 0, and in R14 BLOCK and ENDBLK take handles 1000 to 1003 in turn.
    flags.i32(10002);
    rec.add(b).add(flags).op(DXR_ENDBLK).add(b).op(DXR_ENDBLK);
    EXPECT_EQ(rec.tags(), want({{0, "BLOCK"},     {5, "1000", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},         {100, "AcDbBlockBegin", R14},
                                {2, "pad_1_A"},   {70, "     2"},   {10, "0.5"},
                                {20, "-0.5"},
                                {0, "ENDBLK"},    {5, "1001", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},         {100, "AcDbBlockEnd", R14},
                                {0, "BLOCK"},     {5, "1002", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},         {100, "AcDbBlockBegin", R14},
                                {2, "pad_1_A"},   {70, "     0"},   {10, "0.5"},
                                {20, "-0.5"},
                                {0, "ENDBLK"},    {5, "1003", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},         {100, "AcDbBlockEnd", R14}}));
}

TEST_P(PlaySections, ExternalReferenceBlock) {
    DxrRecord x(DXR_XREF_BLOCK);
    // The xref block is written with flags 100, group 3 repeating the name, and group 1 holding
    // the path.
    x.name("REF").f64(1).f64(2).str("/data/ref.dxf");
    rec.add(x);
    EXPECT_EQ(rec.tags(), want({{0, "BLOCK"},  {5, "1000", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},      {100, "AcDbBlockBegin", R14},
                                {2, "REF"},    {70, "   100"},   {10, "1"},
                                {20, "2"},     {3, "REF"},       {1, "/data/ref.dxf"}}));
}

TEST_P(PlaySections, HandseedIsPatchedAtTheEndOfFileInR14) {
    DxrRecord s(DXR_HEADER_STRING);
    s.i32(9).name("$HANDSEED");
    DxrRecord i(DXR_HEADER_INT);
    i.i32(5).i32(0);
    DxrRecord p(DXR_POINT);
    p.f64(0).f64(0);
    // The $HANDSEED value is written as 0. After the two points, R14 patches it at EOF to "
    // 1002", while R12 keeps the padded 0.
    rec.op(DXR_SECTION).op(DXR_HEADER).add(s).add(i).op(DXR_ENDSEC).add(p).add(p).op(DXR_EOF);
    Tags t = rec.tags();
    const size_t at = r14() ? 10 : 8;  // R14 heads carry $ACADVER first
    ASSERT_GE(t.size(), at + 2);
    EXPECT_EQ(t[at], Tag(9, "$HANDSEED"));
    EXPECT_EQ(t[at + 1], r14() ? Tag(5, "  1002") : Tag(5, "     0"));
    EXPECT_EQ(t.back(), Tag(0, "EOF"));
}

// The two instances, 0 and 1, are the R12 and R14 flavours.
INSTANTIATE_TEST_SUITE_P(Flavours, PlaySections, testing::Values(0, 1), flavour_name);

}  // namespace

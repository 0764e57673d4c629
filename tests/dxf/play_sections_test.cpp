// Sections, header pairs, tables, blocks and back-patches as tags in both flavours.
#include <gtest/gtest.h>

#include <string>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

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
    rec.op(DXR_SECTION).add(l).op(DXR_HEADER).add(c).add(s).add(r).add(i).op(DXR_ENDSEC);
    Tags head = want({{0, "SECTION"}, {2, "HEADER"}});
    if (r14()) {
        // The version tells readers that R14 entities follow.
        head.push_back(Tag(9, "$ACADVER"));
        head.push_back(Tag(1, "AC1014"));
    }
    Tags t = rec.tags();
    ASSERT_GE(t.size(), head.size());
    EXPECT_EQ(Tags(t.begin(), t.begin() + static_cast<long>(head.size())), head);
    t.erase(t.begin(), t.begin() + static_cast<long>(head.size()));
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
    rec.add(lt).op(DXR_ENDTAB).add(la).op(DXR_ENDTAB).add(st).op(DXR_ENDTAB).add(ap).add(empty);
    // Table entries carry no handles in either flavour.
    EXPECT_EQ(rec.tags(), want({{0, "TABLE"},    {2, "LTYPE"},       {70, "     2"},
                                {0, "LTYPE"},    {2, "CONTINUOUS"},  {3, "Solid"},
                                {70, "     0"},  {72, "    65"},     {73, "     0"},
                                {40, "0"},
                                {0, "LTYPE"},    {2, "DASHED"},      {3, "Dashed"},
                                {70, "     0"},  {72, "    65"},     {73, "     2"},
                                {40, "6"},       {49, "3"},          {49, "-3"},
                                {0, "ENDTAB"},
                                {0, "TABLE"},    {2, "LAYER"},       {70, "     3"},
                                {0, "LAYER"},    {2, "7"},           {62, "     7"},
                                {6, "CONTINUOUS"}, {70, "     0"},
                                {0, "LAYER"},    {2, "L2"},          {62, "     1"},
                                {6, "DASHED"},   {70, "     4"},
                                {0, "LAYER"},    {2, "L3"},          {62, "     2"},
                                {6, "3"},        {70, "     0"},
                                {0, "ENDTAB"},
                                {0, "TABLE"},    {2, "STYLE"},       {70, "     1"},
                                {0, "STYLE"},    {2, "FONT0"},       {70, "     0"},
                                {40, "1"},       {41, "1"},          {50, "0"},
                                {71, "     0"},  {42, "1"},          {3, ""},
                                {4, ""},
                                {0, "ENDTAB"},
                                {0, "TABLE"},    {2, "APPID"},       {70, "     1"},
                                {0, "APPID"},    {2, "QMVDATA"},     {70, "0"},
                                {0, "TABLE"},    {2, ""},            {70, "     0"}}));
}

TEST_P(PlaySections, ViewEntriesAndUnknownEntryTypesStopThePlay) {
    for (int32_t type : {int32_t{DXR_TABLE_VIEW}, int32_t{12}}) {
        TempDir d;
        Records r(d);
        DxrRecord t(DXR_TABLE);
        t.i32(DXR_TABLE_VIEW).i32(1).i32(type).name("V");
        r.add(t);
        std::string text;
        EXPECT_EQ(r.play(text), 4) << type;
        Tags tags = parse_tags(text);
        ASSERT_EQ(tags.size(), 5u);
        EXPECT_EQ(tags[4], Tag(2, "V"));  // the entry head is written before the stop
    }
}

TEST_P(PlaySections, ATableEndingInsideAnEntryIsAShortRead) {
    DxrRecord t(DXR_TABLE);
    t.i32(DXR_TABLE_LAYER).i32(2).i32(DXR_TABLE_LAYER).name("A").i32(1).i32(-1).i32(0);
    rec.add(t);
    std::string text;
    EXPECT_EQ(rec.play(text), 2);
}

TEST_P(PlaySections, BlockAndEndblkWithFlagsPatchedInPlace) {
    DxrRecord b(DXR_BLOCK);
    b.name("pad 1/A").f64(0.5).f64(-0.5);
    DxrRecord flags(DXR_BLOCK_FLAGS);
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
    rec.op(DXR_SECTION).op(DXR_HEADER).add(s).add(i).op(DXR_ENDSEC).add(p).add(p).op(DXR_EOF);
    Tags t = rec.tags();
    const size_t at = r14() ? 10 : 8;  // R14 heads carry $ACADVER first
    ASSERT_GE(t.size(), at + 2);
    EXPECT_EQ(t[at], Tag(9, "$HANDSEED"));
    EXPECT_EQ(t[at + 1], r14() ? Tag(5, "  1002") : Tag(5, "     0"));
    EXPECT_EQ(t.back(), Tag(0, "EOF"));
}

INSTANTIATE_TEST_SUITE_P(Flavours, PlaySections, testing::Values(0, 1), flavour_name);

}  // namespace

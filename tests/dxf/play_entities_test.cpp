// Entity output as tags in both flavours.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

// Runs each test in both flavours; GetParam() is the value stored in g_dxf_r14, 0 or 1 per the
// instantiation at the end.
class PlayEntities : public PlayFlavourTest {};

// Fixture pinned to the R14 flavour by reset_player(1); TearDown resets the player so its state
// does not reach the next test. dir is declared before rec, so it is built first and rec can be
// made from it.
class PlayEntitiesR14 : public testing::Test {
protected:
    void SetUp() override { reset_player(1); }
    void TearDown() override { DxfPlayerReset(); }
    TempDir dir;
    Records rec{dir};
};

// Layer record: the name, then an integer of 99 that shows in none of the expected tags below;
// entities after it carry the name under group 8.
DxrRecord layer(const char* name) {
    DxrRecord r(DXR_LAYER);
    r.name(name).i32(99);
    return r;
}

// Record of one double, used for widths, thickness and elevation.
DxrRecord num_record(DxrOp op, double v) {
    DxrRecord r(op);
    r.f64(v);
    return r;
}

// With no layer record the point goes on layer 0, and the colour set before it comes out as 62
// after the subclass marker. In R14 each entity starts with a handle counting from 1000 and owner
// 1F.
TEST_P(PlayEntities, PointWithColourOnLayerZero) {
    DxrRecord p(DXR_POINT);
    p.f64(1.5).f64(-2);
    rec.add(int_record(DXR_COLOUR, 3)).add(p);
    EXPECT_EQ(rec.tags(), want({{0, "POINT"},
                                {5, "1000", R14}, {330, "1F", R14},
                                {100, "AcDbEntity", R14},
                                {8, "0"},
                                {100, "AcDbPoint", R14},
                                {62, "3"},
                                {10, "1.5"},
                                {20, "-2"}}));
}

// The linetype set before the circle is written as 6 after its radius, yet the arc after it
// carries no 6. The arc's centre x is cut to 0.123456789012, and the arc is written under the
// AcDbCircle marker with 50 and 51 for its angles.
TEST_P(PlayEntities, CircleCarriesItsLinetypeAfterTheRadiusAndArcNone) {
    DxrRecord lt(DXR_LINETYPE);
    lt.name("DASHED");
    DxrRecord c(DXR_CIRCLE);
    c.f64(1).f64(2).f64(0.25);
    DxrRecord a(DXR_ARC);
    a.f64(0.123456789012345).f64(2).f64(0.1).f64(0).f64(90);
    rec.add(layer("L1")).add(lt).add(c).add(a);
    EXPECT_EQ(rec.tags(), want({{0, "CIRCLE"},
                                {5, "1000", R14}, {330, "1F", R14},
                                {100, "AcDbEntity", R14},
                                {8, "L1"},
                                {100, "AcDbCircle", R14},
                                {10, "1"},
                                {20, "2"},
                                {40, "0.25"},
                                {6, "DASHED"},
                                {0, "ARC"},
                                {5, "1001", R14}, {330, "1F", R14},
                                {100, "AcDbEntity", R14},
                                {8, "L1"},
                                {100, "AcDbCircle", R14},
                                {10, "0.123456789012"},
                                {20, "2"},
                                {40, "0.1"},
                                {50, "0"},
                                {51, "90"}}));
}

// The eight doubles pair up as four corners under 10/20 to 13/23. Thickness and elevation recorded
// after the solid show only on the line, as 39 then 38 after its end point.
TEST_P(PlayEntities, SolidCornersAndLineWithThicknessAndElevation) {
    DxrRecord s(DXR_SOLID);
    for (int k = 1; k <= 8; ++k) s.f64(k);
    DxrRecord l(DXR_LINE);
    l.f64(0).f64(0).f64(3).f64(4);
    rec.add(s).add(num_record(DXR_THICKNESS, 0.5)).add(num_record(DXR_ELEVATION, 2)).add(l);
    EXPECT_EQ(rec.tags(), want({{0, "SOLID"},     {5, "1000", R14}, {330, "1F", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},         {100, "AcDbSolid", R14},
                                {10, "1"},        {20, "2"},        {11, "3"},
                                {21, "4"},        {12, "5"},        {22, "6"},
                                {13, "7"},        {23, "8"},
                                {0, "LINE"},      {5, "1001", R14}, {330, "1F", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},         {100, "AcDbLine", R14},
                                {10, "0"},        {20, "0"},        {11, "3"},
                                {21, "4"},        {39, "0.5"},      {38, "2"}}));
}

// DXR_INSERT_LAYER puts all three inserts on PADS though L2 is set after it, and "pad 1/A" is
// written with its space and slash as underscores. The first insert leaves out its x scale of 1,
// writes -1 as 42 and turns 450 degrees into 90. The scaled insert writes its first scale under
// both 41 and 43. The array after it adds its rotation unreduced as 50, 4 as column count 70, 3 as
// row count 71, and spacings 44 and 45.
TEST_P(PlayEntities, InsertWithScalesRotationAndArray) {
    DxrRecord il(DXR_INSERT_LAYER);
    il.name("PADS");
    DxrRecord ins(DXR_INSERT);
    ins.name("pad 1/A").f64(10).f64(20).f64(1.0).f64(-1.0).f64(450);
    DxrRecord sc(DXR_INSERT_SCALED);
    sc.name("B").f64(1).f64(2).f64(2.0).f64(3.0);
    DxrRecord arr(DXR_ARRAY);
    arr.i32(3).i32(4).f64(450).f64(0.5).f64(0.25);
    DxrRecord plain(DXR_INSERT_PLAIN);
    plain.name("C").f64(0).f64(0);
    rec.add(il).add(layer("L2")).add(ins).add(sc).add(arr).add(plain);
    EXPECT_EQ(rec.tags(), want({{0, "INSERT"},
                                {5, "1000", R14}, {330, "1F", R14},
                                {100, "AcDbEntity", R14},
                                {8, "PADS"},
                                {100, "AcDbBlockReference", R14},
                                {2, "pad_1_A"},
                                {10, "10"},
                                {20, "20"},
                                {42, "-1"},
                                {50, "90"},
                                {0, "INSERT"},
                                {5, "1001", R14}, {330, "1F", R14},
                                {100, "AcDbEntity", R14},
                                {8, "PADS"},
                                {100, "AcDbBlockReference", R14},
                                {2, "B"},
                                {10, "1"},
                                {20, "2"},
                                {41, "2"},
                                {43, "2"},
                                {42, "3"},
                                {50, "450"},
                                {70, "4"},
                                {71, "3"},
                                {44, "0.5"},
                                {45, "0.25"},
                                {0, "INSERT"},
                                {5, "1002", R14}, {330, "1F", R14},
                                {100, "AcDbEntity", R14},
                                {8, "PADS"},
                                {100, "AcDbBlockReference", R14},
                                {2, "C"},
                                {10, "0"},
                                {20, "0"}}));
}

// Equal start and end widths become one constant width 43 in R14 but 40 and 41 in R12, and the
// polyline colour follows them as 62. R14 counts the vertices under 90; R12 sets 66 and writes
// each vertex as its own VERTEX entity on the same layer, closed by SEQEND.
TEST_P(PlayEntities, PolylineWithConstantWidth) {
    rec.add(int_record(DXR_POLYLINE_COLOUR, 5))
        .add(num_record(DXR_START_WIDTH, 0.5))
        .add(num_record(DXR_END_WIDTH, 0.5))
        .add(int_record(DXR_POLYLINE, 1))
        .add(vertex(0, 0))
        .add(vertex(1, 0))
        .add(vertex(1, 1))
        .op(DXR_SEQEND);
    EXPECT_EQ(rec.tags(), want({{0, "LWPOLYLINE", R14}, {0, "POLYLINE", R12},
                                {5, "1000", R14}, {330, "1F", R14},       {100, "AcDbEntity", R14},
                                {8, "0"},               {100, "AcDbPolyline", R14},
                                {90, "     3", R14},    {66, "     1", R12},
                                {70, "     1"},
                                {43, "0.5", R14},       {40, "0.5", R12},
                                {41, "0.5", R12},       {62, "5"},
                                {0, "VERTEX", R12},     {8, "0", R12},
                                {10, "0"},              {20, "0"},
                                {0, "VERTEX", R12},     {8, "0", R12},
                                {10, "1"},              {20, "0"},
                                {0, "VERTEX", R12},     {8, "0", R12},
                                {10, "1"},              {20, "1"},
                                {0, "SEQEND", R12},     {8, "0", R12}}));
}

// The bulge vertex's last value is written as 42 after its point, shortened to twelve decimals.
// The end-width record between the second and third vertex shows on the last vertex as 41 in both
// flavours.
TEST_P(PlayEntities, PolylineWithVaryingWidthsAndBulges) {
    DxrRecord b(DXR_BULGE_VERTEX);
    b.f64(2).f64(0).f64(1).f64(0).f64(0.41421356237309);
    rec.add(num_record(DXR_START_WIDTH, 0.5))
        .add(num_record(DXR_END_WIDTH, 0))
        .add(int_record(DXR_POLYLINE, 0))
        .add(vertex(0, 0))
        .add(b)
        .add(num_record(DXR_END_WIDTH, 0.5))
        .add(vertex(3, 0))
        .op(DXR_SEQEND);
    // An open LWPOLYLINE keeps its 70 all the same; an open R12 POLYLINE has none.
    // R14 takes no default width from unequal widths, so each vertex carries 40;
    // R12 takes both as defaults, so only the changed end width shows.
    EXPECT_EQ(rec.tags(), want({{0, "LWPOLYLINE", R14}, {0, "POLYLINE", R12},
                                {5, "1000", R14}, {330, "1F", R14},       {100, "AcDbEntity", R14},
                                {8, "0"},               {100, "AcDbPolyline", R14},
                                {90, "     3", R14},    {66, "     1", R12},
                                {70, "     0", R14},    {40, "0.5", R12},
                                {0, "VERTEX", R12},     {8, "0", R12},
                                {10, "0"},              {20, "0"},
                                {40, "0.5", R14},
                                {0, "VERTEX", R12},     {8, "0", R12},
                                {10, "2"},              {20, "0"},
                                {42, "0.414213562373"},
                                {40, "0.5", R14},
                                {0, "VERTEX", R12},     {8, "0", R12},
                                {10, "3"},              {20, "0"},
                                {40, "0.5", R14},       {41, "0.5"},
                                {0, "SEQEND", R12},     {8, "0", R12}}));
}

// The first play stops before SEQEND, so R14 writes a vertex count of 0. Replaying the same
// records with SEQEND appended must give 3 in a field of the same width, hence the equal lengths.
// In R12, SEQEND adds only its own two tags.
TEST_P(PlayEntities, VertexCountIsPatchedInPlaceWithoutChangingTheLength) {
    rec.add(int_record(DXR_POLYLINE, 0)).add(vertex(0, 0)).add(vertex(1, 1)).add(vertex(2, 0));
    std::string before;
    ASSERT_EQ(rec.play(before), 0);
    rec.op(DXR_SEQEND);
    // Reset between plays so the second starts from a fresh player; the flavour and quiet flags
    // are then set again directly.
    DxfPlayerReset();
    g_dxf_r14 = GetParam();
    g_dxf_quiet = 1;
    std::string after;
    ASSERT_EQ(rec.play(after), 0);
    if (r14()) {
        EXPECT_EQ(after.size(), before.size());
        EXPECT_NE(before.find(" 90\r\n     0\r\n"), std::string::npos);
        EXPECT_NE(after.find(" 90\r\n     3\r\n"), std::string::npos);
    } else {
        EXPECT_EQ(after, before + "  0\r\nSEQEND\r\n  8\r\n0\r\n");
    }
}

// A SEQEND with no polyline open writes a bare SEQEND on layer 0. The colour set before it reaches
// neither it nor the polyline that follows, so no 62 appears anywhere.
TEST_P(PlayEntities, SeqendWithNoOpenPolylineIsAPlainSeqendAndColourFallsBack) {
    DxrRecord p(DXR_POINT);
    p.f64(0).f64(0);
    rec.add(int_record(DXR_POLYLINE_COLOUR, 2)).op(DXR_SEQEND).add(int_record(DXR_POLYLINE, 0)).op(DXR_SEQEND);
    Tags t = rec.tags();
    EXPECT_EQ(t[0], Tag(0, "SEQEND"));
    EXPECT_EQ(t[1], Tag(8, "0"));
    for (const Tag& tag : t) EXPECT_NE(tag.first, 62) << "the polyline colour ends at the first SEQEND";
}

// The hatch header gives 2 loops and 4 edges for the first loop; each edge is an edge-type record
// followed by its data. Only the head, up to the first line edge, and the tail are checked.
TEST_P(PlayEntities, HatchWithTwoLoopsOfLineAndArcEdges) {
    DxrRecord h(DXR_HATCH);
    h.i32(2).i32(4);
    rec.add(layer("F")).add(h);
    for (int k = 0; k < 4; ++k) {
        DxrRecord e(DXR_HATCH_LINE);
        e.f64(k).f64(0).f64(k + 1).f64(0.5);
        rec.add(int_record(DXR_HATCH_EDGE_TYPE, 1)).add(e);
    }
    DxrRecord arc(DXR_HATCH_ARC);
    // Centre (5, 5), radius 1, angles 0 to 360, and a final integer that comes out as 73.
    arc.f64(5).f64(5).f64(1).f64(0).f64(360).i32(1);
    rec.op(DXR_HATCH_LOOP_END)
        .add(int_record(DXR_HATCH_LOOP_FLAGS, 1))
        .add(int_record(DXR_HATCH_EDGE_COUNT, 1))
        .add(int_record(DXR_HATCH_EDGE_TYPE, 2))
        .add(arc)
        .op(DXR_HATCH_END);
    Tags t = rec.tags();
    // AcDbHatch carries no flavour mark, so it is expected in R12 too.
    Tags head = want({{0, "HATCH"},    {5, "1000", R14}, {330, "1F", R14}, {100, "AcDbEntity", R14},
                      {8, "F"},        {100, "AcDbHatch"},
                      {10, "0.0"},     {20, "0.0"},      {30, "0.0"},
                      {210, "0.0"},    {220, "0.0"},     {230, "1.0"},
                      {2, "SOLID"},    {70, "     1"},   {71, "     0"},
                      {91, "     2"},  {92, "     1"},   {93, "      4"},
                      {72, "     1"},  {10, "0"},        {20, "0"},
                      {11, "1"},       {21, "0.5"}});
    ASSERT_GE(t.size(), head.size());
    EXPECT_EQ(Tags(t.begin(), t.begin() + static_cast<long>(head.size())), head);
    // Each loop ends with 97 0; after the last loop come 75, 76 and one seed point at the origin.
    Tags tail = {{97, "     0"}, {92, "     1"}, {93, "     1"}, {72, "     2"},
                 {10, "5"},      {20, "5"},      {40, "1"},      {50, "0"},
                 {51, "360"},    {73, "   1"},   {97, "     0"}, {75, "     0"},
                 {76, "     1"}, {98, "     1"}, {10, "0.0"},    {20, "0.0"}};
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(Tags(t.end() - static_cast<long>(tail.size()), t.end()), tail);
}

// Shared text payload. Of its six leading doubles, the expected tags show the first three as 10,
// 20 and 40 and the sixth as 51. Then come the text, the style name and two integers; when the
// second integer is non-zero it is written as 72 and pulls in two more doubles for 11 and 21.
DxrRecord& text_payload(DxrRecord& r, const char* text, int32_t just) {
    r.f64(1).f64(2).f64(0.1).f64(0).f64(1.0).f64(15).str(text).name("STANDARD").i32(0).i32(just);
    if (just != 0) r.f64(3).f64(4);
    return r;
}

// The 66 flag is expected right after the ATTDEF's tags, before the first ATTRIB. The closing
// SEQEND takes the next handle, 1004, in R14.
TEST_P(PlayEntities, TextAttdefAndAttribSequence) {
    DxrRecord t(DXR_TEXT);
    text_payload(t, "HELLO", 0);
    DxrRecord d(DXR_ATTDEF);
    d.str("Prompt").str("TAG");
    d.i32(8);
    text_payload(d, "V", 1);
    DxrRecord a(DXR_ATTRIB);
    a.str("TAG").i32(0);
    text_payload(a, "W", 0);
    rec.add(t).add(d).add(int_record(DXR_ATTRIBS_BEGIN, 1)).add(a).add(a).add(int_record(DXR_ATTRIBS_END, 2));
    // R12 has the tag and the flags before the text; R14 in the attribute's own
    // subclass after it. The end of the sequence sets the attributes-follow flag.
    EXPECT_EQ(rec.tags(), want({{0, "TEXT"},       {5, "1000", R14}, {330, "1F", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},          {100, "AcDbText", R14},
                                {10, "1"},         {20, "2"},        {40, "0.1"},
                                {51, "15"},        {1, "HELLO"},     {7, "STANDARD"},
                                {0, "ATTDEF"},     {3, "Prompt", R12}, {2, "TAG", R12},
                                {70, "     8", R12}, {5, "1001", R14}, {330, "1F", R14}, {100, "AcDbEntity", R14},
                                {8, "0"},          {100, "AcDbText", R14},
                                {10, "1"},         {20, "2"},        {40, "0.1"},
                                {51, "15"},        {1, "V"},         {7, "STANDARD"},
                                {72, "     1"},    {11, "3"},        {21, "4"},
                                {100, "AcDbAttributeDefinition", R14}, {3, "Prompt", R14}, {2, "TAG", R14},
                                {70, "     8", R14},
                                {66, "     1"},
                                {0, "ATTRIB"},     {2, "TAG", R12},  {70, "     0", R12},
                                {5, "1002", R14}, {330, "1F", R14},  {100, "AcDbEntity", R14},
                                {8, "0"},          {100, "AcDbText", R14},
                                {10, "1"},         {20, "2"},        {40, "0.1"},
                                {51, "15"},        {1, "W"},         {7, "STANDARD"},
                                {100, "AcDbAttribute", R14}, {2, "TAG", R14}, {70, "     0", R14},
                                {0, "ATTRIB"},     {2, "TAG", R12},  {70, "     0", R12},
                                {5, "1003", R14}, {330, "1F", R14},  {100, "AcDbEntity", R14},
                                {8, "0"},          {100, "AcDbText", R14},
                                {10, "1"},         {20, "2"},        {40, "0.1"},
                                {51, "15"},        {1, "W"},         {7, "STANDARD"},
                                {100, "AcDbAttribute", R14}, {2, "TAG", R14}, {70, "     0", R14},
                                {0, "SEQEND"},     {5, "1004", R14}, {330, "1F", R14}, {100, "AcDbEntity", R14},
                                {8, "0"}}));
}

// Attributes after an INSERT, and their SEQEND, belong to it in R14.
TEST_F(PlayEntitiesR14, AttributesOfAnInsertAreOwnedByItAndReadBack) {
    DxrRecord ins(DXR_INSERT);
    ins.name("B").f64(0).f64(0).f64(1).f64(1).f64(0);
    DxrRecord a(DXR_ATTRIB);
    a.str("PART_NO").i32(0);
    text_payload(a, "R17", 0);
    rec.add(ins).add(int_record(DXR_ATTRIBS_BEGIN, 0)).add(a).add(int_record(DXR_ATTRIBS_END, 1)).add(point(0, 0));
    Tags t = rec.tags();
    Tags owners;
    // For each entity, tag 0 is followed by 5 and then 330, so i + 2 reads its owner handle in
    // R14.
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].first == 0) owners.push_back({0, t[i].second + " " + t[i + 2].second});
    // The insert takes handle 1000, so its ATTRIB and SEQEND name 1000 as owner, while the point
    // after the sequence returns to 1F.
    EXPECT_EQ(owners, (Tags{{0, "INSERT 1F"}, {0, "ATTRIB 1000"}, {0, "SEQEND 1000"}, {0, "POINT 1F"}}));
    EXPECT_NE(std::find(t.begin(), t.end(), Tag{66, "     1"}), t.end());
}

TEST_P(PlayEntities, ExtendedDataOnlyInR14) {
    DxrRecord p(DXR_POINT);
    p.f64(0).f64(0);
    // An owner (the point just written), then a range covering two more points.
    rec.add(p)
        .add(int_record(DXR_HANDLE_SCOPE_BEGIN, 1))
        .add(int_record(DXR_HANDLE_SCOPE_BEGIN, 2))
        .add(p)
        .add(p)
        .add(int_record(DXR_HANDLE_SCOPE_END, 2))
        .add(int_record(DXR_XDATA_INT, 7))
        .add(p)
        .add(int_record(DXR_HANDLE_SCOPE_END, 1))
        .add(p);
    Tags t = rec.tags();
    Tags xdata;
    for (const Tag& tag : t) {
        // Group codes of 1000 and above are extended data.
        if (tag.first >= 1000) xdata.push_back(tag);
    }
    if (!r14()) {
        EXPECT_TRUE(xdata.empty());
        return;
    }
    // Points 1001 and 1002 carry the owner 1000; point 1003 carries the value,
    // the owner and the range 1001..1002; point 1004 carries nothing.
    EXPECT_EQ(xdata, (Tags{{1001, "QMVDATA"}, {1005, "1000"},
                           {1001, "QMVDATA"}, {1005, "1000"},
                           {1001, "QMVDATA"}, {1070, "7"}, {1005, "1000"}, {1005, "1001"}, {1005, "1002"}}));
}

// With no reset between the two plays, handles keep rising: the first play's points take 1000 and
// 1001, the second's 1002 and 1003. R12 writes no handles.
TEST_P(PlayEntities, HandlesRiseByOneAcrossPlays) {
    DxrRecord p(DXR_POINT);
    p.f64(0).f64(0);
    rec.add(p).add(p);
    std::string first, second;
    ASSERT_EQ(rec.play(first), 0);
    ASSERT_EQ(rec.play(second), 0);
    if (r14()) {
        EXPECT_NE(first.find("  5\r\n1001\r\n"), std::string::npos);
        EXPECT_NE(second.find("  5\r\n1002\r\n"), std::string::npos);
        EXPECT_NE(second.find("  5\r\n1003\r\n"), std::string::npos);
    } else {
        EXPECT_EQ(first.find("  5\r\n"), std::string::npos);
    }
}

// A circle needs three doubles. With two, play returns 2 and writes no tag of the record, not even
// its 0 entity tag.
TEST_P(PlayEntities, AShortPayloadWritesNothingOfTheRecord) {
    DxrRecord p(DXR_CIRCLE);
    p.f64(1).f64(2);  // radius missing
    rec.add(p);
    std::string text;
    EXPECT_EQ(rec.play(text), 2);
    EXPECT_EQ(text, "");
}

// Parameters 0 and 1 select R12 and R14, and flavour_name labels the cases.
INSTANTIATE_TEST_SUITE_P(Flavours, PlayEntities, testing::Values(0, 1), flavour_name);

}  // namespace

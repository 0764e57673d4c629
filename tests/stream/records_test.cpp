// Further record writers: record sequences, groups and colour, clip boxes, compact lists, texts and nodes.
#include "stream_fixture.h"

#include <cstring>
#include <functional>

#include "stream/records.h"

namespace {

using RecordsTest = StreamTest;

// Joins the 8-byte real8 encodings of each value, to compare against a record's data.
std::vector<uint8_t> reals(std::initializer_list<double> v) {
    std::vector<uint8_t> b;
    for (double x : v) { auto r = real8(x); b.insert(b.end(), r.begin(), r.end()); }
    return b;
}

// Five points close a 10 by 10 square. The trailing pair 7, 8 is the sixth point that the box test
// expects to be written.
const int32_t kSquare[12] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 7, 8};

// write calls one writer; result is its expected return; types lists the record types it leaves
// between the header and finish_body.
struct SequenceCase {
    const char* name;
    std::function<int()> write;
    int result;
    std::vector<int> types;
};

class Sequences : public StreamTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(Sequences, Records) {
    open_library();
    EXPECT_EQ(GetParam().write(), GetParam().result);
    EXPECT_EQ(types_of(finish_body()), GetParam().types);
}

const uint16_t kWide[3] = {0x41, 0x42, 0x43};
// The second entry's name is longer than 16 characters, so AnnotationEntriesCutTo16 can check the
// cut.
const StreamAnnotationEntry kEntries[2] = {{{1, 2, 3}, "SHORT"}, {{4, 5, 6}, "A_NAME_LONGER_THAN_16"}};
const int32_t kBox4[4] = {1, 2, 3, 4};

// A polyline of one point writes nothing and returns 0. A node of 0 points returns 2 and writes
// nothing. An empty annotation still writes 0xAC and 0x1A.
INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    ::testing::Values(
        SequenceCase{"polyline", [] { return StreamPolylineInt(kSquare, 3, 2); }, 0, {0x9A, 0x21, 0x10, 0x11}},
        SequenceCase{"polyline_one_point", [] { return StreamPolylineInt(kSquare, 1, 2); }, 0, {}},
        SequenceCase{"polygon", [] { return StreamPolygonInt(kSquare, 4, 1, 1, 0, nullptr); }, 0,
                     {0x9B, 0x0E, 0x10, 0x2B, 0x2C, 0x11}},
        SequenceCase{"polygon_no_property", [] { return StreamPolygonInt(kSquare, 4, 1, 0, 0, nullptr); }, 0,
                     {0x9B, 0x0E, 0x10, 0x11}},
        SequenceCase{"point_list", [] { return StreamPointList(kSquare, 2); }, 0, {0x9C, 0x11}},
        SequenceCase{"group_points", [] { return StreamGroupPoints(kSquare, 2); }, 0, {0x95, 0x11}},
        SequenceCase{"clip_box", [] { return StreamClipBox(1, 2, 3, 4); }, 0, {0x99, 0x11}},
        SequenceCase{"node_none", [] { return StreamNodeInt(kSquare, 0, 1, 2, 0, 0); }, 2, {}},
        SequenceCase{"node", [] { return StreamNodeInt(kSquare, 3, 1, 2, 1, 0); }, 0, {0x15, 0x0D, 0x2A, 0x10, 0x2B, 0x2C, 0x11}},
        SequenceCase{"aref_int", [] { return StreamArefInt("S", kSquare, 2, 3, 0, 1.0, 0, 0, 0); }, 0,
                     {0x0B, 0x12, 0x1A, 0x13, 0x10, 0x11}},
        SequenceCase{"font_assign", [] { return StreamFontAssign(3, 1, "ROMAN.FNT"); }, 0, {0xA2, 0x21, 0x1D, 0x1E, 0x11}},
        SequenceCase{"numbered_wide", [] { return StreamNumberedWideString(5, kWide, 3); }, 0, {0xA8, 0x1D, 0x1E, 0x11}},
        SequenceCase{"numbered", [] { return StreamNumberedString(5, "ABC"); }, 0, {0xA9, 0x1D, 0x1E, 0x11}},
        SequenceCase{"point_set", [] { return StreamPointSet(kSquare, 3); }, 0, {0xAA, 0x10, 0x11}},
        SequenceCase{"optional_point_set_empty", [] { return StreamOptionalPointSet(nullptr, 3); }, 0, {0xAB, 0x11}},
        SequenceCase{"annotation_all", [] { return StreamAnnotation("NOTE", 2.0, kBox4, kEntries, 2); }, 0,
                     {0xAC, 0x1A, 0x19, 0x1B, 0x87, 0x1E, 0x10, 0x11}},
        SequenceCase{"annotation_none", [] { return StreamAnnotation("", 0, nullptr, nullptr, 0); }, 0, {0xAC, 0x1A, 0x11}},
        SequenceCase{"value_record", [] { return StreamValueRecord(9); }, 0, {0x86, 0x1D}},
        SequenceCase{"int32_list", [] { return StreamInt32List(kSquare, 3); }, 0, {0x8E, 0x87}},
        SequenceCase{"marker", [] { return StreamMarker(); }, 0, {0x8F}},
        SequenceCase{"font_widths", [] { return StreamFontWidths(kSquare, 2); }, 0, {0x89, 0x10, 0x11}},
        SequenceCase{"layer_comment", [] { return StreamLayerComment(2, "TOP COPPER"); }, 0, {0x8B, 0x1D, 0x1E, 0x11}},
        SequenceCase{"box", [] { return StreamBoxInt(kSquare, 1, 2, 1, 0, nullptr); }, 0, {0x2D, 0x0D, 0x2E, 0x10, 0x2B, 0x2C, 0x11}},
        SequenceCase{"arc_by_points", [] { return StreamArcByPointsInt(kSquare, 3, 1, 0, 0, 5, 45, 0, 0, nullptr); }, 0,
                     {0xA0, 0x0D, 0x0E, 0x21, 0x0F, 0x1B, 0x1C, 0x10, 0x11}},
        SequenceCase{"circle_prop", [] { return StreamCircleProp(1, 1, 2, 0, 1, 0, 0, 1, 0, nullptr); }, 0,
                     {0x80, 0x0D, 0x0E, 0x21, 0x0F, 0x1B, 0x10, 0x2B, 0x2C, 0x11}},
        SequenceCase{"arc_continue", [] { return StreamArcContinue(-90, 1, 2, 3, 1); }, 0, {0x1C, 0x0F, 0x10, 0x11}},
        SequenceCase{"text", [] { return StreamText(StreamTextStyle{}, 1, 2, "HI", 0, 0, nullptr); }, 0,
                     {0x0C, 0x0D, 0x16, 0x17, 0x21, 0x0F, 0x1A, 0x1B, 0x1C, 0x10, 0x19, 0x11}}),
    [](const auto& info) { return std::string(info.param.name); });

// StreamExtents leaves a clip depth of 1. Five pushes all return 0, yet the depth stops at 4, and
// five pops bring it back to 1 rather than below. Record 20 is the pushed box (10, 20, 0, 5) with
// its corners ordered as 0, 5, 10, 20.
TEST_F(RecordsTest, ClipBoxesAreNormalisedAndStacked) {
    open_library();
    ASSERT_EQ(StreamExtents(-5, -6, 50, 60), 0);
    EXPECT_EQ(StreamClipDepth(), 1);
    ASSERT_EQ(StreamClipPush(10, 20, 0, 5), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(StreamClipPush(0, 0, 1, 1), 0);
    EXPECT_EQ(StreamClipDepth(), 4);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(StreamClipPop(), 0);
    EXPECT_EQ(StreamClipDepth(), 1);
    auto b = finish_body();
    ASSERT_GT(b.size(), 21u);
    EXPECT_EQ(b[20].type, 0x97);
    EXPECT_EQ(xy_values(b[20]), (std::vector<int32_t>{0, 5, 10, 20}));
    // The string record's data ends with a padding byte, which is dropped before comparing.
    EXPECT_EQ(std::string(b[2].data.begin(), b[2].data.end() - 1), "$EXT_LT");
}

// Each "SETCOLOR" string record is followed by a record whose first big-endian int16 is the
// colour. The colour set before the groups gives 3, and the 5 set inside them appears twice.
TEST_F(RecordsTest, NestedGroupsWriteColourOnceAtTheOuterEnd) {
    open_library();
    ASSERT_EQ(StreamSetColor(3), 0);
    const int32_t v8[8] = {1, 2, 3, 4, 5, 6, 7, -8};
    ASSERT_EQ(StreamGroupArrayBegin("G", -10, 10, 2, 3, v8), 0);
    ASSERT_EQ(StreamGroupRefBegin("H", 0, 0, v8), 0);
    EXPECT_EQ(StreamGroupDepth(), 2);
    ASSERT_EQ(StreamSetColor(5), 0);
    ASSERT_EQ(StreamGroupRefEnd(), 0);
    ASSERT_EQ(StreamGroupArrayEnd(), 0);
    EXPECT_EQ(StreamGroupDepth(), 0);
    auto b = finish_body();
    std::vector<int> colours;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i].type == 0x19 && std::string(b[i].data.begin(), b[i].data.end()) == "SETCOLOR")
            colours.push_back(be16_at(b[i + 1].data, 0));
    EXPECT_EQ(colours, (std::vector<int>{3, 5, 5}));
    // The group's last two values take the signs of the point: x < 0, y > 0.
    EXPECT_EQ(b[8].type, 0x10);
    // The point is (-10, 10), then v8's first six values, then 7 and -8 with the point's signs: -7
    // and 8.
    EXPECT_EQ(xy_values(b[8]), (std::vector<int32_t>{-10, 10, 1, 2, 3, 4, 5, 6, -7, 8}));
    EXPECT_EQ(b.back().type, 0x84);
}

// With 60 points, the writer returns 2 and writes only the first point, (1, 2).
TEST_F(RecordsTest, NodeWithManyPointsKeepsTheFirst) {
    open_library();
    std::vector<int32_t> pts(120);
    for (int i = 0; i < 120; ++i) pts[i] = i + 1;
    EXPECT_EQ(StreamNodeInt(pts.data(), 60, 1, 2, 0, 0), 2);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{0x15, 0x0D, 0x2A, 0x10, 0x11}));
    EXPECT_EQ(xy_values(b[3]), (std::vector<int32_t>{1, 2}));
}

TEST_F(RecordsTest, TextFields) {
    // A unit of 0.5 doubles coordinates and widths: position (1.0, -1.0) becomes (2, -2) and width
    // 1.0 becomes 2.
    open_library(0.5);
    StreamTextStyle t;
    t.layer = 4;
    t.hjust = 2;
    t.vjust = 1;
    t.reflected = 1;
    t.absolute_mag = 1;
    t.mag = 0.0;
    t.angle = -90;
    t.width = 1.0;
    ASSERT_EQ(StreamText(t, 1.0, -1.0, "ODD", 1, 0, nullptr), 0);
    ASSERT_EQ(StreamTextRaw("X", 0, 0, 3, 5, 1, 0, 0, 0, 0x0001, 2.0, 0, 0, 0), 0);
    auto b = finish_body();
    ASSERT_GE(b.size(), 26u);
    // hjust 2 and vjust 1 give 2 + 1 * 4 = 6.
    EXPECT_EQ(b[3].data, (std::vector<uint8_t>{0, 6}));
    EXPECT_EQ(xy_values(b[5]), (std::vector<int32_t>{2}));
    // With reflected and absolute_mag both set, the flag word is 0xC000.
    EXPECT_EQ(b[6].data, (std::vector<uint8_t>{0xC0, 0}));
    EXPECT_EQ(b[7].data, reals({1.0}));  // magnification 0 written as 1
    // An angle of -90 is written as 270.
    EXPECT_EQ(b[8].data, reals({270}));
    EXPECT_EQ(xy_values(b[9]), (std::vector<int32_t>{2, -2}));
    EXPECT_EQ(b[10].data, (std::vector<uint8_t>{'O', 'D', 'D', 0}));
    // Raw: PRESENTATION (3 | 5 * 16) & 63, any STRANS bit but 0x4000 reflects.
    EXPECT_EQ(b[17].data, (std::vector<uint8_t>{0, 0x13}));
    EXPECT_EQ(b[20].data, (std::vector<uint8_t>{0x80, 0}));
}

// The small polygon's steps fit in int16, so it goes out as a 0x8D record of data type 255. Its 20
// data bytes hold the first point as two native int32 values and then six int16 steps, read with
// memcpy. A 40000 step does not fit, so the wide polygon falls back to a 0x10 record.
TEST_F(RecordsTest, CompactBoundaryStepsAndFallback) {
    open_library();
    const int32_t small[8] = {100, 200, 110, 200, 110, 190, 100, 190};
    ASSERT_EQ(StreamBoundaryCompactInt(small, 4, 1, 0, 0, 0, nullptr), 0);
    const int32_t wide[8] = {0, 0, 40000, 0, 40000, 40000, 0, 40000};
    ASSERT_EQ(StreamBoundaryCompactInt(wide, 4, 1, 0, 0, 0, nullptr), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{0x08, 0x0D, 0x0E, 0x8D, 0x11, 0x08, 0x0D, 0x0E, 0x10, 0x11}));
    EXPECT_EQ(b[3].data_type, 255);
    ASSERT_EQ(b[3].data.size() + 4, 8u + 4 * 4);
    int32_t first[2];
    int16_t steps[6];
    std::memcpy(first, b[3].data.data(), 8);
    std::memcpy(steps, b[3].data.data() + 8, 12);
    EXPECT_EQ(first[0], 100);
    EXPECT_EQ(first[1], 200);
    EXPECT_EQ(std::vector<int16_t>(steps, steps + 6), (std::vector<int16_t>{10, 0, 0, -10, -10, 10}));
}

// Property 0x0060 is written as the value 0x0040, followed by a record holding 0 and the sixth
// point 7, 8 from kSquare.
TEST_F(RecordsTest, BoxWithSixthPointProperty) {
    open_library();
    ASSERT_EQ(StreamBoxInt(kSquare, 1, 2, 0x0060, 0, nullptr), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{0x2D, 0x0D, 0x2E, 0x10, 0x2B, 0x2C, 0x11}));
    EXPECT_EQ(xy_values(b[3]), (std::vector<int32_t>{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}));
    EXPECT_EQ(b[4].data, (std::vector<uint8_t>{0, 0x40}));
    EXPECT_EQ(xy_values(b[5]), (std::vector<int32_t>{0, 7, 8}));
}

// m1 and m2 are the two mirror flags; strans is the expected flag word, and angle tells whether a
// 0x1C angle record follows.
struct MirrorCase {
    int m1, m2;
    int strans;
    bool angle;
};

class SrefMirrors : public StreamTest, public ::testing::WithParamInterface<MirrorCase> {};

// m1 alone reflects; m2 alone reflects and adds a 180 angle; both together cancel the reflection
// but keep the 180 angle.
TEST_P(SrefMirrors, FoldedIntoReflectionAndAngle) {
    open_library();
    ASSERT_EQ(StreamSrefMirrorInt("S", 0, 0, 1.0, 2.0, 0, GetParam().m1, GetParam().m2, 0, 0), 0);
    auto b = finish_body();
    EXPECT_EQ(b[2].data, (std::vector<uint8_t>{static_cast<uint8_t>(GetParam().strans >> 8), 0}));
    EXPECT_EQ(b[3].data, reals({2.0}));  // the larger magnification
    EXPECT_EQ(b[4].type == 0x1C, GetParam().angle);
    if (GetParam().angle) {
        EXPECT_EQ(b[4].data, reals({180}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SrefMirrors,
                         ::testing::Values(MirrorCase{0, 0, 0, false}, MirrorCase{1, 0, 0x8000, false},
                                           MirrorCase{0, 1, 0x8000, true}, MirrorCase{1, 1, 0, true}));

// With a unit of 0.5, the -4 integer radius becomes 2.0: its size of 4 times 0.5.
TEST_F(RecordsTest, ArcByPointsRadiusAndIntRadiusCircle) {
    open_library(0.5);
    const int32_t pts[6] = {0, 0, 3, 1, 6, 8};
    ASSERT_EQ(StreamArcByPointsInt(pts, 3, 1, 0, 0, 0, 30, 0, 0, nullptr), 0);
    ASSERT_EQ(StreamCircleIntRadius(0, 0, -4, 0, 1, 0, 0, 0, 0, nullptr), 0);
    auto b = finish_body();
    EXPECT_EQ(b[5].data, reals({5.0}));  // |(6, 8)| = 10 database units of 0.5
    EXPECT_EQ(b[6].data, reals({30}));
    EXPECT_EQ(xy_values(b[7]), (std::vector<int32_t>{0, 0, 3, 1, 6, 8}));
    EXPECT_EQ(b[14].data, reals({2.0}));
}

// Each entry becomes its three values followed by its name length, with the long name's length cut
// to 16. The names are joined as "SHORT" plus the first 16 characters of the long one. The values
// are native uint16, hence the memcpy.
TEST_F(RecordsTest, AnnotationEntriesCutTo16) {
    open_library();
    ASSERT_EQ(StreamAnnotation("NOTE", 2.0, kBox4, kEntries, 2), 0);
    auto b = finish_body();
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b[1].data, (std::vector<uint8_t>{0, 0x70}));
    EXPECT_EQ(b[4].data_type, 252);
    uint16_t w[8];
    std::memcpy(w, b[4].data.data(), 16);
    EXPECT_EQ(std::vector<uint16_t>(w, w + 8), (std::vector<uint16_t>{1, 2, 3, 5, 4, 5, 6, 16}));
    EXPECT_EQ(std::string(b[5].data.begin(), b[5].data.end() - 1), "SHORTA_NAME_LONGER_TH");
}

// 300000 bytes are copied raw, then the stream is moved back to their start and 4 bytes are
// overwritten. After moving to the copy's end and ending the library, only those 4 bytes differ,
// and the file length is a multiple of 2048. Without open_library's argument, StreamUnitScale is
// 1.0.
TEST_F(RecordsTest, PositionAndRawCopy) {
    open_library();
    std::vector<uint8_t> raw(300000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
    int64_t at = StreamWriteOffset();
    ASSERT_EQ(StreamCopyBytes(raw.data(), static_cast<int64_t>(raw.size())), 0);
    EXPECT_EQ(StreamWriteOffset(), at + 300000);
    // Back to where the copy began: the next records overwrite it.
    ASSERT_EQ(StreamPositionStream(at), 0);
    EXPECT_EQ(StreamWriteOffset(), at);
    uint8_t* p = StreamReserve(4);
    ASSERT_NE(p, nullptr);
    const uint8_t endlib_like[4] = {0x00, 0x04, 0x8F, 0x00};
    std::memcpy(p, endlib_like, 4);
    StreamMarkGroup();
    ASSERT_EQ(StreamPositionStream(at + 300000), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(path_);
    EXPECT_EQ(bytes[at + 2], 0x8F);
    EXPECT_EQ(bytes[at + 4], raw[4]);
    EXPECT_EQ(bytes[at + 299999], raw[299999]);
    EXPECT_EQ(bytes.size() % 2048, 0u);
    EXPECT_EQ(StreamUnitScale(), 1.0);
}

}  // namespace

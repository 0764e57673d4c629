// Stream groups, clip boxes and the other extension records: pass one passes over them and the DXF stays the same.
#include <gtest/gtest.h>

#include <string>

#include "dxf/pass1/text.h"
#include "stream/records.h"
#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

const int32_t kPts[8] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
const int32_t kV8[8] = {1, 2, 3, 4, 5, 6, 7, -8};
const uint16_t kWide[2] = {0x41, 0x42};
const int32_t kBox[4] = {0, 0, 5, 5};
const StreamAnnotationEntry kEntry[1] = {{{1, 2, 3}, "NOTE"}};

// Every extension record that has no case in pass one, with arguments whose
// member records (PATHTYPE 0, no property) leave its state as it was.
bool extras() {
    return StreamSetColor(3) == 0 && StreamGroupArrayBegin("PAD", 10, 10, 2, 2, kV8) == 0 &&
           StreamGroupRefBegin("PAD", 0, 0, kV8) == 0 && StreamGroupPoints(kPts, 4) == 0 &&
           StreamGroupRefEnd() == 0 && StreamGroupArrayEnd() == 0 && StreamClipPush(0, 0, 9, 9) == 0 &&
           StreamClipBox(1, 1, 2, 2) == 0 && StreamClipPop() == 0 && StreamPolylineInt(kPts, 4, 0) == 0 &&
           StreamPolygonInt(kPts, 4, 0, 0, 0, nullptr) == 0 && StreamPointList(kPts, 4) == 0 &&
           StreamNumberedWideString(1, kWide, 2) == 0 && StreamNumberedString(2, "LABEL") == 0 &&
           StreamPointSet(kPts, 4) == 0 && StreamOptionalPointSet(kPts, 2) == 0 &&
           StreamOptionalPointSet(nullptr, 0) == 0 && StreamAnnotation("NOTE", 2.0, kBox, kEntry, 1) == 0 &&
           StreamValueRecord(7) == 0 && StreamInt32List(kPts, 4) == 0 && StreamMarker() == 0;
}

// A drawing of unfilled shapes, an insert and a text; with_extras puts the
// extension records at the library level, inside the block and between the
// elements of TOP.
bool write_stream(const std::string& path, bool r14, bool with_extras) {
    if (StreamOpenLibrary(path.c_str(), "MM", 0.001) != 0) return false;
    int one = 1;
    bool ok = StreamLayerDef(1, 0, 2, "COPPER") == 0;
    if (r14) ok = ok && StreamParameter("$R14", kParamInt16, &one) == 0;
    if (with_extras) ok = ok && extras();
    const double square[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    ok = ok && StreamBeginStructure("PAD") == 0 && StreamBoundary(square, 4, 1, 0, 0, 0) == 0;
    if (with_extras) ok = ok && extras();
    ok = ok && StreamCircle(0, 0, 0.5, 1, 1, 0, 0) == 0 && StreamEndStructure() == 0;

    ok = ok && StreamBeginStructure("TOP") == 0 && StreamSref("PAD", 5, 5, 1.0, 0.0, 0, 0, 0) != 1;
    if (with_extras) ok = ok && extras();
    const double trace[] = {0, 0, 10, 0, 10, 5};
    ok = ok && StreamPath(trace, 3, 1, 0, 0.0, 0, 0, 0) == 0;
    if (with_extras) ok = ok && extras();
    StreamTextStyle t;
    t.layer = 1;
    ok = ok && StreamText(t, 2, 3, "PASS", 0, 0, nullptr) == 0;
    if (with_extras) ok = ok && extras();
    ok = ok && StreamArc(0, 90, 90, 22, 20, 20, 22, 20, 20, 2, 1, 0, 0.0, 0, 0, nullptr) == 0;
    ok = ok && StreamEndStructure() == 0 && StreamEndLibrary() == 0;
    if (!ok) (void)StreamCloseAll();
    return ok;
}

class GroupsPassOver : public DxfStageFlavourTest {};

TEST_P(GroupsPassOver, ExtensionRecordsLeaveTheDxfUnchanged) {
    const bool r14 = GetParam() != 0;
    Conversion plain, busy;
    ASSERT_TRUE(write_stream(plain.in, r14, false));
    ASSERT_TRUE(write_stream(busy.in, r14, true));
    ASSERT_GT(read_file(busy.in).size(), read_file(plain.in).size());
    ASSERT_EQ(plain.convert_file(), 0);
    reset_dxf_stage();
    ASSERT_EQ(busy.convert_file(), 0);
    EXPECT_EQ(entities(section(plain.tags, "ENTITIES"), "INSERT").size(), 1u);
    EXPECT_EQ(entities(section(plain.tags, "ENTITIES"), "TEXT").size(), 1u);
    EXPECT_EQ(busy.text, plain.text);
}

INSTANTIATE_TEST_SUITE_P(Flavours, GroupsPassOver, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

}  // namespace

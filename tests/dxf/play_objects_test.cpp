// Objects and groups: the root dictionary, ACAD_GROUP and GROUP objects.
#include <gtest/gtest.h>

#include <string>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

// Every test plays R14 into its own temp dir. The group file g._T3 is published through
// g_dxf_group_file and holds the group data that DXR_GROUPS later turns into GROUP objects.
class PlayObjects : public testing::Test {
protected:
    void SetUp() override {
        reset_player(1);
        groups.reset(bfopen(dir.file("g._T3").c_str(), "w+b"));
        ASSERT_NE(groups, nullptr);
        g_dxf_group_file = groups.get();
    }
    void TearDown() override { DxfPlayerReset(); }
    TempDir dir;
    Records rec{dir};
    BfilePtr groups;
};

// The group end record carries a trailing 0 word. A group left without it makes the final play a
// short read.
DxrRecord end() {
    DxrRecord r(DXR_GROUP_END);
    r.i32(0);
    return r;
}

// A dictionary record with the two words 1 and 0.
DxrRecord dictionary() {
    DxrRecord r(DXR_DICTIONARY);
    r.i32(1).i32(0);
    return r;
}

TEST_F(PlayObjects, AnonymousNamedAndEmptyGroups) {
    // Entities 1002 and 1004 join groups 1001 and 1003; group 1005 stays empty.
    rec.add(point(0, 0))
        .add(group(0))
        .add(point(0, 0))
        .add(end())
        .add(group(2, "PADS", "the pads"))
        .add(point(0, 0))
        .add(end())
        .add(group(1, "NONE"))
        .add(end())
        .op(DXR_SECTION)
        .op(DXR_OBJECTS)
        .add(dictionary())
        .op(DXR_GROUPS);
    // The expected tags below show handles taken in order: groups 1001, 1003 and 1005, members
    // 1002 and 1004, then the ACAD_GROUP dictionary 1006 after all of them.
    Tags t = rec.tags();
    // The member heads carry the reactor of their group.
    EXPECT_EQ(Tags(t.begin() + 8, t.begin() + 13),
              (Tags{{0, "POINT"}, {5, "1002"}, {102, "{ACAD_REACTORS"}, {330, "1001"}, {102, "}"}}));
    // Everything after the OBJECTS name is compared. The root dictionary C owns the ACAD_GROUP
    // dictionary, which lists each group by name. The anonymous group(0) is named *A1 with flag 70
    // set to 1, and each GROUP lists its members under 340.
    auto at = std::find(t.begin(), t.end(), Tag(2, "OBJECTS"));
    ASSERT_NE(at, t.end());
    EXPECT_EQ(Tags(at + 1, t.end()),
              (Tags{{0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {100, "AcDbDictionary"},
                    {3, "ACAD_GROUP"}, {350, "1006"},
                    {0, "DICTIONARY"}, {5, "1006"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"},
                    {330, "C"}, {100, "AcDbDictionary"},
                    {3, "*A1"}, {350, "1001"},
                    {3, "PADS"}, {350, "1003"},
                    {3, "NONE"}, {350, "1005"},
                    {0, "GROUP"}, {5, "1001"}, {102, "{ACAD_REACTORS"}, {330, "1006"}, {102, "}"},
                    {330, "1006"}, {100, "AcDbGroup"}, {300, ""}, {70, "1"}, {71, "1"}, {340, "1002"},
                    {0, "GROUP"}, {5, "1003"}, {102, "{ACAD_REACTORS"}, {330, "1006"}, {102, "}"},
                    {330, "1006"}, {100, "AcDbGroup"}, {300, "the pads"}, {70, "0"}, {71, "1"}, {340, "1004"},
                    {0, "GROUP"}, {5, "1005"}, {102, "{ACAD_REACTORS"}, {330, "1006"}, {102, "}"},
                    {330, "1006"}, {100, "AcDbGroup"}, {300, ""}, {70, "0"}, {71, "1"}}));
}

TEST_F(PlayObjects, WithoutGroupsOnlyTheDictionaryHeadsAreWritten) {
    // With no groups, the ACAD_GROUP dictionary takes the first handle, 1000.
    rec.add(dictionary()).op(DXR_GROUPS);
    // Every object names its owner: the root dictionary none (0).
    EXPECT_EQ(rec.tags(), (Tags{{0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {100, "AcDbDictionary"},
                                {3, "ACAD_GROUP"}, {350, "1000"},
                                {0, "DICTIONARY"}, {5, "1000"}, {102, "{ACAD_REACTORS"}, {330, "C"},
                                {102, "}"}, {330, "C"}, {100, "AcDbDictionary"}}));
}

TEST_F(PlayObjects, LongGroupNamesAreCutTo511Characters) {
    std::string name(700, 'n');
    // The 700-character name must appear cut to 511 characters in the dictionary's group 3 entry.
    rec.add(group(1, name.c_str())).add(end()).add(dictionary()).op(DXR_GROUPS);
    Tags t = rec.tags();
    auto at = std::find(t.begin(), t.end(), Tag(3, std::string(511, 'n')));
    EXPECT_NE(at, t.end());
}

TEST_F(PlayObjects, WithoutAGroupFileGroupsAreNotRecorded) {
    // Without a group file no handle is taken for the begun group, so the dictionary still gets
    // 1000 and no GROUP object is written.
    g_dxf_group_file = nullptr;
    rec.add(group(1, "G")).add(point(0, 0)).add(end()).add(dictionary()).op(DXR_GROUPS);
    Tags t = rec.tags();
    EXPECT_EQ(t[1], Tag(5, "1000"));  // no handle was taken for the group
    EXPECT_EQ(std::count(t.begin(), t.end(), Tag(0, "GROUP")), 0);
}

TEST_F(PlayObjects, ADamagedGroupFileIsAShortRead) {
    // The group is begun but never ended, so reading the group file back at DXR_GROUPS runs short,
    // giving status 2.
    rec.add(group(1, "G")).add(dictionary()).op(DXR_GROUPS);  // never ended: no closing 0
    std::string text;
    EXPECT_EQ(rec.play(text), 2);
}

}  // namespace

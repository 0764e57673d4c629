// Groups in an R14 drawing: the OBJECTS section with its dictionaries and GROUP objects, read back by ezdxf.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

using dxftest::ezdxf_audit;
using dxftest::ezdxf_here;
using dxftest::read_file;
using dxftest::run_python;

DxrRecord circle(double x, double y, double radius) {
    DxrRecord r(DXR_CIRCLE);
    r.f64(x).f64(y).f64(radius);
    return r;
}

// The three record files of an R14 drawing whose entities form groups, with
// the OBJECTS section the front end writes behind its option.
void write_drawing(Records& t0, Records& t1, Records& t2) {
    t0.op(DXR_SECTION).op(DXR_HEADER).add(int_record(DXR_PRECISION, 3));
    // The header pairs a drawing needs so that a reader looks at its OBJECTS
    // section at all: without $ACADVER ezdxf takes the file for R12.
    DxrRecord ver(DXR_HEADER_STRING), ac(DXR_HEADER_STRING), seed(DXR_HEADER_STRING), placeholder(DXR_HEADER_INT);
    ver.i32(9).name("$ACADVER");
    ac.i32(1).name("AC1014");
    seed.i32(9).name("$HANDSEED");
    placeholder.i32(5).i32(0);
    t0.add(ver).add(ac).add(seed).add(placeholder);
    t0.op(DXR_ENDSEC).op(DXR_SECTION).op(DXR_TABLES);
    DxrRecord lt(DXR_TABLE);
    lt.i32(DXR_TABLE_LTYPE).i32(1).i32(DXR_TABLE_LTYPE).name("CONTINUOUS").name("Solid").i32(0).f64(0);
    DxrRecord la(DXR_TABLE);
    la.i32(DXR_TABLE_LAYER).i32(1).i32(DXR_TABLE_LAYER).name("PADS").i32(1).i32(kDxrLinetypeContinuous).i32(0);
    t0.add(lt).op(DXR_ENDTAB).add(la).op(DXR_ENDTAB);

    t1.op(DXR_ENDSEC).op(DXR_SECTION).op(DXR_BLOCKS).add(int_record(DXR_PRECISION, 3));
    DxrRecord b(DXR_BLOCK);
    b.name("PAD").f64(0).f64(0);
    t1.add(b).add(circle(0, 0, 0.5)).op(DXR_ENDBLK);

    t2.op(DXR_ENDSEC).op(DXR_SECTION).op(DXR_ENTITIES).add(int_record(DXR_PRECISION, 3));
    DxrRecord lay(DXR_LAYER);
    lay.name("PADS").i32(1);
    DxrRecord ins(DXR_INSERT);
    ins.name("PAD").f64(5).f64(5).f64(1).f64(1).f64(0);
    t2.add(lay).add(point(0, 0));
    t2.add(group(0)).add(point(1, 1)).add(circle(2, 2, 1)).add(int_record(DXR_GROUP_END, 0));
    t2.add(group(2, "PADS", "the pads")).add(ins).add(int_record(DXR_GROUP_END, 0));
    t2.add(group(1, "EMPTY")).add(int_record(DXR_GROUP_END, 0));
    t2.add(group(0)).add(point(3, 3)).add(int_record(DXR_GROUP_END, 0));
    t2.op(DXR_ENDSEC);
    DxrRecord dict(DXR_DICTIONARY);
    dict.i32(1).i32(0);
    t2.op(DXR_SECTION).op(DXR_OBJECTS).add(dict).op(DXR_GROUPS).op(DXR_ENDSEC).op(DXR_EOF);
}

class GroupsEzdxf : public testing::Test {
protected:
    void TearDown() override { DxfPlayerReset(); }
};

TEST_F(GroupsEzdxf, ObjectsSectionAndGroupsPassTheStrictAudit) {
    reset_player(1);
    TempDir dir;
    Records t0(dir, "d._T0"), t1(dir, "d._T1"), t2(dir, "d._T2");
    BfilePtr groups(bfopen(dir.file("d._T3").c_str(), "w+b"));
    ASSERT_NE(groups, nullptr);
    g_dxf_group_file = groups.get();
    write_drawing(t0, t1, t2);
    const std::string dxf = dir.file("d.dxf");
    {
        BfilePtr out(bfopen(dxf.c_str(), "wt"));
        ASSERT_NE(out, nullptr);
        for (Records* r : {&t0, &t1, &t2}) ASSERT_EQ(DxfPlayRecords(r->file(), out.get()), 0);
    }
    g_dxf_group_file = nullptr;

    Tags t = parse_tags(read_file(dxf));
    std::vector<std::string> listed;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].first == 3 && t[i + 1].first == 350) listed.push_back(t[i].second);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"ACAD_GROUP", "*A1", "PADS", "EMPTY", "*A4"}));
    auto seed = std::find(t.begin(), t.end(), Tag(9, "$HANDSEED"));
    ASSERT_NE(seed, t.end());
    // One past the last group dictionary; the table entries and the layout blocks take handles too.
    EXPECT_EQ(seed[1], Tag(5, "  1013"));

    if (!ezdxf_here(dir.path)) GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string report = dir.file("check.json");
    int rc = ezdxf_audit(dxf, report);
    std::string json = read_file(report);
    EXPECT_EQ(rc, 0) << json;
    EXPECT_NE(json.find("\"errors\": 0"), std::string::npos) << json;

    // ezdxf's own view of the groups: names, members and the unnamed flag.
    const char* list =
        "import ezdxf, sys\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "for name, g in doc.groups:\n"
        "    print(name, len(g), g.dxf.unnamed, ','.join(sorted(e.dxftype() for e in g)))\n";
    const std::string seen = dir.file("groups.txt");
    ASSERT_EQ(run_python({"-c", list, dxf}, seen), 0) << read_file(seen);
    EXPECT_EQ(read_file(seen), "*A1 2 1 CIRCLE,POINT\nPADS 1 0 INSERT\nEMPTY 0 0 \n*A4 1 1 POINT\n");
}

}  // namespace

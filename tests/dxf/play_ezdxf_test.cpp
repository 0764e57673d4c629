// A complete minimal drawing played in each flavour and judged by ezdxf's auditor.
#include <gtest/gtest.h>

#include <string>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

using dxftest::ezdxf_audit;
using dxftest::ezdxf_here;
using dxftest::read_file;

// Builds a DXR_HEADER_STRING record of a group code followed by a name. write_t0 follows each one
// with header_real records to give a header variable and its two coordinates.
DxrRecord header_string(int32_t code, const char* v) {
    DxrRecord r(DXR_HEADER_STRING);
    r.i32(code).name(v);
    return r;
}

// Builds a real-valued header pair: the group code, then the value stored as a double.
DxrRecord header_real(int32_t code, double v) {
    DxrRecord r(DXR_HEADER_REAL);
    r.i32(code).f64(v);
    return r;
}

// What pass one writes into ._T0: header, limits and the tables.
void write_t0(Records& r) {
    // The header opens with a comment and a precision record. Precision is player state, so it
    // governs every number played after it until another DXR_PRECISION record.
    DxrRecord comment(DXR_COMMENT);
    comment.str("DXF Unit: MM");
    r.op(DXR_SECTION).op(DXR_HEADER).add(comment).add(int_record(DXR_PRECISION, 3));
    r.add(header_string(9, "$LIMMAX")).add(header_real(10, 20)).add(header_real(20, 10));
    r.add(header_string(9, "$LIMMIN")).add(header_real(10, 0)).add(header_real(20, 0));
    r.op(DXR_ENDSEC).op(DXR_SECTION).op(DXR_TABLES);
    DxrRecord lt(DXR_TABLE);
    // A table head is the entry type and an entry count of 2, followed by exactly that many
    // entries, each led by the type again. A table that ends inside an entry is a short read
    // (status 2), as the sections test shows.
    lt.i32(DXR_TABLE_LTYPE).i32(2);
    lt.i32(DXR_TABLE_LTYPE).name("CONTINUOUS").name("Solid").i32(0).f64(0);
    // After the names, the int is the number of pattern elements (2). In the tag output the first
    // real goes to group 40 and each element to a group 49, so 0.3 and -0.3 become two 49 lines.
    lt.i32(DXR_TABLE_LTYPE).name("DASHED").name("Dashed").i32(2).f64(0.6).f64(0.3).f64(-0.3);
    DxrRecord la(DXR_TABLE);
    la.i32(DXR_TABLE_LAYER).i32(2);
    // A layer entry holds a name, a colour, a linetype word and flags. kDxrLinetypeNamed adds a
    // linetype name after that word; kDxrLinetypeContinuous adds none.
    la.i32(DXR_TABLE_LAYER).name("1").i32(1).i32(kDxrLinetypeContinuous).i32(0);
    la.i32(DXR_TABLE_LAYER).name("TOP").i32(3).i32(kDxrLinetypeNamed).name("DASHED").i32(0);
    DxrRecord st(DXR_TABLE);
    st.i32(DXR_TABLE_STYLE).i32(1);
    // A style entry holds a name, four reals, an int and two strings. The sections test shows the
    // reals as groups 40, 41, 50 and 42, the int as 71, and the strings as groups 3 and 4.
    st.i32(DXR_TABLE_STYLE).name("FONT0").f64(1).f64(1).f64(0).f64(1).i32(0).str("txt").str("");
    // Each TABLE record needs its own ENDTAB op. The HEADER section was closed above before TABLES
    // opened.
    r.add(lt).op(DXR_ENDTAB).add(la).op(DXR_ENDTAB).add(st).op(DXR_ENDTAB);
}

// ._T1: the blocks.
void write_t1(Records& r) {
    // Each pass opens by closing the section the previous pass left open (t0 ends inside TABLES).
    // The three files only form one DXF when they are played in the order t0, t1, t2 into the same
    // output.
    r.op(DXR_ENDSEC).op(DXR_SECTION).op(DXR_BLOCKS).add(int_record(DXR_PRECISION, 3));
    DxrRecord b(DXR_BLOCK);
    // Block PAD10 has its base point at 0,0. The entities up to ENDBLK take the layer set by the
    // following layer record.
    b.name("PAD10").f64(0).f64(0);
    DxrRecord lay(DXR_LAYER);
    lay.name("1").i32(1);
    DxrRecord c(DXR_CIRCLE);
    // A circle with centre 0,0 and radius 0.5.
    c.f64(0).f64(0).f64(0.5);
    r.add(b).add(lay).add(c).op(DXR_ENDBLK);
}

// ._T2: one entity of each kind, the end of the sections and of the file.
void write_t2(Records& r, bool r14) {
    r.op(DXR_ENDSEC).op(DXR_SECTION).op(DXR_ENTITIES).add(int_record(DXR_PRECISION, 3));
    DxrRecord lay(DXR_LAYER);
    lay.name("TOP").i32(2);
    // Layer and colour are state picked up by the entities that follow. Colour 2 applies to the
    // five entities below, and the -1 colour record after them changes it before the inserts.
    r.add(lay).add(int_record(DXR_COLOUR, 2));
    DxrRecord p(DXR_POINT);
    p.f64(1).f64(1);
    DxrRecord c(DXR_CIRCLE);
    c.f64(2).f64(2).f64(0.5);
    DxrRecord a(DXR_ARC);
    // The arc has centre 3,3, radius 1, and angles 0 and 90.
    a.f64(3).f64(3).f64(1).f64(0).f64(90);
    DxrRecord s(DXR_SOLID);
    // A solid is given as four corners in the order (4,4), (5,4), (4,5), (5,5).
    s.f64(4).f64(4).f64(5).f64(4).f64(4).f64(5).f64(5).f64(5);
    DxrRecord l(DXR_LINE);
    l.f64(0).f64(0).f64(6).f64(6);
    r.add(p).add(c).add(a).add(s).add(l).add(int_record(DXR_COLOUR, -1));
    DxrRecord il(DXR_INSERT_LAYER);
    il.name("1");
    DxrRecord ins(DXR_INSERT);
    // This inserts PAD10 at 7,7 with three further reals, 1, -1 and 450. The audit must accept the
    // values as they are played.
    ins.name("PAD10").f64(7).f64(7).f64(1).f64(-1).f64(450);
    DxrRecord sc(DXR_INSERT_SCALED);
    sc.name("PAD10").f64(8).f64(1).f64(2).f64(2);
    DxrRecord arr(DXR_ARRAY);
    arr.i32(2).i32(3).f64(0).f64(1.5).f64(1.5);
    r.add(il).add(lay).add(ins).add(sc).add(arr);
    // Width records are state. Width 0.2 is set before the first polyline and set back to 0 after
    // its SEQEND, so the bulge polyline is played with zero widths.
    DxrRecord sw(DXR_START_WIDTH), ew(DXR_END_WIDTH), zs(DXR_START_WIDTH), ze(DXR_END_WIDTH);
    sw.f64(0.2);
    ew.f64(0.2);
    zs.f64(0);
    ze.f64(0);
    // A type 0 polyline with vertices (0,9) and (5,9); SEQEND closes it.
    r.add(sw).add(ew).add(int_record(DXR_POLYLINE, 0)).add(vertex(0, 9)).add(vertex(5, 9)).op(DXR_SEQEND);
    r.add(zs).add(ze);
    DxrRecord b1(DXR_BULGE_VERTEX), b2(DXR_BULGE_VERTEX);
    // There are two bulge vertices, at x 10.25 and 9.75 with y 1, and they share their last three
    // reals.
    b1.f64(10.25).f64(1).f64(10).f64(1).f64(1);
    b2.f64(9.75).f64(1).f64(10).f64(1).f64(1);
    r.add(int_record(DXR_POLYLINE_COLOUR, 4)).add(int_record(DXR_POLYLINE, 1)).add(b1).add(b2).op(DXR_SEQEND);
    if (r14) {  // pass one gathers fills into HATCH only in R14
        DxrRecord h(DXR_HATCH);
        h.i32(1).i32(4);
        r.add(h);
        // The five points close the square back on (12,0), so the four edges run from point k to
        // point k+1; for example, k=3 runs from (12,1) to (12,0).
        const double q[5][2] = {{12, 0}, {13, 0}, {13, 1}, {12, 1}, {12, 0}};
        for (int k = 0; k < 4; ++k) {
            DxrRecord e(DXR_HATCH_LINE);
            e.f64(q[k][0]).f64(q[k][1]).f64(q[k + 1][0]).f64(q[k + 1][1]);
            // Each line edge is preceded by an edge-type record of 1. The edge count must match
            // the 4 in the hatch head above.
            r.add(int_record(DXR_HATCH_EDGE_TYPE, 1)).add(e);
        }
        r.op(DXR_HATCH_END);
    }
    DxrRecord t(DXR_TEXT);
    // The text uses style FONT0, which must match the STYLE entry written by write_t0.
    t.f64(0).f64(12).f64(0.5).f64(0).f64(1).f64(0).str("VANTREL").name("FONT0").i32(0).i32(0);
    r.add(t);
    // EOF must be the last record of the last pass.
    r.op(DXR_ENDSEC).op(DXR_EOF);
}

// The parameter 0 plays R12 and any other value plays R14, since GetParam() != 0 is used.
class PlayEzdxf : public testing::TestWithParam<int> {
protected:
    // The player is reset after each instance so that state such as the current layer does not
    // carry into the next test.
    void TearDown() override { DxfPlayerReset(); }
};

TEST_P(PlayEzdxf, MinimalDrawingPassesTheStrictAudit) {
    TempDir dir;
    // The test is skipped, not failed, when the ezdxf_here probe in the temp dir fails.
    if (!ezdxf_here(dir.path)) GTEST_SKIP() << "python3-ezdxf is not installed";
    const bool r14 = GetParam() != 0;
    // The flavour must be set before any record file is played.
    reset_player(r14);
    Records t0(dir, "d._T0"), t1(dir, "d._T1"), t2(dir, "d._T2");
    write_t0(t0);
    write_t1(t1);
    write_t2(t2, r14);
    const std::string dxf = dir.file("d.dxf");
    {
        BfilePtr out(bfopen(dxf.c_str(), "wt"));
        ASSERT_NE(out, nullptr);
        // The three pass files are played in order into one output, and each play must return
        // status 0.
        for (Records* r : {&t0, &t1, &t2}) ASSERT_EQ(DxfPlayRecords(r->file(), out.get()), 0);
    }
    const std::string report = dir.file("check.json");
    // The auditor writes a JSON report. Both a nonzero return and an error count other than 0 fail
    // the test, and the report text is printed with the failure.
    int rc = ezdxf_audit(dxf, report);
    std::string json = read_file(report);
    EXPECT_EQ(rc, 0) << json;
    // This is a plain text search for the exact "errors": 0 member, so the spacing of the JSON
    // matters.
    EXPECT_NE(json.find("\"errors\": 0"), std::string::npos) << json;
}

// flavour_name names the two instances built from 0 and 1.
INSTANTIATE_TEST_SUITE_P(Flavours, PlayEzdxf, testing::Values(0, 1), flavour_name);

}  // namespace

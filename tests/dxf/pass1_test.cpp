// Pass one: every record type dispatched or passed over, and the element state the records leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dxf/pass1/dispatch.h"
#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

// Runs whole DXFOUT conversions of hand-built streams and inspects what pass one leaves behind.
// That covers the section layout of the DXF text, the element state in g_dxf_el, the layer bits in
// g_dxf_layers, the keys in g_dxf_keys, and the opcodes in the out._T0, _T1 and _T2 work files.
// The run helper wraps the caller's element records in a library head and a TOP structure, so the
// last element's state survives to be checked after DXFOUT returns. Because every test shares
// these globals, a test that converts more than once calls reset_dxf_stage before each further
// run.
class Pass1 : public testing::Test {
protected:
    void SetUp() override { reset_dxf_stage(); }
    void TearDown() override { reset_dxf_stage(); }

    // Converts a TOP structure whose body the caller wrote; the stream ends
    // with ENDLIB right behind it, so the state of its last element stays.
    int run(Gds body, Conversion& c) {
        // No ENDSTR is added: the body decides whether the structure is closed, and ENDLIB follows
        // straight after it.
        Gds g;
        g.head().begin("TOP");
        g.bytes.insert(g.bytes.end(), body.bytes.begin(), body.bytes.end());
        g.endlib();
        return c.convert(g);
    }
};

// Lists the name tag that follows each SECTION tag, in file order.
std::vector<std::string> section_order(const Tags& tags) {
    std::vector<std::string> order;
    for (size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i] == Tag{0, "SECTION"}) order.push_back(tags[i + 1].second);
    }
    return order;
}

// A lone record of any type among the elements: known types act, unknown ones
// are passed over, and the file stays whole. Only a UNITS record without its
// reals is refused (it would divide every coordinate by zero).
TEST_F(Pass1, EveryRecordTypeIsDispatchedOrPassedOver) {
    // Covers 256 record types for each of four data types. Data type 0 carries no data and the
    // others carry the four bytes 0 7 0 7, followed by a plain sref and ENDSTR so that every run
    // has something to write.
    for (int type = 0; type < 256; ++type) {
        for (int dt : {0, 2, 3, 6}) {
            reset_dxf_stage();
            Gds body;
            std::vector<uint8_t> data;
            if (dt != 0) data = {0, 7, 0, 7};
            body.raw(type, dt, data).sref("A", 10, 20).none(T::EndStr);
            Conversion c;
            int r = run(body, c);
            // UNITS is the one type expected to fail, with 13, because four bytes hold no reals.
            // Every other run must give the four sections in order and end with EOF.
            bool units = type == static_cast<int>(T::Units);
            ASSERT_EQ(r, units ? 13 : 0) << "type " << type << " data type " << dt;
            if (units) continue;
            ASSERT_EQ(section_order(c.tags), (std::vector<std::string>{"HEADER", "TABLES", "BLOCKS", "ENTITIES"}))
                << "type " << type;
            ASSERT_EQ(c.tags.back(), (Tag{0, "EOF"})) << "type " << type;
        }
    }
}

TEST_F(Pass1, ArcAnglesWidthsAndPointsOfAnArc) {
    Gds body;
    // A width of 500 at 1000 database units per user unit becomes a width_uu of 0.5.
    body.none(T::ArcRecord).i16(T::Layer, {1}).i32(T::Width, {500});
    // The first two angles are kept in degrees. The third, 90, is the sweep and is stored as pi/2.
    body.real(T::Angle, {10.0}).real(T::Angle, {100.0}).real(T::Angle, {90.0});
    // The first XY, with two points, holds the end points; the second, with one point, is the
    // centre.
    body.i32(T::Xy, {0, 0, 10, 10}).i32(T::Xy, {5, 5});
    Conversion c;
    ASSERT_EQ(run(body, c), 0);
    const DxfElementState& el = g_dxf_el;
    EXPECT_EQ(el.element, DXF_EL_ARC);
    EXPECT_EQ(el.arc_angles[0], 10.0);
    EXPECT_EQ(el.arc_angles[1], 100.0);
    EXPECT_DOUBLE_EQ(el.arc_angles[2], M_PI / 2) << "the sweep in radians";
    EXPECT_EQ(el.angle_count, 3);
    EXPECT_EQ(el.has_width, 1);
    EXPECT_DOUBLE_EQ(el.width_uu, 0.5);
    EXPECT_EQ(el.arc_xy_state, 4) << "the end points were taken at once";
    EXPECT_EQ(el.xy_count, 2) << "the centre waits for ENDEL";
    EXPECT_EQ(el.xy[0], 5);

    reset_dxf_stage();
    Gds more;
    // Four angles on one ARC, then an ARCBYPOINTS. The new element resets angle_count to 0, and
    // its single angle of 180 lands in both angle and arc_angles[2] as pi.
    more.none(T::ArcRecord).real(T::Angle, {1.0}).real(T::Angle, {2.0}).real(T::Angle, {3.0}).real(T::Angle, {45.0});
    // A width of 0 leaves has_width at 0.
    more.none(T::ArcByPointsRecord).i32(T::Width, {0}).real(T::Angle, {180.0});
    Conversion c2;
    ASSERT_EQ(run(more, c2), 0);
    EXPECT_EQ(el.element, DXF_EL_ARC_POINTS);
    EXPECT_DOUBLE_EQ(el.angle, M_PI);
    EXPECT_DOUBLE_EQ(el.arc_angles[2], M_PI);
    EXPECT_EQ(el.angle_count, 0);
    EXPECT_EQ(el.has_width, 0);
}

TEST_F(Pass1, StateAcrossElements) {
    Gds body;
    // A path's PATHTYPE goes into g_dxf_keys.ptype, and it is still there when the checks run
    // after the BOUNDARY has started.
    body.none(T::Path).i16(T::PathType, {2}).i32(T::Width, {300}).real(T::Mag, {4.0});
    body.i32(T::Xy, {0, 0, 1, 1}).bits(T::ElFlags, 3).none(T::EndEl);
    body.none(T::Boundary).i16(T::PropAttr, {0x2001});
    Conversion c;
    ASSERT_EQ(run(body, c), 0);
    const DxfElementState& el = g_dxf_el;
    EXPECT_EQ(el.element, DXF_EL_BOUNDARY);
    EXPECT_EQ(el.fill_kind, 2);
    EXPECT_EQ(el.elflags, 0) << "cleared at ENDEL";
    EXPECT_EQ(el.xscale, 4.0) << "MAG of a non-insert sets both scales";
    EXPECT_EQ(el.yscale, 4.0);
    EXPECT_EQ(el.width, 300) << "kept past ENDEL";
    EXPECT_EQ(el.xy_count, 0);
    EXPECT_EQ(g_dxf_keys.ptype, 2);

    struct Fill {
        int attr;
        int kind;
    } fills[] = {{0, 0}, {1, 1}, {0x2001, 2}, {0x2000, 0}, {3, 1}};
    for (const Fill& f : fills) {
        reset_dxf_stage();
        Gds b;
        b.none(T::Boundary).i16(T::PropAttr, {f.attr});
        Conversion cf;
        ASSERT_EQ(run(b, cf), 0);
        EXPECT_EQ(el.fill_kind, f.kind) << f.attr;
    }

    // A new PATH resets the path type; a colour property lives until ENDEL.
    reset_dxf_stage();
    Gds colour;
    // PROPATTR 2 with the four-byte big-endian value 5 sets the element colour.
    colour.none(T::Boundary).i16(T::PropAttr, {2}).str(T::PropValue, std::string("\0\0\0\5", 4));
    Conversion cc;
    ASSERT_EQ(run(colour, cc), 0);
    EXPECT_EQ(el.elem_colour, 5);
    reset_dxf_stage();
    // The same body, extended: ENDEL drops the colour back to -1, and the PATH that follows
    // PATHTYPE 7 resets ptype to 0.
    colour.none(T::EndEl).i16(T::PathType, {7}).none(T::Path);
    Conversion cc2;
    ASSERT_EQ(run(colour, cc2), 0);
    EXPECT_EQ(el.elem_colour, -1);
    EXPECT_EQ(g_dxf_keys.ptype, 0);
}

TEST_F(Pass1, InsertScalesFromStransAndMag) {
    Gds body;
    // STRANS bit 15 mirrors the insert, so MAG 2 gives an xscale of 2 and a yscale of -2.
    body.none(T::Sref).str(T::SName, "A").bits(T::Strans, 0x8000).real(T::Mag, {2.0}).real(T::Angle, {30.0});
    Conversion c;
    ASSERT_EQ(run(body, c), 0);
    EXPECT_EQ(g_dxf_el.xscale, 2.0);
    EXPECT_EQ(g_dxf_el.yscale, -2.0);
    EXPECT_EQ(g_dxf_el.angle, 30.0) << "insert angles stay in degrees";
}

TEST_F(Pass1, LayerBitsCoverNegativeNumbers) {
    Gds body;
    // Layer -3 takes bit 4096 - 3 = 4093. Numbers from -2048 to 2047 map onto bits 0 to 4095, with
    // negatives counting down from 4096, and 2048 or -2049 give -1.
    body.boundary(-3, {0, 0, 1, 0, 1, 1, 0, 0}).boundary(2047, {0, 0, 1, 0, 1, 1, 0, 0});
    Conversion c;
    ASSERT_EQ(run(body, c), 0);
    EXPECT_TRUE(g_dxf_layers.used.test(4093));
    EXPECT_TRUE(g_dxf_layers.used.test(2047));
    EXPECT_EQ(g_dxf_layers.used.count(), 2u);
    EXPECT_EQ(DxfLayerBit(-2048), 2048);
    EXPECT_EQ(DxfLayerBit(2048), -1);
    EXPECT_EQ(DxfLayerBit(-2049), -1);
}

TEST_F(Pass1, ExtendedDataIntegerGoesBeforeTheNextPoints) {
    Gds body;
    // $XDATINT 42 is set in a parameter block left open; the next PARAMETERBLOCK closes it, before
    // the two inserts.
    body.none(T::ParameterBlock).i16(T::PropAttr, {1}).str(T::String, "$XDATINT").i16(T::UInteger, {42});
    body.none(T::ParameterBlock).sref("A", 0, 0).sref("B", 0, 0);
    Conversion c;
    // Debug level 1 here, as in each test below that reads the out._T files after the run.
    g_debug_level = 1;
    ASSERT_EQ(run(body, c), 0);
    std::vector<int> ops = opcodes(c.dir.file("out._T2"));
    auto x = std::find(ops.begin(), ops.end(), DXR_XDATA_INT);
    ASSERT_NE(x, ops.end());
    // Exactly one XDATA_INT record, placed before the first INSERT, although two inserts follow.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), DXR_XDATA_INT), 1);
    EXPECT_LT(x, std::find(ops.begin(), ops.end(), DXR_INSERT));
    EXPECT_EQ(g_dxf_keys.xdatint, 42);
}

TEST_F(Pass1, WritesGoToTheFileOfTheirStructure) {
    Gds g;
    // SR_1 holds one insert of F_A10, and TOP holds one insert of SR_1.
    g.head().begin("SR_1").sref("F_A10", 0, 0).end().begin("TOP").sref("SR_1", 0, 0).end().endlib();
    Conversion c;
    g_debug_level = 1;
    ASSERT_EQ(c.convert(g), 0);
    std::vector<int> t1 = opcodes(c.dir.file("out._T1"));
    std::vector<int> t2 = opcodes(c.dir.file("out._T2"));
    // The records of SR_1 go to out._T1 inside BLOCKS. Those of TOP go to out._T2 inside ENTITIES,
    // which also ends the file with EOF.
    EXPECT_EQ(t1, (std::vector<int>{DXR_ENDSEC, DXR_SECTION, DXR_BLOCKS, DXR_PRECISION, DXR_BLOCK, DXR_LAYER, DXR_INSERT, DXR_ENDBLK}));
    EXPECT_EQ(t2, (std::vector<int>{DXR_ENDSEC, DXR_SECTION, DXR_ENTITIES, DXR_PRECISION, DXR_LAYER, DXR_INSERT, DXR_ENDSEC, DXR_EOF}));
    // out._T0 holds records with a tail, so it is walked only up to the first of them; its first
    // five opcodes frame the HEADER section.
    std::vector<int> t0 = opcodes(c.dir.file("out._T0"), true);
    EXPECT_EQ(std::vector<int>(t0.begin(), t0.begin() + 5),
              (std::vector<int>{DXR_SECTION, DXR_HEADER, DXR_COMMENT, DXR_PRECISION, DXR_ENDSEC}));
}

// R14: filled elements that follow each other directly share one HATCH when
// the later ones are holes (fill kind 2); the HATCH stands before the records
// of the element that ends the run.
TEST_F(Pass1, ConsecutiveFilledBoundariesGatherIntoOneHatch) {
    Conversion run;
    // This stream is written through the writer API instead of Gds, then converted with
    // convert_file.
    ASSERT_EQ(StreamOpenLibrary(run.in.c_str(), "MM", 0.001), 0);
    int one = 1;
    ASSERT_EQ(StreamParameter("$R14", kParamInt16, &one), 0);
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    const double outer[] = {0, 0, 10, 0, 5, 8, 0, 0};
    const double hole[] = {4, 1, 6, 1, 5, 3, 4, 1};
    const double trace[] = {20, 0, 30, 0};
    // The fifth argument is the fill, 1 or 0x2001, as in the fill table of StateAcrossElements.
    // Traced: the first outer and the hole form one run that the path closes, so a HATCH with two
    // loops stands before the path's polyline. The third boundary starts a run that the fourth,
    // which is not a hole, ends with one loop. The fourth's own one-loop HATCH comes last.
    ASSERT_EQ(StreamBoundary(outer, 4, 1, 0, 1, 0), 0);
    ASSERT_EQ(StreamBoundary(hole, 4, 1, 0, 0x2001, 0), 0);
    ASSERT_EQ(StreamPath(trace, 2, 1, 0, 0.5, 0, 0, 0), 0);
    ASSERT_EQ(StreamBoundary(outer, 4, 1, 0, 1, 0), 0);
    ASSERT_EQ(StreamBoundary(outer, 4, 1, 0, 1, 0), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    ASSERT_EQ(run.convert_file(), 0);
    Tags ents = section(run.tags, "ENTITIES");
    ASSERT_FALSE(entities(ents, "LWPOLYLINE").empty());
    std::vector<std::string> kinds;
    std::vector<std::string> loops;
    for (size_t i = 0; i < ents.size(); ++i) {
        if (ents[i].first != 0) continue;
        kinds.push_back(ents[i].second);
        if (ents[i].second == "HATCH") {
            auto h = entities(Tags(ents.begin() + i, ents.end()), "HATCH");
            loops.push_back(value(h[0], 91));
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"LWPOLYLINE", "LWPOLYLINE", "HATCH", "LWPOLYLINE", "LWPOLYLINE",
                                               "HATCH", "LWPOLYLINE", "HATCH"}));
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(std::stoi(loops[0]), 2);
    EXPECT_EQ(std::stoi(loops[1]), 1);
    EXPECT_EQ(std::stoi(loops[2]), 1);
}

}  // namespace

// Parameter keys: the four tables, exact names, values stored by type, the tool table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

// Checks the parameter keys of the DXF stage through its globals. DxfParamLookup selects a key by
// its exact name and returns 0, or -1 for an unknown name. A following DxfParamReal,
// DxfParamInt16, DxfParamInt32 or DxfParamString stores into that key when the key takes that
// type, and DxfParamClearTargets ends the selection. The tests cover the defaults in g_dxf_keys,
// the limit conversion and its given mask, the tool table in g_dxf_tools, the string buffer limit,
// DxfPutHeaderVar under an injected write fault, and one whole conversion. The fixture resets the
// stage before and after each test because all of this state is global.
class ParamKeys : public testing::Test {
protected:
    void SetUp() override { reset_dxf_stage(); }
    void TearDown() override { reset_dxf_stage(); }
};

// One row per real-valued key: the name to look up, a pointer to the DxfParamKeys field it fills,
// and the default a freshly reset stage must show. IntRow and Int32Row below do the same for their
// field types, so one loop per type covers a whole table.
struct RealRow {
    const char* name;
    double DxfParamKeys::*member;
    double def;
};
struct IntRow {
    const char* name;
    int DxfParamKeys::*member;
    int def;
};
struct Int32Row {
    const char* name;
    int32_t DxfParamKeys::*member;
    int32_t def;
};

TEST_F(ParamKeys, EveryKeyHasItsDefaultAndTakesItsValue) {
    const RealRow reals[] = {
        {"$LIM_LT", &DxfParamKeys::lim_lt, 0.0}, {"$LIM_TP", &DxfParamKeys::lim_tp, 1.0},
        {"$LIM_RG", &DxfParamKeys::lim_rg, 1.0}, {"$LIM_BT", &DxfParamKeys::lim_bt, 0.0},
        {"TSPC", &DxfParamKeys::tspc, 1.4},      {"TRATIO", &DxfParamKeys::tratio, 1.0},
        {"TSLANT", &DxfParamKeys::tslant, 0.0},
    };
    // Each key is selected, given a value and cleared on its own, so each value is checked against
    // one target only. No row has 7.25 as its default, so a match proves the store happened.
    for (const RealRow& r : reals) {
        EXPECT_EQ(g_dxf_keys.*r.member, r.def) << r.name;
        ASSERT_EQ(DxfParamLookup(r.name), 0) << r.name;
        DxfParamReal(7.25);
        EXPECT_EQ(g_dxf_keys.*r.member, 7.25) << r.name;
        DxfParamClearTargets();
    }
    // The font keys come in kDxfFonts numbered sets, $TSCALEn, $SHXSIZn, $STYLEn and $FONTn, and
    // each fills element n of its array. The values 2 + i and 10 + i differ for each index, so a
    // store into the wrong element would show.
    for (int i = 0; i < kDxfFonts; ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(g_dxf_keys.tscale[i], 1.0);
        EXPECT_EQ(g_dxf_keys.shxsiz[i], 1);
        // Style names default to FONT followed by the index, e.g. FONT0, FONT1, and font files
        // default to txt.
        EXPECT_STREQ(g_dxf_keys.style[i], ("FONT" + n).c_str());
        EXPECT_STREQ(g_dxf_keys.font[i], "txt");
        ASSERT_EQ(DxfParamLookup(("$TSCALE" + n).c_str()), 0);
        DxfParamReal(2.0 + i);
        EXPECT_EQ(g_dxf_keys.tscale[i], 2.0 + i);
        ASSERT_EQ(DxfParamLookup(("$SHXSIZ" + n).c_str()), 0);
        DxfParamInt32(10 + i);
        EXPECT_EQ(g_dxf_keys.shxsiz[i], 10 + i);
        ASSERT_EQ(DxfParamLookup(("$STYLE" + n).c_str()), 0);
        DxfParamString(("S" + n).c_str());
        EXPECT_STREQ(g_dxf_keys.style[i], ("S" + n).c_str());
        ASSERT_EQ(DxfParamLookup(("$FONT" + n).c_str()), 0);
        // A path containing a backslash is stored exactly as given.
        DxfParamString("dir\\simplex.shx");
        EXPECT_STREQ(g_dxf_keys.font[i], "dir\\simplex.shx");
        DxfParamClearTargets();
    }
    const Int32Row int32s[] = {
        {"$EXT_LT", &DxfParamKeys::ext_lt, 0},      {"$EXT_TP", &DxfParamKeys::ext_tp, 0},
        {"$EXT_RG", &DxfParamKeys::ext_rg, 0},      {"$EXT_BT", &DxfParamKeys::ext_bt, 0},
        {"TOOLWIDTH", &DxfParamKeys::toolwidth, 0}, {"TOOLHEIGHT", &DxfParamKeys::toolheight, 0},
    };
    for (const Int32Row& r : int32s) {
        EXPECT_EQ(g_dxf_keys.*r.member, r.def) << r.name;
        ASSERT_EQ(DxfParamLookup(r.name), 0) << r.name;
        // -70000 lies outside the 16-bit range, so it shows that the full 32-bit value reaches
        // these fields.
        DxfParamInt32(-70000);
        EXPECT_EQ(g_dxf_keys.*r.member, -70000) << r.name;
        DxfParamClearTargets();
    }
    const IntRow ints[] = {
        {"FILLON", &DxfParamKeys::fillon, 1},         {"$PTYPE", &DxfParamKeys::ptype, 0},
        {"$ATTFLAG", &DxfParamKeys::attflag, 4},      {"$FILTERLAY", &DxfParamKeys::filter_layers, 1},
        {"$HEADVAR", &DxfParamKeys::headvar, 0},      {"BOUN2BOX", &DxfParamKeys::boun2box, 1},
        {"$XDATINT", &DxfParamKeys::xdatint, 0},
    };
    for (const IntRow& r : ints) {
        EXPECT_EQ(g_dxf_keys.*r.member, r.def) << r.name;
        ASSERT_EQ(DxfParamLookup(r.name), 0) << r.name;
        // These keys take the 16-bit call; -3 shows that a negative value keeps its sign.
        DxfParamInt16(-3);
        EXPECT_EQ(g_dxf_keys.*r.member, -3) << r.name;
        DxfParamClearTargets();
    }
    // Only the first and last of these eight string keys are read back below; the others need only
    // be found.
    for (const char* s : {"$STDFNT", "$INSTLAY", "$TAGSTR", "$XREF", "$XBLOCK", "$XREFTOP", "$GRPNAME", "$GRPDES"}) {
        ASSERT_EQ(DxfParamLookup(s), 0) << s;
        DxfParamString("v");
        DxfParamClearTargets();
    }
    EXPECT_STREQ(g_dxf_keys.stdfnt, "v");
    EXPECT_STREQ(g_dxf_keys.grpdes, "v");
}

TEST_F(ParamKeys, NamesAreMatchedExactly) {
    // Case, a trailing space, a prefix, the empty name and a name with extra $ signs all miss, so
    // only whole, exact names are found.
    for (const char* name : {"fillon", "FILLON ", "FILL", "$lim_lt", "", "GBR$PRESCL", "PLTSCALE", "$TOP$TOP$"}) {
        EXPECT_EQ(DxfParamLookup(name), -1) << name;
    }
    // A value without a target of its type changes nothing.
    ASSERT_EQ(DxfParamLookup("FILLON"), 0);
    // FILLON takes the 16-bit call, as the int table above shows, so these calls of the three
    // other types leave its default of 1 in place.
    DxfParamReal(0.0);
    DxfParamString("0");
    DxfParamInt32(0);
    EXPECT_EQ(g_dxf_keys.fillon, 1);
}

TEST_F(ParamKeys, LimitsArriveAsDatabaseUnitsAndMarkTheMask) {
    // At 1000 database units per user unit, a limit sent as the 32-bit integer 5000 is divided
    // down to 5.0 user units.
    g_dxf_el.dbu_per_uu = 1000.0;
    ASSERT_EQ(DxfParamLookup("$LIM_RG"), 0);
    DxfParamInt32(5000);
    EXPECT_DOUBLE_EQ(g_dxf_keys.lim_rg, 5.0);
    // Each limit and extent key owns one bit of g_dxf_param.given: $LIM_RG holds 0x4 and $EXT_BT
    // holds 0x80. The second bit is set by the lookup alone, before any value arrives.
    EXPECT_EQ(g_dxf_param.given, 0x4u);
    ASSERT_EQ(DxfParamLookup("$EXT_BT"), 0);
    EXPECT_EQ(g_dxf_param.given, 0x4u | 0x80u);
}

TEST_F(ParamKeys, ToolTableTakesCountPairs) {
    // TOOLCOUNT 2 allocates room for two width-height pairs, four zeros in all.
    ASSERT_EQ(DxfParamLookup("TOOLCOUNT"), 0);
    DxfParamInt16(2);
    ASSERT_TRUE(g_dxf_tools.allocated);
    EXPECT_EQ(g_dxf_tools.values, (std::vector<int32_t>{0, 0, 0, 0}));
    const int32_t pairs[][2] = {{10, 20}, {30, 40}, {50, 60}};
    // Three pairs are sent for two tools. TOOLWIDTH and TOOLHEIGHT fill the table in turn, so the
    // first two pairs give 10, 20, 30, 40, and the third finds the table full, with filled staying
    // at 4.
    for (const auto& p : pairs) {
        DxfParamClearTargets();
        ASSERT_EQ(DxfParamLookup("TOOLWIDTH"), 0);
        DxfParamInt32(p[0]);
        DxfParamClearTargets();
        ASSERT_EQ(DxfParamLookup("TOOLHEIGHT"), 0);
        DxfParamInt32(p[1]);
    }
    EXPECT_EQ(g_dxf_tools.values, (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(g_dxf_tools.filled, 4);
    EXPECT_EQ(g_dxf_keys.toolheight, 60) << "a height beyond the count is still stored";
}

TEST_F(ParamKeys, LongStringValuesAreCutToTheBuffer) {
    ASSERT_EQ(DxfParamLookup("$INSTLAY"), 0);
    // The 100 characters are cut to kDxfInsertLayerSize - 1, which leaves room for the terminator.
    DxfParamString(std::string(100, 'L').c_str());
    EXPECT_EQ(std::string(g_dxf_keys.instlay), std::string(kDxfInsertLayerSize - 1, 'L'));
}

TEST_F(ParamKeys, HeaderVarWritesItsPairAndReportsShortWrites) {
    TempDir dir;
    std::string path = dir.file("h._T0");
    BFILE* f = bfopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    int32_t i = 70;
    double d = 2.5;
    // Each successful call returns 0. The DXR_HEADER_* opcode chooses the form, and the value
    // comes through a pointer of the matching type.
    EXPECT_EQ(DxfPutHeaderVar(DXR_HEADER_STRING, 9, "$X", f), 0);
    EXPECT_EQ(DxfPutHeaderVar(DXR_HEADER_INT, 70, &i, f), 0);
    EXPECT_EQ(DxfPutHeaderVar(DXR_HEADER_REAL, 40, &d, f), 0);
    // The next write fails once, so the fourth call returns 8 and, by the size check below, adds
    // no bytes to the file.
    bfile_fail_nth(BfileFault::Write, 1);
    EXPECT_EQ(DxfPutHeaderVar(DXR_HEADER_INT, 70, &i, f), 8);
    bfile_fault_reset();
    (void)bfclose(f);
    // The file holds exactly the three records that succeeded, 68 bytes, and the walk finds their
    // three opcodes in order.
    EXPECT_EQ(read_file(path).size(), 4u + 4 + 32 + 4 + 4 + 4 + 4 + 4 + 8);
    EXPECT_EQ(opcodes(path), (std::vector<int>{DXR_HEADER_STRING, DXR_HEADER_INT, DXR_HEADER_REAL}));
}

// Through a whole conversion: the special names and the header pass-through.
TEST_F(ParamKeys, SpecialNamesAndHeaderPassThrough) {
    Gds g;
    // $R14 picks the R14 flavour. A name of the form NAME,code goes to the HEADER section as a 9
    // NAME tag followed by a tag of that group code carrying the value, as the checks below
    // expect.
    g.head().param_i16("$R14", 1).param_i16("$HEADVAR", 1).param_i16("$MYVAR,70", 5);
    // The lowercase fillon is not a key, so FILLON keeps its default of 1, which the last check
    // confirms.
    g.param_str("$MYNAME,1", "abc").param_real("$MYREAL,40", 1.5).param_i16("fillon", 0);
    g.begin("TOP").sref("F", 0, 0).end().endlib();
    Conversion run;
    ASSERT_EQ(run.convert(g), 0);
    Tags h = section(run.tags, "HEADER");
    auto inserts = entities(section(run.tags, "ENTITIES"), "INSERT");
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(value(inserts[0], 100), "AcDbEntity") << "$R14 chose the R14 flavour";
    auto at = std::find(h.begin(), h.end(), Tag{9, "$MYVAR"});
    ASSERT_NE(at, h.end());
    EXPECT_EQ(std::next(at)->first, 70);
    EXPECT_EQ(std::stoi(std::next(at)->second), 5);
    at = std::find(h.begin(), h.end(), Tag{9, "$MYNAME"});
    ASSERT_NE(at, h.end());
    EXPECT_EQ(*std::next(at), (Tag{1, "abc"}));
    at = std::find(h.begin(), h.end(), Tag{9, "$MYREAL"});
    ASSERT_NE(at, h.end());
    EXPECT_EQ(*std::next(at), (Tag{40, "1.5"}));
    EXPECT_EQ(g_dxf_keys.fillon, 1);
}

}  // namespace

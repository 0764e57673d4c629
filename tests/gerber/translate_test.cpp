// Per-file translation: the stream's file order, layer definitions, scan report, closing passes, failures and Cancel.
#include <cfloat>

#include "platform/dialog.h"
#include "resources/progress_dlg.h"
#include "services/paths.h"
#include "translate_support.h"

namespace {

using namespace trtest;

constexpr const char* kTwoDraws = "G04 two draws*\nX0Y0D02*\nD10*X1000Y0D01*\nX1000Y1000D01*\nM02*\n";

class Translate : public TranslateTest {};

TEST_F(Translate, StreamHoldsTheLibraryInFileOrder) {
    names_ = {"board.gbr", "b.x.gbr"};
    g_layer_names[0] = "top";
    g_layer_colors[0] = 5;
    g_layer_colors[1] = 3;
    ASSERT_EQ(run(kInchApt, {kTwoDraws, "%SRX2Y1I1.0J0*%\nX0Y0D02*D11*X500Y0D01*M02*\n"}), 0);
    const auto recs = read_stream("out.wmk");
    ASSERT_GE(recs.size(), 5u);
    EXPECT_EQ(recs[0].type, 0x00);  // HEADER
    EXPECT_EQ(recs[1].type, 0x01);  // BGNLIB
    EXPECT_EQ(recs[2].text, "OUT.WMK");
    EXPECT_EQ(recs.back().type, 0x04);  // ENDLIB
    EXPECT_EQ(std::filesystem::file_size("out.wmk") % 2048, 0u);

    // Top-level items in order, by kind and name.
    std::vector<std::string> order;
    for (const Elem& e : stream()) {
        if (e.type == 0x8A) {
            if (order.back() != "APERTURES") order.push_back("APERTURES");
            continue;
        }
        switch (e.type) {
        case 0x84: order.push_back("P " + e.name); break;
        case 0x90: order.push_back("L " + std::to_string(e.layer) + " " + std::to_string(e.ints.at(0)) + " " + e.value); break;
        case 0x05: order.push_back("S " + e.name); break;
        case 0x07: order.push_back("E"); break;
        case 0x09: order.push_back("PATH " + std::to_string(e.layer)); break;
        case 0x0B: order.push_back("AREF " + e.name); break;
        default: order.push_back("? " + std::to_string(e.type));
        }
    }
    const std::vector<std::string> expected = {
        "P GBR$PRESCL", "P $TOPSTR$", "L 1 5 top", "L 2 3 b",
        "P PLTSCALE", "P COMMAND_STRING", "P FILLON", "P MAXPEN", "P $R14", "P TOOLCOUNT",
        "S SR_0", "PATH 2", "E",  // the repeat ends with its input, before TOP
        "P $TOP$TOP$",
        "S TOP", "P $INSTLAY", "P SETCOLOR", "PATH 1", "APERTURES", "P FLASHCOUNT",
        "P $INSTLAY", "P SETCOLOR", "AREF SR_0", "P FLASHCOUNT",
        "P $LIM_LT", "P $LIM_TP", "P $LIM_RG", "P $LIM_BT",
        "P $BOX_LT", "P $BOX_TP", "P $BOX_RG", "P $BOX_BT", "E"};
    EXPECT_EQ(order, expected);
    const auto all = stream();
    EXPECT_EQ(param(all, "$TOPSTR$")->value, "TOP");
    EXPECT_EQ(param(all, "$INSTLAY")->value, "top");
}

TEST_F(Translate, LayerDefinitionsBeyondTheTablesGetColourZeroAndNoName) {
    write("job.apt", kInchApt);
    write("f0.gbr", kTwoDraws);
    ASSERT_EQ(add_input_file("f0.gbr"), 0);
    for (int i = 1; i < kLayerSlots + 2; ++i) ASSERT_EQ(add_input_file("n" + std::to_string(i) + ".gbr"), 0);
    g_layer_colors[kLayerSlots - 1] = 9;
    ASSERT_EQ(number_input_files(), 0);
    g_stream_path = "out.wmk";
    g_apt_scale = 1.0;
    ASSERT_EQ(ReadApertureFile("job.apt"), 0);
    std::string error;
    g_layer_index = 0;
    g_current_gerber = "f0.gbr";
    ASSERT_EQ(TranslateGerberFile(g_stream_path, "f0.gbr", "1", error), 0);
    EXPECT_EQ(error, "out.wmk");
    for (int pass : {kPassLimits, kPassFinish}) {
        g_layer_index = pass;
        ASSERT_EQ(TranslateGerberFile(g_stream_path, "f0.gbr", "1", error), 0);
    }
    const auto defs = of_type(stream(), 0x90);
    ASSERT_EQ(defs.size(), static_cast<std::size_t>(kLayerSlots + 2));
    EXPECT_EQ(defs[kLayerSlots - 1].ints.at(0), 9);
    EXPECT_EQ(defs[kLayerSlots - 1].value, "n1023");
    for (int i : {kLayerSlots, kLayerSlots + 1}) {
        EXPECT_EQ(defs[static_cast<std::size_t>(i)].layer, i + 1);
        EXPECT_EQ(defs[static_cast<std::size_t>(i)].ints.at(0), 0);
        EXPECT_EQ(defs[static_cast<std::size_t>(i)].value, "");
    }
    EXPECT_FALSE(temp_files_left());
}

// A block name no longer carries the layer: every layer's references find the one block of the
// aperture. A name already given, or one of the run's own structures, gets a suffix instead.
TEST(FlashBlockName, OneUniqueNamePerApertureForTheRun) {
    g_flash_names = {};
    struct Row {
        int32_t key;
        const char* custom;
        int layer;
        const char* name;
    };
    const std::string long_name(40, 'Q');
    const Row rows[] = {
        {0, nullptr, 3, "F_010"},
        {990, nullptr, 3, "F_1000"},
        {1500, nullptr, 3, "F_1510"},
        {1500, nullptr, 7, "F_1510"},  // the same key on a later layer
        {-5, nullptr, 3, "F_A15"},
        {-5, "", 12, "F_A15"},
        {7, "PAD", 3, "PAD"},
        {8, "PAD", 3, "PAD_2"},        // two apertures of one name
        {9, "pad", 3, "pad_3"},        // DXF readers fold case
        {10, "PAD", 3, "PAD_4"},
        {11, "TOP", 3, "TOP_2"},       // the run's own structures are never taken over
        {12, "SR_0", 3, "SR_0_2"},
        {13, "sr_17", 3, "sr_17_2"},
        {14, "$TOP$TOP$", 3, "$TOP$TOP$_2"},
        {15, "SR_X", 3, "SR_X"},
        {16, "F_1510", 3, "F_1510_2"},  // a user's name like a given one
        {17, "P D", 3, "P D"},
        {18, "P_D", 3, "P_D_2"},        // the same once the DXF side makes the blank legal
        {INT32_MIN, nullptr, 1, "F_A2147483658"},
        {INT32_MAX, nullptr, -1023, "F_2147483657"},
    };
    for (const Row& r : rows) {
        g_block_layer = r.layer;
        EXPECT_EQ(MakeFlashBlockName(r.key, r.custom), r.name) << r.key;
    }
    g_block_layer = 3;
    EXPECT_EQ(MakeFlashBlockName(5, long_name.c_str()), std::string(31, 'Q'));
    // Unique within the 31 characters the DXF side keeps.
    EXPECT_EQ(MakeFlashBlockName(5000, long_name.c_str()), std::string(29, 'Q') + "_2");
    g_block_layer = 0;
    g_flash_names = {};
}

TEST(RotationClasses, QuarterTurnsWithinTolerance) {
    const std::pair<double, int> rows[] = {
        {90.0, -1}, {90.0 + 5e-8, -1}, {-90.0 - 5e-8, -1}, {90.0 + 1e-6, 0}, {45.0, 0},
        {0.0, 1},   {180.0, 1},        {-180.0, 1},        {1e-8, 1},        {135.0, 0},
    };
    for (const auto& [deg, cls] : rows) EXPECT_EQ(RotationClass(deg), cls) << deg;
}

TEST_F(Translate, RotationIsSetAtTheFirstEntry) {
    g_rotation_deg = 90.0;
    ASSERT_EQ(run(kInchApt, {kTwoDraws}), 0);
    EXPECT_EQ(g_rotation_class, -1);
    EXPECT_NEAR(g_rotation_sin, 1.0, 1e-12);
    const auto paths = of_type(stream(), 0x09);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].xy, (std::vector<int32_t>{0, 0, 0, 10000, -10000, 10000}));
    EXPECT_NEAR(g_extents.max_y, 0.1 + 0.005, 1e-9);
    EXPECT_NEAR(g_extents.min_x, -0.1 - 0.005, 1e-9);
}

TEST_F(Translate, ScanReportListsEachImage) {
    // Two images of one file: the first ends where the second begins.
    const std::string first = "X0Y0D02*D10*X1000Y0D01*%SRX1Y2I0J0.5*%X1000Y1000D01*M00*\n";
    const std::string second = "X2000Y0D02*X3000Y0D01*M02*\n";
    write("job.apt", kInchApt);
    write("img.gbr", first + second);
    ASSERT_EQ(add_input_file("img.gbr"), 0);
    ASSERT_EQ(add_input_range("img.gbr", "B", static_cast<int32_t>(first.size())), 0);
    write("empty.gbr", "M02*\n");
    ASSERT_EQ(add_input_file("empty.gbr"), 0);
    g_scan_mode = 1;
    ASSERT_EQ(run_entries(), 0);
    const std::string scn = slurp(kScanReportName);
    EXPECT_EQ(scn.rfind(std::string(79, '*') + "\r\n  G E R B E R   F I L E S   I N F O R M A T I O N\r\n", 0), 0u);
    EXPECT_NE(scn.find("\r\n\r\nDate/Time:\t"), std::string::npos);
    EXPECT_NE(scn.find(":00\nGerber File:\timg.gbr  (" + std::to_string(first.size()) + " bytes)\r\n"),
              std::string::npos);
    EXPECT_NE(scn.find("Gerber File:\timg.gbr  (" + std::to_string(second.size()) + " bytes)\r\n"), std::string::npos);
    EXPECT_NE(scn.find("  Gerber units:\tinch\r\n"), std::string::npos);
    // First image: 0 .. 0.1 with the pen's half width, the repeat reaching 0.5 further up.
    EXPECT_NE(scn.find("  Extents Min:\t(-0.005,-0.005) inch\r\n"), std::string::npos) << scn;
    EXPECT_NE(scn.find("  Extents Max:\t(0.105,0.605) inch\r\n\r\n"), std::string::npos) << scn;
    // The image that draws nothing shows the reset box.
    char big[64];
    fmt_double(-DBL_MAX, 1e-10, big, sizeof big);
    EXPECT_NE(scn.find("Gerber File:\tempty.gbr  (5 bytes)\r\n  Gerber units:\tinch\r\n  Extents Min:\t(" +
                       std::string(big).substr(1)),
              std::string::npos);
    // The repeat ends with the first image; pointer keys change only after the file's last image.
    const auto all = stream();
    ASSERT_EQ(of_type(all, 0x0B).size(), 1u);
    EXPECT_EQ(of_type(all, 0x0B)[0].name, "SR_0");
    EXPECT_EQ(g_pointer_key_base, 4000);
}

// A failed scan leaves the earlier report whole and no temporary file; a link at
// the report's name stops the scan before anything is written through it.
TEST_F(Translate, ScanReportReplacesTheEarlierOneOnlyWhenComplete) {
    write(kScanReportName, "earlier report");
    g_scan_mode = 1;
    write("job.apt", kInchApt);
    write("f0.gbr", "X0Y0D02*D10*X1000Y0D01*M02*\n");
    ASSERT_EQ(add_input_file("f0.gbr"), 0);
    ASSERT_EQ(add_input_file("missing.gbr"), 0);
    EXPECT_NE(run_entries(), 0);
    EXPECT_EQ(slurp(kScanReportName), "earlier report");
    EXPECT_FALSE(temp_files_left());

    std::filesystem::remove(kScanReportName);
    write("victim.txt", "keep");
    std::filesystem::create_symlink("victim.txt", kScanReportName);
    reset();
    g_scan_mode = 1;
    EXPECT_EQ(run(kInchApt, {"X0Y0D02*D10*X1000Y0D01*M02*\n"}), ERR_WRITE);
    EXPECT_EQ(slurp("victim.txt"), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(kScanReportName));
    EXPECT_FALSE(temp_files_left());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_NE(boxes_.back().find("symbolic link"), std::string::npos) << boxes_.back();
    paths_reset_for_tests();
}

TEST_F(Translate, PointerKeyBaseChangesOnlyAtTheEndOfAFile) {
    const std::string first = "X0Y0D02*D10*X1000Y0D01*M00*\n";
    write("job.apt", kInchApt);
    write("img.gbr", first + "X0Y0D02*X5Y5D01*M02*\n");
    ASSERT_EQ(add_input_file("img.gbr"), 0);
    ASSERT_EQ(add_input_range("img.gbr", "B", static_cast<int32_t>(first.size())), 0);
    ASSERT_EQ(number_input_files(), 0);
    g_stream_path = "out.wmk";
    ASSERT_EQ(ReadApertureFile("job.apt"), 0);
    std::string error;
    g_layer_index = 0;
    g_next_entry_offset = static_cast<int32_t>(first.size());
    ASSERT_EQ(TranslateGerberFile("out.wmk", "img.gbr", "1", error), 0);
    EXPECT_EQ(g_pointer_key_base, 1000);
    g_layer_index = 1;
    g_entry_offset = g_next_entry_offset;
    g_next_entry_offset = 0;
    ASSERT_EQ(TranslateGerberFile("out.wmk", "img.gbr", "2", error), 0);
    EXPECT_EQ(g_pointer_key_base, 3000);
}

// A %SR that stands last before an image's M02 is pending when the image ends. Neither the next
// image of the same file nor a new file takes it up: each starts without it, and without the
// parameter changes pending (the polarity too).
TEST_F(Translate, RepeatPendingAtM02ReachesNeitherTheNextImageNorANewFile) {
    const std::string first = "X0Y0D02*D10*X1000Y0D01*%LPC*%%SRX3Y4I1.0J1.0*%M02*\n";
    const std::string second = "D11*X500Y500D03*M02*\n";
    for (bool range : {false, true}) {
        SCOPED_TRACE(range ? "next image of the file" : "new file");
        reset();
        write("job.apt", kInchApt);
        write("a.gbr", range ? first + second : first);
        write("b.gbr", second);
        ASSERT_EQ(add_input_file("a.gbr"), 0);
        if (range)
            ASSERT_EQ(add_input_range("a.gbr", "B", static_cast<int32_t>(first.size())), 0);
        else
            ASSERT_EQ(add_input_file("b.gbr"), 0);
        ASSERT_EQ(run_entries(), 0);
        const auto all = stream();
        EXPECT_EQ(of_type(all, 0x0B).size(), 0u);
        EXPECT_FALSE(g_interp.clear_polarity);
    }
}

TEST_F(Translate, PerEntryPassWritesNothing) {
    write("job.apt", kInchApt);
    write("f0.gbr", kTwoDraws);
    ASSERT_EQ(add_input_file("f0.gbr"), 0);
    ASSERT_EQ(number_input_files(), 0);
    ASSERT_EQ(ReadApertureFile("job.apt"), 0);
    std::string error;
    g_layer_index = 0;
    ASSERT_EQ(TranslateGerberFile("out.wmk", "f0.gbr", "1", error), 0);
    g_aperture_table[0].use_index = 7;
    const int64_t at = StreamWriteOffset();
    const int level = StreamLevel();
    g_layer_index = kPassPerEntry;
    ASSERT_EQ(TranslateGerberFile("out.wmk", "f0.gbr", "1", error), 0);
    EXPECT_EQ(StreamWriteOffset(), at);
    EXPECT_EQ(StreamLevel(), level);
    EXPECT_EQ(g_aperture_table[0].use_index, 0);
}

TEST_F(Translate, MissingSecondFileAbandonsTheStream) {
    names_ = {"a.gbr", "b.gbr"};
    write("job.apt", kInchApt);
    write("a.gbr", kTwoDraws);
    ASSERT_EQ(add_input_file("a.gbr"), 0);
    ASSERT_EQ(add_input_file("b.gbr"), 0);
    EXPECT_EQ(run_entries(), 2);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Error: Error occurred in opening gerber file 'b.gbr'."}));
    EXPECT_LT(StreamLevel(), 0);
    EXPECT_FALSE(temp_files_left());
    EXPECT_TRUE(std::filesystem::exists("out.wmk"));
}

TEST_F(Translate, UnwritableStreamIsError21AndLeavesNoTemporaryFile) {
    g_stream_path = "no/such/dir/out.wmk";
    EXPECT_EQ(run(kInchApt, {kTwoDraws}), ERR_WRITE);
    EXPECT_LT(StreamLevel(), 0);
    EXPECT_FALSE(temp_files_left());
}

// Presses Cancel at the n-th pump of the progress dialog.
struct CancelAt : platform::DialogBackend {
    int n = 0;
    int pumps = 0;
    void pumped(platform::Window w) override {
        if (++pumps == n) platform::press_button(w, resources::kIdCancel);
    }
};

TEST_F(Translate, CancelAtEveryPumpAbandonsTheStream) {
    // Enough blocks for the loop's own progress updates, and a repeat structure open.
    std::string big = "%SRX2Y2I1J1*%X0Y0D02*D10*";
    for (int i = 0; i < 10000; ++i) big += "X" + std::to_string(i % 2 ? 0 : 100) + "Y" + std::to_string(i) + "D01*";
    big += "M02*\n";
    bool completed = false;
    for (int n = 1; n < 200 && !completed; ++n) {
        reset();
        std::filesystem::remove("out.wmk");
        CancelAt backend;
        backend.n = n;
        platform::set_dialog_backend(&backend);
        g_progress_dlg = progress_create();
        ASSERT_NE(g_progress_dlg, nullptr);
        int r = run(kInchApt, {big, kTwoDraws});
        progress_destroy(g_progress_dlg);
        g_progress_dlg = nullptr;
        platform::set_dialog_backend(nullptr);
        if (r == 0) {
            completed = true;
            EXPECT_GT(n, 3);
        } else {
            EXPECT_EQ(r, -1) << n;
            EXPECT_LT(StreamLevel(), 0) << n;
        }
        EXPECT_FALSE(temp_files_left()) << n;
    }
    EXPECT_TRUE(completed);
}

}  // namespace

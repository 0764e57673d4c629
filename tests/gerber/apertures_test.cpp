// Aperture table and loader: slots, keyed records, sizes, custom files, flash and unit settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "helpers.h"
#include "platform/msgbox.h"

namespace {

class Table : public ::testing::Test {
protected:
    // The loader's warnings go to a run log in the current directory: the test's own.
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        InitGerberReader();
        InitApertureTable();
        g_apt_scale = 1.0;
        g_apt_job_dir = "/jobs";
        g_flash_blocks = 1;
    }
    void TearDown() override {
        FreeApertureTable();
        InitApertureTable();
        InitGerberReader();
        std::filesystem::current_path(old_cwd_);
    }
    int load_text(const std::string& text) { return ReadApertureFile(dir_.write("t.apt", text).c_str()); }
    const Aperture& rec(int i) const { return g_aperture_table[static_cast<size_t>(i)]; }
    TempDir dir_;
    std::filesystem::path old_cwd_;
};

TEST_F(Table, SlotRules) {
    ASSERT_EQ(ReadApertureFile(fixture("slots-and-shapes.apt").c_str()), 0);
    EXPECT_EQ(rec(0).shape, kShapeRound);
    EXPECT_EQ(rec(0).size_x, 500);
    EXPECT_EQ(rec(0).size_y, 500);
    EXPECT_EQ(rec(9989).shape, kShapeSquare);
    EXPECT_EQ(rec(9989).size_y, 200);
    // A line for D10000 no longer replaces the built-in filled area: it is refused with a warning.
    EXPECT_EQ(rec(9990).shape, kShapePoex);
    EXPECT_EQ(rec(9990).size_x, 0);
    EXPECT_EQ(rec(9991).shape, kShapePoin);
    // keyed run in key order: A12 (-2), A10 (0), then D10002, D10003, D10004
    const int32_t keys[] = {-2, 0, 9992, 9993, 9994};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rec(kKeyedFirst + k).key, keys[k]) << k;
    EXPECT_EQ(rec(kKeyedFirst + 5).shape, kShapeFree);
    ASSERT_NE(FindAperture(9992), nullptr);
    EXPECT_EQ(FindAperture(9992)->size_x, 300);
    EXPECT_EQ(FindAperture(9995), nullptr);  // the rejected D10005
    EXPECT_EQ(FindAperture(1), nullptr);     // A9
    EXPECT_EQ(FindAperture(9994)->tool_flag, 1);
    EXPECT_EQ(rec(8).tool_flag, 0);  // main slots never get the flag
    EXPECT_EQ(rec(8).tool_code, 12);
    EXPECT_DOUBLE_EQ(rec(8).tool_size, 0.5);
    EXPECT_EQ(rec(8).tool_number, -1);
}

TEST_F(Table, SizesInFileUnits) {
    ASSERT_EQ(ReadApertureFile(fixture("slots-and-shapes.apt").c_str()), 0);
    struct Row {
        int index, shape, x, y, s3, s4;
    };
    const Row rows[] = {
        {1, kShapeThermal, 500, 300, 100, 450},
        {2, kShapeThermal, 500, 325, 125, 0},
        {3, kShapeThermal, 500, 325, 125, 0},
        {4, kShapeDonut, 600, 200, 0, 0},
        {5, kShapeRect, 200, 100, 0, 0},
        {6, kShapePoex, 0, 0, 0, 0},
        {7, kShapeRound, 200, 200, 0, 0},  // redefined: nothing of the Thermal is left
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(rec(r.index).shape, r.shape);
        EXPECT_EQ(rec(r.index).size_x, r.x);
        EXPECT_EQ(rec(r.index).size_y, r.y);
        EXPECT_EQ(rec(r.index).size_3, r.s3);
        EXPECT_EQ(rec(r.index).size_4, r.s4);
    }
    // The same sizes in another format scale with its decimals; a gap larger than the outer swaps.
    ASSERT_EQ(load_text("FORMAT 2.5\nD10 0.05 d Round\nD11 0.05 d Thermal 0.02 0.01,0.03\n"), 0);
    EXPECT_EQ(rec(0).size_x, 5000);
    EXPECT_EQ(rec(1).size_x, 3000);
    EXPECT_EQ(rec(1).size_3, 2000);
}

// Sizes finer than the format: the int32 fields are rounded, what is drawn keeps the file's value.
TEST_F(Table, ExactSizesBesideTheRoundedOnes) {
    ASSERT_EQ(load_text("FORMAT 2.3\nMACFILE /jobs/m.gbr\n"
                        "D10 0.085433 d Round\n"
                        "D11 0.0605 d Rect 0.0605 0.0313\n"
                        "D12 0.05 d Donut 0.0412 0.085433\n"
                        "D13 0.0854 d Thermal 0.0854 0.0506,0.0152,45\n"
                        "D14 0.0854 d Thermal 0.0854\n"
                        "D15 0.0854 d Thermal 0.0854 0.0852,0.01\n"
                        "D16 0.0605 d Square 0.0605 0.0313\n"
                        "D17 IMG c Custom @0 0.0605\n"
                        "D18 PAD c Custom pad.gbr 0 ( T3 )\n"),
              0);
    struct Row {
        int index;
        int32_t x, y, s3;
        double ex, ey, e3;
    };
    const Row rows[] = {
        {0, 85, 85, 0, 85.433, 85.433, 0},
        {1, 61, 31, 0, 60.5, 31.3, 0},
        {2, 85, 41, 0, 85.433, 41.2, 0},  // inner given first: swapped
        {3, 85, 51, 15, 85.4, 50.6, 15.2},
        {4, 85, 56, 21, 85.4, 0.65 * 85.4, 0.25 * 85.4},  // the defaults from the exact outer size
        // An inner size that rounds to the outer one is still a size of its own, with its gap.
        {5, 85, 85, 10, 85.4, 85.2, 10},
        {6, 61, 61, 0, 60.5, 60.5, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const Aperture& a = rec(r.index);
        EXPECT_EQ(a.size_x, r.x);
        EXPECT_EQ(a.size_y, r.y);
        EXPECT_EQ(a.size_3, r.s3);
        EXPECT_NEAR(a.exact_x, r.ex, 1e-9);
        EXPECT_NEAR(a.exact_y, r.ey, 1e-9);
        EXPECT_NEAR(a.exact_3, r.e3, 1e-9);
    }
    EXPECT_EQ(rec(3).size_4, 450);
    // An image's size is a size; a custom file's id and orientation are codes and stay whole.
    const Aperture* img = FindAperture(-(7 + 1000));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->size_y, 61);
    EXPECT_NEAR(img->exact_y, 60.5, 1e-9);
    EXPECT_EQ(img->exact_x, img->size_x);
    EXPECT_EQ(rec(8).size_y, 3);
    EXPECT_EQ(rec(8).exact_y, 3.0);
    EXPECT_EQ(rec(8).exact_x, rec(8).size_x);
}

TEST_F(Table, KeyedInsertKeepsOrder) {
    const int32_t sorted[] = {-10, -3, 7, 50, 1000};
    for (int32_t k : {50, -3, 7, 50, 1000, -10, 7}) {
        Aperture* a = InsertAperture(k);
        ASSERT_NE(a, nullptr);
        a->shape = kShapeRound;
        a->size_x = k;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rec(kKeyedFirst + i).key, sorted[i]);
    EXPECT_EQ(FindAperture(7)->size_x, 7);
    EXPECT_EQ(InsertAperture(7), FindAperture(7));
    EXPECT_EQ(FindAperture(8), nullptr);
}

TEST_F(Table, KeyedRegionFull) {
    for (int i = kKeyedFirst; i < kApertureRecords; ++i) {
        Aperture* a = InsertAperture(i);
        ASSERT_NE(a, nullptr);
        a->shape = kShapeRound;
    }
    EXPECT_EQ(InsertAperture(0), nullptr);
    EXPECT_EQ(InsertAperture(kApertureRecords + 5), nullptr);
    EXPECT_NE(InsertAperture(kKeyedFirst), nullptr);  // an existing key is still found
}

TEST_F(Table, CustomFilesAndPointers) {
    ASSERT_EQ(ReadApertureFile(fixture("custom-files.apt").c_str()), 0);
    EXPECT_EQ(rec(0).shape, kShapeCustom);
    EXPECT_EQ(rec(0).name, "PADA");
    EXPECT_EQ(rec(0).size_x, 1);
    EXPECT_EQ(rec(0).size_y, 2);
    EXPECT_EQ(rec(1).size_x, 1);
    ASSERT_NE(FindCustomFile(1), nullptr);
    EXPECT_EQ(FindCustomFile(1)->path, "/custom/pad.gbr");
    EXPECT_EQ(FindCustomFile(1)->key_offset, 300);
    EXPECT_EQ(rec(2).size_x, 2);
    EXPECT_EQ(FindCustomFile(2)->orientation, 3);
    EXPECT_EQ(rec(3).shape, kShapePointer);
    EXPECT_EQ(rec(4).shape, kShapePointer);
    EXPECT_EQ(rec(5).shape, kShapePointer);
    Aperture* img = FindAperture(-(5 + 1000));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->shape, kShapeCustom);
    EXPECT_EQ(img->name, "IMG");
    EXPECT_EQ(img->size_y, 5000);
    CustomFile* mac = FindCustomFile(img->size_x);
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->path, "/jobs/macros.gbr");
    EXPECT_EQ(mac->orientation, 1);
    EXPECT_EQ(mac->start_offset, 1234);
    EXPECT_EQ(FindCustomFile(rec(6).size_x)->path, "/abs/dir/x.gbr");
    EXPECT_EQ(FindCustomFile(rec(7).size_x)->path, "/custom/y.gbr");
    EXPECT_EQ(g_custom_files->id, 5);
    EXPECT_EQ(FindCustomFile(99), nullptr);
    // Without CUSTOMDIR the first bare name stays bare, and CUSTOMDIR becomes ".".
    InitApertureTable();
    ASSERT_EQ(load_text("D10 A c Custom a.gbr\nD11 B c Custom b.gbr\n"), 0);
    EXPECT_EQ(FindCustomFile(rec(0).size_x)->path, "a.gbr");
    EXPECT_EQ(FindCustomFile(rec(1).size_x)->path, "./b.gbr");
    EXPECT_STREQ(AptValue(kAptCustomDir), ".");
}

TEST_F(Table, AddCustomFileRules) {
    EXPECT_EQ(AddCustomFile("/a/p.gbr", 0, 0, 0), 1);
    EXPECT_EQ(AddCustomFile("/a/p.gbr", 0, 0, 0), 1);
    EXPECT_EQ(AddCustomFile("/a/P.gbr", 0, 0, 0), 2);  // paths are case-sensitive here
    EXPECT_EQ(AddCustomFile("/a/p.gbr", 7, 0, 0), 1);
    EXPECT_EQ(FindCustomFile(1)->key_offset, 7);
    EXPECT_EQ(AddCustomFile("/a/p.gbr", -1, 0, 0), 3);  // -1: always a new entry, offset 0
    EXPECT_EQ(FindCustomFile(3)->key_offset, 0);
    InitApertureTable();
    EXPECT_EQ(g_custom_files, nullptr);
}

TEST_F(Table, FlashSetting) {
    struct Row {
        const char* line;
        int blocks, fill;
    };
    const Row rows[] = {
        {"FLASH off\n", 0, 1}, {"FLASH tff\n", 0, 0}, {"FLASH on\n", 1, 1},
        {"FLASH on2\n", 1, 0}, {"", 1, 2},  {"FLASH ON\n", 1, 2},
    };
    for (const Row& r : rows) {
        g_flash_blocks = 1;
        ASSERT_EQ(load_text(r.line), 0);
        EXPECT_EQ(g_flash_blocks, r.blocks) << r.line;
        EXPECT_EQ(g_fill_mode, r.fill) << r.line;
    }
    // "anything else" keeps what an earlier load set
    ASSERT_EQ(load_text("FLASH off\n"), 0);
    ASSERT_EQ(load_text("FLASH xx\n"), 0);
    EXPECT_EQ(g_flash_blocks, 0);
    EXPECT_EQ(g_fill_mode, 2);
}

TEST_F(Table, DatabaseUnitFromScaleAndFormat) {
    struct Row {
        const char* format;
        double scale, db_unit, factor;
    };
    const Row rows[] = {
        {"3.4", 1, 0.00001, 10}, {"3.4", 10, 0.0001, 10}, {"3.4", 25, 0.0001, 25},
        {"2.4", 20, 0.0001, 20}, {"2.5", 1, 0.000001, 10}, {"3.4", 0.5, 0.00001, 5},
        {"3.4", 100, 0.001, 10},
        // a format the reader cannot take falls back to 3.4 for sizes, coordinates and units alike
        {"2.8", 1, 0.00001, 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format << " scale " << r.scale);
        InitGerberReader();
        g_apt_scale = r.scale;
        ASSERT_EQ(load_text(std::string("FORMAT ") + r.format + "\nD10 0.05 d Round ( T1 0.5 )\n"), 0);
        EXPECT_NEAR(g_db_unit, r.db_unit, r.db_unit * 1e-9);
        EXPECT_NEAR(g_load_file_to_db, r.factor, 1e-9);
        EXPECT_DOUBLE_EQ(g_thermal_bar, 0.015 * r.scale);
        EXPECT_DOUBLE_EQ(rec(0).tool_size, 0.5 * r.scale);
        // one unit for all geometry: an aperture and a coordinate of the same length agree
        EXPECT_EQ(rec(0).size_x, static_cast<int32_t>(0.05 * g_dec_scale + 0.5));
        EXPECT_DOUBLE_EQ(g_db_unit * g_load_file_to_db, r.scale / g_dec_scale);
    }
    EXPECT_EQ(g_dec_scale, 10000);
}

TEST_F(Table, ReaderDefaultsFromTheFile) {
    ASSERT_EQ(load_text("SUPPRESS TRAILING\nCIRANG 90\nABSOLUTE off\n"), 0);
    EXPECT_EQ(g_zero_pad, 1);
    EXPECT_EQ(g_default_multi_quadrant, 0);
    EXPECT_EQ(g_default_absolute, 0);
    ASSERT_EQ(load_text("SUPPRESS LEADING\n"), 0);
    EXPECT_EQ(g_zero_pad, 0);
    EXPECT_EQ(g_default_multi_quadrant, 1);
    EXPECT_EQ(g_default_absolute, 1);
}

TEST_F(Table, MissingFileGivesOneAndNoMessage) {
    int boxes = 0;
    platform::set_message_recorder([&](const std::string&, const std::string&, platform::MsgIcon) { ++boxes; });
    EXPECT_EQ(ReadApertureFile((dir_.path() + "/none.apt").c_str()), 1);
    EXPECT_EQ(ReadApertureFile(nullptr), 1);
    platform::set_message_recorder({});
    EXPECT_EQ(boxes, 0);
}

TEST_F(Table, FreeAndConvert) {
    ASSERT_EQ(load_text("D10 N f Round 0.1\nD11 0.05 d Rect 0.1 0.2\nD12 X c Custom a.gbr\n"), 0);
    ConvertApertureUnits(1);
    EXPECT_EQ(rec(0).size_x, 25400);
    EXPECT_EQ(rec(1).size_y, 50800);
    EXPECT_NEAR(rec(1).exact_y, 50800, 1e-9);
    EXPECT_EQ(rec(2).size_x, 1);  // Custom untouched
    ConvertApertureUnits(0);
    EXPECT_EQ(rec(0).size_x, 1000);
    FreeApertureTable();
    EXPECT_EQ(rec(0).shape, kShapeFree);
    EXPECT_TRUE(rec(0).name.empty());
    EXPECT_EQ(rec(0).size_x, 0);
    EXPECT_EQ(rec(0).exact_x, 0.0);
    EXPECT_EQ(rec(0).tool_number, -1);
}

}  // namespace

namespace {

// Found by the aperture-file fuzzer: an '@' image of a D-code near 2^31 has no key.
TEST(TableLimits, HugeDcodesAndImageKeys) {
    TempDir dir;
    InitGerberReader();
    InitApertureTable();
    std::string p = dir.write("h.apt", "D2147483647 X c Custom @5\nD99999999999999999999 0.01 d Round\nD10 0.01 d Round\n");
    ASSERT_EQ(ReadApertureFile(p.c_str()), 0);
    Aperture* a = FindAperture(INT32_MAX - 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shape, kShapeRound);  // the saturated number: the later line replaced the pointer
    EXPECT_EQ(g_aperture_table[0].size_x, 100);
    FreeApertureTable();
    InitApertureTable();
}

}  // namespace

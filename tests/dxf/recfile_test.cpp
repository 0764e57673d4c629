// The record-file table and the field writers and readers that both passes share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/dxf/play_support.h"

using namespace playtest;

namespace {

TEST(Recfile, NameFieldsAreCutAndPaddedAndStringsEndWithNul) {
    DxrRecord r(DXR_BLOCK);
    r.name("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").f64(1).f64(2);
    // The op takes 4 bytes, the name field a fixed 32 and each double 8, so 52 bytes. The
    // 36-letter name keeps only its first 31 letters, with a NUL at offset 35.
    ASSERT_EQ(r.size(), 4u + 32u + 16u);
    EXPECT_EQ(std::memcmp(r.data() + 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 31), 0);
    EXPECT_EQ(r.data()[4 + 31], 0);
    DxrRecord s(DXR_COMMENT);
    s.str("hi");
    // A string field has no fixed width: "hi" takes its two bytes plus a NUL at offset 6, right
    // after the 4-byte op, whose first byte holds the op value.
    EXPECT_EQ(s.size(), 4u + 3u);
    EXPECT_EQ(s.data()[0], DXR_COMMENT);
    EXPECT_EQ(s.data()[6], 0);
}

// A name gathered in a record and one written field by field give the same
// bytes for every length around the cut (and none); a name that no longer
// fits fails the record.
TEST(Recfile, GatheredNamesMatchTheFieldWriter) {
    TempDir d;
    const std::string letters(40, 'n');
    // len -1 passes a null name; 0 to 40 cover names below, at and past the 31 letters a name
    // field keeps.
    for (int len = -1; len <= 40; ++len) {
        SCOPED_TRACE(len);
        std::string text = len < 0 ? "" : letters.substr(0, static_cast<size_t>(len));
        // The letters cycle through A to Z, so each position differs from its neighbours.
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
        const char* arg = len < 0 ? nullptr : text.c_str();
        DxrRecord r(DXR_LAYER);
        // The length follows the name as an int, so a name field of the wrong width shifts it and
        // the byte comparison fails.
        r.name(arg).i32(len);
        BfilePtr f(bfopen(d.file("n._T0").c_str(), "w+b"));
        ASSERT_NE(f, nullptr);
        // Each writer returns 0 on success, so the OR of the three is 0 only if every write
        // succeeded.
        ASSERT_EQ(dxr_put_i32(f.get(), DXR_LAYER) | dxr_put_name(f.get(), arg) | dxr_put_i32(f.get(), len), 0);
        f.reset();
        const std::string streamed = dxftest::read_file(d.file("n._T0"));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), r.size()), streamed);
    }
    DxrRecord full(DXR_COMMENT);
    // 4 op bytes plus 16360 letters and a NUL make 16365 bytes, 19 short of 16384. A 32-byte name
    // field would pass 16384, so the name is not added, the size stays, and put reports the failed
    // record with 1.
    full.str(std::string(16384 - 4 - 20, 'x').c_str());
    EXPECT_EQ(full.size(), 16384u - 19u);
    full.name("late");
    EXPECT_EQ(full.size(), 16384u - 19u);
    BfilePtr g(bfopen(d.file("g._T0").c_str(), "w+b"));
    EXPECT_EQ(full.put(g.get()), 1);
}

TEST(Recfile, FixedPayloadsMatchTheLayoutTableAndFitThePlayersFields) {
    // A layout has one letter per fixed field: i a 4-byte int, d an 8-byte double, n a 32-byte
    // name.
    for (const DxrInfo& info : kDxrTable) {
        int ints = 0, doubles = 0, names = 0;
        for (char c : info.layout) {
            ints += c == 'i';
            doubles += c == 'd';
            names += c == 'n';
        }
        EXPECT_LE(ints, 4) << info.name;
        EXPECT_LE(doubles, 8) << info.name;
        EXPECT_LE(names, 1) << info.name;
        EXPECT_EQ(dxr_fixed_bytes(info.layout), 4 * ints + 8 * doubles + 32 * names) << info.name;
        // An entry is of kind Played exactly when its name starts with DXR_.
        EXPECT_EQ(info.kind == DxrKind::Played, info.name.starts_with("DXR_")) << static_cast<int>(info.op);
    }
    // 64 is the highest op with an entry; 65 and -1 both give null.
    EXPECT_EQ(dxr_info(64)->op, DXR_XDATA_INT);
    EXPECT_EQ(dxr_info(65), nullptr);
    EXPECT_EQ(dxr_info(-1), nullptr);
}

TEST(Recfile, WritersAndReadersAgreeOnEveryFieldKind) {
    TempDir d;
    BfilePtr f(bfopen(d.file("r._T0").c_str(), "w+b"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dxr_put_i32(f.get(), -7), 0);
    EXPECT_EQ(dxr_put_f64(f.get(), 0.1), 0);
    EXPECT_EQ(dxr_put_name(f.get(), "LAYER"), 0);
    EXPECT_EQ(dxr_put_string(f.get(), "text"), 0);
    // The string "text" takes 5 bytes with its NUL.
    EXPECT_EQ(bfsize(f.get()), 4 + 8 + 32 + 5);
    ASSERT_EQ(bfrewind(f.get()), 0);
    int32_t i = 0;
    double x = 0;
    char name[kDxrNameSize];
    EXPECT_EQ(dxr_get_i32(f.get(), i), 0);
    EXPECT_EQ(dxr_get_f64(f.get(), x), 0);
    EXPECT_EQ(dxr_get_name(f.get(), name), 0);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(x, 0.1);
    EXPECT_STREQ(name, "LAYER");
    char buf[16];
    // The read gives back the 4 characters read, not counting the NUL.
    EXPECT_EQ(DxfReadString(buf, 16, f.get()), 4);
    // At the end of the file the reader gives 2, not the 0 of success.
    EXPECT_EQ(dxr_get_i32(f.get(), i), 2);
    // The next write fails, and each writer reports it with 1.
    bfile_fail_nth(BfileFault::Write, 1);
    EXPECT_EQ(dxr_put_i32(f.get(), 1), 1);
    DxrRecord r(DXR_POINT);
    r.f64(0).f64(0);
    bfile_fail_nth(BfileFault::Write, 1);
    EXPECT_EQ(r.put(f.get()), 1);
    // The fault setting outlives the test unless it is reset here.
    bfile_fault_reset();
}

}  // namespace

// Byte-exact encodings of the stream writer: reals, framing, time stamps, units, rounding.
#include "stream_fixture.h"

#include <cmath>

#include "stream/levels.h"

namespace {

// One table row: the double given to real8 and the eight bytes it must return, compared as a whole
// so that the sign, the exponent and every fraction byte all count.
struct RealCase {
    double value;
    std::vector<uint8_t> bytes;
};

class RealEncoding : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealEncoding, KnownBytes) {
    EXPECT_EQ(real8(GetParam().value), GetParam().bytes) << GetParam().value;
}

// The rows cover exact powers of 16, a value that is not exact in hex (0.001), and the inputs that
// give eight zero bytes: both signed zeros, NaN and 1e-21. Together with SmallestNonZero, this
// places the point where real8 gives zero somewhere between 1e-21 and 3e-20.
INSTANTIATE_TEST_SUITE_P(
    Worked, RealEncoding,
    ::testing::Values(RealCase{1.0, {0x41, 0x10, 0, 0, 0, 0, 0, 0}},
                      RealCase{360.0, {0x43, 0x16, 0x80, 0, 0, 0, 0, 0}},
                      RealCase{-2.5, {0xC1, 0x28, 0, 0, 0, 0, 0, 0}},
                      RealCase{0.5, {0x40, 0x80, 0, 0, 0, 0, 0, 0}},
                      RealCase{0.001, {0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xF0}},
                      RealCase{16.0, {0x42, 0x10, 0, 0, 0, 0, 0, 0}},
                      RealCase{0.0625, {0x40, 0x10, 0, 0, 0, 0, 0, 0}},
                      RealCase{1e-21, {0, 0, 0, 0, 0, 0, 0, 0}},
                      RealCase{-0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
                      RealCase{0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
                      RealCase{std::nan(""), {0, 0, 0, 0, 0, 0, 0, 0}},
                      // Beyond 16^63 the largest magnitude stands in, keeping the sign.
                      RealCase{-HUGE_VAL, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));

TEST(RealEncoding, SmallestNonZero) {
    auto b = real8(3e-20);
    EXPECT_NE(b, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(b[0], 0x40 - 16);  // 3e-20 = m * 16^-16 with m in [1/16, 1)
}

TEST(RealEncoding, FractionAlwaysNormalised) {
    // Around each power of 16 the fraction's leading hex digit is never 0.
    for (int e = -15; e <= 15; ++e) {
        // The values sit just below, at and just above 16^e, where the exponent steps. A fraction
        // normalised on the wrong side of the step would start with a zero hex digit.
        for (double f : {1.0 - 1e-15, 1.0, 1.0 + 1e-15}) {
            double v = std::ldexp(f, 4 * e);
            auto b = real8(v);
            EXPECT_NE(b[1] & 0xF0, 0) << v;
            uint64_t m = 0;
            for (int i = 1; i < 8; ++i) m = (m << 8) | b[i];
            // Decodes the bytes as m times 2^(4*(exponent-64)-56), where m is the seven fraction
            // bytes. For 1.0 the bytes 41 10 00 ... give exponent 1 and m = 2^52, so 2^52 *
            // 2^(4-56) = 1. Equality means the round trip is exact.
            EXPECT_EQ(std::ldexp(static_cast<double>(m), 4 * ((b[0] & 0x7F) - 64) - 56), v);
        }
    }
}

// -2 becomes FF FE: two's complement with the most significant byte first. The same buffer is
// reused, and each 32-bit write overwrites all four bytes.
TEST(IntEncoding, BigEndian) {
    uint8_t b[4];
    StreamPutInt16(-2, b);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFE);
    StreamPutInt32(0x12345678, b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    StreamPutInt32(-1, b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

using HeaderTest = StreamTest;

// Opening a library and ending it at once leaves only the header records and ENDLIB, hence
// kHeaderRecords + 1. Each header record's data is then matched against the arguments.
TEST_F(HeaderTest, LibraryHeaderRecords) {
    ASSERT_EQ(StreamOpenLibrary((dir_ + "/board.wmk").c_str(), "MM", 0.0001), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(dir_ + "/board.wmk");
    auto recs = split_records(bytes);
    ASSERT_EQ(recs.size(), kHeaderRecords + 1);
    EXPECT_EQ(types_of(recs), (std::vector<int>{0x00, 0x01, 0x02, 0x84, 0x2B, 0x19, 0x1D, 0x84, 0x03, 0x04}));
    EXPECT_EQ(recs[0].data, (std::vector<uint8_t>{0, 3}));
    // Both time stamps: 4, 12, 6, 9, 5, 7.
    std::vector<uint8_t> stamp = {0, 4, 0, 12, 0, 6, 0, 9, 0, 5, 0, 7};
    std::vector<uint8_t> twice = stamp;
    twice.insert(twice.end(), stamp.begin(), stamp.end());
    EXPECT_EQ(recs[1].data_type, 2);
    // The 24 data bytes hold the same six two-byte fields twice, each field big-endian.
    EXPECT_EQ(recs[1].data, twice);
    // The name is the upper-cased last part of the path, so board.wmk becomes BOARD.WMK. The final
    // data byte is left out here because it is the pad.
    EXPECT_EQ(std::string(recs[2].data.begin(), recs[2].data.end() - 1), "BOARD.WMK");
    // Odd name: padded with one zero byte, the length counts it.
    EXPECT_EQ(bytes[6 + 28 + 1], 14);
    EXPECT_EQ(recs[2].data.back(), 0);
    EXPECT_EQ(std::string(recs[5].data.begin(), recs[5].data.end()), "GBR$PRESCL");
    EXPECT_EQ(recs[6].data, (std::vector<uint8_t>{0, 1}));
    // The units data is two reals: the database unit as given, then that unit multiplied by the
    // metres per user unit of "MM" (0.001).
    std::vector<uint8_t> units = real8(0.0001);
    auto m = real8(0.001 * 0.0001);  // 1e-7 as the product gives it
    units.insert(units.end(), m.begin(), m.end());
    EXPECT_EQ(recs[8].data_type, 5);
    EXPECT_EQ(recs[8].data, units);
}

TEST_F(HeaderTest, LibraryNameEvenLengthHasNoPad) {
    ASSERT_EQ(StreamOpenLibrary((dir_ + "/a.wmk1").c_str(), "MM", 1), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto recs = split_records(read_file_bytes(dir_ + "/a.wmk1"));
    EXPECT_EQ(std::string(recs[2].data.begin(), recs[2].data.end()), "A.WMK1");
}

struct UnitCase {
    const char* unit;
    double metres;
};

class UnitNames : public StreamTest, public ::testing::WithParamInterface<UnitCase> {};

// With a database unit of 1.0 the second real equals the metres per user unit itself. So bytes 8
// to 16 of record 8 must equal real8 of the table's value.
TEST_P(UnitNames, MetresPerUserUnit) {
    ASSERT_EQ(StreamOpenLibrary(path_.c_str(), GetParam().unit, 1.0), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto recs = split_records(read_file_bytes(path_));
    ASSERT_GT(recs.size(), 8u);
    std::vector<uint8_t> want = real8(GetParam().metres);
    EXPECT_EQ(std::vector<uint8_t>(recs[8].data.begin() + 8, recs[8].data.end()), want) << GetParam().unit;
}

// Named units match only in upper case. A string that reads as a number is taken as metres, even
// with text after it, as "0.5cubits" shows. Lower case, an unknown name, "0", "inf" and "0x10" all
// give 2.54e-5.
INSTANTIATE_TEST_SUITE_P(Table, UnitNames,
                         ::testing::Values(UnitCase{"INCH", 0.0254}, UnitCase{"2.54E-2", 0.0254},
                                           UnitCase{"MM", 0.001}, UnitCase{"UINCH", 2.54e-8},
                                           UnitCase{"YARD", 0.9144}, UnitCase{"ABC", 2.54e-5},
                                           UnitCase{"0", 2.54e-5}, UnitCase{"mm", 2.54e-5},
                                           UnitCase{"inf", 2.54e-5}, UnitCase{"0x10", 2.54e-5},
                                           UnitCase{"0.5cubits", 0.5}));

// A zero database unit returns 1, yet the library stays open at level 0. Ending it still writes
// every header record, with both unit reals all zeros.
TEST_F(HeaderTest, ZeroDatabaseUnitFailsButWritesHeader) {
    EXPECT_EQ(StreamOpenLibrary(path_.c_str(), "MM", 0.0), 1);
    EXPECT_EQ(StreamLevel(), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto recs = split_records(read_file_bytes(path_));
    ASSERT_EQ(recs.size(), kHeaderRecords + 1);
    EXPECT_EQ(recs[8].data, std::vector<uint8_t>(16, 0));
}

// The directory does not exist, so no library opens. The level stays -1 and a later structure call
// is refused.
TEST_F(HeaderTest, UncreatableStreamFails) {
    EXPECT_EQ(StreamOpenLibrary((dir_ + "/missing/out.wmk").c_str(), "MM", 1.0), 1);
    EXPECT_EQ(StreamLevel(), -1);
    EXPECT_EQ(StreamBeginStructure("TOP"), 1);
}

TEST_F(HeaderTest, RecordFramingPadsOddStrings) {
    open_library();
    int32_t v = 0;
    ASSERT_EQ(StreamParameter("ABCDE", kParamInt32, &v), 0);   // STRING of 5
    ASSERT_EQ(StreamParameter("ABCDEF", kParamInt32, &v), 0);  // STRING of 6
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(path_);
    // Find both STRING records in the raw bytes and check their lengths and pads.
    auto find = [&](const char* s) {
        std::string text(bytes.begin(), bytes.end());
        return text.find(s);
    };
    // Each match lies 4 bytes into its record, past the two length bytes, the record type and the
    // data type. The first match of "ABCDE" is the 5-character record, because it is written
    // before "ABCDEF".
    size_t five = find("ABCDE") - 4;
    // Length 10 = 4 header bytes + 5 characters + 1 zero pad, and the pad sits at offset 4 + 5 =
    // 9.
    EXPECT_EQ(bytes[five + 1], 10);
    EXPECT_EQ(bytes[five + 2], 0x19);
    EXPECT_EQ(bytes[five + 9], 0);
    size_t six = find("ABCDEF") - 4;
    // Six characters are already even: 4 + 6 = 10 with no pad, so the next record starts at offset
    // 10.
    EXPECT_EQ(bytes[six + 1], 10);
    EXPECT_EQ(bytes[six + 10], 0x00);  // next record's length high byte
    EXPECT_EQ(bytes[six + 11], 8);     // Int32Record follows directly
    EXPECT_EQ(bytes[six + 12], 0x87);
}

struct RoundCase {
    double v;
    int32_t coord;
    int32_t width;
};

class Rounding : public StreamTest, public ::testing::WithParamInterface<RoundCase> {};

// Coordinates round half away from zero and widths round half up, so -2.5 gives -3 and -2
// respectively. Values beyond the int32 range clamp to its limits.
TEST_P(Rounding, CoordinatesHalfAwayWidthsHalfUp) {
    open_library(1.0);
    EXPECT_EQ(StreamCoord(GetParam().v), GetParam().coord) << GetParam().v;
    EXPECT_EQ(StreamWidth(GetParam().v), GetParam().width) << GetParam().v;
}

INSTANTIATE_TEST_SUITE_P(Table, Rounding,
                         ::testing::Values(RoundCase{2.5, 3, 3}, RoundCase{-2.5, -3, -2},
                                           RoundCase{0.49999, 0, 0}, RoundCase{-0.49999, 0, 0},
                                           RoundCase{1e12, INT32_MAX, INT32_MAX},
                                           RoundCase{-1e12, INT32_MIN, INT32_MIN}));

// With a database unit of 0.001 the value is scaled first. 1.2345 becomes about 1234.5 and rounds
// to 1235; 0.0025 becomes about 2.5 and rounds to 3.
TEST_F(HeaderTest, RoundingScalesByDatabaseUnit) {
    open_library(0.001);
    EXPECT_EQ(StreamCoord(1.2345), 1235);
    EXPECT_EQ(StreamCoord(-1.2345), -1235);
    EXPECT_EQ(StreamWidth(0.0025), 3);
}

// The level-0 buffer is filled until exactly 100 bytes remain. Each filler record is n bytes: n -
// 4 of data plus its 4-byte header, with n capped at 60000.
TEST_F(HeaderTest, RecordPlacedWhenItJustFits) {
    open_library();
    StreamOutputLevel& lv = g_stream.levels[0];
    int64_t written = lv.written;
    // Fill the buffer so that one record of 100 bytes just fits.
    while (kStreamLevelBuffer - lv.fill > 100) {
        int n = std::min(kStreamLevelBuffer - lv.fill - 100, 60000);
        ASSERT_NE(StreamPlaceRecord(StreamRecordType::Xy, StreamDataType::Int32, n - 4), nullptr);
    }
    ASSERT_EQ(lv.fill, kStreamLevelBuffer - 100);
    StreamSetMark();
    // 96 data bytes plus the 4-byte header make 100, which fills the buffer to its last byte
    // without a flush, so written is unchanged.
    ASSERT_NE(StreamPlaceRecord(StreamRecordType::Xy, StreamDataType::Int32, 96), nullptr);
    EXPECT_EQ(lv.fill, kStreamLevelBuffer);
    EXPECT_EQ(lv.written, written);
    // One byte more (two, after rounding to even) and the level is flushed first.
    StreamSetMark();
    // One data byte rounds up to two, making a 6-byte record that no longer fits. The full buffer
    // is written out first (written grows by kStreamLevelBuffer), and the record starts the
    // emptied buffer with fill at 6.
    ASSERT_NE(StreamPlaceRecord(StreamRecordType::Xy, StreamDataType::Int32, 1), nullptr);
    EXPECT_EQ(lv.written, written + kStreamLevelBuffer);
    EXPECT_EQ(lv.fill, 6);
}

}  // namespace

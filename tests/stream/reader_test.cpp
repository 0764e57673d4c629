// Stream reader: round trip of every record type, cut records, chunk boundaries and damaged files.
#include "stream_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "stream/levels.h"
#include "stream/reader.h"

namespace {

// Fixture for the reader tests. SetUp runs the base SetUp first and then allocates the read
// buffers. TearDown closes any open descriptor, frees the buffers and runs the base TearDown, so a
// test can reattach freely and still leave nothing open.
class ReaderTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        ASSERT_EQ(StreamAllocReadBuffers(), 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        StreamFreeReadBuffers();
        StreamTest::TearDown();
    }
    // Closes the previous descriptor before opening the next, so tests that call attach twice
    // don't leak a descriptor. A failed ASSERT here only returns from attach, not from the test.
    void attach(const std::string& path) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0);
        StreamAttachReader(fd_);
    }
    // Writes raw bytes to a file and attaches the reader to it.
    void attach_bytes(const std::vector<uint8_t>& b) {
        std::string p = dir_ + "/raw.bin";
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector leaves the file empty; fwrite is never reached with a zero size.
        if (!b.empty()) {
            ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
        }
        std::fclose(f);
        attach(p);
    }
    // -1 means no file is open; attach and TearDown both test for it.
    int fd_ = -1;
};

// A record of the given type, data type and data, framed by hand.
std::vector<uint8_t> record(int type, int dt, const std::vector<uint8_t>& data, int length = -1) {
    // The length field counts the 4 header bytes plus the data unless length is given, which lets
    // a test frame a record whose length disagrees with its data. For example, 2 data bytes give a
    // length of 6, written as 0x00 0x06.
    int len = length >= 0 ? length : static_cast<int>(data.size()) + 4;
    // The header is a big-endian 16-bit length, then the type byte, then the data type byte; only
    // the low 16 bits of len are kept.
    std::vector<uint8_t> b = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF),
                              static_cast<uint8_t>(type), static_cast<uint8_t>(dt)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) { to.insert(to.end(), b.begin(), b.end()); }

// Values a writer test puts into one record of each data type.
struct Sample {
    std::vector<uint8_t> data;
    int count;
};

// count is what the reader must leave in g_stream_count. -1 stands for "untouched", because the
// test sets -1 before each read and no-data records keep the count. Int16 0xFFFE, 0x0007 reads as
// -2, 7; Int32 0x80000000, 9 reads as INT32_MIN, 9; Ascii counts all 4 bytes including the NUL.
Sample sample_for(StreamDataType dt) {
    switch (dt) {
    case StreamDataType::None: return {{}, -1};
    case StreamDataType::BitArray: return {{0x80, 0x01}, 1};
    case StreamDataType::Int16: return {{0xFF, 0xFE, 0x00, 0x07}, 2};
    case StreamDataType::Int32: return {{0x80, 0, 0, 0, 0, 0, 0, 9}, 2};
    case StreamDataType::Real8: { auto a = real8(-2.5), b = real8(0.001); a.insert(a.end(), b.begin(), b.end()); return {a, 2}; }
    case StreamDataType::Ascii: return {{'A', 'B', 'C', 0}, 4};
    default: return {{}, -1};
    }
}

// One record per table row goes through StreamPlaceRecord, which returns space for the data that
// the test fills. Each row must then come back with its type, the same table entry, its data type,
// count and values.
TEST_F(ReaderTest, EveryTableRowRoundTrips) {
    open_library();
    for (const StreamRecordInfo& row : kStreamRecords) {
        Sample s = sample_for(row.data_type);
        uint8_t* p = StreamPlaceRecord(row.type, row.data_type, static_cast<int>(s.data.size()));
        ASSERT_NE(p, nullptr) << row.name;
        if (!s.data.empty()) std::memcpy(p, s.data.data(), s.data.size());
    }
    ASSERT_EQ(StreamEndLibrary(), 0);
    attach(path_);
    // Skips the records that open_library wrote before the table rows.
    for (size_t i = 0; i < kHeaderRecords; ++i) ASSERT_GE(StreamReadRecord(), 0);
    for (const StreamRecordInfo& row : kStreamRecords) {
        g_stream_count = -1;
        int t = StreamReadRecord();
        ASSERT_EQ(t, stream_type(row.type)) << row.name;
        // Compares pointers: the lookup must return the table row itself, not a copy.
        EXPECT_EQ(stream_record_info(static_cast<StreamRecordType>(t)), &row);
        EXPECT_EQ(g_stream_datatype, static_cast<int>(row.data_type)) << row.name;
        EXPECT_EQ(g_stream_count, sample_for(row.data_type).count) << row.name;
        switch (row.data_type) {
        case StreamDataType::BitArray: EXPECT_EQ(g_stream_bits[0], 0x8001); break;
        case StreamDataType::Int16: EXPECT_EQ(g_stream_int16[0], -2); EXPECT_EQ(g_stream_int16[1], 7); break;
        case StreamDataType::Int32: EXPECT_EQ(g_stream_int32[0], INT32_MIN); EXPECT_EQ(g_stream_int32[1], 9); break;
        case StreamDataType::Real8: EXPECT_EQ(g_stream_reals[0], -2.5); EXPECT_EQ(g_stream_reals[1], 0.001); break;
        case StreamDataType::Ascii: EXPECT_STREQ(g_stream_string, "ABC"); break;
        default: break;
        }
    }
    // StreamEndLibrary writes the 0x04 record; the zero bytes after it read as a record of length
    // 0, which counts as damage, as in the "length 0" case of the damage table.
    EXPECT_EQ(StreamReadRecord(), 0x04);
    EXPECT_EQ(StreamReadRecord(), kStreamDamaged);  // the zero padding
}

TEST_F(ReaderTest, WrittenElementsComeBackDecoded) {
    open_library(0.001);
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    const double pts[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    ASSERT_EQ(StreamBoundary(pts, 5, 3, 0, 1, 0), 0);
    ASSERT_EQ(StreamCircle(0.5, 0.5, 0.25, 0, 3, 0, 0.0), 0);
    double scale = 1.0;
    ASSERT_EQ(StreamParameter("PLTSCALE", kParamReal, &scale), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    attach(path_);
    std::vector<int> types;
    int t;
    while ((t = StreamReadRecord()) >= 0) {
        types.push_back(t);
        // open_library(0.001) shows up in the 0x03 record as the reals 0.001 and 0.001 * 0.001.
        if (t == 0x03) {
            EXPECT_EQ(g_stream_count, 2);
            EXPECT_EQ(g_stream_reals[0], 0.001);
            EXPECT_EQ(g_stream_reals[1], 0.001 * 0.001);
        }
        // The 5-point boundary has 10 int32 values. Index 2 is x of (1, 0) and index 5 is y of (1,
        // 1); 1 / 0.001 gives 1000.
        if (t == 0x10 && g_stream_count == 10) {
            EXPECT_EQ(g_stream_int32[2], 1000);
            EXPECT_EQ(g_stream_int32[5], 1000);
        }
        // Picks the 0x1B record that directly follows a 0x0F; in this structure that holds the
        // circle's radius, 0.25.
        if (t == 0x1B && types[types.size() - 2] == 0x0F) {
            EXPECT_EQ(g_stream_reals[0], 0.25);
        }
        if (t == 0x04) break;
    }
    EXPECT_EQ(types.back(), 0x04);
    // A second read past the end still reports damage rather than going on.
    EXPECT_EQ(StreamReadRecord(), kStreamDamaged);
    EXPECT_EQ(StreamReadRecord(), kStreamDamaged);
}

// Records longer than the reader keeps are cut to a maximum count, and their tails are skipped.
// String: 600 bytes keep 513; int16: 20 values keep 16; reals: 5 keep 4; bits: 6 keep 4.
// StreamTell ending at b.size() shows that every skipped tail was consumed.
TEST_F(ReaderTest, LongRecordsAreCutAndSkipped) {
    std::vector<uint8_t> b;
    std::vector<uint8_t> str(600, 'x');
    append(b, record(0x19, 6, str));
    std::vector<uint8_t> i16(40);
    // Only the low byte of each big-endian int16 is set, so value i equals its index.
    for (int i = 0; i < 20; ++i) i16[2 * i + 1] = static_cast<uint8_t>(i);
    append(b, record(0x0D, 2, i16));
    std::vector<uint8_t> r;
    for (double v : {1.0, 0.5, -2.5, 0.0, 7.0}) append(r, real8(v));
    append(b, record(0x1B, 5, r));
    append(b, record(0x26, 1, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}));
    // Data type 252 comes back as data type 2 with count 6 (12 bytes / 2), and its bytes are
    // copied into g_stream_int32 as they lie.
    append(b, record(0x87, 252, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    append(b, record(0x11, 0, {}));
    // An unknown data type 77 is reported as it stands, and its data is skipped.
    append(b, record(0xEE, 77, {1, 2, 3, 4}));
    append(b, record(0x11, 0, {}));
    attach_bytes(b);
    ASSERT_EQ(StreamReadRecord(), 0x19);
    EXPECT_EQ(g_stream_count, 513);
    EXPECT_EQ(std::strlen(g_stream_string), 513u);
    ASSERT_EQ(StreamReadRecord(), 0x0D);
    EXPECT_EQ(g_stream_count, 16);
    EXPECT_EQ(g_stream_int16[15], 15);
    ASSERT_EQ(StreamReadRecord(), 0x1B);
    EXPECT_EQ(g_stream_count, 4);
    EXPECT_EQ(g_stream_reals[0], 1.0);
    EXPECT_EQ(g_stream_reals[1], 0.5);
    EXPECT_EQ(g_stream_reals[2], -2.5);
    EXPECT_EQ(g_stream_reals[3], 0.0);
    ASSERT_EQ(StreamReadRecord(), 0x26);
    EXPECT_EQ(g_stream_count, 4);
    EXPECT_EQ(g_stream_bits[3], 4);
    ASSERT_EQ(StreamReadRecord(), 0x87);
    EXPECT_EQ(g_stream_count, 6);
    EXPECT_EQ(g_stream_datatype, 2);
    EXPECT_EQ(std::memcmp(g_stream_int32, "\x01\x02\x03\x04\x05\x06", 6), 0);  // unswapped
    ASSERT_EQ(StreamReadRecord(), 0x11);
    EXPECT_EQ(g_stream_count, 6);  // data type 0 keeps the count before
    ASSERT_EQ(StreamReadRecord(), 0xEE);
    EXPECT_EQ(g_stream_datatype, 77);
    ASSERT_EQ(StreamReadRecord(), 0x11);
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
    EXPECT_EQ(StreamTell(), static_cast<int64_t>(b.size()));
}

TEST_F(ReaderTest, RecordsStraddlingChunks) {
    // A string whose skipped tail crosses 65536, then a full XY record across the next boundary.
    std::vector<uint8_t> b;
    // The first record takes 65536 - 554 bytes, so the string record starts at 64982 and its data
    // at 64986. The 513 kept bytes end at 65499, while the skipped tail runs on to 65586, across
    // 65536.
    std::vector<uint8_t> pad(65536 - 554 - 4, 0);  // the string's skipped tail spans 65536
    append(b, record(0x26, 0, pad));
    append(b, record(0x19, 6, std::vector<uint8_t>(600, 'y')));
    append(b, record(0x11, 0, {}));
    // 65528 bytes are 16382 int32 values; with the header that gives a length of 65532, which
    // still fits in 16 bits. The record starts at 65590 and so crosses 131072.
    std::vector<uint8_t> xy(65528);
    for (size_t i = 0; i < xy.size(); i += 4) {
        uint32_t v = static_cast<uint32_t>(i / 4) * 3;
        xy[i] = static_cast<uint8_t>(v >> 24); xy[i + 1] = static_cast<uint8_t>(v >> 16);
        xy[i + 2] = static_cast<uint8_t>(v >> 8); xy[i + 3] = static_cast<uint8_t>(v);
    }
    append(b, record(0x10, 3, xy));
    append(b, record(0x04, 0, {}));
    attach_bytes(b);
    ASSERT_EQ(StreamReadRecord(), 0x26);
    ASSERT_EQ(StreamReadRecord(), 0x19);
    EXPECT_EQ(g_stream_count, 513);
    ASSERT_EQ(StreamReadRecord(), 0x11);
    ASSERT_EQ(StreamReadRecord(), 0x10);
    // No values are cut at this size: all 16382 must decode as 3 * i.
    ASSERT_EQ(g_stream_count, 16382);
    for (int i = 0; i < 16382; ++i) ASSERT_EQ(g_stream_int32[i], 3 * i) << i;
    ASSERT_EQ(StreamReadRecord(), 0x04);
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
}

// Small records of every data type, placed so that the chunk's end falls at
// each place it can (lengths are even) in each of them in turn: a record read
// where it lies and one gathered across the end decode alike, and the
// position stays right.
TEST_F(ReaderTest, SmallRecordsCutAtEveryPlace) {
    // One framed record and the count the reader must report for it.
    struct Row {
        std::vector<uint8_t> rec;
        int count;
    };
    const std::vector<Row> rows = {
        {record(0x11, 0, {}), -1},
        {record(0x1A, 1, {0x80, 0x01}), 1},
        {record(0x0D, 2, {0xFF, 0xFE, 0x00, 0x07}), 2},
        {record(0x10, 3, {0x80, 0, 0, 0, 0, 0, 0, 9}), 2},
        {record(0x1B, 4, {0x41, 0x10, 0, 0, 0xC1, 0x20, 0, 0}), 2},
        {record(0x1C, 5, real8(-2.5)), 1},
        {record(0x12, 6, {'A', 'B', 'C', 0}), 4},
    };
    std::vector<uint8_t> body;
    for (const Row& r : rows) append(body, r.rec);
    // One copy of the body is 4 + 6 + 8 + 12 + 12 + 12 + 8 = 62 bytes.
    const int span = static_cast<int>(body.size());
    // The padding record ends at 65536 - shift, so the chunk end falls shift bytes into the body.
    // For example, shift 6 puts it 2 bytes into the 0x1A record, between its length and its type
    // byte. Even steps up to 62 reach every cut.
    for (int shift = 2; shift <= span; shift += 2) {
        SCOPED_TRACE(shift);
        // The record length is 65536 - shift, the header included.
        std::vector<uint8_t> b = record(0x26, 0, std::vector<uint8_t>(65536 - shift - 4, 0));
        append(b, body);
        append(b, body);  // the second copy lies whole in the next chunk
        attach_bytes(b);
        ASSERT_EQ(StreamReadRecord(), 0x26);
        // pos tracks the expected offset after each record, starting at the body's first byte.
        int64_t pos = 65536 - shift;
        for (int copy = 0; copy < 2; ++copy) {
            for (const Row& r : rows) {
                g_stream_count = -1;
                // Byte 2 of a framed record is its type and byte 3 its data type.
                ASSERT_EQ(StreamReadRecord(), r.rec[2]);
                pos += static_cast<int64_t>(r.rec.size());
                EXPECT_EQ(StreamTell(), pos);
                EXPECT_EQ(g_stream_count, r.count);
                switch (r.rec[3]) {
                case 1: EXPECT_EQ(g_stream_bits[0], 0x8001); break;
                case 2: EXPECT_EQ(g_stream_int16[0], -2); EXPECT_EQ(g_stream_int16[1], 7); break;
                case 3: EXPECT_EQ(g_stream_int32[0], INT32_MIN); EXPECT_EQ(g_stream_int32[1], 9); break;
                case 4: EXPECT_EQ(g_stream_reals[0], 1.0); EXPECT_EQ(g_stream_reals[1], -2.0); break;
                case 5: EXPECT_EQ(g_stream_reals[0], -2.5); break;
                case 6: EXPECT_STREQ(g_stream_string, "ABC"); break;
                default: break;
                }
            }
        }
        EXPECT_EQ(StreamReadRecord(), kStreamEnd);
    }
}

// bytes is appended after one good record; result is what the next read must return.
struct DamageCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;  // of the read after the good records
};

class DamagedFiles : public ReaderTest, public ::testing::WithParamInterface<DamageCase> {};

// The good record is type 0x00, holding the int16 value 3. After the failure, one more read must
// still give end or damage, never another record.
TEST_P(DamagedFiles, EndOrDamageNeverOverrun) {
    // Every damaged file is preceded by one good record; its failure comes next.
    std::vector<uint8_t> b = record(0x00, 2, {0, 3});
    append(b, GetParam().bytes);
    attach_bytes(b);
    ASSERT_EQ(StreamReadRecord(), 0x00);
    EXPECT_EQ(StreamReadRecord(), GetParam().result) << GetParam().name;
    int again = StreamReadRecord();
    EXPECT_TRUE(again == kStreamEnd || again == kStreamDamaged) << GetParam().name;
}

// Takes the vector by value, so the caller's copy keeps its full length.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n) { b.resize(n); return b; }

// A file that stops inside a header ends cleanly, while one that stops inside data, or whose
// length is below 4, odd, or past the file's end, is damaged. For example, "truncated int32 data"
// keeps the 4-byte header and 6 of the 16 data bytes. "max length string short" is damaged
// although its kept 513 bytes are present.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFiles,
    ::testing::Values(
        DamageCase{"empty rest", {}, kStreamEnd},
        DamageCase{"truncated header", {0x00, 0x08}, kStreamEnd},
        DamageCase{"truncated int32 data", cut(record(0x10, 3, std::vector<uint8_t>(16, 1)), 10), kStreamDamaged},
        DamageCase{"truncated string", cut(record(0x19, 6, std::vector<uint8_t>(10, 'a')), 9), kStreamDamaged},
        DamageCase{"truncated reals", cut(record(0x1B, 5, std::vector<uint8_t>(16, 0x41)), 12), kStreamDamaged},
        DamageCase{"truncated bits", cut(record(0x1A, 1, {0, 0}), 5), kStreamDamaged},
        DamageCase{"length 0", record(0x00, 0, {}, 0), kStreamDamaged},
        DamageCase{"length 2", record(0x05, 2, {}, 2), kStreamDamaged},
        DamageCase{"odd length", record(0x0D, 2, {0, 1, 0}, 7), kStreamDamaged},
        DamageCase{"string without padding", record(0x19, 6, {'a', 'b', 'c', 'd', 'e'}), kStreamDamaged},
        DamageCase{"no-data record longer than the file", record(0x11, 0, {}, 1000), kStreamDamaged},
        DamageCase{"unknown data type longer than the file", record(0x99, 99, {1, 2}, 60000), kStreamDamaged},
        DamageCase{"int32 record longer than the file", record(0x10, 3, {0, 0, 0, 1}, 65532), kStreamDamaged},
        DamageCase{"max length string short", record(0x19, 6, std::vector<uint8_t>(700, 'z'), 65534), kStreamDamaged}),
    [](const auto& info) {
        // gtest test names allow only letters, digits and underscores, so every other character
        // becomes '_'.
        std::string n = info.param.name;
        for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// With no buffers, or with descriptor -1, reading reports end rather than failing.
TEST_F(ReaderTest, ReadingWithoutBuffersOrFileEnds) {
    StreamFreeReadBuffers();
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
    ASSERT_EQ(StreamAllocReadBuffers(), 0);
    StreamAttachReader(-1);
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
}

// The reader starts at the descriptor's current offset, and StreamTell reports file offsets: 2
// before the 4-byte record and 6 after it. StreamSeek(2) brings the same record back.
TEST_F(ReaderTest, AttachStartsAtTheFilePosition) {
    std::vector<uint8_t> b = {0xAA, 0xBB};
    append(b, record(0x07, 0, {}));
    attach_bytes(b);
    ASSERT_EQ(::lseek(fd_, 2, SEEK_SET), 2);
    StreamAttachReader(fd_);
    EXPECT_EQ(StreamTell(), 2);
    EXPECT_EQ(StreamReadRecord(), 0x07);
    EXPECT_EQ(StreamTell(), 6);
    EXPECT_EQ(StreamSeek(2), 0);
    EXPECT_EQ(StreamReadRecord(), 0x07);
}

}  // namespace

namespace {

// The name is copied without its NUL; the zero fill ends it when it is shorter than the field.
class MemoryReader : public ReaderTest {
protected:
    // A memory block of stream data followed by the 256-byte name field.
    std::vector<uint8_t> block(const std::vector<uint8_t>& data, const char* name) {
        std::vector<uint8_t> b(data);
        b.resize(data.size() + kStreamMemoryName, 0);
        std::memcpy(b.data() + data.size(), name, std::strlen(name));
        return b;
    }
};

// StreamMemoryLimit returns 0 with no block attached; after attaching, it returns 5 for a request
// of 5 and again for a later 1. With an empty name the block alone is read, and StreamSeek(4)
// lands on the 0x0D record after the 4-byte 0x07.
TEST_F(MemoryReader, BlockAloneThenEnd) {
    auto data = record(0x07, 0, {});
    append(data, record(0x0D, 2, {0, 9}));
    auto b = block(data, "");
    EXPECT_EQ(StreamMemoryLimit(5), 0);
    ASSERT_EQ(StreamAttachMemory(b.data(), static_cast<int>(b.size())), 0);
    EXPECT_EQ(StreamMemoryLimit(5), 5);
    EXPECT_EQ(StreamMemoryLimit(1), 5);
    EXPECT_EQ(StreamReadRecord(), 0x07);
    EXPECT_EQ(StreamReadRecord(), 0x0D);
    EXPECT_EQ(g_stream_int16[0], 9);
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
    EXPECT_EQ(StreamSeek(4), 0);
    EXPECT_EQ(StreamReadRecord(), 0x0D);
}

// The block holds a 0x11 record and the first 6 of the 12 bytes of an int32 record; the file holds
// the other 6 and a 0x04. The reader joins them into one record and reads the file from offset 0
// although the descriptor stands at 5.
TEST_F(MemoryReader, BlockThenFileFromItsStart) {
    // A record split between the block and the file comes back whole.
    auto whole = record(0x10, 3, {0, 0, 0, 1, 0, 0, 0, 2});
    auto head = record(0x11, 0, {});
    head.insert(head.end(), whole.begin(), whole.begin() + 6);
    std::vector<uint8_t> cont(whole.begin() + 6, whole.end());
    append(cont, record(0x04, 0, {}));
    attach_bytes(cont);
    ASSERT_EQ(::lseek(fd_, 5, SEEK_SET), 5);  // the file goes on from its start, wherever it stands
    auto b = block(head, "stream.wmk");
    ASSERT_EQ(StreamAttachMemory(b.data(), static_cast<int>(b.size())), 0);
    EXPECT_EQ(StreamReadRecord(), 0x11);
    ASSERT_EQ(StreamReadRecord(), 0x10);
    EXPECT_EQ(g_stream_count, 2);
    EXPECT_EQ(g_stream_int32[1], 2);
    EXPECT_EQ(StreamReadRecord(), 0x04);
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
}

// A named block with descriptor -1 is refused with -1. A null block of size 0 is accepted, and the
// next read reports end.
TEST_F(MemoryReader, NamedBlockNeedsAFileAndNullBlockEnds) {
    auto b = block(record(0x07, 0, {}), "x");
    StreamAttachReader(-1);
    EXPECT_EQ(StreamAttachMemory(b.data(), static_cast<int>(b.size())), -1);
    EXPECT_EQ(StreamAttachMemory(nullptr, 0), 0);
    EXPECT_EQ(StreamReadRecord(), kStreamEnd);
}

}  // namespace

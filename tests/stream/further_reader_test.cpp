// Further record writers read back by the stream reader: each writer's records, data types and values.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <utility>

#include "stream/reader.h"
#include "stream/records.h"
#include "stream_fixture.h"

namespace {

// A record as the reader gives it back.
struct Read {
    // Record type and data type as reported. Only the vector matching dt is filled; the others
    // stay empty.
    int type;
    int dt;
    std::vector<int32_t> i32;  // data type 3
    std::vector<int> i16;      // data type 2, and the words of data type 1
    std::string text;          // data type 6, every byte
    std::vector<uint8_t> raw;  // data type 252 (reported as 2), the bytes as written
};

using Seq = std::vector<std::pair<int, int>>;  // record type, data type as the reader reports it

// Every record after the library header, up to ENDLIB, through the reader.
std::vector<Read> read_back(const std::string& path) {
    std::vector<Read> out;
    // If the file cannot be opened the failure is recorded and an empty list is returned. The
    // caller's comparison then fails, and nothing is read.
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd < 0) return out;
    // Read buffers are allocated before the reader attaches and freed after the loop. Each
    // StreamReadRecord leaves its values in the g_stream_* globals, which are copied out before
    // the next call.
    EXPECT_EQ(StreamAllocReadBuffers(), 0);
    StreamAttachReader(fd);
    for (size_t n = 0;; ++n) {
        // A negative type is a reader error. It is reported with the record index and ends the
        // loop, keeping what was read so far.
        int type = StreamReadRecord();
        if (type < 0) {
            ADD_FAILURE() << "the reader stopped with " << type << " at record " << n;
            break;
        }
        // Type 0x04 ends the loop without being stored, so every list stops before ENDLIB.
        if (type == 0x04) break;
        // The first kHeaderRecords records are the library header written on open. They are
        // skipped so that each list starts with the writers' own records.
        if (n < kHeaderRecords) continue;
        Read r{type, g_stream_datatype, {}, {}, {}, {}};
        if (g_stream_datatype == 3) r.i32.assign(g_stream_int32, g_stream_int32 + g_stream_count);
        // A 0x87 record reported as data type 2 keeps its bytes in the 32-bit buffer. Twice count
        // bytes are copied just as they lie there.
        if (g_stream_datatype == 2 && type == 0x87) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(g_stream_int32);
            r.raw.assign(b, b + 2 * g_stream_count);
        } else if (g_stream_datatype == 2) {
            r.i16.assign(g_stream_int16, g_stream_int16 + g_stream_count);
        }
        // Data type 1 values are taken from g_stream_bits, one int per word.
        if (g_stream_datatype == 1) r.i16.assign(g_stream_bits, g_stream_bits + g_stream_count);
        // Exactly count bytes are kept, zero pads included, which is why checks on padded text use
        // EXPECT_STREQ.
        if (g_stream_datatype == 6) r.text.assign(g_stream_string, static_cast<size_t>(g_stream_count));
        out.push_back(r);
    }
    StreamFreeReadBuffers();
    close(fd);
    return out;
}

// Reduces each record to its (type, data type) pair, the form the expected sequences use.
Seq seq_of(const std::vector<Read>& recs) {
    Seq s;
    for (const Read& r : recs) s.emplace_back(r.type, r.dt);
    return s;
}

// A ParameterBlock of a 16-bit value and of a 32-bit value.
const Seq kInt16Block = {{0x84, 0}, {0x2B, 2}, {0x19, 6}, {0x1D, 2}, {0x84, 0}};
// The same block as kInt16Block, except that the value record is 0x87 with 32-bit data.
const Seq kInt32Block = {{0x84, 0}, {0x2B, 2}, {0x19, 6}, {0x87, 3}, {0x84, 0}};
// The records every text writer emits before its optional property records and the closing 0x11,
// in the order the reader must return them.
const Seq kTextHead = {{0x0C, 0}, {0x0D, 2}, {0x16, 2}, {0x17, 1}, {0x21, 2}, {0x0F, 3},
                       {0x1A, 1}, {0x1B, 5}, {0x1C, 5}, {0x10, 3}, {0x19, 6}};

// Joins the given sequences end to end, in order.
Seq cat(std::initializer_list<Seq> parts) {
    Seq s;
    for (const Seq& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

// Six x, y pairs; the cases pass counts that use only a prefix of them.
const int32_t kPts[12] = {0, 0, 10, 0, 10, 10, 0, 10, 5, 5, 7, 8};
// The eighth value is negative so that the sign handling checked in
// TheReaderDecodesWhatTheWritersPut shows up in the output.
const int32_t kV8[8] = {1, 2, 3, 4, 5, 6, 7, -8};
const int32_t kValues[2] = {0x01020304, 9};
const uint16_t kWide[3] = {0x41, 0x42, 0x43};
const int32_t kBox[4] = {1, 2, 3, 4};
const StreamAnnotationEntry kEntries[2] = {{{1, 2, 3}, "SHORT"}, {{4, 5, 6}, "A_NAME_LONGER_THAN_16"}};
const double kDoubles[4] = {1.0, 2.0, 3.0, 4.0};

StreamTextStyle text_style() {
    StreamTextStyle t;
    t.layer = 3;
    t.hjust = 1;
    t.vjust = 2;
    t.mag = 2.0;
    return t;
}

// name becomes the test's name, and result is what write must return. Writers are joined with |
// rather than ||, so every call runs and any nonzero result shows.
struct Case {
    const char* name;
    std::function<int()> write;
    int result;
    Seq records;
};

class FurtherReader : public StreamTest, public ::testing::WithParamInterface<Case> {};

// Each case writes into a fresh library and ends it before reading back, so the sequence holds
// only that case's records.
TEST_P(FurtherReader, RecordsReadBackInOrder) {
    open_library();
    EXPECT_EQ(GetParam().write(), GetParam().result);
    ASSERT_EQ(StreamEndLibrary(), 0);
    EXPECT_EQ(seq_of(read_back(path_)), GetParam().records);
}

// Notable rows: node_int_many with 51 points must return 2 and still write its records.
// optional_point_set with zero points writes no 0x10 record. extents gives four 32-bit parameter
// blocks, one per argument.
INSTANTIATE_TEST_SUITE_P(
    Writers, FurtherReader,
    ::testing::Values(
        Case{"group_array",
             [] { return StreamGroupArrayBegin("G", 1, 2, 2, 3, kV8) | StreamGroupArrayEnd(); }, 0,
             cat({{{0x92, 0}, {0x12, 6}, {0x13, 2}, {0x10, 3}, {0x11, 0}, {0x93, 0}, {0x11, 0}}, kInt16Block})},
        Case{"group_ref",
             [] { return StreamGroupRefBegin("H", 1, 2, kV8) | StreamGroupPoints(kPts, 2) | StreamGroupRefEnd(); },
             0,
             cat({{{0x94, 0}, {0x12, 6}, {0x10, 3}, {0x11, 0}, {0x95, 3}, {0x11, 0}, {0x96, 0}, {0x11, 0}},
                  kInt16Block})},
        Case{"clips", [] { return StreamClipPush(0, 0, 1, 1) | StreamClipBox(1, 2, 3, 4) | StreamClipPop(); }, 0,
             {{0x97, 3}, {0x11, 0}, {0x99, 3}, {0x11, 0}, {0x98, 0}, {0x11, 0}}},
        Case{"polyline", [] { return StreamPolylineInt(kPts, 3, 2); }, 0, {{0x9A, 0}, {0x21, 2}, {0x10, 3}, {0x11, 0}}},
        Case{"polygon", [] { return StreamPolygonInt(kPts, 4, 1, 1, 2, kValues); }, 0,
             {{0x9B, 0}, {0x0E, 2}, {0x10, 3}, {0x2B, 2}, {0x2C, 6}, {0x11, 0}}},
        Case{"point_list", [] { return StreamPointList(kPts, 3); }, 0, {{0x9C, 3}, {0x11, 0}}},
        Case{"text", [] { return StreamText(text_style(), 1, 2, "T", 0, 0, nullptr); }, 0,
             cat({kTextHead, {{0x11, 0}}})},
        Case{"text_int", [] { return StreamTextInt(text_style(), 1, 2, "T", 2); }, 0, cat({kTextHead, {{0x11, 0}}})},
        Case{"text_raw", [] { return StreamTextRaw("T", 1, 2, 3, 1, 2, 0, 5, 0, 0, 1.0, 0, 1, 7); }, 0,
             cat({kTextHead, {{0x2B, 2}, {0x2C, 6}, {0x11, 0}}})},
        Case{"text_raw_prop", [] { return StreamTextRawProp("T", 1, 2, 3, 1, 2, 0, 5, 0, 0, 1.0, 0, 1, 2, kValues); },
             0, cat({kTextHead, {{0x2B, 2}, {0x2C, 6}, {0x11, 0}}})},
        Case{"node", [] { return StreamNode(kDoubles, 2, 1, 2, 1, 0, nullptr); }, 0,
             {{0x15, 0}, {0x0D, 2}, {0x2A, 2}, {0x10, 3}, {0x2B, 2}, {0x2C, 6}, {0x11, 0}}},
        Case{"node_int_many", [] { return StreamNodeInt(kPts, 51, 1, 2, 0, 0); }, 2,
             {{0x15, 0}, {0x0D, 2}, {0x2A, 2}, {0x10, 3}, {0x11, 0}}},
        Case{"aref_int", [] { return StreamArefInt("S", kPts, 2, 3, 1, 2.0, 30.0, 0, 0); }, 0,
             {{0x0B, 0}, {0x12, 6}, {0x1A, 1}, {0x1B, 5}, {0x1C, 5}, {0x13, 2}, {0x10, 3}, {0x11, 0}}},
        Case{"set_color", [] { return StreamSetColor(4); }, 0, kInt16Block},
        Case{"extents", [] { return StreamExtents(-1, -2, 3, 4); }, 0,
             cat({kInt32Block, kInt32Block, kInt32Block, kInt32Block})},
        Case{"font_assign", [] { return StreamFontAssign(2, 0, "romans"); }, 0,
             {{0xA2, 0}, {0x21, 2}, {0x1D, 2}, {0x1E, 6}, {0x11, 0}}},
        Case{"numbered_wide", [] { return StreamNumberedWideString(5, kWide, 3); }, 0,
             {{0xA8, 0}, {0x1D, 2}, {0x1E, 6}, {0x11, 0}}},
        Case{"numbered", [] { return StreamNumberedString(5, "ABC"); }, 0, {{0xA9, 0}, {0x1D, 2}, {0x1E, 6}, {0x11, 0}}},
        Case{"point_set", [] { return StreamPointSet(kPts, 2); }, 0, {{0xAA, 0}, {0x10, 3}, {0x11, 0}}},
        Case{"optional_point_set", [] { return StreamOptionalPointSet(kPts, 1) | StreamOptionalPointSet(kPts, 0); }, 0,
             {{0xAB, 0}, {0x10, 3}, {0x11, 0}, {0xAB, 0}, {0x11, 0}}},
        Case{"annotation", [] { return StreamAnnotation("NOTE", 2.0, kBox, kEntries, 2); }, 0,
             {{0xAC, 0}, {0x1A, 1}, {0x19, 6}, {0x1B, 5}, {0x87, 2}, {0x1E, 6}, {0x10, 3}, {0x11, 0}}},
        Case{"value_list_marker", [] { return StreamValueRecord(9) | StreamInt32List(kPts, 3) | StreamMarker(); }, 0,
             {{0x86, 0}, {0x1D, 2}, {0x8E, 0}, {0x87, 3}, {0x8F, 0}}},
        Case{"compact_boundary", [] { return StreamBoundaryCompactInt(kPts, 4, 1, 0, 0, 0, nullptr); }, 0,
             {{0x08, 0}, {0x0D, 2}, {0x0E, 2}, {0x8D, 255}, {0x11, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

using FurtherValues = StreamTest;

// The indices below follow from each writer's record count: 12 for the group array, 2 for the
// clip, 12 for text with no property, 4 for the wide string, and 5 for an annotation with no name,
// magnification or box. 12 + 2 + 12 + 4 + 5 = 35.
TEST_F(FurtherValues, TheReaderDecodesWhatTheWritersPut) {
    open_library();
    ASSERT_EQ(StreamGroupArrayBegin("GRID", -10, 10, 2, 3, kV8), 0);
    ASSERT_EQ(StreamGroupArrayEnd(), 0);
    ASSERT_EQ(StreamClipPush(10, 20, 0, 5), 0);
    ASSERT_EQ(StreamTextRaw("T", 1, 2, 3, 1, 2, 0, 5, 0, 0x0001, 1.0, 0, 0, 0), 0);
    ASSERT_EQ(StreamNumberedWideString(5, kWide, 3), 0);
    ASSERT_EQ(StreamAnnotation("", 0, nullptr, kEntries, 1), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    std::vector<Read> r = read_back(path_);
    ASSERT_EQ(r.size(), 12u + 2 + 12 + 4 + 5);
    EXPECT_STREQ(r[1].text.c_str(), "GRID");
    EXPECT_EQ(r[2].i16, (std::vector<int>{2, 3}));
    // The last two of the eight values take the signs of the point.
    EXPECT_EQ(r[3].i32, (std::vector<int32_t>{-10, 10, 1, 2, 3, 4, 5, 6, -7, 8}));
    // The clip record holds ClipPush's last two arguments first: (10, 20, 0, 5) is read back as 0,
    // 5, 10, 20.
    EXPECT_EQ(r[12].i32, (std::vector<int32_t>{0, 5, 10, 20}));
    // text = 12 group records + 2 clip records. Offsets 3, 6 and 9 into kTextHead are its 0x17,
    // 0x1A and 0x10 records.
    const size_t text = 14;
    EXPECT_EQ(r[text + 3].i16, (std::vector<int>{0x13}));    // PRESENTATION (3 | 1 * 16) & 63
    EXPECT_EQ(r[text + 6].i16, (std::vector<int>{0x8000}));  // a STRANS bit other than 0x4000 reflects
    EXPECT_EQ(r[text + 9].i32, (std::vector<int32_t>{1, 2}));
    // wide = text + 11 head records + the closing 0x11. wide + 1 is the 0x1D number and wide + 2
    // the 0x1E string.
    const size_t wide = text + 12;
    EXPECT_EQ(r[wide + 1].i16, (std::vector<int>{5}));
    const uint8_t* w = reinterpret_cast<const uint8_t*>(kWide);
    EXPECT_EQ(r[wide + 2].text, std::string(w, w + 6));  // the 16-bit characters unchanged
    // With no name, magnification or box, the annotation's records at note + 1, + 2 and + 3 are
    // 0x1A, 0x87 and 0x1E.
    const size_t note = wide + 4;
    EXPECT_EQ(r[note + 1].i16, (std::vector<int>{0x20}));  // entries only
    uint16_t words[4];
    ASSERT_EQ(r[note + 2].raw.size(), 8u);
    // memcpy moves the bytes into aligned 16-bit words rather than reading the byte vector through
    // a uint16_t pointer.
    std::memcpy(words, r[note + 2].raw.data(), 8);
    EXPECT_EQ(std::vector<uint16_t>(words, words + 4), (std::vector<uint16_t>{1, 2, 3, 5}));
    EXPECT_STREQ(r[note + 3].text.c_str(), "SHORT");  // padded to an even length
}

}  // namespace

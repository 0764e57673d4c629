// Inside the stream writer: output levels, record placement and shared element pieces.
#pragma once
#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "stream/format.h"

inline constexpr int kStreamLevels = 16;             // level 0 and at most 15 structures
inline constexpr int kStreamLevelBuffer = 131072;
inline constexpr int kStreamTimeStampBytes = 24;

// Owns one POSIX descriptor.
class StreamFd {
public:
    StreamFd() = default;
    explicit StreamFd(int fd) : fd_(fd) {}
    StreamFd(StreamFd&& o) noexcept : fd_(o.release()) {}
    StreamFd& operator=(StreamFd&& o) noexcept;
    StreamFd(const StreamFd&) = delete;
    StreamFd& operator=(const StreamFd&) = delete;
    ~StreamFd() { reset(); }
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset();
private:
    int fd_ = -1;
};

struct StreamOutputLevel {
    std::unique_ptr<uint8_t[]> buffer;
    int fill = 0;
    int mark = 0;        // end of the last complete record group; 0 none
    int64_t written = 0; // bytes already in the file
    StreamFd file;
    std::string name;
    bool temporary = false;
};

struct StreamWriterState {
    std::array<StreamOutputLevel, kStreamLevels> levels;
    int level = -1;        // current level, -1 none
    int saved_level = -1;  // level saved by StreamRedirect, -1 none
    int saved_mode = 0;
    // The spool, outside the stack; while records go into it, it stands in the slot above the
    // top level (spool_slot). Its buffer caches what StreamSpoolCopy reads back.
    StreamOutputLevel spool;
    int spool_slot = -1;
    int64_t cache_at = 0;  // offset in the spool's file of the cached bytes
    int cache_bytes = 0;
    double dbunit = 1.0;   // database unit in user units
};

extern StreamWriterState g_stream;

// Levels.
[[nodiscard]] int StreamOpenLevel(const std::string& name, bool temporary);
[[nodiscard]] int StreamPushLevel();
[[nodiscard]] int StreamMergeStructure();
[[nodiscard]] int StreamAppendLevel(int a, int b);
[[nodiscard]] int StreamFlushLevel(int level);
void StreamCloseLevel();
void StreamSetMark();

// As StreamPlaceRecord, also when the record does not fit the buffer's room.
[[nodiscard]] uint8_t* StreamPlaceRecordFlushing(StreamRecordType type, StreamDataType dt, int data_bytes);

// Reserves a whole record (header placed, odd pad byte zeroed) in the current
// level, flushing first when it does not fit; the data area, or nullptr.
[[nodiscard]] inline uint8_t* StreamPlaceRecord(StreamRecordType type, StreamDataType dt, int data_bytes) {
    // Called for every record: the common case, room in the buffer, stays here.
    if (g_stream.level >= 0 && data_bytes >= 0 && data_bytes <= kStreamMaxRecord - kStreamRecordHeader) {
        const int length = (data_bytes + kStreamRecordHeader + 1) & ~1;
        StreamOutputLevel& lv = g_stream.levels[static_cast<std::size_t>(g_stream.level)];
        if (kStreamLevelBuffer - lv.fill >= length) {
            uint8_t* p = lv.buffer.get() + lv.fill;
            p[0] = static_cast<uint8_t>(length >> 8);
            p[1] = static_cast<uint8_t>(length);
            p[2] = static_cast<uint8_t>(type);
            p[3] = static_cast<uint8_t>(dt);
            if (length - kStreamRecordHeader > data_bytes) p[length - 1] = 0;
            lv.fill += length;
            return p + kStreamRecordHeader;
        }
    }
    return StreamPlaceRecordFlushing(type, dt, data_bytes);
}
// As StreamPutBytes, also when the bytes do not fit the buffer's room.
[[nodiscard]] int StreamPutBytesFlushing(const uint8_t* bytes, int n);
[[nodiscard]] inline int StreamPutBytes(const uint8_t* bytes, int n) {
    if (g_stream.level >= 0 && n >= 0) {
        StreamOutputLevel& lv = g_stream.levels[static_cast<std::size_t>(g_stream.level)];
        if (kStreamLevelBuffer - lv.fill >= n) {
            std::memcpy(lv.buffer.get() + lv.fill, bytes, static_cast<size_t>(n));
            lv.fill += n;
            return 0;
        }
    }
    return StreamPutBytesFlushing(bytes, n);
}
[[nodiscard]] inline int StreamNoData(StreamRecordType type) {  // a record of length 4
    return StreamPlaceRecord(type, StreamDataType::None, 0) ? 0 : 1;
}
[[nodiscard]] int StreamInt16Record(StreamRecordType type, int value);
[[nodiscard]] int StreamInt32Record(StreamRecordType type, int32_t value);
[[nodiscard]] int StreamRealRecord(StreamRecordType type, const double* values, int n);
// Cut at max characters; *cut set when it was.
[[nodiscard]] int StreamStringRecord(StreamRecordType type, std::string_view s, int max, bool* cut);
void StreamTimeStamps(uint8_t* out);

// Shared element pieces.
[[nodiscard]] int StreamElementHeader(StreamRecordType type);
[[nodiscard]] int StreamXyFromDoubles(const double* points, const double* closing, int n);
[[nodiscard]] int StreamXyFromInts(const int32_t* points, const int32_t* closing, int n);
[[nodiscard]] int StreamXyRecord(const int32_t* values, const int32_t* closing, int v);
[[nodiscard]] int StreamProperty(int flags, int count, const int32_t* values);
[[nodiscard]] int StreamEndElement();
[[nodiscard]] int StreamLayerRecords(int layer, int datatype);
[[nodiscard]] int StreamLayerWidthRecords(int layer, int datatype, int pathtype, int32_t width);

// SNAME, STRANS, [MAG], [ANGLE] of SREF and AREF; the angle written, in radians.
[[nodiscard]] int StreamReferenceHead(StreamRecordType type, std::string_view name, double mag,
                                      double angle, int strans, bool* cut, double* radians);
// Arc angle rule: plus 360 when negative, then modulo 360 unless exactly 360.
double StreamArcAngle(double a);

// Clears the group depth, colour and clip boxes of the further writers.
void StreamResetRecords();

// User units to database units, half away from zero; clamped to int32.
int32_t StreamCoord(double v);
// Widths round half up.
int32_t StreamWidth(double w);

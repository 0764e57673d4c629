// Boundary and path writers and the element pieces every writer shares: XY records, property pair, ENDEL.
#include <algorithm>
#include <array>

#include "stream/levels.h"
#include "stream/writer.h"

namespace {

// PROPVALUE holds at most this many values in one record.
constexpr int kMaxPropValues = (kStreamMaxRecord - kStreamRecordHeader) / 4;

// Converted points of the double forms, one XY record at a time.
std::array<int32_t, 2 * kStreamMaxXyPoints> g_points;

}  // namespace

// Its result is StreamNoData's; the element writers treat any nonzero result as failure and stop
// there.
int StreamElementHeader(StreamRecordType type) { return StreamNoData(type); }

// Layer goes into the fixed template at byte 4 and datatype at byte 10, each as 16 bits, and all
// 12 bytes leave in one write.
int StreamLayerRecords(int layer, int datatype) {
    uint8_t t[12] = {0x00, 0x06, 0x0D, 0x02, 0, 0, 0x00, 0x06, 0x0E, 0x02, 0, 0};
    StreamPutInt16(layer, t + 4);
    StreamPutInt16(datatype, t + 10);
    return StreamPutBytes(t, sizeof t);
}

// Works as StreamLayerRecords does, plus pathtype at byte 16 as 16 bits and width, as given, at
// byte 22 as 32 bits, all 26 bytes in one write.
int StreamLayerWidthRecords(int layer, int datatype, int pathtype, int32_t width) {
    uint8_t t[26] = {0x00, 0x06, 0x0D, 0x02, 0, 0, 0x00, 0x06, 0x0E, 0x02, 0, 0,
                     0x00, 0x06, 0x21, 0x02, 0, 0, 0x00, 0x08, 0x0F, 0x03, 0, 0, 0, 0};
    StreamPutInt16(layer, t + 4);
    StreamPutInt16(datatype, t + 10);
    StreamPutInt16(pathtype, t + 16);
    StreamPutInt32(width, t + 22);
    return StreamPutBytes(t, sizeof t);
}

// v counts int32 values, two per point; the first v-2 come from values and the last pair from
// closing, so the record always ends on closing's point.
int StreamXyRecord(const int32_t* values, const int32_t* closing, int v) {
    uint8_t* p = StreamPlaceRecord(StreamRecordType::Xy, StreamDataType::Int32, 4 * v);
    if (!p) return 1;
    for (int i = 0; i < v - 2; ++i) StreamPutInt32(values[i], p + 4 * i);
    StreamPutInt32(closing[0], p + 4 * (v - 2));
    StreamPutInt32(closing[1], p + 4 * (v - 1));
    return 0;
}

// Full records hold 8191 points and end on their own 8191st point, so they carry that run
// unchanged; only the last record ends on closing. For n = 10000: points 0 to 8190, then points
// 8191 to 9998 followed by closing.
int StreamXyFromInts(const int32_t* points, const int32_t* closing, int n) {
    while (n > kStreamMaxXyPoints) {
        StreamSetMark();
        const int32_t* last = points + 2 * (kStreamMaxXyPoints - 1);
        if (StreamXyRecord(points, last, 2 * kStreamMaxXyPoints) != 0) return 1;
        points += 2 * kStreamMaxXyPoints;
        n -= kStreamMaxXyPoints;
    }
    return StreamXyRecord(points, closing, 2 * n);
}

// Splits the points as StreamXyFromInts does, but each run is first converted by StreamCoord into
// g_points; a final run converts one point fewer and converts closing instead.
int StreamXyFromDoubles(const double* points, const double* closing, int n) {
    while (n > 0) {
        int run = std::min(n, kStreamMaxXyPoints);
        bool last_run = run == n;
        int taken = last_run ? run - 1 : run;
        for (int i = 0; i < 2 * taken; ++i) g_points[i] = StreamCoord(points[i]);
        int32_t close[2];
        if (last_run) {
            close[0] = StreamCoord(closing[0]);
            close[1] = StreamCoord(closing[1]);
        } else {
            close[0] = g_points[2 * taken - 2];
            close[1] = g_points[2 * taken - 1];
            StreamSetMark();
        }
        if (StreamXyRecord(g_points.data(), close, 2 * run) != 0) return 1;
        points += 2 * taken;
        n -= run;
    }
    return 0;
}

// A flags of 0 writes nothing. Otherwise PROPATTR carries flags, then one PROPVALUE follows: up to
// 16382 of values when they are given, else count alone as its single value.
int StreamProperty(int flags, int count, const int32_t* values) {
    if (flags == 0) return 0;
    if (StreamInt16Record(StreamRecordType::PropAttr, flags) != 0) return 1;
    if (values && count > 0) {
        int n = std::min(count, kMaxPropValues);
        uint8_t* p = StreamPlaceRecord(StreamRecordType::PropValue, StreamDataType::Ascii, 4 * n);
        if (!p) return 1;
        for (int i = 0; i < n; ++i) StreamPutInt32(values[i], p + 4 * i);
        return 0;
    }
    uint8_t t[14] = {0x00, 0x06, 0x2B, 0x02, 0, 0, 0x00, 0x08, 0x2C, 0x06, 0, 0, 0, 0};
    // PROPATTR is already placed; only the PROPVALUE half of the template goes.
    StreamPutInt32(count, t + 10);
    return StreamPutBytes(t + 6, 8);
}

// The mark follows ENDEL, so each finished element ends on one.
int StreamEndElement() {
    static const uint8_t endel[4] = {0x00, 0x04, 0x11, 0x00};
    if (StreamPutBytes(endel, 4) != 0) return 1;
    StreamSetMark();
    return 0;
}

// Fewer than four points, or no array, writes nothing and returns 0. The first point doubles as
// closing and replaces the caller's last point: P0..P3 go out as P0, P1, P2, P0. Bit 0x0020 of
// flags is cleared, and value becomes the lone property value.
int StreamBoundary(const double* points, int n, int layer, int datatype, int flags, int value) {
    if (n < 4 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Boundary) || StreamLayerRecords(layer, datatype) ||
        StreamXyFromDoubles(points, points, n) || StreamProperty(flags & ~0x0020, value, nullptr) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamBoundaryInt(const int32_t* points, int n, int layer, int datatype, int flags, int count,
                      const int32_t* values) {
    if (n < 4 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Boundary) || StreamLayerRecords(layer, datatype) ||
        StreamXyFromInts(points, points, n) || StreamProperty(flags & ~0x0020, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

// Closing is the last point itself, so all n points go out as given; at least two are needed, and
// flags reach the property unchanged.
int StreamPath(const double* points, int n, int layer, int datatype, double width, int pathtype,
               int flags, int value) {
    if (n < 2 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Path) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, StreamWidth(width)) ||
        StreamXyFromDoubles(points, points + 2 * (n - 1), n) || StreamProperty(flags, value, nullptr) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamPathInt(const int32_t* points, int n, int layer, int datatype, int32_t width, int pathtype,
                  int flags, int count, const int32_t* values) {
    if (n < 2 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Path) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, width) ||
        StreamXyFromInts(points, points + 2 * (n - 1), n) || StreamProperty(flags, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

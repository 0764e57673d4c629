// Further record writers: variants of the element writers, groups, clip boxes, texts, nodes and small extension records.
#include "stream/records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "stream/levels.h"

namespace {

// Capacity of the clip stack in `g_records`; once `StreamClipPush` has filled all four slots,
// further pushes overwrite the top slot.
constexpr int kClipBoxes = 4;
// `StreamAnnotation` cuts each entry's text to this many bytes before storing its length and
// appending it.
constexpr int kAnnotationText = 16;
// `node` still writes the element when `n` exceeds this, but returns `kStreamWarning` instead of
// `kStreamOk`.
constexpr int kMaxNodePoints = 50;

// State shared by the group, colour and clip writers below; `StreamResetRecords` restores every
// field to its default.
struct RecordsState {
    int depth = 0;   // open groups
    int colour = 0;  // last colour given to StreamSetColor
    // Slot 0 is set by `StreamExtents`; pushes fill the slot at index `clip_count - 1`, so slot
    // contents stay behind after a pop.
    std::array<std::array<int32_t, 4>, kClipBoxes> clips{};
    // Number of clip slots in use; `StreamClipPop` never lowers it below 1.
    int clip_count = 0;
};

RecordsState g_records;

// Orders the corners as {min x, min y, max x, max y}, e.g. (10, 5, 2, 8) gives {2, 5, 10, 8}.
std::array<int32_t, 4> normalised(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A record of data type 3 holding n 32-bit values.
int int32s(StreamRecordType type, const int32_t* v, int n) {
    // Payload is 4 * n bytes; `n` is not checked here, so callers reject negative counts, and `n`
    // = 0 places an empty record.
    uint8_t* p = StreamPlaceRecord(type, StreamDataType::Int32, 4 * n);
    if (!p) return 1;
    for (int i = 0; i < n; ++i) StreamPutInt32(v[i], p + 4 * i);
    return 0;
}

// One 16-bit word in a BitArray record, used for PRESENTATION, STRANS and the annotation presence
// word.
int bits(StreamRecordType type, int word) {
    uint8_t* p = StreamPlaceRecord(type, StreamDataType::BitArray, 2);
    if (!p) return 1;
    StreamPutInt16(word, p);
    return 0;
}

// The 0x8D record of one run of points: the first point, then 16-bit steps in
// the machine's byte order; a plain XY record when a step does not fit.
int compact_run(const int32_t* values, const int32_t* closing, int points) {
    // The run takes `points - 1` points from `values` and its last point from `closing`;
    // boundaries pass the first point as `closing`, so the ring is closed by a repeat of its
    // start.
    std::vector<int32_t> pts(values, values + 2 * (points - 1));
    pts.push_back(closing[0]);
    pts.push_back(closing[1]);
    for (int i = 2; i < 2 * points; ++i) {
        // Each step is a coordinate minus the same coordinate of the previous point; the
        // difference is taken in 64 bits so that extreme int32 values cannot overflow before the
        // range test.
        int64_t d = int64_t{pts[i]} - pts[i - 2];
        // A single oversized step sends the whole run to a plain XY record of `2 * points` values,
        // with nothing placed yet.
        if (d < -32767 || d > 32767) return StreamXyRecord(values, closing, 2 * points);
    }
    // The payload is 8 bytes for the first point plus 2 bytes for each of the `2 * (points - 1)`
    // steps, e.g. 5 points give 8 + 16 = 24 = 4 + 4 * 5.
    uint8_t* p = StreamPlaceRecord(StreamRecordType::CompactXyRecord, StreamDataType::Packed, 4 + 4 * points);
    if (!p) return 1;
    // The first point is copied with `memcpy` as well, not through `StreamPutInt32`.
    std::memcpy(p, pts.data(), 8);
    for (int i = 2; i < 2 * points; ++i) {
        // The narrowing cast is exact because every step passed the ±32767 test above.
        int16_t d = static_cast<int16_t>(pts[i] - pts[i - 2]);
        std::memcpy(p + 8 + 2 * (i - 2), &d, 2);
    }
    return 0;
}

// Splits long lists into runs of `kStreamMaxXyPoints`, each written as given with its own last
// point as `closing` and preceded by a mark. For example, `kStreamMaxXyPoints` + 10 points make
// one full run, then a 10-point run that ends with the caller's `closing`. A full run's end is not
// repeated as the next run's start.
int compact_points(const int32_t* points, const int32_t* closing, int n) {
    while (n > kStreamMaxXyPoints) {
        StreamSetMark();
        if (compact_run(points, points + 2 * (kStreamMaxXyPoints - 1), kStreamMaxXyPoints)) return 1;
        points += 2 * kStreamMaxXyPoints;
        n -= kStreamMaxXyPoints;
    }
    return compact_run(points, closing, n);
}

// Converts `n` points (2n doubles) to database coordinates through `StreamCoord`.
std::vector<int32_t> to_db(const double* points, int n) {
    std::vector<int32_t> v(2 * static_cast<size_t>(n));
    for (int i = 0; i < 2 * n; ++i) v[i] = StreamCoord(points[i]);
    return v;
}

// Writes the TEXT header and its records in a fixed order, stopping at the first failure with 1;
// the element is left open for the caller's properties and ENDEL.
int text_records(std::string_view text, int32_t x, int32_t y, int presentation, int layer, int texttype,
                 int32_t width, int pathtype, int strans, double mag, double angle) {
    const int32_t at[2] = {x, y};
    if (StreamElementHeader(StreamRecordType::Text) || StreamInt16Record(StreamRecordType::Layer, layer) ||
        StreamInt16Record(StreamRecordType::TextType, texttype) ||
        bits(StreamRecordType::Presentation, presentation) ||
        StreamInt16Record(StreamRecordType::PathType, pathtype) ||
        StreamInt32Record(StreamRecordType::Width, width) || bits(StreamRecordType::Strans, strans) ||
        StreamRealRecord(StreamRecordType::Mag, &mag, 1) || StreamRealRecord(StreamRecordType::Angle, &angle, 1) ||
        StreamXyRecord(nullptr, at, 2) ||
        StreamStringRecord(StreamRecordType::String, text, kStreamMaxNameLength, nullptr))
        return 1;
    return 0;
}

// Writes the end record and ENDEL, then pops one group level; a depth already at 0 stays at 0.
int group_end(StreamRecordType type) {
    if (StreamNoData(type) || StreamEndElement()) return 1;
    // For example, after two begins the depth is 2: the first end leaves 1 and writes nothing
    // more, and the second reaches 0 and re-sends the colour last given to `StreamSetColor`.
    if (g_records.depth > 0 && --g_records.depth == 0) return StreamSetColor(g_records.colour);
    return 0;
}

}  // namespace

// ---- Level helpers ------------------------------------------------------

void StreamResetRecords() { g_records = {}; }

// Needs an open level with a level-0 buffer and a non-negative offset; level 0 is flushed before
// the seek so buffered bytes land at the old position.
int StreamPositionStream(int64_t offset) {
    if (g_stream.level < 0 || !g_stream.levels[0].buffer || offset < 0) return 1;
    StreamOutputLevel& lv = g_stream.levels[0];
    lv.mark = 0;
    if (StreamFlushLevel(0) != 0) return 1;
    // A seek that lands anywhere but `offset` is a failure; `written` then restarts from `offset`.
    if (::lseek(lv.file.get(), offset, SEEK_SET) != offset) return 1;
    lv.written = offset;
    return 0;
}

uint8_t* StreamReserve(int n) {
    // A request larger than the whole buffer can never fit, so it is refused before any flush.
    if (g_stream.level < 0 || n < 0 || n > kStreamLevelBuffer) return nullptr;
    StreamOutputLevel& lv = g_stream.levels[g_stream.level];
    // Flushes only when the remaining room is smaller than `n`; the caller must fill all `n` bytes
    // returned.
    if (kStreamLevelBuffer - lv.fill < n) {
        lv.mark = 0;
        if (StreamFlushLevel(g_stream.level) != 0) return nullptr;
    }
    uint8_t* p = lv.buffer.get() + lv.fill;
    lv.fill += n;
    return p;
}

// Copies in pieces no larger than the room left, flushing only when the buffer is full; e.g. with
// 100 bytes free and `n` = 250, the first piece is 100 bytes, then a flush follows.
int StreamCopyBytes(const uint8_t* bytes, int64_t n) {
    if (g_stream.level < 0 || n < 0) return 1;
    while (n > 0) {
        // The level reference is taken again on each pass, after any flush.
        StreamOutputLevel& lv = g_stream.levels[g_stream.level];
        if (lv.fill == kStreamLevelBuffer) {
            lv.mark = 0;
            if (StreamFlushLevel(g_stream.level) != 0) return 1;
        }
        int piece = static_cast<int>(std::min<int64_t>(n, kStreamLevelBuffer - lv.fill));
        std::memcpy(lv.buffer.get() + lv.fill, bytes, static_cast<size_t>(piece));
        lv.fill += piece;
        bytes += piece;
        n -= piece;
    }
    // A single mark is set once all bytes are in, not after each piece.
    StreamSetMark();
    return 0;
}

void StreamMarkGroup() { StreamSetMark(); }

// ---- Variants of the geometry writers -----------------------------------

int StreamBoundaryList(const double* points, int n, int layer, int datatype, int flags, int count,
                       const int32_t* values) {
    // Fewer than 4 points or a null list writes nothing and returns 0. `points` is passed as both
    // list and `closing`, so the last point written is the first one, and flag 0x0020 is cleared
    // before the property.
    if (n < 4 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Boundary) || StreamLayerRecords(layer, datatype) ||
        StreamXyFromDoubles(points, points, n) || StreamProperty(flags & ~0x0020, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamPathList(const double* points, int n, int layer, int datatype, double width, int pathtype,
                   int flags, int count, const int32_t* values) {
    // The `closing` pointer is the list's own last point, so the path is written exactly as given.
    if (n < 2 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Path) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, StreamWidth(width)) ||
        StreamXyFromDoubles(points, points + 2 * (n - 1), n) || StreamProperty(flags, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamBoundaryCompactInt(const int32_t* points, int n, int layer, int datatype, int flags, int count,
                             const int32_t* values) {
    // Like `StreamBoundaryList`, but the points go through `compact_points`, with the first point
    // closing the ring.
    if (n < 4 || !points) return 0;
    if (StreamElementHeader(StreamRecordType::Boundary) || StreamLayerRecords(layer, datatype) ||
        compact_points(points, points, n) || StreamProperty(flags & ~0x0020, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

// The single value travels in the count slot with null values, as in `StreamTextRaw` and
// `StreamNodeInt`.
int StreamBoundaryCompact(const double* points, int n, int layer, int datatype, int flags, int value) {
    if (n < 4 || !points) return 0;
    std::vector<int32_t> v = to_db(points, n);
    return StreamBoundaryCompactInt(v.data(), n, layer, datatype, flags, value, nullptr);
}

// Reads 5 points (10 ints), or 6 with flag 0x0040; the sixth point (indices 10 and 11) then
// replaces the caller's property values with {0, x6, y6} and a count of 3.
int StreamBoxInt(const int32_t* points, int layer, int boxtype, int flags, int count, const int32_t* values) {
    if (!points) return 0;
    int32_t prop[3] = {0, 0, 0};
    if (flags & 0x0040) {
        prop[1] = points[10];
        prop[2] = points[11];
        values = prop;
        count = 3;
    }
    // Passing `points` as `closing` writes the first point again as the fifth.
    if (StreamElementHeader(StreamRecordType::Box) || StreamInt16Record(StreamRecordType::Layer, layer) ||
        StreamInt16Record(StreamRecordType::BoxType, boxtype) || StreamXyFromInts(points, points, 5) ||
        StreamProperty(flags & ~0x0020, count, values) || StreamEndElement())
        return 1;
    return 0;
}

int StreamBox(const double* points, int layer, int boxtype, int flags, int value) {
    if (!points) return 0;
    // Six points are converted when flag 0x0040 is set, so `StreamBoxInt` can read indices 10 and
    // 11.
    std::vector<int32_t> v = to_db(points, (flags & 0x0040) ? 6 : 5);
    return StreamBoxInt(v.data(), layer, boxtype, flags, value, nullptr);
}

// ---- Variants of the extension writers ----------------------------------

int StreamCircleIntRadius(int32_t cx, int32_t cy, int32_t radius, int datatype, int layer, int pathtype,
                          int32_t width, int flags, int count, const int32_t* values) {
    // The radius is made positive and scaled by `dbunit` into the MAG record, e.g. -500 with a
    // `dbunit` of 0.001 gives 0.5.
    double r = std::fabs(static_cast<double>(radius)) * g_stream.dbunit;
    const int32_t centre[2] = {cx, cy};
    if (StreamElementHeader(StreamRecordType::CircleRecord) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, width) ||
        StreamRealRecord(StreamRecordType::Mag, &r, 1) || StreamXyRecord(nullptr, centre, 2) ||
        StreamProperty(flags, count, values) || StreamEndElement())
        return 1;
    return 0;
}

int StreamCircleProp(double cx, double cy, double radius, int datatype, int layer, int pathtype, double width,
                     int flags, int count, const int32_t* values) {
    // Here the radius is already in user units and is only made positive; the centre goes through
    // `StreamCoord`.
    double r = std::fabs(radius);
    const int32_t centre[2] = {StreamCoord(cx), StreamCoord(cy)};
    if (StreamElementHeader(StreamRecordType::CircleRecord) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, StreamWidth(width)) ||
        StreamRealRecord(StreamRecordType::Mag, &r, 1) || StreamXyRecord(nullptr, centre, 2) ||
        StreamProperty(flags, count, values) || StreamEndElement())
        return 1;
    return 0;
}

int StreamArcByPointsInt(const int32_t* points, int n, int layer, int datatype, int pathtype, int32_t width,
                         double angle, int flags, int count, const int32_t* values) {
    if (n < 3 || !points) return 0;
    // The radius is the distance from point 0 to point 2 (ints 4 and 5), scaled by `dbunit`; e.g.
    // (0,0) to (3000,4000) with a `dbunit` of 0.001 gives 5.0.
    double r = std::hypot(static_cast<double>(points[4]) - points[0], static_cast<double>(points[5]) - points[1]) *
               g_stream.dbunit;
    if (StreamElementHeader(StreamRecordType::ArcByPointsRecord) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, width) ||
        StreamRealRecord(StreamRecordType::Mag, &r, 1) || StreamRealRecord(StreamRecordType::Angle, &angle, 1) ||
        StreamXyFromInts(points, points + 2 * (n - 1), n) || StreamProperty(flags, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamArcByPoints(const double* points, int n, int layer, int datatype, int pathtype, double width,
                      double angle, int flags, int count, const int32_t* values) {
    // Fewer than 3 points writes nothing and returns 0, as in the integer variant.
    if (n < 3 || !points) return 0;
    std::vector<int32_t> v = to_db(points, n);
    return StreamArcByPointsInt(v.data(), n, layer, datatype, pathtype, StreamWidth(width), angle, flags, count,
                                values);
}

// Writes no header: the records extend an element already open. Without `end`, a mark is set so
// later calls can continue the same element.
int StreamArcContinue(double angle, double width, double x, double y, int end) {
    double a = StreamArcAngle(angle);
    const int32_t at[2] = {StreamCoord(x), StreamCoord(y)};
    if (StreamRealRecord(StreamRecordType::Angle, &a, 1) ||
        StreamInt32Record(StreamRecordType::Width, StreamWidth(width)) || StreamXyRecord(nullptr, at, 2))
        return 1;
    if (end) return StreamEndElement();
    StreamSetMark();
    return 0;
}

namespace {
// Keeps the larger magnification and reflects if either mirror is set. `mirror2` adds 180 to the
// angle, and both mirrors together cancel the reflection. So `mirror1` alone gives reflected with
// the angle unchanged, `mirror2` alone gives reflected with angle + 180, and both give unreflected
// with angle + 180. The angle is not wrapped, so 270 becomes 450.
void fold_mirrors(double mag1, double mag2, double* angle, int mirror1, int mirror2, double* mag, int* reflected) {
    *mag = std::max(mag1, mag2);
    *reflected = (mirror1 || mirror2) ? 1 : 0;
    if (mirror2) {
        *angle += 180.0;
        if (mirror1) *reflected = 0;
    }
}
}  // namespace

int StreamSrefMirrorInt(std::string_view name, int32_t x, int32_t y, double mag1, double mag2, double angle,
                        int mirror1, int mirror2, int flags, int value) {
    double mag;
    int reflected;
    fold_mirrors(mag1, mag2, &angle, mirror1, mirror2, &mag, &reflected);
    return StreamSrefInt(name, x, y, mag, angle, reflected, flags, value);
}

int StreamSrefMirror(std::string_view name, double x, double y, double mag1, double mag2, double angle,
                     int mirror1, int mirror2, int flags, int value) {
    double mag;
    int reflected;
    fold_mirrors(mag1, mag2, &angle, mirror1, mirror2, &mag, &reflected);
    return StreamSref(name, x, y, mag, angle, reflected, flags, value);
}

// Ends with a mark rather than ENDEL, so the element stays open.
int StreamValueRecord(int value) {
    if (StreamNoData(StreamRecordType::ValueRecord) || StreamInt16Record(StreamRecordType::UInteger, value)) return 1;
    StreamSetMark();
    return 0;
}

// A negative count or a null list with `n` > 0 is refused before anything is written; `n` = 0
// writes an empty Int32Record.
int StreamInt32List(const int32_t* values, int n) {
    if (n < 0 || (n > 0 && !values)) return 1;
    if (StreamNoData(StreamRecordType::Int32ListRecord) || int32s(StreamRecordType::Int32Record, values, n))
        return 1;
    StreamSetMark();
    return 0;
}

// Only the header record and a mark, with no ENDEL.
int StreamMarker() {
    if (StreamNoData(StreamRecordType::MarkerRecord)) return 1;
    StreamSetMark();
    return 0;
}

// `n` counts pairs, so 2 * `n` ints go into one Xy record.
int StreamFontWidths(const int32_t* pairs, int n) {
    if (n < 0 || (n > 0 && !pairs)) return 1;
    if (StreamNoData(StreamRecordType::FontWidthsRecord) || int32s(StreamRecordType::Xy, pairs, 2 * n) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamLayerComment(int layer, std::string_view comment) {
    // The layer goes in a UInteger record and the comment in a UString, limited to
    // `kStreamMaxNameLength`.
    if (StreamNoData(StreamRecordType::LayerCommentRecord) || StreamInt16Record(StreamRecordType::UInteger, layer) ||
        StreamStringRecord(StreamRecordType::UString, comment, kStreamMaxNameLength, nullptr) || StreamEndElement())
        return 1;
    return 0;
}

// Returns 1.0 whatever `dbunit` is.
double StreamUnitScale() { return 1.0; }

// ---- Groups, colour and clip boxes --------------------------------------

int StreamGroupArrayBegin(std::string_view name, int32_t x, int32_t y, int columns, int rows,
                          const int32_t* values8) {
    int32_t v[10] = {x, y};
    // Missing `values8` gives eight zeros after the point.
    for (int i = 0; i < 8; ++i) v[2 + i] = values8 ? values8[i] : 0;
    // The last two take the signs of the point's coordinates.
    if (int64_t{v[8]} * x < 0 && v[8] != INT32_MIN) v[8] = -v[8];
    // The same rule applies to `v[9]` against `y`. Products are taken in 64 bits, so a zero
    // coordinate leaves the value unchanged; e.g. `x` = -100 turns `v[8]` = 50 into -50. INT32_MIN
    // is left as is because its negation does not fit in int32.
    if (int64_t{v[9]} * y < 0 && v[9] != INT32_MIN) v[9] = -v[9];
    uint8_t* p;
    // Records follow in this order: begin marker, name, 16-bit columns and rows, the ten ints as
    // XY, then ENDEL.
    if (StreamNoData(StreamRecordType::GroupArrayBegin) ||
        StreamStringRecord(StreamRecordType::SName, name, kStreamMaxNameLength, nullptr) ||
        !(p = StreamPlaceRecord(StreamRecordType::ColRow, StreamDataType::Int16, 4)))
        return 1;
    StreamPutInt16(columns, p);
    StreamPutInt16(rows, p + 2);
    if (int32s(StreamRecordType::Xy, v, 10) || StreamEndElement()) return 1;
    // The depth grows only after every record succeeded, so a failed begin needs no matching end.
    ++g_records.depth;
    return 0;
}

int StreamGroupArrayEnd() { return group_end(StreamRecordType::GroupArrayEnd); }

// Same layout as the array begin without COLROW, and without the sign rule for the last two
// values.
int StreamGroupRefBegin(std::string_view name, int32_t x, int32_t y, const int32_t* values8) {
    int32_t v[10] = {x, y};
    for (int i = 0; i < 8; ++i) v[2 + i] = values8 ? values8[i] : 0;
    if (StreamNoData(StreamRecordType::GroupRefBegin) ||
        StreamStringRecord(StreamRecordType::SName, name, kStreamMaxNameLength, nullptr) ||
        int32s(StreamRecordType::Xy, v, 10) || StreamEndElement())
        return 1;
    ++g_records.depth;
    return 0;
}

// Leaves the group depth unchanged.
int StreamGroupPoints(const int32_t* points, int n) {
    if (n < 0 || (n > 0 && !points)) return 1;
    if (int32s(StreamRecordType::GroupPoints, points, 2 * n) || StreamEndElement()) return 1;
    return 0;
}

int StreamGroupRefEnd() { return group_end(StreamRecordType::GroupRefEnd); }

// The box is stored only after its record and ENDEL succeed. From an empty stack, pushes fill
// slots 0 to 3, and a fifth push overwrites slot 3.
int StreamClipPush(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    auto box = normalised(x1, y1, x2, y2);
    if (int32s(StreamRecordType::ClipPush, box.data(), 4) || StreamEndElement()) return 1;
    if (g_records.clip_count < kClipBoxes) ++g_records.clip_count;
    g_records.clips[g_records.clip_count - 1] = box;
    return 0;
}

int StreamClipPop() {
    if (StreamNoData(StreamRecordType::ClipPop) || StreamEndElement()) return 1;
    // The count stops at 1, so the extents box in slot 0 is never popped.
    if (g_records.clip_count > 1) --g_records.clip_count;
    if (g_stream.level < 0) return 1;
    // After the pop, the current level is flushed with its mark zeroed.
    g_stream.levels[g_stream.level].mark = 0;
    return StreamFlushLevel(g_stream.level);
}

// Writes a clip record but leaves the clip stack untouched.
int StreamClipBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    auto box = normalised(x1, y1, x2, y2);
    if (int32s(StreamRecordType::ClipBox, box.data(), 4) || StreamEndElement()) return 1;
    return 0;
}

int StreamSetColor(int colour) {
    // Stored before the write, so `group_end` re-sends this colour even if this parameter failed.
    g_records.colour = colour;
    return StreamParameter("SETCOLOR", kParamInt16, &colour);
}

int StreamExtents(int32_t lx, int32_t by, int32_t rx, int32_t ty) {
    // All four parameters are attempted even after a failure; the OR of the results is nonzero if
    // any failed.
    int rc = StreamParameter("$EXT_LT", kParamInt32, &lx);
    rc |= StreamParameter("$EXT_BT", kParamInt32, &by);
    rc |= StreamParameter("$EXT_RG", kParamInt32, &rx);
    rc |= StreamParameter("$EXT_TP", kParamInt32, &ty);
    // Slot 0 is replaced in place; the count rises to 1 only from empty, so earlier pushes keep
    // their depth.
    g_records.clips[0] = {lx, by, rx, ty};
    if (g_records.clip_count == 0) g_records.clip_count = 1;
    return rc;
}

int StreamGroupDepth() { return g_records.depth; }
int StreamClipDepth() { return g_records.clip_count; }

// ---- Integer lists ------------------------------------------------------

int StreamPolylineInt(const int32_t* points, int n, int pathtype) {
    // Fewer than 2 points writes nothing and returns 0; the list ends on its own last point.
    if (n < 2 || !points) return 0;
    if (StreamNoData(StreamRecordType::PolylineRecord) || StreamInt16Record(StreamRecordType::PathType, pathtype) ||
        StreamXyFromInts(points, points + 2 * (n - 1), n) || StreamEndElement())
        return 1;
    return 0;
}

int StreamPolygonInt(const int32_t* points, int n, int datatype, int attribute, int count,
                     const int32_t* values) {
    // Fewer than 4 points writes nothing; passing `points` as `closing` makes the first point
    // close the ring.
    if (n < 4 || !points) return 0;
    if (StreamNoData(StreamRecordType::PolygonRecord) || StreamInt16Record(StreamRecordType::DataType, datatype) ||
        StreamXyFromInts(points, points, n) || StreamProperty(attribute, count, values) || StreamEndElement())
        return 1;
    return 0;
}

int StreamPointList(const int32_t* points, int n) {
    if (n < 0 || (n > 0 && !points)) return 1;
    if (int32s(StreamRecordType::PointListRecord, points, 2 * n) || StreamEndElement()) return 1;
    return 0;
}

// ---- Texts and nodes ----------------------------------------------------

int StreamText(const StreamTextStyle& t, double x, double y, std::string_view text, int attribute, int count,
               const int32_t* values) {
    // `hjust` fills bits 0-1 and `vjust` bits 2-3, e.g. `hjust` 2 and `vjust` 1 give 2 | 4 = 6.
    int presentation = (t.hjust & 3) | ((t.vjust & 3) << 2);
    int strans = (t.reflected ? 0x8000 : 0) | (t.absolute_mag ? 0x4000 : 0);
    // A magnification below 1e-20, including zero and negatives, becomes 1.0.
    double mag = t.mag < 1e-20 ? 1.0 : t.mag;
    if (text_records(text, StreamCoord(x), StreamCoord(y), presentation, t.layer, t.texttype, StreamWidth(t.width),
                     t.pathtype, strans, mag, StreamArcAngle(t.angle)) ||
        StreamProperty(attribute, count, values) || StreamEndElement())
        return 1;
    return 0;
}

int StreamTextRawProp(std::string_view text, int32_t x, int32_t y, int just, int font, int layer, int texttype,
                      int32_t width, int pathtype, int strans, double mag, double angle, int attribute, int count,
                      const int32_t* values) {
    // The font sits in bits 4-5, so only fonts 0-3 survive the mask: `just` 6 with font 2 gives
    // 38, while font 4 gives 6.
    int presentation = (just | font * 16) & 63;
    // Bit 0x4000 is kept, and any other bit in the low 16 becomes 0x8000; e.g. 0x4001 gives
    // 0xC000, 0x0002 gives 0x8000, and 0x4000 stays 0x4000.
    int word = (strans & 0x4000) | ((strans & ~0x4000 & 0xFFFF) ? 0x8000 : 0);
    if (text_records(text, x, y, presentation, layer, texttype, width, pathtype, word, mag, angle) ||
        StreamProperty(attribute, count, values) || StreamEndElement())
        return 1;
    return 0;
}

int StreamTextRaw(std::string_view text, int32_t x, int32_t y, int just, int font, int layer, int texttype,
                  int32_t width, int pathtype, int strans, double mag, double angle, int attribute, int value) {
    // `mag` and `angle` pass unchanged, unlike `StreamText`, which substitutes 1.0 and applies
    // `StreamArcAngle`.
    return StreamTextRawProp(text, x, y, just, font, layer, texttype, width, pathtype, strans, mag, angle, attribute,
                             value, nullptr);
}

int StreamTextInt(const StreamTextStyle& t, int32_t x, int32_t y, std::string_view text, int font) {
    // Builds the same justification and STRANS bits as `StreamText`, but sends raw `mag` and
    // `angle` through `StreamTextRaw` with no property.
    int just = (t.hjust & 3) | ((t.vjust & 3) << 2);
    int strans = (t.reflected ? 0x8000 : 0) | (t.absolute_mag ? 0x4000 : 0);
    return StreamTextRaw(text, x, y, just, font, t.layer, t.texttype, StreamWidth(t.width), t.pathtype, strans,
                         t.mag, t.angle, 0, 0);
}

namespace {
int node(const int32_t* first, int n, int layer, int nodetype, int attribute, int count, const int32_t* values) {
    // No points means nothing is written and the result is a warning, not a failure.
    if (n < 1 || !first) return kStreamWarning;
    // Only the first point is written, whatever `n` is.
    if (StreamElementHeader(StreamRecordType::Node) || StreamInt16Record(StreamRecordType::Layer, layer) ||
        StreamInt16Record(StreamRecordType::NodeType, nodetype) || StreamXyRecord(nullptr, first, 2) ||
        StreamProperty(attribute, count, values) || StreamEndElement())
        return kStreamFailed;
    return n > kMaxNodePoints ? kStreamWarning : kStreamOk;
}
}  // namespace

int StreamNodeInt(const int32_t* points, int n, int layer, int nodetype, int attribute, int value) {
    return node(points, n, layer, nodetype, attribute, value, nullptr);
}

int StreamNode(const double* points, int n, int layer, int nodetype, int attribute, int count,
               const int32_t* values) {
    // Checked here before `points[0]` and `points[1]` are read.
    if (n < 1 || !points) return kStreamWarning;
    const int32_t first[2] = {StreamCoord(points[0]), StreamCoord(points[1])};
    return node(first, n, layer, nodetype, attribute, count, values);
}

int StreamArefInt(std::string_view name, const int32_t* points3, int columns, int rows, int reflected, double mag,
                  double angle, int attribute, int value) {
    if (!points3) return kStreamFailed;
    // Clamped to 1..32767 to fit the 16-bit COLROW fields, e.g. 0 becomes 1 and 40000 becomes
    // 32767.
    columns = std::clamp(columns, 1, 32767);
    rows = std::clamp(rows, 1, 32767);
    bool cut = false;
    double r;
    // `StreamReferenceHead` may set `cut`, which turns an otherwise successful write into
    // `kStreamWarning`.
    if (StreamReferenceHead(StreamRecordType::Aref, name, std::fabs(mag), angle, reflected ? 0x8000 : 0, &cut, &r))
        return kStreamFailed;
    uint8_t* p = StreamPlaceRecord(StreamRecordType::ColRow, StreamDataType::Int16, 4);
    if (!p) return kStreamFailed;
    StreamPutInt16(columns, p);
    StreamPutInt16(rows, p + 2);
    // Six ints are written: the first two points from `points3` and the third from `points3 + 4`
    // as `closing`.
    if (StreamXyRecord(points3, points3 + 4, 6) || StreamProperty(attribute, value, nullptr) || StreamEndElement())
        return kStreamFailed;
    return cut ? kStreamWarning : kStreamOk;
}

// ---- Small extension records --------------------------------------------

int StreamFontAssign(int value, int font, std::string_view file) {
    // The font goes in a PathType record and the value in a UInteger record.
    if (StreamNoData(StreamRecordType::FontAssignRecord) || StreamInt16Record(StreamRecordType::PathType, font) ||
        StreamInt16Record(StreamRecordType::UInteger, value) ||
        StreamStringRecord(StreamRecordType::UString, file, kStreamMaxNameLength, nullptr) || StreamEndElement())
        return 1;
    return 0;
}

int StreamNumberedWideString(int number, const uint16_t* chars, int n) {
    // Each character takes 2 bytes, so `n` may be at most half of `kStreamMaxNameLength`; bad
    // input is refused before anything is written.
    if (n < 0 || (n > 0 && !chars) || 2 * n > kStreamMaxNameLength) return 1;
    if (StreamNoData(StreamRecordType::NumberedWideString) || StreamInt16Record(StreamRecordType::UInteger, number))
        return 1;
    uint8_t* p = StreamPlaceRecord(StreamRecordType::UString, StreamDataType::Ascii, 2 * n);
    if (!p) return 1;
    // Characters are copied with `memcpy` in the machine's byte order; `n` = 0 leaves the record
    // empty.
    if (n > 0) std::memcpy(p, chars, 2 * static_cast<size_t>(n));
    return StreamEndElement();
}

int StreamNumberedString(int number, std::string_view text) {
    if (StreamNoData(StreamRecordType::NumberedString) || StreamInt16Record(StreamRecordType::UInteger, number) ||
        StreamStringRecord(StreamRecordType::UString, text, kStreamMaxNameLength, nullptr) || StreamEndElement())
        return 1;
    return 0;
}

int StreamPointSet(const int32_t* points, int n) {
    if (n < 0 || (n > 0 && !points)) return 1;
    if (StreamNoData(StreamRecordType::PointSetRecord) || int32s(StreamRecordType::Xy, points, 2 * n) ||
        StreamEndElement())
        return 1;
    return 0;
}

// A null list or `n` < 1 omits the points, leaving only the header and ENDEL; a negative `n` is
// not an error here.
int StreamOptionalPointSet(const int32_t* points, int n) {
    if (StreamNoData(StreamRecordType::OptionalPointSet)) return 1;
    if (points && n >= 1 && int32s(StreamRecordType::Xy, points, 2 * n)) return 1;
    return StreamEndElement();
}

int StreamAnnotation(std::string_view text, double mag, const int32_t* box4, const StreamAnnotationEntry* entries,
                     int n) {
    bool has_entries = entries && n > 0;
    // The presence word uses 0x10 for text, 0x20 for entries and 0x40 for the box; e.g. text and
    // box without entries give 0x50.
    int presence = (!text.empty() ? 0x10 : 0) | (has_entries ? 0x20 : 0) | (box4 ? 0x40 : 0);
    if (StreamNoData(StreamRecordType::AnnotationRecord) || bits(StreamRecordType::Strans, presence)) return 1;
    if (!text.empty()) {
        if (StreamStringRecord(StreamRecordType::String, text, kStreamMaxNameLength, nullptr)) return 1;
        // MAG is written only with text and only when it is at least 1e-20.
        if (mag >= 1e-20 && StreamRealRecord(StreamRecordType::Mag, &mag, 1)) return 1;
    }
    if (has_entries) {
        // Each entry takes 8 bytes, and all of them must fit in one record's payload.
        if (8 * n > kStreamMaxRecord - kStreamRecordHeader) return 1;
        uint8_t* p = StreamPlaceRecord(StreamRecordType::Int32Record, StreamDataType::RawWords, 8 * n);
        if (!p) return 1;
        std::string all;
        for (int i = 0; i < n; ++i) {
            // Each entry holds its three values and the length of its cut text, so readers can
            // split the joined string; e.g. a 20-byte text keeps 16 and stores 16.
            std::string_view s = entries[i].text.substr(0, kAnnotationText);
            const uint16_t w[4] = {static_cast<uint16_t>(entries[i].values[0]),
                                   static_cast<uint16_t>(entries[i].values[1]),
                                   static_cast<uint16_t>(entries[i].values[2]), static_cast<uint16_t>(s.size())};
            // The four words are copied with `memcpy` in the machine's byte order.
            std::memcpy(p + 8 * i, w, 8);
            all.append(s);
        }
        // All cut texts go into one UString, which is limited to `kStreamMaxNameLength`.
        if (StreamStringRecord(StreamRecordType::UString, all, kStreamMaxNameLength, nullptr)) return 1;
    }
    // The box is four ints, i.e. two points.
    if (box4 && int32s(StreamRecordType::Xy, box4, 4)) return 1;
    return StreamEndElement();
}

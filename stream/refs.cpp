// Reference writers (SREF, AREF) and the extension elements: circles, arcs, composite outlines, parameters, definitions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stream/levels.h"
#include "stream/writer.h"

namespace {

constexpr double kPi = 3.141592653589793;

// References: plus 360 when negative, then modulo 360 (the remainder keeps its sign).
double reference_angle(double a) {
    // With the shift and the signed remainder, -30 becomes 330, 360 becomes 0 and -400 becomes
    // -40, since one addition of 360 does not make it positive.
    if (a < 0) a += 360.0;
    return std::fmod(a, 360.0);
}

}  // namespace

// Arcs: as references, but exactly 360 stays, so a full circle keeps its end.
double StreamArcAngle(double a) {
    // -90 becomes 270, 720 becomes 0 and -360 becomes 0, while 360 itself is returned unchanged.
    if (a < 0) a += 360.0;
    return a == 360.0 ? a : std::fmod(a, 360.0);
}

// Writes the element header, SNAME (sets *cut when the name is shortened), STRANS, then MAG and
// ANGLE only when needed, and returns 1 on the first failed record. *radians receives the written
// angle for the lattice of StreamAref, or 0 when no ANGLE record was written.
int StreamReferenceHead(StreamRecordType type, std::string_view name, double mag, double angle,
                        int strans, bool* cut, double* radians) {
    if (StreamElementHeader(type) ||
        StreamStringRecord(StreamRecordType::SName, name, kStreamMaxNameLength, cut))
        return 1;
    uint8_t* p = StreamPlaceRecord(StreamRecordType::Strans, StreamDataType::BitArray, 2);
    if (!p) return 1;
    StreamPutInt16(strans, p);
    // MAG is left out near 1: 1.0005 writes nothing, 1.001 writes a record.
    if (std::fabs(mag - 1.0) >= 0.001 && StreamRealRecord(StreamRecordType::Mag, &mag, 1)) return 1;
    *radians = 0.0;
    // Angles under 0.01 degree in size write nothing and leave radians 0. For example, -90 is
    // written as 270 and gives 270/180·π ≈ 4.712 radians.
    if (std::fabs(angle) >= 0.01) {
        double a = reference_angle(angle);
        if (StreamRealRecord(StreamRecordType::Angle, &a, 1)) return 1;
        *radians = a / 180.0 * kPi;
    }
    return 0;
}

// A parameter is bracketed by two ParameterBlock records around PROPATTR (the type), the name and
// one value record. The mark is set only after the closing record, so a flush bounded by the mark
// never splits the block.
int StreamParameter(std::string_view name, int type, const void* value) {
    if (StreamNoData(StreamRecordType::ParameterBlock) ||
        StreamInt16Record(StreamRecordType::PropAttr, type) ||
        StreamStringRecord(StreamRecordType::String, name, kStreamMaxNameLength, nullptr))
        return 1;
    int rc = 0;
    switch (type) {
    case kParamString: {
        // A null value writes an empty string.
        const char* s = value ? static_cast<const char*>(value) : "";
        rc = StreamStringRecord(StreamRecordType::UString, s, kStreamMaxNameLength, nullptr);
        break;
    }
    case kParamInt16: {
        int v = value ? *static_cast<const int*>(value) : 0;
        // Only the low 16 bits are kept: 70000 & 0xFFFF gives 4464.
        rc = StreamInt16Record(StreamRecordType::UInteger, v & 0xFFFF);
        break;
    }
    case kParamInt32: {
        int32_t v = value ? *static_cast<const int32_t*>(value) : 0;
        rc = StreamInt32Record(StreamRecordType::Int32Record, v);
        break;
    }
    // Covers kParamReal and any unknown type code, both read as a double.
    default: {
        double v = value ? *static_cast<const double*>(value) : 0.0;
        // Tiny magnitudes such as 1e-30 are written as exactly 0.
        if (std::fabs(v) < 1e-20) v = 0.0;
        rc = StreamRealRecord(StreamRecordType::Mag, &v, 1);
        break;
    }
    }
    if (rc || StreamNoData(StreamRecordType::ParameterBlock)) return 1;
    StreamSetMark();
    return 0;
}

int StreamCircle(double cx, double cy, double radius, int datatype, int layer, int pathtype,
                 double width) {
    // Centre and width are converted to database units, but the radius is passed on unchanged.
    return StreamCircleInt(StreamCoord(cx), StreamCoord(cy), radius, datatype, layer, pathtype,
                           StreamWidth(width));
}

int StreamCircleInt(int32_t cx, int32_t cy, double radius, int datatype, int layer, int pathtype,
                    int32_t width) {
    // A negative radius is written as its size: -0.5 becomes 0.5.
    double r = std::fabs(radius);
    const int32_t centre[2] = {cx, cy};
    // Record order is header, layer/width records, the radius as one MAG real, the centre as one
    // XY point, then the element end. Any failure gives 1.
    if (StreamElementHeader(StreamRecordType::CircleRecord) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, width) ||
        StreamRealRecord(StreamRecordType::Mag, &r, 1) || StreamXyRecord(nullptr, centre, 2) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamArc(double start, double end, double sweep, double x1, double y1, double x2, double y2,
              double cx, double cy, double radius, int layer, int pathtype, double width, int flags,
              int count, const int32_t* values) {
    // Only the points and the width are converted; the angles, sweep and radius pass through as
    // given.
    return StreamArcInt(start, end, sweep, StreamCoord(x1), StreamCoord(y1), StreamCoord(x2),
                        StreamCoord(y2), StreamCoord(cx), StreamCoord(cy), radius, layer, pathtype,
                        StreamWidth(width), flags, count, values);
}

int StreamArcInt(double start, double end, double sweep, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2, int32_t cx, int32_t cy, double radius, int layer, int pathtype,
                 int32_t width, int flags, int count, const int32_t* values) {
    // Fixed bytes for three records. Only offsets 4–5 (layer) and 10–11 (pathtype) are filled in,
    // and the four width bytes are written right after these sixteen.
    uint8_t head[16] = {0x00, 0x06, 0x0D, 0x02, 0, 0, 0x00, 0x06, 0x21, 0x02, 0, 0,
                        0x00, 0x08, 0x0F, 0x03};
    StreamPutInt16(layer, head + 4);
    StreamPutInt16(pathtype, head + 10);
    uint8_t w[4];
    StreamPutInt32(width, w);
    // Start and end go through StreamArcAngle, so 0 and 360 stay distinct for a full circle. The
    // sweep keeps its sign and value.
    const double a[3] = {StreamArcAngle(start), StreamArcAngle(end), sweep};
    const double r = std::fabs(radius);
    const int32_t ends[4] = {x1, y1, x2, y2};
    const int32_t centre[2] = {cx, cy};
    // End points and centre go in two XY records, followed by the property list built from flags,
    // count and values.
    if (StreamElementHeader(StreamRecordType::ArcRecord) || StreamPutBytes(head, sizeof head) ||
        StreamPutBytes(w, 4) || StreamRealRecord(StreamRecordType::Angle, &a[0], 1) ||
        StreamRealRecord(StreamRecordType::Angle, &a[1], 1) ||
        StreamRealRecord(StreamRecordType::Angle, &a[2], 1) ||
        StreamRealRecord(StreamRecordType::Mag, &r, 1) || StreamXyRecord(ends, ends + 2, 4) ||
        StreamXyRecord(nullptr, centre, 2) || StreamProperty(flags, count, values) ||
        StreamEndElement())
        return 1;
    return 0;
}

int StreamCompositeBegin(int layer, int datatype, int pathtype, double width, double x, double y,
                         int flags, int value) {
    return StreamCompositeBeginInt(layer, datatype, pathtype, StreamWidth(width), StreamCoord(x),
                                   StreamCoord(y), flags, value);
}

int StreamCompositeBeginInt(int layer, int datatype, int pathtype, int32_t width, int32_t x,
                            int32_t y, int flags, int value) {
    const int32_t start[2] = {x, y};
    // The opening CompositeBoundary record starts the outline. Elements written until
    // StreamCompositeEnd, which writes the second CompositeBoundary record, belong to it.
    if (StreamNoData(StreamRecordType::CompositeBoundary) ||
        StreamLayerWidthRecords(layer, datatype, pathtype, width) ||
        StreamXyRecord(nullptr, start, 2) || StreamInt16Record(StreamRecordType::PropAttr, flags))
        return 1;
    // PROPVALUE carries the value as four big-endian bytes.
    uint8_t* p = StreamPlaceRecord(StreamRecordType::PropValue, StreamDataType::Ascii, 4);
    if (!p) return 1;
    StreamPutInt32(value, p);
    StreamSetMark();
    return 0;
}

int StreamCompositeEnd() {
    if (StreamNoData(StreamRecordType::CompositeBoundary)) return 1;
    StreamSetMark();
    return 0;
}

int StreamSrefInt(std::string_view name, int32_t x, int32_t y, double mag, double angle,
                  int reflected, int flags, int value) {
    int warn = 0;
    // The negated test also catches NaN. Zero, negative and NaN magnifications become 1.0 with a
    // warning: mag -2 writes no MAG and returns 2.
    if (!(mag >= 1e-20)) {
        mag = 1.0;
        warn = kStreamWarning;
    }
    bool cut = false;
    double r;
    const int32_t origin[2] = {x, y};
    // A nonzero reflected sets only bit 0x8000 of STRANS.
    if (StreamReferenceHead(StreamRecordType::Sref, name, mag, angle, reflected ? 0x8000 : 0, &cut, &r) ||
        StreamXyRecord(nullptr, origin, 2) || StreamProperty(flags, value, nullptr) ||
        StreamEndElement())
        return kStreamFailed;
    // A cut name and a replaced magnification both give 2; success otherwise gives 0.
    return cut ? kStreamWarning : warn;
}

int StreamSref(std::string_view name, double x, double y, double mag, double angle, int reflected,
               int flags, int value) {
    return StreamSrefInt(name, StreamCoord(x), StreamCoord(y), mag, angle, reflected, flags, value);
}

int StreamAref(std::string_view name, double x, double y, double col_pitch, double row_pitch,
               int columns, int rows, double mag, double angle, int reflected, int flags, int value) {
    // COLROW holds 16-bit signed counts.
    columns = std::clamp(columns, 1, 32767);
    // A count of 0 becomes 1, and 40000 becomes 32767.
    rows = std::clamp(rows, 1, 32767);
    bool cut = false;
    double r;
    // Here the magnification is only made positive: -2 is written as 2, and nothing is replaced or
    // warned about.
    if (StreamReferenceHead(StreamRecordType::Aref, name, std::fabs(mag), angle, reflected ? 0x8000 : 0, &cut,
                            &r))
        return kStreamFailed;
    uint8_t* p = StreamPlaceRecord(StreamRecordType::ColRow, StreamDataType::Int16, 4);
    if (!p) return kStreamFailed;
    StreamPutInt16(columns, p);
    StreamPutInt16(rows, p + 2);
    // The lattice is the origin, the origin plus columns·col_pitch along the rotated x axis, and
    // the origin plus rows·row_pitch along the rotated y axis. For (30,30) with 4×2.5 and 3×3 at 0
    // degrees this gives (30,30), (40,30), (30,39); at 90 degrees it gives (30,30), (30,40),
    // (21,30).
    const double c = std::cos(r), s = std::sin(r);
    const double cw = columns * col_pitch, rh = rows * row_pitch;
    const int32_t lattice[6] = {StreamCoord(x),          StreamCoord(y),
                                StreamCoord(x + cw * c), StreamCoord(y + cw * s),
                                StreamCoord(x - rh * s), StreamCoord(y + rh * c)};
    if (StreamXyRecord(lattice, lattice + 4, 6) || StreamProperty(flags, value, nullptr) ||
        StreamEndElement())
        return kStreamFailed;
    return cut ? kStreamWarning : kStreamOk;
}

int StreamApertureDef(int dcode, std::string_view name, int flags, int shape, double size1,
                      double size2, double size3, int datatype, double size4) {
    // The four sizes go out as one MAG record in this order, so size4 comes last even though it is
    // the last argument, after datatype.
    const double sizes[4] = {size1, size2, size3, size4};
    if (StreamNoData(StreamRecordType::ApertureRecord) ||
        StreamInt16Record(StreamRecordType::UInteger, dcode) ||
        StreamStringRecord(StreamRecordType::UString, name, kStreamMaxNameLength, nullptr))
        return 1;
    uint8_t* p = StreamPlaceRecord(StreamRecordType::ElFlags, StreamDataType::BitArray, 2);
    if (!p) return 1;
    StreamPutInt16(flags, p);
    if (StreamInt16Record(StreamRecordType::PathType, shape) ||
        StreamInt16Record(StreamRecordType::DataType, datatype) ||
        StreamRealRecord(StreamRecordType::Mag, sizes, 4) || StreamEndElement())
        return 1;
    return 0;
}

int StreamLayerDef(int layer, int linetype, int colour, std::string_view name) {
    // The layer definition is one bracketed record sequence. The colour goes in UINTEGER and the
    // name in USTRING.
    if (StreamNoData(StreamRecordType::LayerDefRecord) ||
        StreamInt16Record(StreamRecordType::Layer, layer) ||
        StreamInt16Record(StreamRecordType::PathType, linetype) ||
        StreamInt16Record(StreamRecordType::UInteger, colour) ||
        StreamStringRecord(StreamRecordType::UString, name, kStreamMaxNameLength, nullptr) ||
        StreamEndElement())
        return 1;
    return 0;
}

// Record and data types of the intermediate stream, shared by its writer, its reader and their tests.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// Data type byte of a record header.
enum class StreamDataType : uint8_t {
    // In the table below, every element header, ENDLIB, ENDSTR, ENDEL and most of the engine's own
    // records carry this type.
    None = 0,
    // PRESENTATION, STRANS and ELFLAGS are the table's BitArray records.
    BitArray = 1,
    // LAYER, DATATYPE, PATHTYPE, PROPATTR and the other short-integer GDSII records in the table
    // are written with it.
    Int16 = 2,
    // XY and WIDTH use it, as do several engine records such as ClipBox and PointListRecord.
    Int32 = 3,
    Real4 = 4,    // read, never written
    // UNITS, MAG and ANGLE are written with it.
    Real8 = 5,
    Ascii = 6,
    RawWords = 252,  // 16-bit words in the writer's byte order
    // Only CompactXyRecord is written with it.
    Packed = 255,    // compact point list
};

// Record type byte of a record header: the GDSII numbers, then our own from 0x80.
enum class StreamRecordType : uint8_t {
    // The GDSII part stops at BoxType and skips some numbers, among them 0x14, 0x18, 0x1F and
    // 0x20; stream_record_info gives nullptr for such a value.
    Header = 0x00,
    BgnLib = 0x01,
    LibName = 0x02,
    Units = 0x03,
    EndLib = 0x04,
    BgnStr = 0x05,
    StrName = 0x06,
    EndStr = 0x07,
    // StreamBoundary writes this header, then LAYER, DATATYPE, XY, an optional PROPATTR and
    // PROPVALUE, and ENDEL.
    Boundary = 0x08,
    // A path adds PATHTYPE and WIDTH after DATATYPE; its other records are those of a boundary.
    Path = 0x09,
    Sref = 0x0A,
    Aref = 0x0B,
    Text = 0x0C,
    Layer = 0x0D,
    DataType = 0x0E,
    Width = 0x0F,
    // One record holds at most kStreamMaxXyPoints points; the element writers split longer lists.
    Xy = 0x10,
    EndEl = 0x11,
    SName = 0x12,
    ColRow = 0x13,
    Node = 0x15,
    TextType = 0x16,
    Presentation = 0x17,
    String = 0x19,
    Strans = 0x1A,
    Mag = 0x1B,
    Angle = 0x1C,
    UInteger = 0x1D,
    UString = 0x1E,
    PathType = 0x21,
    ElFlags = 0x26,
    NodeType = 0x2A,
    // The element writers place it only when the flags are nonzero.
    PropAttr = 0x2B,
    PropValue = 0x2C,  // data type 6 but holds big-endian int32 values
    Box = 0x2D,
    BoxType = 0x2E,
    // The engine's own numbers also have gaps, for example 0x82, 0x83, 0x88 and 0x9D to 0x9F.
    CircleRecord = 0x80,
    ArcRecord = 0x81,
    ParameterBlock = 0x84,
    CompositeBoundary = 0x85,
    ValueRecord = 0x86,
    Int32Record = 0x87,
    FontWidthsRecord = 0x89,
    ApertureRecord = 0x8A,
    LayerCommentRecord = 0x8B,
    CompactXyRecord = 0x8D,
    Int32ListRecord = 0x8E,
    MarkerRecord = 0x8F,
    LayerDefRecord = 0x90,
    GroupArrayBegin = 0x92,
    GroupArrayEnd = 0x93,
    GroupRefBegin = 0x94,
    GroupPoints = 0x95,
    GroupRefEnd = 0x96,
    ClipPush = 0x97,
    ClipPop = 0x98,
    ClipBox = 0x99,
    PolylineRecord = 0x9A,
    PolygonRecord = 0x9B,
    PointListRecord = 0x9C,
    ArcByPointsRecord = 0xA0,
    FontAssignRecord = 0xA2,
    PacketHeader = 0xA3,
    NumberedWideString = 0xA8,
    NumberedString = 0xA9,
    PointSetRecord = 0xAA,
    OptionalPointSet = 0xAB,
    AnnotationRecord = 0xAC,
};

// One row of kStreamRecords: a record type, the data type the writer gives it, and its printable
// name.
struct StreamRecordInfo {
    StreamRecordType type;
    StreamDataType data_type;  // as the writer writes it
    // Upper-case GDSII names for the standard records, and the enumerator's own spelling for the
    // engine's records.
    std::string_view name;
};

// Every record type the engine knows, in ascending type order.
inline constexpr std::array kStreamRecords = {
    StreamRecordInfo{StreamRecordType::Header, StreamDataType::Int16, "HEADER"},
    StreamRecordInfo{StreamRecordType::BgnLib, StreamDataType::Int16, "BGNLIB"},
    StreamRecordInfo{StreamRecordType::LibName, StreamDataType::Ascii, "LIBNAME"},
    StreamRecordInfo{StreamRecordType::Units, StreamDataType::Real8, "UNITS"},
    StreamRecordInfo{StreamRecordType::EndLib, StreamDataType::None, "ENDLIB"},
    StreamRecordInfo{StreamRecordType::BgnStr, StreamDataType::Int16, "BGNSTR"},
    StreamRecordInfo{StreamRecordType::StrName, StreamDataType::Ascii, "STRNAME"},
    StreamRecordInfo{StreamRecordType::EndStr, StreamDataType::None, "ENDSTR"},
    StreamRecordInfo{StreamRecordType::Boundary, StreamDataType::None, "BOUNDARY"},
    StreamRecordInfo{StreamRecordType::Path, StreamDataType::None, "PATH"},
    StreamRecordInfo{StreamRecordType::Sref, StreamDataType::None, "SREF"},
    StreamRecordInfo{StreamRecordType::Aref, StreamDataType::None, "AREF"},
    StreamRecordInfo{StreamRecordType::Text, StreamDataType::None, "TEXT"},
    StreamRecordInfo{StreamRecordType::Layer, StreamDataType::Int16, "LAYER"},
    StreamRecordInfo{StreamRecordType::DataType, StreamDataType::Int16, "DATATYPE"},
    StreamRecordInfo{StreamRecordType::Width, StreamDataType::Int32, "WIDTH"},
    StreamRecordInfo{StreamRecordType::Xy, StreamDataType::Int32, "XY"},
    StreamRecordInfo{StreamRecordType::EndEl, StreamDataType::None, "ENDEL"},
    StreamRecordInfo{StreamRecordType::SName, StreamDataType::Ascii, "SNAME"},
    StreamRecordInfo{StreamRecordType::ColRow, StreamDataType::Int16, "COLROW"},
    StreamRecordInfo{StreamRecordType::Node, StreamDataType::None, "NODE"},
    StreamRecordInfo{StreamRecordType::TextType, StreamDataType::Int16, "TEXTTYPE"},
    StreamRecordInfo{StreamRecordType::Presentation, StreamDataType::BitArray, "PRESENTATION"},
    StreamRecordInfo{StreamRecordType::String, StreamDataType::Ascii, "STRING"},
    StreamRecordInfo{StreamRecordType::Strans, StreamDataType::BitArray, "STRANS"},
    StreamRecordInfo{StreamRecordType::Mag, StreamDataType::Real8, "MAG"},
    StreamRecordInfo{StreamRecordType::Angle, StreamDataType::Real8, "ANGLE"},
    StreamRecordInfo{StreamRecordType::UInteger, StreamDataType::Int16, "UINTEGER"},
    StreamRecordInfo{StreamRecordType::UString, StreamDataType::Ascii, "USTRING"},
    StreamRecordInfo{StreamRecordType::PathType, StreamDataType::Int16, "PATHTYPE"},
    StreamRecordInfo{StreamRecordType::ElFlags, StreamDataType::BitArray, "ELFLAGS"},
    StreamRecordInfo{StreamRecordType::NodeType, StreamDataType::Int16, "NODETYPE"},
    StreamRecordInfo{StreamRecordType::PropAttr, StreamDataType::Int16, "PROPATTR"},
    StreamRecordInfo{StreamRecordType::PropValue, StreamDataType::Ascii, "PROPVALUE"},
    StreamRecordInfo{StreamRecordType::Box, StreamDataType::None, "BOX"},
    StreamRecordInfo{StreamRecordType::BoxType, StreamDataType::Int16, "BOXTYPE"},
    StreamRecordInfo{StreamRecordType::CircleRecord, StreamDataType::None, "CircleRecord"},
    StreamRecordInfo{StreamRecordType::ArcRecord, StreamDataType::None, "ArcRecord"},
    StreamRecordInfo{StreamRecordType::ParameterBlock, StreamDataType::None, "ParameterBlock"},
    StreamRecordInfo{StreamRecordType::CompositeBoundary, StreamDataType::None, "CompositeBoundary"},
    StreamRecordInfo{StreamRecordType::ValueRecord, StreamDataType::None, "ValueRecord"},
    StreamRecordInfo{StreamRecordType::Int32Record, StreamDataType::Int32, "Int32Record"},
    StreamRecordInfo{StreamRecordType::FontWidthsRecord, StreamDataType::None, "FontWidthsRecord"},
    StreamRecordInfo{StreamRecordType::ApertureRecord, StreamDataType::None, "ApertureRecord"},
    StreamRecordInfo{StreamRecordType::LayerCommentRecord, StreamDataType::None, "LayerCommentRecord"},
    StreamRecordInfo{StreamRecordType::CompactXyRecord, StreamDataType::Packed, "CompactXyRecord"},
    StreamRecordInfo{StreamRecordType::Int32ListRecord, StreamDataType::None, "Int32ListRecord"},
    StreamRecordInfo{StreamRecordType::MarkerRecord, StreamDataType::None, "MarkerRecord"},
    StreamRecordInfo{StreamRecordType::LayerDefRecord, StreamDataType::None, "LayerDefRecord"},
    StreamRecordInfo{StreamRecordType::GroupArrayBegin, StreamDataType::None, "GroupArrayBegin"},
    StreamRecordInfo{StreamRecordType::GroupArrayEnd, StreamDataType::None, "GroupArrayEnd"},
    StreamRecordInfo{StreamRecordType::GroupRefBegin, StreamDataType::None, "GroupRefBegin"},
    StreamRecordInfo{StreamRecordType::GroupPoints, StreamDataType::Int32, "GroupPoints"},
    StreamRecordInfo{StreamRecordType::GroupRefEnd, StreamDataType::None, "GroupRefEnd"},
    StreamRecordInfo{StreamRecordType::ClipPush, StreamDataType::Int32, "ClipPush"},
    StreamRecordInfo{StreamRecordType::ClipPop, StreamDataType::None, "ClipPop"},
    StreamRecordInfo{StreamRecordType::ClipBox, StreamDataType::Int32, "ClipBox"},
    StreamRecordInfo{StreamRecordType::PolylineRecord, StreamDataType::None, "PolylineRecord"},
    StreamRecordInfo{StreamRecordType::PolygonRecord, StreamDataType::None, "PolygonRecord"},
    StreamRecordInfo{StreamRecordType::PointListRecord, StreamDataType::Int32, "PointListRecord"},
    StreamRecordInfo{StreamRecordType::ArcByPointsRecord, StreamDataType::None, "ArcByPointsRecord"},
    StreamRecordInfo{StreamRecordType::FontAssignRecord, StreamDataType::None, "FontAssignRecord"},
    StreamRecordInfo{StreamRecordType::PacketHeader, StreamDataType::Int32, "PacketHeader"},
    StreamRecordInfo{StreamRecordType::NumberedWideString, StreamDataType::None, "NumberedWideString"},
    StreamRecordInfo{StreamRecordType::NumberedString, StreamDataType::None, "NumberedString"},
    StreamRecordInfo{StreamRecordType::PointSetRecord, StreamDataType::None, "PointSetRecord"},
    StreamRecordInfo{StreamRecordType::OptionalPointSet, StreamDataType::None, "OptionalPointSet"},
    StreamRecordInfo{StreamRecordType::AnnotationRecord, StreamDataType::None, "AnnotationRecord"},
};

namespace stream_format_detail {
// Compares each row with the one before it using >=, so a duplicate type fails just as a row out
// of order does; the static_assert below turns either into a compile error.
constexpr bool ascending() {
    for (std::size_t i = 1; i < kStreamRecords.size(); ++i)
        if (kStreamRecords[i - 1].type >= kStreamRecords[i].type) return false;
    return true;
}
}  // namespace stream_format_detail
// A lookup by binary search and the round-trip test both rely on this order.
static_assert(stream_format_detail::ascending(), "kStreamRecords must be sorted by type");

// The table row of a record type, or nullptr for a type the engine does not know.
constexpr const StreamRecordInfo* stream_record_info(StreamRecordType t) {
    // Binary search over the half-open range [lo, hi). For Xy (0x10) among the 68 rows, the probes
    // land on indices 34 (BOX), 17 (ENDEL), 8 (BOUNDARY), 13 (LAYER), 15 (WIDTH) and 16, where XY
    // is found; a gap value such as 0x14 narrows the range to empty and yields nullptr.
    std::size_t lo = 0, hi = kStreamRecords.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (kStreamRecords[mid].type == t) return &kStreamRecords[mid];
        // Moving lo past mid or hi down to mid always shrinks the range, so 68 rows take at most
        // seven probes.
        if (kStreamRecords[mid].type < t) lo = mid + 1; else hi = mid;
    }
    return nullptr;
}

// The raw byte value of a record type, for example 16 for Xy.
constexpr int stream_type(StreamRecordType t) { return static_cast<int>(t); }

inline constexpr int kStreamRecordHeader = 4;          // length, type, data type
// Less kStreamRecordHeader, this leaves 65530 data bytes for one record; the writer's PROPVALUE
// limit of (65534 - 4) / 4 = 16382 values comes from the same subtraction.
inline constexpr int kStreamMaxRecord = 65534;         // longest even length in 16 bits
// 8191 points take 8191 * 8 = 65528 data bytes, within the 65530 left after the header; 8192
// points would need 65536.
inline constexpr int kStreamMaxXyPoints = 8191;        // points in one XY record
// Equals kStreamMaxRecord less the 4-byte header.
inline constexpr int kStreamMaxNameLength = 65530;     // STRNAME and SNAME
// A library whose last record ends at byte 5000 thus ends at 6144, the next multiple of 2048.
inline constexpr int kStreamLibraryBlock = 2048;       // the file ends on a multiple of it

// The frame of the DXF file in the record files: section records, unit comment, limits and the tables.
#pragma once
#include <array>
#include <string_view>

inline constexpr int kDxfUnitRows = 11;     // named units; row 11 is "%lG M"
inline constexpr int kDxfLinetypeRows = 12;

struct DxfLinetype {
    std::string_view name;
    std::string_view description;
    int count;
    double total;
    std::array<double, 6> elements;  // in twentieths of the larger side of the limits
};
extern const std::array<DxfLinetype, kDxfLinetypeRows> kDxfLinetypes;

// Index of the first unit whose metres differ by less than 1e-8, or 11 (its
// name then reads "%lG M" of the value).
[[nodiscard]] int DxfUnitIndex(double metres);
const char* DxfUnitName(int index);

// Each 0, or 1 when a write falls short.
[[nodiscard]] int DxfRecordFilesBegin();
[[nodiscard]] int DxfCommentUnit();
[[nodiscard]] int DxfRecordFilesEnd();
[[nodiscard]] int DxfWriteTables();
[[nodiscard]] int DxfWriteLtypeTable();
[[nodiscard]] int DxfWriteLayerTable();
[[nodiscard]] int DxfWriteStyleTable();
[[nodiscard]] int DxfCommentLayer(int layer, const char* text);
[[nodiscard]] int DxfCommentExtents();

// Names of the engine's sibling programs in the program directory.
#pragma once

namespace platform {
// Stands in for "kelbrun.exe".
inline constexpr const char* kConverterName = "kelbrun";
// Stands in for "zolvex.dll".
inline constexpr const char* kPolygonLibName = "libzolvex.so";
}  // namespace platform

// Contour-text (".msk") input: the hooks the block reader calls for such files.
#pragma once

inline constexpr int kMskLineSize = 1024;  // line buffer: at most 1023 characters
inline constexpr int kMskHeaderLines = 20;
inline constexpr int kMskUnitLine = 7;

// Point kinds that ReadMskPoint hands to the block reader.
inline constexpr int kMskClockwise = -2;
inline constexpr int kMskCounterClockwise = -1;
inline constexpr int kMskMoveD10 = 0;
inline constexpr int kMskDraw = 1;
inline constexpr int kMskMove = 2;

// g_reader.msk_mode = 1 when the path's extension is ".msk" in any case; returns it.
int IsMskFile(const char* path);
// Reads the 20-line header; 0, or 1 when the input ends within it.
[[nodiscard]] int ReadMskHeader();
// The next contour point into g_gerber_block and *kind; 0, -1 end of input, -2 a layer name.
[[nodiscard]] int ReadMskPoint(int* kind);
// g_reader.msk_mode.
int MskMode();
// File units per unit of the file's values (set by ReadMskHeader).
double MskUnitFactor();

// Contour-text (".msk") input: the hooks the block reader calls for such files.
#pragma once

// g_reader.msk_mode = 1 when the path's extension is ".msk" in any case; returns it.
int IsMskFile(const char* path);
// Reads the 20-line header; 0, or 1 when the input ends within it.
[[nodiscard]] int ReadMskHeader();
// The next contour point into g_gerber_block and *kind; 0, -1 end of input, -2 a layer name.
[[nodiscard]] int ReadMskPoint(int* kind);

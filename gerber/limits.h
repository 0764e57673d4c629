// Named parameters and per-run definitions for the DXF stage: header, tools, limits, apertures, flash blocks.
#pragma once

// At the first entry, after the layer definitions. 0 or 21.
[[nodiscard]] int WriteHeaderParams(const char* stream_path);
// "TOOLCOUNT" and the rectangle sizes; tool numbers of Square and Rect slots. 0 or 21.
[[nodiscard]] int WriteToolTable();
// Pass -2: the drawing limits. An entry: aperture definitions (first translated entry only)
// and the flash blocks. 0, 21, or -1 when a custom aperture's image was cancelled.
[[nodiscard]] int WriteLimitsAndFlashBlocks();

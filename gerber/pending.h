// Empty stand-ins for the flash, limits, header-parameter and clip-window calls;
// each call site switches to the real function when it lands.
#pragma once
#include <cstdint>

#include "gerber/apertures.h"
#include "gerber/interp.h"

namespace pending {

// Flash at g_gerber_block's end point. 0 or 21.
[[nodiscard]] int FlashAtPoint(GPoint base, int orientation, Aperture* ap, int32_t key);
// A custom aperture's file interpreted at base (file units); the nested result.
[[nodiscard]] int FlashCustomAperture(Aperture* ap, GPoint base);
// End of each top-level image and pass -2. 0 or 21.
[[nodiscard]] int WriteLimitsAndFlashBlocks();
// At the first entry, after the layer definitions. 0 or 21.
[[nodiscard]] int WriteHeaderParams(const char* stream_path);
// 1 with no windows loaded, else the value of the last window met (point null: the pending path).
[[nodiscard]] int InClipWindows(const Aperture* ap, const GPoint* point);

}  // namespace pending

// Stand-ins that write nothing, until flashes, limits, header parameters and clip windows land.
#include "gerber/pending.h"

#include "shell/clipfile.h"

namespace pending {

int FlashAtPoint(GPoint, int, Aperture*, int32_t) { return 0; }
int FlashCustomAperture(Aperture*, GPoint) { return 0; }
int WriteLimitsAndFlashBlocks() { return 0; }
int WriteHeaderParams(const char*) { return 0; }
int InClipWindows(const Aperture*, const GPoint*) { return 1; }

}  // namespace pending

// Clip-window selection: conservative boxes of paths, arcs and flashes against the selection windows.
#pragma once
#include <cstdint>

#include "gerber/apertures.h"
#include "gerber/interp.h"

struct ClipRect;

// A test box in file units; the flags tell whether each range has been started.
struct ClipBox {
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool x_started = false, y_started = false;
};

// Sides that an arc's box is moved out to its circle (ArcQuadrantMask).
inline constexpr int kSideLeft = 1, kSideBottom = 2, kSideRight = 4, kSideTop = 8;

// 1 with no windows loaded, else the value of the last window met by the flash at point
// (file units) or, point null, by the pending path; 0 when none is met.
[[nodiscard]] int InClipWindows(const Aperture* ap, const GPoint* point);
[[nodiscard]] int PathInWindow(const Aperture* ap, int window);
// Direction 1 counter-clockwise from s to e, 0 clockwise; radius in file units.
[[nodiscard]] int ArcInWindow(GPoint s, GPoint e, GPoint o, const Aperture* ap, int direction, int32_t radius,
                              int window);
[[nodiscard]] int SegmentsInWindow(const GPoint* points, int n, const Aperture* ap, int window);
[[nodiscard]] int FlashInWindow(const Aperture* ap, GPoint p, int window);
// 1 on overlap (touching edges do not); a miss clears the box's started flags.
[[nodiscard]] int BoxWindowTest(ClipBox* box, const ClipRect& win);
void GrowBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2, ClipBox* box);
// The half extents in file units; the index of a Custom aperture's box, else -1.
int ApertureHalfSize(const Aperture* ap, int64_t* hx, int64_t* hy);
// Box of the counter-clockwise arc from p1 to p2 about o.
void ArcBoundingBox(GPoint o, GPoint p1, GPoint p2, int32_t r, ClipBox* box);
// Sides to move out (kSide* bits; 15 the whole circle) for the counter-clockwise arc from p1 to p2.
[[nodiscard]] int ArcQuadrantMask(GPoint o, GPoint p1, GPoint p2);

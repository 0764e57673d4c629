// Clip-window selection: conservative boxes of paths, arcs and flashes against the selection windows.
#pragma once
#include <cstdint>
#include <vector>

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
// The box a flash at p (file units) is tested with, grown into box.
void FlashBox(const Aperture* ap, GPoint p, ClipBox* box);
// The box of every segment and arc of the pending path, grown into box; first: the box of
// the first of them.
void PathBox(const Aperture* ap, ClipBox* box, ClipBox* first);
// The copies (columns 0 .. cols - 1, rows 0 .. rows - 1) of an element under a repeat of these
// steps, by how the windows take them: drawn, the copies that surely meet the window that
// decides them, one that draws; crossing, the copies that may meet a window without surely
// meeting it, which are tested one by one. box: the element's box; first: the box of its first
// segment, arc or flash, whose meeting a window is the element's. The ranges do not overlap;
// copies in neither are not drawn.
void RepeatCopyPlan(const ClipBox& box, const ClipBox& first, int cols, int rows, int64_t step_x, int64_t step_y,
                    std::vector<CopyRange>* drawn, std::vector<CopyRange>* crossing);
// 1 on overlap (touching edges do not); a miss clears the box's started flags.
[[nodiscard]] int BoxWindowTest(ClipBox* box, const ClipRect& win);
void GrowBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2, ClipBox* box);
// The half extents in file units; the index of a Custom aperture's box, else -1.
int ApertureHalfSize(const Aperture* ap, int64_t* hx, int64_t* hy);
// Box of the counter-clockwise arc from p1 to p2 about o.
void ArcBoundingBox(GPoint o, GPoint p1, GPoint p2, int32_t r, ClipBox* box);
// Sides to move out (kSide* bits; 15 the whole circle) for the counter-clockwise arc from p1 to p2.
[[nodiscard]] int ArcQuadrantMask(GPoint o, GPoint p1, GPoint p2);

// Flashes: an aperture's shape at a point, as geometry or as a reference to its flash block.
#pragma once
#include <cstdint>

#include "gerber/apertures.h"
#include "gerber/interp.h"

// Flash at g_gerber_block's end point, transformed by base and orientation. 0 or 21.
// What a flash's failure means to the image: a cancel, a custom file that cannot be read (or
// saved aside) stand as they are; anything else is the stream's.
int FlashFailure(int rc);
[[nodiscard]] int FlashAtPoint(GPoint base, int orientation, Aperture* ap, int32_t key);
// One shape at (x, y) (user units, rotated), as the orientation code 0..7 of the image that
// flashes it turns or mirrors the shape; flash_pos is the flash in file units for a Custom
// aperture. 0, 21, -1 cancelled, or the code of a failed nested open.
[[nodiscard]] int FlashAperture(Aperture* ap, double x, double y, GPoint flash_pos, int orientation);
// Outer and inner diameter and gap in user units, the thermal's own rotation in degrees. 0, or 1
// when the gap cannot be cut (or a writer failed).
[[nodiscard]] int FlashThermal(double outer, double inner, double gap, double theta_deg, double x, double y,
                               int layer);
// End points of the four ring arcs (x, y pairs: start and end of arc 0, then arcs 1 to 3) about
// the origin, and the sweep in radians. 0, or 1 when the gap cannot be cut.
[[nodiscard]] int ThermalGapAngle(double r, double half_gap, double* points, double sin_t, double cos_t,
                                  double* sweep);
// Rotates n points (x, y pairs) by the global rotation, then moves them by (x, y).
void RotatePoints(double* points, int n, double x, double y);
// A custom aperture's flash drawn at (x, y) as its block, referenced turned by angle degrees
// after a reflection about the x axis when mirror: the extents grow by what the block draws, at
// once when the block's box is known, else when NoteCustomBlockBox gives it. Inside another
// custom block, what it draws grows that block's drawn box, and so the extents where that is flashed.
void NoteCustomFlashExtents(int32_t key, double x, double y, double angle = 0.0, bool mirror = false);
// The box (user units about the block's origin) of the key's flash block, and the box of what it draws.
void NoteCustomBlockBox(int32_t key, const Extents& box, const Extents& drawn);
// 0, or 1 when the node cannot be allocated.
[[nodiscard]] int QueueCustomFlash(Aperture* ap, GPoint pos);
// The custom file's image interpreted at base, turned or mirrored by its own code and then by
// the code of the image that flashes it (0 at the top level); its result, 0 when the file is
// unknown or at a cancel before it starts, 1 to 3 when it cannot be opened (3 also when its
// image flashes itself), 11 when the reader cannot be saved.
[[nodiscard]] int FlashCustomAperture(Aperture* ap, GPoint base, int outer_orientation = 0);

// Draws, arcs and path output: circular interpolation, path breaks, step-and-repeat copies, extents.
#pragma once
#include <cstdint>

#include "gerber/apertures.h"
#include "gerber/interp.h"

// Arc from g_gerber_block; direction 0 clockwise, 1 counter-clockwise. 0 or 21.
[[nodiscard]] int AddArc(GPoint base, int orientation, const Aperture* ap, int direction);
// Writes the pending points (n integers, database units) and the arc (file units). 0 or 21.
[[nodiscard]] int OutputArc(const int32_t* pending_points, int n, GPoint s, GPoint e, GPoint o,
                            const Aperture* ap, int direction, int32_t radius);
// A path break: writes the pending path (copies, clip test), restarts the buffer at p (database units).
[[nodiscard]] int FlushPath(const Aperture* ap, GPoint p);
[[nodiscard]] int OutputBufferedPath(const Aperture* ap);
// n integers of database points. 0 or 21.
[[nodiscard]] int OutputPath(int32_t* points, int n, const Aperture* ap);
// Rotates m database points in place and grows the extents by a box of w by h (as drawn) around each.
void RotatePathPoints(int32_t* points, int m, double w, double h);
// Grows the run's and the entry's extents (user units) by the box of w by h about (cx, cy), with
// the repeat's farthest copy; a nested run grows g_interp.nested_extents when it is set.
void UpdateExtents(double cx, double cy, double w, double h);
// The same for a box w by h given as drawn (turned with the global rotation: a flash's, a pen's
// reach, an arc's circle): under a repeat's held rotation only the centres turn.
void UpdateFlashExtents(double cx, double cy, double w, double h);
// The box of what is drawn (the header's extents), grown alike by the reach about (cx, cy) (as
// drawn: offsets from the centre, turned with the drawing).
void UpdateDrawnBox(double cx, double cy, const Extents& reach);
// A flash's: its point taken to the grid of database units, as written.
void UpdateDrawnFlash(double cx, double cy, const Extents& reach);
// The reach of a shape whose corners are written on the grid of database units (a polygon's,
// not a circle's), rounded outward to it; a value within a hair of a grid line is on it.
// v in whole database units, rounded outward (up or down); a value a hair off one is taken as on it.
double OutwardUnits(double v, bool up);
void GridReach(Extents* reach);
// The reach about its centre of an arc of radius r from a0 over sweep degrees (as drawn) with the
// width w: flat ends, or round ones (or a pen's, about each point of the arc).
void ArcBandReach(Extents* reach, double a0, double sweep, double r, double w, bool round_ends);
// Grows the box of what is drawn by a path of m database points as written: flat, each end of a
// segment reaches half the width across it, as a wide polyline ends; else the pen's box w by h
// about each point.
void GrowDrawnPath(const int32_t* points, int m, double width, bool flat, double w, double h);
// The box of one copy (user units) grown to the copies of a repeat of these steps (file units;
// copies null: none), then, turned set, to its corners turned by the global rotation.
void RepeatBox(Extents* box, const CopyRange* copies, int32_t step_x, int32_t step_y, bool turned);
// Grows e by the box b.
void GrowExtents(Extents* e, const Extents& b);
// Width of the aperture's draws in user units (for_path: a Custom aperture's paths use its second size).
[[nodiscard]] double ApertureWidth(const Aperture* ap, bool for_path);
// Path type of the aperture's draws (for_path: a Custom aperture's paths get 0).
[[nodiscard]] int AperturePathType(const Aperture* ap, bool for_path);
// Moves (x2, y2) outward along the segment by half the width.
void ExtendSegmentEnd(double x1, double y1, double* x2, double* y2, double width);

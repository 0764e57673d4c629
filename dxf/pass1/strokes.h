// Strokes of traces and arcs: wide polylines, end discs, outline rings and ARCs for one path or arc.
#pragma once
#include <cstdint>

struct BFILE;

// Set at the start of each DxfStrokePath and DxfStrokeArc.
struct DxfStrokeState {
    BFILE* file = nullptr;
    int32_t count = 0;       // path points still to be drawn
    int32_t pen_width = 0;   // database units
    int32_t pen_height = 0;  // database units; 0 for a round or square pen
    int32_t pen_ends = 0;    // 0 butt, 1 round, 2 square
};
extern DxfStrokeState g_dxf_stroke;

// A path of n points (x, y int32 pairs, database units); square ends move the
// two end points in place. size1, size2 and mode choose the pen: size1 not 0:
// width size1, height size2, a wide polyline for mode below 3, else outline
// rings; only size2: a wide polyline of that width; neither: a plain open
// polyline. The end style is mode % 4. 0, or 1 when a write falls short.
[[nodiscard]] int DxfStrokePath(BFILE* file, int n, int32_t* points, int32_t size1, int32_t size2, int mode);

// An arc from points (start, end, centre: three int32 pairs); radius in user
// units; angles: start, end, sweep, of which only the sign of the sweep counts
// (0 or more counter-clockwise). Without a pen an ARC. 0, or 1.
[[nodiscard]] int DxfStrokeArc(BFILE* file, const int32_t* points, double radius, const double* angles,
                               int32_t size1, int32_t size2, int mode);

// The bulge vertices of an arc from (x, y) about (cx, cy) that turns by turn radians (signed,
// positive counter-clockwise), user units; the caller writes the vertex at its end, whose
// distance from the centre is r_end. Up to a half circle one vertex with the bulge b; a larger
// turn in equal pieces of at most a quarter, their vertices on the arc's circle, since a bulge
// on a chord short against its radius lets rounding at the ends move the circle far off.
// 0, or 1 when a write falls short.
[[nodiscard]] int DxfArcBulges(BFILE* file, double x, double y, double cx, double cy, double r_end, double turn,
                               double b);

// Direction of (dx, dy) in radians, (-pi, pi]; components that are rounding
// noise against the other one count as 0, so an arc ending on an axis is exact.
double DxfDirection(double dy, double dx);

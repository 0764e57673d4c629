// Element geometry: what a boundary, path, node, circle or arc becomes at its end, and the R14 hatches.
#pragma once
#include <cstdint>
#include <vector>

// One polygon or arc piece of the hatch being collected.
struct DxfHatchLoop {
    int32_t first = 0;      // index of the piece's first value in the store
    int32_t edges = 0;      // polygon loop: its edges; first piece of a composite loop: the whole loop's
    int32_t points = 0;     // polygon piece: its points; arc piece: -1
    int32_t composite = 0;  // 1 composite piece or circle loop, 0 plain polygon loop
};

// The hatch being collected (R14 only). The store and the descriptors grow as
// needed, so a region of any size becomes one HATCH.
struct DxfHatchState {
    // Polygon points as (x, y) pairs; an arc as 8 values: start x, start y,
    // centre x, centre y, counter-clockwise flag, index of its numbers in arcs,
    // its edges (2 when written as two halves), 1 for a circle's own loop.
    std::vector<int32_t> store;
    // Per arc piece, exact: radius (user units), start and end angle, turn (degrees, signed).
    std::vector<double> arcs;
    std::vector<DxfHatchLoop> loops;
    int count = 0;  // complete loops; loops are pending when above 0
    int open = -1;  // descriptor of the composite loop being collected
    char layer_name[32] = "";
    int layer = -1;  // -1: no layer noted yet
};
extern DxfHatchState g_dxf_hatch;

// At the end of an element (and at an arc's first XY record, whose end points
// are kept for its end): writes what the element becomes. 0, or 1 when a write
// falls short.
[[nodiscard]] int DxfWriteElement();

[[nodiscard]] int DxfHatchPending();
// The collected HATCH; the caller empties the state afterwards. 0 or 1.
[[nodiscard]] int DxfWriteHatch();
void DxfHatchReset();
// Closes the open loop of a composite (one more pending loop).
void DxfHatchCloseLoop();
// The points of the element in hand (closing point excluded by the caller:
// n points) as one polygon piece. 0, or 1 when memory runs out.
[[nodiscard]] int DxfHatchAddPolygon(const int32_t* points, int n);
// One arc piece: start point, end point and centre in database units, radius in
// user units, angles and the turn (positive counter-clockwise) in degrees. 0, or 1
// when memory runs out.
[[nodiscard]] int DxfHatchAddArc(int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t cx, int32_t cy,
                                 double radius, double start, double end, int ccw, double turn);
// A circle's own loop: one whole counter-clockwise turn about the centre. 0, or 1 when memory runs out.
[[nodiscard]] int DxfHatchAddCircle(int32_t cx, int32_t cy, double radius);

// Head (state 2) or end (state 0) of a composite's closed polyline. 0 or 1.
[[nodiscard]] int DxfCompositeMark();
// DXR_COLOUR / DXR_POLYLINE_COLOUR with the element colour; nothing when it is negative.
[[nodiscard]] int DxfPutColour();
[[nodiscard]] int DxfPutPolylineColour();
// DXR_LINETYPE for the current path type.
[[nodiscard]] int DxfPutLinetype();

// Start, end and centre (three int32 pairs) of the arc being written.
const int32_t* DxfArcPoints();

// Round-pen outline: the ring of points around the area a round pen sweeps along a polyline.
#pragma once
#include <cstdint>

// Where the two sides of the last ring lie (slots of two int32 in the ring).
struct DxfOutlineSides {
    int a_first = 0;  // side A: the left side, from the start to the end
    int a_last = 0;
    int b_first = 0;  // side B: the right side, from the end back to the start
    int b_last = 0;
    int a_count = 0;
    int b_count = 0;
};
extern DxfOutlineSides g_dxf_outline_sides;

// One ring for the first points of a path of n points (x, y pairs) and a pen of
// the given width, into ring (room slots of two int32; replaced by the ring's
// point count). -1 when the width is 0 or n below 2, 1 when the first segment
// has no length, else the number of input points used (2 or more). A ring ends
// early at a vertex it cannot join; the next one starts there.
[[nodiscard]] int DxfOutlineOffset(int n, const int32_t* points, int32_t width, int32_t* ring, int& room);

// The same with the arguments n, points, width, ring, int* room.
[[nodiscard]] int DxfOutlineOffsetVa(int n, ...);

// Parts of the ring of the last DxfOutlineOffset, for round caps.
struct DxfOutlineSplit {
    int a_first = 0;              // slot of side A's first point
    int b_first = 0;              // slot of side B's first point
    int32_t start_centre[2] = {};
    int32_t end_centre[2] = {};
    int a_count = 0;
    int b_count = 0;
    double sweep = 0.0;           // -180.0 or 180.0
};
DxfOutlineSplit DxfOutlineSplitRound(const int32_t* ring);

// Offset rounded half away from zero to a whole unit.
int32_t DxfOutlineRound(int32_t base, double offset);

// Rectangle-pen outline: the ring of points around the area an axis-parallel rectangular pen sweeps.
#pragma once
#include <cstdint>

// One ring for the first points of a path of n points and a pen of width w
// (along x) and height h (along y), into ring (room slots of two int32,
// replaced by the ring's point count, closing copy included). A pen with a side
// of 0 goes to DxfOutlineOffset. -2 when room is below 8, -1 when no point
// differs from the first, else the number of input points used.
[[nodiscard]] int DxfOutlineRect(int n, const int32_t* points, int32_t w, int32_t h, int32_t* ring, int& room);

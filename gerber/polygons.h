// Polygon output and the cutter that splits large outlines along inner chords.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/interp.h"

inline constexpr int kCutPieceSlots = 256;
inline constexpr int kCutLimit = 3990;
// Outlines of this many points (the repeated first one included) are cut with -chop.
inline constexpr int kCutThreshold = kCutLimit + 1;

struct CutPieces {
    std::array<std::vector<int32_t>, kCutPieceSlots> pieces;  // closed rings, x y pairs
    int count = 0;
};
extern CutPieces g_cut_pieces;

// n integers of database points; a region aperture's outline as BOUNDARYs. 0 or 21.
[[nodiscard]] int OutputPolygon(int32_t* points, int n, const Aperture* ap);
// Cuts a closed outline of m points into g_cut_pieces; 0, or 11 out of memory.
[[nodiscard]] int CutPolygon(const int32_t* outline, int m, int limit);
void FreeCutPieces();
// Gives back the outline buffer kept between outlines (at the end of each entry).
void FreePolygonBuffers();
[[nodiscard]] int RepeatSpacing(const int32_t* outline, int m, int limit);
[[nodiscard]] int IsInnerDiagonal(const int32_t* w_points, int i, int w, int k, int o);
[[nodiscard]] int InsideCone(GPoint p0, GPoint p1, GPoint p2, GPoint q, int o);
[[nodiscard]] int SegmentsApart(GPoint a, GPoint b, GPoint e0, GPoint e1);
// +1 when the ring's signed area is positive, else -1.
[[nodiscard]] int OutlineOrientation(const int32_t* outline, int m);

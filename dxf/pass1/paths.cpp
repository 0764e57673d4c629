// Path writer: the pen table of path types, and the SOLIDs and bands of rectangular tools.
#include "dxf/pass1/paths.h"

#include <cstdint>
#include <limits>

#include "dxf/pass1/element.h"
#include "dxf/pass1/geometry.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/strokes.h"
#include "dxf/recfile.h"

namespace {

// Sizes and mode handed to the stroke generators; tool marks a rectangle from the tool table,
// which DxfWritePath draws itself for PATHs.
struct Pen {
    int32_t w = 0;
    int32_t h = 0;
    int mode = 0;
    bool tool = false;
};

// Types 0 to 2 stroke with the element's width and mode equal to the type, plus 4 when FILLON is
// 0; a type from 3 picks tool type - 3 when that lies below both TOOLCOUNT and the table's pairs,
// e.g. type 4 with TOOLCOUNT 3 reads values[2] and values[3]; any other type passes the width as
// the second size, which choose_pen takes as a wide pen with pen_ends 0.
Pen choose() {
    const DxfParamKeys& k = g_dxf_keys;
    int pt = k.ptype;
    Pen pen;
    int tools = static_cast<int>(g_dxf_tools.values.size() / 2);
    int count = k.toolcount < tools ? k.toolcount : tools;
    if (pt >= 0 && pt <= 2) {
        pen.w = g_dxf_el.width;
        pen.mode = pt + (k.fillon == 0 ? 4 : 0);
    } else if (pt >= 3 && pt - 3 < count) {
        pen.w = g_dxf_tools.values[2 * (pt - 3)];
        pen.h = g_dxf_tools.values[2 * (pt - 3) + 1];
        pen.mode = k.fillon == 1 ? 0 : 4;
        pen.tool = true;
    } else {
        pen.h = g_dxf_el.width;
    }
    return pen;
}

int32_t clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Corner c (0 lower left, 1 lower right, 2 upper left, 3 upper right) of the
// tool rectangle at p, with half sizes a and b.
void tool_corner(const int32_t* p, int c, int32_t a, int32_t b, int32_t* out) {
    // Bit 0 of c picks +a over -a in x and bit 1 picks +b over -b in y, so c 3 at (10, 10) with a
    // 2 and b 1 gives (12, 11).
    out[0] = clamp32(int64_t{p[0]} + ((c & 1) ? a : -int64_t{a}));
    out[1] = clamp32(int64_t{p[1]} + ((c & 2) ? b : -int64_t{b}));
}

double uu(int32_t v) { return dxf_uu(v); }

// One DXR_SOLID with the corners in the order given, in user units; a nonzero result from put
// stops tool_path.
int solid(const int32_t (&c)[4][2]) {
    DxrRecord r(DXR_SOLID);
    for (const auto& p : c) r.f64(uu(p[0])).f64(uu(p[1]));
    return r.put(g_dxf_el.out_file);
}

// A closed outline of four corners as a plain path of five points.
int outline(const int32_t (&c)[4][2]) {
    int32_t pts[10];
    for (int i = 0; i < 5; ++i) {
        pts[2 * i] = c[i % 4][0];
        pts[2 * i + 1] = c[i % 4][1];
    }
    // Sizes and mode 0 leave the pen unset, so the points go out as one polyline without width.
    return DxfStrokePath(g_dxf_el.out_file, 5, pts, 0, 0, 0);
}

int tool_path(const Pen& pen) {
    const int32_t a = pen.w / 2;
    const int32_t b = pen.h / 2;
    const bool fill = g_dxf_keys.fillon == 1;
    const int32_t* pts = dxf_points();
    const int n = dxf_point_count();
    // Each point gets the whole tool rectangle, and each step to the next point a band between two
    // opposite corners at both ends; outlines list corners 0, 1, 3, 2 so they run round the shape,
    // while a SOLID takes them in 0, 1, 2, 3 order.
    for (int i = 0; i < n; ++i) {
        const int32_t* p = pts + 2 * i;
        int32_t c[4][2];
        for (int k = 0; k < 4; ++k) tool_corner(p, k, a, b, c[k]);
        if (fill ? solid(c) : outline({{c[0][0], c[0][1]}, {c[1][0], c[1][1]}, {c[3][0], c[3][1]}, {c[2][0], c[2][1]}}))
            return 1;
        if (i == n - 1) break;
        const int32_t* q = p + 2;
        int64_t dx = int64_t{q[0]} - p[0];
        int64_t dy = int64_t{q[1]} - p[1];
        int c1;
        int c2;
        // The band spans the diagonal across the motion: up-right uses lower-right and upper-left,
        // down-right lower-left and upper-right; a step with dx 0 (dy 0 included) sweeps the lower
        // edge 0, 1, and a horizontal one the right edge 1, 3.
        if (dx > 0 && dy > 0) c1 = 1, c2 = 2;
        else if (dx > 0 && dy < 0) c1 = 0, c2 = 3;
        else if (dx < 0 && dy < 0) c1 = 1, c2 = 2;
        else if (dx < 0 && dy > 0) c1 = 0, c2 = 3;
        else if (dx == 0) c1 = 0, c2 = 1;
        else c1 = 1, c2 = 3;
        int32_t band[4][2];
        tool_corner(p, c1, a, b, band[0]);
        tool_corner(p, c2, a, b, band[1]);
        tool_corner(q, c1, a, b, band[2]);
        tool_corner(q, c2, a, b, band[3]);
        if (fill) {
            if (solid(band)) return 1;
        } else if (outline({{band[0][0], band[0][1]},
                            {band[1][0], band[1][1]},
                            {band[3][0], band[3][1]},
                            {band[2][0], band[2][1]}})) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int DxfWritePath(int arc) {
    Pen pen = choose();
    // Arcs take the pen as chosen, tool sizes included, with xscale as the radius; only PATHs go
    // to tool_path.
    if (arc) {
        return DxfStrokeArc(g_dxf_el.out_file, DxfArcPoints(), g_dxf_el.xscale, g_dxf_el.arc_angles, pen.w, pen.h,
                            pen.mode);
    }
    if (pen.tool) return tool_path(pen);
    return DxfStrokePath(g_dxf_el.out_file, dxf_point_count(), g_dxf_el.xy.data(), pen.w, pen.h, pen.mode);
}

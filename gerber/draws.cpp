// Draws and arcs: centre correction, path breaks with step-and-repeat copies, output of paths, arcs and outlines.
#include "gerber/draws.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "gerber/blocks.h"
#include "gerber/numtext.h"
#include "gerber/clipsel.h"
#include "gerber/polygons.h"
#include "gerber/translate.h"
#include "run/clipwin.h"
#include "run/options.h"
#include "run/runlog.h"
#include "services/numfmt.h"
#include "stream/writer.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;

int32_t add_sat(int32_t a, long long d) {
    long long v = a + d;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t trunc32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Arc items are buffered (and so must be walked) while copies or window tests may follow.
bool buffering() { return g_sr_active || g_interp.clip_loaded; }

double angle_deg(double dx, double dy) {
    // Tiny deltas of either sign are taken as zero so that axis end points give exact angles.
    if (std::fabs(dx) < 1e-12) dx = 0.0;
    if (std::fabs(dy) < 1e-12) dy = 0.0;
    double a = 0.0;
    (void)ang_atan2(dy, dx, a);
    return a * kRadToDeg;
}

// Rebuilds the path buffer from the copy area, moved by one copy's offset.
void rebuild_copy(int n, long long dx, long long dy) {
    const int32_t dxd = RoundHalfAway(static_cast<double>(dx) * g_file_to_db);
    const int32_t dyd = RoundHalfAway(static_cast<double>(dy) * g_file_to_db);
    const int32_t* src = g_path_copy;
    int32_t* dst = g_path_buffer;
    int i = 0;
    while (i < n) {
        if (src[i] == ARC_MARK && i + kArcItemInts <= n) {
            std::memcpy(dst + i, src + i, 4 * sizeof(int32_t));
            for (int p = 4; p < kArcItemInts; p += 2) {
                dst[i + p] = add_sat(src[i + p], dx);
                dst[i + p + 1] = add_sat(src[i + p + 1], dy);
            }
            i += kArcItemInts;
        } else if (i + 2 <= n) {
            dst[i] = add_sat(src[i], dxd);
            dst[i + 1] = add_sat(src[i + 1], dyd);
            if (dst[i] == ARC_MARK) ++dst[i];
            i += 2;
        } else {
            dst[i] = src[i];
            ++i;
        }
    }
    g_path_count = n;
}

}  // namespace

double ApertureWidth(const Aperture* ap, bool for_path) {
    if (!ap) return 0.0;
    return (for_path && ap->shape == kShapeCustom ? ap->exact_y : ap->exact_x) * g_file_to_user;
}

int AperturePathType(const Aperture* ap, bool for_path) {
    if (!ap || (for_path && ap->shape == kShapeCustom) || !g_we_flag) return 0;
    if (ap->tool_number < 3) return 1;
    // An arc takes only the pen's width, which the drawing does not turn: the swapped pen serves.
    const bool held = for_path && g_translate.rotation_held;
    return ap->tool_number + (held ? g_translate.held_tool_offset : 0);
}

namespace {

// A Square or Rect pen of a draw under -we that no tool draws: the drawing turned off its axes
// (no tools are made then), or a custom aperture's image (its D-codes have none). The DXF side's
// tools have axis-parallel sides, so this pen's rectangles and bands are written here, turned.
bool rect_pen_here(const Aperture* ap) {
    return g_we_flag && ap && (ap->shape == kShapeSquare || ap->shape == kShapeRect) && ap->tool_number < 3 &&
           (ap->exact_x != 0.0 || ap->exact_y != 0.0);
}

// The pen's sides in file units as the image's orientation leaves them: an odd code exchanges
// the axes; a mirror leaves a centred rectangle as it is.
void rect_pen_sides(const Aperture* ap, double* x, double* y) {
    *x = ap->exact_x;
    *y = ap->exact_y;
    const int o = g_interp.orientation;
    if (o == 1 || o == 3 || o == 5 || o == 7) std::swap(*x, *y);
}

// The direction of the pen's first side in the drawing: turned with it, unless held (a repeat's
// reference turns the structure); quarter and half turns exact, as the tools' exchanged sides are.
void rect_pen_turn(bool held, double* c, double* s) {
    *c = held ? 1.0 : g_rotation_cos;
    *s = held ? 0.0 : g_rotation_sin;
    if (g_rotation_class != 0) *c = std::round(*c), *s = std::round(*s);
}

// The rectangle of a pen about a point, database units: half sides a and b along its own
// axes, the first of which points along (c, s) in the drawing.
struct RectPen {
    double a, b, c, s;
    // Corner k: 0 lower left, 1 lower right, 2 upper left, 3 upper right, as the pen's sides go.
    void corner(const int32_t* p, int k, int32_t* out) const {
        const double x = (k & 1) ? a : -a, y = (k & 2) ? b : -b;
        out[0] = add_sat(p[0], RoundHalfAway(x * c - y * s));
        out[1] = add_sat(p[1], RoundHalfAway(x * s + y * c));
    }
};

// The pen's rectangle at each point and, along each segment, the band between the corners that
// reach farthest to either side of it, as the DXF side draws a tool's, but turned with the
// drawing (not while a repeat's reference turns the structure): together what the pen sweeps.
// Four-cornered boundaries, so that the DXF side makes SOLIDs of them, or outlines without fill.
int write_rect_pen(const int32_t* pts, int m, const Aperture* ap) {
    double x, y;
    rect_pen_sides(ap, &x, &y);
    RectPen pen{x * g_file_to_db / 2.0, y * g_file_to_db / 2.0, 1.0, 0.0};
    rect_pen_turn(g_translate.rotation_held != 0, &pen.c, &pen.s);
    int32_t r[5][2];
    auto boundary = [&](int k0, const int32_t* p0, int k1, const int32_t* p1, int k2, const int32_t* p2, int k3,
                        const int32_t* p3) {
        pen.corner(p0, k0, r[0]);
        pen.corner(p1, k1, r[1]);
        pen.corner(p2, k2, r[2]);
        pen.corner(p3, k3, r[3]);
        r[4][0] = r[0][0];
        r[4][1] = r[0][1];
        return StreamBoundaryInt(&r[0][0], 5, g_layer_number, 0, g_path_property, 0, nullptr) != 0;
    };
    auto same = [](const int32_t* p, const int32_t* q) { return p[0] == q[0] && p[1] == q[1]; };
    for (int i = 0; i < m; ++i) {
        const int32_t* p = pts + 2 * i;
        if ((i == 0 || !same(p, p - 2)) && boundary(0, p, 1, p, 3, p, 2, p)) return ERR_WRITE;
        if (i + 1 == m || same(p, p + 2)) continue;
        const int32_t* q = p + 2;
        const double dx = static_cast<double>(q[0]) - p[0], dy = static_cast<double>(q[1]) - p[1];
        // The segment along the pen's own axes picks the two corners, as the DXF side's tool does.
        const double lx = dx * pen.c + dy * pen.s, ly = dy * pen.c - dx * pen.s;
        int c1 = 1, c2 = 3;
        if (lx * ly > 0) c1 = 1, c2 = 2;
        else if (lx * ly < 0) c1 = 0, c2 = 3;
        else if (lx == 0) c1 = 0, c2 = 1;
        if (boundary(c1, p, c2, p, c2, q, c1, q)) return ERR_WRITE;
    }
    return 0;
}

// The box the pen of a draw reaches about each point, user units, as drawn: a rectangular tool
// its two sides (exchanged at a quarter turn, as its tool is), of which an arc takes the width
// both ways; a rectangle drawn here its box as turned; any other pen its width.
void pen_box(const Aperture* ap, bool for_path, double* w, double* h) {
    *w = *h = ApertureWidth(ap, for_path);
    if (for_path && rect_pen_here(ap)) {
        double x, y;
        rect_pen_sides(ap, &x, &y);
        x *= g_file_to_user;
        y *= g_file_to_user;
        double c, s;
        rect_pen_turn(false, &c, &s);
        *w = x * std::fabs(c) + y * std::fabs(s);
        *h = x * std::fabs(s) + y * std::fabs(c);
        return;
    }
    if (AperturePathType(ap, for_path) < 3) return;
    double x = ap->exact_x * g_file_to_user, y = ap->exact_y * g_file_to_user;
    if (g_rotation_class == -1) std::swap(x, y);
    *w = x;
    *h = for_path ? y : x;
}

void grow(Extents* e, double x1, double y1, double x2, double y2) {
    if (x1 < e->min_x) e->min_x = x1;
    if (y1 < e->min_y) e->min_y = y1;
    if (x2 > e->max_x) e->max_x = x2;
    if (y2 > e->max_y) e->max_y = y2;
}

}  // namespace

void GrowExtents(Extents* e, const Extents& b) { grow(e, b.min_x, b.min_y, b.max_x, b.max_y); }

void RepeatBox(Extents* box, const CopyRange* copies, int32_t step_x, int32_t step_y, bool turned) {
    double x1 = box->min_x, y1 = box->min_y, x2 = box->max_x, y2 = box->max_y;
    if (copies) {
        const CopyRange& c = *copies;
        const double sx = step_x * g_file_to_user, sy = step_y * g_file_to_user;
        x1 += std::min(c.c0 * sx, c.c1 * sx);
        x2 += std::max(c.c0 * sx, c.c1 * sx);
        y1 += std::min(c.r0 * sy, c.r1 * sy);
        y2 += std::max(c.r0 * sy, c.r1 * sy);
    }
    if (turned) {
        // The repeat's reference turns the box: its corners count.
        double p[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
        x1 = y1 = DBL_MAX;
        x2 = y2 = -DBL_MAX;
        for (int i = 0; i < 4; ++i) {
            RotateAlways(&p[2 * i], &p[2 * i + 1]);
            x1 = std::min(x1, p[2 * i]), x2 = std::max(x2, p[2 * i]);
            y1 = std::min(y1, p[2 * i + 1]), y2 = std::max(y2, p[2 * i + 1]);
        }
    }
    *box = Extents{x1, y1, x2, y2};
}

namespace {

// The box from (x0, y0) to (x1, y1) about (cx, cy). box_drawn: that box is as drawn, already
// turned; a held rotation then turns the centre only. drawn: into the box of what is drawn.
void update_box(double cx, double cy, double x0, double y0, double x1, double y1, bool box_drawn, bool drawn) {
    if (g_nested) {
        Extents* nested = drawn ? g_interp.nested_drawn : g_interp.nested_extents;
        if (nested) grow(nested, cx + x0, cy + y0, cx + x1, cy + y1);
        return;
    }
    const bool repeat = g_sr_active && !g_interp.sr_expanding;
    if (!repeat && !g_translate.rotation_held) {
        Extents* target = drawn ? &g_drawn_extents : g_interp.flash_points;
        if (target) return grow(target, cx + x0, cy + y0, cx + x1, cy + y1);
        grow(&g_extents, cx + x0, cy + y0, cx + x1, cy + y1);
        return grow(&g_file_extents, cx + x0, cy + y0, cx + x1, cy + y1);
    }
    const bool centres = box_drawn && g_translate.rotation_held;
    // The farthest copy of the repeat counts, unless copies are written one by one.
    CopyRange c = g_interp.sr_part;
    if (c.c0 > c.c1 || c.r0 > c.r1) c = CopyRange{0, g_sr_saved_cols - 1, 0, g_sr_saved_rows - 1};
    Extents box = centres ? Extents{cx, cy, cx, cy} : Extents{cx + x0, cy + y0, cx + x1, cy + y1};
    RepeatBox(&box, repeat ? &c : nullptr, g_sr_step_x, g_sr_step_y, g_translate.rotation_held != 0);
    if (centres) box.min_x += x0, box.max_x += x1, box.min_y += y0, box.max_y += y1;
    if (drawn) {
        GrowExtents(&g_drawn_extents, box);
        return;
    }
    if (g_interp.flash_points) {
        GrowExtents(g_interp.flash_points, box);
        return;
    }
    for (Extents* e : {&g_extents, &g_file_extents}) GrowExtents(e, box);
}

void update_extents(double cx, double cy, double w, double h, bool box_drawn) {
    update_box(cx, cy, -w / 2, -h / 2, w / 2, h / 2, box_drawn, false);
}

// What a path or an outline draws, gathered: point by point while a held rotation turns the
// copies of a repeat, else as one box that the copies then move.
struct DrawnGather {
    bool each = g_translate.rotation_held != 0;
    Extents local{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    void add(double x, double y, double hx, double hy) {
        if (each) return update_box(x, y, -hx, -hy, hx, hy, true, true);
        grow(&local, x - hx, y - hy, x + hx, y + hy);
    }
    ~DrawnGather() {
        if (!each && local.min_x <= local.max_x)
            update_box(0, 0, local.min_x, local.min_y, local.max_x, local.max_y, true, true);
    }
};

// The reach from a centre of the points at radius rho of an arc from a0 over sweep degrees (as
// drawn): its two ends (cosines and sines given) and the axis directions it passes.
void arc_reach(Extents* e, double a0, double sweep, const double* ends, double rho) {
    for (int i = 0; i < 2; ++i) {
        const double x = rho * ends[2 * i], y = rho * ends[2 * i + 1];
        grow(e, x, y, x, y);
    }
    const double lo = std::min(a0, a0 + sweep), hi = std::max(a0, a0 + sweep);
    static constexpr double kAxis[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const double first = std::ceil(lo / 90.0 - 1e-12), last = std::floor(hi / 90.0 + 1e-12);
    for (double k = first; k <= last && k < first + 5; k += 1.0) {
        const int q = static_cast<int>(((static_cast<long long>(k) % 4) + 4) % 4);
        grow(e, rho * kAxis[q][0], rho * kAxis[q][1], rho * kAxis[q][0], rho * kAxis[q][1]);
    }
}

}  // namespace

void UpdateExtents(double cx, double cy, double w, double h) { update_extents(cx, cy, w, h, false); }

void UpdateFlashExtents(double cx, double cy, double w, double h) { update_extents(cx, cy, w, h, true); }

void UpdateDrawnBox(double cx, double cy, const Extents& reach) {
    if (reach.min_x <= reach.max_x) update_box(cx, cy, reach.min_x, reach.min_y, reach.max_x, reach.max_y, true, true);
}

double OutwardUnits(double v, bool up) {
    const double q = v / g_db_unit, n = std::round(q);
    return std::fabs(q - n) <= 1e-6 ? n : (up ? std::ceil(q) : std::floor(q));
}

void GridReach(Extents* reach) {
    const double u = g_db_unit;
    *reach = Extents{OutwardUnits(reach->min_x, false) * u, OutwardUnits(reach->min_y, false) * u,
                     OutwardUnits(reach->max_x, true) * u, OutwardUnits(reach->max_y, true) * u};
}

void UpdateDrawnFlash(double cx, double cy, const Extents& reach) {
    if (!(reach.min_x <= reach.max_x)) return;
    // Rounded half away from zero, as the stream writer rounds.
    const double u = g_db_unit;
    auto grid = [u](double v) {
        const double q = v / u;
        return static_cast<double>(static_cast<long long>(q >= 0.0 ? q + 0.5 : q - 0.5)) * u;
    };
    const bool fits = std::fabs(cx / u) < 4e9 && std::fabs(cy / u) < 4e9;
    update_box(fits ? grid(cx) : cx, fits ? grid(cy) : cy, reach.min_x, reach.min_y, reach.max_x, reach.max_y, true,
               true);
}

void ArcBandReach(Extents* reach, double a0, double sweep, double r, double w, bool round_ends) {
    *reach = Extents{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    constexpr double kDegToRad = 1.0 / kRadToDeg;
    const double ends[4] = {std::cos(a0 * kDegToRad), std::sin(a0 * kDegToRad), std::cos((a0 + sweep) * kDegToRad),
                            std::sin((a0 + sweep) * kDegToRad)};
    if (round_ends || w == 0.0) {
        arc_reach(reach, a0, sweep, ends, r);
        reach->min_x -= w / 2, reach->min_y -= w / 2, reach->max_x += w / 2, reach->max_y += w / 2;
        return;
    }
    // Flat ends: the outer and the inner edge (beyond the centre when the width is more than
    // the diameter), the ends' edges between them.
    arc_reach(reach, a0, sweep, ends, r + w / 2);
    arc_reach(reach, a0, sweep, ends, r - w / 2);
}

void GrowDrawnPath(const int32_t* points, int m, double width, bool flat, double w, double h) {
    DrawnGather g;
    const double u = g_db_unit;
    if (!flat || width == 0.0) {
        for (int i = 0; i < m; ++i) g.add(points[2 * i] * u, points[2 * i + 1] * u, w / 2, h / 2);
        return;
    }
    // Flat ends: each end of a segment reaches half the width across it, as drawn.
    for (int i = 0; i + 1 < m; ++i) {
        const int32_t* p = points + 2 * i;
        double dx = static_cast<double>(p[2]) - p[0], dy = static_cast<double>(p[3]) - p[1];
        if (g_translate.rotation_held) RotateAlways(&dx, &dy);
        const double len = std::hypot(dx, dy);
        const double hx = len > 0.0 ? std::fabs(dy) / len * width / 2 : 0.0;
        const double hy = len > 0.0 ? std::fabs(dx) / len * width / 2 : 0.0;
        g.add(p[0] * u, p[1] * u, hx, hy);
        g.add(p[2] * u, p[3] * u, hx, hy);
    }
}

void RotatePathPoints(int32_t* points, int m, double w, double h) {
    for (int i = 0; i < m; ++i) {
        double x = points[2 * i], y = points[2 * i + 1];
        RotateGlobal(&x, &y);
        UpdateFlashExtents(x * g_db_unit, y * g_db_unit, w, h);
        points[2 * i] = RoundHalfAway(x);
        points[2 * i + 1] = RoundHalfAway(y);
    }
}

int OutputPath(int32_t* points, int n, const Aperture* ap) {
    if (n < 4 || !points) return 0;
    const int pathtype = AperturePathType(ap, true);
    const double width = ApertureWidth(ap, true);
    const int m = n / 2;
    double pen_w, pen_h;
    pen_box(ap, true, &pen_w, &pen_h);
    RotatePathPoints(points, m, pen_w, pen_h);
    const int32_t wdb = RoundHalfAway(width / g_db_unit);
    const bool pen = rect_pen_here(ap) || pathtype != 0;
    GrowDrawnPath(points, m, pen ? width : wdb * g_db_unit, !pen, pen_w, pen_h);
    if (rect_pen_here(ap)) return write_rect_pen(points, m, ap);
    if (g_we_flag && width != 0.0 && pathtype == 1) {
        for (int i = 0; i + 1 < m; ++i)
            if (StreamPathInt(points + 2 * i, 2, g_layer_number, 0, wdb, pathtype, 1, 0, nullptr) != 0)
                return ERR_WRITE;
        return 0;
    }
    if (StreamPathInt(points, m, g_layer_number, 0, wdb, pathtype, g_path_property, 0, nullptr) != 0)
        return ERR_WRITE;
    return 0;
}

namespace {

// The reach of the arc of the given sweep (degrees) through p and q, about the centre it finds.
void grow_drawn_chord_arc(double px, double py, double qx, double qy, double sweep, double turn, double width,
                          bool pen, double pen_w, double pen_h) {
    const double chord = std::hypot(qx - px, qy - py);
    if (!(chord > 0.0)) return;
    const double theta = sweep / kRadToDeg;
    const double off = chord / 2.0 / std::tan(theta / 2.0);
    const double cx = (px + qx) / 2 - (qy - py) / chord * off, cy = (py + qy) / 2 + (qx - px) / chord * off;
    const double r = std::fabs(chord / 2.0 / std::sin(theta / 2.0));
    const double start = angle_deg(px - cx, py - cy) + turn;
    Extents reach;
    ArcBandReach(&reach, start, sweep, r, width, pen);
    if (pen && (pen_w != width || pen_h != width)) {
        // A rectangular pen: its box about every point of the arc.
        ArcBandReach(&reach, start, sweep, r, 0.0, true);
        reach.min_x -= pen_w / 2, reach.max_x += pen_w / 2, reach.min_y -= pen_h / 2, reach.max_y += pen_h / 2;
    }
    UpdateDrawnBox(cx, cy, reach);
}

// What an arc draws, as the DXF side draws it from the points as written (on the grid of
// database units): up to a half turn the arc through its two ends; a longer one in pieces of
// at most a quarter whose ends go round its centre from the start's radius to the end's; a
// whole circle about its centre. The swept band of its width, in the frame it is drawn in.
void grow_drawn_arc(double sx, double sy, double ex, double ey, double ox, double oy, double sweep, double rad,
                    double width, bool pen, double pen_w, double pen_h) {
    const double u = g_db_unit;
    auto grid = [u](double v) { return RoundHalfAway(v / u) * u; };
    sx = grid(sx), sy = grid(sy), ex = grid(ex), ey = grid(ey), ox = grid(ox), oy = grid(oy);
    const double turn = g_translate.rotation_held ? g_rotation_deg : 0.0;
    if (std::fabs(sweep) <= 180.0) return grow_drawn_chord_arc(sx, sy, ex, ey, sweep, turn, width, pen, pen_w, pen_h);
    const double r0 = std::hypot(sx - ox, sy - oy), r1 = std::hypot(ex - ox, ey - oy);
    if (sx == ex && sy == ey) {
        // A whole circle: its radius, or as an outline's two halves, the start's.
        for (const double r : {rad, r0}) {
            Extents reach;
            ArcBandReach(&reach, 0.0, 360.0, r, width, true);
            if (pen && (pen_w != width || pen_h != width))
                reach = Extents{-r - pen_w / 2, -r - pen_h / 2, r + pen_w / 2, r + pen_h / 2};
            UpdateDrawnBox(ox, oy, reach);
        }
        return;
    }
    const int n = static_cast<int>(std::ceil(std::fmin(std::fabs(sweep), 360.0) / 90.0 - 1e-9));
    const double a0 = std::atan2(sy - oy, sx - ox), step = sweep / n / kRadToDeg;
    double px = sx, py = sy;
    for (int k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) / n, r = r0 + (r1 - r0) * t, a = a0 + step * k;
        const double qx = k == n ? ex : ox + r * std::cos(a), qy = k == n ? ey : oy + r * std::sin(a);
        grow_drawn_chord_arc(px, py, qx, qy, sweep / n, turn, width, pen, pen_w, pen_h);
        px = qx, py = qy;
    }
}

}  // namespace

int OutputArc(const int32_t* pending_points, int n, GPoint s, GPoint e, GPoint o, const Aperture* ap,
              int direction, int32_t radius) {
    const double f = g_file_to_user;
    double sx = s.x * f, sy = s.y * f, ex = e.x * f, ey = e.y * f, ox = o.x * f, oy = o.y * f;
    RotateGlobal(&sx, &sy);
    RotateGlobal(&ex, &ey);
    RotateGlobal(&ox, &oy);
    const double rad = radius * f;
    const double start = angle_deg(sx - ox, sy - oy);
    double end = angle_deg(ex - ox, ey - oy);
    if (direction == 0) {
        if (start < end) end -= 360.0;
    } else if (end < start) {
        end += 360.0;
    }
    double sweep = end - start;
    // In an outline a clockwise full circle keeps its sense: a hole traced so must stay one.
    if (std::fabs(sweep) < 1e-7) sweep = direction == 0 && IsRegionAperture(ap) ? -360.0 : 360.0;

    const double width = ApertureWidth(ap, false);
    const int pathtype = AperturePathType(ap, false);
    // The circle's box, like a round pen's reach, is the same however a repeat's reference turns
    // it: only the centre turns.
    double pen_w, pen_h;
    pen_box(ap, false, &pen_w, &pen_h);
    UpdateFlashExtents(ox, oy, 2 * rad + pen_w, 2 * rad + pen_h);
    // Round ends only where a round pen draws them: a rectangular tool's arc is a band of the
    // tool's width as the drawing's quarter turns leave it, with flat ends.
    grow_drawn_arc(sx, sy, ex, ey, ox, oy, sweep, rad, pathtype >= 3 ? pen_w : width, pathtype == 1, pen_w, pen_h);
    if (IsRegionAperture(ap) && g_path_mode != 1) {
        double fx = sx, fy = sy;
        g_interp.outline_start = GPoint{RoundHalfAway(s.x * g_file_to_db), RoundHalfAway(s.y * g_file_to_db)};
        if (g_path_count >= 2 && g_path_buffer) {
            g_interp.outline_start = GPoint{g_path_buffer[0], g_path_buffer[1]};
            fx = g_path_buffer[0] * g_db_unit;
            fy = g_path_buffer[1] * g_db_unit;
            RotateGlobal(&fx, &fy);
        }
        // A void outline is a hole, with or without arcs.
        const int fill = ap->shape == kShapePoex ? 1 : 1 | 0x2000;
        if (StreamCompositeBegin(g_layer_number, 0, pathtype, width, fx, fy, fill, 0) != 0)
            return ERR_WRITE;
        g_path_mode = 1;
    }
    if (n > 2 && OutputPath(const_cast<int32_t*>(pending_points), n, ap) != 0) return ERR_WRITE;
    if (StreamArc(start, end, sweep, sx, sy, ex, ey, ox, oy, rad, g_layer_number, pathtype, width, 0, 0, nullptr) != 0)
        return ERR_WRITE;
    if (!buffering()) {
        g_path_count = 0;
        (void)AddPathPoint(e);
    }
    return 0;
}

int AddArc(GPoint base, int orientation, const Aperture* ap, int direction) {
    GerberBlock& b = g_gerber_block;
    GPoint s{b.start_x, b.start_y}, e{b.end_x, b.end_y};
    const double sx = s.x, sy = s.y, ex = e.x, ey = e.y;
    double ox = sx + b.arc_i, oy = sy + b.arc_j;
    const double d_end = std::hypot(ex - ox, ey - oy);
    const double d_start = std::hypot(static_cast<double>(b.arc_i), static_cast<double>(b.arc_j));
    const int32_t r_end = RoundHalfAway(d_end);
    const int32_t r_start = RoundHalfAway(d_start);
    int32_t r = r_end;
    // An end point on the centre has no direction to correct along.
    if (r_start != r_end && r_start != 0 && d_end > 0.0) {
        r = RoundHalfAway((static_cast<double>(r_start) + r_end) / 2.0);
        const double p1x = sx + (ox - sx) / d_start * r_start, p1y = sy + (oy - sy) / d_start * r_start;
        const double p2x = ex + (ox - ex) / d_end * r, p2y = ey + (oy - ey) / d_end * r;
        const int32_t cx = RoundHalfAway((p1x + p2x) / 2.0), cy = RoundHalfAway((p1y + p2y) / 2.0);
        b.arc_i = add_sat(cx, -static_cast<long long>(s.x));
        b.arc_j = add_sat(cy, -static_cast<long long>(s.y));
        ox = cx;
        oy = cy;
    }
    if (e.x == s.x && e.y == s.y && b.multi_quadrant == 0) return 0;
    GPoint o{RoundHalfAway(ox), RoundHalfAway(oy)};
    GPoint ts, te, to;
    TransformPoint(&ts, s, base, orientation);
    TransformPoint(&te, e, base, orientation);
    TransformPoint(&to, o, base, orientation);
    if (!buffering()) return OutputArc(g_path_buffer, g_path_count, ts, te, to, ap, direction, r);
    if (!g_path_buffer || g_path_count + kArcItemInts >= kPathBufferInts) return 0;
    if (g_path_mode == -1) g_path_mode = 0;
    int32_t* item = g_path_buffer + g_path_count;
    item[0] = ARC_MARK;
    item[1] = direction;
    item[2] = r_start;
    item[3] = r;
    item[4] = ts.x;
    item[5] = ts.y;
    item[6] = te.x;
    item[7] = te.y;
    item[8] = to.x;
    item[9] = to.y;
    g_path_count += kArcItemInts;
    return 0;
}

int OutputBufferedPath(const Aperture* ap) {
    int32_t* buf = g_path_buffer;
    if (!buf) return 0;
    int run = 0;
    if (buffering()) {
        const int n = g_path_count;
        int i = 0;
        while (i < n) {
            if (buf[i] == ARC_MARK && i + kArcItemInts <= n) {
                const int32_t* item = buf + i;
                const GPoint s{item[4], item[5]}, e{item[6], item[7]}, o{item[8], item[9]};
                if (OutputArc(buf + run, i - run, s, e, o, ap, item[1], item[3]) != 0) return ERR_WRITE;
                // The next run, or the last one, begins at the arc's end: an open outline closes from there.
                if (i + kArcItemInts >= n || buf[i + kArcItemInts] != ARC_MARK) {
                    buf[i + 8] = trunc32(e.x * g_file_to_db);
                    buf[i + 9] = trunc32(e.y * g_file_to_db);
                    run = i + 8;
                } else {
                    run = i + kArcItemInts;
                }
                i += kArcItemInts;
            } else {
                i += 2;
            }
        }
        g_path_count = n - run;
    }
    int32_t* points = buf + run;
    const int count = g_path_count;
    if (g_path_mode == 1) {
        // A member drops its last point (the next one begins there): an outline left open
        // gets its closing edge from its last point, as a boundary does.
        const GPoint first = g_interp.outline_start;
        int32_t closing[4] = {0, 0, first.x, first.y};
        const bool open = count >= 2 && (points[count - 2] != first.x || points[count - 1] != first.y);
        if (open) closing[0] = points[count - 2], closing[1] = points[count - 1];
        if (count > 2 && OutputPath(points, count, ap) != 0) return ERR_WRITE;
        if (open && OutputPath(closing, 4, ap) != 0) return ERR_WRITE;
        return StreamCompositeEnd() != 0 ? ERR_WRITE : 0;
    }
    if (IsRegionAperture(ap)) return OutputPolygon(points, count, ap);
    return OutputPath(points, count, ap);
}

int FlushPath(const Aperture* ap, GPoint p) {
    if (g_path_mode != -1 && g_path_buffer) {
        int r = 0;
        if (g_nested || g_clip_window_count <= 0) {
            r = OutputBufferedPath(ap);
        } else if (!g_sr_active) {
            ++g_interp.clip_objects;
            if (InClipWindows(ap, nullptr) != 0) {
                ++g_interp.clip_selected;
                r = OutputBufferedPath(ap);
            }
        } else {
            ++g_interp.clip_objects;
            const int n = g_path_count;
            const int mode = g_path_mode;
            std::memcpy(g_path_copy, g_path_buffer, static_cast<std::size_t>(n) * sizeof(int32_t));
            ClipBox box, first;
            PathBox(ap, &box, &first);
            // Each copy is rebuilt from the copy area and opens its own composite outline.
            auto place = [&](int64_t dx, int64_t dy) {
                rebuild_copy(n, dx, dy);
                g_path_mode = mode;
            };
            r = WriteRepeatCopies(
                box, first, true,
                [&](int64_t dx, int64_t dy) {
                    place(dx, dy);
                    return InClipWindows(ap, nullptr) != 0;
                },
                [&](int64_t dx, int64_t dy) {
                    place(dx, dy);
                    ++g_interp.clip_selected;
                    return OutputBufferedPath(ap);
                });
        }
        if (r != 0) return r;
    }
    if (g_path_buffer) {
        g_path_buffer[0] = p.x;
        g_path_buffer[1] = p.y;
        g_path_count = 2;
    } else {
        g_path_count = 0;
    }
    g_path_mode = -1;
    return 0;
}

void ExtendSegmentEnd(double x1, double y1, double* x2, double* y2, double width) {
    const double dx = *x2 - x1, dy = *y2 - y1;
    const double len = std::hypot(dx, dy);
    if (len <= 0.0) return;
    *x2 += dx / len * width / 2;
    *y2 += dy / len * width / 2;
}

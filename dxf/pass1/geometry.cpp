// Element geometry: closed polylines, SOLIDs, POINTs, circles, discs, arcs, composite outlines and hatches.
#include "dxf/pass1/geometry.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/header.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/paths.h"
#include "dxf/pass1/strokes.h"
#include "dxf/pass1/structs.h"
#include "dxf/pass1/text.h"
#include "dxf/recfile.h"
#include "services/numfmt.h"

DxfHatchState g_dxf_hatch;

namespace {

constexpr double kRadToDeg = 180.0 / M_PI;
constexpr int kArcValues = 8;  // int32 values of an arc piece in the store

// End points of an ArcRecord, kept from its first XY record; the centre follows.
int32_t g_arc_points[6] = {};

BFILE* out() { return g_dxf_el.out_file; }
double uu(double v) { return v / g_dxf_el.dbu_per_uu; }
int op(DxrOp o) { return DxrRecord(o).put(out()); }
int polyline(int flags) { return DxrRecord(DXR_POLYLINE).i32(flags).put(out()); }
int widths(double w) {
    return DxrRecord(DXR_START_WIDTH).f64(w).put(out()) || DxrRecord(DXR_END_WIDTH).f64(w).put(out());
}
int vertex_db(const int32_t* p) { return DxrRecord(DXR_VERTEX).f64(uu(p[0])).f64(uu(p[1])).put(out()); }
int vertices(const int32_t* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (vertex_db(p + 2 * i)) return 1;
    }
    return 0;
}
int bulge(double x, double y, double cx, double cy, double b) {
    return DxrRecord(DXR_BULGE_VERTEX).f64(x).f64(y).f64(cx).f64(cy).f64(b).put(out());
}
int circle_rec(double cx, double cy, double r) { return DxrRecord(DXR_CIRCLE).f64(cx).f64(cy).f64(r).put(out()); }

bool in_composite() { return g_dxf_el.composite != 0; }
bool hatching() { return g_dxf_r14 && g_dxf_el.fill_kind != 0; }
// A circle drawn with a width is a ring in both flavours: its edges as CIRCLEs or
// its disc as a hatch loop would lose or fill the hole. An ArcRecord also keeps
// the fill kind of the element before it.
bool wide_ring() { return g_dxf_el.has_width != 0 && !in_composite(); }

void note_hatch_layer() {
    DxfHatchState& h = g_dxf_hatch;
    if (h.layer != -1) return;
    size_t len = strnlen(g_dxf_layers.cur_name, sizeof h.layer_name - 1);
    std::memcpy(h.layer_name, g_dxf_layers.cur_name, len);
    h.layer_name[len] = '\0';
    h.layer = g_dxf_layers.cur_layer;
}

// A piece of the composite loop being collected (or of a circle's own loop).
void add_composite_piece(DxfHatchLoop d, int edges) {
    DxfHatchState& h = g_dxf_hatch;
    d.composite = 1;
    d.edges = edges;
    if (h.open < 0) {
        h.open = static_cast<int>(h.loops.size());
    } else {
        h.loops[h.open].edges += edges;
    }
    h.loops.push_back(d);
}

// Five points, or exactly five once consecutive equal points are merged (the
// list is then compacted to them).
bool box_points() {
    std::vector<int32_t>& xy = g_dxf_el.xy;
    const int n = dxf_point_count();
    if (n == 5) return true;
    auto repeats = [&](int i, int j) { return xy[2 * i] == xy[2 * j] && xy[2 * i + 1] == xy[2 * j + 1]; };
    int distinct = n > 0 ? 1 : 0;
    for (int i = 1; i < n; ++i) distinct += repeats(i, i - 1) ? 0 : 1;
    if (distinct != 5) return false;
    int kept = 1;
    for (int i = 1; i < n; ++i) {
        if (repeats(i, kept - 1)) continue;
        xy[2 * kept] = xy[2 * i];
        xy[2 * kept + 1] = xy[2 * i + 1];
        ++kept;
    }
    g_dxf_el.xy_count = 2 * kept;
    return true;
}

int write_box() {
    int32_t* p = g_dxf_el.xy.data();
    if (dxf_point_count() < 4) return 0;
    if (p[4] != p[6] || p[5] != p[7]) {
        std::swap(p[4], p[6]);
        std::swap(p[5], p[7]);
    }
    DxrRecord r(DXR_SOLID);
    for (int i = 0; i < 4; ++i) r.f64(uu(p[2 * i])).f64(uu(p[2 * i + 1]));
    return r.put(out());
}

int write_boundary() {
    int n = dxf_point_count() - 1;  // the stream repeats the first point at the end
    if (n < 1) return 0;
    const int32_t* p = dxf_points();
    if (!in_composite() && (DxfPutPolylineColour() || polyline(1))) return 1;
    if (vertices(p, n)) return 1;
    if (hatching() && n >= 2 && DxfHatchAddPolygon(p, n)) return 1;
    return in_composite() ? 0 : op(DXR_SEQEND);
}

int write_path() {
    if (!in_composite()) return DxfPutPolylineColour() || DxfWritePath(0);
    int n = dxf_point_count() - 1;  // the next piece begins at the last point
    if (n < 1) return 0;
    if (vertices(dxf_points(), n)) return 1;
    if (hatching() && DxfHatchAddPolygon(dxf_points(), n)) return 1;
    return 0;
}

int write_nodes() {
    const int32_t* p = dxf_points();
    for (int i = 0; i < dxf_point_count(); ++i) {
        if (DxrRecord(DXR_POINT).f64(uu(p[2 * i])).f64(uu(p[2 * i + 1])).put(out())) return 1;
    }
    return 0;
}

// v on the grid of the decimals the drawing's numbers are printed with.
double printed(double v) {
    const double step = std::pow(10.0, -(g_dxf_el.precision + 1));
    return step > 0.0 && std::isfinite(v / step) ? std::round(v / step) * step : v;
}

// The circle rules: CIRCLE entities, or a closed polyline of two half circles
// (a disc of width r along radius r/2 for a filled disc).
int write_circle(double cx, double cy, double r, int datatype) {
    const DxfElementState& el = g_dxf_el;
    const bool fillon = g_dxf_keys.fillon != 0;
    bool has_width = el.has_width != 0;
    double w = has_width ? el.width_uu : 0.0;
    bool as_circle = (hatching() && !wide_ring()) || (g_dxf_opts.cir_plus == 1 &&
                                    (!fillon || (datatype != 0 && !has_width && !in_composite())));
    if (as_circle) {
        if (has_width) r += w / 2.0;
        if (circle_rec(cx, cy, r)) return 1;
        if (has_width && r - w > 0.0 && circle_rec(cx, cy, r - w)) return 1;
        return 0;
    }
    if (fillon) {
        if (datatype == 0 && !in_composite()) {
            // The width twice the centre-line radius as printed: rounded apart, a radius with
            // more decimals than the drawing prints could leave a hole at the centre.
            r = printed(r / 2.0);
            w = 2.0 * r;
            has_width = true;
        }
        if (has_width && widths(w)) return 1;
    } else if (has_width && !in_composite()) {
        r += w / 2.0;
    }
    if (!in_composite() && (DxfPutPolylineColour() || polyline(1))) return 1;
    if (bulge(cx + r, cy, cx, cy, 1.0) || bulge(cx - r, cy, cx, cy, 1.0)) return 1;
    if (!in_composite()) {
        if (op(DXR_SEQEND)) return 1;
        double inner = r - w;
        if (!fillon && has_width && inner > 0.0) {
            if (DxfPutPolylineColour() || polyline(1) || bulge(cx + inner, cy, cx, cy, 1.0) ||
                bulge(cx - inner, cy, cx, cy, 1.0) || op(DXR_SEQEND))
                return 1;
        }
    }
    if (has_width && fillon && widths(0.0)) return 1;
    return 0;
}

int write_circle_record() {
    const int32_t* c = dxf_points();
    if (hatching() && !wide_ring()) {
        if (DxfHatchAddCircle(c[0], c[1], g_dxf_el.xscale)) return 1;
        DxfHatchCloseLoop();
    }
    return write_circle(uu(c[0]), uu(c[1]), g_dxf_el.xscale, g_dxf_el.datatype);
}

// +1 for a full counter-clockwise circle, -1 for a full clockwise one, else 0.
int full_circle(double sweep) {
    if (ang_dir_diff(sweep, kTwoPi) == 0 && sweep > 0.0) return 1;
    if (ang_dir_diff(-sweep, kTwoPi) == 0 && sweep < 0.0) return -1;
    return 0;
}

int write_arc() {
    DxfElementState& el = g_dxf_el;
    int32_t* a = g_arc_points;
    if (el.element == DXF_EL_ARC_POINTS) {
        if (dxf_point_count() < 3) return 0;
        std::memcpy(a, dxf_points(), sizeof g_arc_points);
    } else {
        a[4] = dxf_points()[0];
        a[5] = dxf_points()[1];
    }
    const double sweep = el.arc_angles[2];
    if (!in_composite()) {
        if (g_dxf_keys.circle360arc != 0 && full_circle(sweep) == 1)
            return write_circle(uu(a[4]), uu(a[5]), el.xscale, 1);
        return DxfPutPolylineColour() || DxfWritePath(1);
    }
    // Within a loop only an arc back to its start is a whole turn: one of 359.9 degrees ends
    // where the next piece begins, which two half turns from its start would miss.
    const int full = a[0] == a[2] && a[1] == a[3] ? full_circle(sweep) : 0;
    double b = 0.0;
    if (full != 0) {
        // A clockwise full circle bulges the other way; tan(-pi/2) would be no bulge at all.
        // The piece before it left out its last point, the circle's start: the circle begins there.
        b = full;
        if (bulge(uu(a[0]), uu(a[1]), uu(a[4]), uu(a[5]), b) ||
            bulge(uu(2.0 * a[4] - a[0]), uu(2.0 * a[5] - a[1]), uu(a[4]), uu(a[5]), b))
            return 1;
    } else {
        (void)ang_slope(sweep / 4.0, b);
        const double r_end = std::hypot(uu(a[2]) - uu(a[4]), uu(a[3]) - uu(a[5]));
        if (DxfArcBulges(out(), uu(a[0]), uu(a[1]), uu(a[4]), uu(a[5]), r_end, sweep, b)) return 1;
    }
    if (!hatching()) return 0;
    double start = el.arc_angles[0];
    double end = el.arc_angles[1];
    if (el.element == DXF_EL_ARC_POINTS) {
        start = DxfDirection(double(int64_t{a[1]} - a[5]), double(int64_t{a[0]} - a[4])) * kRadToDeg;
        end = DxfDirection(double(int64_t{a[3]} - a[5]), double(int64_t{a[2]} - a[4])) * kRadToDeg;
    }
    // The turn as the stream gives it: from the angles alone a whole one can come out as none.
    const double turn = full != 0 ? (b > 0.0 ? 360.0 : -360.0) : sweep * kRadToDeg;
    if (full != 0) end = start + turn;
    if (b > 0.0) return DxfHatchAddArc(a[0], a[1], a[2], a[3], a[4], a[5], el.xscale, start, end, 1, turn);
    return DxfHatchAddArc(a[0], a[1], a[2], a[3], a[4], a[5], el.xscale, 360.0 - start, 360.0 - end, 0, turn);
}

int flush_hatch() {
    if (!DxfHatchPending()) return 0;
    int r = DxfWriteHatch();
    DxfHatchReset();
    return r;
}

int hatch_line_uu(double x1, double y1, double x2, double y2) {
    return DxrRecord(DXR_HATCH_EDGE_TYPE).i32(1).put(out()) ||
           DxrRecord(DXR_HATCH_LINE).f64(x1).f64(y1).f64(x2).f64(y2).put(out());
}

int hatch_line(const int32_t* p, const int32_t* q) { return hatch_line_uu(uu(p[0]), uu(p[1]), uu(q[0]), uu(q[1])); }

// An arc edge as a reader takes it: centre, radius, and the angles from the centre to its ends
// in degrees (geometric, counter-clockwise from the x axis, whatever the sense).
struct ArcEdge {
    double cx, cy, r, a0, a1;
};

// The arc's turn in degrees from the angles, as a reader sweeps them: positive counter-clockwise.
double sweep_of(double a0, double a1, bool ccw) {
    double m = std::fmod(ccw ? a1 - a0 : a0 - a1, 360.0);
    if (m <= 0.0) m += 360.0;
    return ccw ? m : -m;
}

// The arc through s and e closest to the stream's (centre c, angles a0 and a1): the grid leaves
// the ends a little off one circle, so the centre moves onto their bisector, and the radius and
// the angles follow from it. The angles keep their turns and the sense of the sweep.
ArcEdge fit_arc(double sx, double sy, double ex, double ey, double cx, double cy, double a0, double a1) {
    const double nx = sy - ey, ny = ex - sx;  // normal of the chord
    const double nn = nx * nx + ny * ny;
    if (nn > 0.0) {
        const double mx = (sx + ex) / 2.0, my = (sy + ey) / 2.0;
        const double t = ((cx - mx) * nx + (cy - my) * ny) / nn;
        cx = mx + t * nx;
        cy = my + t * ny;
    }
    const double to_start = std::atan2(sy - cy, sx - cx) * kRadToDeg;
    const double to_end = std::atan2(ey - cy, ex - cx) * kRadToDeg;
    const double s0 = a0 + std::remainder(to_start - a0, 360.0);
    const double s1 = s0 + (a1 - a0) + std::remainder((to_end - to_start) - (a1 - a0), 360.0);
    return {cx, cy, std::hypot(sx - cx, sy - cy), s0, s1};
}

// Where the stream's arc is halfway: its radius goes over from the start's to the end's, as
// the polyline's pieces do.
void arc_middle(double sx, double sy, double ex, double ey, double cx, double cy, double turn, double& px,
                double& py) {
    const double r = (std::hypot(sx - cx, sy - cy) + std::hypot(ex - cx, ey - cy)) / 2.0;
    const double a = std::atan2(sy - cy, sx - cx) + turn / 2.0 / kRadToDeg;
    px = cx + r * std::cos(a);
    py = cy + r * std::sin(a);
}

// Whether one arc edge through s and e strays from the stream's arc by more than its ends
// disagree (plus two database units): a turn near a whole one on a short chord whose ends are
// not quite on one circle. Such an arc is written as two halves, each well within that.
bool needs_halves(double sx, double sy, double ex, double ey, double cx, double cy, double a0, double a1,
                  bool ccw, double turn) {
    if (sx == ex && sy == ey) return false;
    const ArcEdge f = fit_arc(sx, sy, ex, ey, cx, cy, a0, a1);
    const double m = (f.a0 + sweep_of(f.a0, f.a1, ccw) / 2.0) / kRadToDeg;
    double px = 0.0, py = 0.0;
    arc_middle(sx, sy, ex, ey, cx, cy, turn, px, py);
    const double off = std::hypot(f.cx + f.r * std::cos(m) - px, f.cy + f.r * std::sin(m) - py);
    const double ends = std::fabs(std::hypot(sx - cx, sy - cy) - std::hypot(ex - cx, ey - cy));
    return off > ends + 2.0 / g_dxf_el.dbu_per_uu;
}

// One edge of the composite loop being written: a line from (x1, y1) to (x2, y2), or an arc.
struct LoopEdge {
    bool is_arc;
    double x1, y1, x2, y2;
    ArcEdge f;
    bool ccw;
};
std::vector<LoopEdge> g_loop_edges;

int push_edge(const LoopEdge& e) {
    try {
        g_loop_edges.push_back(e);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int push_line(double x1, double y1, double x2, double y2) { return push_edge({false, x1, y1, x2, y2, {}, false}); }

int push_arc(const ArcEdge& f, bool ccw) { return push_edge({true, 0.0, 0.0, 0.0, 0.0, f, ccw}); }

// first_angle: the start angle of the loop's first edge as written, 0 for a line, NaN until an
// arc gives it.
int put_arc_edge(const ArcEdge& f, bool ccw, double& first_angle) {
    // A clockwise edge carries 360 minus each angle.
    const double start = ccw ? f.a0 : 360.0 - f.a0;
    double end = ccw ? f.a1 : 360.0 - f.a1;
    if (std::isnan(first_angle)) {
        first_angle = start;
    } else {
        // Inkscape measures each arc from the loop's first angle and takes an end on it (modulo
        // whole turns) for a whole circle: such an end moves on by a step of the 12 decimals.
        const double d = std::remainder(end - first_angle, 360.0);
        if (std::fabs(d) < 1e-11) end += 2e-12 - d;
    }
    return DxrRecord(DXR_HATCH_EDGE_TYPE).i32(2).put(out()) ||
           DxrRecord(DXR_HATCH_ARC).f64(f.cx).f64(f.cy).f64(f.r).f64(start).f64(end).i32(ccw ? 1 : 0).put(out());
}

// The gathered loop. Inkscape places the ends of a counter-clockwise edge mirrored about its
// centre's horizontal (it reads a clockwise edge's angles as they are meant), so a loop whose
// arcs turn mostly counter-clockwise is written the other way round: the same boundary. A
// circle's own loop, one edge, keeps its numbers (Inkscape draws a whole turn right).
int put_loop() {
    int ccw = 0, cw = 0;
    for (const LoopEdge& e : g_loop_edges) {
        if (e.is_arc) ++(e.ccw ? ccw : cw);
    }
    const size_t n = g_loop_edges.size();
    const bool reverse = ccw > cw && n > 1;
    double first_angle = n > 0 && g_loop_edges[reverse ? n - 1 : 0].is_arc ? NAN : 0.0;
    for (size_t k = 0; k < n; ++k) {
        const LoopEdge& e = g_loop_edges[reverse ? n - 1 - k : k];
        int r = 0;
        if (!e.is_arc) {
            r = reverse ? hatch_line_uu(e.x2, e.y2, e.x1, e.y1) : hatch_line_uu(e.x1, e.y1, e.x2, e.y2);
        } else if (reverse) {
            r = put_arc_edge({e.f.cx, e.f.cy, e.f.r, e.f.a1, e.f.a0}, !e.ccw, first_angle);
        } else {
            r = put_arc_edge(e.f, e.ccw, first_angle);
        }
        if (r) return 1;
    }
    return 0;
}

// The arc edge (or its two halves) from the piece's start point to e, the start of the edge
// after it, both as the line edges print them, so that a reader's ends of the arc meet them. A
// circle's own loop (its start point is the centre) has no neighbour and keeps its numbers.
int hatch_arc(const int32_t* v, const int32_t* e) {
    const double* num = g_dxf_hatch.arcs.data() + v[5];
    const bool ccw = v[4] != 0;
    const double cx = uu(v[2]), cy = uu(v[3]);
    const double a0 = ccw ? num[1] : 360.0 - num[1], a1 = ccw ? num[2] : 360.0 - num[2];
    if (v[7] != 0) return push_arc({cx, cy, num[0], a0, a1}, ccw);
    const double sx = printed(uu(v[0])), sy = printed(uu(v[1]));
    const double ex = printed(uu(e[0])), ey = printed(uu(e[1]));
    const double half = num[3] / 2.0;
    if (sx == ex && sy == ey && std::fabs(half) <= 90.0) {
        // An arc that the resolution makes a point (a corner that -s: shrinks below it): an arc
        // edge of no length, which readers take for a whole turn or none, would leave the loop
        // open or draw a circle; an edge of no length as a line keeps the loop closed.
        for (int k = 0; k < v[6]; ++k) {
            if (push_line(sx, sy, sx, sy)) return 1;
        }
        return 0;
    }
    if (v[6] == 1) return push_arc(fit_arc(sx, sy, ex, ey, cx, cy, a0, a1), ccw);
    double px = 0.0, py = 0.0;
    arc_middle(sx, sy, ex, ey, cx, cy, 2.0 * half, px, py);
    return push_arc(fit_arc(sx, sy, px, py, cx, cy, a0, a0 + half), ccw) ||
           push_arc(fit_arc(px, py, ex, ey, cx, cy, a0 + half, a1), ccw);
}

// The pieces of one composite loop from descriptor d on; d moves past them.
int composite_loop(size_t& d) {
    const DxfHatchState& h = g_dxf_hatch;
    const int32_t* s = h.store.data();
    const size_t used = h.store.size();
    const int32_t* loop_first = s + h.loops[d].first;
    const int total = h.loops[d].edges;
    int sum = 0;
    g_loop_edges.clear();
    while (sum < total && d < h.loops.size()) {
        const DxfHatchLoop& piece = h.loops[d++];
        int edges = piece.points >= 0 ? piece.points : s[piece.first + 6];
        bool last = sum + edges >= total;
        if (piece.points < 0) {
            const size_t next = static_cast<size_t>(piece.first) + kArcValues;
            if (hatch_arc(s + piece.first, last || next + 1 >= used ? loop_first : s + next)) return 1;
        } else {
            for (int i = 0; i < piece.points; ++i) {
                const int32_t* p = s + piece.first + 2 * i;
                size_t next = static_cast<size_t>(piece.first) + 2 * (i + 1);
                bool closes = (last && i == piece.points - 1) || next + 1 >= used;
                const int32_t* q = closes ? loop_first : s + next;
                if (push_line(uu(p[0]), uu(p[1]), uu(q[0]), uu(q[1]))) return 1;
            }
        }
        sum += edges;
    }
    return put_loop();
}

}  // namespace

const int32_t* DxfArcPoints() { return g_arc_points; }

int DxfHatchPending() { return g_dxf_hatch.count > 0 ? 1 : 0; }

void DxfHatchReset() {
    // Gives the memory back too: one large region must not hold it for the rest of the run.
    g_dxf_hatch = {};
    std::vector<LoopEdge>().swap(g_loop_edges);
}

void DxfHatchCloseLoop() {
    DxfHatchState& h = g_dxf_hatch;
    if (h.open < 0) return;
    ++h.count;
    h.open = -1;
}

int DxfHatchAddPolygon(const int32_t* points, int n) {
    if (n < 1) return 0;
    DxfHatchState& h = g_dxf_hatch;
    try {
        note_hatch_layer();
        DxfHatchLoop d;
        d.first = static_cast<int32_t>(h.store.size());
        d.points = n;
        h.store.insert(h.store.end(), points, points + 2 * static_cast<size_t>(n));
        if (in_composite()) {
            add_composite_piece(d, n);
        } else {
            d.edges = n;
            d.composite = 0;
            h.loops.push_back(d);
            ++h.count;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

namespace {

// An arc record: its values in the store (v[5] set here to where its exact numbers go, v[6] the
// edges it counts), its exact numbers beside. May throw std::bad_alloc.
void add_arc_piece(std::array<int32_t, kArcValues> v, const std::array<double, 4>& num) {
    DxfHatchState& h = g_dxf_hatch;
    note_hatch_layer();
    DxfHatchLoop d;
    d.first = static_cast<int32_t>(h.store.size());
    d.points = -1;
    v[5] = static_cast<int32_t>(h.arcs.size());
    h.arcs.insert(h.arcs.end(), num.begin(), num.end());
    h.store.insert(h.store.end(), v.begin(), v.end());
    add_composite_piece(d, v[6]);
}

}  // namespace

int DxfHatchAddArc(int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t cx, int32_t cy, double radius,
                   double start, double end, int ccw, double turn) {
    try {
        const double a0 = ccw ? start : 360.0 - start, a1 = ccw ? end : 360.0 - end;
        // Readers that take an edge's ends and the short way between them (Inkscape) draw an
        // edge of more than a half turn on the wrong side of its chord.
        const bool over_half = std::fabs(turn) > 180.0 + 1e-9;
        const int32_t edges =
            over_half || needs_halves(uu(sx), uu(sy), uu(ex), uu(ey), uu(cx), uu(cy), a0, a1, ccw != 0, turn) ? 2
                                                                                                              : 1;
        add_arc_piece({sx, sy, cx, cy, ccw, 0, edges, 0}, {radius, start, end, turn});
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int DxfHatchAddCircle(int32_t cx, int32_t cy, double radius) {
    try {
        add_arc_piece({cx, cy, cx, cy, 1, 0, 1, 1}, {radius, 0.0, 360.0, 360.0});
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int DxfWriteHatch() {
    const DxfHatchState& h = g_dxf_hatch;
    if (h.count <= 0 || h.loops.empty()) return 0;
    if (DxrRecord(DXR_LAYER).name(h.layer_name).i32(h.layer).put(out())) return 1;
    if (DxrRecord(DXR_HATCH).i32(h.count).i32(h.loops[0].edges).put(out())) return 1;
    size_t d = 0;
    const int32_t* s = h.store.data();
    for (int loop = 0; loop < h.count && d < h.loops.size(); ++loop) {
        const DxfHatchLoop& l = h.loops[d];
        if (loop > 0 && (op(DXR_HATCH_LOOP_END) || DxrRecord(DXR_HATCH_LOOP_FLAGS).i32(1).put(out()) ||
                         DxrRecord(DXR_HATCH_EDGE_COUNT).i32(l.edges).put(out())))
            return 1;
        if (l.composite) {
            if (composite_loop(d)) return 1;
            continue;
        }
        for (int i = 0; i < l.points; ++i) {
            const int32_t* p = s + l.first + 2 * i;
            const int32_t* q = s + l.first + 2 * ((i + 1) % l.points);
            if (hatch_line(p, q)) return 1;
        }
        ++d;
    }
    if (op(DXR_HATCH_END)) return 1;
    return DxrRecord(DXR_LAYER).name(g_dxf_layers.cur_name).i32(g_dxf_layers.cur_layer).put(out());
}

int DxfCompositeMark() {
    DxfElementState& el = g_dxf_el;
    if (el.composite == 2) {
        if (polyline(1)) return 1;
        el.composite = 1;
        return 0;
    }
    if (el.composite == 0) return op(DXR_SEQEND);
    return 0;
}

int DxfPutColour() {
    if (g_dxf_el.elem_colour < 0) return 0;
    return DxrRecord(DXR_COLOUR).i32(g_dxf_el.elem_colour).put(out());
}

int DxfPutPolylineColour() {
    if (g_dxf_el.elem_colour < 0) return 0;
    return DxrRecord(DXR_POLYLINE_COLOUR).i32(g_dxf_el.elem_colour).put(out());
}

int DxfPutLinetype() {
    int pt = g_dxf_keys.ptype;
    char name[kDxrNameSize] = "";
    if (pt > 2059) {
        std::strcpy(name, "CONTINUOUS");
    } else if (pt >= 2049) {
        kDxfLinetypes[pt - 2048].name.copy(name, kDxrNameSize - 1);
    }
    return DxrRecord(DXR_LINETYPE).name(name).put(out());
}

int DxfWriteElement() {
    DxfElementState& el = g_dxf_el;
    if (el.element == DXF_EL_ARC && el.arc_xy_state == 0) {
        // The first XY record of an arc holds its end points; the centre comes next.
        for (int i = 0; i < 4; ++i) g_arc_points[i] = i < el.xy_count ? el.xy[i] : 0;
        return 0;
    }
    if (el.composite == 0 && el.fill_kind <= 1 && flush_hatch()) return 1;
    if (g_dxf_keys.fillon == 1 && g_dxf_keys.boun2box == 1 && el.element == DXF_EL_BOUNDARY && el.fill_kind == 0 &&
        box_points())
        el.element = DXF_EL_BOX;

    switch (el.element) {
    case DXF_EL_BOX: return write_box();
    case DXF_EL_BOUNDARY: return write_boundary();
    case DXF_EL_PATH: return write_path();
    case DXF_EL_NODE: return write_nodes();
    case DXF_EL_CIRCLE: return dxf_point_count() >= 1 ? write_circle_record() : 0;
    case DXF_EL_ARC:
    case DXF_EL_ARC_POINTS: return dxf_point_count() >= 1 ? write_arc() : 0;
    case DXF_EL_SREF:
    case DXF_EL_AREF: return DxfWriteInsert();
    case DXF_EL_TEXT:
    case DXF_EL_FONT_WIDTHS: return DxfWriteTextElement();  // the origin, or the width table
    default: return 0;  // text is laid out at its end; definitions write nothing
    }
}

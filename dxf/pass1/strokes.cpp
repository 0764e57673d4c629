// Strokes of traces and arcs: records for wide polylines, end discs, outline pieces and ARCs.
#include "dxf/pass1/strokes.h"

#include <cmath>
#include <utility>

#include "dxf/pass1/element.h"
#include "dxf/pass1/pen_rect.h"
#include "dxf/pass1/pen_round.h"
#include "dxf/recfile.h"
#include "services/numfmt.h"

DxfStrokeState g_dxf_stroke;

namespace {

constexpr double kRadToDeg = 180.0 / M_PI;

BFILE* out() { return g_dxf_stroke.file; }
double uu(double v) { return v / g_dxf_el.dbu_per_uu; }

int op(DxrOp o) { return DxrRecord(o).put(out()); }
int polyline(int flags) { return DxrRecord(DXR_POLYLINE).i32(flags).put(out()); }
int widths(double w) {
    return DxrRecord(DXR_START_WIDTH).f64(w).put(out()) || DxrRecord(DXR_END_WIDTH).f64(w).put(out());
}
int vertex(double x, double y) { return DxrRecord(DXR_VERTEX).f64(x).f64(y).put(out()); }
int vertex_db(const int32_t* p) { return vertex(uu(p[0]), uu(p[1])); }
int bulge(double x, double y, double cx, double cy, double b) {
    return DxrRecord(DXR_BULGE_VERTEX).f64(x).f64(y).f64(cx).f64(cy).f64(b).put(out());
}
int bulge_db(const int32_t* p, const int32_t* c, double b) {
    return bulge(uu(p[0]), uu(p[1]), uu(c[0]), uu(c[1]), b);
}

// One DXR_VERTEX per point.
int DxfStrokeVertices(const int32_t* points, int n) {
    for (int i = 0; i < n; ++i) {
        if (vertex_db(points + 2 * i)) return 1;
    }
    return 0;
}

int32_t round_away(double v) {
    double r = v < 0.0 ? v - 0.5 : v + 0.5;
    if (!(r > -2147483647.0)) return -2147483647;
    if (!(r < 2147483647.0)) return 2147483647;
    return static_cast<int32_t>(r);
}

// Moves an end point away from its neighbour by half the width, to a whole unit.
void DxfStrokeExtendEnd(int32_t* end, const int32_t* neighbour, int32_t width) {
    double dx = static_cast<double>(int64_t{neighbour[0]} - end[0]);
    double dy = static_cast<double>(int64_t{neighbour[1]} - end[1]);
    double len = std::hypot(dx, dy);
    if (len == 0.0) return;
    double k = (width / 2.0) / len;
    end[0] = DxfOutlineRound(end[0], -static_cast<double>(round_away(dx * k)));
    end[1] = DxfOutlineRound(end[1], -static_cast<double>(round_away(dy * k)));
}

// Square ends of a path: each end moves along its segment to the nearest
// point that differs from it, so a repeated end point still gets its extension.
void extend_ends(int32_t* pts, int n, int32_t width) {
    auto differs = [&](int a, int b) { return pts[2 * a] != pts[2 * b] || pts[2 * a + 1] != pts[2 * b + 1]; };
    int j = 1;
    while (j < n - 1 && !differs(0, j)) ++j;
    int k = n - 2;
    while (k > 0 && !differs(n - 1, k)) --k;
    int32_t first_nb[2] = {pts[2 * j], pts[2 * j + 1]};
    int32_t last_nb[2] = {pts[2 * k], pts[2 * k + 1]};
    DxfStrokeExtendEnd(pts, first_nb, width);
    DxfStrokeExtendEnd(pts + 2 * (n - 1), last_nb, width);
}

// Two closed polylines of radius r/2 and width r covering discs of radius r
// (r half the pen width) at both ends. The widths stay set for what follows.
int DxfStrokeEndDiscs(const int32_t* first, const int32_t* last) {
    double r = uu(g_dxf_stroke.pen_width) / 2.0;
    if (widths(r)) return 1;
    for (const int32_t* p : {first, last}) {
        double x = uu(p[0]);
        double y = uu(p[1]);
        if (polyline(1) || bulge(x + r / 2.0, y, x, y, 1.0) || bulge(x - r / 2.0, y, x, y, 1.0) || op(DXR_SEQEND))
            return 1;
    }
    return 0;
}

int DxfStrokeWidePath(int32_t* pts, int n) {
    if (g_dxf_stroke.pen_ends == 2) extend_ends(pts, n, g_dxf_stroke.pen_width);
    if (g_dxf_stroke.pen_ends == 1 && DxfStrokeEndDiscs(pts, pts + 2 * (n - 1))) return 1;
    if (widths(uu(g_dxf_stroke.pen_width)) || polyline(0) || DxfStrokeVertices(pts, n) || op(DXR_SEQEND))
        return 1;
    return widths(0.0);
}

// A ring piece with round caps: side A, the end cap, side B, the start cap.
int round_piece(const int32_t* ring) {
    DxfOutlineSplit s = DxfOutlineSplitRound(ring);
    int k = s.a_count - 1;
    double b = s.sweep < 0.0 ? -1.0 : 1.0;
    const int32_t* a = ring + 2 * s.a_first;
    const int32_t* bs = ring + 2 * s.b_first;
    if (polyline(1) || DxfStrokeVertices(a + 2, k - 1) || bulge_db(a + 2 * k, s.end_centre, b) ||
        DxfStrokeVertices(bs, k) || bulge_db(bs + 2 * k, s.start_centre, b) || vertex_db(a) || op(DXR_SEQEND))
        return 1;
    return 0;
}

int DxfStrokeOutlinePath(int32_t* pts) {
    DxfStrokeState& st = g_dxf_stroke;
    if (st.pen_ends == 2) extend_ends(pts, st.count, st.pen_width);
    int32_t* ring = g_dxf_stroke_buf.points.get();
    if (!ring || g_dxf_stroke_buf.capacity < 10) return 1;
    int s = 0;
    while (st.count > 1) {
        int room = g_dxf_stroke_buf.capacity - 2;
        int used = st.pen_height == 0 ? DxfOutlineOffset(st.count, pts + 2 * s, st.pen_width, ring, room)
                                      : DxfOutlineRect(st.count, pts + 2 * s, st.pen_width, st.pen_height, ring, room);
        if (used <= 1) {
            --st.count;
            ++s;
            continue;
        }
        int r;
        if (st.pen_height != 0) {
            r = polyline(1) || DxfStrokeVertices(ring, room) || op(DXR_SEQEND);
        } else if (st.pen_ends == 1) {
            r = round_piece(ring);
        } else {
            r = polyline(1) || DxfStrokeVertices(ring, room - 1) || op(DXR_SEQEND);
        }
        if (r) return 1;
        st.count -= used - 1;
        s += used - 1;
    }
    return 0;
}

struct P2 {
    double x = 0.0;
    double y = 0.0;
};

P2 to_uu(const int32_t* p) { return {uu(p[0]), uu(p[1])}; }

// Unit vector from c to p, or none for a point on the centre.
bool radial(P2 p, P2 c, P2& u) {
    double dx = p.x - c.x;
    double dy = p.y - c.y;
    double len = std::hypot(dx, dy);
    if (len == 0.0) return false;
    u = {dx / len, dy / len};
    return true;
}

// Square ends of an arc: each end moves along the arc's tangent by half the width.
void extend_arc(P2& p0, P2& p1, P2 c, double w, double dir) {
    P2 u0;
    P2 u1;
    bool has0 = radial(p0, c, u0);
    bool has1 = radial(p1, c, u1);
    if (has1) p1 = {p1.x + (w / 2.0) * dir * -u1.y, p1.y + (w / 2.0) * dir * u1.x};
    if (has0) p0 = {p0.x - (w / 2.0) * dir * -u0.y, p0.y - (w / 2.0) * dir * u0.x};
}

// Start equal to end is a whole turn, unless the sweep says the arc has no
// length: a zero-length arc is no ring.
bool whole_turn(P2 p0, P2 p1, double sweep) { return p0.x == p1.x && p0.y == p1.y && std::fabs(sweep) > M_PI; }

// Turn of the arc from p0 to p1 around c in the sense dir, signed by it. Where the ends' angles
// alone tell a turn more than a half short of the sweep (the end a little off the start's
// circle at its angle, or square ends that overlap), the arc goes once more round.
double arc_turn(P2 p0, P2 p1, P2 c, double dir, double sweep) {
    double a0 = DxfDirection(p0.y - c.y, p0.x - c.x);
    double a1 = DxfDirection(p1.y - c.y, p1.x - c.x);
    double s = dir * (a1 - a0);
    while (s < 0.0) s += kTwoPi;
    if (std::fabs(sweep) - s > M_PI) s += kTwoPi;
    return dir * s;
}

// Bulge of an arc that turns by turn in the sense dir.
double arc_bulge(double turn, double dir) {
    double t = 0.0;
    (void)ang_slope(std::fabs(turn) / 4.0, t);
    return dir * t;
}

double dist(P2 p, P2 c) { return std::hypot(p.x - c.x, p.y - c.y); }

// The bulge vertices of the arc from p0 to p1 around c that turns by turn (signed).
int arc_bulges(P2 p0, P2 p1, P2 c, double turn, double b) {
    return DxfArcBulges(out(), p0.x, p0.y, c.x, c.y, dist(p1, c), turn, b);
}

int DxfStrokeWideArc(const int32_t* pts, double sweep) {
    P2 p0 = to_uu(pts);
    P2 p1 = to_uu(pts + 2);
    P2 c = to_uu(pts + 4);
    double w = uu(g_dxf_stroke.pen_width);
    double dir = sweep >= 0.0 ? 1.0 : -1.0;
    if (g_dxf_stroke.pen_ends == 2) extend_arc(p0, p1, c, w, dir);
    if (g_dxf_stroke.pen_ends == 1 && DxfStrokeEndDiscs(pts, pts + 2)) return 1;
    if (widths(w) || polyline(0)) return 1;
    if (whole_turn(p0, p1, sweep)) {
        if (bulge(p0.x, p0.y, c.x, c.y, dir) || bulge(2 * c.x - p0.x, 2 * c.y - p0.y, c.x, c.y, dir)) return 1;
    } else {
        const double turn = arc_turn(p0, p1, c, dir, sweep);
        if (arc_bulges(p0, p1, c, turn, arc_bulge(turn, dir))) return 1;
    }
    if (vertex(p1.x, p1.y) || op(DXR_SEQEND)) return 1;
    return widths(0.0);
}

int DxfStrokeOutlineArc(const int32_t* pts, double sweep) {
    P2 p0 = to_uu(pts);
    P2 p1 = to_uu(pts + 2);
    P2 c = to_uu(pts + 4);
    double w = uu(g_dxf_stroke.pen_width);
    double dir = sweep >= 0.0 ? 1.0 : -1.0;
    P2 u0;
    P2 u1;
    (void)radial(p0, c, u0);
    (void)radial(p1, c, u1);
    P2 o0{(w / 2.0) * u0.x, (w / 2.0) * u0.y};
    P2 o1{(w / 2.0) * u1.x, (w / 2.0) * u1.y};
    if (g_dxf_stroke.pen_ends == 2) extend_arc(p0, p1, c, w, dir);
    bool full = whole_turn(p0, p1, sweep);
    const double turn = full ? 0.0 : arc_turn(p0, p1, c, dir, sweep);
    double b = full ? dir : arc_bulge(turn, dir);
    P2 s1{p0.x + o0.x, p0.y + o0.y};
    P2 s2{p0.x - o0.x, p0.y - o0.y};
    P2 e1{p1.x + o1.x, p1.y + o1.y};
    P2 e2{p1.x - o1.x, p1.y - o1.y};
    bool round = g_dxf_stroke.pen_ends == 1;
    if (polyline(1)) return 1;
    if (round ? bulge(s2.x, s2.y, c.x, c.y, dir) : vertex(s2.x, s2.y)) return 1;
    if (full ? bulge(s1.x, s1.y, c.x, c.y, b) || bulge(2 * c.x - s1.x, 2 * c.y - s1.y, c.x, c.y, b)
             : arc_bulges(s1, e1, c, turn, b))
        return 1;
    if (round ? bulge(e1.x, e1.y, c.x, c.y, dir) : vertex(e1.x, e1.y)) return 1;
    if (full ? bulge(e2.x, e2.y, c.x, c.y, -b) || bulge(2 * c.x - e2.x, 2 * c.y - e2.y, c.x, c.y, -b)
             : arc_bulges(e2, s2, c, -turn, -b))
        return 1;
    return op(DXR_SEQEND);
}

// Chooses the pen; 0 none, 1 wide, 2 outline.
int choose_pen(int32_t size1, int32_t size2, int mode) {
    DxfStrokeState& st = g_dxf_stroke;
    st.pen_ends = mode % 4;
    if (size1 != 0) {
        st.pen_width = size1;
        st.pen_height = size2;
        return mode < 3 ? 1 : 2;
    }
    if (size2 != 0) {
        st.pen_width = size2;
        st.pen_height = 0;
        return 1;
    }
    st.pen_width = 0;
    st.pen_height = 0;
    return 0;
}

}  // namespace

int DxfArcBulges(BFILE* file, double x, double y, double cx, double cy, double r_end, double turn, double b) {
    const double quarter = kTwoPi / 4.0;
    // A turn that is no number takes one bulge too.
    if (!(std::fabs(turn) > 2.0 * quarter + 1e-9))
        return DxrRecord(DXR_BULGE_VERTEX).f64(x).f64(y).f64(cx).f64(cy).f64(b).put(file);
    const int n = static_cast<int>(std::ceil(std::fmin(std::fabs(turn), kTwoPi) / quarter - 1e-9));
    const double a0 = DxfDirection(y - cy, x - cx);
    const double r0 = std::hypot(x - cx, y - cy);
    double piece = 0.0;
    (void)ang_slope(turn / n / 4.0, piece);
    for (int k = 0; k < n; ++k) {
        // The radius goes over to the end's, so that the last piece ends on its circle too.
        const double t = static_cast<double>(k) / n;
        const double a = a0 + turn * t, r = r0 + (r_end - r0) * t;
        const double vx = k == 0 ? x : cx + r * std::cos(a), vy = k == 0 ? y : cy + r * std::sin(a);
        if (DxrRecord(DXR_BULGE_VERTEX).f64(vx).f64(vy).f64(cx).f64(cy).f64(piece).put(file)) return 1;
    }
    return 0;
}

double DxfDirection(double dy, double dx) {
    double scale = std::fmax(std::fabs(dx), std::fabs(dy));
    double eps = scale * 1e-12;
    if (std::fabs(dx) <= eps) dx = 0.0;
    if (std::fabs(dy) <= eps) dy = 0.0;
    double a = 0.0;
    (void)ang_atan2(dy, dx, a);
    return a;
}

int DxfStrokePath(BFILE* file, int n, int32_t* points, int32_t size1, int32_t size2, int mode) {
    g_dxf_stroke.file = file;
    g_dxf_stroke.count = n;
    if (n < 2 || !points) return 0;
    switch (choose_pen(size1, size2, mode)) {
    case 1: return DxfStrokeWidePath(points, n);
    case 2: return DxfStrokeOutlinePath(points);
    default: return polyline(0) || DxfStrokeVertices(points, n) || op(DXR_SEQEND);
    }
}

int DxfStrokeArc(BFILE* file, const int32_t* points, double radius, const double* angles, int32_t size1,
                 int32_t size2, int mode) {
    g_dxf_stroke.file = file;
    g_dxf_stroke.count = 0;
    double sweep = angles[2];
    switch (choose_pen(size1, size2, mode)) {
    case 1: return DxfStrokeWideArc(points, sweep);
    case 2: return DxfStrokeOutlineArc(points, sweep);
    default: break;
    }
    const int32_t* p0 = points;
    const int32_t* p1 = points + 2;
    const int32_t* c = points + 4;
    double a0 = DxfDirection(double(int64_t{p0[1]} - c[1]), double(int64_t{p0[0]} - c[0])) * kRadToDeg;
    double a1 = DxfDirection(double(int64_t{p1[1]} - c[1]), double(int64_t{p1[0]} - c[0])) * kRadToDeg;
    if (sweep < 0.0) std::swap(a0, a1);
    return DxrRecord(DXR_ARC).f64(uu(c[0])).f64(uu(c[1])).f64(radius).f64(a0).f64(a1).put(file);
}

// Test helper: reads a record file back and measures its geometry (points, bulges, filled areas).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dxf/recfile.h"
#include "services/bfile.h"
#include "tests/dxf/run_support.h"

namespace geomtest {

using dxftest::TempDir;

// One record as read back: its opcode and its fields by kind.
struct Rec {
    // Stays -1 until read_records sets it from the file; each vector holds that kind's fields in
    // the order the layout lists them.
    int op = -1;
    std::vector<int32_t> i;
    std::vector<double> d;
    std::vector<std::string> s;
};

// Every record of a record file; a failure for a truncated or unknown record.
inline std::vector<Rec> read_records(const std::string& path) {
    // On any failure the records read so far are still returned, because ADD_FAILURE lets the test
    // go on.
    std::vector<Rec> out;
    BfilePtr f(bfopen(path.c_str(), "rb"));
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    for (;;) {
        int32_t op = 0;
        // A failed opcode read ends the loop with no failure, so a file that stops cleanly between
        // records reads as complete.
        if (dxr_get_i32(f.get(), op) != 0) break;
        const DxrInfo* info = dxr_info(op);
        // Handled before the layout check because its number of fields comes from its own first
        // value; a count of zero or less gives an empty i.
        if (op == DXR_DICTIONARY) {
            // The root dictionary of R14 drawings: a count, then that many entry kinds.
            Rec r;
            r.op = op;
            int32_t n = 0, kind = 0;
            bool ok = dxr_get_i32(f.get(), n) == 0;
            for (int32_t k = 0; ok && k < n; ++k) {
                ok = dxr_get_i32(f.get(), kind) == 0;
                r.i.push_back(kind);
            }
            if (!ok) {
                ADD_FAILURE() << path << ": the dictionary record ends early";
                break;
            }
            out.push_back(r);
            continue;
        }
        // Only opcodes of kind Played whose layout has no '*' are decoded field by field; any
        // other opcode stops the read.
        if (!info || info->kind != DxrKind::Played || info->layout.find('*') != std::string_view::npos) {
            ADD_FAILURE() << path << ": record " << out.size() << " has the unexpected opcode " << op;
            break;
        }
        Rec r;
        r.op = op;
        // Each layout character reads one field of its kind; characters other than i, d, n and s
        // read nothing.
        for (char c : info->layout) {
            int e = 0;
            if (c == 'i') {
                int32_t v = 0;
                e = dxr_get_i32(f.get(), v);
                r.i.push_back(v);
            } else if (c == 'd') {
                double v = 0;
                e = dxr_get_f64(f.get(), v);
                r.d.push_back(v);
            } else if (c == 'n') {
                char name[kDxrNameSize];
                e = dxr_get_name(f.get(), name);
                r.s.emplace_back(name);
            } else if (c == 's') {
                std::string t;
                int ch;
                while ((ch = bfgetc(f.get())) > 0) t.push_back(static_cast<char>(ch));
                if (ch < 0) e = 2;
                r.s.push_back(t);
            }
            if (e != 0) {
                ADD_FAILURE() << path << ": record " << out.size() << " (" << info->name << ") ends early";
                // The partial record is dropped, so the result holds only whole records.
                return out;
            }
        }
        out.push_back(r);
    }
    return out;
}

// The opcode sequence alone, for comparing record order.
inline std::vector<int> ops(const std::vector<Rec>& recs) {
    std::vector<int> v;
    for (const Rec& r : recs) v.push_back(r.op);
    return v;
}

struct Pt {
    double x = 0;
    double y = 0;
};

struct Vertex {
    double x = 0;
    double y = 0;
    double bulge = 0;
    // Kept apart from x and y because it is read from its own fields of the bulge vertex record.
    double cx = 0;  // centre field of a bulge vertex
    double cy = 0;
    double width = 0;  // start width in force at the vertex
};

struct Polyline {
    bool closed = false;
    double width = 0;  // width in force at its head
    std::vector<Vertex> v;
};

struct HatchEdge {
    int type = 1;  // 1 line, 2 arc
    // A line holds x0, y0, x1, y1 (start, then end); an arc holds centre x, centre y, radius,
    // start and end angle in degrees.
    double v[5] = {};
    int ccw = 1;
};

struct Hatch {
    int loop_count = 0;
    // Counts as recorded, which may differ from the sizes of loops.
    std::vector<int> declared_edges;  // per loop
    std::vector<std::vector<HatchEdge>> loops;
};

struct Circle {
    double x, y, r;
};
struct Arc {
    double x, y, r, a0, a1;
};

// The entities of a record file.
struct Drawing {
    std::vector<Polyline> polylines;
    std::vector<std::array<Pt, 4>> solids;
    std::vector<Circle> circles;
    std::vector<Arc> arcs;
    std::vector<Pt> points;
    std::vector<Hatch> hatches;
    double start_width = 0;
    double end_width = 0;  // widths in force after the last record
};

inline Drawing read_drawing(const std::vector<Rec>& recs) {
    Drawing d;
    // Taken from back() after each push_back, since a push can move the vector's elements.
    Polyline* open = nullptr;
    Hatch* hatch = nullptr;
    // Start width in force; every later polyline head and vertex copies it.
    double sw = 0;
    for (const Rec& r : recs) {
        switch (r.op) {
        // Fields are indexed without size checks: each opcode's layout must supply them.
        case DXR_START_WIDTH: sw = r.d[0]; break;
        case DXR_END_WIDTH: d.end_width = r.d[0]; break;
        case DXR_POLYLINE:
            if (open) ADD_FAILURE() << "nested polyline";
            // Bit 0 of the first integer is the closed flag: 1 or 3 closes, 0 or 2 leaves open.
            d.polylines.push_back({(r.i[0] & 1) != 0, sw, {}});
            open = &d.polylines.back();
            break;
        case DXR_VERTEX:
        case DXR_BULGE_VERTEX: {
            if (!open) {
                ADD_FAILURE() << "vertex outside a polyline";
                break;
            }
            Vertex v{r.d[0], r.d[1], 0, 0, 0, sw};
            // The bulge vertex fields come as x, y, centre x, centre y, bulge.
            if (r.op == DXR_BULGE_VERTEX) v = {r.d[0], r.d[1], r.d[4], r.d[2], r.d[3], sw};
            open->v.push_back(v);
            break;
        }
        case DXR_SEQEND:
            if (!open) ADD_FAILURE() << "SEQEND without polyline";
            open = nullptr;
            break;
        case DXR_SOLID:
            d.solids.push_back({Pt{r.d[0], r.d[1]}, Pt{r.d[2], r.d[3]}, Pt{r.d[4], r.d[5]}, Pt{r.d[6], r.d[7]}});
            break;
        case DXR_CIRCLE: d.circles.push_back({r.d[0], r.d[1], r.d[2]}); break;
        case DXR_ARC: d.arcs.push_back({r.d[0], r.d[1], r.d[2], r.d[3], r.d[4]}); break;
        case DXR_POINT: d.points.push_back({r.d[0], r.d[1]}); break;
        case DXR_HATCH:
            d.hatches.push_back({});
            hatch = &d.hatches.back();
            // The HATCH record holds the loop count and the first loop's edge count, and opens
            // that first loop; each edge count record after it opens one more.
            hatch->loop_count = r.i[0];
            hatch->declared_edges.push_back(r.i[1]);
            hatch->loops.emplace_back();
            break;
        case DXR_HATCH_EDGE_COUNT:
            // Outside a hatch an edge count record is dropped with no failure.
            if (hatch) {
                hatch->declared_edges.push_back(r.i[0]);
                hatch->loops.emplace_back();
            }
            break;
        case DXR_HATCH_LINE:
        case DXR_HATCH_ARC:
            if (!hatch) {
                ADD_FAILURE() << "hatch edge outside a hatch";
                break;
            }
            {
                HatchEdge e;
                e.type = r.op == DXR_HATCH_LINE ? 1 : 2;
                // At most five values are copied; a line's unused slots stay zero.
                for (size_t k = 0; k < r.d.size() && k < 5; ++k) e.v[k] = r.d[k];
                // For an arc the first integer is the counter-clockwise flag.
                if (e.type == 2) e.ccw = r.i[0];
                hatch->loops.back().push_back(e);
            }
            break;
        case DXR_HATCH_END: hatch = nullptr; break;
        default: break;
        }
    }
    if (open) ADD_FAILURE() << "polyline without SEQEND";
    if (hatch) ADD_FAILURE() << "hatch without HATCH_END";
    // Only the last start width survives in the drawing.
    d.start_width = sw;
    return d;
}

// ---- Exact measures ------------------------------------------------------

// Signed area of a closed polyline with bulges (positive counter-clockwise).
inline double polyline_area(const Polyline& p) {
    // Shoelace sum over the chords, plus for each bulge the circular segment between chord and
    // arc. Bulge 1 on a chord of 2: th = pi, r = 1, segment area pi/2. The index wraps, so the
    // last vertex always joins the first whatever the closed flag; no vertices give 0.
    double a = 0;
    size_t n = p.v.size();
    for (size_t k = 0; k < n; ++k) {
        const Vertex& v = p.v[k];
        const Vertex& w = p.v[(k + 1) % n];
        a += (v.x * w.y - w.x * v.y) / 2.0;
        if (v.bulge != 0) {
            double c = std::hypot(w.x - v.x, w.y - v.y);
            double th = 4.0 * std::atan(v.bulge);
            // Radius from chord and included angle: c = 2 r sin(th/2).
            double r = c / (2.0 * std::sin(std::fabs(th) / 2.0));
            a += (th > 0 ? 1 : -1) * r * r / 2.0 * (std::fabs(th) - std::sin(std::fabs(th)));
        }
    }
    return a;
}

// ---- Filled area by scan lines ---------------------------------------------

using Ring = std::vector<Pt>;

// Points of an arc from angle a0 swept by s (radians), a0 point excluded.
inline void arc_points(Ring& ring, double cx, double cy, double r, double a0, double s) {
    // Steps of at most a quarter degree (pi/720); a full turn gives 1440 points, and a zero sweep
    // still gives one.
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(s) / (M_PI / 720.0))));
    for (int k = 1; k <= n; ++k) {
        double a = a0 + s * k / n;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

// The circle on which a bulge b draws from p to q (p and q apart): its centre and radius.
inline void bulge_circle(Pt p, Pt q, double b, Pt* centre, double* radius) {
    // r takes the sign of th, so hdist moves the centre to the right of p->q for a negative bulge
    // and past the chord for more than half a turn. p = (0,0), q = (2,0), b = 1: th = pi, r = 1,
    // hdist = 0, centre (1,0), radius 1. Points p and q must differ, as c divides.
    double th = 4.0 * std::atan(b);
    double c = std::hypot(q.x - p.x, q.y - p.y);
    double r = c / (2.0 * std::sin(th / 2.0));
    // Centre on the left of p->q for a counter-clockwise arc of less than half a turn.
    double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2;
    double ux = (q.x - p.x) / c, uy = (q.y - p.y) / c;
    double hdist = r * std::cos(th / 2.0);
    *centre = {mx - uy * hdist, my + ux * hdist};
    *radius = std::fabs(r);
}

// Adds the arc that a bulge b draws from p to q (q included).
inline void bulge_points(Ring& ring, Pt p, Pt q, double b) {
    // A straight or zero-length segment adds only its end point.
    if (b == 0 || std::hypot(q.x - p.x, q.y - p.y) == 0) {
        ring.push_back(q);
        return;
    }
    Pt c;
    double r = 0;
    bulge_circle(p, q, b, &c, &r);
    double a0 = std::atan2(p.y - c.y, p.x - c.x);
    arc_points(ring, c.x, c.y, r, a0, 4.0 * std::atan(b));
    // The last computed point is replaced by q itself, so rounding leaves no gap before the next
    // segment.
    ring.back() = q;
}

inline Ring polyline_ring(const Polyline& p) {
    Ring ring;
    size_t n = p.v.size();
    if (n == 0) return ring;
    ring.push_back({p.v[0].x, p.v[0].y});
    // An open polyline walks n-1 segments; a closed one also walks the last vertex back to the
    // first, so a closed two-vertex circle gives two half arcs and the ring ends on a copy of its
    // start.
    for (size_t k = 0; k + 1 < n || (p.closed && k < n); ++k) {
        const Vertex& v = p.v[k];
        const Vertex& w = p.v[(k + 1) % n];
        bulge_points(ring, {v.x, v.y}, {w.x, w.y}, v.bulge);
    }
    return ring;
}

// A shape: rings filled by the even-odd rule among themselves.
using Shape = std::vector<Ring>;

// The band a width w covers along the segment from v to the next vertex.
inline Shape band(const Vertex& v, const Vertex& w, double width) {
    // The band is half the width on each side of the centre line.
    double h = width / 2;
    Ring ring;
    if (v.bulge == 0) {
        double c = std::hypot(w.x - v.x, w.y - v.y);
        // A zero-length straight segment covers nothing and gives an empty shape.
        if (c == 0) return {};
        // Normal to the segment, scaled to the half width.
        double nx = -(w.y - v.y) / c * h, ny = (w.x - v.x) / c * h;
        ring = {{v.x + nx, v.y + ny}, {w.x + nx, w.y + ny}, {w.x - nx, w.y - ny}, {v.x - nx, v.y - ny}};
        return {ring};
    }
    Ring arc;
    arc.push_back({v.x, v.y});
    bulge_points(arc, {v.x, v.y}, {w.x, w.y}, v.bulge);
    // Offset every arc point radially: the arc's centre from three of its points.
    double th = 4.0 * std::atan(v.bulge);
    double c = std::hypot(w.x - v.x, w.y - v.y);
    // The centre is worked out as in bulge_circle, with the sign of r placing it.
    double r = c / (2.0 * std::sin(th / 2.0));
    double mx = (v.x + w.x) / 2, my = (v.y + w.y) / 2;
    double ux = (w.x - v.x) / c, uy = (w.y - v.y) / c;
    double hd = r * std::cos(th / 2.0);
    double cx = mx - uy * hd, cy = my + ux * hd;
    Ring outer, inner;
    for (const Pt& p : arc) {
        double rr = std::hypot(p.x - cx, p.y - cy);
        // Each arc point moves out by h and in by h along its radius; the inner side is clamped at
        // the centre, so a width of 2 on radius 10 spans radii 9 to 11.
        double k1 = (rr + h) / rr, k2 = std::max(0.0, rr - h) / rr;
        outer.push_back({cx + (p.x - cx) * k1, cy + (p.y - cy) * k1});
        inner.push_back({cx + (p.x - cx) * k2, cy + (p.y - cy) * k2});
    }
    ring = outer;
    // The inner side is walked backwards so outer plus inner trace one closed strip.
    for (size_t k = inner.size(); k-- > 0;) ring.push_back(inner[k]);
    return {ring};
}

inline Ring hatch_loop_ring(const std::vector<HatchEdge>& loop) {
    Ring ring;
    for (const HatchEdge& e : loop) {
        if (e.type == 1) {
            // A line adds only its start; its end is the next edge's start.
            ring.push_back({e.v[0], e.v[1]});
            continue;
        }
        double a0 = e.v[3], a1 = e.v[4];
        double s;
        if (e.ccw) {
            s = a1 - a0;
        } else {
            // A clockwise arc's angles are mirrored as 360 minus the angle before use.
            a0 = 360 - a0;
            a1 = 360 - a1;
            s = a1 - a0;
        }
        // The sweep is brought into (0, 360] for counter-clockwise and [-360, 0) for clockwise, so
        // equal start and end angles give a whole turn: ccw 0 to 0 sweeps 360.
        if (e.ccw) {
            while (s <= 0) s += 360;
            while (s > 360) s -= 360;
        } else {
            while (s >= 0) s -= 360;
            while (s < -360) s += 360;
        }
        double r0 = a0 * M_PI / 180;
        // The arc's start point is added here because arc_points leaves it out.
        ring.push_back({e.v[0] + e.v[2] * std::cos(r0), e.v[1] + e.v[2] * std::sin(r0)});
        arc_points(ring, e.v[0], e.v[1], e.v[2], r0, s * M_PI / 180);
    }
    return ring;
}

// Union of the solid shapes (wide polylines, SOLIDs, hatches) and of the
// region that the outlines (closed thin polylines, CIRCLEs) enclose by the
// even-odd rule. Joins of wide polylines are not filled: the tests draw wide
// polylines of one segment.
struct AreaModel {
    // Each solid shape is filled by the even-odd rule within itself alone.
    std::vector<Shape> solid;
    // All outlines share one even-odd shape, so a circle inside another leaves a hole.
    Shape outlines;
};

inline AreaModel area_model(const Drawing& d) {
    AreaModel m;
    for (const Polyline& p : d.polylines) {
        bool wide = false;
        // A polyline counts as wide when any vertex has a positive width.
        for (const Vertex& v : p.v) wide = wide || v.width > 0;
        if (!wide) {
            // Thin closed polylines of two or more vertices are outlines; thin open ones add no
            // area.
            if (p.closed && p.v.size() >= 2) m.outlines.push_back(polyline_ring(p));
            continue;
        }
        size_t n = p.v.size();
        // Each segment's band uses the width at its first vertex; a closed polyline of more than
        // one vertex adds the wrap-around segment.
        for (size_t k = 0; k + 1 < n || (p.closed && k < n && n > 1); ++k) {
            Shape s = band(p.v[k], p.v[(k + 1) % n], p.v[k].width);
            if (!s.empty()) m.solid.push_back(s);
        }
    }
    // The third and fourth corners are swapped so the ring goes round the quadrilateral instead of
    // crossing itself.
    for (const auto& s : d.solids) m.solid.push_back({{s[0], s[1], s[3], s[2]}});
    for (const Circle& c : d.circles) {
        Ring ring{{c.x + c.r, c.y}};
        // A circle becomes a ring from its angle-zero point through a whole turn.
        arc_points(ring, c.x, c.y, c.r, 0, 2 * M_PI);
        m.outlines.push_back(ring);
    }
    for (const Hatch& h : d.hatches) {
        Shape s;
        // All loops of one hatch go in one shape, so inner loops cut holes.
        for (const auto& loop : h.loops) s.push_back(hatch_loop_ring(loop));
        m.solid.push_back(s);
    }
    return m;
}

inline double filled_area(const AreaModel& m, int strips = 6000) {
    double y0 = 1e300, y1 = -1e300;
    auto grow = [&](const Shape& s) {
        for (const Ring& r : s)
            for (const Pt& p : r) y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    };
    for (const Shape& s : m.solid) grow(s);
    grow(m.outlines);
    // No points, or all at one height, give no area.
    if (!(y1 > y0)) return 0;
    double dy = (y1 - y0) / strips;
    // Crossings per strip and shape (shape -1: the outlines).
    std::vector<std::map<int, std::vector<double>>> cross(strips);
    auto add = [&](const Shape& s, int id) {
        for (const Ring& r : s) {
            for (size_t k = 0; k < r.size(); ++k) {
                Pt a = r[k], b = r[(k + 1) % r.size()];
                // Horizontal edges never cross a strip's centre line.
                if (a.y == b.y) continue;
                double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
                // A strip range widened by half a strip each way; the exact test below decides.
                int i0 = std::max(0, static_cast<int>(std::floor((lo - y0) / dy - 0.5)));
                int i1 = std::min(strips - 1, static_cast<int>(std::ceil((hi - y0) / dy)));
                for (int i = i0; i <= i1; ++i) {
                    double y = y0 + (i + 0.5) * dy;
                    // Half-open [lo, hi), so a vertex shared by two edges crosses a line once.
                    if (y < lo || y >= hi) continue;
                    // x where the edge meets the strip's centre line y0 + (i + 0.5) dy.
                    cross[i][id].push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
                }
            }
        }
    };
    for (size_t k = 0; k < m.solid.size(); ++k) add(m.solid[k], static_cast<int>(k));
    add(m.outlines, -1);
    double area = 0;
    for (int i = 0; i < strips; ++i) {
        std::vector<std::pair<double, double>> iv;
        for (auto& [id, xs] : cross[i]) {
            std::sort(xs.begin(), xs.end());
            // Sorted crossings pair up into filled spans; an odd crossing left over is dropped.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) iv.emplace_back(xs[k], xs[k + 1]);
        }
        std::sort(iv.begin(), iv.end());
        double end = -1e300, len = 0;
        // Union of spans across shapes, so overlaps count once: (0,2), (1,3), (5,6) give 2 + 1 + 1
        // = 4.
        for (auto [a, b] : iv) {
            if (a > end) {
                len += b - a;
                end = b;
            } else if (b > end) {
                len += b - end;
                end = b;
            }
        }
        // Each strip's covered length times its height.
        area += len * dy;
    }
    return area;
}

// Builds the area model from the drawing, then measures it.
inline double filled_area(const Drawing& d, int strips = 6000) { return filled_area(area_model(d), strips); }

// Largest gap between the end of one hatch edge and the start of the next
// (the loop closed), over every loop of every hatch.
inline double hatch_gap(const Drawing& d) {
    double gap = 0;
    for (const Hatch& h : d.hatches) {
        for (const auto& loop : h.loops) {
            auto start = [](const HatchEdge& e) -> Pt {
                if (e.type == 1) return {e.v[0], e.v[1]};
                // Arc end points use the same mirroring of clockwise angles as hatch_loop_ring.
                double a = (e.ccw ? e.v[3] : 360 - e.v[3]) * M_PI / 180;
                return {e.v[0] + e.v[2] * std::cos(a), e.v[1] + e.v[2] * std::sin(a)};
            };
            auto end = [](const HatchEdge& e) -> Pt {
                if (e.type == 1) return {e.v[2], e.v[3]};
                double a = (e.ccw ? e.v[4] : 360 - e.v[4]) * M_PI / 180;
                return {e.v[0] + e.v[2] * std::cos(a), e.v[1] + e.v[2] * std::sin(a)};
            };
            for (size_t k = 0; k < loop.size(); ++k) {
                // The index wraps, so the last edge's end is checked against the first edge's
                // start; empty loops add nothing.
                Pt a = end(loop[k]), b = start(loop[(k + 1) % loop.size()]);
                gap = std::max(gap, std::hypot(a.x - b.x, a.y - b.y));
            }
        }
    }
    return gap;
}

}  // namespace geomtest

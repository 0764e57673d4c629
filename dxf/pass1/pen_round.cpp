// Round-pen outline: offsets a polyline by half the pen width to both sides, with miter joins and butt ends.
#include "dxf/pass1/pen_round.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <limits>

// Written by each DxfOutlineOffset call that builds a ring and read by DxfOutlineSplitRound, so it
// describes the last ring only.
DxfOutlineSides g_dxf_outline_sides;

namespace {

constexpr double kTiny = 1e-8;
// Turns sharper than 120 degrees either way end the ring at that vertex.
constexpr double kSharp = 2.0 * M_PI / 3.0;

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
Vec operator-(Vec a) { return {-a.x, -a.y}; }

// Direction, left normal and length of one segment.
struct Segment {
    // Unit direction, left zero when the segment has no length; n is its left normal.
    Vec u;
    Vec n;
    double len = 0.0;
    double angle = 0.0;
};

Segment segment(const int32_t* p, const int32_t* q) {
    Segment s;
    Vec d{static_cast<double>(int64_t{q[0]} - p[0]), static_cast<double>(int64_t{q[1]} - p[1])};
    s.len = std::hypot(d.x, d.y);
    if (s.len > 0.0) s.u = (1.0 / s.len) * d;
    s.n = {-s.u.y, s.u.x};
    s.angle = std::atan2(d.y, d.x);
    return s;
}

struct Ring {
    int32_t* slots;
    void set(int slot, const int32_t* p, Vec off) {
        slots[2 * slot] = DxfOutlineRound(p[0], off.x);
        slots[2 * slot + 1] = DxfOutlineRound(p[1], off.y);
    }
};

}  // namespace

// Half away from zero: 2.5 gives 3 and -2.5 gives -3, added to base in 64 bits and then clamped to
// int32.
int32_t DxfOutlineRound(int32_t base, double offset) {
    double r = offset < 0.0 ? offset - 0.5 : offset + 0.5;
    // Far outside the coordinate range the sum is clamped, never wrapped.
    constexpr double kLimit = 4294967296.0;
    if (!(r > -kLimit)) r = -kLimit;
    if (!(r < kLimit)) r = kLimit;
    int64_t v = int64_t{base} + static_cast<int64_t>(r);
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int DxfOutlineOffset(int n, const int32_t* points, int32_t width, int32_t* ring_slots, int& room) {
    if (width == 0 || n < 2) return -1;
    // The ring needs slots 0 to 2n + 1, so n is cut to fit: room 10 allows n 4, using slots up to
    // 9.
    if (2 * static_cast<int64_t>(n) + 1 >= room) n = room / 2 - 1;
    if (n < 2) return -1;
    const double h = width / 2.0;

    // The last point may stand in for a midpoint (closing-point rule) for this call only.
    int32_t last_copy[2] = {points[2 * (n - 1)], points[2 * (n - 1) + 1]};
    auto pt = [&](int k) -> const int32_t* { return k == n - 1 ? last_copy : points + 2 * k; };

    Segment s1 = segment(pt(0), pt(1));
    // Returning 1 lets the caller drop the first point and try again.
    if (std::fabs(s1.len) < kTiny) return 1;

    bool closing = false;
    if (n > 2) {
        double dx = static_cast<double>(int64_t{points[2 * (n - 1)]} - points[0]);
        double dy = static_cast<double>(int64_t{points[2 * (n - 1) + 1]} - points[1]);
        // A last point at width / sqrt 2 from the first marks a closing point: the ring ends at
        // the midpoint of the last two points instead, and when it gets there the returned n - 1
        // makes the next ring start at the second last point.
        if (std::fabs(dx * dx + dy * dy - 2.0 * h * h) < kTiny) {
            closing = true;
            for (int c = 0; c < 2; ++c) {
                int64_t sum = int64_t{points[2 * (n - 1) + c]} + points[2 * (n - 2) + c];
                last_copy[c] = static_cast<int32_t>(sum / 2);
            }
            s1 = segment(pt(0), pt(1));
            if (std::fabs(s1.len) < kTiny) return 1;
        }
    }

    Ring ring{ring_slots};
    // Slot 0 and its closing copy in slot 2n + 1 are the start on the left, slot 2n the start on
    // the right; f fills the left side forward, b the right side backward.
    ring.set(0, pt(0), h * s1.n);
    ring.set(2 * n + 1, pt(0), h * s1.n);
    ring.set(2 * n, pt(0), -(h * s1.n));
    int f = 1;
    int b = 2 * n - 1;
    double l1 = std::hypot(s1.len, h);

    Vec stop[3];
    int stop_len = 0;
    int k = 1;
    bool reached_end = true;
    for (; k <= n - 2; ++k) {
        const int32_t* pk = pt(k);
        Segment s2 = segment(pk, pt(k + 1));
        Vec base{0.0, 0.0};
        // A repeated point ends the ring with the vertex itself as its end.
        if (std::fabs(s2.len) < kTiny) {
            stop[0] = base;
            stop_len = 1;
            reached_end = false;
            break;
        }
        double l2 = std::hypot(s2.len, h);
        double t = s2.angle - s1.angle;
        if (t > M_PI) t -= 2.0 * M_PI;
        if (t < -M_PI) t += 2.0 * M_PI;
        double kk = std::cos(t / 2.0) / h;
        // A turn of exactly half a circle ends on the vertex; other sharp turns end with three
        // points on the outer side, built from both segments' offsets moved along them by sin(t /
        // 2) * h.
        if (t < -kSharp || t > kSharp) {
            if (std::fabs(t - M_PI) < kTiny || std::fabs(t + M_PI) < kTiny) {
                stop[0] = base;
                stop_len = 1;
            } else {
                double s = std::sin(t / 2.0);
                Vec a = h * s1.n - (s * h) * s1.u;
                Vec bb = h * s2.n + (s * h) * s2.u;
                if (t > 0.0) {
                    stop[0] = -(h * s2.n);
                    stop[1] = -bb;
                    stop[2] = -a;
                } else {
                    stop[0] = a;
                    stop[1] = bb;
                    stop[2] = h * s2.n;
                }
                stop_len = 3;
            }
            reached_end = false;
            break;
        }
        double tt = std::tan(t / 2.0);
        // The miter point: for a left turn of 90 degrees from +x with h 1 it lies at (-1, 1) from
        // the vertex, where both left edges meet.
        Vec m = h * s1.n - (tt * h) * s1.u;
        // A join is kept only while hypot(length, h) * cos(t / 2) reaches h for both segments; at
        // a right angle with h 1 that needs lengths of at least 1.
        if (l1 * kk < 1.0 || l2 * kk < 1.0) {
            if (t > 0.0) {
                stop[0] = -(h * s2.n);
                stop[1] = -m;
            } else {
                stop[0] = m;
                stop[1] = h * s2.n;
            }
            stop_len = 2;
            reached_end = false;
            break;
        }
        ring.set(f++, pk, m);
        ring.set(b--, pk, -m);
        s1 = s2;
        l1 = l2;
    }
    if (reached_end) k = n - 1;

    const int32_t* pk = pt(k);
    ring.set(f, pk, h * s1.n);
    ring.set(b, pk, -(h * s1.n));
    if (reached_end) {
        // A ring that reached the last point closes its butt end through the point itself.
        ring.set(f + 1, pk, Vec{});
        stop_len = 1;
    } else {
        for (int i = 0; i < stop_len; ++i) ring.set(f + 1 + i, pk, stop[i]);
    }
    // The right side is moved down to follow the end points directly; after a full run back_to
    // already equals b and nothing moves.
    int back_to = f + 1 + stop_len;
    if (back_to < b) {
        for (int s = b; s <= 2 * n + 1; ++s) {
            ring_slots[2 * (back_to + s - b)] = ring_slots[2 * s];
            ring_slots[2 * (back_to + s - b) + 1] = ring_slots[2 * s + 1];
        }
    }
    // A full run gives k + 1 points per side, the end point and the closing copy: 2k + 4.
    room = 2 * k + 3 + stop_len;
    // Side A is slots 0 to k and side B runs from back_to for k + 1 slots; the slot after it
    // repeats slot 0.
    g_dxf_outline_sides = {0, k, back_to, back_to + k, k + 1, k + 1};

    if (closing && reached_end) return n - 1;
    return k + 1;
}

int DxfOutlineOffsetVa(int n, ...) {
    va_list ap;
    va_start(ap, n);
    const int32_t* points = va_arg(ap, const int32_t*);
    int32_t width = va_arg(ap, int32_t);
    int32_t* ring = va_arg(ap, int32_t*);
    int* room = va_arg(ap, int*);
    va_end(ap);
    if (!room) return -1;
    return DxfOutlineOffset(n, points, width, ring, *room);
}

DxfOutlineSplit DxfOutlineSplitRound(const int32_t* ring) {
    const DxfOutlineSides& s = g_dxf_outline_sides;
    DxfOutlineSplit out;
    out.a_first = s.a_first;
    out.b_first = s.b_first;
    out.a_count = s.a_count;
    out.b_count = s.b_count;
    auto mid = [&](int p, int q, int c) {
        double v = (double(ring[2 * p + c]) + double(ring[2 * q + c])) / 2.0;
        return DxfOutlineRound(0, v);
    };
    for (int c = 0; c < 2; ++c) {
        // Cap centres are the midpoints of the sides' facing end slots, rounded half away from
        // zero.
        out.start_centre[c] = mid(s.a_first, s.b_last, c);
        out.end_centre[c] = mid(s.a_last, s.b_first, c);
    }
    double vx = double(ring[2 * (s.a_first + 1)]) - ring[2 * s.a_first];
    double vy = double(ring[2 * (s.a_first + 1) + 1]) - ring[2 * s.a_first + 1];
    double ex = double(out.start_centre[0]) - ring[2 * s.a_first];
    double ey = double(out.start_centre[1]) - ring[2 * s.a_first + 1];
    // -180 when the start centre lies to the right of side A's first edge (their cross product
    // negative), else 180.
    out.sweep = vx * (-ey) + vy * ex > 0.0 ? -180.0 : 180.0;
    return out;
}

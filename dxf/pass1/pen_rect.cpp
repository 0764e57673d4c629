// Rectangle-pen outline: corners of the pen at the ends and joins of straight runs, one ring per call.
#include "dxf/pass1/pen_rect.h"

#include <algorithm>
#include <cmath>

#include "dxf/pass1/pen_round.h"

namespace {

// Corner codes, counter-clockwise: 1 (-w/2, -h/2), 2 (+w/2, -h/2), 4 (+w/2, +h/2), 8 (-w/2, +h/2).
int next_ccw(int g) { return g == 8 ? 1 : 2 * g; }
int prev_ccw(int g) { return g == 1 ? 8 : g / 2; }

struct Masks {
    int s = 0;  // trailing corners at the start
    int f = 0;
    int e = 0;  // leading corners at the end
    int l = 0;
};

struct RectState {
    const int32_t* pts = nullptr;
    int n = 0;
    double hw = 0.0;
    double hh = 0.0;
    double diag2 = 0.0;  // squared diagonal of the pen
    int32_t* ring = nullptr;
    int front = 0;       // next free front slot
    int back = 0;        // next free back slot
};
RectState g_rect;

const int32_t* P(int i) { return g_rect.pts + 2 * i; }
bool same(int a, int b) { return P(a)[0] == P(b)[0] && P(a)[1] == P(b)[1]; }
double dx(int a, int b) { return static_cast<double>(int64_t{P(b)[0]} - P(a)[0]); }
double dy(int a, int b) { return static_cast<double>(int64_t{P(b)[1]} - P(a)[1]); }
int sign(double v) { return v > 0.0 ? 1 : v < 0.0 ? -1 : 0; }

// End of the straight run that starts at point a, or -1 when no later point differs from Pa.
int run_end(int a) {
    int j = a + 1;
    while (j < g_rect.n && same(j, a)) ++j;
    if (j >= g_rect.n) return -1;
    double x0 = dx(a, j);
    double y0 = dy(a, j);
    int last = j;
    for (int m = j + 1; m < g_rect.n; ++m) {
        if (same(m, last)) continue;
        double x = dx(last, m);
        double y = dy(last, m);
        bool on;
        if (x0 == 0.0) on = x == 0.0 && sign(y) == sign(y0);
        else if (y0 == 0.0) on = y == 0.0 && sign(x) == sign(x0);
        else on = std::fabs(x0 * y - y0 * x) < 1e-8 && sign(x) == sign(x0) && sign(y) == sign(y0);
        if (!on) break;
        last = m;
    }
    return last;
}

Masks masks(int a, int b) {
    double x = dx(a, b);
    double y = dy(a, b);
    if (x == 0.0) return y >= 0.0 ? Masks{3, 1, 12, 4} : Masks{12, 4, 3, 1};
    if (y == 0.0) return x > 0.0 ? Masks{9, 8, 6, 2} : Masks{6, 2, 9, 8};
    if (x > 0.0) return y > 0.0 ? Masks{11, 8, 14, 2} : Masks{13, 4, 7, 1};
    return y > 0.0 ? Masks{7, 1, 13, 4} : Masks{14, 2, 11, 8};
}

void emit(int slot, int i, double ox, double oy) {
    g_rect.ring[2 * slot] = DxfOutlineRound(P(i)[0], ox);
    g_rect.ring[2 * slot + 1] = DxfOutlineRound(P(i)[1], oy);
}

void corner(int i, int g, bool to_front) {
    double ox = (g == 1 || g == 8) ? -g_rect.hw : g_rect.hw;
    double oy = (g == 1 || g == 2) ? -g_rect.hh : g_rect.hh;
    emit(to_front ? g_rect.front++ : g_rect.back--, i, ox, oy);
}

// The corners of mask at Pi: counter-clockwise from first to the front while
// they are in the mask, the rest clockwise before first to the back.
void corners(int i, int mask, int first) {
    int c = first;
    int count = 0;
    while (count < 4 && (mask & c)) {
        corner(i, c, true);
        c = next_ccw(c);
        ++count;
    }
    c = first;
    for (int k = count; k < 4; ++k) {
        c = prev_ccw(c);
        if (mask & c) corner(i, c, false);
    }
}

// One join point at Pi on the inner side of the turn: where the inner edges of
// the two segments' sweeps meet, each edge running through the pen corner that
// lies farthest toward the inside. The side it went to (0 front, the right
// side; 1 back, the left side), or -1 when the segments are parallel.
int join(int i, const double d1[2], const double d2[2]) {
    double turn = d1[0] * d2[1] - d1[1] * d2[0];
    if (turn == 0.0) return -1;
    double sense = turn > 0.0 ? 1.0 : -1.0;  // a left turn has its inside on the left
    auto inner_corner = [&](const double d[2], double c[2]) {
        c[0] = -d[1] * sense >= 0.0 ? g_rect.hw : -g_rect.hw;
        c[1] = d[0] * sense >= 0.0 ? g_rect.hh : -g_rect.hh;
    };
    double c1[2];
    double c2[2];
    inner_corner(d1, c1);
    inner_corner(d2, c2);
    double t = ((c2[0] - c1[0]) * d2[1] - (c2[1] - c1[1]) * d2[0]) / turn;
    double q[2] = {c1[0] + t * d1[0], c1[1] + t * d1[1]};
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return -1;
    int side = turn > 0.0 ? 1 : 0;
    emit(side == 0 ? g_rect.front++ : g_rect.back--, i, q[0], q[1]);
    return side;
}

double len2(int a, int b) {
    double x = dx(a, b);
    double y = dy(a, b);
    return x * x + y * y;
}

}  // namespace

int DxfOutlineRect(int n, const int32_t* points, int32_t w, int32_t h, int32_t* ring, int& room) {
    if (h == 0) return DxfOutlineOffset(n, points, w, ring, room);
    if (w == 0) return DxfOutlineOffset(n, points, h, ring, room);
    if (room < 8) return -2;
    g_rect = {};
    g_rect.pts = points;
    g_rect.n = n;
    if (n >= 2 && same(0, n - 1)) --g_rect.n;
    g_rect.hw = w / 2.0;
    g_rect.hh = h / 2.0;
    g_rect.diag2 = double(w) * w + double(h) * h;
    g_rect.ring = ring;
    const double quarter = g_rect.diag2 / 4.0;

    int i0 = 0;
    int i1 = run_end(i0);
    if (i1 < 0) return -1;
    Masks m = masks(i0, i1);
    g_rect.back = room - 2;  // the last slot takes the closing copy of slot 0
    corners(i0, m.s, m.f);
    ring[2 * (room - 1)] = ring[0];
    ring[2 * (room - 1) + 1] = ring[1];

    int e = m.e;
    int l = m.l;
    while (i1 < g_rect.n - 1 && g_rect.back >= g_rect.front + 7 && len2(i0, i1) >= quarter) {
        int i2 = run_end(i1);
        if (i2 < 0) break;  // only copies of P(i1) follow
        int e1 = e;
        int l1 = l;
        Masks next = masks(i1, i2);
        int g = e1 & next.s;
        if (g == 1 || g == 4 || g == 2 || g == 8) {
            g = (g == 1 || g == 4) ? 5 : 10;
            if (!(l1 & g)) l1 = prev_ccw(l1);
        }
        if (g != 5 && g != 10) {
            const double d1[2] = {dx(i0, i1), dy(i0, i1)};
            const double d2[2] = {dx(i1, i2), dy(i1, i2)};
            double a2 = d1[0] * d1[0] + d1[1] * d1[1];
            double b2 = d2[0] * d2[0] + d2[1] * d2[1];
            double dot = d1[0] * d2[0] + d1[1] * d2[1];
            double sigma = (1.0 - dot * dot / (a2 * b2)) * std::min(a2, b2) / g_rect.diag2;
            if (b2 < quarter || sigma < 1.0 - 1e-8) {
                l = l1;
                break;
            }
            int side = join(i1, d1, d2);
            if (side < 0) {
                l = l1;
                break;
            }
            if (side == 0 && (l1 & g)) l1 = prev_ccw(l1);
        }
        corners(i1, g, l1);
        i0 = i1;
        i1 = i2;
        e = next.e;
        l = next.l;
    }

    corners(i1, e, l);
    int back_start = g_rect.back + 1;
    int count = room - back_start;
    for (int s = 0; s < count; ++s) {
        ring[2 * (g_rect.front + s)] = ring[2 * (back_start + s)];
        ring[2 * (g_rect.front + s) + 1] = ring[2 * (back_start + s) + 1];
    }
    room = g_rect.front + count;
    return i1 + 1;
}

// Region outlines as boundaries, and the cutter that splits large outlines into pieces along inner chords.
#include "gerber/polygons.h"

#include <cstdio>
#include <new>

#include "gerber/draws.h"
#include "run/options.h"
#include "run/runlog.h"
#include "stream/writer.h"

// CutPolygon fills this and OutputPolygon writes it. FreeCutPieces empties it before each cut and
// after the pieces are written.
CutPieces g_cut_pieces;

namespace {

// The closed ring of the outline being written; kept between outlines so that
// its capacity (at most one path buffer) is reused.
std::vector<int32_t> g_ring;

int sign(double v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// The index wraps both ways, so -1 gives the last distinct vertex and n_distinct gives the first.
GPoint at(const int32_t* w, long long index, int n_distinct) {
    long long i = index % n_distinct;
    if (i < 0) i += n_distinct;
    return GPoint{w[2 * i], w[2 * i + 1]};
}

void show_percent(int pct) {
    // The four backspaces put the cursor back, so the next percentage overwrites this one in
    // place.
    std::printf("%3d%%\b\b\b\b", pct);
    std::fflush(stdout);
}

// Copies count vertices from start (modulo the distinct vertices) and the first again.
void take_ring(const std::vector<int32_t>& w, int n_distinct, long long start, int count, std::vector<int32_t>* out) {
    out->clear();
    out->reserve(static_cast<std::size_t>(count + 1) * 2);
    for (int j = 0; j < count; ++j) {
        const GPoint p = at(w.data(), start + j, n_distinct);
        out->push_back(p.x);
        out->push_back(p.y);
    }
    // Repeating the first point closes the ring, so count must be at least 1.
    out->push_back((*out)[0]);
    out->push_back((*out)[1]);
}

// Each turn cuts off a piece of k vertices along an inner diagonal from found to found+k-1. The
// rest keeps that diagonal as an edge, so it holds w-k+1 distinct vertices plus the closing point.
// w always counts the closing point too.
int cut(const int32_t* outline, int m, int limit) {
    const int s = RepeatSpacing(outline, m, limit);
    const int o = OutlineOrientation(outline, m);
    std::vector<int32_t> work(outline, outline + 2 * static_cast<std::size_t>(m));
    std::vector<int32_t> rest;
    int w = m;
    show_percent(0);
    int shown = 0;
    while (w != 0) {
        // The share of the ring already cut off, shown only in steps of more than 4 percent.
        const int pct = 100 - static_cast<int>((static_cast<long long>(w) * 100) / m);
        if (pct > shown + 4) {
            show_percent(pct);
            shown = pct;
        }
        int found = -1, k = s + 1;
        // One slot is kept free for the last remainder. A ring no longer than s+1 points is not
        // cut further.
        if (w > s + 1 && g_cut_pieces.count < kCutPieceSlots - 1) {
            // k shrinks by one while above 95% of s or below 10, and halves in between. With s=200
            // it tries 200 down to 190, then 95, 47, 23, 11, 5, 4 and 3.
            const int near = static_cast<int>(s - s * 0.05);
            for (;;) {
                k = (k > near || k < 10) ? k - 1 : k / 2;
                if (k < 3) break;
                // The first vertex with an inner diagonal of k points is taken.
                for (int i = 0; i <= w - 2; ++i)
                    if (IsInnerDiagonal(work.data(), i, w, k, o)) {
                        found = i;
                        break;
                    }
                if (found >= 0) break;
            }
        }
        std::vector<int32_t>& piece = g_cut_pieces.pieces[static_cast<std::size_t>(g_cut_pieces.count)];
        // With no diagonal found, the whole remaining ring becomes the last piece.
        if (found < 0) {
            piece = std::move(work);
            ++g_cut_pieces.count;
            break;
        }
        const int n_distinct = w - 1;
        take_ring(work, n_distinct, found, k, &piece);
        ++g_cut_pieces.count;
        take_ring(work, n_distinct, static_cast<long long>(found) + k - 1, w - k + 1, &rest);
        work.swap(rest);
        w = w - k + 2;
    }
    std::printf("100%%\b\b\b\b    \b\b\b\b");
    std::fflush(stdout);
    return 0;
}

}  // namespace

void FreeCutPieces() {
    // Swapping with an empty vector releases the capacity, not just the contents.
    for (auto& p : g_cut_pieces.pieces) std::vector<int32_t>().swap(p);
    g_cut_pieces.count = 0;
}

void FreePolygonBuffers() {
    FreeCutPieces();
    std::vector<int32_t>().swap(g_ring);
}

// The shoelace sum gives twice the signed area. The closing edge is counted only when the last
// point repeats the first, and a zero area gives -1.
int OutlineOrientation(const int32_t* p, int m) {
    double a2 = 0.0;
    for (int i = 0; i + 1 < m; ++i)
        a2 += static_cast<double>(p[2 * i]) * p[2 * i + 3] - static_cast<double>(p[2 * i + 1]) * p[2 * i + 2];
    return a2 > 0 ? 1 : -1;
}

int SegmentsApart(GPoint a, GPoint b, GPoint e0, GPoint e1) {
    auto lo = [](int32_t u, int32_t v) { return u < v ? u : v; };
    auto hi = [](int32_t u, int32_t v) { return u > v ? u : v; };
    // Segments whose bounding boxes do not overlap cannot cross.
    if (lo(a.x, b.x) > hi(e0.x, e1.x) || lo(e0.x, e1.x) > hi(a.x, b.x) || lo(a.y, b.y) > hi(e0.y, e1.y) ||
        lo(e0.y, e1.y) > hi(a.y, b.y))
        return 1;
    const double bax = static_cast<double>(b.x) - a.x, bay = static_cast<double>(b.y) - a.y;
    const double ex = static_cast<double>(e1.x) - e0.x, ey = static_cast<double>(e1.y) - e0.y;
    const int d1 = sign(cross(bax, bay, static_cast<double>(e0.x) - a.x, static_cast<double>(e0.y) - a.y));
    const int d2 = sign(cross(bax, bay, static_cast<double>(e1.x) - a.x, static_cast<double>(e1.y) - a.y));
    const int d3 = sign(cross(ex, ey, static_cast<double>(a.x) - e0.x, static_cast<double>(a.y) - e0.y));
    const int d4 = sign(cross(ex, ey, static_cast<double>(b.x) - e0.x, static_cast<double>(b.y) - e0.y));
    // The segments are apart when either one has both ends strictly on one side of the other's
    // line. Touching or collinear ends count as not apart.
    return (d1 * d2 == 1 || d3 * d4 == 1) ? 1 : 0;
}

// This tests whether q lies inside the angle at p1 on the interior side given by o. At a convex
// corner q must be strictly inside both edges; at a reflex corner, inside either one. Collinear
// p0, p1, p2 give 0.
int InsideCone(GPoint p0, GPoint p1, GPoint p2, GPoint q, int o) {
    const double ux = static_cast<double>(p1.x) - p0.x, uy = static_cast<double>(p1.y) - p0.y;
    const int s1 = sign(cross(ux, uy, static_cast<double>(p2.x) - p0.x, static_cast<double>(p2.y) - p0.y));
    const int s2 = sign(cross(ux, uy, static_cast<double>(q.x) - p0.x, static_cast<double>(q.y) - p0.y));
    const int s3 = sign(cross(static_cast<double>(p2.x) - p1.x, static_cast<double>(p2.y) - p1.y,
                              static_cast<double>(q.x) - p1.x, static_cast<double>(q.y) - p1.y));
    if (s1 == o && s2 == o && s3 == o) return 1;
    if (s1 == -o && (s2 == o || s3 == o)) return 1;
    return 0;
}

// The chord from vertex i to vertex i+k-1 must leave into the interior at both ends. It must also
// be apart from every edge that does not touch one of its ends: the first loop checks the edges
// between them, the second the edges around the other side.
int IsInnerDiagonal(const int32_t* wp, int i, int w, int k, int o) {
    const int n = w - 1;
    if (n < 3 || k < 3) return 0;
    const long long li = i;
    const GPoint a = at(wp, li, n), b = at(wp, li + k - 1, n);
    if (!InsideCone(at(wp, li - 1, n), a, at(wp, li + 1, n), b, o)) return 0;
    if (!InsideCone(at(wp, li + k - 2, n), b, at(wp, li + k, n), a, o)) return 0;
    for (int j = 0; j <= k - 4; ++j)
        if (!SegmentsApart(a, b, at(wp, li + j + 1, n), at(wp, li + j + 2, n))) return 0;
    for (int j = 0; j <= w - k - 3; ++j)
        if (!SegmentsApart(a, b, at(wp, li + k + j, n), at(wp, li + k + j + 1, n))) return 0;
    return 1;
}

// For each point, the scan looks for the same point again from 50 to limit places further on and
// averages those distances. The second pass keeps only distances strictly between 71% and 140% of
// the first mean. Distances 100, 100, 100 and 200 give a mean of 125, a band of 88 to 175, and a
// result of 100.
int RepeatSpacing(const int32_t* p, int m, int limit) {
    long long sum = 0, count = 0;
    long long hi = 0, lo = 0;
    auto same = [p](int u, int v) { return p[2 * u] == p[2 * v] && p[2 * u + 1] == p[2 * v + 1]; };
    for (int pass = 0; pass < 2; ++pass) {
        sum = count = 0;
        int i = 0;
        while (i < m) {
            int j = i + 50;
            // j stays below m-1, so the closing point never matches the first.
            if (j >= m - 1) break;
            bool found = false;
            for (;;) {
                if (same(j, i)) {
                    found = true;
                    break;
                }
                ++j;
                if (j >= m - 1 || j > i + limit) break;
            }
            if (found) {
                const long long d = j - i;
                if (pass == 0 || (lo < d && d < hi)) {
                    sum += d;
                    ++count;
                }
                // After a match the scan resumes just past the repeated point.
                i = j + 1;
            } else {
                ++i;
            }
        }
        // With no repeat found in a pass, the limit itself is the spacing.
        if (count == 0) return limit;
        const long long mean = sum / count;
        hi = static_cast<long long>(mean * 1.4);
        lo = static_cast<long long>(mean * 0.71);
    }
    return static_cast<int>(sum / count);
}

int CutPolygon(const int32_t* outline, int m, int limit) {
    FreeCutPieces();
    if (!outline || m < 1) return 0;
    try {
        // On an allocation failure the pieces cut so far are dropped.
        return cut(outline, m, limit);
    } catch (const std::bad_alloc&) {
        FreeCutPieces();
        return ERR_MEMORY;
    }
}

int OutputPolygon(int32_t* points, int n, const Aperture* ap) {
    // n counts integers, so fewer than three points go out as a path.
    if (n < 6) return OutputPath(points, n, ap);
    int m = n / 2;
    try {
        g_ring.assign(points, points + 2 * static_cast<std::size_t>(m));
        // An open outline is closed by appending its first point.
        if (g_ring[0] != g_ring[2 * m - 2] || g_ring[1] != g_ring[2 * m - 1]) {
            g_ring.push_back(g_ring[0]);
            g_ring.push_back(g_ring[1]);
            ++m;
        }
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
    RotatePathPoints(g_ring.data(), m, 0.0, 0.0);
    GrowDrawnPath(g_ring.data(), m, 0.0, false, 0.0, 0.0);
    int attr = g_path_property | 1;
    if (ap && ap->shape == kShapePoin) attr |= 0x2000;
    if (g_chop_polygons && m >= kCutThreshold) {
        std::fputs("Cutting Polygons...", stdout);
        std::fflush(stdout);
        int r = CutPolygon(g_ring.data(), m, kCutLimit);
        // Nineteen backspaces, blanks and backspaces erase the "Cutting Polygons..." message.
        std::fputs("\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b                   \b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b", stdout);
        std::fflush(stdout);
        // After a failed cut or write, no further pieces are written, but the pieces are still
        // freed.
        for (int i = 0; r == 0 && i < g_cut_pieces.count; ++i) {
            const std::vector<int32_t>& piece = g_cut_pieces.pieces[static_cast<std::size_t>(i)];
            if (StreamBoundaryInt(piece.data(), static_cast<int>(piece.size() / 2), g_layer_number, 0, attr, 0,
                                  nullptr) != 0)
                r = ERR_WRITE;
        }
        FreeCutPieces();
        return r;
    }
    return StreamBoundaryInt(g_ring.data(), m, g_layer_number, 0, attr, 0, nullptr) != 0 ? ERR_WRITE : 0;
}

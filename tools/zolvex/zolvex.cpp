// Polygon-library stand-in: breaks an outline into small pieces by cutting it with windows.
#include <clipper.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/polylib.h"

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Below this a window-aligned rectangle (four corners and the closing point)
// would never fit, and the cutting would go on down to unit windows.
constexpr size_t kMinLimit = 6;
// Boxes holding more than this many times the limit in points are halved unclipped.
constexpr size_t kDeferFactor = 2;

struct Box {
    cInt x0, y0, x1, y1;
};

struct BreakJob {
    size_t limit = 0;
    std::vector<Path> pieces;
};

Path window_path(const Box& b) {
    return Path{IntPoint(b.x0, b.y0), IntPoint(b.x1, b.y0), IntPoint(b.x1, b.y1), IntPoint(b.x0, b.y1)};
}

// A piece is written closed, so it costs one point more than its contour.
bool fits(const ClipperLib::PolyNode& n, size_t limit) {
    return n.Childs.empty() && n.Contour.size() + 1 <= limit;
}

void run(ClipperLib::Clipper& c, ClipperLib::ClipType op, ClipperLib::PolyTree& tree) {
    c.Execute(op, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
}

void keep_rest(const ClipperLib::PolyNode& n, Paths& rest) {
    rest.push_back(n.Contour);
    for (const ClipperLib::PolyNode* h : n.Childs) rest.push_back(h->Contour);
}

// Which side of one box edge a point lies on: beyond it or not.
struct Side {
    bool along_x;  // the edge is a line x = at (else y = at)
    bool low;      // the box lies below it
    cInt at;
    bool beyond(const IntPoint& q) const {
        const cInt v = along_x ? q.X : q.Y;
        return low ? v > at : v < at;
    }
};

// Drops what lies beyond one box edge without moving any edge that crosses it:
// a run of points beyond it shrinks to its first and last point. The dropped
// chain and the short cut close a loop wholly beyond the edge, so the winding
// inside the box is unchanged; a path wholly beyond it goes.
void trim(const Path& in, const Side& side, Path& out) {
    out.clear();
    const size_t n = in.size();
    size_t start = n;
    for (size_t i = 0; i < n && start == n; ++i)
        if (!side.beyond(in[i])) start = i;
    if (start == n) return;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (start + k) % n;
        if (!side.beyond(in[i])) {
            out.push_back(in[i]);
            continue;
        }
        const bool first = !side.beyond(in[(i + n - 1) % n]);
        const bool last = !side.beyond(in[(i + 1) % n]);
        if (first || last) out.push_back(in[i]);
    }
}

// The paths cut down to what can matter inside `box`; returns their points.
size_t trim_to(const Paths& paths, const Box& box, Paths& out) {
    const Side sides[4] = {{true, false, box.x0}, {true, true, box.x1}, {false, false, box.y0}, {false, true, box.y1}};
    out.clear();
    size_t points = 0;
    Path a, b;
    for (const Path& p : paths) {
        a = p;
        for (const Side& s : sides) {
            trim(a, s, b);
            a.swap(b);
            if (a.size() < 3) break;
        }
        if (a.size() < 3) continue;
        points += a.size();
        out.push_back(a);
    }
    return points;
}

// Halves of a box, cut across its longer side.
void halves(const Box& box, Box& a, Box& b) {
    a = box;
    b = box;
    if (box.x1 - box.x0 >= box.y1 - box.y0) {
        cInt mid = box.x0 + (box.x1 - box.x0) / 2;
        a.x1 = mid;
        b.x0 = mid;
    } else {
        cInt mid = box.y0 + (box.y1 - box.y0) / 2;
        a.y1 = mid;
        b.y0 = mid;
    }
}

// Pieces of `paths` inside `box`; what is still too big (or has holes, which a
// single outline cannot carry) is cut again in the two halves of the box.
void cut(BreakJob& job, const Paths& given, const Box& box) {
    Paths paths;
    const size_t points = trim_to(given, box, paths);
    if (paths.empty()) return;
    const bool can_split = box.x1 - box.x0 > 1 || box.y1 - box.y0 > 1;
    // Far more points than a piece may hold: the box is cut in halves
    // straight away, since joining such an outline's edges costs the most.
    if (can_split && points > kDeferFactor * job.limit) {
        Box a, b;
        halves(box, a, b);
        cut(job, paths, a);
        cut(job, paths, b);
        return;
    }
    ClipperLib::PolyTree tree;
    {
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        c.AddPath(window_path(box), ClipperLib::ptClip, true);
        run(c, ClipperLib::ctIntersection, tree);
    }
    Paths rest;
    for (ClipperLib::PolyNode* n = tree.GetFirst(); n != nullptr; n = n->GetNext()) {
        if (n->IsHole() || n->Contour.size() < 3) continue;
        if (!fits(*n, job.limit) && can_split) {
            keep_rest(*n, rest);
            continue;
        }
        // Small enough: split it where it touches itself (too slow on big
        // outlines, so only here), so that every piece is one simple ring.
        ClipperLib::PolyTree simple;
        ClipperLib::Clipper c;
        c.StrictlySimple(true);
        c.AddPath(n->Contour, ClipperLib::ptSubject, true);
        run(c, ClipperLib::ctUnion, simple);
        for (ClipperLib::PolyNode* s = simple.GetFirst(); s != nullptr; s = s->GetNext()) {
            if (s->IsHole() || s->Contour.size() < 3) continue;
            if (fits(*s, job.limit) || !can_split)
                job.pieces.push_back(s->Contour);
            else
                keep_rest(*s, rest);
        }
    }
    if (rest.empty()) return;
    Box a, b;
    halves(box, a, b);
    cut(job, rest, a);
    cut(job, rest, b);
}

// Hands the pieces out as malloc'd arrays, each piece closed on its first point.
int hand_out(const std::vector<Path>& pieces, int32_t*** out, int32_t** out_counts) {
    const size_t n = pieces.size();
    auto** arr = static_cast<int32_t**>(std::calloc(n, sizeof(int32_t*)));
    auto* counts = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    if (arr == nullptr || counts == nullptr) {
        std::free(arr);
        std::free(counts);
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        const Path& p = pieces[i];
        const size_t pts = p.size() + 1;
        arr[i] = static_cast<int32_t*>(std::malloc(pts * 2 * sizeof(int32_t)));
        if (arr[i] == nullptr) {
            for (size_t j = 0; j < i; ++j) std::free(arr[j]);
            std::free(arr);
            std::free(counts);
            return 0;
        }
        for (size_t k = 0; k < pts; ++k) {
            const IntPoint& q = p[k % p.size()];
            arr[i][2 * k] = static_cast<int32_t>(q.X);
            arr[i][2 * k + 1] = static_cast<int32_t>(q.Y);
        }
        counts[i] = static_cast<int32_t>(pts);
    }
    *out = arr;
    *out_counts = counts;
    return static_cast<int>(n);
}

// An outline without area still comes back as one piece: itself, closed,
// padded to three points.
Path as_given(const Paths& outlines) {
    Path p;
    for (const Path& o : outlines) p.insert(p.end(), o.begin(), o.end());
    if (p.empty()) p.push_back(IntPoint(0, 0));
    while (p.size() < 2) p.push_back(p.front());
    return p;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ZolvexInit_MT() { return 1; }

__attribute__((visibility("default"))) int WindowBreak(int32_t** outlines, int32_t* counts, int outline_count,
                                                       int limit, int32_t*** pieces, int32_t** piece_counts,
                                                       int mode, int handle) {
    (void)mode;
    (void)handle;
    if (pieces == nullptr || piece_counts == nullptr) return 0;
    *pieces = nullptr;
    *piece_counts = nullptr;
    if (outlines == nullptr || counts == nullptr || outline_count < 1) return 0;
    try {
        Paths in;
        Box box{0, 0, 0, 0};
        bool first = true;
        for (int i = 0; i < outline_count && outlines[i] != nullptr; ++i) {
            Path p;
            for (int32_t k = 0; k < counts[i]; ++k) {
                IntPoint q(outlines[i][2 * k], outlines[i][2 * k + 1]);
                if (first) {
                    box = Box{q.X, q.Y, q.X, q.Y};
                    first = false;
                }
                box.x0 = std::min(box.x0, q.X);
                box.y0 = std::min(box.y0, q.Y);
                box.x1 = std::max(box.x1, q.X);
                box.y1 = std::max(box.y1, q.Y);
                p.push_back(q);
            }
            in.push_back(std::move(p));
        }
        if (first) return 0;
        BreakJob job;
        job.limit = std::max(kMinLimit, static_cast<size_t>(std::max(limit, 0)));
        cut(job, in, box);
        if (job.pieces.empty()) job.pieces.push_back(as_given(in));
        return hand_out(job.pieces, pieces, piece_counts);
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) void ZolvexRelease_memory(int32_t** pieces, int32_t* piece_counts,
                                                                 int piece_count) {
    if (pieces != nullptr) {
        for (int i = 0; i < piece_count; ++i) std::free(pieces[i]);
    }
    std::free(pieces);
    std::free(piece_counts);
}

__attribute__((visibility("default"))) void ZolvexClose_MT(int handle) { (void)handle; }

}  // extern "C"

static_assert(std::is_same_v<decltype(&ZolvexInit_MT), platform::ZolvexInitFn>);
static_assert(std::is_same_v<decltype(&WindowBreak), platform::WindowBreakFn>);
static_assert(std::is_same_v<decltype(&ZolvexRelease_memory), platform::ZolvexReleaseFn>);
static_assert(std::is_same_v<decltype(&ZolvexClose_MT), platform::ZolvexCloseFn>);

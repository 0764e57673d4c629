// Polygon-library stand-in: breaks an outline into small pieces by cutting it with windows.
#include <clipper.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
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
// Boxes with more points than this are cut before Clipper sees them: its
// joining of common edges and nesting of holes costs about the box's points
// for every hole in it, so only small boxes keep its cost per point flat.
constexpr size_t kClipMax = 512;
// Points sampled to place a cut at the median.
constexpr size_t kMedianSample = 2048;

struct Pt {
    int32_t x, y;
};
using Ring = std::vector<Pt>;
using Rings = std::vector<Ring>;

// The caller's outline, read where it lies.
struct InRing {
    const int32_t* v;
    size_t n;
    size_t size() const { return n; }
    Pt operator[](size_t i) const { return {v[2 * i], v[2 * i + 1]}; }
};

struct Box {
    cInt x0, y0, x1, y1;
};

// Pieces as they will be handed out: malloc'd, closed on their first point.
struct Pieces {
    std::vector<int32_t*> pts;
    std::vector<int32_t> counts;
    Pieces() = default;
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;
    ~Pieces() {
        for (int32_t* p : pts) std::free(p);
    }
    void add(const Path& p) {
        const size_t n = p.size() + 1;
        pts.push_back(nullptr);
        auto* a = static_cast<int32_t*>(std::malloc(n * 2 * sizeof(int32_t)));
        if (a == nullptr) throw std::bad_alloc();
        pts.back() = a;
        for (size_t k = 0; k < n; ++k) {
            const IntPoint& q = p[k % p.size()];
            a[2 * k] = static_cast<int32_t>(q.X);
            a[2 * k + 1] = static_cast<int32_t>(q.Y);
        }
        counts.push_back(static_cast<int32_t>(n));
    }
};

struct BreakJob {
    size_t limit = 0;
    size_t clip_max = 0;
    Pieces pieces;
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

void keep_ring(const Path& p, Rings& rest) {
    Ring r;
    r.reserve(p.size());
    for (const IntPoint& q : p) r.push_back({static_cast<int32_t>(q.X), static_cast<int32_t>(q.Y)});
    rest.push_back(std::move(r));
}

void keep_rest(const ClipperLib::PolyNode& n, Rings& rest) {
    keep_ring(n.Contour, rest);
    for (const ClipperLib::PolyNode* h : n.Childs) keep_ring(h->Contour, rest);
}

// Which side of one box edge a point lies on: beyond it or not.
struct Side {
    bool along_x;  // the edge is a line x = at (else y = at)
    bool low;      // the box lies below it
    cInt at;
    bool beyond(const Pt& q) const {
        const cInt v = along_x ? q.x : q.y;
        return low ? v > at : v < at;
    }
};

// Drops what lies beyond one box edge without moving any edge that crosses it:
// a run of points beyond it shrinks to its first and last point. The dropped
// chain and the short cut close a loop wholly beyond the edge, so the winding
// inside the box is unchanged; a path wholly beyond it goes.
template <class R>
void trim(const R& in, const Side& side, Ring& out) {
    out.clear();
    const size_t n = in.size();
    size_t start = n;
    for (size_t i = 0; i < n && start == n; ++i)
        if (!side.beyond(in[i])) start = i;
    if (start == n) return;
    bool prev = side.beyond(in[start == 0 ? n - 1 : start - 1]);
    for (size_t k = 0, i = start; k < n; ++k) {
        const Pt q = in[i];
        i = i + 1 == n ? 0 : i + 1;
        const bool here = side.beyond(q);
        if (!here || !prev || !side.beyond(in[i])) out.push_back(q);
        prev = here;
    }
}

// The rings cut down to what can matter on the inner side of `side`; returns their points.
template <class Rs>
size_t trim_all(const Rs& rings, const Side& side, Rings& out) {
    out.clear();
    size_t points = 0;
    Ring r;
    for (const auto& in : rings) {
        trim(in, side, r);
        if (r.size() < 3) continue;
        points += r.size();
        out.emplace_back(r.begin(), r.end());  // sized to fit: what is kept stays while the box is cut
    }
    return points;
}

template <class Rs>
size_t points_of(const Rs& rings) {
    size_t n = 0;
    for (const auto& r : rings) n += r.size();
    return n;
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

template <class Rs>
void cut(BreakJob& job, const Rs& rings, size_t points, const Box& box);
void clip(BreakJob& job, const Rings& rings, const Box& box);

// The two boxes on either side of `at` across one axis, each cut on with what
// of the rings can matter in it.
template <class Rs>
void cut_across(BreakJob& job, const Rs& rings, size_t points, const Box& box, bool along_x, cInt at,
                bool by_count) {
    Rings part;
    for (const bool low : {true, false}) {
        Box b = box;
        (along_x ? (low ? b.x1 : b.x0) : (low ? b.y1 : b.y0)) = at;
        const size_t n = trim_all(rings, Side{along_x, low, at}, part);
        if (part.empty()) continue;
        // A cut through a line that holds most points takes none away: Clipper, which
        // halves by area, takes such a box on.
        if (by_count && n >= points)
            clip(job, part, b);
        else
            cut(job, part, n, b);
    }
}

// Pieces of the rings inside `box`. Boxes of many points are cut at the median
// of their points across the longer side first, so that the cost per point
// grows only with the depth of the cutting.
template <class Rs>
void cut(BreakJob& job, const Rs& rings, size_t points, const Box& box) {
    if (points == 0) return;
    const cInt wx = box.x1 - box.x0, wy = box.y1 - box.y0;
    if (points > job.clip_max && (wx >= 2 || wy >= 2)) {
        const bool along_x = wy < 2 || (wx >= 2 && wx >= wy);
        const cInt lo = along_x ? box.x0 : box.y0, hi = along_x ? box.x1 : box.y1;
        cInt at = lo + (hi - lo) / 2;
        {
            std::vector<int32_t> sample;
            const size_t step = std::max<size_t>(1, points / kMedianSample);
            size_t k = 0;
            for (const auto& r : rings)
                for (size_t i = 0; i < r.size(); ++i, ++k) {
                    if (k % step != 0) continue;
                    const Pt q = r[i];
                    const cInt v = along_x ? q.x : q.y;
                    if (v > lo && v < hi) sample.push_back(static_cast<int32_t>(v));
                }
            if (!sample.empty()) {
                std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
                at = sample[sample.size() / 2];
            }
        }
        cut_across(job, rings, points, box, along_x, std::clamp(at, lo + 1, hi - 1), true);
        return;
    }
    if constexpr (std::is_same_v<Rs, Rings>) {
        clip(job, rings, box);
    } else {
        Rings own;
        for (const auto& r : rings) {
            Ring o;
            for (size_t i = 0; i < r.size(); ++i) o.push_back(r[i]);
            own.push_back(std::move(o));
        }
        clip(job, own, box);
    }
}

// Lines across one axis that pass through every hole of `n`, as few as will
// do: holes sorted by their far end, each line in the middle of what the holes
// it passes through have in common. Empty when some hole is too thin for a
// line between its ends.
std::vector<cInt> lines_through_holes(const ClipperLib::PolyNode& n, bool along_x) {
    std::vector<std::pair<cInt, cInt>> spans;  // (far end, near end)
    for (const ClipperLib::PolyNode* h : n.Childs) {
        cInt lo = std::numeric_limits<cInt>::max(), hi = std::numeric_limits<cInt>::min();
        for (const IntPoint& q : h->Contour) {
            const cInt v = along_x ? q.X : q.Y;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (hi - lo < 2) return {};
        spans.emplace_back(hi, lo);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<cInt> lines;
    cInt lo = 0, hi = 0;
    bool open = false;
    for (const auto& [far, near] : spans) {
        if (open && hi - std::max(lo, near) >= 2) {
            lo = std::max(lo, near);
            continue;
        }
        if (open) lines.push_back(lo + (hi - lo) / 2);
        lo = near;
        hi = far;
        open = true;
    }
    if (open) lines.push_back(lo + (hi - lo) / 2);
    return lines;
}

// An outline with holes, cut into strips by lines through all its holes, so
// that no strip holds a whole hole; false when no such lines can be drawn.
bool open_holes(BreakJob& job, const ClipperLib::PolyNode& n, const Box& box) {
    std::vector<cInt> lines = lines_through_holes(n, true);
    bool along_x = true;
    std::vector<cInt> other = lines_through_holes(n, false);
    if (lines.empty() || (!other.empty() && other.size() < lines.size())) {
        lines.swap(other);
        along_x = false;
    }
    if (lines.empty()) return false;
    Rings rest, part, next;
    keep_rest(n, rest);
    Box strip = box;
    for (const cInt at : lines) {
        Box b = strip;
        (along_x ? b.x1 : b.y1) = at;
        const size_t points = trim_all(rest, Side{along_x, true, at}, part);
        if (!part.empty()) cut(job, part, points, b);
        trim_all(rest, Side{along_x, false, at}, next);
        rest.swap(next);
        (along_x ? strip.x0 : strip.y0) = at;
    }
    if (!rest.empty()) cut(job, rest, points_of(rest), strip);
    return true;
}

// Clipper's pieces of the rings inside `box`; what is still too big (or has
// holes, which a single outline cannot carry) is cut again.
void clip(BreakJob& job, const Rings& rings, const Box& box) {
    const bool can_split = box.x1 - box.x0 > 1 || box.y1 - box.y0 > 1;
    ClipperLib::PolyTree tree;
    {
        ClipperLib::Clipper c;
        Path p;
        for (const Ring& r : rings) {
            p.clear();
            for (const Pt& q : r) p.emplace_back(q.x, q.y);
            c.AddPath(p, ClipperLib::ptSubject, true);
        }
        c.AddPath(window_path(box), ClipperLib::ptClip, true);
        run(c, ClipperLib::ctIntersection, tree);
    }
    Rings rest;
    for (ClipperLib::PolyNode* n = tree.GetFirst(); n != nullptr; n = n->GetNext()) {
        if (n->IsHole() || n->Contour.size() < 3) continue;
        if (!fits(*n, job.limit) && can_split) {
            if (n->Childs.empty() || !open_holes(job, *n, box)) keep_rest(*n, rest);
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
                job.pieces.add(s->Contour);
            else
                keep_rest(*s, rest);
        }
    }
    if (rest.empty()) return;
    tree.Clear();
    Box a, b;
    halves(box, a, b);
    const bool along_x = a.x1 != box.x1;
    cut_across(job, rest, points_of(rest), box, along_x, along_x ? a.x1 : a.y1, false);
}

// Hands the pieces out as malloc'd arrays.
int hand_out(Pieces& pieces, int32_t*** out, int32_t** out_counts) {
    const size_t n = pieces.pts.size();
    auto** arr = static_cast<int32_t**>(std::calloc(n, sizeof(int32_t*)));
    auto* counts = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    if (arr == nullptr || counts == nullptr) {
        std::free(arr);
        std::free(counts);
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        arr[i] = pieces.pts[i];
        counts[i] = pieces.counts[i];
    }
    pieces.pts.clear();
    *out = arr;
    *out_counts = counts;
    return static_cast<int>(n);
}

// An outline without area still comes back as one piece: itself, closed,
// padded to three points.
Path as_given(const std::vector<InRing>& outlines) {
    Path p;
    for (const InRing& o : outlines)
        for (size_t i = 0; i < o.size(); ++i) p.emplace_back(o[i].x, o[i].y);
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
        std::vector<InRing> in;
        Box box{0, 0, 0, 0};
        bool first = true;
        size_t points = 0;
        for (int i = 0; i < outline_count && outlines[i] != nullptr; ++i) {
            const InRing r{outlines[i], static_cast<size_t>(std::max(counts[i], 0))};
            for (size_t k = 0; k < r.size(); ++k) {
                const Pt q = r[k];
                if (first) {
                    box = Box{q.x, q.y, q.x, q.y};
                    first = false;
                }
                box.x0 = std::min<cInt>(box.x0, q.x);
                box.y0 = std::min<cInt>(box.y0, q.y);
                box.x1 = std::max<cInt>(box.x1, q.x);
                box.y1 = std::max<cInt>(box.y1, q.y);
            }
            points += r.size();
            in.push_back(r);
        }
        if (first) return 0;
        BreakJob job;
        job.limit = std::max(kMinLimit, static_cast<size_t>(std::max(limit, 0)));
        job.clip_max = std::min(kClipMax, 2 * job.limit);
        cut(job, in, points, box);
        if (job.pieces.pts.empty()) job.pieces.add(as_given(in));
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

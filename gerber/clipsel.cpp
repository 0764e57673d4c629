// Clip-window selection: every path segment, arc and flash is reduced to a grown box and tested.
#include "gerber/clipsel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "gerber/blocks.h"
#include "gerber/numtext.h"
#include "gerber/translate.h"
#include "run/clipwin.h"

namespace {

// Bits: 1 upper-right, 2 upper-left, 4 lower-left, 8 lower-right quadrant. position_code keeps the
// bits a point may lie in, so an axis point keeps two and the centre itself keeps all four.
constexpr int kCodeCentre = 15;
constexpr int kCodeCount = 9;
// Position codes in counter-clockwise order from the positive x half-axis; the centre last.
constexpr std::array<int, kCodeCount> kCodes = {9, 1, 3, 2, 6, 4, 12, 8, kCodeCentre};
constexpr int kDecideByLength = -1;  // same quadrant: short way or long way round

// Slot of a position code in kCodes, where even slots are half-axes and odd slots quadrant
// interiors. A code not listed falls to the centre's slot.
constexpr int code_slot(int code) {
    for (int i = 0; i < kCodeCount; ++i)
        if (kCodes[static_cast<std::size_t>(i)] == code) return i;
    return kCodeCount - 1;
}

// Axis directions strictly inside the counter-clockwise sweep between two positions.
constexpr std::array<std::array<int, kCodeCount>, kCodeCount> make_side_table() {
    std::array<std::array<int, kCodeCount>, kCodeCount> t{};
    constexpr int kSideAt[4] = {kSideRight, kSideTop, kSideLeft, kSideBottom};
    for (int a = 0; a < kCodeCount; ++a)
        for (int b = 0; b < kCodeCount; ++b) {
            int& v = t[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
            // An end at the centre gives no direction to sweep from, so the whole circle's box is
            // taken.
            if (a == kCodeCount - 1 || b == kCodeCount - 1) {
                v = 15;
            } else if (a == b) {
                // Both ends on one half-axis count as a full turn. Both in one quadrant may be a
                // short sweep or nearly a full turn, which long_way settles.
                v = (a % 2 == 0) ? 15 : kDecideByLength;
            } else {
                v = 0;
                // Walks the slots strictly between a and b counter-clockwise, adding each
                // half-axis passed: kSideAt is indexed by slot / 2, so from slot 1 to slot 3 the
                // walk passes slot 2, the top.
                for (int k = (a + 1) % 8; k != b; k = (k + 1) % 8)
                    if (k % 2 == 0) v |= kSideAt[k / 2];
            }
        }
    return t;
}
constexpr auto kSideTable = make_side_table();
// From the positive x half-axis to the positive y half-axis no side is added, as both ends already
// lie on the box.
static_assert(kSideTable[code_slot(1)][code_slot(2)] == kSideTop);
static_assert(kSideTable[code_slot(2)][code_slot(1)] == (kSideLeft | kSideBottom | kSideRight));
static_assert(kSideTable[code_slot(9)][code_slot(3)] == 0);

// With o at (0,0): (5,0) keeps 1|8 = 9, the positive x half-axis; (5,5) gives 9 & 3 = 1.
int position_code(GPoint o, GPoint p) {
    int q = 15;
    if (p.x > o.x) q &= 1 | 8;
    if (p.x < o.x) q &= 2 | 4;
    if (p.y > o.y) q &= 1 | 2;
    if (p.y < o.y) q &= 4 | 8;
    return q;
}

// dx and dy are the first end minus the second. Inside the upper-right quadrant a
// counter-clockwise sweep lowers x and raises y, so the short way has dx > 0 and dy < 0; otherwise
// it passes all four half-axes. The default case is code 8.
bool long_way(int quadrant, int64_t dx, int64_t dy) {
    switch (quadrant) {
    case 1: return dx <= 0 && dy >= 0;
    case 2: return dx <= 0 && dy <= 0;
    case 4: return dx >= 0 && dy <= 0;
    default: return dx >= 0 && dy >= 0;
    }
}

// Path points are held in database units. Dividing by g_file_to_db gives file units, saturated to
// the int32 range; NaN goes to the minimum because both comparisons fail.
int64_t to_file(int32_t db) {
    const double v = static_cast<double>(db) / g_file_to_db;
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(v);  // truncated
}

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3. A magnitude of 4e18 or more, or
// NaN, gives 0 instead of overflowing the cast.
int64_t round64(double v) {
    if (!(std::fabs(v) < 4e18)) return 0;
    return static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

}  // namespace

// Overlap must be strict on both axes, so a box that only touches a window edge misses. A miss
// clears the started flags, so the next GrowBox starts a new box.
int BoxWindowTest(ClipBox* box, const ClipRect& w) {
    if (box->x1 < w.x2 && box->y1 < w.y2 && box->x2 > w.x1 && box->y2 > w.y1) return 1;
    box->x_started = box->y_started = false;
    return 0;
}

// The first span given to an axis whose flag is clear replaces what the box held; later spans only
// widen it.
void GrowBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2, ClipBox* box) {
    if (!box->x_started) {
        box->x1 = x1;
        box->x2 = x2;
        box->x_started = true;
    }
    if (!box->y_started) {
        box->y1 = y1;
        box->y2 = y2;
        box->y_started = true;
    }
    if (x1 < box->x1) box->x1 = x1;
    if (x2 > box->x2) box->x2 = x2;
    if (y1 < box->y1) box->y1 = y1;
    if (y2 > box->y2) box->y2 = y2;
}

// Extents in file units: the aperture size times g_file_to_user, then times g_dec_scale and
// g_load_scale. Returns the custom-box slot used, else -1. A null aperture or an unlisted shape
// leaves both extents at 0.
int ApertureHalfSize(const Aperture* ap, int64_t* hx, int64_t* hy) {
    *hx = *hy = 0;
    if (!ap) return -1;
    double w = ap->exact_x * g_file_to_user;
    const double h = ap->exact_y * g_file_to_user;
    if (ap->shape == kShapeThmsq) {
        w += g_thermal_bar / 2.0;
    } else if (ap->shape == kShapeTarget) {
        w *= 2.0;
    } else if (h > w) {
        w = h;
    }
    const double k = static_cast<double>(g_dec_scale) * g_load_scale;
    switch (ap->shape) {
    case kShapeRound: case kShapeDonut: case kShapeSquare: case kShapeThermal:
    case kShapeTarget: case kShapeOctagon: case kShapeThmsq:
        *hx = *hy = round64(k * w);
        return -1;
    case kShapeRect: case kShapeOblong:
        *hx = round64(k * w);
        *hy = round64(k * h);
        return -1;
    // The first table entry with the aperture's key gives the width and height of its stored
    // rectangle; with no entry both stay 0.
    case kShapeCustom:
        for (int i = 0; i < g_custom_box_count && i < kClipTableSlots; ++i) {
            if (g_custom_box_keys[static_cast<std::size_t>(i)] != ap->key) continue;
            const ClipRect& r = g_custom_box_rects[static_cast<std::size_t>(i)];
            *hx = static_cast<int64_t>(r.x2) - r.x1;
            *hy = static_cast<int64_t>(r.y2) - r.y1;
            return i;
        }
        return -1;
    default:
        return -1;
    }
}

// Returns the kSide bits of the half-axes passed strictly inside the counter-clockwise sweep from
// p1 to p2. Equal ends mean a full circle, 15.
int ArcQuadrantMask(GPoint o, GPoint p1, GPoint p2) {
    if (p1.x == p2.x && p1.y == p2.y) return 15;
    const int c1 = position_code(o, p1), c2 = position_code(o, p2);
    const int v = kSideTable[static_cast<std::size_t>(code_slot(c1))][static_cast<std::size_t>(code_slot(c2))];
    if (v != kDecideByLength) return v;
    return long_way(c1, static_cast<int64_t>(p1.x) - p2.x, static_cast<int64_t>(p1.y) - p2.y) ? 15 : 0;
}

// Example: o (0,0), r 10, p1 (7,7), p2 (-7,7). The codes are 1 and 2, so the mask is kSideTop and
// the end-point box y 7..7 gets y2 = 10.
void ArcBoundingBox(GPoint o, GPoint p1, GPoint p2, int32_t r, ClipBox* box) {
    const int mask = ArcQuadrantMask(o, p1, p2);
    box->x1 = std::min(p1.x, p2.x);
    box->x2 = std::max(p1.x, p2.x);
    box->y1 = std::min(p1.y, p2.y);
    box->y2 = std::max(p1.y, p2.y);
    box->x_started = box->y_started = true;
    if (mask & kSideLeft) box->x1 = static_cast<int64_t>(o.x) - r;
    if (mask & kSideBottom) box->y1 = static_cast<int64_t>(o.y) - r;
    if (mask & kSideRight) box->x2 = static_cast<int64_t>(o.x) + r;
    if (mask & kSideTop) box->y2 = static_cast<int64_t>(o.y) + r;
}

int ArcInWindow(GPoint s, GPoint e, GPoint o, const Aperture* ap, int direction, int32_t radius, int window) {
    ClipBox box;
    // Direction 1 sweeps counter-clockwise from s to e. Any other value is taken as clockwise,
    // which is the counter-clockwise sweep from e to s.
    if (direction == 1)
        ArcBoundingBox(o, s, e, radius, &box);
    else
        ArcBoundingBox(o, e, s, radius, &box);
    int64_t hx = 0, hy = 0;
    (void)ApertureHalfSize(ap, &hx, &hy);
    box.x1 -= hx;
    box.x2 += hx;
    box.y1 -= hy;
    box.y2 += hy;
    return BoxWindowTest(&box, g_clip_window_rects[static_cast<std::size_t>(window)]);
}

int SegmentsInWindow(const GPoint* p, int n, const Aperture* ap, int window) {
    int64_t hx = 0, hy = 0;
    (void)ApertureHalfSize(ap, &hx, &hy);
    ClipBox box;
    const ClipRect& w = g_clip_window_rects[static_cast<std::size_t>(window)];
    // Each pass returns on a hit or clears the box, so each test covers one segment. Fewer than
    // two points give 0.
    for (int i = 0; i + 1 < n; ++i) {
        GrowBox(p[i].x - hx, p[i].y - hy, p[i].x + hx, p[i].y + hy, &box);
        GrowBox(p[i + 1].x - hx, p[i + 1].y - hy, p[i + 1].x + hx, p[i + 1].y + hy, &box);
        if (BoxWindowTest(&box, w)) return 1;
    }
    return 0;
}

void FlashBox(const Aperture* ap, GPoint p, ClipBox* box) {
    int64_t hx = 0, hy = 0;
    const int custom = ApertureHalfSize(ap, &hx, &hy);
    // A custom aperture with a table slot uses that rectangle offset by the flash point; without a
    // slot the box is the point alone.
    if (ap && ap->shape == kShapeCustom) {
        if (custom >= 0) {
            const ClipRect& r = g_custom_box_rects[static_cast<std::size_t>(custom)];
            GrowBox(static_cast<int64_t>(p.x) + r.x1, static_cast<int64_t>(p.y) + r.y1,
                    static_cast<int64_t>(p.x) + r.x2, static_cast<int64_t>(p.y) + r.y2, box);
        } else {
            GrowBox(p.x, p.y, p.x, p.y, box);
        }
    } else {
        GrowBox(p.x - hx, p.y - hy, p.x + hx, p.y + hy, box);
    }
}

int FlashInWindow(const Aperture* ap, GPoint p, int window) {
    ClipBox box;
    FlashBox(ap, p, &box);
    return BoxWindowTest(&box, g_clip_window_rects[static_cast<std::size_t>(window)]);
}

namespace {

// Calls piece(box) with the grown box of every arc and segment of the pending path, in order,
// until it returns true; true then.
template <class Piece>
bool each_path_piece(const Aperture* ap, Piece piece) {
    const int32_t* buf = g_path_buffer;
    const int n = g_path_count;
    if (!buf) return false;
    int64_t hx = 0, hy = 0;
    (void)ApertureHalfSize(ap, &hx, &hy);
    bool have_prev = false;
    GPoint prev;
    int i = 0;
    // An item is either an arc of kArcItemInts ints led by ARC_MARK or an x y pair. A pair only
    // opens a segment, so a lone first point yields no piece, and a final odd int is ignored.
    while (i + 1 < n) {
        ClipBox box;
        // Arc fields: [1] direction, [3] radius, [4..5] start, [6..7] end, [8..9] centre, all used
        // without to_file. An arc mark too near the end to hold a whole item is read as a pair.
        if (buf[i] == ARC_MARK && i + kArcItemInts <= n) {
            const GPoint s{buf[i + 4], buf[i + 5]}, e{buf[i + 6], buf[i + 7]}, o{buf[i + 8], buf[i + 9]};
            if (buf[i + 1] == 1)
                ArcBoundingBox(o, s, e, buf[i + 3], &box);
            else
                ArcBoundingBox(o, e, s, buf[i + 3], &box);
            box.x1 -= hx, box.x2 += hx, box.y1 -= hy, box.y2 += hy;
            if (piece(box)) return true;
            prev = e;
            have_prev = true;
            i += kArcItemInts;
            continue;
        }
        const GPoint p{static_cast<int32_t>(to_file(buf[i])), static_cast<int32_t>(to_file(buf[i + 1]))};
        if (have_prev) {
            GrowBox(prev.x - hx, prev.y - hy, prev.x + hx, prev.y + hy, &box);
            GrowBox(p.x - hx, p.y - hy, p.x + hx, p.y + hy, &box);
            if (piece(box)) return true;
        }
        prev = p;
        have_prev = true;
        i += 2;
    }
    return false;
}

}  // namespace

int PathInWindow(const Aperture* ap, int window) {
    const ClipRect& w = g_clip_window_rects[static_cast<std::size_t>(window)];
    return each_path_piece(ap, [&](ClipBox box) { return BoxWindowTest(&box, w) != 0; }) ? 1 : 0;
}

// first gets the box of the piece that starts box, so it is set only when box's flags were clear
// on entry.
void PathBox(const Aperture* ap, ClipBox* box, ClipBox* first) {
    (void)each_path_piece(ap, [&](const ClipBox& b) {
        if (!box->x_started) *first = b;
        GrowBox(b.x1, b.y1, b.x2, b.y2, box);
        return false;
    });
}

namespace {

// Rounding of copies moved in database units: each coordinate lands within this many file
// units of the element's own moved by the copy's offset.
int64_t copy_slack() {
    // Example: a g_file_to_db of 0.1 gives ceil(5) + 2 = 7, and 10 gives ceil(0.05) + 2 = 3. A
    // factor of zero or less gives 2.
    const double unit = g_file_to_db > 0.0 ? 0.5 / g_file_to_db : 0.0;
    return 2 + static_cast<int64_t>(std::ceil(std::min(unit, 1e9)));
}

// Division truncates toward zero, so floor_div corrects it. floor_div(-7, 2): q is -3 and the
// remainder -1 has the other sign, so the result is -4. ceil_div(7, 2) is 4.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

struct Span {
    int lo = 0, hi = -1;  // inclusive; empty when lo > hi
};

// The copies k of 0 .. count - 1 with a < k * step < b.
Span copies_between(int64_t a, int64_t b, int64_t step, int count) {
    // Example: step 10, a -5, b 25. lo = floor(-0.5) + 1 = 0 and hi = ceil(2.5) - 1 = 2, giving
    // copies at 0, 10 and 20. A negative step flips the inequalities, so a and b swap roles.
    int64_t lo = 0, hi = count - 1;
    if (step > 0) {
        lo = floor_div(a, step) + 1;
        hi = ceil_div(b, step) - 1;
    } else if (step < 0) {
        lo = floor_div(b, step) + 1;
        hi = ceil_div(a, step) - 1;
    } else if (!(a < 0 && b > 0)) {
        // With a zero step every copy sits at 0: all qualify when a < 0 < b, none otherwise.
        return {};
    }
    // Clamping to the grid leaves lo > hi, an empty span, when no copy qualifies.
    return Span{static_cast<int>(std::clamp<int64_t>(lo, 0, count)),
                static_cast<int>(std::clamp<int64_t>(hi, -1, count - 1))};
}

bool empty(const CopyRange& r) { return r.c0 > r.c1 || r.r0 > r.r1; }

// Appends the pieces of a that lie outside b.
void subtract(const CopyRange& a, const CopyRange& b, std::vector<CopyRange>* out) {
    const CopyRange both{std::max(a.c0, b.c0), std::min(a.c1, b.c1), std::max(a.r0, b.r0), std::min(a.r1, b.r1)};
    if (empty(both)) {
        out->push_back(a);
        return;
    }
    // Rows below and above the overlap keep all of a's columns, while the overlap's rows keep only
    // the columns beside it. The pieces are disjoint.
    const CopyRange pieces[4] = {{a.c0, a.c1, a.r0, both.r0 - 1},
                                 {a.c0, a.c1, both.r1 + 1, a.r1},
                                 {a.c0, both.c0 - 1, both.r0, both.r1},
                                 {both.c1 + 1, a.c1, both.r0, both.r1}};
    for (const CopyRange& p : pieces)
        if (!empty(p)) out->push_back(p);
}

void subtract_all(std::vector<CopyRange>* pieces, const CopyRange& b) {
    std::vector<CopyRange> left;
    for (const CopyRange& a : *pieces) subtract(a, b, &left);
    pieces->swap(left);
}

}  // namespace

// Sorts the grid's copies. drawn holds copies that the last window they meet surely takes and
// whose value is non-zero. crossing holds copies whose pieces still need testing. Copies that meet
// no window are in neither list.
void RepeatCopyPlan(const ClipBox& box, const ClipBox& first, int cols, int rows, int64_t step_x, int64_t step_y,
                    std::vector<CopyRange>* drawn, std::vector<CopyRange>* crossing) {
    drawn->clear();
    crossing->clear();
    if (!box.x_started || !box.y_started || !first.x_started || !first.y_started || cols < 1 || rows < 1) return;
    const int64_t k = copy_slack();
    // Per window: the copies that may meet it, and those that surely do (their first piece does).
    struct Taken {
        int window;
        CopyRange meets, sure;
    };
    std::vector<Taken> met;
    for (int w = 0; w < g_clip_window_count && w < kClipTableSlots; ++w) {
        const ClipRect& r = g_clip_window_rects[static_cast<std::size_t>(w)];
        // Copy k overlaps the window when r.x1 - box.x2 < k * step < r.x2 - box.x1, and the slack
        // widens this. Example: window 100..200, box 0..10, step 50, slack 2 gives a 88, b 202,
        // copies 2 to 4.
        const Span mx = copies_between(r.x1 - box.x2 - k, r.x2 - box.x1 + k, step_x, cols);
        const Span my = copies_between(r.y1 - box.y2 - k, r.y2 - box.y1 + k, step_y, rows);
        const CopyRange meets{mx.lo, mx.hi, my.lo, my.hi};
        if (empty(meets)) continue;
        // Here the slack narrows the interval: the first piece must overlap by more than the
        // rounding.
        const Span sx = copies_between(r.x1 - first.x2 + k, r.x2 - first.x1 - k, step_x, cols);
        const Span sy = copies_between(r.y1 - first.y2 + k, r.y2 - first.y1 - k, step_y, rows);
        met.push_back(Taken{w, meets, CopyRange{sx.lo, sx.hi, sy.lo, sy.hi}});
    }
    // The last window a copy meets decides it: a copy that surely meets a window and may meet
    // no later one is decided by that window alone; one that only may meet it is tested.
    for (std::size_t i = 0; i < met.size(); ++i) {
        const Taken& t = met[i];
        std::vector<CopyRange> sure, edge;
        if (!empty(t.sure)) {
            // A sure copy of a window whose value is zero is decided as not drawn.
            if (g_clip_window_values[static_cast<std::size_t>(t.window)] != 0) sure.push_back(t.sure);
            subtract(t.meets, t.sure, &edge);
        } else {
            edge.push_back(t.meets);
        }
        // A later window overrides, as in InClipWindows, so the copies it may meet are left to its
        // own pass.
        for (std::size_t j = i + 1; j < met.size() && !(sure.empty() && edge.empty()); ++j) {
            subtract_all(&sure, met[j].meets);
            subtract_all(&edge, met[j].meets);
        }
        drawn->insert(drawn->end(), sure.begin(), sure.end());
        crossing->insert(crossing->end(), edge.begin(), edge.end());
    }
}

// Returns the value of the last window hit, or 0 when none is hit. With no windows, 1.
int InClipWindows(const Aperture* ap, const GPoint* point) {
    if (g_clip_window_count <= 0) return 1;
    int result = 0;
    for (int w = 0; w < g_clip_window_count && w < kClipTableSlots; ++w) {
        const int hit = point ? FlashInWindow(ap, *point, w) : PathInWindow(ap, w);
        if (hit) result = g_clip_window_values[static_cast<std::size_t>(w)];
    }
    return result;
}

// Clip-window selection: every path segment, arc and flash is reduced to a grown box and tested.
#include "gerber/clipsel.h"

#include <array>
#include <cmath>
#include <limits>

#include "gerber/blocks.h"
#include "gerber/numtext.h"
#include "gerber/translate.h"
#include "run/clipwin.h"

namespace {

constexpr int kCodeCentre = 15;
constexpr int kCodeCount = 9;
// Position codes in counter-clockwise order from the positive x half-axis; the centre last.
constexpr std::array<int, kCodeCount> kCodes = {9, 1, 3, 2, 6, 4, 12, 8, kCodeCentre};
constexpr int kDecideByLength = -1;  // same quadrant: short way or long way round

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
            if (a == kCodeCount - 1 || b == kCodeCount - 1) {
                v = 15;
            } else if (a == b) {
                v = (a % 2 == 0) ? 15 : kDecideByLength;
            } else {
                v = 0;
                for (int k = (a + 1) % 8; k != b; k = (k + 1) % 8)
                    if (k % 2 == 0) v |= kSideAt[k / 2];
            }
        }
    return t;
}
constexpr auto kSideTable = make_side_table();
static_assert(kSideTable[code_slot(1)][code_slot(2)] == kSideTop);
static_assert(kSideTable[code_slot(2)][code_slot(1)] == (kSideLeft | kSideBottom | kSideRight));
static_assert(kSideTable[code_slot(9)][code_slot(3)] == 0);

int position_code(GPoint o, GPoint p) {
    int q = 15;
    if (p.x > o.x) q &= 1 | 8;
    if (p.x < o.x) q &= 2 | 4;
    if (p.y > o.y) q &= 1 | 2;
    if (p.y < o.y) q &= 4 | 8;
    return q;
}

bool long_way(int quadrant, int64_t dx, int64_t dy) {
    switch (quadrant) {
    case 1: return dx <= 0 && dy >= 0;
    case 2: return dx <= 0 && dy <= 0;
    case 4: return dx >= 0 && dy <= 0;
    default: return dx >= 0 && dy >= 0;
    }
}

int64_t to_file(int32_t db) {
    const double v = static_cast<double>(db) / g_file_to_db;
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(v);  // truncated
}

int64_t round64(double v) {
    if (!(std::fabs(v) < 4e18)) return 0;
    return static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

}  // namespace

int BoxWindowTest(ClipBox* box, const ClipRect& w) {
    if (box->x1 < w.x2 && box->y1 < w.y2 && box->x2 > w.x1 && box->y2 > w.y1) return 1;
    box->x_started = box->y_started = false;
    return 0;
}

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

int ApertureHalfSize(const Aperture* ap, int64_t* hx, int64_t* hy) {
    *hx = *hy = 0;
    if (!ap) return -1;
    double w = ap->size_x * g_file_to_user;
    const double h = ap->size_y * g_file_to_user;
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

int ArcQuadrantMask(GPoint o, GPoint p1, GPoint p2) {
    if (p1.x == p2.x && p1.y == p2.y) return 15;
    const int c1 = position_code(o, p1), c2 = position_code(o, p2);
    const int v = kSideTable[static_cast<std::size_t>(code_slot(c1))][static_cast<std::size_t>(code_slot(c2))];
    if (v != kDecideByLength) return v;
    return long_way(c1, static_cast<int64_t>(p1.x) - p2.x, static_cast<int64_t>(p1.y) - p2.y) ? 15 : 0;
}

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
    for (int i = 0; i + 1 < n; ++i) {
        GrowBox(p[i].x - hx, p[i].y - hy, p[i].x + hx, p[i].y + hy, &box);
        GrowBox(p[i + 1].x - hx, p[i + 1].y - hy, p[i + 1].x + hx, p[i + 1].y + hy, &box);
        if (BoxWindowTest(&box, w)) return 1;
    }
    return 0;
}

int FlashInWindow(const Aperture* ap, GPoint p, int window) {
    int64_t hx = 0, hy = 0;
    const int custom = ApertureHalfSize(ap, &hx, &hy);
    ClipBox box;
    if (ap && ap->shape == kShapeCustom) {
        if (custom >= 0) {
            const ClipRect& r = g_custom_box_rects[static_cast<std::size_t>(custom)];
            GrowBox(static_cast<int64_t>(p.x) + r.x1, static_cast<int64_t>(p.y) + r.y1,
                    static_cast<int64_t>(p.x) + r.x2, static_cast<int64_t>(p.y) + r.y2, &box);
        } else {
            GrowBox(p.x, p.y, p.x, p.y, &box);
        }
    } else {
        GrowBox(p.x - hx, p.y - hy, p.x + hx, p.y + hy, &box);
    }
    return BoxWindowTest(&box, g_clip_window_rects[static_cast<std::size_t>(window)]);
}

int PathInWindow(const Aperture* ap, int window) {
    const int32_t* buf = g_path_buffer;
    const int n = g_path_count;
    if (!buf) return 0;
    bool have_prev = false;
    GPoint prev;
    int i = 0;
    while (i + 1 < n) {
        if (buf[i] == ARC_MARK && i + kArcItemInts <= n) {
            const GPoint s{buf[i + 4], buf[i + 5]}, e{buf[i + 6], buf[i + 7]}, o{buf[i + 8], buf[i + 9]};
            if (ArcInWindow(s, e, o, ap, buf[i + 1], buf[i + 3], window)) return 1;
            prev = e;
            have_prev = true;
            i += kArcItemInts;
            continue;
        }
        const GPoint p{static_cast<int32_t>(to_file(buf[i])), static_cast<int32_t>(to_file(buf[i + 1]))};
        if (have_prev) {
            const GPoint seg[2] = {prev, p};
            if (SegmentsInWindow(seg, 2, ap, window)) return 1;
        }
        prev = p;
        have_prev = true;
        i += 2;
    }
    return 0;
}

int InClipWindows(const Aperture* ap, const GPoint* point) {
    if (g_clip_window_count <= 0) return 1;
    int result = 0;
    for (int w = 0; w < g_clip_window_count && w < kClipTableSlots; ++w) {
        const int hit = point ? FlashInWindow(ap, *point, w) : PathInWindow(ap, w);
        if (hit) result = g_clip_window_values[static_cast<std::size_t>(w)];
    }
    return result;
}

// Flashes of built-in and custom apertures: circles, arcs, boundaries and paths, or block references.
#include "gerber/flashes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <tuple>

#include "gerber/blocks.h"
#include "gerber/clipsel.h"
#include "gerber/draws.h"
#include "gerber/numtext.h"
#include "gerber/translate.h"
#include "platform/msgbox.h"
#include "run/clipwin.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/runlog.h"
#include "services/numfmt.h"
#include "services/paths.h"
#include "stream/writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOctagonCos = 0.46193976625564337;  // half the cosine of 22.5 degrees
constexpr double kOctagonSin = 0.1913417161825449;   // half the sine
constexpr double kRoundOblong = 1e-7;

int fail(int rc) { return rc != 0 ? ERR_WRITE : 0; }

double deg(double rad) { return rad * 180.0 / kPi; }

int boundary(double* pts, int n, double x, double y) {
    RotatePoints(pts, n, x, y);
    return fail(StreamBoundary(pts, n, g_layer_number, 0, 0, 0));
}

int path(double* pts, int n, double x, double y, double width, int pathtype) {
    RotatePoints(pts, n, x, y);
    return fail(StreamPath(pts, n, g_layer_number, 0, width, pathtype, 0, 0));
}

int oblong(double sx, double sy, double x, double y) {
    if (std::fabs(sx - sy) <= kRoundOblong) return fail(StreamCircle(x, y, sx / 2.0, 0, g_layer_number, 0, 0.0));
    double pts[4];
    double width;
    if (sx > sy) {
        const double h = (sx - sy) / 2.0;
        pts[0] = h, pts[1] = 0, pts[2] = -h, pts[3] = 0;
        width = sy;
    } else {
        const double h = (sy - sx) / 2.0;
        pts[0] = 0, pts[1] = h, pts[2] = 0, pts[3] = -h;
        width = sx;
    }
    return path(pts, 2, x, y, width, 1);
}

int octagon(double sx, double sy, double x, double y) {
    const double a = kOctagonCos * sx, b = kOctagonSin * sy;
    double p[18] = {a, b, b, a, -b, a, -a, b, -a, -b, -b, -a, b, -a, a, -b, a, b};
    RotatePoints(p, 9, x, y);
    if (g_fill_mode == 0) return fail(StreamBoundary(p, 9, g_layer_number, 0, 0, 0));
    // Three convex pieces for fill modes that cannot fill a nine-point ring in one go.
    constexpr int kPieces[3][5] = {{0, 1, 2, 3, 0}, {0, 3, 4, 7, 0}, {7, 4, 5, 6, 7}};
    for (const auto& piece : kPieces) {
        double q[10];
        for (int i = 0; i < 5; ++i) {
            q[2 * i] = p[2 * piece[i]];
            q[2 * i + 1] = p[2 * piece[i] + 1];
        }
        if (StreamBoundary(q, 5, g_layer_number, 0, 0, 0) != 0) return ERR_WRITE;
    }
    return 0;
}

// The box (w by h) about a centre of the half axes a and b with round ends of radius r, turned as
// the flash is drawn: a rectangle takes its half diagonals with r = 0, an oblong its path twice.
void turned_box(double ax, double ay, double bx, double by, double r, double* w, double* h) {
    RotateAlways(&ax, &ay);
    RotateAlways(&bx, &by);
    *w = 2.0 * (std::max(std::fabs(ax), std::fabs(bx)) + r);
    *h = 2.0 * (std::max(std::fabs(ay), std::fabs(by)) + r);
}

// What the orientation code of a custom aperture's image does to a flash's own shape. Nothing
// where the shape looks the same under the code: the round shapes, squares, octagons, targets
// and square thermals under every code, rectangles and oblongs under the half turn and the
// mirrors, thermals under the quarter turns. An odd code turns a rectangle or an oblong a quarter,
// which exchanges its sides; a mirror takes a thermal's own angle t to -t.
enum class OwnChange { kNone, kSidesExchanged, kMirrored };

OwnChange own_change(const Aperture* ap, int orientation) {
    if (orientation < 1 || orientation > 7) return OwnChange::kNone;
    switch (ap->shape) {
    case kShapeRect:
    case kShapeOblong: {
        const bool round = ap->shape == kShapeOblong &&
                           std::fabs(ap->exact_x - ap->exact_y) * g_file_to_user <= kRoundOblong;
        return orientation % 2 == 1 && ap->exact_x != ap->exact_y && !round ? OwnChange::kSidesExchanged
                                                                              : OwnChange::kNone;
    }
    case kShapeThermal:
        return orientation >= 4 && ap->size_4 % 450 != 0 ? OwnChange::kMirrored : OwnChange::kNone;
    default: return OwnChange::kNone;
    }
}

// The flash's box for the extents, user units, of the shape with its sides exchanged or not.
// True when it is the box of what is drawn, turned with the drawing (rectangles and oblongs
// turned, the round shapes as they are); false for a box about the unturned shape.
bool flash_box(const Aperture* ap, bool exchanged, double* w, double* h) {
    double sx = ap->exact_x * g_file_to_user, sy = ap->exact_y * g_file_to_user;
    if (exchanged) std::swap(sx, sy);
    *w = sx > sy ? sx : sy;
    *h = 0.0;
    switch (ap->shape) {
    case kShapeThmsq: *w = sx + g_thermal_bar / 2.0; *h = *w; break;
    case kShapeTarget: *w = 2.0 * sx; *h = *w; break;
    case kShapeOctagon: *h = *w; break;
    case kShapeRound: case kShapeDonut: case kShapeThermal: *h = *w; return true;
    case kShapeSquare: case kShapeRect: turned_box(sx / 2, sy / 2, sx / 2, -sy / 2, 0.0, w, h); return true;
    case kShapeOblong: {
        *h = *w;
        if (std::fabs(sx - sy) <= kRoundOblong) return true;
        // The path between the centres of its round ends, as the flash draws it.
        const double half = std::fabs(sx - sy) / 2.0, ax = sx > sy ? half : 0.0, ay = sx > sy ? 0.0 : half;
        turned_box(ax, ay, ax, ay, std::min(sx, sy) / 2.0, w, h);
        return true;
    }
    case kShapeCustom: {
        int64_t hx = 0, hy = 0;
        const bool found = ApertureHalfSize(ap, &hx, &hy) >= 0;
        *w = found ? static_cast<double>(hx) * g_file_to_user : 0.0;
        *h = found ? static_cast<double>(hy) * g_file_to_user : 0.0;
        break;
    }
    default: *w = 0.0; break;
    }
    return false;
}

// The largest reach across and up of the vectors v (n of them) and their opposites, turned as
// the flash is drawn, each grown by r.
void turned_reach(const double* v, int n, double r, double* hx, double* hy) {
    *hx = *hy = 0.0;
    for (int i = 0; i < n; ++i) {
        double x = v[2 * i], y = v[2 * i + 1];
        RotateAlways(&x, &y);
        *hx = std::max(*hx, std::fabs(x));
        *hy = std::max(*hy, std::fabs(y));
    }
    *hx += r;
    *hy += r;
}

// What a flash of the shape draws about its point, as drawn (turned with the drawing, by its
// own angle too); false when it draws nothing there. A custom aperture's image counts through
// its own draws, or its block's.
bool flash_reach(const Aperture* ap, bool exchanged, bool mirrored, Extents* reach) {
    double sx = ap->exact_x * g_file_to_user, sy = ap->exact_y * g_file_to_user;
    if (exchanged) std::swap(sx, sy);
    double hx = 0.0, hy = 0.0;
    switch (ap->shape) {
    case kShapeRound: case kShapeDonut: case kShapeSquare: case kShapeRect: case kShapeOblong: {
        double w, h;
        (void)flash_box(ap, exchanged, &w, &h);
        hx = w / 2, hy = h / 2;
        break;
    }
    case kShapeThermal: {
        // Four arcs between the gaps, flat ended, turned by the thermal's angle and the drawing's.
        const double outer = sx, inner = sy, r = (outer + inner) / 4.0, width = (outer - inner) / 2.0;
        const double theta = (mirrored ? -(ap->size_4 / 10.0) : ap->size_4 / 10.0) + g_rotation_deg;
        const double t = theta / 180.0 * kPi;
        double pts[16], sweep = 0.0;
        if (ThermalGapAngle(r, ap->exact_3 * g_file_to_user / 2.0, pts, std::sin(t), std::cos(t), &sweep) != 0) {
            hx = hy = std::max(sx, sy) / 2;
            break;
        }
        *reach = Extents{0, 0, 0, 0};
        bool first = true;
        for (int k = 0; k < 4; ++k) {
            double a = 0.0;
            (void)ang_atan2(pts[4 * k + 1], pts[4 * k], a);
            Extents one;
            ArcBandReach(&one, deg(a), deg(sweep), r, width, false);
            if (first) *reach = one;
            else GrowExtents(reach, one);
            first = false;
        }
        return true;
    }
    case kShapeOctagon: {
        const double a = kOctagonCos * sx, b = kOctagonSin * sy;
        const double v[8] = {a, b, b, a, -b, a, -a, b};
        turned_reach(v, 4, 0.0, &hx, &hy);
        break;
    }
    case kShapeTarget: {
        const double v[4] = {0, sx, sx, 0};
        turned_reach(v, 2, 0.0, &hx, &hy);
        hx = std::max(hx, sx / 2), hy = std::max(hy, sx / 2);
        break;
    }
    case kShapeThmsq: {
        // Four bars with round ends about the points a half side off the centre.
        const double bar = RoundHalfAway(static_cast<double>(g_dec_scale) * kThermalBarUnits) * g_file_to_user;
        const double half = sx / 2.0, d = std::fabs(sy - bar) / 2.0;
        const double v[8] = {sy > bar ? d : 0.0, sy > bar ? half : half + d, sy > bar ? -d : 0.0,
                             sy > bar ? half : half - d, bar > sy ? half + d : half, bar > sy ? 0.0 : d,
                             bar > sy ? half - d : half, bar > sy ? 0.0 : -d};
        turned_reach(v, 4, std::min(sy, bar) / 2.0, &hx, &hy);
        break;
    }
    default: return false;
    }
    *reach = Extents{-hx, -hy, hx, hy};
    return true;
}

}  // namespace

void RotatePoints(double* pts, int n, double x, double y) {
    for (int i = 0; i < n; ++i) {
        RotateGlobal(&pts[2 * i], &pts[2 * i + 1]);
        pts[2 * i] += x;
        pts[2 * i + 1] += y;
    }
}

int ThermalGapAngle(double r, double g, double* pts, double sin_t, double cos_t, double* sweep) {
    const double s2 = r * r - g * g;
    if (!(s2 > 0.0)) return 1;
    const double s = std::sqrt(s2);
    double alpha = 0.0;
    (void)ang_atan2(g, s, alpha);
    if (alpha >= kPi / 4.0) return 1;
    *sweep = kPi / 2.0 - 2.0 * alpha;
    // Arc 0 from (s, g) to (g, s), turned by the thermal's angle; the others a quarter turn apart.
    const double base[4] = {s * cos_t - g * sin_t, s * sin_t + g * cos_t, g * cos_t - s * sin_t, g * sin_t + s * cos_t};
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 2; ++j) {
            double x = base[2 * j], y = base[2 * j + 1];
            for (int q = 0; q < k; ++q) {
                const double t = x;
                x = -y;
                y = t;
            }
            pts[4 * k + 2 * j] = x;
            pts[4 * k + 2 * j + 1] = y;
        }
    }
    return 0;
}

int FlashThermal(double outer, double inner, double gap, double theta_deg, double x, double y, int layer) {
    const double r = (outer + inner) / 4.0, g = gap / 2.0, width = (outer - inner) / 2.0;
    const double t = theta_deg / 180.0 * kPi;
    double pts[16];
    double sweep = 0.0;
    if (ThermalGapAngle(r, g, pts, std::sin(t), std::cos(t), &sweep) != 0) return 1;
    RotatePoints(pts, 8, x, y);
    for (int k = 0; k < 4; ++k) {
        const double* p = pts + 4 * k;
        double a = 0.0;
        (void)ang_atan2(p[1] - y, p[0] - x, a);
        const double start = deg(a), sw = deg(sweep);
        if (StreamArc(start, start + sw, sw, p[0], p[1], p[2], p[3], x, y, r, layer, 0, width, 0, 0, nullptr) != 0)
            return 1;
    }
    return 0;
}

int FlashFailure(int rc) {
    if (rc == 0 || rc == -1 || rc == ERR_MEMORY || (rc >= 1 && rc <= 3)) return rc;
    return ERR_WRITE;
}

int FlashAperture(Aperture* ap, double x, double y, GPoint flash_pos, int orientation) {
    if (!ap) return 0;
    double sx = ap->exact_x * g_file_to_user, sy = ap->exact_y * g_file_to_user;
    const OwnChange change = orientation != 0 ? own_change(ap, orientation) : OwnChange::kNone;
    if (change == OwnChange::kSidesExchanged) std::swap(sx, sy);
    const int layer = g_layer_number;
    switch (ap->shape) {
    case kShapeRound:
        return fail(StreamCircle(x, y, sx / 2.0, 0, layer, 0, 0.0));
    case kShapeDonut: {
        const double r = (sx + sy) / 4.0;
        return fail(StreamArc(0.0, 360.0, 360.0, x + r, y, x + r, y, x, y, r, layer, 1, std::fabs(sx - sy) / 2.0, 0,
                              0, nullptr));
    }
    case kShapeSquare:
    case kShapeRect: {
        double p[10] = {sx / 2, sy / 2, -sx / 2, sy / 2, -sx / 2, -sy / 2, sx / 2, -sy / 2, sx / 2, sy / 2};
        return boundary(p, 5, x, y);
    }
    case kShapeThermal: {
        const double theta = change == OwnChange::kMirrored ? -(ap->size_4 / 10.0) : ap->size_4 / 10.0;
        return FlashThermal(sx, sy, ap->exact_3 * g_file_to_user, theta, x, y, layer) != 0 ? ERR_WRITE : 0;
    }
    case kShapeTarget: {
        if (StreamCircle(x, y, sx / 2.0, 1, layer, 0, 0.0) != 0 ||
            StreamCircle(x, y, 0.65 * sx / 2.0, 1, layer, 0, 0.0) != 0)
            return ERR_WRITE;
        double v[4] = {0, sx, 0, -sx};
        double h[4] = {sx, 0, -sx, 0};
        if (path(v, 2, x, y, 0.0, 0) != 0) return ERR_WRITE;
        return path(h, 2, x, y, 0.0, 0);
    }
    case kShapeOctagon:
        return octagon(sx, sy, x, y);
    case kShapeOblong:
        return oblong(sx, sy, x, y);
    case kShapeThmsq: {
        // Bars of the fixed thermal width in aperture units (the scale comes in once, through
        // g_file_to_user); their offsets turn with the flash.
        const double bar = RoundHalfAway(static_cast<double>(g_dec_scale) * kThermalBarUnits) * g_file_to_user;
        const double half = sx / 2.0;
        double off[8] = {0, half, 0, -half, half, 0, -half, 0};
        RotatePoints(off, 4, x, y);
        if (oblong(sy, bar, off[0], off[1]) != 0 || oblong(sy, bar, off[2], off[3]) != 0 ||
            oblong(bar, sy, off[4], off[5]) != 0 || oblong(bar, sy, off[6], off[7]) != 0)
            return ERR_WRITE;
        return 0;
    }
    case kShapeCustom: {
        // Inside an image drawn in place it is drawn in place at once, turned with that image.
        if (g_nested) return g_flash_blocks ? 0 : FlashCustomAperture(ap, flash_pos, orientation);
        if (!g_flash_blocks) return QueueCustomFlash(ap, flash_pos) != 0 ? ERR_WRITE : 0;
        SetZeroMode(1);
        const int rc = FlashCustomAperture(ap, GPoint{0, 0});
        RestoreZeroMode();
        return rc;
    }
    default:
        return 0;
    }
}

int FlashAtPoint(GPoint base, int orientation, Aperture* ap, int32_t key) {
    if (!ap) return 0;
    if (g_nested && ap->shape == kShapeCustom && NoteNestedCustomFlash(ap->size_x)) {
        const CustomFile* f = FindCustomFile(ap->size_x);
        platform::message_box("The image of the custom aperture file '" + (f ? f->path : std::string()) +
                                  "' flashes itself, so it never ends.",
                              "", platform::MsgIcon::Exclamation);
        return 3;
    }
    GPoint p;
    TransformPoint(&p, GPoint{g_gerber_block.end_x, g_gerber_block.end_y}, base, orientation);
    // Inside a custom aperture's image its orientation turns or mirrors the flash's own shape too.
    const OwnChange change = orientation != 0 ? own_change(ap, orientation) : OwnChange::kNone;
    // A few apertures flash most: their boxes are kept, by record, with what they come from.
    struct Memo {
        const Aperture* ap = nullptr;
        double inputs[10] = {};
        double w = 0.0, h = 0.0;
        bool drawn_box = false;
        Extents reach{};
        Extents grid{};  // the reach of a shape of corners, on the grid as they are written
        bool draws = false;
    };
    static Memo memos[64];
    Memo& memo = memos[(reinterpret_cast<std::uintptr_t>(ap) / sizeof(Aperture)) % 64];
    const double inputs[10] = {static_cast<double>(ap->shape), static_cast<double>(change), ap->exact_x, ap->exact_y,
                               ap->exact_3, static_cast<double>(ap->size_4), g_file_to_user, g_rotation_deg,
                               static_cast<double>(g_dec_scale), g_thermal_bar};
    // A custom aperture's box comes from the clip-window file, looked up each time.
    if (memo.ap != ap || ap->shape == kShapeCustom || !std::equal(inputs, inputs + 10, memo.inputs)) {
        memo.ap = ap;
        std::copy(inputs, inputs + 10, memo.inputs);
        memo.drawn_box = flash_box(ap, change == OwnChange::kSidesExchanged, &memo.w, &memo.h);
        memo.draws =
            flash_reach(ap, change == OwnChange::kSidesExchanged, change == OwnChange::kMirrored, &memo.reach);
        memo.grid = memo.reach;
        if (ap->shape == kShapeSquare || ap->shape == kShapeRect || ap->shape == kShapeOctagon) GridReach(&memo.grid);
    }
    const double w = memo.w, h = memo.h;
    const bool drawn_box = memo.drawn_box;
    // Under a held rotation the point is turned off the grid, and a corner's rounding with it.
    const Extents reach = g_translate.rotation_held ? memo.reach : memo.grid;
    const bool draws = memo.draws;

    std::string_view name;
    int prop = 0;
    if (g_flash_blocks) {
        name = MakeFlashBlockName(key, ap->name.c_str());
        prop = ap->tool_code == 1 ? 1024 : 0;
    }
    // The flash at the file point at, in the frame of the structure being written.
    // drawn: the flash is drawn there (not left out by the windows).
    auto place = [&](GPoint at, double* x, double* y, bool drawn) {
        *x = at.x * g_file_to_user, *y = at.y * g_file_to_user;
        RotateGlobal(x, y);
        if (drawn_box) {
            UpdateFlashExtents(*x, *y, w, h);
        } else {
            UpdateExtents(*x, *y, w, h);
        }
        if (drawn && draws) UpdateDrawnFlash(*x, *y, reach);
    };
    auto one = [&](GPoint at) -> int {
        double x, y;
        place(at, &x, &y, true);
        if (!g_flash_blocks) {
            if (ap->shape == kShapeCustom && !g_nested) NoteCustomFileFlash(ap->size_x);
            return FlashFailure(FlashAperture(ap, x, y, at, orientation));
        }
        // The block holds the shape turned by the drawing's rotation r. A quarter turn of the
        // shape's own commutes with r; its mirror image is the block reflected about the x axis,
        // then turned by 2r (r undone, mirrored, r again). A held rotation takes r off, as ever.
        double angle = HeldRotationAngle();
        bool mirror = change == OwnChange::kMirrored;
        if (change == OwnChange::kSidesExchanged) angle += 90.0;
        if (ap->shape == kShapeCustom && orientation >= 1 && orientation <= 7) {
            // A custom image's block stands as its own code leaves it; the image that flashes it
            // turns or mirrors it further: a mirror is the reflection about the x axis turned.
            constexpr double kTurn[8] = {0.0, 90.0, 180.0, 270.0, 180.0, 90.0, 0.0, 270.0};
            angle += kTurn[orientation];
            mirror = orientation >= 4;
        }
        if (mirror) angle += 2.0 * g_rotation_deg;
        if (ap->shape == kShapeCustom) {
            NoteCustomFlashExtents(key, x, y, angle, mirror);
            if (!g_nested) NoteCustomFileFlash(ap->size_x);
        }
        const int rc = StreamSref(name, x, y, 1.0, angle, mirror ? 1 : 0, prop, 0);
        return rc == kStreamFailed ? ERR_WRITE : 0;
    };
    if (g_nested || g_clip_window_count <= 0) return one(p);
    ++g_interp.clip_objects;
    ClipBox box;
    FlashBox(ap, p, &box);
    auto moved = [&](int64_t dx, int64_t dy) {
        return GPoint{static_cast<int32_t>(p.x + dx), static_cast<int32_t>(p.y + dy)};
    };
    // A custom flash drawn in place is queued per copy: an array of it would draw one.
    const bool arrays = g_flash_blocks || ap->shape != kShapeCustom;
    return WriteRepeatCopies(
        box, box, arrays,
        [&](int64_t dx, int64_t dy) {
            const GPoint at = moved(dx, dy);
            if (InClipWindows(ap, &at) != 0) return true;
            // A flash outside the windows still counts in the extents where it stands.
            if (dx == 0 && dy == 0) {
                double x, y;
                place(at, &x, &y, false);
            }
            return false;
        },
        [&](int64_t dx, int64_t dy) {
            ++g_interp.clip_selected;
            return one(moved(dx, dy));
        });
}

namespace {

bool valid(const Extents& e) { return e.min_x <= e.max_x && e.min_y <= e.max_y; }

Extents sum(const Extents& p, const Extents& b) {
    return Extents{p.min_x + b.min_x, p.min_y + b.min_y, p.max_x + b.max_x, p.max_y + b.max_y};
}

// The block's box added to the box of its flash points; its drawn box to that of the points as
// written (on the grid of database units).
void grow_by_block(const Extents& pts, const Extents& box, const Extents* drawn, const Extents& grid_pts) {
    if (pts.min_x <= pts.max_x && box.min_x <= box.max_x) {
        GrowExtents(&g_extents, sum(pts, box));
        GrowExtents(&g_file_extents, sum(pts, box));
    }
    if (grid_pts.min_x <= grid_pts.max_x && drawn && valid(*drawn)) GrowExtents(&g_drawn_extents, sum(grid_pts, *drawn));
}

const Extents* drawn_of(int32_t key) {
    const auto d = g_interp.custom_drawn.find(key);
    return d == g_interp.custom_drawn.end() ? nullptr : &d->second;
}

// The box of b as a block reference places it: reflected about the x axis when mirror, then
// turned by angle degrees. Exact at quarter turns, the box of the turned box otherwise.
Extents placed(const Extents& b, double angle, bool mirror) {
    double a = std::fmod(angle, 360.0);
    if (a < 0.0) a += 360.0;
    const double q = std::round(a / 90.0);
    double c, s;
    if (std::fabs(a - 90.0 * q) <= 1e-9) {
        const int k = static_cast<int>(q) % 4;
        c = k == 0 ? 1.0 : k == 2 ? -1.0 : 0.0;
        s = k == 1 ? 1.0 : k == 3 ? -1.0 : 0.0;
    } else {
        c = std::cos(a * kPi / 180.0);
        s = std::sin(a * kPi / 180.0);
    }
    Extents out;
    ResetExtents(&out);
    for (const double x : {b.min_x, b.max_x})
        for (const double y0 : {b.min_y, b.max_y}) {
            const double y = mirror ? -y0 : y0;
            const double u = x * c - y * s, v = x * s + y * c;
            GrowExtents(&out, Extents{u, v, u, v});
        }
    return out;
}

// What the key's block draws grew to its drawn box: the extents at its flash points grow with it,
// and so do the blocks that reference it, and theirs in turn. Stops where nothing grows, so each
// change climbs the references once; blocks not written yet take theirs when they are.
void spread_drawn(int32_t key) {
    const Extents* drawn = drawn_of(key);
    if (!drawn || !valid(*drawn)) return;
    const auto pts = g_interp.custom_points.find(key);
    if (pts != g_interp.custom_points.end()) {
        Extents none;
        ResetExtents(&none);
        grow_by_block(none, none, drawn, pts->second.second);
    }
    for (const auto& [ref, at] : g_interp.nested_refs) {
        if (std::get<1>(ref) != key) continue;
        const int32_t outer = std::get<0>(ref);
        const auto d = g_interp.custom_drawn.find(outer);
        if (d == g_interp.custom_drawn.end()) continue;
        const Extents before = d->second;
        GrowExtents(&d->second, sum(at, placed(*drawn, std::get<2>(ref), std::get<3>(ref) != 0)));
        const Extents& after = d->second;
        if (after.min_x != before.min_x || after.min_y != before.min_y || after.max_x != before.max_x ||
            after.max_y != before.max_y)
            spread_drawn(outer);
    }
}

}  // namespace

void NoteCustomFlashExtents(int32_t key, double x, double y, double angle, bool mirror) {
    if (!g_flash_blocks) return;
    const double u = g_db_unit;
    if (g_nested) {
        // A reference inside the block being written: its point as written, by placement.
        if (g_interp.block_key < 0) return;
        const bool fits = std::fabs(x / u) < 4e9 && std::fabs(y / u) < 4e9;
        const double gx = fits ? RoundHalfAway(x / u) * u : x, gy = fits ? RoundHalfAway(y / u) * u : y;
        auto ref = g_interp.nested_refs.try_emplace({g_interp.block_key, key, angle, mirror ? 1 : 0});
        if (ref.second) ResetExtents(&ref.first->second);
        GrowExtents(&ref.first->second, Extents{gx, gy, gx, gy});
        return;
    }
    // The flash points (every copy of a repeat, turned as drawn), exact and as written, then the
    // block's box on them.
    Extents pts, grid;
    for (Extents* e : {&pts, &grid}) {
        const bool on_grid = e == &grid;
        ResetExtents(e);
        g_interp.flash_points = e;
        UpdateExtents(on_grid ? RoundHalfAway(x / u) * u : x, on_grid ? RoundHalfAway(y / u) * u : y, 0.0, 0.0);
        g_interp.flash_points = nullptr;
    }
    // Kept by key: a block referenced inside this one's may grow what it draws later.
    auto kept = g_interp.custom_points.try_emplace(key);
    if (kept.second) {
        ResetExtents(&kept.first->second.first);
        ResetExtents(&kept.first->second.second);
    }
    GrowExtents(&kept.first->second.first, pts);
    GrowExtents(&kept.first->second.second, grid);
    // Else its block is written at the end of the entry: the points wait for the block's box.
    const auto known = g_interp.custom_boxes.find(key);
    if (known != g_interp.custom_boxes.end()) grow_by_block(pts, known->second, drawn_of(key), grid);
}

void NoteCustomBlockBox(int32_t key, const Extents& box, const Extents& drawn) {
    if (!valid(box)) return;
    g_interp.custom_boxes[key] = box;
    // What it draws itself, and the blocks it references that are written already.
    Extents all = drawn;
    for (auto r = g_interp.nested_refs.lower_bound({key, INT32_MIN, -DBL_MAX, INT32_MIN});
         r != g_interp.nested_refs.end() && std::get<0>(r->first) == key; ++r) {
        const Extents* inner = drawn_of(std::get<1>(r->first));
        if (inner && valid(*inner)) GrowExtents(&all, sum(r->second, placed(*inner, std::get<2>(r->first),
                                                                             std::get<3>(r->first) != 0)));
    }
    g_interp.custom_drawn[key] = all;
    const auto pending = g_interp.custom_points.find(key);
    if (pending != g_interp.custom_points.end())
        grow_by_block(pending->second.first, box, nullptr, pending->second.second);
    spread_drawn(key);
}

int QueueCustomFlash(Aperture* ap, GPoint pos) {
    CustomFlash* node = new (std::nothrow) CustomFlash;
    if (!node) return 1;
    node->aperture = ap;
    node->key = ap->key;
    node->x = pos.x;
    node->y = pos.y;
    // Drawn after the repeat's structure has ended, it takes the repeat's copies along.
    if (!g_nested && g_sr_active && g_interp.sr_open && !g_interp.sr_expanding) {
        node->sr_cols = g_sr_saved_cols;
        node->sr_rows = g_sr_saved_rows;
        node->sr_step_x = g_sr_step_x;
        node->sr_step_y = g_sr_step_y;
    }
    node->next = g_custom_queue;
    g_custom_queue = node;
    return 0;
}

int FlashCustomAperture(Aperture* ap, GPoint base, int outer_orientation) {
    if (!ap) return 0;
    const CustomFile* file = FindCustomFile(ap->size_x);
    if (!file) return 0;
    // Without a saved image the nested run would overwrite the one in progress.
    if (PushReaderState() != 0) {
        if (!g_nested) return ERR_MEMORY;
        platform::message_box("The image of the custom aperture file '" + file->path + "' lies more than " +
                                  std::to_string(kReaderSaveSlots) + " images deep inside others.",
                              "", platform::MsgIcon::Exclamation);
        return 3;
    }
    // The image that flashes this one may itself be a custom aperture's, read on afterwards.
    const int saved_nested = g_nested, saved_key = g_nesting_key;
    const int32_t saved_file = g_interp.nested_file;
    g_nesting_key = file->key_offset;
    g_interp.nested_file = file->id;
    const int saved_sr = g_sr_active;
    g_sr_active = 0;
    auto restore = [&]() {
        CloseGerberInput();
        (void)PopReaderState();
        g_sr_active = saved_sr;
        g_nested = saved_nested;
        g_nesting_key = saved_key;
        g_interp.nested_file = saved_file;
    };
    SetContinueFlag(0);
    SetReadLimit(-1);
    const int open = OpenGerberInput(file->path.c_str(), file->start_offset);
    if (open != 0) {
        ReportGerberOpenError(open, file->path.c_str());
        restore();
        return open;
    }
    std::string fname;
    split_path(file->path, nullptr, &fname);
    if (progress_show(nullptr, fname.c_str(), nullptr) != 0) {
        restore();
        return 0;
    }
    const std::string layer = MakeFlashBlockName(ap->use_index - 1, ap->name.c_str());
    g_nested = 1;
    const int rc = InterpretGerber(base, ComposeOrientation(outer_orientation, file->orientation), layer.c_str());
    if (rc == 0) NoteCustomFileFormat(file->id);
    restore();
    // The image that flashed it reads on with leading zeros omitted, as custom files are read.
    if (saved_nested) SetZeroMode(1);
    return rc;
}

// Outlines of flattened apertures: primitives combined with the Clipper
// library, then holes opened by cuts so that every ring fills on its own.
#include "tools/kelbrun/shapes.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/kelbrun/expr.h"

namespace kelbrun {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr int kMinSegments = 8;
constexpr int kMaxSegments = 1024;
// Bounds the recursion of open_holes, which goes one level deeper for each cut or dropped hole.
constexpr int kMaxCutDepth = 512;
constexpr int kMaxMoireRings = 100;
constexpr double kPi = std::numbers::pi;
// Far inside Clipper's range; anything larger is no plausible aperture.
constexpr double kMaxCoord = 1e15;

// State shared by every path of one outline: the scale, the rotation that the current primitive
// sets, and range_error. range_error stays set once any point falls out of range and is only
// checked after all paths are built.
struct Builder {
    const ShapeScale* scale = nullptr;
    double rot_cos = 1.0;
    double rot_sin = 0.0;
    bool range_error = false;
};

void set_rotation(Builder& b, double deg)
{
    double rad = deg * kPi / 180.0;
    b.rot_cos = std::cos(rad);
    b.rot_sin = std::sin(rad);
    // Quarter turns exactly, so rectangles stay axis-aligned.
    double q = deg / 90.0;
    // Example: deg = -90 gives q = -1, and lround(-1) % 4 is -1, which becomes 3, so cos is
    // exactly 0 and sin is exactly -1.
    if (std::fabs(q - std::round(q)) < 1e-12) {
        long k = std::lround(q) % 4;
        if (k < 0) k += 4;
        static constexpr double c[4] = {1, 0, -1, 0};
        static constexpr double s[4] = {0, 1, 0, -1};
        b.rot_cos = c[k];
        b.rot_sin = s[k];
    }
}

IntPoint to_int(Builder& b, double x, double y)
{
    // Points are rotated about the origin and then scaled; a point out of range becomes (0,0) and
    // sets the flag, so callers must check range_error before using the result.
    double rx = (x * b.rot_cos - y * b.rot_sin) * b.scale->units;
    double ry = (x * b.rot_sin + y * b.rot_cos) * b.scale->units;
    if (!std::isfinite(rx) || !std::isfinite(ry) || std::fabs(rx) > kMaxCoord || std::fabs(ry) > kMaxCoord) {
        b.range_error = true;
        return IntPoint(0, 0);
    }
    return IntPoint(static_cast<cInt>(std::llround(rx)), static_cast<cInt>(std::llround(ry)));
}

// A circle polygon whose area equals the circle's, so fills keep their area.
Path circle_path(Builder& b, double cx, double cy, double d)
{
    Path p;
    double r = d / 2.0;
    // A zero or negative diameter gives an empty path, which single() then drops.
    if (r <= 0.0) return p;
    int n = circle_segments(r * b.scale->units, *b.scale);
    // A regular n-gon on radius R has area n·R²·sin(2π/n)/2; setting this equal to πr² gives this
    // radius. For n = 8, n·sin(π/4) = 5.657, so the vertices lie at about 1.054·r.
    double adj = r * std::sqrt(2.0 * kPi / (n * std::sin(2.0 * kPi / n)));
    for (int k = 0; k < n; ++k) {
        double a = 2.0 * kPi * k / n;
        p.push_back(to_int(b, cx + adj * std::cos(a), cy + adj * std::sin(a)));
    }
    return p;
}

Path rect_path(Builder& b, double x0, double y0, double x1, double y1)
{
    Path p;
    // A zero-sized or inverted rectangle gives an empty path.
    if (x1 <= x0 || y1 <= y0) return p;
    p.push_back(to_int(b, x0, y0));
    p.push_back(to_int(b, x1, y0));
    p.push_back(to_int(b, x1, y1));
    p.push_back(to_int(b, x0, y1));
    return p;
}

Paths combine(const Paths& a, const Paths& c, ClipperLib::ClipType op)
{
    Paths out;
    try {
        ClipperLib::Clipper cl;
        cl.AddPaths(a, ClipperLib::ptSubject, true);
        cl.AddPaths(c, ClipperLib::ptClip, true);
        cl.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (...) {
        out.clear();
    }
    return out;
}

Paths single(Path p)
{
    Paths ps;
    // Paths with fewer than three points carry no area and are left out, so an empty circle or
    // rectangle adds nothing.
    if (p.size() >= 3) ps.push_back(std::move(p));
    return ps;
}

void bounds(const Path& p, cInt& x0, cInt& y0, cInt& x1, cInt& y1)
{
    // An empty path leaves the sentinels in place, with the minimum above the maximum.
    x0 = y0 = INT64_MAX;
    x1 = y1 = INT64_MIN;
    for (const IntPoint& q : p) {
        x0 = std::min(x0, q.X);
        x1 = std::max(x1, q.X);
        y0 = std::min(y0, q.Y);
        y1 = std::max(y1, q.Y);
    }
}

void emit(const Path& p, std::vector<Ring>& rings)
{
    if (p.size() < 3) return;
    Ring r;
    r.reserve(p.size());
    for (const IntPoint& q : p) r.push_back({q.X, q.Y});
    rings.push_back(std::move(r));
}

void open_tree(const ClipperLib::PolyNode& node, std::vector<Ring>& rings, int depth);

// An outline with holes (outline first): cut it through its first hole until
// no ring encloses another; the engine fills each ring on its own.
void open_holes(const Paths& piece, std::vector<Ring>& rings, int depth)
{
    // At the depth cap the outline is emitted on its own, without the holes still left in the
    // piece.
    if (piece.size() == 1 || depth > kMaxCutDepth) {
        emit(piece[0], rings);
        return;
    }
    cInt hx0, hy0, hx1, hy1, ox0, oy0, ox1, oy1;
    bounds(piece[1], hx0, hy0, hx1, hy1);
    bounds(piece[0], ox0, oy0, ox1, oy1);
    // The cut runs across the hole's longer extent, through its middle. Example: a hole spanning x
    // 10..30 and y 0..8 is 20 wide against 8 tall, so the cut is the vertical line x = 20.
    bool vertical = hx1 - hx0 >= hy1 - hy0;
    cInt cut = vertical ? hx0 + (hx1 - hx0) / 2 : hy0 + (hy1 - hy0) / 2;
    // A hole less than two units across has no integer line strictly inside it, so it is dropped
    // and the rest is opened again.
    if ((vertical ? hx1 - hx0 : hy1 - hy0) < 2) {
        // A hole thinner than one unit has no area to keep.
        Paths rest(piece.begin(), piece.end());
        rest.erase(rest.begin() + 1);
        open_holes(rest, rings, depth + 1);
        return;
    }
    // The two boxes overhang the outline by one unit on their outer sides and meet at the cut.
    // Because the cut passes through the hole, each half holds the hole only as a notch on its
    // edge.
    for (int side = 0; side < 2; ++side) {
        Path half;
        if (vertical) {
            cInt a = side == 0 ? ox0 - 1 : cut;
            cInt c = side == 0 ? cut : ox1 + 1;
            half = {IntPoint(a, oy0 - 1), IntPoint(c, oy0 - 1), IntPoint(c, oy1 + 1), IntPoint(a, oy1 + 1)};
        } else {
            cInt a = side == 0 ? oy0 - 1 : cut;
            cInt c = side == 0 ? cut : oy1 + 1;
            half = {IntPoint(ox0 - 1, a), IntPoint(ox1 + 1, a), IntPoint(ox1 + 1, c), IntPoint(ox0 - 1, c)};
        }
        ClipperLib::PolyTree tree;
        try {
            ClipperLib::Clipper cl;
            cl.AddPaths(piece, ClipperLib::ptSubject, true);
            cl.AddPath(half, ClipperLib::ptClip, true);
            // Even-odd on the subject makes each hole path take away from the outline whatever its
            // orientation.
            cl.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);
        } catch (...) {
            // If Clipper throws, that half contributes no rings.
            continue;
        }
        // A half may still hold other holes, so the result is opened again one level deeper.
        open_tree(tree, rings, depth + 1);
    }
}

void open_tree(const ClipperLib::PolyNode& node, std::vector<Ring>& rings, int depth)
{
    // Each outer contour is grouped with its direct holes; islands inside a hole are children of
    // that hole and are reached by recursing into the hole at the same depth.
    for (const ClipperLib::PolyNode* outer : node.Childs) {
        Paths piece{outer->Contour};
        for (const ClipperLib::PolyNode* hole : outer->Childs) piece.push_back(hole->Contour);
        open_holes(piece, rings, depth);
        for (const ClipperLib::PolyNode* hole : outer->Childs) open_tree(*hole, rings, depth);
    }
}

int to_rings(const Paths& area, std::vector<Ring>& rings)
{
    ClipperLib::PolyTree tree;
    try {
        ClipperLib::Clipper cl;
        cl.AddPaths(area, ClipperLib::ptSubject, true);
        // The union merges overlaps and builds the nesting tree; the function returns 1 only when
        // Clipper throws.
        cl.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (...) {
        return 1;
    }
    open_tree(tree, rings, 0);
    return 0;
}

// A hole of a standard aperture: one value a round hole, two a rectangle.
Paths hole_paths(Builder& b, const std::vector<double>& mods, size_t first)
{
    // With no value after first there is no hole; with one value the hole is a circle of that
    // diameter; with two or more it is a w by h rectangle, and further values are ignored.
    if (mods.size() <= first) return {};
    if (mods.size() == first + 1) return single(circle_path(b, 0, 0, mods[first]));
    double w = mods[first], h = mods[first + 1];
    return single(rect_path(b, -w / 2, -h / 2, w / 2, h / 2));
}

// Vertices lie on the circle of diameter d, the first at start_deg. Unlike circle_path, the radius
// is not adjusted for area.
Path regular_polygon(Builder& b, double cx, double cy, double d, int n, double start_deg)
{
    Path p;
    for (int k = 0; k < n; ++k) {
        double a = (start_deg + 360.0 * k / n) * kPi / 180.0;
        p.push_back(to_int(b, cx + d / 2 * std::cos(a), cy + d / 2 * std::sin(a)));
    }
    return p;
}

Paths obround(Builder& b, double w, double h)
{
    if (w <= 0 || h <= 0) return {};
    // Otherwise the shape is the straight middle plus two end circles of the short side. Example:
    // w = 3, h = 1 gives c = 1, a rectangle over x -1..1 and circles of diameter 1 centred at x =
    // ±1, for a total length of 3.
    if (w == h) return single(circle_path(b, 0, 0, w));
    Paths parts;
    if (w > h) {
        double c = (w - h) / 2;
        parts = {rect_path(b, -c, -h / 2, c, h / 2), circle_path(b, -c, 0, h), circle_path(b, c, 0, h)};
    } else {
        double c = (h - w) / 2;
        parts = {rect_path(b, -w / 2, -c, w / 2, c), circle_path(b, 0, -c, w), circle_path(b, 0, c, w)};
    }
    return combine(parts, {}, ClipperLib::ctUnion);
}

struct PrimitiveArity {
    int code;
    size_t min_fields;  // modifiers after the code; a trailing rotation may be left out
    bool exposure;
};

// Codes with the exposure flag take exposure as their first modifier; 6 and 7 have none, so their
// geometry starts at index 0.
constexpr PrimitiveArity kPrimitives[] = {
    {1, 4, true}, {2, 6, true}, {20, 6, true}, {21, 5, true}, {22, 5, true},
    {4, 2, true}, {5, 5, true}, {6, 8, false}, {7, 5, false},
};

const PrimitiveArity* find_primitive(int code)
{
    for (const PrimitiveArity& p : kPrimitives)
        if (p.code == code) return &p;
    return nullptr;
}

// The area one primitive covers, before its exposure is applied.
int primitive_area(Builder& b, int code, const std::vector<double>& f, Paths& out, std::string& error)
{
    // Callers pass only codes found in kPrimitives.
    size_t e = find_primitive(code)->exposure ? 1 : 0;  // first geometric modifier
    // Missing fields read as 0, so an omitted trailing rotation means no rotation.
    auto at = [&](size_t i) { return i < f.size() ? f[i] : 0.0; };
    // Every case sets the rotation before it builds points, so no rotation carries over from the
    // previous primitive in the shared Builder.
    switch (code) {
    case 1:
        set_rotation(b, at(e + 3));
        out = single(circle_path(b, at(e + 1), at(e + 2), at(e)));
        return 0;
    case 2:
    case 20: {
        set_rotation(b, at(e + 5));
        double w = at(e), x0 = at(e + 1), y0 = at(e + 2), x1 = at(e + 3), y1 = at(e + 4);
        double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
        // A zero-length line or a non-positive width leaves out unchanged.
        if (len == 0.0 || w <= 0.0) return 0;
        // This is the half-width offset perpendicular to the line. Example: a line from (0,0) to
        // (4,0) with w = 2 gives nx = 0 and ny = 1, so the corners are (0,1), (0,-1), (4,-1) and
        // (4,1).
        double nx = -dy / len * w / 2, ny = dx / len * w / 2;
        Path p{to_int(b, x0 + nx, y0 + ny), to_int(b, x0 - nx, y0 - ny), to_int(b, x1 - nx, y1 - ny),
               to_int(b, x1 + nx, y1 + ny)};
        out = single(p);
        return 0;
    }
    case 21: {
        set_rotation(b, at(e + 4));
        double w = at(e), h = at(e + 1), cx = at(e + 2), cy = at(e + 3);
        out = single(rect_path(b, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2));
        return 0;
    }
    case 22: {
        set_rotation(b, at(e + 4));
        double w = at(e), h = at(e + 1), x = at(e + 2), y = at(e + 3);
        out = single(rect_path(b, x, y, x + w, y + h));
        return 0;
    }
    case 4: {
        double nv = at(e);
        if (nv < 1 || nv > 1e6 || nv != std::floor(nv)) {
            error = "outline primitive with a bad vertex count";
            return 1;
        }
        size_t n = static_cast<size_t>(nv);
        // The outline lists n + 1 points, the last repeating the first. Example: n = 3 with e = 1
        // needs 1 + 1 + 8 = 10 fields.
        if (f.size() < e + 1 + 2 * (n + 1)) {
            error = "outline primitive with too few coordinates";
            return 1;
        }
        set_rotation(b, at(e + 1 + 2 * (n + 1)));
        Path p;
        for (size_t i = 0; i <= n; ++i) p.push_back(to_int(b, f[e + 1 + 2 * i], f[e + 2 + 2 * i]));
        // The union resolves an outline that crosses itself into proper area.
        out = combine(single(p), {}, ClipperLib::ctUnion);
        return 0;
    }
    case 5: {
        double nv = at(e);
        if (nv < 3 || nv > 1000 || nv != std::floor(nv)) {
            error = "polygon primitive with a bad vertex count";
            return 1;
        }
        set_rotation(b, at(e + 4));
        out = single(regular_polygon(b, at(e + 1), at(e + 2), at(e + 3), static_cast<int>(nv), 0.0));
        return 0;
    }
    case 6: {
        // Without an exposure field the indices are absolute: 0 and 1 are the centre, 2 the outer
        // diameter, 3 to 5 are thickness, gap and ring count, 6 and 7 the cross, and 8 the
        // rotation.
        set_rotation(b, at(8));
        double cx = at(0), cy = at(1), od = at(2), thick = at(3), gap = at(4), cross_w = at(6), cross_l = at(7);
        // Real targets have a handful of rings; the cap bounds the work on bad input.
        double rings_max = std::min(at(5), static_cast<double>(kMaxMoireRings));
        Paths acc;
        double d = od;
        // Each ring's next outer diameter is its inner diameter less two gaps. Example: od 10,
        // thickness 1, gap 1 gives rings 10/8 and 6/4, then a solid disc of 2 because its inner
        // diameter is 0, and then d = -2 ends the loop.
        for (int i = 0; i < rings_max && d > 0.0 && thick > 0.0; ++i) {
            double inner = d - 2 * thick;
            Paths ring = single(circle_path(b, cx, cy, d));
            if (inner > 0) ring = combine(ring, single(circle_path(b, cx, cy, inner)), ClipperLib::ctDifference);
            acc = combine(acc, ring, ClipperLib::ctUnion);
            d = inner - 2 * gap;
            // With thick + gap ≤ 0 the diameter would not shrink, so the loop stops.
            if (thick + gap <= 0.0) break;
        }
        Paths cross{rect_path(b, cx - cross_l / 2, cy - cross_w / 2, cx + cross_l / 2, cy + cross_w / 2),
                    rect_path(b, cx - cross_w / 2, cy - cross_l / 2, cx + cross_w / 2, cy + cross_l / 2)};
        out = combine(acc, cross, ClipperLib::ctUnion);
        return 0;
    }
    case 7: {
        set_rotation(b, at(5));
        double cx = at(0), cy = at(1), od = at(2), id = at(3), gap = at(4);
        if (id >= od || id < 0 || gap < 0) {
            error = "thermal primitive with bad diameters";
            return 1;
        }
        Paths ring = combine(single(circle_path(b, cx, cy, od)), single(circle_path(b, cx, cy, id)),
                             ClipperLib::ctDifference);
        double r = od;
        // The bars run a full od out from the centre on each side, past the ring's radius of od/2,
        // so each one cuts clean through the ring.
        Paths bars{rect_path(b, cx - r, cy - gap / 2, cx + r, cy + gap / 2),
                   rect_path(b, cx - gap / 2, cy - r, cx + gap / 2, cy + r)};
        out = combine(ring, bars, ClipperLib::ctDifference);
        return 0;
    }
    default:
        break;
    }
    error = "unknown primitive";
    return 1;
}

std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t k = s.find(sep, start);
        // Empty parts are kept: "a,,b" gives "a", "", "b", and an empty string gives one empty
        // part.
        parts.push_back(s.substr(start, k == std::string_view::npos ? std::string_view::npos : k - start));
        if (k == std::string_view::npos) break;
        start = k + 1;
    }
    return parts;
}

}  // namespace

int circle_segments(double r, const ShapeScale& scale)
{
    double step = scale.step_deg;
    if (scale.sag > 0.0 && r > 0.0) {
        // step is the arc angle whose chord sags by sag. Example: r = 100 and sag = 1 give c =
        // 0.99, so step is about 16.2° and n = ceil(22.2) = 23. When sag ≥ 2r, c ≤ -1 and the step
        // of 360 is clamped up to 8 segments.
        double c = 1.0 - scale.sag / r;
        step = c <= -1.0 ? 360.0 : 2.0 * std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / kPi;
    }
    // A step that is zero, negative or NaN falls back to 9°, which gives 40 segments.
    if (!(step > 0.0)) step = 9.0;
    // The small offset keeps an exact quotient such as 360/9 = 40 from rounding up to 41.
    double n = std::ceil(360.0 / step - 1e-9);
    return static_cast<int>(std::clamp(n, static_cast<double>(kMinSegments), static_cast<double>(kMaxSegments)));
}

int standard_outline(char kind, const std::vector<double>& mods, const ShapeScale& scale, std::vector<Ring>& rings,
                     std::string& error)
{
    Builder b;
    b.scale = &scale;
    Paths area;
    Paths hole;
    auto at = [&](size_t i) { return i < mods.size() ? mods[i] : 0.0; };
    switch (kind) {
    case 'C':
        // Modifiers for 'C' are the diameter and then the hole; 'R' and 'O' take width and height
        // with the hole from index 2; 'P' takes diameter, vertex count and start angle with the
        // hole from index 3.
        area = single(circle_path(b, 0, 0, at(0)));
        hole = hole_paths(b, mods, 1);
        break;
    case 'R':
        area = single(rect_path(b, -at(0) / 2, -at(1) / 2, at(0) / 2, at(1) / 2));
        hole = hole_paths(b, mods, 2);
        break;
    case 'O':
        area = obround(b, at(0), at(1));
        hole = hole_paths(b, mods, 2);
        break;
    case 'P': {
        double n = at(1);
        if (n < 3 || n > 12 || n != std::floor(n)) {
            error = "polygon aperture with a bad vertex count";
            return 1;
        }
        area = single(regular_polygon(b, 0, 0, at(0), static_cast<int>(n), at(2)));
        hole = hole_paths(b, mods, 3);
        break;
    }
    default:
        error = "unknown standard aperture";
        return 1;
    }
    if (!hole.empty()) area = combine(area, hole, ClipperLib::ctDifference);
    // range_error is checked only after the hole is built, so it covers the hole's points too.
    if (b.range_error) {
        error = "aperture size out of range";
        return 1;
    }
    if (to_rings(area, rings) != 0) {
        error = "aperture outline cannot be built";
        return 1;
    }
    return 0;
}

int macro_outline(std::string_view body, const std::vector<double>& mods, const ShapeScale& scale,
                  std::vector<Ring>& rings, std::string& error)
{
    MacroVars vars;
    // Modifier i becomes variable $(i+1); modifiers beyond the variable table are ignored.
    for (size_t i = 0; i < mods.size() && i + 1 < static_cast<size_t>(kMacroVariables); ++i) vars.values[i + 1] = mods[i];
    Builder b;
    b.scale = &scale;
    Paths acc;
    for (std::string_view prim : split(body, '*')) {
        if (prim.empty()) continue;
        if (prim[0] == '$') {
            size_t eq = prim.find('=');
            long n = 0;
            size_t i = 1;
            while (i < prim.size() && prim[i] >= '0' && prim[i] <= '9' && n < kMacroVariables) n = n * 10 + (prim[i++] - '0');
            double v = 0.0;
            if (eq != i || n < 1 || n >= kMacroVariables || eval_expression(prim.substr(eq + 1), vars, v) != 0) {
                error = "bad variable definition '" + std::string(prim) + "'";
                return 1;
            }
            // Definitions apply in body order, so only later primitives and definitions see the
            // new value.
            vars.values[static_cast<size_t>(n)] = v;
            continue;
        }
        int code = 0;
        size_t i = 0;
        while (i < prim.size() && prim[i] >= '0' && prim[i] <= '9' && code < 1000) code = code * 10 + (prim[i++] - '0');
        if (i == 0) {
            error = "bad primitive '" + std::string(prim.substr(0, 40)) + "'";
            return 1;
        }
        // Code 0 is skipped whatever follows it.
        if (code == 0) continue;  // comment
        const PrimitiveArity* arity = find_primitive(code);
        if (arity == nullptr || (i < prim.size() && prim[i] != ',')) {
            error = "unknown primitive " + std::to_string(code);
            return 1;
        }
        std::vector<double> f;
        if (i < prim.size()) {
            for (std::string_view field : split(prim.substr(i + 1), ',')) {
                double v = 0.0;
                if (eval_expression(field, vars, v) != 0) {
                    error = "bad modifier '" + std::string(field.substr(0, 40)) + "' in primitive " + std::to_string(code);
                    return 1;
                }
                f.push_back(v);
            }
        }
        // Only the trailing rotation may be missing; at() in primitive_area reads it as 0.
        if (f.size() < arity->min_fields) {
            error = "primitive " + std::to_string(code) + " with too few modifiers";
            return 1;
        }
        Paths area;
        if (primitive_area(b, code, f, area, error) != 0) return 1;
        // A rounded exposure of 0 subtracts the primitive, 2 toggles it, and any other value adds
        // it. Each primitive acts only on what came before it in the body.
        int exposure = arity->exposure ? static_cast<int>(std::lround(f.empty() ? 1.0 : f[0])) : 1;
        if (exposure == 0)
            acc = combine(acc, area, ClipperLib::ctDifference);
        else if (exposure == 2)
            acc = combine(acc, area, ClipperLib::ctXor);
        else
            acc = combine(acc, area, ClipperLib::ctUnion);
    }
    if (b.range_error) {
        error = "macro coordinates out of range";
        return 1;
    }
    if (to_rings(acc, rings) != 0) {
        error = "macro outline cannot be built";
        return 1;
    }
    return 0;
}

double rings_area(const std::vector<Ring>& rings)
{
    double total = 0.0;
    for (const Ring& r : rings) {
        double a2 = 0.0;
        for (size_t i = 0; i < r.size(); ++i) {
            const Point& p = r[i];
            const Point& q = r[(i + 1) % r.size()];
            // This is the shoelace sum in doubles, so coordinate products cannot overflow int64.
            // Example: the square (0,0), (2,0), (2,2), (0,2) gives a2 = 8 and an area of 4. Rings
            // that overlap are counted twice.
            a2 += static_cast<double>(p.x) * static_cast<double>(q.y) - static_cast<double>(q.x) * static_cast<double>(p.y);
        }
        total += std::fabs(a2) / 2.0;
    }
    return total;
}

}  // namespace kelbrun

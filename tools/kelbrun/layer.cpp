// One RS-274X layer file to engine data: the record loop, the parameters the
// engine does not read, and coordinates rewritten in the job's format.
#include "tools/kelbrun/layer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dialog.h"
#include "tools/kelbrun/apertures.h"
#include "tools/kelbrun/expr.h"
#include "tools/kelbrun/linemap.h"
#include "tools/kelbrun/records.h"

namespace kelbrun {

namespace {

constexpr int kMaxDigits = 18;

enum class Warn {
    NoFormat, NoUnit, NoInterp, Undefined, ScaledLinear, ScaleFactor, DrawOutline, Rotation, Polarity, Count
};

struct Format {
    bool known = false;
    char zeros = 'L';
    bool incremental = false;
    int xi = 2, xd = 4, yi = 2, yd = 4;
};

struct Layer {
    const OutputFormat* out_fmt = nullptr;
    OutFile* out = nullptr;
    std::string path;
    long line = 0;
    LineMap* lines = nullptr;  // where the lines of a rewritten copy stand in the user's file
    std::string error;
    bool warned[static_cast<int>(Warn::Count)] = {};

    Format fs;
    bool unit_known = false;
    bool unit_carried = false;  // the unit is an earlier image's: a G70 or G71 of this one still sets it
    Unit unit = Unit::Inch;
    bool abs_override = false;  // G90 / G91 after the format statement
    bool incremental = false;

    // Image parameters applied to coordinates: axis swap, mirror, scale, offset.
    bool swap = false;
    int mx = 1, my = 1;
    double sa = 1.0, sb = 1.0;
    double oa = 0.0, ob = 0.0;

    int interp = 0;    // 0 unknown, 1 linear, 2 clockwise, 3 counter-clockwise
    int quadrant = 0;  // 0 unknown, 74, 75
    int op = 0;        // 0 none yet, 1, 2, 3
    bool region = false;
    int64_t cx = 0, cy = 0;  // current point in file units, absolute

    // The powers of ten of to_output, made again only when the format or unit changes.
    struct Scale {
        int xd = -1, yd = -1;
        Unit unit = Unit::Inch;
        double fx = 0.0, fy = 0.0, offset = 0.0, limit = 0.0;
    } scale;

    int polarity = 1;    // 1 dark, 0 clear
    std::string repeat;  // the step and repeat in force, as written; empty when none is
    int aperture = -1;  // job table index selected, -1 none, -2 undefined
    long undefined = 0;  // the D-code selected while aperture is -2
    std::unordered_set<long> told;  // the undefined D-codes named so far
    std::unordered_set<std::string> told_params;  // the parameters left out that were named so far
    std::unordered_map<long, int> dcodes;
    std::unordered_map<std::string, std::string> macros;

    // Reading the images of the file before the one converted: what they define (format,
    // unit, apertures, macros) holds for it, what they say of themselves is not said again.
    bool before_image = false;

    // What the engine's reader holds after the blocks written so far.
    int out_interp = 0;
    int out_quadrant = 0;
    int out_dcode = 0;
    int out_polarity = 1;
};

double unit_factor(const Layer& l)
{
    if (l.unit == l.out_fmt->unit) return 1.0;
    return l.out_fmt->unit == Unit::Mm ? 25.4 : 1.0 / 25.4;
}

bool g_quiet = false;

// "file:line" of the block read last, in the user's file.
std::string where(const Layer& l)
{
    if (l.lines == nullptr) return l.path + ":" + std::to_string(l.line);
    return l.lines->source + ":" + std::to_string(source_line(*l.lines, l.line));
}

void warn_always(const Layer& l, const std::string& text)
{
    if (!g_quiet && !l.before_image) say("warning: " + where(l) + ": " + text);
}

void warn(Layer& l, Warn w, const std::string& text)
{
    int k = static_cast<int>(w);
    if (l.warned[k] || l.before_image) return;
    l.warned[k] = true;
    warn_always(l, text);
}

int fail(Layer& l, const std::string& text)
{
    if (l.error.empty()) l.error = where(l) + ": " + text;
    return 1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of a G, D or M word from b[i] on, i left behind it: as the engine's reader
// takes it, every digit in 32 bits that wrap, so that each long D-code keeps the number
// the engine names it by.
int32_t code_number(std::string_view b, size_t& i)
{
    uint32_t v = 0;
    while (i < b.size() && is_digit(b[i])) v = v * 10u + static_cast<uint32_t>(b[i++] - '0');
    return static_cast<int32_t>(v);
}

void put(Layer& l, std::string_view s) { out_put(*l.out, s); }

const Layer::Scale& scale_of(Layer& l)
{
    Layer::Scale& s = l.scale;
    if (s.xd == l.fs.xd && s.yd == l.fs.yd && s.unit == l.unit) return s;
    s.xd = l.fs.xd;
    s.yd = l.fs.yd;
    s.unit = l.unit;
    s.fx = std::pow(10.0, l.out_fmt->decimals - l.fs.xd) * unit_factor(l);
    s.fy = std::pow(10.0, l.out_fmt->decimals - l.fs.yd) * unit_factor(l);
    s.offset = std::pow(10.0, l.out_fmt->decimals) * unit_factor(l);
    s.limit = std::pow(10.0, l.out_fmt->int_digits + l.out_fmt->decimals);
    return s;
}

// File units of the input to output file units, through the image parameters.
int to_output(Layer& l, double x, double y, bool offset, int64_t& ox, int64_t& oy)
{
    double px = x, py = y;
    if (l.swap) std::swap(px, py);
    px *= l.mx * l.sa;
    py *= l.my * l.sb;
    const Layer::Scale& s = scale_of(l);
    double fx = s.fx, fy = s.fy;
    if (l.swap) std::swap(fx, fy);
    double rx = px * fx, ry = py * fy;
    if (offset) {
        rx += l.oa * s.offset;
        ry += l.ob * s.offset;
    }
    const double limit = s.limit;
    if (!(std::fabs(rx) < limit) || !(std::fabs(ry) < limit))
        return fail(l, "coordinate out of the range of the output format");
    ox = std::llround(rx);
    oy = std::llround(ry);
    return 0;
}

void put_xy(Layer& l, int64_t x, int64_t y)
{
    put(l, "X");
    out_int(*l.out, x);
    put(l, "Y");
    out_int(*l.out, y);
}

void select_out(Layer& l, int dcode)
{
    if (l.out_dcode == dcode) return;
    put(l, "D");
    out_int(*l.out, dcode);
    put(l, "*\n");
    l.out_dcode = dcode;
}

void interp_out(Layer& l, int interp)
{
    if (l.out_interp == interp) return;
    static constexpr const char* kCodes[] = {"", "G01*\n", "G02*\n", "G03*\n"};
    put(l, kCodes[interp]);
    l.out_interp = interp;
}

// ensure_aperture's result when the data selects a D-code that no aperture defines.
constexpr int kUndefinedSelected = -2;

// The aperture to draw or flash with, selected in the output; kUndefinedSelected;
// -1 after a failure.
int ensure_aperture(Layer& l, bool flash)
{
    int index = l.aperture;
    if (index == -2) {
        // The use stays in the data: the engine reports it and counts it in its exit status.
        int dcode = 0;
        std::string err;
        if (undefined_dcode(l.undefined, dcode, err) != 0) return fail(l, err), -1;
        select_out(l, dcode);
        return kUndefinedSelected;
    }
    if (index == -1) {
        warn(l, Warn::Undefined, "draw or flash before any aperture is selected");
        index = fallback_aperture();
    } else if (job_aperture(index).shape == EngineShape::Outline) {
        if (flash) return index;
        warn(l, Warn::DrawOutline, "draw with an aperture the engine has no shape for; drawn with a zero-width line");
        index = fallback_aperture();
    }
    int dcode = 0;
    std::string err;
    if (use_aperture(index, dcode, err) != 0) return fail(l, err), -1;
    select_out(l, dcode);
    return index;
}

int flash_outline(Layer& l, const JobAperture& ap, int64_t x, int64_t y)
{
    if (l.region) return 0;
    const double limit = scale_of(l).limit;
    for (const Ring& r : ap.rings)
        for (const Point& p : r)
            if (!(std::fabs(static_cast<double>(x + p.x)) < limit) || !(std::fabs(static_cast<double>(y + p.y)) < limit) ||
                !(std::fabs(static_cast<double>(x + p.y)) < limit) || !(std::fabs(static_cast<double>(y + p.x)) < limit))
                return fail(l, "flashed aperture reaches out of the range of the output format");
    interp_out(l, 1);
    for (const Ring& r : ap.rings) {
        put(l, "G36*\n");
        for (size_t i = 0; i <= r.size(); ++i) {
            const Point& p = r[i % r.size()];
            int64_t px = p.x, py = p.y;
            if (l.swap) std::swap(px, py);
            put_xy(l, x + px * l.mx, y + py * l.my);
            put(l, i == 0 ? "D02*\n" : "D01*\n");
        }
        put(l, "G37*\n");
    }
    // Back to the flash point: a following draw starts there.
    put_xy(l, x, y);
    put(l, "D02*\n");
    return 0;
}

int apply_g(Layer& l, long g)
{
    switch (g) {
    case 1: case 2: case 3: l.interp = static_cast<int>(g); break;
    case 10: case 11: case 12: case 60:
        warn(l, Warn::ScaledLinear, "scaled linear interpolation G" + std::to_string(g) + " read as G01");
        l.interp = 1;
        break;
    case 36:
        if (!l.region) {
            put(l, "G36*\n");
            l.region = true;
        }
        break;
    case 37:
        if (l.region) {
            put(l, "G37*\n");
            l.region = false;
        }
        break;
    case 70: case 71:
        if (!l.unit_known || l.unit_carried) l.unit = g == 70 ? Unit::Inch : Unit::Mm, l.unit_known = true;
        l.unit_carried = false;
        break;
    case 74: case 75: l.quadrant = static_cast<int>(g); break;
    case 90: l.abs_override = true, l.incremental = false; break;
    case 91: l.abs_override = true, l.incremental = true; break;
    default: break;  // G54, G55 and the rest change nothing here
    }
    return 0;
}

int direction_out(const Layer& l)
{
    if (l.interp < 2) return 1;
    bool flip = (l.mx * l.my < 0) != l.swap;
    if (!flip) return l.interp;
    return l.interp == 2 ? 3 : 2;
}

struct Word {
    bool has = false;
    std::string_view text;
};

int coordinate_block(Layer& l, const Word& wx, const Word& wy, const Word& wi, const Word& wj, bool flash_here)
{
    if (!l.fs.known) {
        warn(l, Warn::NoFormat, "coordinates before any format statement; 2.4 with leading zeros omitted assumed");
        l.fs.known = true;
    }
    if (!l.unit_known) {
        warn(l, Warn::NoUnit, "coordinates before any unit; inch assumed");
        l.unit_known = true;
    }
    if (l.before_image) {
        // Only what an earlier image defines holds for a later one; its points and draws end
        // with it. Its apertures still count as used, which keeps the job's D-codes in the order
        // of their first use in the file.
        const int op = flash_here ? 3 : l.op;
        if ((op == 3 || op == 1) && !l.region && ensure_aperture(l, op == 3) == -1) return 1;
        return 0;
    }
    bool inc = l.abs_override ? l.incremental : l.fs.incremental;
    int64_t v = 0;
    int64_t nx = l.cx, ny = l.cy;
    if (wx.has) {
        if (coordinate_value(wx.text, l.fs.xi, l.fs.xd, l.fs.zeros, v) != 0) return fail(l, "bad X coordinate");
        if (!inc) nx = v;
        else if (__builtin_add_overflow(l.cx, v, &nx)) return fail(l, "coordinate out of the range of the output format");
    }
    if (wy.has) {
        if (coordinate_value(wy.text, l.fs.yi, l.fs.yd, l.fs.zeros, v) != 0) return fail(l, "bad Y coordinate");
        if (!inc) ny = v;
        else if (__builtin_add_overflow(l.cy, v, &ny)) return fail(l, "coordinate out of the range of the output format");
    }
    int64_t ci = 0, cj = 0;
    if (wi.has && coordinate_value(wi.text, l.fs.xi, l.fs.xd, l.fs.zeros, ci) != 0) return fail(l, "bad I offset");
    if (wj.has && coordinate_value(wj.text, l.fs.yi, l.fs.yd, l.fs.zeros, cj) != 0) return fail(l, "bad J offset");
    int op = flash_here ? 3 : l.op;
    if (op == 0) op = 2;
    if (op == 3 && l.region) {
        // A region has no flash: the engine's reader leaves the block out, its point too, and
        // says so at the layer's end; a bare D03 is all it needs for that.
        put(l, "D03*\n");
        return 0;
    }
    l.cx = nx;
    l.cy = ny;
    int64_t ox, oy;
    if (to_output(l, static_cast<double>(nx), static_cast<double>(ny), true, ox, oy) != 0) return 1;
    if (op == 3) {
        int index = ensure_aperture(l, true);
        if (index == -1) return 1;
        if (index >= 0 && job_aperture(index).shape == EngineShape::Outline)
            return flash_outline(l, job_aperture(index), ox, oy);
        put_xy(l, ox, oy);
        put(l, "D03*\n");
        return 0;
    }
    if (op == 2) {
        put_xy(l, ox, oy);
        put(l, "D02*\n");
        return 0;
    }
    // A draw.
    if (!l.region && ensure_aperture(l, false) == -1) return 1;
    if (l.interp == 0) {
        warn(l, Warn::NoInterp, "draw before any G01, G02 or G03; G01 assumed");
        l.interp = 1;
    }
    int dir = direction_out(l);
    if (dir != 1) {
        if (l.quadrant == 0) l.quadrant = 74;
        if (l.out_quadrant != l.quadrant) {
            put(l, l.quadrant == 74 ? "G74*\n" : "G75*\n");
            l.out_quadrant = l.quadrant;
        }
    }
    interp_out(l, dir);
    put_xy(l, ox, oy);
    if (dir != 1) {
        int64_t oi, oj;
        if (to_output(l, static_cast<double>(ci), static_cast<double>(cj), false, oi, oj) != 0) return 1;
        if (l.quadrant == 74) {
            oi = oi < 0 ? -oi : oi;
            oj = oj < 0 ? -oj : oj;
        }
        put(l, "I");
        out_int(*l.out, oi);
        put(l, "J");
        out_int(*l.out, oj);
    }
    put(l, "D01*\n");
    return 0;
}

int data_block(Layer& l, std::string_view b)
{
    if (b.size() >= 3 && b[0] == 'G' && b[1] == '0' && b[2] == '4') return 0;  // comment
    if (b.size() >= 2 && b[0] == 'G' && b[1] == '4' && (b.size() == 2 || !is_digit(b[2]))) return 0;
    Word wx, wy, wi, wj;
    bool coords = false;
    bool flash_alone = false;
    bool move_alone = false;
    size_t i = 0;
    while (i < b.size()) {
        char c = b[i++];
        size_t start = i;
        if (c == 'G' || c == 'D' || c == 'M' || c == 'N') {
            const int32_t n = code_number(b, i);
            if (c == 'G') {
                if (n == 4) return 0;  // the rest of the block is a comment
                if (apply_g(l, n) != 0) return 1;
            } else if (c == 'D') {
                if (n >= 1 && n <= 3) {
                    l.op = static_cast<int>(n);
                    if (n == 3) flash_alone = true;
                    if (n == 2) move_alone = true;
                } else if (n >= 10) {
                    if (!l.region) {
                        auto it = l.dcodes.find(n);
                        l.aperture = it == l.dcodes.end() ? -2 : it->second;
                        l.undefined = n;
                        if (it == l.dcodes.end() && l.told.insert(n).second)
                            warn_always(l, "D" + std::to_string(n) + " is not defined");
                    }
                }
            } else if (c == 'M') {
                if (n == 0 || n == 2 || n == 30) return 2;  // end of the image
            }
            continue;
        }
        if (c == 'X' || c == 'Y' || c == 'I' || c == 'J') {
            while (i < b.size() && (is_digit(b[i]) || b[i] == '+' || b[i] == '-' || b[i] == '.')) ++i;
            Word w{true, b.substr(start, i - start)};
            if (c == 'X') wx = w;
            if (c == 'Y') wy = w;
            if (c == 'I') wi = w;
            if (c == 'J') wj = w;
            coords = true;
            continue;
        }
        // Other words (Z, A, B, lower case, stray characters) carry nothing the engine uses.
        while (i < b.size() && (is_digit(b[i]) || b[i] == '+' || b[i] == '-' || b[i] == '.')) ++i;
    }
    if (coords) return coordinate_block(l, wx, wy, wi, wj, false);
    if (flash_alone) return coordinate_block(l, wx, wy, wi, wj, true);
    // In a region a D02 ends the contour even where it stands; the engine needs the move to see it.
    if (move_alone && l.region && l.op == 2) return coordinate_block(l, wx, wy, wi, wj, false);
    return 0;
}

std::vector<std::string_view> split_on(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t k = s.find(sep, start);
        if (k == std::string_view::npos) {
            parts.push_back(s.substr(start));
            break;
        }
        parts.push_back(s.substr(start, k - start));
        start = k + 1;
    }
    return parts;
}

int read_fs(Layer& l, std::string_view s)
{
    Format f;
    f.known = true;
    size_t i = 2;
    while (i < s.size() && s[i] != 'X' && s[i] != 'Y') {
        char c = s[i++];
        if (c == 'L' || c == 'T' || c == 'D') f.zeros = c;
        if (c == 'A') f.incremental = false;
        if (c == 'I') f.incremental = true;
    }
    size_t kx = s.find('X', 2), ky = s.find('Y', 2);
    auto digits = [&](size_t k, int& n, int& m) {
        if (k == std::string_view::npos || k + 2 >= s.size() || !is_digit(s[k + 1]) || !is_digit(s[k + 2]))
            return false;
        n = s[k + 1] - '0';
        m = s[k + 2] - '0';
        return true;
    };
    bool hx = digits(kx, f.xi, f.xd), hy = digits(ky, f.yi, f.yd);
    if (!hx && !hy) return fail(l, "format statement without digit counts");
    if (!hx) f.xi = f.yi, f.xd = f.yd;
    if (!hy) f.yi = f.xi, f.yd = f.xd;
    l.fs = f;
    return 0;
}

int read_numbers(std::string_view text, char sep, std::vector<double>& out)
{
    out.clear();
    if (text.empty()) return 0;
    for (std::string_view part : split_on(text, sep)) {
        double v = 0.0;
        if (parse_decimal(part, v) != 0) return 1;
        out.push_back(v);
    }
    return 0;
}

int read_ad(Layer& l, std::string_view s)
{
    // ADD<code><template>[,<modifiers>]
    size_t i = 3;
    // A long number that wraps below 10 is a D-code no selection reaches, not a bad one.
    size_t lead = i;
    while (lead < s.size() && s[lead] == '0') ++lead;
    const int32_t code = code_number(s, i);
    if (i == 3 || (i - lead <= 1 && code < 10)) return fail(l, "aperture definition with a bad D-code");
    size_t comma = s.find(',', i);
    std::string_view name = s.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    std::string_view mods_text = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    if (!l.unit_known) {
        warn(l, Warn::NoUnit, "aperture defined before any unit; inch assumed");
        l.unit_known = true;
    }
    std::vector<double> mods;
    if (read_numbers(mods_text, 'X', mods) != 0) return fail(l, "aperture D" + std::to_string(code) + " with bad modifiers");
    std::string origin = l.path.substr(l.path.rfind('/') == std::string::npos ? 0 : l.path.rfind('/') + 1) + " D" +
                         std::to_string(code) + " " + std::string(s.substr(i, 60));
    int index = -1;
    std::string err;
    if (name.size() == 1 && (name[0] == 'C' || name[0] == 'R' || name[0] == 'O' || name[0] == 'P')) {
        if (define_standard(name[0], mods, unit_factor(l), origin, index, err) != 0)
            return fail(l, "aperture D" + std::to_string(code) + ": " + err);
    } else {
        auto it = l.macros.find(std::string(name));
        if (it == l.macros.end()) return fail(l, "aperture D" + std::to_string(code) + " names the unknown macro '" + std::string(name) + "'");
        if (define_macro(it->second, mods, unit_factor(l), origin, index, err) != 0)
            return fail(l, "aperture D" + std::to_string(code) + " (macro " + std::string(name) + "): " + err);
    }
    l.dcodes[code] = index;
    return 0;
}

int read_sr(Layer& l, std::string_view s)
{
    // Inside a region too: the engine's reader takes it there, the outline under way included.
    long x = 1, y = 1;
    double si = 0.0, sj = 0.0;
    bool any = false;
    size_t i = 2;
    while (i < s.size()) {
        char c = s[i++];
        size_t start = i;
        while (i < s.size() && (is_digit(s[i]) || s[i] == '.' || s[i] == '-' || s[i] == '+')) ++i;
        std::string_view num = s.substr(start, i - start);
        double v = 0.0;
        if (parse_decimal(num, v) != 0) return fail(l, "bad step and repeat");
        any = true;
        if ((c == 'X' || c == 'Y') && !(v >= 1.0 && v <= 1e6 && v == std::floor(v)))
            return fail(l, "step and repeat with a bad count");
        if (c == 'X') x = std::lround(v);
        else if (c == 'Y') y = std::lround(v);
        else if (c == 'I') si = v;
        else if (c == 'J') sj = v;
    }
    if (!any) {
        put(l, "%SR*%\n");
        l.repeat.clear();
        return 0;
    }
    if (l.swap) std::swap(x, y), std::swap(si, sj);
    si *= l.mx * l.sa * unit_factor(l);
    sj *= l.my * l.sb * unit_factor(l);
    char tmp[160];
    std::snprintf(tmp, sizeof tmp, "%%SRX%ldY%ldI%.*fJ%.*f*%%\n", x, y, l.out_fmt->decimals, si + 0.0,
                  l.out_fmt->decimals, sj + 0.0);
    put(l, tmp);
    l.repeat = tmp;
    return 0;
}

// The A and B values of MI, OF and SF.
void read_ab(std::string_view s, double& a, double& b)
{
    size_t ka = s.find('A'), kb = s.find('B');
    size_t used = 0;
    if (ka != std::string_view::npos && read_decimal(s.substr(ka + 1), a, used) != 0) a = 0.0;
    if (kb != std::string_view::npos && read_decimal(s.substr(kb + 1), b, used) != 0) b = 0.0;
}

int param_block(Layer& l, std::string_view block)
{
    if (block.size() >= 2 && block.substr(0, 2) == "AM") {
        size_t star = block.find('*');
        if (star == std::string_view::npos || star <= 2) return fail(l, "macro without a name");
        l.macros[std::string(block.substr(2, star - 2))] = std::string(block.substr(star + 1));
        return 0;
    }
    for (std::string_view s : split_on(block, '*')) {
        if (s.size() < 2) continue;
        std::string_view code = s.substr(0, 2);
        if (code == "FS") {
            if (read_fs(l, s) != 0) return 1;
        } else if (code == "MO") {
            if (s.substr(2) == "IN") l.unit = Unit::Inch, l.unit_known = true, l.unit_carried = false;
            else if (s.substr(2) == "MM") l.unit = Unit::Mm, l.unit_known = true, l.unit_carried = false;
            else return fail(l, "unknown unit '" + std::string(s.substr(2)) + "'");
        } else if (code == "AD") {
            if (read_ad(l, s) != 0) return 1;
        } else if (code == "LP") {
            int pol = s.size() > 2 && s[2] == 'C' ? 0 : 1;
            if (!l.region) l.polarity = pol;
            if (pol != l.out_polarity && !l.region) {
                put(l, pol == 0 ? "%LPC*%\n" : "%LPD*%\n");
                l.out_polarity = pol;
            }
        } else if (code == "SR") {
            if (read_sr(l, s) != 0) return 1;
        } else if (code == "AS") {
            l.swap = s.size() > 3 && s[2] == 'A' && s[3] == 'Y';
        } else if (code == "MI") {
            double a = 0, b = 0;
            read_ab(s, a, b);
            l.mx = a == 1.0 ? -1 : 1;
            l.my = b == 1.0 ? -1 : 1;
        } else if (code == "OF") {
            read_ab(s, l.oa, l.ob);
        } else if (code == "SF") {
            double a = 1.0, b = 1.0;
            read_ab(s, a, b);
            if (a > 0.0 && b > 0.0) l.sa = a, l.sb = b;
            if (a != 1.0 || b != 1.0) warn(l, Warn::ScaleFactor, "scale factor applied to coordinates only");
        } else if (code == "IR") {
            double r = 0.0;
            size_t used = 0;
            if (read_decimal(s.substr(2), r, used) == 0 && r != 0.0) warn(l, Warn::Rotation, "image rotation is not supported; ignored");
        } else if (code == "IP") {
            if (s.substr(2) == "NEG") warn(l, Warn::Polarity, "negative image polarity is not supported; ignored");
        } else if (code == "LM" || code == "LR" || code == "LS" || code == "AB") {
            // Each named once: what one leaves out is not what another does.
            if (l.told_params.emplace(code).second)
                warn_always(l, "parameter " + std::string(code) + " is not supported; ignored");
        }
        // IN, LN, attributes (TF, TA, TO, TD) and the rest carry no geometry.
    }
    return 0;
}

}  // namespace

void quiet_warnings(bool quiet) { g_quiet = quiet; }

void say(const std::string& text)
{
    std::string line = "kelbrun: " + text;
    if (isatty(2)) line = platform::terminal_text(line, false);
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

OutputFormat format_for(Unit unit)
{
    // Within the reader's limits and the engine's 32-bit database range.
    OutputFormat f;
    f.unit = unit;
    f.int_digits = unit == Unit::Mm ? 3 : 2;
    f.decimals = unit == Unit::Mm ? 5 : 6;
    return f;
}

int coordinate_value(std::string_view digits, int int_digits, int decimals, char zeros, int64_t& value)
{
    value = 0;
    size_t i = 0;
    bool neg = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) neg = digits[i++] == '-';
    std::string_view rest = digits.substr(i);
    if (rest.find('.') != std::string_view::npos) {
        // A decimal point gives the value outright.
        double v = 0.0;
        if (parse_decimal(rest, v) != 0) return 1;
        double scaled = v * std::pow(10.0, decimals);
        if (!(scaled < 9e17)) return 1;
        value = std::llround(scaled);
        if (neg) value = -value;
        return 0;
    }
    if (rest.empty()) return 0;  // a bare letter counts as zero
    if (static_cast<int>(rest.size()) > kMaxDigits) return 1;
    int64_t v = 0;
    for (char c : rest) {
        if (!is_digit(c)) return 1;
        v = v * 10 + (c - '0');
    }
    if (zeros == 'T') {
        int pad = int_digits + decimals - static_cast<int>(rest.size());
        if (pad < 0) return 1;
        for (int k = 0; k < pad; ++k) v *= 10;
    }
    value = neg ? -v : v;
    return 0;
}

namespace {

// The image is read as a file of its own, as the engine reads its data file: at the
// origin, with no mode, aperture, region, repeat, clear polarity or image parameter of
// the images before it. What those defined stays.
void begin_image(Layer& l, OutFile& out)
{
    Layer fresh;
    fresh.out_fmt = l.out_fmt;
    fresh.out = &out;
    fresh.path = l.path;
    fresh.line = l.line;
    fresh.lines = l.lines;
    fresh.fs = l.fs;
    fresh.unit_known = l.unit_known;
    fresh.unit_carried = l.unit_known;
    fresh.unit = l.unit;
    fresh.dcodes = std::move(l.dcodes);
    fresh.macros = std::move(l.macros);
    l = std::move(fresh);
}

}  // namespace

int convert_layer(const std::string& path, const OutputFormat& fmt, OutFile& out, std::string& error, int64_t start,
                  int64_t end)
{
    Layer l;
    l.out_fmt = &fmt;
    OutFile sink;  // no file: what goes here before the image is dropped
    l.out = start > 0 ? &sink : &out;
    l.before_image = start > 0;
    l.path = path;
    LineMap map;
    if (open_line_map(map, path) == 0) l.lines = &map;
    RecordReader r;
    if (open_records(r, path) != 0) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return 1;
    }
    // The images before this one end where it begins, a record that runs into it with them.
    if (start > 0) r.limit = start;
    out_put(out, "G90*\n");
    std::string text;
    bool param = false;
    int rc = 0;
    while (rc == 0) {
        RecordResult res = next_record(r, text, param, l.line);
        if (res == RecordResult::End && l.out == &sink) {
            r.limit = -1;
            begin_image(l, out);
            continue;
        }
        if (res == RecordResult::End) break;
        if (res == RecordResult::Ok && end >= 0 && r.record_start >= end) break;
        if (res != RecordResult::Ok) {
            rc = fail(l, res == RecordResult::ReadError  ? std::string("read error: ") + std::strerror(errno)
                         : res == RecordResult::TooLong ? "record too long"
                                                         : "parameter block without its closing '%'");
            break;
        }
        if (param) {
            rc = param_block(l, text);
        } else {
            int d = data_block(l, text);
            if (d == 2 && l.out == &sink) {
                // An earlier image ends; the next starts behind it.
                l.unit_carried = l.unit_known;
                continue;
            }
            if (d == 2) break;
            rc = d;
        }
    }
    close_records(r);
    l.out = &out;
    if (rc == 0) {
        if (l.region) put(l, "G37*\n");
        put(l, "M02*\n");
    }
    if (rc != 0) error = l.error;
    return rc;
}

int scan_unit(const std::string& path, Unit& unit)
{
    RecordReader r;
    if (open_records(r, path) != 0) return 1;
    std::string text;
    bool param = false;
    long line = 0;
    int rc = 1;
    while (rc == 1) {
        if (next_record(r, text, param, line) != RecordResult::Ok) break;
        if (param) {
            size_t k = text.find("MO");
            if (k != std::string::npos && (k == 0 || text[k - 1] == '*')) {
                std::string_view v = std::string_view(text).substr(k + 2, 2);
                if (v == "IN") unit = Unit::Inch, rc = 0;
                if (v == "MM") unit = Unit::Mm, rc = 0;
            }
        } else if (text.rfind("G04", 0) != 0) {
            if (text.find("G70") != std::string::npos) unit = Unit::Inch, rc = 0;
            else if (text.find("G71") != std::string::npos) unit = Unit::Mm, rc = 0;
            else if (text.find_first_of("XY") != std::string::npos) break;
        }
    }
    close_records(r);
    return rc;
}

}  // namespace kelbrun

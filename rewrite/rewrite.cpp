// Scan and rewrite pass: unique D-codes, uniform macro names, the target coordinate format.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/signals.h"
#include "rewrite/state.h"

namespace {

constexpr int64_t kValueCap = kFkValueCap;

constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t {};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

struct PassState {
    int group = 1;
    int group_shown = 0;
    bool prev_data = true;
    int interp = 0;  // the interpolation the records so far left: 0 none yet, 1 linear, 2 or 3 circular
    // A D02 that did not move ended the contour: the next one starts at the current point, once
    // a point follows (a contour of no more than that point draws nothing and is not written).
    bool start_pending = false;
};
PassState g_pass;

void output_failed() {
    g_fk.out_failed = true;
    if (g_fk.out_errno == 0) g_fk.out_errno = errno != 0 ? errno : EIO;
}

void flush_output() {
    if (g_fk.out == nullptr || g_fk.pending.empty()) return;
    if (std::fwrite(g_fk.pending.data(), 1, g_fk.pending.size(), g_fk.out) != g_fk.pending.size()) output_failed();
    g_fk.pending.clear();
}

// Bytes for the rewritten file, written once a buffer's worth has gathered.
void pend(std::string_view bytes) {
    g_fk.pending.append(bytes.data(), bytes.size());
    if (g_fk.pending.size() >= kFkOutputBuffer) flush_output();
}

bool starts(std::string_view r, std::string_view p) { return r.starts_with(p); }

// Decimal integer at s[p] (optional sign); saturates, so no input can overflow.
int64_t read_int(const std::string& s, size_t p, size_t* end, int* digits = nullptr) {
    const char* const b = s.data();
    const size_t size = s.size();
    bool neg = false;
    if (p < size && (b[p] == '-' || b[p] == '+')) neg = b[p++] == '-';
    auto digit = [b, size](size_t i) { return i < size && b[i] >= '0' && b[i] <= '9'; };
    const size_t first = p;
    int64_t v = 0;
    // Eighteen digits stay below the cap: only a longer number needs the saturating step.
    for (; p - first < 18 && digit(p); ++p) v = v * 10 + (b[p] - '0');
    for (; digit(p); ++p) {
        const int d = b[p] - '0';
        v = v <= (kValueCap - d) / 10 ? v * 10 + d : kValueCap;
    }
    if (end) *end = p;
    if (digits) *digits = static_cast<int>(p - first);
    return neg ? -v : v;
}

// A decimal real (sign, digits, point, exponent) at s[p]; no "inf", "nan" or hex forms.
double read_real(const std::string& s, size_t p) {
    size_t q = p;
    if (q < s.size() && (s[q] == '-' || s[q] == '+')) ++q;
    while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
    if (q < s.size() && s[q] == '.') {
        ++q;
        while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
    }
    if (q < s.size() && (s[q] == 'e' || s[q] == 'E')) {
        size_t e = q + 1;
        if (e < s.size() && (s[e] == '-' || s[e] == '+')) ++e;
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
            q = e;
            while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
        }
    }
    std::string num = s.substr(p, q - p);
    return num.empty() ? 0.0 : std::strtod(num.c_str(), nullptr);
}

// A line of the copy gets its first byte: the map notes its input line unless that follows
// from the last pair noted, as it does while the copy goes line for line with the input.
void begin_line() {
    if (g_fk.lines == nullptr || g_fk.line_begun) return;
    g_fk.line_begun = true;
    if (g_fk.src_line == g_fk.mapped_src + (g_fk.copy_line - g_fk.mapped_copy)) return;
    // Written for most lines of a file that holds many records a line: no printf here.
    char pair[48];
    char* end = std::to_chars(pair, pair + 20, g_fk.copy_line).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 20, g_fk.src_line).ptr;
    *end++ = '\n';
    std::fwrite(pair, 1, static_cast<size_t>(end - pair), g_fk.lines);
    g_fk.mapped_copy = g_fk.copy_line;
    g_fk.mapped_src = g_fk.src_line;
}

void end_line() {
    pend("\r\n");
    ++g_fk.copy_line;
    g_fk.line_begun = false;
}

// Records hold no line ends: the reader drops white space.
void emit_line(std::string_view rec) {
    if (!g_fk.rewrite || g_fk.out == nullptr) return;
    begin_line();
    g_fk.pending.append(rec.data(), rec.size());
    end_line();
}

bool conversion_on() { return g_fk.factor_x != 0 || g_fk.factor_y != 0; }

// The number after the record's first "D"; false when there is no "D".
bool first_d(const std::string& r, int64_t* d) {
    size_t p = r.find('D');
    if (p == std::string::npos) return false;
    *d = read_int(r, p + 1, nullptr);
    return true;
}

// The current point follows the record, which is written as it stands or in the target format.
void pass_data() {
    FendrakXyRead xy;
    (void)fendrak_parse_xy(nullptr, nullptr, &g_fk.cur_x, &g_fk.cur_y, &xy);
    if (!g_fk.rewrite) return;
    if (conversion_on()) {
        fendrak_reformat_coords(xy);
        emit_line(g_fk.outbuf);
    } else {
        emit_line(g_fk.record);
    }
}

void collect_point() {
    const int64_t x = g_fk.cur_x, y = g_fk.cur_y;
    const bool starts = g_fk.count == -1 && g_pass.start_pending;
    if (fendrak_parse_xy(&g_fk.points, &g_fk.count, &g_fk.cur_x, &g_fk.cur_y) != 0) {
        fendrak_abandon("region of more than %d values.", kFkPointMax);
        return;
    }
    if (!starts || g_fk.count == -1) return;
    g_pass.start_pending = false;
    g_fk.points.insert(g_fk.points.begin(), {x, y});
    g_fk.count += 2;
}

void dcode_checks(int64_t d) {
    if (g_fk.in_region) return;
    if (d == 1 && g_fk.cur_macro != 0) {
        if (g_fk.cur_macro != g_fk.warned_macro) {
            std::fprintf(g_fk.log, "\n\nerror: dcode D%d is a MACRO: draw command not supported.\n", g_fk.cur_macro);
            g_fk.warned_macro = g_fk.cur_macro;
        }
        ++g_fk.macro_draws;
    } else if ((d == 1 || d == 3) && g_fk.cur_zero != 0) {
        if (g_fk.cur_zero != g_fk.warned_zero) {
            std::fprintf(g_fk.log,
                         d == 1 ? "\n\nwarning: draw with zero area dcode D%d encountered\n"
                                : "\n\nwarning: flash with zero area dcode D%d encountered\n",
                         g_fk.cur_zero);
            g_fk.warned_zero = g_fk.cur_zero;
        }
        ++g_fk.zero_area;
    }
}

void checks_below_4() {
    int64_t d;
    if (first_d(g_fk.record, &d) && d < 4) dcode_checks(d);
}

bool dcode_in_table(int64_t n) { return n >= 0 && n < kFkDcodes; }

// Only a split or a debug run reads the table back: a rewrite keeps its current block alone.
void new_block() {
    if (g_fk.blocks.empty() || !g_fk.rewrite || g_fk.debug)
        g_fk.blocks.push_back(FendrakBlock{});
    else
        g_fk.blocks.back() = FendrakBlock{};
}

FendrakBlock& cur_block() { return g_fk.blocks.back(); }

void aperture_definition() {
    const std::string& r = g_fk.record;
    if (g_fk.rewrite && g_pass.group != g_pass.group_shown) {
        std::fprintf(g_fk.log, "\nGroup: %d\n\n    from        to\n\n", g_pass.group);
        g_pass.group_shown = g_pass.group;
    }
    size_t shape = 0;
    const int64_t n = read_int(r, 4, &shape);
    if (!dcode_in_table(n)) {
        fendrak_abandon("dcode D%lld is outside 0 to %d.", static_cast<long long>(n), kFkDcodes - 1);
        return;
    }
    const int out = fendrak_alloc_dcode(static_cast<int>(n));
    if (out < 0) {
        fendrak_abandon("no free dcode left for D%d.", static_cast<int>(n));
        return;
    }
    if (g_fk.debug)
        std::fprintf(g_fk.log, "block:%d dcode:%d -> %d\n", static_cast<int>(g_fk.blocks.size()) - 1,
                     static_cast<int>(n), out);
    if (g_fk.rewrite) std::fprintf(g_fk.log, "%8d  %8d\n", static_cast<int>(n), out);

    FendrakBlock& b = cur_block();
    if (b.dcode_count >= kFkDcodes) {
        fendrak_abandon("more than %d aperture definitions in one block.", kFkDcodes);
        return;
    }
    b.has_dcodes = 1;
    if (b.dcode_count == 0) {
        ++g_fk.reasons;
        b.first_dcode = g_fk.block_dcodes.size();
    }
    g_fk.block_dcodes.push_back(static_cast<int32_t>(n));
    ++b.dcode_count;

    std::string outrec = "%ADD" + std::to_string(out);
    const char letter = shape < r.size() ? r[shape] : '\0';
    const bool standard = std::strchr("CROP", letter) != nullptr && letter != '\0' && shape + 1 < r.size() &&
                          r[shape + 1] == ',';
    if (standard) {
        bool zero = false;
        if (letter == 'C') {
            zero = read_real(r, shape + 2) < 1e-6;
        } else if (letter == 'R' || letter == 'O') {
            size_t x = r.find('X', shape + 2);
            double first = read_real(r, shape + 2);
            double second = x == std::string::npos ? 0.0 : read_real(r, x + 1);
            zero = first < 1e-6 || second < 1e-6;
        }
        outrec += r.substr(shape);
        if (zero) g_fk.used[static_cast<size_t>(out)] = -1;
    } else {
        size_t stop = r.find_first_of(",*", shape);
        const size_t close = r.size() > shape && r.back() == '%' ? r.size() - 1 : r.size();
        if (stop == std::string::npos) stop = close;
        const std::string name = r.substr(shape, stop - shape);
        if (name.size() > kFkMacroNameMax) {
            fendrak_abandon("macro name longer than %d characters in D%d.", static_cast<int>(kFkMacroNameMax),
                            static_cast<int>(n));
            return;
        }
        int k = 0;
        for (int i = static_cast<int>(g_fk.macros.size()) - 1; i >= 0; --i) {
            if (g_fk.macros[static_cast<size_t>(i)] == name) {
                k = i + 1;
                break;
            }
        }
        outrec += "MACRO" + std::to_string(k);
        if (stop < r.size() && r[stop] == ',')
            outrec += r.substr(stop, close - stop);
        else
            outrec += "*";
        outrec += "%";
        if (g_fk.macro_dcodes.size() >= static_cast<size_t>(kFkDcodes)) {
            fendrak_abandon("more than %d macro apertures.", kFkDcodes);
            return;
        }
        g_fk.macro_dcodes.push_back(out);
    }
    emit_line(outrec);
}

void macro_definition() {
    const std::string& r = g_fk.record;
    size_t star = r.find('*', 3);
    if (star == std::string::npos) {
        if (g_fk.rewrite) fendrak_emit("%AM\n");
        return;
    }
    const std::string name = r.substr(3, star - 3);
    if (name.size() > kFkMacroNameMax) {
        fendrak_abandon("macro name longer than %d characters.", static_cast<int>(kFkMacroNameMax));
        return;
    }
    if (g_fk.macros.size() >= static_cast<size_t>(kFkDcodes)) {
        fendrak_abandon("more than %d macros.", kFkDcodes);
        return;
    }
    g_fk.macros.push_back(name);
    if (!g_fk.rewrite) return;
    std::string out = "%AMMACRO" + std::to_string(g_fk.macros.size()) + "*\n";
    size_t p = star + 1;
    while (p < r.size()) {
        size_t q = r.find('*', p);
        std::string piece = r.substr(p, q == std::string::npos ? std::string::npos : q - p);
        out += piece;
        if (piece.empty() || piece[0] != '%') out += "*\n";
        if (q == std::string::npos) break;
        p = q + 1;
    }
    out += "\n";
    fendrak_emit(out);
}

int ten_to(int e) {
    int v = 1;
    for (int i = 0; i < e; ++i) v *= 10;
    return v;
}

// Axis target from the converter's rules, or -1 when the axis already obeys them.
int axis_target(int ints, int decs) {
    int i = ints, d = decs;
    if (d < 1 || d > 6) d = 6;
    if (i + d > 8) i = 8 - d;
    return i == ints && d == decs ? -1 : i * 10 + d;
}

void format_statement() {
    std::string& r = g_fk.record;
    std::string copy = r;
    size_t p = 3;
    const char z = p < r.size() ? r[p] : '\0';
    if (z == 'L' || z == 'T' || z == 'D') {
        g_fk.zero_mode = z == 'L' ? 1 : z == 'T' ? 2 : 4;
        ++p;
    } else {
        g_fk.zero_mode = 0;
        if (g_fk.rewrite && p < copy.size()) copy[p] = 'T';
    }
    const char m = p < copy.size() ? copy[p] : '\0';
    if (m == 'I') {
        g_fk.coord_mode = 2;
        g_fk.target = -1;
        ++p;
    } else if (m == 'A') {
        g_fk.coord_mode = 1;
        ++p;
    } else {
        g_fk.coord_mode = 0;
    }
    size_t x = r.find('X', p);
    if (x == std::string::npos) {
        g_fk.x_int = g_fk.y_int = 2;
        g_fk.x_dec = g_fk.y_dec = 3;
    } else {
        size_t end = 0;
        int64_t n = std::clamp<int64_t>(read_int(r, x + 1, &end), 0, 999);
        g_fk.x_int = static_cast<int>(n / 10);
        g_fk.x_dec = static_cast<int>(n % 10);
        size_t y = r.find('Y', end);
        if (y == std::string::npos) {
            g_fk.y_int = g_fk.x_int;
            g_fk.y_dec = g_fk.x_dec;
        } else {
            n = std::clamp<int64_t>(read_int(r, y + 1, nullptr), 0, 999);
            g_fk.y_int = static_cast<int>(n / 10);
            g_fk.y_dec = static_cast<int>(n % 10);
        }
    }
    g_fk.pow_x = std::pow(10.0, g_fk.x_int + g_fk.x_dec);
    g_fk.pow_y = std::pow(10.0, g_fk.y_int + g_fk.y_dec);

    if (g_fk.fmt_auto && g_fk.target == -1 && g_fk.coord_mode == 1) {
        const int tx = axis_target(g_fk.x_int, g_fk.x_dec);
        const int ty = axis_target(g_fk.y_int, g_fk.y_dec);
        int t = -1;
        if (tx >= 0 && ty >= 0)
            t = tx % 10 > ty % 10 ? tx : ty;
        else
            t = tx >= 0 ? tx : ty;
        if (t >= 0 && g_fk.retry > 0) {
            int d = std::max(0, t % 10 - g_fk.retry);
            t = (8 - d) * 10 + d;
        }
        g_fk.target = t;
        g_fk.saved_target = t;
    }

    g_fk.factor_x = g_fk.factor_y = 0;
    g_fk.addend_x = g_fk.addend_y = 0;
    if (g_fk.target >= 1) {
        const int ti = g_fk.target / 10;
        const int td = g_fk.target % 10;
        const int dx = g_fk.x_dec - td;
        const int dy = g_fk.y_dec - td;
        if (ti == 0 && dx <= 0 && dy <= 0) {
            g_fk.target = -1;
        } else {
            ++g_fk.reasons;
            auto setup = [](int d, int32_t* factor, int32_t* addend) {
                const int f = ten_to(std::abs(d));
                *addend = f / 2;
                *factor = d > 0 ? -f : f;
            };
            setup(dx, &g_fk.factor_x, &g_fk.addend_x);
            setup(dy, &g_fk.factor_y, &g_fk.addend_y);
            g_fk.x_dec = g_fk.y_dec = td;
            const int ints = ti != 0 ? ti : std::max(g_fk.x_int, g_fk.y_int);
            g_fk.x_int = g_fk.y_int = ints;
            const std::string digits = std::to_string(ti) + std::to_string(td);
            for (char letter : {'X', 'Y'}) {
                size_t at = copy.find(letter);
                if (at != std::string::npos) copy.replace(at + 1, std::min<size_t>(2, copy.size() - at - 1), digits);
            }
        }
    }
    emit_line(copy);
}

void parameter_record() {
    if (g_pass.prev_data) new_block();
    const std::string& r = g_fk.record;
    if (starts(r, "%ADD"))
        aperture_definition();
    else if (starts(r, "%AM"))
        macro_definition();
    else if (starts(r, "%FS"))
        format_statement();
    else
        emit_line(r);
    g_pass.prev_data = false;
}

void region_begin() {
    g_fk.in_region = true;
    g_fk.count = -1;
    g_fk.contour_line = g_fk.src_line;
    g_pass.start_pending = false;
    if (g_fk.rewrite && g_fk.debug_poly) fendrak_emit("G04 XY BEGIN XY *\n");
}

void region_end() {
    g_fk.in_region = false;
    if (g_fk.count > 0) {
        fendrak_write_polygon(g_fk.points, &g_fk.count, 1);
        if (g_fk.overflow) return;
        if (g_fk.rewrite && g_fk.debug_poly) fendrak_emit("G04 XY END XY *\n");
    }
    g_fk.count = 0;
}

// The D handling of an ordinary data record.
void d_handling() {
    std::string& r = g_fk.record;
    int64_t d = 0;
    const bool has_d = first_d(r, &d);
    const bool collecting = g_fk.count != 0;
    if (!has_d) {
        if (collecting) {
            collect_point();
        } else {
            pass_data();
        }
        return;
    }
    if (d < 10) {
        dcode_checks(d);
        if (!collecting) {
            pass_data();
            return;
        }
        if (d == 3) {
            // A region has no flash: the engine leaves it out, its point too, and says so. The
            // points so far go out as the region's head and the rest of the region passes
            // through, the flash in its place, as after an arc.
            fendrak_write_polygon(g_fk.points, &g_fk.count, 0);
            g_fk.count = 0;
            if (g_fk.overflow) return;
            const int64_t x = g_fk.cur_x, y = g_fk.cur_y;
            pass_data();
            g_fk.cur_x = x;
            g_fk.cur_y = y;
            return;
        }
        if (d == 2 && g_fk.count > 0) {
            if (g_fk.rewrite && g_fk.debug_poly) fendrak_emit("G04 XY INTR XY *\n");
            fendrak_write_polygon(g_fk.points, &g_fk.count, 1);
            if (g_fk.overflow) return;
            if (g_fk.rewrite && g_fk.debug_poly) fendrak_emit("G04 XY BEGIN XY *\n");
            g_fk.count = -1;
            g_fk.contour_line = g_fk.src_line;
        }
        if (d == 2) g_pass.start_pending = false;
        collect_point();
        // A D02 that does not move starts the next contour where it stands, as one that moves does.
        if (d == 2 && g_fk.count == -1) g_pass.start_pending = true;
        return;
    }
    if (!dcode_in_table(d)) {
        fendrak_abandon("dcode D%lld is outside 0 to %d.", static_cast<long long>(d), kFkDcodes - 1);
        return;
    }
    const int out = g_fk.map[static_cast<size_t>(d)];
    const size_t dpos = r.find('D');
    g_fk.cur_macro = 0;
    g_fk.cur_zero = 0;
    if (g_fk.macro_dcodes.empty()) {
        if (g_fk.used[static_cast<size_t>(out)] == -1) g_fk.cur_zero = out;
    } else if (std::find(g_fk.macro_dcodes.begin(), g_fk.macro_dcodes.end(), out) != g_fk.macro_dcodes.end()) {
        g_fk.cur_macro = out;
    }
    std::string& line = g_fk.outbuf;
    line.assign(r, 0, dpos + 1);
    fendrak_append_number(line, out, 0, false);
    line.push_back('*');
    emit_line(line);
}

bool is_arc(const std::string& r) {
    if (starts(r, "G02") || starts(r, "G03") || starts(r, "G2")) return true;
    return starts(r, "G3") && !(r.size() > 2 && (r[2] == '6' || r[2] == '7'));
}

// The interpolation and quadrant codes a record begins with: "G75*", "G75G03*",
// "G75G03X...", "G01G03X...". Of its interpolation codes the last holds, as in
// the readers; quadrant is the last quadrant code, 0 without one.
struct LeadModes {
    bool circular = false;
    int interp = 0;  // 0 none, 1 linear (G01, G10, G11, G12, G60), 2 or 3
    int quadrant = 0;
    bool alone = false;  // nothing but the codes
};

LeadModes lead_modes(const std::string& r) {
    LeadModes m;
    size_t p = 0;
    while (p < r.size() && r[p] == 'G') {
        size_t end = 0;
        const int64_t g = read_int(r, p + 1, &end);
        if (end == p + 1 || r[p + 1] == '-' || r[p + 1] == '+') return {};
        if (g == 2 || g == 3)
            m.interp = static_cast<int>(g);
        else if (g == 1 || g == 10 || g == 11 || g == 12 || g == 60)
            m.interp = 1;
        else if (g == 74 || g == 75)
            m.quadrant = static_cast<int>(g);
        else
            return {};
        p = end;
    }
    m.circular = m.interp >= 2;
    m.alone = p > 0 && p + 1 == r.size() && r[p] == '*';
    return m;
}

// A draw with no code of its own, in the interpolation in force: X or Y, and D01 or no D.
bool modal_draw(const std::string& r) {
    if (r.empty() || r[0] == 'G' || r.find_first_of("XY") == std::string::npos) return false;
    int64_t d = 0;
    return !first_d(r, &d) || d == 1;
}

// An arc inside a collection writes the contour so far as an open region; the
// arc and the rest of the region follow as they stand.
// A circular mode set before the contour is written again: the contour's own
// G01 has taken it away.
void arc_ends_collection(int restore = 0) {
    if (g_fk.rewrite && g_fk.debug_poly) fendrak_emit("G04 XY CIRCULAR - END COLLECTION XY *\n");
    fendrak_write_polygon(g_fk.points, &g_fk.count, 0);
    g_fk.count = 0;
    if (g_fk.overflow) return;
    if (restore != 0) emit_line(restore == 2 ? "G02*" : "G03*");
    pass_data();
    checks_below_4();
}

void data_record() {
    const std::string& r = g_fk.record;
    if (r.size() >= 2 && (r[0] == 'G' || r[0] == 'g') && (r[1] == '4' || (r.size() >= 3 && r[1] == '0' && r[2] == '4'))) {
        emit_line(r);
        return;
    }
    const LeadModes modes = lead_modes(r);
    const int interp = g_pass.interp;
    if (modes.interp != 0) g_pass.interp = modes.interp;
    if (g_fk.count == 0) {
        // Nothing to collect into: the record is handled below.
    } else if (modes.circular) {
        // A circular mode, alone or with the arc's coordinates, ends the
        // collection as an arc does; the record goes out with its codes.
        arc_ends_collection();
        return;
    } else if (interp >= 2 && modes.interp == 0 && modal_draw(r)) {
        arc_ends_collection(interp);
        return;
    } else if (modes.quadrant != 0) {
        // The contour goes out only when it ends: a quadrant mode met inside it
        // is written now, before the contour and every piece of it, and a point
        // of the record is collected as ever. (Each piece begins with its own
        // G01, which stands for a linear mode.)
        if (modes.alone) {
            emit_line(r);
            return;
        }
        emit_line(modes.quadrant == 74 ? "G74*" : "G75*");
    }
    if (starts(r, "G1") || starts(r, "G01")) {
        if (g_fk.count != 0) {
            collect_point();
            return;
        }
        pass_data();
        checks_below_4();
        return;
    }
    if (g_fk.count != 0 && is_arc(r)) {
        arc_ends_collection();
        return;
    }
    if (starts(r, "G36") && g_fk.count == 0) {
        region_begin();
    } else if (starts(r, "G37") && g_fk.count != 0) {
        region_end();
        if (g_fk.overflow) return;
    } else {
        // A "G37" after an arc ended the collection closes the region too.
        if (starts(r, "G37")) g_fk.in_region = false;
        d_handling();
        if (g_fk.overflow || g_fk.abandoned) return;
    }
    if (!g_pass.prev_data) {
        if (cur_block().has_dcodes) ++g_pass.group;
        new_block();
    }
    g_pass.prev_data = true;
}

void end_of_input() {
    new_block();
    cur_block().end_offset = g_fk.offset;
    g_fk.block_count = static_cast<int>(g_fk.blocks.size()) - 1;
    if (g_fk.debug) fendrak_log_blocks();
}

// The line map begins with its format's name and the input's path (its length first, so
// that any byte may stand in it). Without it the copy's lines name themselves: nothing fails.
void open_lines() {
    g_fk.copy_line = g_fk.mapped_copy = g_fk.mapped_src = g_fk.src_line = g_fk.line = 1;
    g_fk.line_begun = false;
    if (!g_fk.rewrite || g_fk.lines_path.empty()) return;
    g_fk.lines = std::fopen(g_fk.lines_path.c_str(), "wb");
    if (g_fk.lines == nullptr) return;
    std::fprintf(g_fk.lines, "%s\n%zu %s\n", kFkLinesFormat, g_fk.input_path.size(), g_fk.input_path.c_str());
}

void close_lines() {
    if (g_fk.lines == nullptr) return;
    const bool failed = std::ferror(g_fk.lines) != 0;
    if (std::fclose(g_fk.lines) != 0 || failed) std::remove(g_fk.lines_path.c_str());
    g_fk.lines = nullptr;
}

void close_output() {
    close_lines();
    if (g_fk.out == nullptr) return;
    flush_output();
    if (std::fclose(g_fk.out) != 0) output_failed();
    g_fk.out = nullptr;
}

constexpr int kRecordsPerCancelCheck = 4096;

int run_pass() {
    g_fk.reasons = 0;
    g_fk.factor_x = g_fk.factor_y = 0;
    g_fk.cur_x = g_fk.cur_y = 0;
    g_fk.count = 0;
    g_fk.out_failed = false;
    g_pass = {};
    if (g_fk.rewrite) {
        g_fk.out = std::fopen(g_fk.rewrite_path.c_str(), "wb");
        if (g_fk.out == nullptr) {
            output_failed();
            fendrak_abandon("could not create output file %s.", g_fk.rewrite_path.c_str());
            return -1;
        }
        g_fk.pending.clear();
        g_fk.pending.reserve(kFkOutputBuffer + kFkOutputBuffer / 4);
        std::fputs("Decode Groups/Translations:\n", g_fk.log);
    }
    open_lines();
    g_fk.points.clear();
    g_fk.points.reserve(kFkPointStart);
    new_block();
    int unchecked = 0;
    for (;;) {
        cur_block().end_offset = g_fk.offset;
        // Inside the engine a Cancel must not wait for the whole of a long file.
        if (++unchecked == kRecordsPerCancelCheck) {
            unchecked = 0;
            if (platform::interrupt_pending()) {
                fendrak_abandon("cancelled.");
                break;
            }
        }
        if (fendrak_read_record() != 0) break;
        g_fk.src_line = g_fk.record_line;
        if (g_fk.record[0] == '%')
            parameter_record();
        else
            data_record();
        if (g_fk.out_failed) fendrak_abandon("could not write output file %s.", g_fk.rewrite_path.c_str());
        if (g_fk.abandoned) break;
        if (g_fk.overflow) {
            g_fk.points = {};
            close_output();
            fendrak_reset();
            return 0;
        }
        if (g_fk.blocks.size() >= g_fk.block_capacity) {
            g_fk.block_capacity *= 2;
            g_fk.blocks.reserve(g_fk.block_capacity);
        }
    }
    if (!g_fk.abandoned && g_fk.record_errors > 0)
        fendrak_abandon("the rest of the input after an over-long record would be lost.");
    end_of_input();
    close_output();
    if (g_fk.out_failed && !g_fk.abandoned) fendrak_abandon("could not write output file %s.", g_fk.rewrite_path.c_str());
    g_fk.points = {};
    if (g_fk.abandoned) return -1;
    return g_fk.reasons < 2 ? -1 : 0;
}

}  // namespace

void fendrak_emit(std::string_view text) {
    if (g_fk.out == nullptr) return;
    for (size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
        begin_line();
        g_fk.pending.append(text.data(), nl);
        end_line();
    }
    if (text.empty()) return;
    begin_line();
    pend(text);
}

void fendrak_append_number(std::string& out, int64_t v, int width, bool strip) {
    char buf[32];
    char* const end = buf + sizeof buf;
    char* p = end;
    // Unsigned, so that even the most negative value has its digits.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    while (u >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs.data() + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs.data() + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    const size_t digits = static_cast<size_t>(end - p);
    const size_t zeros = width > 0 && static_cast<size_t>(width) > digits ? static_cast<size_t>(width) - digits : 0;
    size_t keep = digits;
    if (strip) {
        while (keep > 0 && p[keep - 1] == '0') --keep;
    }
    // Stripping reaches the leading zeros only when every digit is a zero.
    const size_t lead = keep == 0 ? 0 : zeros;
    if (v < 0) out.push_back('-');
    out.append(lead, '0');
    out.append(p, keep);
}

int64_t fendrak_read_value(const std::string& rec, size_t p, double pow10, size_t* end) {
    int digits = 0;
    size_t e = p;
    int64_t v = read_int(rec, p, &e, &digits);
    if (end) *end = e;
    if (g_fk.zero_mode != 2) return v;
    const double scaled = std::round(static_cast<double>(v) * pow10 / std::pow(10.0, digits));
    if (!(scaled > -9.0e18)) return -kValueCap;
    if (!(scaled < 9.0e18)) return kValueCap;
    return static_cast<int64_t>(scaled);
}

int64_t fendrak_convert(int64_t v, int32_t factor, int32_t addend) {
    v = std::clamp(v, -kValueCap, kValueCap);
    if (factor > 0) {
        // Saturate rather than wrap; such a value is an overflow either way.
        if (v > kValueCap / factor) return kValueCap;
        if (v < -kValueCap / factor) return -kValueCap;
        return v * factor;
    }
    if (factor < 0) return (v > 0 ? v + addend : v - addend) / (-static_cast<int64_t>(factor));
    return v;
}

int fendrak_alloc_dcode(int n) {
    if (n < 0 || n >= kFkDcodes) return -1;
    if (g_fk.used[static_cast<size_t>(n)] == 0) {
        g_fk.map[static_cast<size_t>(n)] = n;
        g_fk.used[static_cast<size_t>(n)] = n;
        return n;
    }
    for (int m = 10; m < kFkDcodes; ++m) {
        if (g_fk.used[static_cast<size_t>(m)] == 0) {
            g_fk.map[static_cast<size_t>(n)] = m;
            g_fk.used[static_cast<size_t>(m)] = m;
            return m;
        }
    }
    return -1;
}

bool fendrak_beyond_target(int64_t v) {
    // Written with a T, a number of more digits than the format's reads as another one.
    if (g_fk.zero_mode != 2 && g_fk.zero_mode != 0) return false;
    int64_t limit = 1;
    for (int k = g_fk.x_int + g_fk.x_dec; k > 0 && limit <= kValueCap; --k) limit *= 10;
    return v >= limit || v <= -limit;
}

void fendrak_target_overflow() {
    if (g_fk.fmt_auto) {
        g_fk.overflow = true;
        ++g_fk.retry;
        return;
    }
    fendrak_abandon("coordinate beyond the %d.%d format.", g_fk.x_int, g_fk.x_dec);
}

void fendrak_reformat_coords(const FendrakXyRead& xy) {
    const std::string& r = g_fk.record;
    std::string& out = g_fk.outbuf;
    out.clear();
    const int width = g_fk.x_int + g_fk.x_dec;
    size_t pos = 0;
    bool started = false;
    for (char letter : {'X', 'Y', 'I', 'J'}) {
        const bool x_axis = letter == 'X' || letter == 'I';
        // X and Y are found and read as the point update found them.
        const bool read = letter == 'X' || letter == 'Y';
        const size_t at = !read ? r.find(letter, pos) : x_axis ? xy.x_at : xy.y_at;
        if (at == std::string::npos) continue;
        if (!started) {
            out.assign(r, 0, at);
            started = true;
        }
        size_t end = at + 1;
        int64_t v = 0;
        if (read) {
            v = x_axis ? xy.x : xy.y;
            end = x_axis ? xy.x_end : xy.y_end;
        } else {
            v = fendrak_read_value(r, at + 1, x_axis ? g_fk.pow_x : g_fk.pow_y, &end);
        }
        v = fendrak_convert(v, x_axis ? g_fk.factor_x : g_fk.factor_y, x_axis ? g_fk.addend_x : g_fk.addend_y);
        if (fendrak_beyond_target(v)) {
            fendrak_target_overflow();
            return;
        }
        out.push_back(letter);
        fendrak_append_number(out, v, width, g_fk.zero_mode == 2);
        pos = end;
    }
    if (!started)
        out = r;
    else
        out.append(r, pos);
}

void fendrak_reset() {
    if (g_fk.fmt_auto && g_fk.coord_mode == 1) g_fk.target = -1;
    g_fk.index = 0;
    g_fk.offset = 0;
    g_fk.line = g_fk.record_line = 1;
    if (g_fk.in != nullptr) std::rewind(g_fk.in);
    (void)fendrak_fill_buffer();
    g_fk.blocks.clear();
    g_fk.block_dcodes.clear();
    g_fk.block_count = 0;
}

int fendrak_scan() {
    try {
        return run_pass();
    } catch (const std::bad_alloc&) {
        g_fk.points = {};
        close_output();
        fendrak_abandon("out of memory.");
        return -1;
    }
}

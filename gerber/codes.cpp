// Gerber codes and parameter blocks: the modal effects of G, D and M codes and of AS, LP, MI, SR;
// FS and MO only noted.
#include "gerber/codes.h"

#include <cmath>
#include <cstring>
#include <string>

#include "gerber/blocks.h"
#include "gerber/numtext.h"

ParamChanges g_param_changes;
StepRepeat* g_step_repeat = &g_param_changes.step_repeat;
int32_t* g_polarity = &g_param_changes.polarity;

namespace {

bool one_axis_mirrored() { return g_reader.x_sign + g_reader.y_sign == 0; }

void set_linear(int32_t percent) {
    g_gerber_block.interpolation = kLinear;
    g_reader.scale_percent = percent;
}

int param_as(const char* t, int len) {
    if (len >= 5 && t[2] == 'A' && t[4] == 'B') SetAxisSwap(t[3] == 'Y');
    return 0;
}

int param_lp(const char* t, int len) {
    g_param_changes.polarity = 1;
    if (len >= 3 && t[2] == 'C') g_param_changes.polarity = 0;
    if (len >= 3 && t[2] == 'D') g_param_changes.polarity = 1;
    g_param_changes.polarity_changed = 1;
    return 0;
}

// An axis the statement leaves out is not mirrored: %MIA1*% mirrors X alone, as %MIA1B0*% does.
int param_mi(const char* t, int len) {
    int x = 1, y = 1;
    bool axis = false;
    for (int i = 2; i + 1 < len; ++i) {
        if (t[i] != 'A' && t[i] != 'B') continue;
        (t[i] == 'A' ? x : y) = t[i + 1] == '1' ? -1 : 1;
        axis = true;
    }
    if (axis) {
        g_reader.x_sign = x;
        g_reader.y_sign = y;
    }
    return 0;
}

// The text behind letter (the first one after the SR), up to the next X, Y, I or J.
const char* sr_field(const char* t, int len, char letter, char* out, int out_size) {
    for (int i = 2; i < len; ++i) {
        if (t[i] != letter) continue;
        int n = 0;
        for (int k = i + 1; k < len && n < out_size - 1; ++k) {
            char c = t[k];
            if (c == 'X' || c == 'Y' || c == 'I' || c == 'J') break;
            out[n++] = c;
        }
        out[n] = 0;
        return out;
    }
    return nullptr;
}

int param_sr(const char* t, int len) {
    StepRepeat& sr = g_param_changes.step_repeat;
    sr = StepRepeat{};
    g_param_changes.step_repeat_changed = 1;
    char field[64];
    if (sr_field(t, len, 'X', field, sizeof field)) sr.x_count = ParseInt32(field);
    if (sr_field(t, len, 'Y', field, sizeof field)) sr.y_count = ParseInt32(field);
    if (sr_field(t, len, 'I', field, sizeof field)) sr.i_step = RoundHalfAway(ParseDecimal(field) * g_dec_scale);
    if (sr_field(t, len, 'J', field, sizeof field)) sr.j_step = RoundHalfAway(ParseDecimal(field) * g_dec_scale);
    return 1;
}

// Format and unit statements change nothing: the aperture file sets the reader. What of
// them the reader takes otherwise is noted for the layer's warning.
constexpr int kNoteTextMax = 60;

bool one_of(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

int reader_whole_digits() {
    int n = 0;
    for (int32_t s = g_int_scale; s >= 10; s /= 10) ++n;
    return n;
}

// Whether the digit pair behind the first letter of an axis reads otherwise; an axis the
// statement does not give asks for nothing.
bool axis_differs(const char* t, int from, int end, char letter) {
    for (int k = from; k + 2 < end; ++k) {
        if (t[k] != letter) continue;
        const char w = t[k + 1], d = t[k + 2];
        if (w < '0' || w > '9' || d < '0' || d > '9') return false;
        const int whole = w - '0', decimals = d - '0';
        // Omitted leading zeros leave the integer digits without effect; padded trailing ones do not.
        return decimals != g_dec_digits ||
               (g_zero_pad == 1 && whole + decimals != reader_whole_digits() + g_dec_digits);
    }
    return false;
}

int param_fs(const char* t, int len) {
    FormatNote& note = g_reader.format_note;
    if (!note.format.empty() && !note.digits_format.empty()) return 0;
    int end = len;
    if (end > 0 && (t[end - 1] == '*' || t[end - 1] == '%')) --end;
    char zeros = 'L', notation = 'A';
    int i = 2;
    for (; i < end && one_of(t[i], "LTDAI"); ++i) {
        if (t[i] == 'A' || t[i] == 'I')
            notation = t[i];
        else
            zeros = t[i];
    }
    int bits = 0;
    if (axis_differs(t, i, end, 'X') || axis_differs(t, i, end, 'Y')) bits |= kNoteDigits;
    if ((zeros == 'T' && g_zero_pad != 1) || (zeros == 'L' && g_zero_pad == 1)) bits |= kNoteZeros;
    if ((notation == 'I') != (g_default_absolute == 0)) bits |= kNoteNotation;
    if (bits == 0) return 0;
    const std::string text =
        "%" + std::string(t, static_cast<std::size_t>(end < kNoteTextMax ? end : kNoteTextMax)) + "*%";
    if (note.format.empty()) {
        note.format = text;
        note.differs = bits;
    }
    if ((bits & ~kNoteNotation) != 0 && note.digits_format.empty()) {
        note.digits_format = text;
        note.digits_differs = bits;
    }
    return 0;
}

// unit: 0 inch, 1 mm, as the file states it in text.
void note_units(int unit, const char* text) {
    FormatNote& note = g_reader.format_note;
    if (note.units.empty() && unit != g_default_units) note.units = text;
}

int param_mo(const char* t, int len) {
    if (len < 4) return 0;
    if (t[2] == 'M' && t[3] == 'M') note_units(1, "%MOMM*%");
    if (t[2] == 'I' && t[3] == 'N') note_units(0, "%MOIN*%");
    return 0;
}

struct ParamRow {
    char name[3];
    int (*apply)(const char* text, int len);
};
constexpr ParamRow kParams[] = {
    {"AS", param_as},
    {"FS", param_fs},
    {"LP", param_lp},
    {"MI", param_mi},
    {"MO", param_mo},
    {"SR", param_sr},
};

// Wrapping absolute value: INT32_MIN stays itself, as 32-bit hardware gives it.
int32_t wabs(int32_t v) { return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }
int32_t wneg(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

}  // namespace

void ResetParamChanges() {
    g_param_changes = ParamChanges{};
    g_step_repeat = &g_param_changes.step_repeat;
    g_polarity = &g_param_changes.polarity;
}

int ApplyGcode(int32_t code) {
    GerberBlock& b = g_gerber_block;
    if (IsCommentCode(code)) {
        (void)SkipPastChar('*');
        return 0;
    }
    switch (code) {
    case 1: set_linear(100); return 0;
    case 2: case 20: case 21:
        b.interpolation = one_axis_mirrored() ? kCounterClockwise : kClockwise;
        return 0;
    case 3: case 30: case 31:
        b.interpolation = one_axis_mirrored() ? kClockwise : kCounterClockwise;
        return 0;
    case 10: set_linear(1000); return 0;
    case 11: set_linear(10); return 0;
    case 12: set_linear(1); return 0;
    case 36: case 37: return 0;
    case 54: b.action |= kActionG54; return 0;
    case 60: set_linear(10000); return 0;
    // Contour text converts by these; Gerber coordinates stay in the aperture file's unit.
    case 70: g_reader.units = 0; note_units(0, "G70"); return 0;
    case 71: g_reader.units = 1; note_units(1, "G71"); return 0;
    case 74: b.multi_quadrant = 0; return 0;
    case 75: b.multi_quadrant = 1; return 0;
    case 90: g_reader.incremental = 0; g_reader.format_note.own_notation = true; return 0;
    case 91: g_reader.incremental = 1; g_reader.format_note.own_notation = true; return 0;
    default: return 1;
    }
}

int ApplyDcode(int32_t code) {
    switch (code) {
    case 1: g_gerber_block.action = kActionDraw; return 0;
    case 2: g_gerber_block.action = kActionMove; return 0;
    case 3: g_gerber_block.action = kActionFlash; return 0;
    default: return 1;
    }
}

int ApplyMcode(int32_t code) {
    if (code == 0 || code == 1 || code == 2 || code == 30) {
        EndInput();
        g_gerber_block.action = kActionMove;
        return 0;
    }
    return 1;
}

int ApplyParam(const char* text, int len) {
    if (!text || len < 2) return 0;
    for (const ParamRow& row : kParams)
        if (text[0] == row.name[0] && text[1] == row.name[1]) return row.apply(text, len);
    return 0;
}

int ReadParamBlock(ParamSubBlockFn apply, void* ctx) {
    ReaderState& r = g_reader;
    if (!r.param_buf) return 0;
    char* buf = reinterpret_cast<char*>(r.param_buf.get());
    int result = 0;
    r.param_len = 0;
    for (;;) {
        int c = NextInputChar();
        if (c < 0) break;
        buf[r.param_len++] = static_cast<char>(c);
        if (c == '*' || c == '%') {
            buf[r.param_len] = 0;
            if (apply != nullptr ? apply(buf, r.param_len, ctx) : ApplyParam(buf, r.param_len)) result = 1;
            r.param_len = 0;
            if (c == '%') break;
        } else if (r.param_len >= kParamBufSize - 1) {
            r.param_len = 0;  // an overlong sub-block is dropped; the rest reads as blocks
            break;
        }
    }
    return result;
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The turn from s to e about c in the arc's sense, 0 to just under a whole turn.
double sweep_about(double cx, double cy, const GerberBlock& b) {
    const double a0 = std::atan2(b.start_y - cy, b.start_x - cx), a1 = std::atan2(b.end_y - cy, b.end_x - cx);
    double t = b.interpolation == kCounterClockwise ? a1 - a0 : a0 - a1;
    if (t < 0.0) t += kTwoPi;
    return t;
}

}  // namespace

void ApplySingleQuadrant() {
    GerberBlock& b = g_gerber_block;
    int32_t i = wabs(b.arc_i), j = wabs(b.arc_j);
    bool neg_i, neg_j;
    if (b.interpolation == kCounterClockwise) {
        neg_i = b.end_y > b.start_y || (b.end_y == b.start_y && b.end_x > b.start_x);
        neg_j = b.end_x < b.start_x || (b.end_x == b.start_x && b.end_y > b.start_y);
    } else {
        neg_i = b.end_y < b.start_y || (b.end_y == b.start_y && b.end_x < b.start_x);
        neg_j = b.end_x > b.start_x || (b.end_x == b.start_x && b.end_y < b.start_y);
    }
    // The move alone misjudges an arc that crosses an axis. Of the four centres, the one whose
    // arc turns at most a quarter and ends nearest its circle, as the Gerber readers take it;
    // a few units of slack at the radius keep a rounded quarter. No centre fits (or the arc
    // ends where it starts): the signs of the move.
    const double di = std::fabs(static_cast<double>(i)), dj = std::fabs(static_cast<double>(j));
    const double radius = std::hypot(di, dj);
    if (radius > 0.0 && (b.end_x != b.start_x || b.end_y != b.start_y)) {
        const double limit = kTwoPi / 4.0 + 1e-6 + 3.0 / radius;
        double best = -1.0;
        for (const int si : {1, -1})
            for (const int sj : {1, -1}) {
                const double cx = b.start_x + si * di, cy = b.start_y + sj * dj;
                if (sweep_about(cx, cy, b) > limit) continue;
                const double miss = std::fabs(std::hypot(b.end_x - cx, b.end_y - cy) - radius);
                if (best < 0.0 || miss < best) {
                    best = miss;
                    neg_i = si < 0;
                    neg_j = sj < 0;
                }
            }
    }
    b.arc_i = neg_i ? wneg(i) : i;
    b.arc_j = neg_j ? wneg(j) : j;
}

// Contour-text input: header units, then one keyword line per contour point, delivered as blocks.
#include "gerber/contour.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

#include "gerber/blocks.h"
#include "gerber/numtext.h"
#include "services/numfmt.h"

namespace {

// Indexes into g_msk_keywords, so the order must match that array; the static_assert checks two
// entries. keyword_index returns these values.
enum MskKey : int {
    kFilled, kEmpty, kOpen, kEndCC, kEndOC, kConnPnt, kArc, kCenter, kHole, kCircle, kEndCir, kLayerName,
};
constexpr int kMskKeywordCount = 12;
constexpr std::array<const char*, kMskKeywordCount> g_msk_keywords = {
    "Filled", "Empty", "Open", "End_CC", "End_OC", "Conn_Pnt", "Arc", "Center", "Hole", "Circle", "End_Cir",
    "Layer_Name",
};
static_assert(g_msk_keywords[kLayerName][0] == 'L' && g_msk_keywords[kEndCir][4] == 'C');

// A unit code read from header line kMskUnitLine, with how many inches and how many millimetres
// one value unit is.
struct UnitRow {
    int code;
    double to_inch;
    double to_mm;
};
constexpr std::array<UnitRow, 7> kUnits = {{
    {1, 0.001, 0.0254},
    {2, 1.0, 25.4},
    {3, 1.0 / 25400.0, 0.001},
    {4, 1.0 / 25.4, 1.0},
    {5, 1.0 / 2.54, 10.0},
    {6, 1.0 / 0.0254, 1000.0},
    {7, 12.0, 304.8},
}};

// Carried between ReadMskPoint calls. The start point lets a contour close or a circle be drawn,
// the last point anchors arc centre offsets, and pending holds a step to deliver on the next call.
struct ContourState {
    double factor = 1.0;  // file units per value unit
    int32_t start_x = 0, start_y = 0;
    int32_t last_x = 0, last_y = 0;
    int pending = 0;  // 0 none, 1 closing draw, -1 full circle
    int32_t pending_radius = 0;
    // Set by End_Cir so that the next End_CC or End_OC line is skipped once. Filled, Empty, Open
    // and Arc lines clear it.
    int circle_flag = 0;
};
ContourState g_contour;

bool printable(char c) { return c >= 0x21 && c <= 0x7E; }

// The token runs up to '=', a non-printable character or the end. Only an exact, whole-length
// match counts, so "Arcs" matches nothing. rest points at where the token stopped.
int keyword_index(const char* line, const char** rest) {
    const char* p = line;
    while (*p && *p != '=' && printable(*p)) ++p;
    *rest = p;
    const std::size_t len = static_cast<std::size_t>(p - line);
    for (int i = 0; i < kMskKeywordCount; ++i)
        if (std::strlen(g_msk_keywords[static_cast<std::size_t>(i)]) == len &&
            std::strncmp(g_msk_keywords[static_cast<std::size_t>(i)], line, len) == 0)
            return i;
    return -1;
}

// The values behind the next two '='; false when the line lacks either.
bool two_values(const char* rest, double* a, double* b) {
    // The values come from behind the first and second '=' of the line, in that order.
    const char* e1 = std::strchr(rest, '=');
    if (!e1) return false;
    const char* e2 = std::strchr(e1 + 1, '=');
    if (!e2) return false;
    *a = ParseDecimal(e1 + 1);
    *b = ParseDecimal(e2 + 1);
    return true;
}

// Value units to file units, rounded half away from zero: with factor 1, -1.5 gives -2.
int32_t scaled(double v) { return RoundHalfAway(v * g_contour.factor); }

}  // namespace

// Only the text after the last '/' is checked. The extension must be exactly three letters, so
// "a.mskx" fails. A null path also sets msk_mode to 0.
int IsMskFile(const char* path) {
    int msk = 0;
    if (path) {
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        const char* dot = std::strrchr(name, '.');
        if (dot && std::strlen(dot) == 4 && std::tolower(static_cast<unsigned char>(dot[1])) == 'm' &&
            std::tolower(static_cast<unsigned char>(dot[2])) == 's' &&
            std::tolower(static_cast<unsigned char>(dot[3])) == 'k')
            msk = 1;
    }
    g_reader.msk_mode = msk;
    return msk;
}

int MskMode() { return g_reader.msk_mode; }
double MskUnitFactor() { return g_contour.factor; }

int ReadMskHeader() {
    char line[kMskLineSize];
    int code = 0;
    for (int n = 1; n <= kMskUnitLine; ++n) {
        if (ReadInputLine(line, sizeof line) < 0) return 1;
        if (n == kMskUnitLine) code = ParseInt32(line);
    }
    double f = 1.0;
    for (const UnitRow& u : kUnits)
        if (u.code == code) f = g_reader.units == 1 ? u.to_mm : u.to_inch;
    // The reset comes first because it sets factor back to 1.0.
    g_contour = {};
    g_contour.factor = f * static_cast<double>(g_dec_scale);
    for (int n = kMskUnitLine + 1; n <= kMskHeaderLines; ++n)
        if (ReadInputLine(line, sizeof line) < 0) return 1;
    return 0;
}

int ReadMskPoint(int* kind_out) {
    int dummy = 0;
    int& kind = kind_out ? *kind_out : dummy;
    GerberBlock& b = g_gerber_block;
    ContourState& c = g_contour;
    b.arc_j = 0;
    // A queued step is returned without reading input. It is either a closing draw to the contour
    // start (kMskDraw) or, for -1, a full counter-clockwise circle that ends where it starts, with
    // its centre the radius to the right.
    if (c.pending != 0) {
        b.end_x = c.start_x;
        b.end_y = c.start_y;
        b.arc_i = c.pending_radius;
        c.pending_radius = 0;
        kind = c.pending;
        c.pending = 0;
        return 0;
    }
    b.arc_i = 0;
    // An Arc line only counts for the Center line that follows it in this call.
    bool have_arc = false;
    double arc_radius = 0.0, arc_sweep = 0.0;
    char line[kMskLineSize];
    for (;;) {
        if (ReadInputLine(line, sizeof line) < 0) return -1;
        const char* rest = nullptr;
        const int key = keyword_index(line, &rest);
        // Unknown lines are skipped. A Layer_Name with a closed quoted string ends the point
        // stream with -2.
        if (key < 0) continue;
        if (key == kLayerName) {
            const char* q1 = std::strchr(rest, '"');
            if (q1 && std::strchr(q1 + 1, '"')) return -2;
            continue;
        }
        double v1 = 0.0, v2 = 0.0;
        // A keyword line without two values is skipped, Arc lines included.
        if (!two_values(rest, &v1, &v2)) continue;
        const int32_t x = scaled(v1), y = scaled(v2);
        switch (key) {
        case kFilled:
        case kEmpty:
        case kOpen:
            b.aperture = key == kFilled ? kFilledAreaIndex : key == kEmpty ? kVoidIndex : 0;
            b.end_x = x;
            b.end_y = y;
            c.start_x = x;
            c.start_y = y;
            c.circle_flag = 0;
            kind = key == kOpen ? kMskMoveD10 : kMskMove;
            break;
        case kConnPnt:
            b.end_x = x;
            b.end_y = y;
            kind = kMskDraw;
            break;
        case kEndOC:
        case kEndCC:
            if (c.circle_flag == 1) {
                c.circle_flag = 0;
                continue;
            }
            b.end_x = x;
            b.end_y = y;
            kind = kMskDraw;
            // An End_CC that stops short of the contour start queues the closing draw for the next
            // call.
            if (key == kEndCC && (x != c.start_x || y != c.start_y)) c.pending = 1;
            break;
        case kArc:
            arc_radius = v1;
            arc_sweep = fmod_trunc(v2 * M_PI / 180.0, kTwoPi);
            have_arc = true;
            c.circle_flag = 0;
            continue;
        case kCenter: {
            if (!have_arc) continue;  // no radius and sweep to draw with
            // Offsets wrap instead of overflowing. The start angle points from the centre to the
            // last point. Example: last point (1, 0), centre (0, 0), radius 1 and sweep 90 give
            // the end (0, 1), counter-clockwise.
            b.arc_i = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(c.last_x));
            b.arc_j = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(c.last_y));
            double a0 = 0.0;
            (void)ang_atan2(-static_cast<double>(b.arc_j), -static_cast<double>(b.arc_i), a0);
            const double a1 = a0 + arc_sweep;
            b.end_x = scaled(v1 + arc_radius * std::cos(a1));
            b.end_y = scaled(v2 + arc_radius * std::sin(a1));
            kind = arc_sweep >= 0.0 ? kMskCounterClockwise : kMskClockwise;
            break;
        }
        case kCircle:
        // Only the centre and the aperture are recorded here; End_Cir supplies the radius.
        case kHole:
            b.aperture = key == kCircle ? kFilledAreaIndex : kVoidIndex;
            c.start_x = x;
            c.start_y = y;
            continue;
        case kEndCir: {
            // The radius is the first value, scaled. The move goes to the circle's left-most
            // point, and the circle itself follows on the next call.
            const int32_t r = x;
            c.start_x = static_cast<int32_t>(static_cast<uint32_t>(c.start_x) - static_cast<uint32_t>(r));
            b.end_x = c.start_x;
            b.end_y = c.start_y;
            c.circle_flag = 1;
            c.pending = -1;
            c.pending_radius = r;
            kind = kMskMove;  // a move to the circle's left-most point
            break;
        }
        default:
            continue;
        }
        // The next Center line measures its offset from here.
        c.last_x = b.end_x;
        c.last_y = b.end_y;
        return 0;
    }
}

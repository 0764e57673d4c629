// The job's aperture table, shared by all layers of one conversion.
#include "tools/kelbrun/apertures.h"

#include <cmath>
#include <climits>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

namespace kelbrun {

namespace {

constexpr int kFirstDcode = 10;
// 10 + 9990 - 1 = 9999, the last D-code a job aperture may take.
constexpr int kLastDcode = kFirstDcode + kJobApertures - 1;
constexpr long kFirstBeyond = 10002;  // D10000 and D10001 are the engine's region apertures

// All table state lives here and is shared by every call until apertures_reset replaces it.
struct State {
    ApertureSettings settings;
    std::vector<JobAperture> table;
    // Maps a text key of shape and sizes, or of template or macro inputs, to its table index, so
    // equal apertures share one entry.
    std::unordered_map<std::string, int> by_key;
    int next_dcode = kFirstDcode;
    std::map<long, int> undefined;  // a layer's undefined D-code -> the D-code the data selects
    std::set<int> kept;             // the D-codes of undefined, which no aperture takes
    std::set<long> wanted;          // the numbers from D10 to D9999 that undefined_dcode met
    // Set when undefined_dcode met a number that an aperture or an earlier kept code already held.
    bool clash = false;
};

State g_state;

double rounded(double v)
{
    double p = std::pow(10.0, g_state.settings.decimals);
    // For example, at five decimals 1 / 25.4 * 25.4 comes out as exactly 1.0.
    return std::round(v * p) / p;
}

std::string num_key(double v)
{
    char tmp[40];
    // Twelve significant digits and a trailing comma keep concatenated values apart inside one
    // key.
    std::snprintf(tmp, sizeof tmp, "%.12g,", v);
    return tmp;
}

void add(const std::string& key, JobAperture ap, int& index)
{
    auto it = g_state.by_key.find(key);
    // The first definition wins, and a later one with the same key drops its own origin.
    if (it != g_state.by_key.end()) {
        index = it->second;
        return;
    }
    index = static_cast<int>(g_state.table.size());
    g_state.table.push_back(std::move(ap));
    g_state.by_key.emplace(key, index);
}

ShapeScale shape_scale(double factor)
{
    ShapeScale s;
    double p = std::pow(10.0, g_state.settings.decimals);
    // At six decimals and factor 1 this gives 1e6 output units per file unit. Sag moves from the
    // output unit into those same integer units.
    s.units = factor * p;
    s.sag = g_state.settings.sag * p;
    s.step_deg = g_state.settings.step_deg;
    return s;
}

bool on_octagon_grid(double rot)
{
    // For example, -22.5 gives k = -1, which is on the grid, while 0 gives k = -0.5, which is not.
    double k = (rot - 22.5) / 45.0;
    return std::fabs(k - std::round(k)) < 1e-9;
}

}  // namespace

void apertures_reset(const ApertureSettings& settings)
{
    // Clearing also restarts codes at D10 and drops every kept code and the clash flag.
    g_state = {};
    g_state.settings = settings;
}

std::string size_text(double v)
{
    char tmp[48];
    // Adding 0.0 turns a rounded negative zero into positive zero, so no minus sign is printed.
    std::snprintf(tmp, sizeof tmp, "%.*f", g_state.settings.decimals, rounded(v) + 0.0);
    return tmp;
}

int define_standard(char kind, const std::vector<double>& mods, double factor, const std::string& origin,
                    int& index, std::string& error)
{
    // Only a polygon's rotation may be negative.
    for (size_t i = 0; i < mods.size(); ++i) {
        // NaN and infinity are refused with the same message.
        if (!std::isfinite(mods[i]) || (mods[i] < 0.0 && !(kind == 'P' && i == 2))) {
            error = "negative aperture size";
            return 1;
        }
    }
    // Modifiers that are left out read as 0.
    auto at = [&](size_t i) { return i < mods.size() ? mods[i] : 0.0; };
    JobAperture ap;
    ap.origin = origin;
    bool flat = false;
    size_t n = mods.size();
    switch (kind) {
    case 'C':
        if (n < 1) break;
        ap.size1 = rounded(at(0) * factor);
        // A hole that is equal to or wider than the diameter, or any extra modifier, sends the
        // circle to flattening.
        if (n == 1 || (n == 2 && at(1) == 0.0)) {
            ap.shape = EngineShape::Round;
        } else if (n == 2 && at(1) < at(0)) {
            ap.shape = EngineShape::Donut;
            ap.size2 = rounded(at(1) * factor);
        } else {
            flat = true;
        }
        break;
    case 'R':
    case 'O':
        if (n < 2) break;
        ap.size1 = rounded(at(0) * factor);
        ap.size2 = rounded(at(1) * factor);
        // A non-zero hole, or more than three modifiers, flattens rectangles and obrounds.
        if (n > 2 && !(n == 3 && at(2) == 0.0)) {
            flat = true;
        } else if (kind == 'R') {
            // Sides are compared after rounding, so sides that differ only beyond the output
            // decimals still make a Square or Round.
            ap.shape = ap.size1 == ap.size2 ? EngineShape::Square : EngineShape::Rect;
        } else {
            ap.shape = ap.size1 == ap.size2 ? EngineShape::Round : EngineShape::Oblong;
        }
        break;
    case 'P':
        if (n < 2) break;
        ap.size1 = rounded(at(0) * factor);
        // With no rotation given, the rotation counts as 0, which is off the octagon grid, so the
        // polygon is flattened.
        if (at(1) == 8.0 && (n == 2 ? on_octagon_grid(0.0) : on_octagon_grid(at(2))) &&
            (n <= 3 || (n == 4 && at(3) == 0.0)))
            ap.shape = EngineShape::Octagon;
        else
            flat = true;
        break;
    default:
        error = std::string("unknown aperture template '") + kind + "'";
        return 1;
    }
    // This check runs after the switch because the short cases only break there.
    if ((kind == 'C' && n < 1) || (kind != 'C' && n < 2)) {
        error = std::string("aperture ") + kind + " with too few modifiers";
        return 1;
    }
    if (!flat) {
        // Keys on the enumerator digit and the rounded sizes, so one shape from different units or
        // origins shares an entry.
        std::string key = std::string(1, static_cast<char>('0' + static_cast<int>(ap.shape))) + ":" + num_key(ap.size1) +
                          num_key(ap.size2);
        add(key, std::move(ap), index);
    return 0;
    }
    // Flattened shapes key on the factor and raw modifiers. The lookup comes before building, so
    // equal inputs are never flattened twice.
    std::string key = std::string("S") + kind + ":" + num_key(factor);
    for (double m : mods) key += num_key(m);
    if (auto it = g_state.by_key.find(key); it != g_state.by_key.end()) {
        index = it->second;
        return 0;
    }
    ap.shape = EngineShape::Outline;
    // On failure nothing is added to the table.
    if (standard_outline(kind, mods, shape_scale(factor), ap.rings, error) != 0) return 1;
    add(key, std::move(ap), index);
    return 0;
}

int define_macro(std::string_view body, const std::vector<double>& mods, double factor, const std::string& origin,
                 int& index, std::string& error)
{
    // The body is appended last, after a '|', so modifier text cannot run into it.
    std::string key = "M:" + num_key(factor);
    for (double m : mods) key += num_key(m);
    key += "|";
    key += body;
    if (auto it = g_state.by_key.find(key); it != g_state.by_key.end()) {
        index = it->second;
        return 0;
    }
    JobAperture ap;
    ap.shape = EngineShape::Outline;
    ap.origin = origin;
    if (macro_outline(body, mods, shape_scale(factor), ap.rings, error) != 0) return 1;
    add(key, std::move(ap), index);
    return 0;
}

int fallback_aperture()
{
    int index = -1;
    JobAperture ap;
    ap.shape = EngineShape::Round;
    ap.origin = "in place of apertures that cannot draw";
    // The fixed key makes repeated calls return one entry, with the default size 0.
    add("fallback", std::move(ap), index);
    return index;
}

int use_aperture(int index, int& dcode, std::string& error)
{
    JobAperture& ap = g_state.table[static_cast<size_t>(index)];
    // A code is given only once, at first use, and never to an outline.
    if (ap.dcode == 0 && ap.shape != EngineShape::Outline) {
        while (g_state.kept.count(g_state.next_dcode) != 0) ++g_state.next_dcode;
        if (g_state.next_dcode > kLastDcode) {
            error = "more distinct apertures used in the job than the D-codes D10 to D9999 can number";
            return 1;
        }
        ap.dcode = g_state.next_dcode++;
    }
    dcode = ap.dcode;
    return 0;
}

int undefined_dcode(long code, int& dcode, std::string& error)
{
    if (auto it = g_state.undefined.find(code); it != g_state.undefined.end()) {
        dcode = it->second;
        return 0;
    }
    int kept = 0;
    // In range, the number is kept as itself only if next_dcode has not reached it and it is not
    // kept already. Otherwise the clash is recorded and a spare is sought.
    if (code >= kFirstDcode && code <= kLastDcode) {
        g_state.wanted.insert(code);
        // Below next_dcode a number is an aperture's unless it is kept.
        if (code >= g_state.next_dcode && g_state.kept.count(static_cast<int>(code)) == 0)
            kept = static_cast<int>(code);
        else
            g_state.clash = true;
    } else if (code >= kFirstBeyond && code <= INT_MAX) {
        // Numbers from D10002 up map to themselves and take no spare.
        g_state.undefined[code] = dcode = static_cast<int>(code);
        return 0;
    }
    // A spare is searched from D9999 down to next_dcode, skipping both kept numbers and numbers
    // another undefined code wanted.
    for (int k = kLastDcode; kept == 0 && k >= g_state.next_dcode; --k)
        if (g_state.kept.count(k) == 0 && g_state.wanted.count(k) == 0) kept = k;
    if (kept == 0) {
        error = "no D-code from D10 to D9999 is left for the undefined D" + std::to_string(code);
        return 1;
    }
    // Keeping the spare makes use_aperture skip it later.
    g_state.kept.insert(kept);
    g_state.undefined[code] = dcode = kept;
    return 0;
}

bool undefined_clash() { return g_state.clash; }

// The set yields the codes in ascending order.
std::vector<long> undefined_codes() { return {g_state.wanted.begin(), g_state.wanted.end()}; }

void keep_undefined(const std::vector<long>& codes)
{
    for (long code : codes) {
        // Only numbers from D10 to D9999 can be kept. Each kept number maps to itself and is
        // reserved from the table's codes.
        if (code < kFirstDcode || code > kLastDcode) continue;
        g_state.wanted.insert(code);
        g_state.kept.insert(static_cast<int>(code));
        g_state.undefined[code] = static_cast<int>(code);
    }
}

const JobAperture& job_aperture(int index) { return g_state.table[static_cast<size_t>(index)]; }

int job_aperture_count() { return static_cast<int>(g_state.table.size()); }

}  // namespace kelbrun

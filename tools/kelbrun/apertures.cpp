// The job's aperture table, shared by all layers of one conversion.
#include "tools/kelbrun/apertures.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace kelbrun {

namespace {

struct State {
    ApertureSettings settings;
    std::vector<JobAperture> table;
    std::unordered_map<std::string, int> by_key;
    int next_dcode = 10;
};

State g_state;

double rounded(double v)
{
    double p = std::pow(10.0, g_state.settings.decimals);
    return std::round(v * p) / p;
}

std::string num_key(double v)
{
    char tmp[40];
    std::snprintf(tmp, sizeof tmp, "%.12g,", v);
    return tmp;
}

void add(const std::string& key, JobAperture ap, int& index)
{
    auto it = g_state.by_key.find(key);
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
    s.units = factor * p;
    s.sag = g_state.settings.sag * p;
    s.step_deg = g_state.settings.step_deg;
    return s;
}

bool on_octagon_grid(double rot)
{
    double k = (rot - 22.5) / 45.0;
    return std::fabs(k - std::round(k)) < 1e-9;
}

}  // namespace

void apertures_reset(const ApertureSettings& settings)
{
    g_state = {};
    g_state.settings = settings;
}

std::string size_text(double v)
{
    char tmp[48];
    std::snprintf(tmp, sizeof tmp, "%.*f", g_state.settings.decimals, rounded(v) + 0.0);
    return tmp;
}

int define_standard(char kind, const std::vector<double>& mods, double factor, const std::string& origin,
                    int& index, std::string& error)
{
    // Only a polygon's rotation may be negative.
    for (size_t i = 0; i < mods.size(); ++i) {
        if (!std::isfinite(mods[i]) || (mods[i] < 0.0 && !(kind == 'P' && i == 2))) {
            error = "negative aperture size";
            return 1;
        }
    }
    auto at = [&](size_t i) { return i < mods.size() ? mods[i] : 0.0; };
    JobAperture ap;
    ap.origin = origin;
    bool flat = false;
    size_t n = mods.size();
    switch (kind) {
    case 'C':
        if (n < 1) break;
        ap.size1 = rounded(at(0) * factor);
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
        if (n > 2 && !(n == 3 && at(2) == 0.0)) {
            flat = true;
        } else if (kind == 'R') {
            ap.shape = ap.size1 == ap.size2 ? EngineShape::Square : EngineShape::Rect;
        } else {
            ap.shape = ap.size1 == ap.size2 ? EngineShape::Round : EngineShape::Oblong;
        }
        break;
    case 'P':
        if (n < 2) break;
        ap.size1 = rounded(at(0) * factor);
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
    if ((kind == 'C' && n < 1) || (kind != 'C' && n < 2)) {
        error = std::string("aperture ") + kind + " with too few modifiers";
        return 1;
    }
    if (!flat) {
        std::string key = std::string(1, static_cast<char>('0' + static_cast<int>(ap.shape))) + ":" + num_key(ap.size1) +
                          num_key(ap.size2);
        add(key, std::move(ap), index);
    return 0;
    }
    std::string key = std::string("S") + kind + ":" + num_key(factor);
    for (double m : mods) key += num_key(m);
    if (auto it = g_state.by_key.find(key); it != g_state.by_key.end()) {
        index = it->second;
        return 0;
    }
    ap.shape = EngineShape::Outline;
    if (standard_outline(kind, mods, shape_scale(factor), ap.rings, error) != 0) return 1;
    add(key, std::move(ap), index);
    return 0;
}

int define_macro(std::string_view body, const std::vector<double>& mods, double factor, const std::string& origin,
                 int& index, std::string& error)
{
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
    add("fallback", std::move(ap), index);
    return index;
}

int use_aperture(int index, int& dcode, std::string& error)
{
    JobAperture& ap = g_state.table[static_cast<size_t>(index)];
    if (ap.dcode == 0 && ap.shape != EngineShape::Outline) {
        if (g_state.next_dcode >= 10 + kJobApertures) {
            error = "more than " + std::to_string(kJobApertures) + " distinct apertures used in the job";
            return 1;
        }
        ap.dcode = g_state.next_dcode++;
    }
    dcode = ap.dcode;
    return 0;
}

const JobAperture& job_aperture(int index) { return g_state.table[static_cast<size_t>(index)]; }

int job_aperture_count() { return static_cast<int>(g_state.table.size()); }

}  // namespace kelbrun

// Whether the boundary loops of a DXF file's HATCHes close, read from the printed numbers as a
// reader takes them: each edge's ends (an arc's from its centre, radius and angles, a clockwise
// arc's angles being 360 minus the angle) against the next edge's start, the last against the first.
// Also what Inkscape's reader needs of an arc edge: it draws each the short way from its start to
// its end, takes an end on the loop's first angle (that of its first edge, 0 for a line) for a
// whole circle, and places the ends of a counter-clockwise edge mirrored about its centre. And how
// far the drawing's arcs (HATCH edges and LWPOLYLINE bulges) lie from a circle.
#pragma once
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace oracles {

struct HatchLoops {
    int hatches = 0;
    int loops = 0;
    int arc_edges = 0;
    int open_loops = 0;    // loops with a gap above the tolerance
    double max_gap = 0.0;  // the widest gap between consecutive edges
    double max_turn = 0.0;          // the widest turn of one arc edge, degrees
    int counter_clockwise_arcs = 0;  // arc edges with flag 73 1
    int ends_on_first_angle = 0;     // arc edges after a loop's first whose end is its first angle
};

// The group code and value pairs of a DXF text (CR LF or LF line ends).
inline std::vector<std::pair<int, std::string>> dxf_pairs(const std::string& text) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(text);
    std::string code, value;
    auto trim = [](std::string& s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
        std::size_t b = s.find_first_not_of(' ');
        s = b == std::string::npos ? "" : s.substr(b);
    };
    while (std::getline(in, code) && std::getline(in, value)) {
        trim(code);
        trim(value);
        out.emplace_back(std::atoi(code.c_str()), value);
    }
    return out;
}

inline HatchLoops hatch_loops(const std::string& dxf_text, double tolerance = 1e-9) {
    HatchLoops r;
    const auto pairs = dxf_pairs(dxf_text);
    struct Pt {
        double x, y;
    };
    std::size_t k = 0;
    auto number = [&](int code) {
        while (k < pairs.size() && pairs[k].first != code && pairs[k].first != 0) ++k;
        return k < pairs.size() && pairs[k].first == code ? std::atof(pairs[k++].second.c_str()) : NAN;
    };
    while (k < pairs.size()) {
        if (pairs[k].first != 0 || pairs[k].second != "HATCH") {
            ++k;
            continue;
        }
        ++r.hatches;
        ++k;
        const int n_loops = static_cast<int>(number(91));
        for (int l = 0; l < n_loops; ++l) {
            const int flags = static_cast<int>(number(92));
            if (flags & 2) continue;  // a polyline path: the engine writes none
            const int n_edges = static_cast<int>(number(93));
            std::vector<std::pair<Pt, Pt>> edges;
            double first_angle = 0.0;
            for (int e = 0; e < n_edges; ++e) {
                const int type = static_cast<int>(number(72));
                if (type == 1) {
                    const double x1 = number(10), y1 = number(20), x2 = number(11), y2 = number(21);
                    edges.push_back({{x1, y1}, {x2, y2}});
                } else {
                    const double cx = number(10), cy = number(20), rad = number(40);
                    double a0 = number(50), a1 = number(51);
                    if (e == 0) first_angle = a0;
                    const double on_first = std::remainder(a1 - first_angle, 360.0);
                    if (e > 0 && std::fabs(on_first) < 1e-13) ++r.ends_on_first_angle;
                    const bool ccw = number(73) != 0;
                    // A clockwise edge's angles are mirrored: its turn too runs from a0 up to a1.
                    double turn = std::fmod(a1 - a0, 360.0);
                    if (turn <= 0) turn += 360.0;
                    r.max_turn = std::fmax(r.max_turn, turn);
                    if (ccw) ++r.counter_clockwise_arcs;
                    if (!ccw) {
                        a0 = 360 - a0;
                        a1 = 360 - a1;
                    }
                    a0 *= M_PI / 180;
                    a1 *= M_PI / 180;
                    edges.push_back({{cx + rad * std::cos(a0), cy + rad * std::sin(a0)},
                                     {cx + rad * std::cos(a1), cy + rad * std::sin(a1)}});
                    ++r.arc_edges;
                }
            }
            ++r.loops;
            double gap = edges.empty() ? NAN : 0.0;
            for (std::size_t e = 0; e < edges.size(); ++e) {
                const Pt a = edges[e].second, b = edges[(e + 1) % edges.size()].first;
                const double g = std::hypot(a.x - b.x, a.y - b.y);
                gap = std::isnan(g) ? g : std::fmax(gap, g);
            }
            if (!(gap <= tolerance)) ++r.open_loops;
            r.max_gap = std::isnan(gap) ? gap : std::fmax(r.max_gap, gap);
        }
    }
    return r;
}

struct CircleDistance {
    int hatch_arcs = 0, bulges = 0;  // the pieces about the circle's centre
    double hatch_off = 0.0, bulge_off = 0.0;      // the widest distance of a point on them from the circle
    double hatch_turn = 0.0, bulge_turn = 0.0;  // the widest turn of one piece, degrees
};

// The HATCH arc edges and LWPOLYLINE bulges of the layer whose centre lies within r/10 of
// (cx, cy), each sampled along its arc, against the circle (cx, cy, r).
inline CircleDistance circle_distance(const std::string& dxf_text, const std::string& layer, double cx, double cy,
                                      double r) {
    CircleDistance d;
    const auto pairs = dxf_pairs(dxf_text);
    auto off = [&](double x0, double y0, double rad, double a0, double turn) {
        double w = 0.0;
        for (int k = 0; k <= 64; ++k) {
            const double a = a0 + turn * k / 64;
            w = std::fmax(w, std::fabs(std::hypot(x0 + rad * std::cos(a) - cx, y0 + rad * std::sin(a) - cy) - r));
        }
        return w;
    };
    auto near = [&](double x0, double y0) { return std::hypot(x0 - cx, y0 - cy) <= r / 10; };
    auto num = [&](std::size_t i) { return std::atof(pairs[i].second.c_str()); };
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (pairs[k].first != 0) continue;
        std::size_t at = k + 1;
        while (at < pairs.size() && pairs[at].first != 0 && pairs[at].first != 8) ++at;
        if (at >= pairs.size() || pairs[at].first != 8 || pairs[at].second != layer) continue;
        if (pairs[k].second == "HATCH") {
            for (std::size_t i = k + 1; i < pairs.size() && pairs[i].first != 0; ++i) {
                // an arc edge: 72 2, then 10 20 40 50 51 73
                if (pairs[i].first != 72 || num(i) != 2 || i + 6 >= pairs.size()) continue;
                const double x0 = num(i + 1), y0 = num(i + 2), rad = num(i + 3);
                double a0 = num(i + 4), a1 = num(i + 5);
                const bool ccw = num(i + 6) != 0;
                if (!ccw) {
                    a0 = 360 - a0;
                    a1 = 360 - a1;
                }
                double turn = std::fmod(ccw ? a1 - a0 : a0 - a1, 360.0);
                if (turn <= 0) turn += 360.0;
                if (!near(x0, y0)) continue;
                ++d.hatch_arcs;
                d.hatch_turn = std::fmax(d.hatch_turn, turn);
                d.hatch_off = std::fmax(d.hatch_off, off(x0, y0, rad, a0 * M_PI / 180, (ccw ? turn : -turn) * M_PI / 180));
            }
        } else if (pairs[k].second == "LWPOLYLINE") {
            struct V {
                double x, y, b;
            };
            std::vector<V> v;
            bool closed = false;
            for (std::size_t i = k + 1; i < pairs.size() && pairs[i].first != 0; ++i) {
                if (pairs[i].first == 70) closed = (static_cast<int>(num(i)) & 1) != 0;
                if (pairs[i].first == 10) v.push_back({num(i), 0.0, 0.0});
                if (pairs[i].first == 20 && !v.empty()) v.back().y = num(i);
                if (pairs[i].first == 42 && !v.empty()) v.back().b = num(i);
            }
            const std::size_t n = v.size();
            for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
                const V a = v[i], b = v[(i + 1) % n];
                const double len = std::hypot(b.x - a.x, b.y - a.y);
                if (a.b == 0.0 || len == 0.0) continue;
                const double th = 4 * std::atan(a.b);  // signed turn
                const double rad = len / (2 * std::sin(std::fabs(th) / 2));
                // the centre lies left of the chord for a positive bulge below a half turn
                const double h = rad * std::cos(th / 2) * (a.b > 0 ? 1 : -1);
                const double x0 = (a.x + b.x) / 2 - (b.y - a.y) / len * h, y0 = (a.y + b.y) / 2 + (b.x - a.x) / len * h;
                if (!near(x0, y0)) continue;
                ++d.bulges;
                d.bulge_turn = std::fmax(d.bulge_turn, std::fabs(th) * 180 / M_PI);
                d.bulge_off = std::fmax(d.bulge_off, off(x0, y0, rad, std::atan2(a.y - y0, a.x - x0), th));
            }
        }
    }
    return d;
}

}  // namespace oracles

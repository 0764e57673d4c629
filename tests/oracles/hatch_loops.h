// Whether the boundary loops of a DXF file's HATCHes close, read from the printed numbers as a
// reader takes them: each edge's ends (an arc's from its centre, radius and angles, a clockwise
// arc's angles being 360 minus the angle) against the next edge's start, the last against the first.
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
            for (int e = 0; e < n_edges; ++e) {
                const int type = static_cast<int>(number(72));
                if (type == 1) {
                    const double x1 = number(10), y1 = number(20), x2 = number(11), y2 = number(21);
                    edges.push_back({{x1, y1}, {x2, y2}});
                } else {
                    const double cx = number(10), cy = number(20), rad = number(40);
                    double a0 = number(50), a1 = number(51);
                    if (number(73) == 0) {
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

}  // namespace oracles

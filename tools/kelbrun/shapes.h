// Outlines of apertures that the engine has no shape for: standard apertures
// with holes, polygons and aperture macros, as simple rings of output units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelbrun {

struct Point {
    int64_t x = 0;
    int64_t y = 0;
};
using Ring = std::vector<Point>;

struct ShapeScale {
    double units = 1.0;   // output file units per aperture unit
    double sag = 0.0;     // allowed arc sag in output file units; 0 uses the step
    double step_deg = 9.0;
};

// Segments of a full circle of radius r (output units).
[[nodiscard]] int circle_segments(double r, const ShapeScale& scale);

// A standard aperture ('C', 'R', 'O' or 'P' with its modifiers) as rings
// without holes; 0, or 1 with a reason in error.
[[nodiscard]] int standard_outline(char kind, const std::vector<double>& mods, const ShapeScale& scale,
                                   std::vector<Ring>& rings, std::string& error);

// An aperture macro body (the primitives separated by '*') applied to its
// modifiers; 0, or 1 with a reason in error.
[[nodiscard]] int macro_outline(std::string_view body, const std::vector<double>& mods, const ShapeScale& scale,
                                std::vector<Ring>& rings, std::string& error);

// Area of rings in square output units (each ring counted positive).
double rings_area(const std::vector<Ring>& rings);

}  // namespace kelbrun

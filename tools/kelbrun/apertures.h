// The job's aperture table: every distinct aperture of all layers once, as an
// engine shape with a D-code of its own or as an outline to flash as regions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kelbrun/shapes.h"

namespace kelbrun {

inline constexpr int kJobApertures = 9990;  // D10 .. D9999

enum class EngineShape { Round, Donut, Square, Rect, Oblong, Octagon, Outline };

struct JobAperture {
    EngineShape shape = EngineShape::Round;
    double size1 = 0.0;  // output unit
    double size2 = 0.0;
    int dcode = 0;        // given at the first use; 0 for an outline, which has no code line
    std::vector<Ring> rings;  // Outline: relative to the flash point, output file units
    std::string origin;       // where it was first defined, for the code line's comment
};

struct ApertureSettings {
    int decimals = 6;     // of the output format
    double sag = 0.0;     // arc sag in the output unit
    double step_deg = 9.0;
};

void apertures_reset(const ApertureSettings& settings);

// A standard aperture ('C', 'R', 'O', 'P') with modifiers in its file's unit;
// factor converts that unit to the output unit. Gives the table index.
[[nodiscard]] int define_standard(char kind, const std::vector<double>& mods, double factor,
                                  const std::string& origin, int& index, std::string& error);

// A macro aperture: its body and modifiers, always flattened.
[[nodiscard]] int define_macro(std::string_view body, const std::vector<double>& mods, double factor,
                               const std::string& origin, int& index, std::string& error);

// The zero-width round aperture that draws in place of apertures the engine
// cannot draw with.
int fallback_aperture();

// The aperture's D-code, given in order of first use so that unused
// definitions take none and the codes kept for undefined D-codes are passed
// over; 0 for an outline.
[[nodiscard]] int use_aperture(int index, int& dcode, std::string& error);

// The D-code that the data selects for a layer's D-code that no aperture
// defines: the aperture file does not define it either, so the engine reports
// the use and counts it in its exit status. The layer's own number where it is free;
// past D10001 the number itself, which the engine reports too. Else a spare
// from D9999 down, and when the number was a job aperture's already,
// undefined_clash() tells that the job is to be converted again, with
// keep_undefined() first. 0, or 1 when no D-code is left.
[[nodiscard]] int undefined_dcode(long code, int& dcode, std::string& error);
// Whether a number that undefined_dcode wanted was taken.
bool undefined_clash();
// The numbers undefined_dcode met from D10 to D9999.
std::vector<long> undefined_codes();
// Keeps those numbers for undefined D-codes from the start (after apertures_reset).
void keep_undefined(const std::vector<long>& codes);

const JobAperture& job_aperture(int index);
int job_aperture_count();

// The output-unit text of a size as the aperture file writes it.
std::string size_text(double v);

}  // namespace kelbrun

// One RS-274X layer file to one data file that the engine's Gerber reader
// takes: absolute coordinates in the job's format, job-wide D-codes, flattened
// apertures flashed as regions.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kelbrun/outfile.h"

namespace kelbrun {

enum class Unit { Inch, Mm };

struct OutputFormat {
    Unit unit = Unit::Inch;
    int int_digits = 2;
    int decimals = 6;
};

OutputFormat format_for(Unit unit);

// "kelbrun: " and text as one line on the standard error (the engine's
// terminal): a terminal gets it with its control characters as '?'.
void say(const std::string& text);

// Leaves out the warnings of convert_layer: a second conversion of the job has said them once.
void quiet_warnings(bool quiet);

// Converts one layer file, or the image of it whose records start at a byte
// offset from start up to end (-1: the end of the file). The image starts as a
// file of its own, but the format, unit, apertures and macros that the images
// before it in the file define (all of them, each ended by an M02 or where the
// next begins) hold for it until it states its own. 0, or 1 with a message
// naming the file and line.
[[nodiscard]] int convert_layer(const std::string& path, const OutputFormat& fmt, OutFile& out, std::string& error,
                                int64_t start = 0, int64_t end = -1);

// The unit a file declares before its first coordinate (MO or G70/G71); 0 when found.
[[nodiscard]] int scan_unit(const std::string& path, Unit& unit);

// The integer of a coordinate word after its letter in the file's format
// ('L' leading, 'T' trailing, 'D' no zeros omitted); value in units of
// 10^-decimals. 0, or 1 for a malformed or too long number.
[[nodiscard]] int coordinate_value(std::string_view digits, int int_digits, int decimals, char zeros, int64_t& value);

}  // namespace kelbrun

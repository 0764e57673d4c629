// Numbers in aperture-file and parameter text, and rounding into 32-bit units.
#pragma once
#include <cstdint>

// The leading decimal number of text (blanks skipped; sign, digits, point,
// exponent only: "inf", "nan" and hexadecimal forms give 0 or their decimal
// start); 0 when there is none. end, when given, receives the stop position.
double ParseDecimal(const char* text, const char** end = nullptr);
// The leading integer of text (blanks skipped, optional sign), saturated to 32 bits.
int32_t ParseInt32(const char* text, const char** end = nullptr);
// Half away from zero; values beyond 32 bits saturate, NaN gives 0.
int32_t RoundHalfAway(double v);

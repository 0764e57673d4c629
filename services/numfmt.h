// Number formatting, decimal number reading and angle helpers.
#pragma once
#include <string>

inline constexpr double kTwoPi = 6.283185307179586;

// value with as many decimals as step needs (trailing zeros and point removed),
// into out of size bytes; a step of 1 or more rounds half up to a whole number.
// Returns out.
char* fmt_double(double value, double step, char* out, int size);

// Direction of a - b after normalising both into [-0.002, 2pi + 0.002]:
// 0 when they differ by less than 0.001745, else -1 or 1.
int ang_dir_diff(double a, double b);
// x - q*y with q = x/y truncated toward zero (the remainder keeps x's sign).
double fmod_trunc(double x, double y);
// tan(angle) into out; 1 (out = +-largest double) when the slope is vertical, else 0.
int ang_slope(double angle, double& out);
// Angle of (x, y) in (-pi, pi] into out; exact on the axes. Always 0.
int ang_atan2(double y, double x, double& out);
// log10(x) into out and 0; 1 for x <= 0 (out unchanged).
int safe_log10(double x, double& out);
// sqrt(x) into out and 0; 1 for x < 0 (out unchanged).
int safe_sqrt(double x, double& out);
// Rotates (x, y) counter-clockwise by angle about the origin, then adds (dx, dy).
void rotate_point(double& x, double& y, double dx, double dy, double angle);

// value / divisor as "[-]whole.digits" with as many digits as the smallest power
// of ten not below |divisor| has zeros (rounded half away from zero); empty for 0.
std::string fmt_ratio(long value, long divisor);
// fmt_ratio, also copied into out when given.
std::string fmt_ratio_to(long value, long divisor, std::string* out);
// Splits a list of NUL-ended texts closed by an empty text into at most
// max - 1 pointers plus a closing null; their number.
int split_list(const char* list, const char** array, int max);
// First character of text that occurs in set, or null.
const char* find_any_char(const char* text, const char* set);
// Value of the leading decimal digits (0 when none; saturates).
unsigned long parse_uint(const char* text);
// Reads a number in decimal form only (blanks, sign, digits, point, exponent)
// as atof/strtod would; "inf", "nan" and hexadecimal forms give their leading
// decimal part or 0. end (when given) receives the position behind it.
double parse_decimal(const char* text, const char** end = nullptr);

// Decimal numbers and aperture-macro arithmetic ($n variables, + - x /, parentheses).
#pragma once

#include <string_view>
#include <vector>

namespace kelbrun {

inline constexpr int kMacroVariables = 1000;  // $1 .. $999

// Reads a plain decimal number (sign, digits, point, exponent) at the start of
// text; 0 and the count of characters used, 0 used when there is none.
[[nodiscard]] int read_decimal(std::string_view text, double& value, size_t& used);

// Whole text must be one decimal number.
[[nodiscard]] int parse_decimal(std::string_view text, double& value);

struct MacroVars {
    std::vector<double> values = std::vector<double>(kMacroVariables, 0.0);
};

// Evaluates one expression; 0 on success, 1 on a syntax error, a bad variable
// number or a division by zero.
[[nodiscard]] int eval_expression(std::string_view text, const MacroVars& vars, double& value);

}  // namespace kelbrun

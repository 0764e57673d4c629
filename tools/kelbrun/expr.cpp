// Decimal numbers and aperture-macro arithmetic.
#include "tools/kelbrun/expr.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace kelbrun {

namespace {

// Limit on nested signs and parentheses, so a long run of '-' or '(' cannot recurse without bound.
constexpr int kMaxDepth = 64;

// State shared by the recursive-descent functions: the text, the read position, the variables, the
// nesting depth and an error flag that ends every loop once it is set.
struct Parser {
    std::string_view s;
    size_t pos = 0;
    const MacroVars* vars = nullptr;
    int depth = 0;
    bool bad = false;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

double parse_sum(Parser& p);

// A primary is a sign applied to another primary, a parenthesised sum, a $n variable or a decimal;
// a sign binds tighter than x and /, so -2x3 is (-2)x3.
double parse_primary(Parser& p)
{
    if (p.pos >= p.s.size()) {
        p.bad = true;
        return 0.0;
    }
    char c = p.s[p.pos];
    if (c == '+' || c == '-') {
        ++p.pos;
        if (++p.depth > kMaxDepth) {
            p.bad = true;
            return 0.0;
        }
        double v = parse_primary(p);
        --p.depth;
        return c == '-' ? -v : v;
    }
    if (c == '(') {
        ++p.pos;
        if (++p.depth > kMaxDepth) {
            p.bad = true;
            return 0.0;
        }
        double v = parse_sum(p);
        --p.depth;
        if (p.pos >= p.s.size() || p.s[p.pos] != ')') {
            p.bad = true;
            return 0.0;
        }
        ++p.pos;
        return v;
    }
    if (c == '$') {
        ++p.pos;
        long n = 0;
        size_t start = p.pos;
        while (p.pos < p.s.size() && is_digit(p.s[p.pos]) && n < kMacroVariables) n = n * 10 + (p.s[p.pos++] - '0');
        // The digit loop stops once n reaches 1000, so $1000 or $12345 end with n of 1000 or more
        // and fail; $0 fails too, so values[0] is never read.
        if (p.pos == start || n < 1 || n >= kMacroVariables) {
            p.bad = true;
            return 0.0;
        }
        return p.vars->values[static_cast<size_t>(n)];
    }
    double v = 0.0;
    size_t used = 0;
    if (read_decimal(p.s.substr(p.pos), v, used) != 0 || used == 0) {
        p.bad = true;
        return 0.0;
    }
    p.pos += used;
    return v;
}

// 'x' or 'X' is the multiplication sign; a zero divisor marks the parse bad instead of producing
// an infinity.
double parse_product(Parser& p)
{
    double v = parse_primary(p);
    while (!p.bad && p.pos < p.s.size()) {
        char c = p.s[p.pos];
        if (c == 'x' || c == 'X') {
            ++p.pos;
            v *= parse_primary(p);
        } else if (c == '/') {
            ++p.pos;
            double d = parse_primary(p);
            if (d == 0.0) {
                p.bad = true;
                return 0.0;
            }
            v /= d;
        } else {
            break;
        }
    }
    return v;
}

// Sums are left-associative: 5-2-1 gives 2.
double parse_sum(Parser& p)
{
    double v = parse_product(p);
    while (!p.bad && p.pos < p.s.size()) {
        char c = p.s[p.pos];
        if (c == '+') {
            ++p.pos;
            v += parse_product(p);
        } else if (c == '-') {
            ++p.pos;
            v -= parse_product(p);
        } else {
            break;
        }
    }
    return v;
}

}  // namespace

// Digits before and after the point are counted together, so "5." and ".5" are numbers, while "."
// or a bare sign is none (used 0, return 0).
int read_decimal(std::string_view text, double& value, size_t& used)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) {
        used = 0;
        value = 0.0;
        return 0;
    }
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            i = j;
        }
    }
    // strtod sees only the characters already counted; "2e+" uses just 1 character, and a value
    // such as 1e400 becomes infinite and returns 1.
    std::string copy(text.substr(0, i));
    value = std::strtod(copy.c_str(), nullptr);
    used = i;
    return std::isfinite(value) ? 0 : 1;
}

int parse_decimal(std::string_view text, double& value)
{
    size_t used = 0;
    // Any trailing character, as in "1.5mm", leaves used short of the text size and fails.
    if (read_decimal(text, value, used) != 0 || used == 0 || used != text.size()) return 1;
    return 0;
}

int eval_expression(std::string_view text, const MacroVars& vars, double& value)
{
    Parser p;
    p.s = text;
    p.vars = &vars;
    value = parse_sum(p);
    // Characters left after the sum, such as the ')' of "1)", fail the expression, and so does a
    // non-finite result.
    if (p.bad || p.pos != text.size() || !std::isfinite(value)) {
        value = 0.0;
        return 1;
    }
    return 0;
}

}  // namespace kelbrun

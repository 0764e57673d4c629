// Command-line options: the table-driven parser and the driver's pre-scan.
#pragma once
#include <array>

#include "run/options.h"

// The parser's table, walked in order; the first matching row wins.
enum class OptionKey {
    Dbgx, Dbg, Batch, Relax, Dark, Maxmeg, Maxmix, Maxwarn, Cfg, Clip, Out, Merge, Scan,
    Scale, Rotation, We, Mrgballs, R14, Cir, JobFile, M, E, De, F, P, G, Opt, Stderr,
    Inclzwp, Pentax, Tcpinfo, Stopfile
};
struct OptionRow {
    const char* keyword;
    int compared;  // prefix length compared without regard to case; 0 for exact-letter rows
    OptionKey key;
};
inline constexpr int kOptionRows = 32;
extern const std::array<OptionRow, kOptionRows> kOptionTable;

// Row index of the first row matching the text after the '-' of args[i]
// (the -f row also looks at whether a further argument follows), or -1.
[[nodiscard]] int match_option(const char* text, bool has_next);

// Parses argv[1..argc-1]; 0, or 17 (ERR_SCALE) when a scale value is rejected.
[[nodiscard]] int parse_options(int argc, const char* const* argv);

// The driver's case-sensitive pre-scan of every argument, argv[0] included:
// "-stderr" <file>, "-log:<file>", "-chop".
void prescan_options(int argc, const char* const* argv);

// A -r: value brought into (-180, 180]; a magnitude below 0.001 is 0, a value
// that is no finite number is 0.
[[nodiscard]] double normalize_rotation(double degrees);

// Command-line options: the table-driven parser and the driver's pre-scan.
#include "shell/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <fcntl.h>

#include "platform/files.h"
#include "run/runlog.h"
#include "services/numfmt.h"
#include "services/paths.h"
#include "shell/clipfile.h"
#include "shell/jobfile.h"

const std::array<OptionRow, kOptionRows> kOptionTable = {{
    {"dbgx", 4, OptionKey::Dbgx},
    {"dbg", 3, OptionKey::Dbg},
    {"batch", 5, OptionKey::Batch},
    {"relax", 5, OptionKey::Relax},
    {"dark", 4, OptionKey::Dark},
    {"maxmeg:", 7, OptionKey::Maxmeg},
    {"maxmix:", 7, OptionKey::Maxmix},
    {"maxwarn:", 8, OptionKey::Maxwarn},
    {"cfg:", 4, OptionKey::Cfg},
    {"clip", 4, OptionKey::Clip},
    {"out:", 4, OptionKey::Out},
    {"merge:", 6, OptionKey::Merge},
    {"scan", 4, OptionKey::Scan},
    {"s:", 2, OptionKey::Scale},
    {"r:", 2, OptionKey::Rotation},
    {"we", 0, OptionKey::We},
    {"mrgballs", 8, OptionKey::Mrgballs},
    {"r14", 0, OptionKey::R14},
    {"cir", 0, OptionKey::Cir},
    {"f", 0, OptionKey::JobFile},
    {"m:", 2, OptionKey::M},
    {"e:", 2, OptionKey::E},
    {"de:", 3, OptionKey::De},
    {"f:", 2, OptionKey::F},
    {"p:", 2, OptionKey::P},
    {"g:", 2, OptionKey::G},
    {"opt", 3, OptionKey::Opt},
    {"stderr", 6, OptionKey::Stderr},
    {"inclzwp", 7, OptionKey::Inclzwp},
    {"pentax:", 7, OptionKey::Pentax},
    {"tcpinfo:", 8, OptionKey::Tcpinfo},
    {"stopfile:", 9, OptionKey::Stopfile},
}};

namespace {

// The value of -clip: starts at the seventh character of the argument.
constexpr std::size_t kClipValueStart = 6;
constexpr double kMinScale = 1e-8;
// Beyond this the stepping by 360 no longer changes the value.
constexpr double kRotationStepLimit = 1e6;

// The "f" row takes -f only when another argument follows and the next letter is no ':'. For
// example, "-f job.ini" picks the job-file row, while "-f:x" falls through to the "f:" row further
// down. Every other row with compared 0 matches when the text starts with its whole keyword, in
// exact letters.
bool row_matches(const OptionRow& row, const char* text, bool has_next) {
    if (row.compared > 0) return strncasecmp(text, row.keyword, static_cast<std::size_t>(row.compared)) == 0;
    if (row.key == OptionKey::JobFile) return text[0] == 'f' && text[1] != ':' && has_next;
    return std::strncmp(text, row.keyword, std::strlen(row.keyword)) == 0;
}

}  // namespace

// Walks the rows in table order, so "dbgx" must stay above "dbg": otherwise "-dbgx" would stop at
// the shorter row.
int match_option(const char* text, bool has_next) {
    for (std::size_t i = 0; i < kOptionTable.size(); ++i)
        if (row_matches(kOptionTable[i], text, has_next)) return static_cast<int>(i);
    return -1;
}

// Worked examples: 540 gives 180 and -180 gives 180. 1e7 is first reduced by fmod to 280, then
// brought to -80, so the loops never step a huge value by 360 at a time.
double normalize_rotation(double degrees) {
    if (!std::isfinite(degrees)) return 0.0;
    double r = degrees;
    if (std::fabs(r) >= kRotationStepLimit) r = std::fmod(r, 360.0);
    while (r <= -180.0) r += 360.0;
    while (r > 180.0) r -= 360.0;
    // Snaps tiny leftovers of the stepping to exactly 0.
    if (std::fabs(r) < 0.001) r = 0.0;
    return r;
}

// Each call resets only the paths, scale, rotation, we flag and input list. The other flags are
// only ever set, never cleared. Arguments without a leading '-' and unmatched options are skipped
// silently.
int parse_options(int argc, const char* const* argv) {
    g_we_flag = 0;
    g_job_path.clear();
    g_apt_path.clear();
    g_clip_path.clear();
    g_scale = 1.0;
    g_rotation_deg = 0.0;
    free_input_list();

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-') continue;
        const char* text = arg + 1;
        int row = match_option(text, i + 1 < argc);
        if (row < 0) continue;
        const OptionRow& r = kOptionTable[static_cast<std::size_t>(row)];
        const char* value = text + std::strlen(r.keyword);  // only read by rows whose keyword matched whole
        switch (r.key) {
        case OptionKey::Dbgx:
            g_debug_level = 1;
            g_keep_stream = 1;
            break;
        case OptionKey::Dbg: g_debug_level = 1; break;
        case OptionKey::Batch: g_batch = 1; break;
        // The value is taken as a file name with its extension changed to ".apt".
        case OptionKey::Cfg: g_apt_path = change_ext(value, ".apt"); break;
        case OptionKey::Clip:
            // A bare -clip has no value: never read past the argument.
            g_clip_path = std::strlen(arg) > kClipValueStart ? arg + kClipValueStart : "";
            (void)read_clip_file(g_clip_path);
            break;
        case OptionKey::Out: {
            g_out_path = value;
            std::string name;
            // The stream file's name is the bare name of the out path, with its extension changed
            // to ".wmk".
            split_path(change_ext(g_out_path, ".wmk"), nullptr, &name);
            g_stream_path = name;
            break;
        }
        case OptionKey::Scan: g_scan_mode = 1; break;
        case OptionKey::Scale:
            // The negated comparison also rejects NaN, which fails every comparison. The rejected
            // text is kept for the error message.
            g_scale = parse_decimal(value);
            // An infinite scale is no scale either.
            if (!(g_scale >= kMinScale) || !std::isfinite(g_scale)) {
                g_option_error_text = value;
                return ERR_SCALE;
            }
            break;
        case OptionKey::Rotation: g_rotation_deg = normalize_rotation(parse_decimal(value)); break;
        case OptionKey::We: g_we_flag = 1; break;
        case OptionKey::R14: g_r14_flag = 1; break;
        case OptionKey::Cir: g_cir_option = arg; break;
        // The row matched only because argv[i + 1] exists. That argument is not consumed; the loop
        // skips it later only if it lacks a leading '-'.
        case OptionKey::JobFile: g_job_path = argv[i + 1]; break;
        case OptionKey::Tcpinfo: g_tcpinfo = value; break;
        case OptionKey::Stopfile: g_stop_file = value; break;
        default: break;  // accepted for front ends, without effect
        }
    }
    return 0;
}

// The first loop finds the last "-log:" before any "-stderr" is handled, so their order on the
// command line does not matter.
void prescan_options(int argc, const char* const* argv) {
    std::string cumulative;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "-log:", 5) == 0) cumulative = argv[i] + 5;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (std::strcmp(arg, "-stderr") == 0 && i + 1 < argc && argv[i + 1]) {
            // dup2 keeps descriptor 2 intact when the file cannot be made; the
            // run log then stays the ordinary ".log" file. The cumulative log
            // named as the run log keeps what it holds.
            const bool keep = !cumulative.empty() && names_same_file(argv[i + 1], cumulative);
            // Appending keeps the cumulative log's contents when it is named as the run log; any
            // other file is truncated.
            int fd = open_own_file(argv[i + 1], O_WRONLY | O_CREAT | (keep ? O_APPEND : O_TRUNC));
            if (fd >= 0) {
                // Flushing first sends text already buffered for stderr to the old target, not
                // into the new file.
                std::fflush(stderr);
                if (dup2(fd, 2) >= 0) g_stderr_path = argv[i + 1];
                // After dup2, descriptor 2 holds the file open on its own, so the spare descriptor
                // can be closed.
                close(fd);
            }
        }
        // As in the first loop, a later "-log:" replaces an earlier one.
        if (std::strncmp(arg, "-log:", 5) == 0)
            g_cumulative_log_path = arg + 5;
        else if (std::strcmp(arg, "-chop") == 0)
            g_chop_polygons = 1;
    }
}

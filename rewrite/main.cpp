// Rewrite utility entry: options, banner, usage, the pass loop and the silent log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/polylib.h"
#include "rewrite/fendrak.h"
#include "rewrite/state.h"
#include "services/paths.h"

// The one state shared by every fendrak function; fendrak_main resets it on entry, so each
// in-process call starts clean.
FendrakState g_fk;

namespace {

constexpr const char* kVersion = "v1.12";
constexpr const char* kRcs = "(rcs 1.180)";
constexpr const char* kPlotLog = "plot.log";

// Silent does nothing in apply; fendrak_main handles "-silent" before parsing.
enum class Opt { Rewrite, Split, FmtAuto, Fmt, Log, MaxPts, Debug, Dbg, DebugPoly, MacroDrawsOk, Silent, Lines };

struct OptRow {
    const char* name;
    bool prefix;  // ends in ':' and takes the rest of the argument
    Opt opt;
};

// "-fmt:auto" stands before "-fmt:" and "-debug:poly" is whole-word, so table order decides.
constexpr OptRow kOptions[] = {
    {"-rewrite:", true, Opt::Rewrite},   {"-split:", true, Opt::Split},
    {"-fmt:auto", false, Opt::FmtAuto},  {"-fmt:", true, Opt::Fmt},
    {"-log:", true, Opt::Log},           {"-maxpts:", true, Opt::MaxPts},
    {"-debug", false, Opt::Debug},       {"-dbg", false, Opt::Dbg},
    {"-debug:poly", false, Opt::DebugPoly}, {"-macro_draws_ok", false, Opt::MacroDrawsOk},
    {"-silent", false, Opt::Silent},      {"-lines:", true, Opt::Lines},
};

// Decimal digits only, as the original runtime read numbers.
long parse_long(const char* s) {
    bool neg = false;
    // One sign at most: "+5" gives 5, "-3" gives -3.
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Once v reaches 100000000 the remaining digits are read but dropped, so v*10 cannot
        // overflow: "12345678901" gives 123456789. Parsing stops at the first non-digit, so "" or
        // "x" gives 0.
        if (v < 100000000L) v = v * 10 + (*s - '0');
    }
    return neg ? -v : v;
}

void apply(const OptRow& row, const char* value) {
    switch (row.opt) {
        case Opt::Rewrite:
            g_fk.rewrite = true;
            g_fk.rewrite_path = value;
            break;
        case Opt::Split:
            // -split clears rewrite, so whichever of -rewrite and -split comes later picks the
            // mode. A rewrite_path set earlier stays set.
            g_fk.rewrite = false;
            g_fk.split_base = value;
            break;
        case Opt::FmtAuto: g_fk.fmt_auto = true; break;
        case Opt::Fmt: {
            // Three digits at most: more would ask for numbers wider than any file holds.
            long t = parse_long(value);
            // "-fmt:46" gives 46, "-fmt:1234" gives 999, "-fmt:-5" gives -1, and "-fmt:" gives 0.
            g_fk.target = t < 0 ? -1 : static_cast<int>(std::min(t, 999L));
            break;
        }
        case Opt::Log: g_fk.log_path = value; break;
        case Opt::MaxPts: {
            long n = parse_long(value);
            // A negative count falls back to the default, while "-maxpts:" or "-maxpts:0" gives 0.
            g_fk.maxpts = n < 0 ? kFkDefaultMaxPts : static_cast<int>(n);
            break;
        }
        case Opt::Debug:
        case Opt::Dbg: g_fk.debug = true; break;
        case Opt::DebugPoly: g_fk.debug_poly = true; break;
        case Opt::MacroDrawsOk: g_fk.macro_draws_ok = true; break;
        case Opt::Silent: break;
        case Opt::Lines: g_fk.lines_path = value; break;
    }
}

// 1 matched, 0 not an option of ours.
int match_option(const char* arg) {
    // The first matching row wins. For whole-word rows, arg + len points at the terminator, so
    // apply gets "".
    for (const OptRow& row : kOptions) {
        size_t len = std::strlen(row.name);
        if (row.prefix ? std::strncmp(arg, row.name, len) == 0 : std::strcmp(arg, row.name) == 0) {
            apply(row, arg + len);
            return 1;
        }
    }
    return 0;
}

bool is_regular(const char* path, FILE* msg, const char* prog) {
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted.
    if (stat(path, &st) != 0) {
        std::fprintf(msg, "\n\n%s: error: could not stat %s\n", prog, path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(msg, "\n\n%s: error: %s is not a regular file\n", prog, path);
        return false;
    }
    return true;
}

void write_command_line(FILE* f, int argc, char** argv, int from, const char* tail) {
    std::fputs("Command line:\n\n ", f);
    // argv entries that are null print as nothing.
    for (int i = from; i < argc; ++i) std::fprintf(f, " %s", argv[i] ? argv[i] : "");
    std::fputs(tail, f);
}

// Appends the silent log unchanged to the cumulative plot log, opened as the
// run's own files are: a link planted at its name is refused with a message.
void copy_silent_log(FILE* src) {
    // The source is the unnamed temporary log: it is flushed and rewound so the whole log is read
    // from the start. If either step fails, nothing is copied.
    if (std::fflush(src) != 0 || std::fseek(src, 0, SEEK_SET) != 0) return;
    std::vector<char> bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, src)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    int fd = open_own_file(kPlotLog, O_WRONLY | O_CREAT | O_APPEND);
    // After a successful fdopen the stream owns fd; only when fdopen fails is fd closed here.
    FILE* dst = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!dst) {
        if (fd >= 0) ::close(fd);
        return;
    }
    // The write's result is not checked.
    if (!bytes.empty()) (void)std::fwrite(bytes.data(), 1, bytes.size(), dst);
    std::fclose(dst);
}

void close_streams() {
    // The temporary file disappears when it is closed, so its copy to the plot log has to come
    // first.
    if (g_fk.named_log) std::fclose(g_fk.named_log);
    // copy_log is set by "-silent" and by the no-rewrite branch of pass_loop.
    if (g_fk.silent_file && g_fk.copy_log) copy_silent_log(g_fk.silent_file);
    if (g_fk.silent_file) std::fclose(g_fk.silent_file);
    g_fk.named_log = nullptr;
    g_fk.silent_file = nullptr;
    g_fk.log = nullptr;
    // Afterwards, any message goes to stderr and log is null.
    g_fk.msg = stderr;
}

void delete_output() {
    // The rewrite target is removed whenever it was named. The lines file is removed only in
    // rewrite mode.
    if (!g_fk.rewrite_path.empty()) std::remove(g_fk.rewrite_path.c_str());
    if (g_fk.rewrite && !g_fk.lines_path.empty()) std::remove(g_fk.lines_path.c_str());
}

// One pass after another while an automatic format overflows.
int pass_loop() {
    for (;;) {
        int scan = fendrak_scan();
        // abandoned, set by fendrak_abandon, is checked before the scan result, so an abandon
        // always deletes the output.
        if (g_fk.abandoned) {
            delete_output();
            std::fputs("\n           Input file will not be rewritten.\n\n", g_fk.log);
            return 0;
        }
        // A nonzero scan result is treated as input that needs no rewrite, so the log is still
        // copied.
        if (scan != 0) {
            g_fk.copy_log = true;
            delete_output();
            std::fputs("\n\n  input file does not require to be rewritten.\n\n", g_fk.log);
            return 0;
        }
        // The loop ends when no automatic format was asked for or the scan did not overflow.
        // Rewrite mode then returns 0, and split mode returns fendrak_split's result.
        if (!g_fk.fmt_auto || !g_fk.overflow) return g_fk.rewrite ? 0 : fendrak_split();
        // Clearing overflow lets the next scan alone decide whether to retry.
        g_fk.overflow = false;
        const int f_int = g_fk.saved_target / 10;
        const int f_dec = g_fk.saved_target % 10;
        // saved_target holds N*10+M. The retry drops one decimal and widens the integer part to 8
        // - d: 46 gives 4.6 and then 3.5. 41 gives d 0, which gives up and names 8.0.
        const int d = f_dec - 1;
        if (d < 1) {
            std::fprintf(g_fk.log,
                         "\n\nwarning: Auto target format %d.%d generated overflow.\n"
                         "           Cannot retry with %d.%d format.\n"
                         "           Input file will not be rewriten.\n\n",
                         f_int, f_dec, 8 - d, d);
            delete_output();
            return 0;
        }
        std::fprintf(g_fk.log,
                     "\n\nwarning: Auto target format %d.%d generated overflow.\n"
                     "         Will retry with %d.%d format\n\n",
                     f_int, f_dec, 8 - d, d);
    }
}

}  // namespace

void fendrak_abandon(const char* fmt, ...) {
    // Before a log is chosen, errors go to stderr.
    FILE* f = g_fk.log ? g_fk.log : stderr;
    std::fputs("\n\nerror: ", f);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputs("\n", f);
    // The run is only marked here; pass_loop sees the mark after the scan, deletes the output and
    // returns 0.
    g_fk.abandoned = true;
}

void fendrak_banner(FILE* stream) {
    std::fprintf(stream, "\nfendrak: a 274X conversion utility, %s %s\n", kVersion, kRcs);
    // The run date is written only into the current log, not into other streams.
    if (stream != nullptr && stream == g_fk.log) {
        std::time_t now = std::time(nullptr);
        char buf[64] = "";
        std::tm tm {};
        // If localtime_r fails, buf stays empty and the line reads "Run date: " with nothing after
        // it.
        if (localtime_r(&now, &tm) != nullptr) std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
        std::fprintf(stream, "\n\nRun date: %s\n\n", buf);
    }
}

void fendrak_usage(char** argv) {
    // Usage goes to msg, which "-silent" points at the temporary log.
    FILE* m = g_fk.msg;
    std::fprintf(m, "\n\nusage is\n\n%s input_file [options]", argv && argv[0] ? argv[0] : "");
    static constexpr const char* kLines[] = {
        "\n\noptions\n",
        "\n-rewrite:filename  rewrite input_file to filename remapping",
        "\n                   decodes to a list of unique ones",
        "\n-split:basename    split input_file into several files",
        "\n                   using basename as the root file name",
        "\n-log:filename      write log to filename",
        "\n-fmt:NM            set format to be N.M",
        "\n-fmt:auto          check input format N.M against rules:",
        "\n                   (1) (N < 1) or (N > 6) implies (N = 6)",
        "\n                   (2) ((M + N) > 8) implies M = (8 - N)",
        "\n-debug             run in debug mode",
        "\n-debug:poly        run in window break debug mode\n\n",
    };
    for (const char* line : kLines) std::fputs(line, m);
}

int fendrak_parse_args(int argc, char** argv) {
    // Every D code first maps to itself and is marked unused.
    g_fk.used.assign(kFkDcodes, 0);
    g_fk.map.resize(kFkDcodes);
    for (int i = 0; i < kFkDcodes; ++i) g_fk.map[i] = i;
    // A failed allocation is reported like an argument error, as -1.
    try {
        g_fk.inbuf.assign(kFkInputBuffer, 0);
        g_fk.blocks.clear();
        g_fk.blocks.reserve(g_fk.block_capacity);
        // One byte beyond kFkRecordMax is reserved.
        g_fk.record.reserve(kFkRecordMax + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    g_fk.input_path.clear();
    g_fk.split_base.clear();
    g_fk.overflow = false;
    g_fk.retry = 0;

    const char* prog = argc > 0 && argv[0] ? argv[0] : "";
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr) break;
        if (a[0] != '-') {
            // The first argument without '-' is the input; later ones are skipped.
            if (g_fk.input_path.empty()) g_fk.input_path = a;
            continue;
        }
        // Any '-' argument not in the table fails the whole parse, including "-h" when it is not
        // argv[1].
        if (!match_option(a)) {
            std::fprintf(g_fk.msg, "\n\nerror: unrecognized command line argument: %s\n\n", a);
            return -1;
        }
    }
    if (g_fk.input_path.empty()) {
        std::fprintf(g_fk.msg, "\n\n%s: error: no input file specified.\n", prog);
        return -1;
    }
    // The path must be a regular file before it is opened.
    if (!is_regular(g_fk.input_path.c_str(), g_fk.msg, prog)) return -1;
    g_fk.in = std::fopen(g_fk.input_path.c_str(), "rb");
    if (g_fk.in == nullptr) {
        std::fprintf(g_fk.msg, "\n\n%s: error: could not open %s\n", prog, g_fk.input_path.c_str());
        return -1;
    }
    g_fk.index = 0;
    g_fk.offset = 0;
    (void)fendrak_fill_buffer();

    if (g_fk.split_base.empty()) {
        g_fk.split_base = g_fk.input_path;
        // The split base is the input path minus its last '.': "board.gbr" gives "board", and
        // "out.v/board" gives "out".
        size_t dot = g_fk.split_base.rfind('.');
        if (dot != std::string::npos) g_fk.split_base.erase(dot);
    }

    if (!g_fk.log_path.empty()) {
        // The log is opened for appending, so repeated runs accumulate in one file.
        g_fk.named_log = std::fopen(g_fk.log_path.c_str(), "a");
        if (g_fk.named_log == nullptr) {
            // The log then goes where the messages go.
            std::fprintf(g_fk.msg, "\n\nwarning: could not open log file %s\n", g_fk.log_path.c_str());
            g_fk.log = g_fk.msg;
        } else {
            g_fk.log = g_fk.named_log;
        }
        fendrak_banner(g_fk.log);
        // The named log gets the banner and the arguments from argv[1] on.
        write_command_line(g_fk.log, argc, argv, 1, "\n");
    } else {
        // log is non-null here only with "-silent": the arguments, argv[0] included, go into the
        // temporary log. log then follows msg.
        if (g_fk.log != nullptr) write_command_line(g_fk.log, argc, argv, 0, "\n\n");
        g_fk.log = g_fk.msg;
    }
    return 0;
}

void fendrak_log_blocks() {
    for (int i = 0; i < g_fk.block_count; ++i) {
        const FendrakBlock& b = g_fk.blocks[static_cast<size_t>(i)];
        // Each block's line holds its index, its end offset and Y or N for whether it carries D
        // codes. The codes themselves follow from block_dcodes, starting at first_dcode.
        std::fprintf(g_fk.log, b.has_dcodes ? "\n%d: %ld Y\n\n" : "\n%d: %ld N\n\n", i, static_cast<long>(b.end_offset));
        for (int32_t k = 0; b.has_dcodes && k < b.dcode_count; ++k)
            std::fprintf(g_fk.log, "\n    %d: %d", static_cast<int>(k), g_fk.block_dcodes[b.first_dcode + k]);
    }
}

namespace {
// Gives the container's memory back; "= {}" would keep its capacity.
template <class C>
void release(C& c) {
    // The temporary takes the storage and frees it when it is destroyed.
    C().swap(c);
}
}  // namespace

void fendrak_cleanup() {
    release(g_fk.inbuf);
    release(g_fk.blocks);
    release(g_fk.block_dcodes);
    release(g_fk.record);
    release(g_fk.points);
    release(g_fk.used);
    release(g_fk.map);
    release(g_fk.macros);
    release(g_fk.macro_dcodes);
    release(g_fk.outbuf);
    release(g_fk.pending);
    if (g_fk.in != nullptr) std::fclose(g_fk.in);
    g_fk.in = nullptr;
    if (g_fk.out != nullptr) std::fclose(g_fk.out);
    g_fk.out = nullptr;
    if (g_fk.lines != nullptr) std::fclose(g_fk.lines);
    g_fk.lines = nullptr;
    // poly_handle -1 means no handle is open; close is called only when the library's close entry
    // is set.
    if (g_fk.poly_handle != -1 && platform::polylib().close != nullptr) platform::polylib().close(g_fk.poly_handle);
    g_fk.poly_handle = -1;
}

int fendrak_output_error() { return g_fk.out_errno; }

int fendrak_main(int argc, char** argv) {
    // Resets every field, so nothing from an earlier call carries over.
    g_fk = {};
    g_fk.msg = stderr;
    // "-silent" is looked for anywhere in argv, before parsing, so the banner and parse errors
    // land in the temporary log. If tmpfile fails, log is null, msg stays stderr, and silent is
    // still set.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "-silent") == 0) {
            // Unnamed, so that a "fendrak.log" of the user's, or of a run beside
            // this one, is neither read nor removed.
            g_fk.silent_file = std::tmpfile();
            g_fk.log = g_fk.silent_file;
            if (g_fk.silent_file != nullptr) g_fk.msg = g_fk.silent_file;
            g_fk.silent = true;
            g_fk.copy_log = true;
            break;
        }
    }
    if (g_fk.silent) fendrak_banner(g_fk.msg);

    // "-h" counts only as the first argument; it prints usage, skips parsing and gives 0.
    const bool help = argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "-h") == 0;
    int result = 0;
    if (help) {
        fendrak_usage(argv);
    } else {
        result = fendrak_parse_args(argc, argv) != 0 ? -1 : pass_loop();
        // Usage follows any failure, including a nonzero split result, and "done..." is printed in
        // every case.
        if (result != 0) fendrak_usage(argv);
        std::fputs("\n\ndone...\n\n", g_fk.msg);
    }
    // Streams are closed before the result is folded, so the silent log is copied even on failure.
    close_streams();

    // The first nonzero value wins, checked in this order: parse or pass result, record errors,
    // minus macro draws (unless "-macro_draws_ok"), then minus zero-area uses. So 0, 0 and two
    // macro draws give -2.
    if (result == 0) result = g_fk.record_errors;
    if (result == 0 && !g_fk.macro_draws_ok) result = -g_fk.macro_draws;
    if (result == 0) result = -g_fk.zero_area;
    // cleanup does not touch out_errno, so fendrak_output_error still reports it after return.
    fendrak_cleanup();
    return result;
}

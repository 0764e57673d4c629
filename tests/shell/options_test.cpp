// Option table order and matching, value rules, and the case-sensitive pre-scan.
#include <cmath>
#include <cstring>

#include "shell_fixture.h"

namespace {

// Each case is the text after the '-', whether another argument follows it, and the keyword of the
// row match_option should pick.
struct MatchCase {
    const char* text;  // after the '-'
    bool has_next;
    const char* row;   // keyword of the expected row, nullptr for none
};

// Most rows compare their keyword's whole length case-insensitively, so "cfg" (three letters
// against the four of "cfg:") matches nothing, while the four exact rows match their own letters
// case-sensitively and ignore what follows.
const MatchCase kMatches[] = {
    {"dbgxyz", false, "dbgx"},     // a prefix of fixed length: the rest is ignored
    {"DBGX", false, "dbgx"},
    {"dbgy", false, "dbg"},        // row order: dbgx is tried first, dbg takes the rest
    {"SCANNER", false, "scan"},
    {"Batch", false, "batch"},
    {"cfg:a", false, "cfg:"},
    {"cfg", false, nullptr},       // shorter than the compared length
    {"clipboard", false, "clip"},
    {"CLIP", false, "clip"},
    {"OUT:x", false, "out:"},
    {"s:2", false, "s:"},
    {"S:2", false, "s:"},
    {"scale", false, nullptr},
    {"r:90", false, "r:"},
    {"we", false, "we"},           // exact letters, case-sensitive, rest ignored
    {"wexyz", false, "we"},
    {"WE", false, nullptr},
    {"r14", false, "r14"},
    {"R14", false, nullptr},
    {"r145", false, "r14"},
    {"cir+", false, "cir"},
    {"cir-", false, "cir"},
    {"CIR+", false, nullptr},
    {"f", true, "f"},
    {"f", false, nullptr},          // -f needs a following argument
    {"fast", true, "f"},
    {"f:", true, "f:"},             // the colon sends it to the no-effect row
    {"F", true, nullptr},
    {"F:x", true, "f:"},
    {"mrgballs", false, "mrgballs"},
    {"merge:", false, "merge:"},
    {"m:1", false, "m:"},
    {"maxmeg:9", false, "maxmeg:"},
    {"maxwarn:1", false, "maxwarn:"},
    {"STDERR", false, "stderr"},
    {"tcpinfo:h", false, "tcpinfo:"},
    {"StopFile:x", false, "stopfile:"},
    {"pentax:", false, "pentax:"},
    {"inclzwp", false, "inclzwp"},
    {"opt", false, "opt"},
    {"de:1", false, "de:"},
    {"silent", false, nullptr},     // "si" is not "s:"
};

}  // namespace

TEST(OptionTable, RowsMatchInTableOrder) {
    for (const MatchCase& c : kMatches) {
        // match_option returns an index into kOptionTable, or -1 when no row matches; the test
        // checks that row's keyword, not the index.
        int row = match_option(c.text, c.has_next);
        if (!c.row) {
            EXPECT_EQ(row, -1) << c.text;
            continue;
        }
        ASSERT_GE(row, 0) << c.text;
        EXPECT_STREQ(kOptionTable[static_cast<std::size_t>(row)].keyword, c.row) << c.text;
    }
}

TEST(OptionTable, PrefixLengthsAndExactRows) {
    // The table must hold exactly these 32 keywords in this order, since an earlier row wins over
    // a later one that would also match.
    const char* const order[] = {"dbgx", "dbg", "batch", "relax", "dark", "maxmeg:", "maxmix:", "maxwarn:",
                                 "cfg:", "clip", "out:", "merge:", "scan", "s:", "r:", "we", "mrgballs",
                                 "r14", "cir", "f", "m:", "e:", "de:", "f:", "p:", "g:", "opt", "stderr",
                                 "inclzwp", "pentax:", "tcpinfo:", "stopfile:"};
    ASSERT_EQ(std::size(order), kOptionTable.size());
    for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
        const OptionRow& r = kOptionTable[i];
        EXPECT_STREQ(r.keyword, order[i]) << i;
        bool exact = std::strcmp(r.keyword, "we") == 0 || std::strcmp(r.keyword, "r14") == 0 ||
                     std::strcmp(r.keyword, "cir") == 0 || std::strcmp(r.keyword, "f") == 0;
        // compared is 0 for the exact rows and the keyword's length otherwise, e.g. 8 for
        // "maxwarn:".
        EXPECT_EQ(r.compared, exact ? 0 : static_cast<int>(std::strlen(r.keyword))) << r.keyword;
    }
}

class OptionsTest : public ShellTest {};

// The output path is kept as given; the stream name is its bare file name with the extension
// swapped for wmk, e.g. "/x/Board.DXF" gives "Board.wmk".
TEST_F(OptionsTest, OutputDerivesStreamNameInCurrentDirectory) {
    struct Row { const char* arg; const char* out; const char* stream; };
    const Row rows[] = {
        {"-Out:/x/Board.DXF", "/x/Board.DXF", "Board.wmk"},
        {"-out:/X/BOARD.DXF", "/X/BOARD.DXF", "BOARD.WMK"},  // an upper-case path keeps its case
        {"-out:/tmp/X/BOARD.DXF", "/tmp/X/BOARD.DXF", "BOARD.wmk"},
        {"-out:board", "board", "board.wmk"},
        {"-out: a b.dxf", " a b.dxf", " a b.wmk"},           // values are not trimmed
    };
    for (const Row& r : rows) {
        // args builds argv; argv[0] is the program name and the count includes it.
        EXPECT_EQ(parse_options(2, args({"vantrel", r.arg})), 0);
        EXPECT_EQ(g_out_path, r.out) << r.arg;
        EXPECT_EQ(g_stream_path, r.stream) << r.arg;
    }
}

// The cfg: value has its extension swapped for apt, in upper case when the value is upper case.
TEST_F(OptionsTest, ApertureFileGetsAptExtension) {
    EXPECT_EQ(parse_options(2, args({"vantrel", "-cfg:tools.txt"})), 0);
    EXPECT_EQ(g_apt_path, "tools.apt");
    EXPECT_EQ(parse_options(2, args({"vantrel", "-CFG:/A/TOOLS"})), 0);
    EXPECT_EQ(g_apt_path, "/A/TOOLS.APT");
}

TEST_F(OptionsTest, RotationBroughtIntoRange) {
    struct Row { const char* value; double deg; };
    // Results lie in (-180, 180]: 190 gives -170 and -540 gives 180; values within a thousandth of
    // a degree of zero become 0, text that is not a finite number gives 0, and "12abc" reads its
    // leading 12.
    const Row rows[] = {
        {"-180", 180}, {"540", 180}, {"-540", 180}, {"190", -170}, {"180", 180}, {"0.0004", 0},
        {"-0.0009", 0}, {"90", 90}, {"inf", 0}, {"nan", 0}, {"1e400", 0}, {"abc", 0}, {"12abc", 12},
    };
    for (const Row& r : rows) {
        std::string arg = std::string("-r:") + r.value;
        EXPECT_EQ(parse_options(2, args({"vantrel", arg})), 0);
        EXPECT_DOUBLE_EQ(g_rotation_deg, r.deg) << arg;
    }
    // Huge finite values end in range instead of stepping by 360 for ever.
    EXPECT_EQ(parse_options(2, args({"vantrel", "-r:1e300"})), 0);
    // 1e300 is checked only for landing in range, not for its exact remainder.
    EXPECT_GT(g_rotation_deg, -180.0);
    EXPECT_LE(g_rotation_deg, 180.0);
}

TEST_F(OptionsTest, ScaleRejectedWithError17AndParsingStops) {
    // 0.000000009 lies below the smallest accepted scale, 1e-8, which passes at the end.
    const char* rejected[] = {"0", "-1", "abc", "0.000000009", "1e999", ""};
    for (const char* v : rejected) {
        // Clearing the options first lets the g_out_path check see only this parse.
        g_options = {};
        std::string arg = std::string("-s:") + v;
        EXPECT_EQ(parse_options(3, args({"vantrel", arg, "-out:late.dxf"})), ERR_SCALE) << arg;
        // The rejected value is kept as written, the empty one included.
        EXPECT_EQ(g_option_error_text, v);
        EXPECT_EQ(g_out_path, "") << "a later option was applied after " << arg;
    }
    EXPECT_EQ(parse_options(2, args({"vantrel", "-s:1e-8"})), 0);
    EXPECT_DOUBLE_EQ(g_scale, 1e-8);
    EXPECT_EQ(parse_options(2, args({"vantrel", "-S:2.5"})), 0);
    EXPECT_DOUBLE_EQ(g_scale, 2.5);
}

TEST_F(OptionsTest, JobFileNeedsLowerCaseF) {
    // "-F" matches no row, so "job.ini" is left over as an unused argument.
    EXPECT_EQ(parse_options(3, args({"vantrel", "-F", "job.ini"})), 0);
    EXPECT_EQ(g_job_path, "");
    // "-fast" takes the f row, whose rest is ignored, and the next argument becomes the job path.
    EXPECT_EQ(parse_options(3, args({"vantrel", "-fast", "job.ini"})), 0);
    EXPECT_EQ(g_job_path, "job.ini");
    // The value is looked at as an argument of its own: here it is an option.
    EXPECT_EQ(parse_options(3, args({"vantrel", "-f", "-scan"})), 0);
    EXPECT_EQ(g_job_path, "-scan");
    EXPECT_EQ(g_scan_mode, 1);
}

TEST_F(OptionsTest, FlagsAndTexts) {
    // "-unknown" and the plain argument are passed over without an error; -dbgx sets both the
    // debug level and the kept stream.
    EXPECT_EQ(parse_options(11, args({"vantrel", "-dbgx", "-batch", "-we", "-r14", "-cir-", "-tcpinfo:host:1",
                                      "-stopfile:stop.txt", "-maxmeg:12", "-unknown", "plain"})),
              0);
    EXPECT_EQ(g_debug_level, 1);
    EXPECT_EQ(g_keep_stream, 1);
    EXPECT_EQ(g_batch, 1);
    EXPECT_EQ(g_we_flag, 1);
    EXPECT_EQ(g_r14_flag, 1);
    // The -cir option is kept as its whole argument, sign included, and tcpinfo keeps everything
    // after its first colon.
    EXPECT_EQ(g_cir_option, "-cir-");
    EXPECT_EQ(g_tcpinfo, "host:1");
    EXPECT_EQ(g_stop_file, "stop.txt");
    // Only some values are reset at the start of a parse.
    EXPECT_EQ(parse_options(1, args({"vantrel"})), 0);
    EXPECT_EQ(g_we_flag, 0);
    EXPECT_EQ(g_batch, 1);
    EXPECT_EQ(g_r14_flag, 1);
    EXPECT_EQ(g_debug_level, 1);
    // A plain -dbg does not clear the kept stream that -dbgx set earlier.
    EXPECT_EQ(parse_options(2, args({"vantrel", "-dbg"})), 0);
    EXPECT_EQ(g_keep_stream, 1);
}

TEST_F(OptionsTest, ClipValueNeverReadPastItsArgument) {
    write_file("win.txt", "1 0 0 10 10\n2 5 5 20 20\n");
    write_file("win", "1 0 0 10 10\n");
    struct Row { const char* arg; const char* path; int windows; };
    // A bare -clip reads no file: the windows of the one before are gone.
    const Row rows[] = {{"-clip:win.txt", "win.txt", 2}, {"-clip", "", 0}, {"-CLIP=win", "win", 1},
                        {"-clipX", "", 0}, {"-clip:missing.txt", "", 0}};
    // Each parse replaces the window count of the parse before, so rows depend on their order.
    for (const Row& r : rows) {
        EXPECT_EQ(parse_options(2, args({"vantrel", r.arg})), 0);
        EXPECT_EQ(g_clip_path, r.path) << r.arg;
        EXPECT_EQ(g_clip_window_count, r.windows) << r.arg;
    }
}

TEST_F(OptionsTest, PrescanIsCaseSensitive) {
    // Only lower-case keywords count here, so "-STDERR" opens nothing and "-LOG:x" sets no log,
    // while "-chop" counts even in argv[0].
    prescan_options(5, args({"-chop", "-STDERR", "err.txt", "-CHOP", "-LOG:x"}));
    EXPECT_EQ(g_stderr_path, "");
    EXPECT_EQ(g_cumulative_log_path, "");
    EXPECT_EQ(g_chop_polygons, 1);  // argv[0] is looked at too
    EXPECT_FALSE(exists("err.txt"));
    // Resetting clears the chop flag so "-chopped" can be seen not to set it.
    g_options = {};
    prescan_options(4, args({"vantrel", "-chopped", "-log:cum.log", "-stderr"}));
    EXPECT_EQ(g_chop_polygons, 0);
    EXPECT_EQ(g_cumulative_log_path, "cum.log");
    // "-stderr" as the last argument has no file after it, so no path is kept.
    EXPECT_EQ(g_stderr_path, "");  // no file follows
}

TEST_F(OptionsTest, PrescanStderrReopensDescriptor2) {
    write_file("err.txt", "old text");
    prescan_options(3, args({"vantrel", "-stderr", "err.txt"}));
    EXPECT_EQ(g_stderr_path, "err.txt");
    std::fputs("into the file", stderr);
    std::fflush(stderr);
    // The old text is gone: the file is truncated when descriptor 2 is reopened on it.
    EXPECT_EQ(slurp("err.txt"), "into the file");
}

TEST_F(OptionsTest, PrescanStderrThatCannotBeMadeChangesNothing) {
    // A file that cannot be created leaves the stderr path empty and descriptor 2 as it was.
    prescan_options(3, args({"vantrel", "-stderr", "no/such/dir/err.txt"}));
    EXPECT_EQ(g_stderr_path, "");
}

// The rewrite utility's entry: options, banner, usage, logs and results.
#include "fendrak_fixture.h"

#include <csignal>
#include <string>

#include "platform/msgbox.h"
#include "platform/signals.h"
#include "services/paths.h"

namespace {

using fktest::exists;
using fktest::read_file;
using fktest::write_file;

// One aperture block and a 2.7 format statement: two reasons, so it is rewritten.
constexpr const char* kNeedsRewrite =
    "%FSLAX27Y27*%\r\n%MOIN*%\r\n%ADD10C,0.010*%\r\nD10*\r\nX1234567Y-1234565D02*\r\nX0Y0D01*\r\nM02*\r\n";
// A format within the rules and a single aperture block: nothing to do.
constexpr const char* kNoRewrite = "%FSLAX24Y24*%\r\n%MOIN*%\r\n%ADD10C,0.010*%\r\nD10*\r\nX100Y100D03*\r\nM02*\r\n";

// Expected at the very start of each log block the utility writes; the tests only check it as a
// prefix.
constexpr const char* kBanner = "\nfendrak: a 274X conversion utility, v1.12 (rcs 1.180)\n";

// Bare alias so these tests get the fresh working directory and polylib reset of FendrakTest.
class FendrakMain : public fktest::FendrakTest {};

// The silent engine call adds its block to an existing plot.log and never creates fendrak.log; the
// block holds the banner, run date, command line, the aperture translations and a closing
// "done...".
TEST_F(FendrakMain, EngineCallRewritesAndAppendsItsLogToPlotLog) {
    write_file(path("plot.log"), "earlier run\n");
    write_file(path("in.gbr"), kNeedsRewrite);
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    EXPECT_TRUE(exists(path("in_kvelt_rw.rvx")));
    EXPECT_FALSE(exists(path("fendrak.log")));
    const std::string log = plot_log();
    // rfind with position 0 is a starts-with test; 12 is the length of "earlier run\n", so block
    // is exactly what this run added.
    ASSERT_EQ(log.rfind("earlier run\n", 0), 0u) << "appended, not replaced";
    const std::string block = log.substr(12);
    EXPECT_EQ(block.rfind(std::string(kBanner) + "\n\nRun date: ", 0), 0u) << block.substr(0, 120);
    EXPECT_NE(block.find("Command line:\n\n  ostavrin " + path("in.gbr") + " -silent -fmt:auto -rewrite:"),
              std::string::npos);
    EXPECT_NE(block.find("Decode Groups/Translations:\n"), std::string::npos);
    // kNeedsRewrite defines only D10, so Group 1 maps aperture 10 to 10.
    EXPECT_NE(block.find("\nGroup: 1\n\n    from        to\n\n      10        10\n"), std::string::npos);
    EXPECT_TRUE(block.ends_with("\n\ndone...\n\n"));
}

// The silent log is the utility's own: a "fendrak.log" in the working directory is not its.
TEST_F(FendrakMain, AUsersFendrakLogIsNeitherReadNorRemoved) {
    // A file the user placed at fendrak.log must come through the run unchanged, and its text must
    // not end up in plot.log.
    write_file(path("fendrak.log"), "the user's own notes\n");
    write_file(path("in.gbr"), kNeedsRewrite);
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    EXPECT_EQ(read_file(path("fendrak.log")), "the user's own notes\n");
    EXPECT_EQ(plot_log().find("the user's own notes"), std::string::npos);
    EXPECT_NE(plot_log().find("Decode Groups/Translations:"), std::string::npos);
}

// A stale file already at the output name is expected to be gone after a run that needs no
// rewrite, so the engine never picks up an old result.
TEST_F(FendrakMain, InputThatNeedsNoRewriteLeavesNoOutput) {
    write_file(path("in.gbr"), kNoRewrite);
    write_file(path("in_kvelt_rw.rvx"), "stale");
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    EXPECT_FALSE(exists(path("in_kvelt_rw.rvx")));
    EXPECT_NE(plot_log().find("\n\n  input file does not require to be rewritten.\n\n"), std::string::npos);
    EXPECT_FALSE(exists(path("fendrak.log")));
}

// Inside the engine a pending Cancel stops the rewrite of a long file part-way:
// nothing is written, the log says why, and the Cancel stays for the engine.
TEST_F(FendrakMain, PendingCancelStopsALongRewrite) {
    // 20000 flash records under a 2.7 format make a file that must be rewritten and takes many
    // records, so a Cancel can stop it part-way.
    std::string g = "%FSLAX27Y27*%\r\n%MOIN*%\r\n%ADD10C,0.010*%\r\nD10*\r\n";
    for (int i = 0; i < 20000; ++i) g += "X" + std::to_string(1000 * i) + "Y-1234565D03*\r\n";
    write_file(path("in.gbr"), g + "M02*\r\n");
    // The handlers are installed and SIGINT raised before the run, so the Cancel is already
    // pending when reading starts.
    platform::install_interrupt_handlers();
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    // The result is still 0 and the Cancel is still pending after the run: the utility leaves the
    // flag for the caller.
    EXPECT_TRUE(platform::interrupt_pending());
    platform::remove_interrupt_handlers();
    EXPECT_FALSE(exists(path("in_kvelt_rw.rvx")));
    EXPECT_NE(plot_log().find("\n\nerror: cancelled.\n"), std::string::npos) << plot_log();
    // With the handlers removed the same input is rewritten, which shows the stop above came from
    // the Cancel and not from the file.
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    EXPECT_TRUE(exists(path("in_kvelt_rw.rvx"))) << "without a Cancel the same file is rewritten";
}

// One command-line case: its arguments, the expected result, and the texts that must appear on
// stderr.
struct ArgCase {
    const char* name;
    std::vector<std::string> args;  // after the program name; "@" stands for the temp dir
    int result;
    std::vector<std::string> texts;  // expected on the message stream, in order
};

class FendrakArgs : public fktest::FendrakTest, public ::testing::WithParamInterface<ArgCase> {};

// Every case writes a valid in.gbr first, so a failure can only come from the arguments
// themselves.
TEST_P(FendrakArgs, MessagesAndResult) {
    const ArgCase& c = GetParam();
    write_file(path("in.gbr"), kNeedsRewrite);
    std::vector<std::string> args{"ostavrin"};
    for (std::string a : c.args) {
        // Only the first '@' in each argument is replaced with the temp directory; no case uses
        // more than one.
        if (a.find('@') != std::string::npos) a.replace(a.find('@'), 1, dir_);
        args.push_back(a);
    }
    testing::internal::CaptureStderr();
    int r = run(args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    size_t at = 0;
    for (std::string t : c.texts) {
        if (t.find('@') != std::string::npos) t.replace(t.find('@'), 1, dir_);
        // Each search starts just past the previous match, so the texts must appear in the listed
        // order and must not overlap.
        size_t p = err.find(t, at);
        EXPECT_NE(p, std::string::npos) << "missing: " << t << "\nin:\n" << err;
        if (p != std::string::npos) at = p + t.size();
    }
    // No case may produce out.rvx: each one either fails or only prints the usage.
    EXPECT_FALSE(exists(path("out.rvx")));
}

// The usage is checked by its first and last lines; kUsageTail is also the last option line the
// hidden-option test reads past.
const std::string kUsageHead = "\n\nusage is\n\nostavrin input_file [options]\n\noptions\n";
const std::string kUsageTail = "\n-debug:poly        run in window break debug mode\n\n";

// An unknown option gives -1 and prints the error, then the usage, then "done..."; "-REWRITE:"
// counts as unknown because option names are matched with case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FendrakArgs,
    ::testing::Values(
        ArgCase{"help", {"-h"}, 0, {kUsageHead, "\n-rewrite:filename  rewrite input_file", kUsageTail}},
        ArgCase{"unknown_option",
                {"@/in.gbr", "-x", "-rewrite:@/out.rvx"},
                -1,
                {"\n\nerror: unrecognized command line argument: -x\n\n", kUsageHead, kUsageTail, "\n\ndone...\n\n"}},
        ArgCase{"options_are_case_sensitive", {"@/in.gbr", "-REWRITE:@/out.rvx"}, -1,
                {"unrecognized command line argument: -REWRITE:"}},
        ArgCase{"no_input", {"-rewrite:@/out.rvx"}, -1, {"\n\nostavrin: error: no input file specified.\n", kUsageHead}},
        ArgCase{"missing_input", {"@/none.gbr", "-rewrite:@/out.rvx"}, -1,
                {"\n\nostavrin: error: could not stat @/none.gbr\n"}},
        ArgCase{"directory_input", {"@", "-rewrite:@/out.rvx"}, -1, {"\n\nostavrin: error: @ is not a regular file\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without -silent, a rejected option is the first thing written, and nothing creates plot.log.
TEST_F(FendrakMain, WithoutSilentNothingIsWrittenBeforeParsing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"ostavrin", "-q"}), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("\n\nerror: unrecognized command line argument: -q", 0), 0u) << err;
    EXPECT_FALSE(exists(path("plot.log")));
}

// The hidden options still work (other tests use them) but must not appear in the usage text.
TEST_F(FendrakMain, UsageDoesNotListTheHiddenOptions) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"ostavrin", "-h"}), 0);
    std::string err = testing::internal::GetCapturedStderr();
    for (const char* hidden : {"-maxpts:", "-dbg", "-macro_draws_ok", "-silent"})
        EXPECT_EQ(err.find(hidden), std::string::npos) << hidden;
}

// With -silent even the help goes to plot.log, starting with the banner, and no fendrak.log is
// left behind.
TEST_F(FendrakMain, SilentHelpGoesToPlotLogAndLeavesNoFendrakLog) {
    EXPECT_EQ(run({"ostavrin", "-h", "-silent"}), 0);
    EXPECT_FALSE(exists(path("fendrak.log")));
    const std::string log = plot_log();
    EXPECT_EQ(log.rfind(kBanner, 0), 0u);
    EXPECT_NE(log.find(kUsageHead), std::string::npos);
}

// A -log: file gets the full log while stderr gets only the closing "done..."; plot.log is not
// touched without -silent.
TEST_F(FendrakMain, NamedLogGetsBannerCommandLineAndTheTranslations) {
    write_file(path("in.gbr"), kNeedsRewrite);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"ostavrin", path("in.gbr"), "-fmt:auto", "-rewrite:" + path("o.rvx"), "-log:" + path("my.log")}), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\n\ndone...\n\n");
    const std::string log = read_file(path("my.log"));
    EXPECT_EQ(log.rfind(std::string(kBanner) + "\n\nRun date: ", 0), 0u);
    EXPECT_NE(log.find("Command line:\n\n  " + path("in.gbr") + " -fmt:auto"), std::string::npos);
    EXPECT_NE(log.find("      10        10\n"), std::string::npos);
    EXPECT_FALSE(exists(path("plot.log"))) << "only silent runs feed plot.log";
}

// Without -rewrite the utility splits the input, and the test expects in_1.rvx next to it.
TEST_F(FendrakMain, SplitModeIsTheDefaultWhenNoRewriteIsAsked) {
    write_file(path("in.gbr"), kNeedsRewrite);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"ostavrin", path("in.gbr"), "-fmt:auto"}), 0);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(exists(path("in_1.rvx")));
}

// Input text, extra options, and the result the run must return.
struct ResultCase {
    const char* name;
    std::string gerber;
    std::vector<std::string> extra;
    int result;
};

class FendrakResults : public fktest::FendrakTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(FendrakResults, CountsBecomeTheResult) {
    // r starts at 99 so a run that never sets the result cannot pass by accident.
    int r = 99;
    (void)rewrite(GetParam().gerber, GetParam().extra, &r);
    EXPECT_EQ(r, GetParam().result);
}

// D10 is defined twice, which gives two aperture blocks and so a reason to rewrite; there is no
// M02, so each case adds its own ending.
const std::string kTwoBlocks = "%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\n%ADD10C,0.02*%\n";
// Draws with D01 through the macro aperture D12: without -macro_draws_ok the run is expected to
// return -2, with it 0.
const std::string kMacroDraws = kTwoBlocks + "%AMBOX*21,1,1,1,0,0,0*%\n%ADD12BOX*%\nD12*\nX1Y1D01*\nX2Y2D01*\nM02*\n";
// A rectangle aperture with a zero second size, flashed three times: the run is expected to return
// -3.
const std::string kZeroFlashes = kTwoBlocks + "%ADD15R,0.5X0*%\nD15*\nX1Y1D03*\nX2Y2D03*\nX3Y3D03*\nM02*\n";

// The over_long_record comment holds 4194400 letters, more than the 4194304 record limit named in
// the reader's error, and that run is expected to return 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FendrakResults,
    ::testing::Values(ResultCase{"clean", kTwoBlocks + "M02*\n", {}, 0},
                      ResultCase{"macro_draws", kMacroDraws, {}, -2},
                      ResultCase{"macro_draws_ok", kMacroDraws, {"-macro_draws_ok"}, 0},
                      ResultCase{"zero_area_flashes", kZeroFlashes, {}, -3},
                      ResultCase{"over_long_record", kTwoBlocks + "G04 " + std::string(4194400, 'a') + "*\nM02*\n", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The plot log is opened as the run's own files are: a link planted at its
// name is refused with a message, and what it points to stays as it was.
TEST_F(FendrakMain, LinkAtPlotLogIsRefusedAndItsTargetKept) {
    // plot.log is a symbolic link to victim.txt before the run; the run must refuse it and leave
    // the target's text unchanged.
    write_file(path("victim.txt"), "keep me\n");
    std::filesystem::create_symlink(path("victim.txt"), path("plot.log"));
    write_file(path("in.gbr"), kNeedsRewrite);
    std::vector<std::string> boxes;
    platform::set_message_recorder(
        [&](const std::string&, const std::string& text, platform::MsgIcon) { boxes.push_back(text); });
    // The paths state is reset before the run so no earlier refusal counts, then reset again after
    // own_file_refused is read so this refusal does not carry into later tests.
    paths_reset_for_tests();
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    platform::set_message_recorder({});
    EXPECT_TRUE(own_file_refused());
    paths_reset_for_tests();
    EXPECT_EQ(read_file(path("victim.txt")), "keep me\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path("plot.log")));
    // Exactly one message box is expected, and it names plot.log as a symbolic link.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("plot.log is a symbolic link"), std::string::npos) << boxes[0];
}

// The caller learns why the rewritten file could not be had; a file that
// was rewritten, or needs no rewrite, gives 0.
TEST_F(FendrakMain, OutputErrorTellsWhyTheRewrittenFileIsMissing) {
    // The output directory does not exist, so the run still returns 0 but fendrak_output_error
    // reports ENOENT; a later good run, or one that needs no rewrite, sets it back to 0.
    write_file(path("in.gbr"), kNeedsRewrite);
    EXPECT_EQ(run_engine(path("in.gbr"), path("no-such-dir/in_kvelt_rw.rvx")), 0);
    EXPECT_EQ(fendrak_output_error(), ENOENT);
    EXPECT_NE(plot_log().find("could not create output file"), std::string::npos);
    EXPECT_EQ(run_engine(path("in.gbr"), path("in_kvelt_rw.rvx")), 0);
    EXPECT_EQ(fendrak_output_error(), 0);
    EXPECT_TRUE(exists(path("in_kvelt_rw.rvx")));
    write_file(path("same.gbr"), kNoRewrite);
    EXPECT_EQ(run_engine(path("same.gbr"), path("same_kvelt_rw.rvx")), 0);
    EXPECT_EQ(fendrak_output_error(), 0);
    EXPECT_FALSE(exists(path("same_kvelt_rw.rvx")));
}

}  // namespace

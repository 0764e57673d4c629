// Program entry: argument vector, silent flag, cancel and stop file, the
// cumulative log, and the exit statuses where the code leaves main.
#include "platform/exitcode.h"
#include "platform/program.h"
#include "shell_fixture.h"

namespace {

// Tests program entry: engine_main over a mutable argument vector, fold_arguments, the exit_status
// mapping, run_logged with the cumulative log, and program path lookup. engine turns the strings
// into a null-terminated char* array, the layout main receives. EntryTest resets g_entry after
// each test, and the tests read the driver_result and cancelled that it records to feed
// exit_status.
class EntryTest : public ShellTest {
protected:
    void TearDown() override {
        g_entry = {};
        ShellTest::TearDown();
    }
    int engine(std::vector<std::string> a) {
        std::vector<char*> v;
        for (std::string& s : a) v.push_back(s.data());
        v.push_back(nullptr);
        return engine_main(static_cast<int>(a.size()), v.data());
    }
};

TEST(ProgramPath, ReadFromProc) {
    std::string path;
    ASSERT_TRUE(platform::program_path(path));
    EXPECT_EQ(path.front(), '/');
    // program_dir keeps the trailing slash, and a file at the root gives "/".
    EXPECT_EQ(platform::program_dir(path).back(), '/');
    EXPECT_EQ(platform::program_dir("/opt/v/bin/vantrel"), "/opt/v/bin/");
    EXPECT_EQ(platform::program_dir("/vantrel"), "/");
}

TEST(ArgumentVector, At31ArgumentsTheRestIsJoinedUnsplit) {
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back("a" + std::to_string(i));
    texts[5] = "with blank";
    std::vector<const char*> v;
    for (const std::string& s : texts) v.push_back(s.c_str());
    // With limit 32 the result has 31 elements. Elements 0..29 are kept as given and element 30
    // joins the rest with single blanks, so 31 inputs come back unchanged.
    auto out = platform::fold_arguments(40, v.data(), 32);
    ASSERT_EQ(out.size(), 31u);
    EXPECT_EQ(out[5], "with blank");  // never split again
    EXPECT_EQ(out[30], "a30 a31 a32 a33 a34 a35 a36 a37 a38 a39");
    EXPECT_EQ(platform::fold_arguments(31, v.data(), 32).size(), 31u);
    EXPECT_EQ(platform::fold_arguments(31, v.data(), 32)[30], "a30");
    std::string long_arg(3000, 'x');
    const char* one[] = {"p", long_arg.c_str()};
    EXPECT_EQ(platform::fold_arguments(2, one, 32)[1].size(), 3000u);  // nothing cut
}

TEST(ExitStatus, EngineCodesMappedToEightBits) {
    struct Row { int code; bool cancelled; bool stopped; int status; };
    // Traced rows: cancelled always gives 246, even when stopped. -1 gives 255, and stopped with
    // any other code gives 254. Otherwise the code passes through up to 245, and 246 or more
    // becomes 245, so no plain count reads as a cancel.
    const Row rows[] = {
        {19190, true, false, 246}, {19190, true, true, 246}, {-1, false, false, 255}, {0, false, true, 254},
        {3, false, true, 254},     {0, false, false, 0},     {3, false, false, 3},    {245, false, false, 245},
        {246, false, false, 245},  {19190, false, false, 245},  // a count of 19190 is no cancel
    };
    for (const Row& r : rows)
        EXPECT_EQ(platform::exit_status(r.code, r.cancelled, r.stopped), r.status) << r.code;
}

TEST_F(EntryTest, NoInputRunGivesMinusOne) {
    // A run with no input returns -1 and maps to status 255.
    EXPECT_EQ(engine({"vantrel", "-out:b.dxf", "-silent"}), -1);
    EXPECT_EQ(g_silent, 1);
    EXPECT_EQ(g_entry.driver_result, -1);
    EXPECT_EQ(platform::exit_status(-1, g_entry.cancelled, g_entry.driver_result > 0), 255);
    std::string self;
    ASSERT_TRUE(platform::program_path(self));
    // g_argv[0] is replaced by the program's own path, and g_argv stays null-terminated after its
    // 3 entries.
    EXPECT_EQ(std::string(g_argv[0]), self);  // the program path, not what the caller wrote
    EXPECT_EQ(g_argc, 3);
    EXPECT_EQ(g_argv[3], nullptr);
}

TEST_F(EntryTest, SilentFoundInsideAnotherWord) {
    (void)engine({"vantrel", "-f", "/jobs/x-silent/job.ini"});
    EXPECT_EQ(g_silent, 1);
    g_entry = {};
    (void)engine({"vantrel", "-f", "job.ini", "-Silent"});
    EXPECT_EQ(g_silent, 0);
}

TEST_F(EntryTest, StoppedAtErrorIsNotSuccess) {
    write_job({"a.gbr"});
    int code = engine({"vantrel", "-f", "job.ini", "-cfg:missing", "-out:b.dxf", "-silent"});
    // engine returns the warning count, 0, but driver_result ERR_OPEN marks the run as stopped, so
    // the status is 254.
    EXPECT_EQ(code, 0);  // the warning count
    EXPECT_EQ(g_entry.driver_result, ERR_OPEN);
    EXPECT_EQ(platform::exit_status(code, g_entry.cancelled, g_entry.driver_result > 0), 254);
}

TEST_F(EntryTest, CancelCreatesStopFileOnlyWhenCancelled) {
    // With g_cancel set, the run returns kCancelExitCode and creates an empty stop file. Without
    // it the run returns -1 and creates none.
    g_cancel = 1;
    EXPECT_EQ(engine({"vantrel", "-out:b.dxf", "-stopfile:stop.flag", "-silent"}), kCancelExitCode);
    EXPECT_TRUE(g_entry.cancelled);
    EXPECT_TRUE(exists("stop.flag"));
    EXPECT_EQ(slurp("stop.flag"), "");
    std::filesystem::remove("stop.flag");
    g_entry = {};
    reset_state();
    EXPECT_EQ(engine({"vantrel", "-out:b.dxf", "-stopfile:stop.flag", "-silent"}), -1);
    EXPECT_FALSE(exists("stop.flag"));
}

TEST_F(EntryTest, CumulativeLogGetsBlockAndRunLogIsDeleted) {
    const char* const* v = args({"/opt/bin/vantrel", "-out:b.dxf", "-log:cum.log"});
    // Each run appends one block to cum.log: a header with the command line, the run log's text
    // and an end marker. The run log b.log is then deleted.
    EXPECT_EQ(run_logged(argc(), v), -1);
    const std::string block =
        "\n\nvantrel Version 6.08 (rcs 1.138) 12/06/2004\n\nCommand line:/opt/bin/vantrel -out:b.dxf -log:cum.log\n\n"
        "\n\n\nerror: Input gerber file does not exist.\n"
        "\n\n<END_OF_OPERATION>\n\n";
    EXPECT_EQ(slurp("cum.log"), block);
    EXPECT_FALSE(exists("b.log"));
    reset_state();
    EXPECT_EQ(run_logged(argc(), v), -1);
    EXPECT_EQ(slurp("cum.log"), block + block);  // one block per run
}

TEST_F(EntryTest, CumulativeLogInMissingDirectoryKeepsRunLog) {
    const char* const* v = args({"vantrel", "-out:b.dxf", "-log:no/such/dir/cum.log"});
    // When the cumulative log cannot be opened, the run log b.log is kept.
    EXPECT_EQ(run_logged(argc(), v), -1);
    EXPECT_TRUE(exists("b.log"));
}

TEST_F(EntryTest, StderrFileIsAppendedAndDeleted) {
    // The -stderr file is gone after the run, while cum.log still holds the error text before the
    // end marker.
    const char* const* v = args({"vantrel", "-stderr", "err.txt", "-out:b.dxf", "-log:cum.log"});
    EXPECT_EQ(run_logged(argc(), v), -1);
    EXPECT_FALSE(exists("err.txt"));
    EXPECT_FALSE(exists("b.log"));
    EXPECT_NE(slurp("cum.log").find("\n\n\n\nerror: Input gerber file does not exist.\n\n\n<END_OF_OPERATION>"),
              std::string::npos);
    EXPECT_EQ(boxes_.size(), 2u);
}

}  // namespace

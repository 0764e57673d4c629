// The driver's order of steps, what it reports and what it leaves on disk.
#include "dxf/dxfout.h"
#include "shell_fixture.h"

namespace {

class DriverTest : public ShellTest {
protected:
    // A run of job.ini with an aperture file that exists.
    int run(std::vector<std::string> extra = {}) {
        write_file("tools.apt", "APTUNITS INCH\n");
        std::vector<std::string> a = {"/bin/vantrel", "-f", "job.ini", "-cfg:tools.apt", "-out:out.dxf", "-cir-"};
        a.insert(a.end(), extra.begin(), extra.end());
        // tools.apt is written first so that -cfg:tools.apt names a file that exists.
        const char* const* v = args(a);
        return translate_job(argc(), v);
    }
    std::vector<std::string> calls(const char* prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : scripted::g_script.journal)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(DriverTest, NoInputIsRefusedWithError18) {
    write_file("job.ini", "[General]\nlayers=\n");
    // An empty layers list gives two boxes, and the log gets three newlines then "error:" with
    // only the first message.
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(boxes_, (Lines{"Error: Input gerber file does not exist.", "Error: No Gerber files to translate."}));
    EXPECT_EQ(slurp("out.log"), "\n\n\nerror: Input gerber file does not exist.\n");
}

// A job file that cannot be read is named with the cause after the fixed text.
TEST_F(DriverTest, UnreadJobFileIsError18WithItsName) {
    // No job.ini is written at all, so the message adds the job file name and the system's reason.
    EXPECT_EQ(run(), -1);
    const std::string why = "Input gerber file does not exist, the job file job.ini cannot be read (No such file or "
                            "directory).";
    EXPECT_EQ(boxes_, (Lines{"Error: " + why, "Error: No Gerber files to translate."}));
    EXPECT_EQ(slurp("out.log"), "\n\n\nerror: " + why + "\n");
}

TEST_F(DriverTest, OptionErrorWithEmptyJobShowsOnlyNoInput) {
    write_file("job.ini", "");
    // With an empty job, the invalid -s:0 gets no box of its own; only the no-input pair appears.
    EXPECT_EQ(run({"-s:0"}), -1);
    EXPECT_EQ(boxes_, (Lines{"Error: Input gerber file does not exist.", "Error: No Gerber files to translate."}));
}

TEST_F(DriverTest, OptionErrorIsReportedWithItsValue) {
    write_job({"a.gbr"});
    // A bad option is named with its value, and no translate call is made.
    EXPECT_EQ(run({"-s:-2"}), -1);
    EXPECT_EQ(boxes_, (Lines{"Error: Invalid scale, -2."}));
    EXPECT_TRUE(calls("translate").empty());
    EXPECT_NE(slurp("out.log").find("\n\nerror: Invalid scale, -2.\n"), std::string::npos);
}

TEST_F(DriverTest, MissingApertureFileIsError19WithItsPath) {
    write_job({"a.gbr"});
    write_file("tools.apt", "");
    const char* const* v = args({"/bin/vantrel", "-f", "job.ini", "-cfg:missing.txt", "-out:out.dxf"});
    int r = translate_job(argc(), v);
    EXPECT_EQ(r, ERR_OPEN);
    // The path given as missing.txt is reported as missing.apt, so the -cfg: extension is replaced
    // by .apt.
    EXPECT_EQ(boxes_, (Lines{"Error: Error occurred in opening file, missing.apt."}));
    EXPECT_EQ(slurp("out.log"), "\n\n\nerror: Error occurred in opening file, missing.apt.\n");
    EXPECT_TRUE(calls("translate").empty());
    EXPECT_FALSE(exists("out.dxf"));
}

TEST_F(DriverTest, CompleteRunPassesInOrderAndDeletesStream) {
    write_job({"a.gbr", "b.gbr"});
    EXPECT_EQ(run(), 0);
    // Each entry runs with its index and layer count. Then pass -2 runs once, pass -3 runs once
    // per layer 1..2 and pass -4 runs once, all carrying the last file name.
    EXPECT_EQ(calls("translate"), (Lines{"translate 0 a.gbr 1", "translate 1 b.gbr 2", "translate -2 b.gbr 2",
                                         "translate -3 b.gbr 1", "translate -3 b.gbr 2", "translate -4 b.gbr 2"}));
    EXPECT_EQ(g_dxf_opts.cir_plus, 0);  // -cir- reached the DXF stage
    EXPECT_NE(slurp("out.dxf").find("EOF"), std::string::npos);
    // A successful run deletes the out.wmk stream.
    EXPECT_FALSE(exists("out.wmk"));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(DriverTest, StreamKeptByDbgxBatchAndScan) {
    // reset_state clears each earlier run; -scan keeps the stream but writes no out.dxf.
    for (const char* opt : {"-dbgx", "-batch", "-scan"}) {
        reset_state();
        write_job({"a.gbr"});
        EXPECT_EQ(run({opt}), 0) << opt;
        EXPECT_TRUE(exists("out.wmk")) << opt;
        EXPECT_EQ(exists("out.dxf"), std::string(opt) != "-scan") << opt;
        std::filesystem::remove("out.wmk");
        std::filesystem::remove("out.dxf");
    }
}

TEST_F(DriverTest, FailingEntryStopsBeforeClosingPasses) {
    write_job({"a.gbr", "b.gbr", "c.gbr"});
    // The second call returns ERR_WRITE, so c.gbr and the closing passes never run, the box names
    // b.gbr, and out.wmk stays.
    scripted::g_script.translate_results = {0, ERR_WRITE};
    EXPECT_EQ(run(), ERR_WRITE);
    EXPECT_EQ(calls("translate"), (Lines{"translate 0 a.gbr 1", "translate 1 b.gbr 2"}));
    EXPECT_EQ(boxes_, (Lines{"Error: Error occurred in writing file, b.gbr."}));
    EXPECT_FALSE(exists("out.dxf"));
    EXPECT_TRUE(exists("out.wmk"));  // a failed translation leaves it in place
}

TEST_F(DriverTest, FailingLimitsPassEndsTheTranslation) {
    write_job({"a.gbr"});
    // A 2 returned by the -2 pass is returned as is, ends the run without later passes, and shows
    // no box.
    scripted::g_script.translate_results = {0, 2};
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(calls("translate"), (Lines{"translate 0 a.gbr 1", "translate -2 a.gbr 1"}));
    EXPECT_TRUE(boxes_.empty());  // the reader's own codes pass the reporter silently
    EXPECT_FALSE(exists("out.dxf"));
}

TEST_F(DriverTest, CancelledTranslationReturnsMinusOneSilently) {
    write_job({"a.gbr", "b.gbr"});
    // -1 from the first call stops after that one call and shows no box.
    scripted::g_script.translate_results = {-1};
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(calls("translate").size(), 1u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(DriverTest, DxfFailureIsMinusOneAndStreamDeleted) {
    write_job({"a.gbr"});
    // An output path in a missing directory gives one box with the code 13, returns -1 and deletes
    // the stream.
    EXPECT_EQ(run({"-out:no/such/dir/out.dxf"}), -1);
    EXPECT_EQ(boxes_, (Lines{"Error: Error occurred when generating DXF output (13)."}));
    EXPECT_FALSE(exists("out.wmk"));
}

TEST_F(DriverTest, ClipWindowsSkipSwitchedOffLayers) {
    // The extra setting switches off the first layer, so with clip windows entry 0 is never
    // translated. The -3 passes then run for layers 1..3.
    write_job({"a.gbr", "b.gbr", "c.gbr"}, {"velkorand=OFF,,255,0,0"});
    write_file("win.txt", "1 0 0 10 10\n2 0 0 20 20\n");
    EXPECT_EQ(run({"-clip:win.txt"}), 0);
    // The first translated entry opens the stream with its own index 1.
    EXPECT_EQ(g_first_entry, 1);
    EXPECT_EQ(calls("translate"), (Lines{"translate 1 b.gbr 2", "translate 2 c.gbr 3", "translate -2 c.gbr 3",
                                         "translate -3 c.gbr 1", "translate -3 c.gbr 2", "translate -3 c.gbr 3",
                                         "translate -4 c.gbr 3"}));
    // With clip windows the pointer key base becomes 4000 instead of 1000.
    EXPECT_EQ(g_pointer_key_base, 4000);
}

TEST_F(DriverTest, PointerKeyBaseUntouchedWithoutClipWindows) {
    write_job({"a.gbr", "b.gbr"});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_pointer_key_base, 1000);
}

TEST_F(DriverTest, JobDirTakenBeforeThePrepass) {
    const char* const* v = args({"/bin/vantrel", "-f", "/data/job/job.ini", "-cfg:none", "-tcpinfo:host"});
    // The run fails, yet g_job_dir and the tcpinfo flag are already set, so both are taken before
    // the failing step.
    EXPECT_EQ(translate_job(argc(), v), -1);
    EXPECT_EQ(g_job_dir, "/data/job");
    EXPECT_EQ(g_tcpinfo_active, 1);
}

TEST_F(DriverTest, LayerFilesLieInTheJobDirectory) {
    std::filesystem::create_directory("jobs");
    std::ofstream("jobs/job.ini") << "[General]\nlayers=A\n[A]\nlayer=top,a.gbr\n";
    write_file("tools.apt", "");
    EXPECT_EQ(translate_job(5, args({"/bin/vantrel", "-f", "jobs/job.ini", "-cfg:tools", "-out:x.dxf"})), 0);
    // a.gbr from the job is looked up beside job.ini, in jobs/.
    EXPECT_EQ(calls("translate").front(), "translate 0 jobs/a.gbr 1");
}

}  // namespace

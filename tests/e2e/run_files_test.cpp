// The files a run writes, seen from outside: an output that would destroy a file of the run,
// the earlier drawing through Cancel and SIGKILL, links planted at the run's own names, and
// the run log named as the cumulative log.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus_support.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

const char* const kRefused = "of this run; the run would destroy it";
const char* const kJob = "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n";

// A row whose output names a file the run writes or reads: refused before
// anything is written, the file as it was.
E2eCase clash(const std::string& name, const std::string& out, std::vector<std::string> extra = {},
              const std::string& kept = "board.gbr") {
    std::vector<E2eFile> files = board_files();
    files.push_back({"clip.txt", "0 0 0 10 10\n"});
    files.push_back({"cum.log", "earlier runs\n"});
    std::vector<std::string> options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + out};
    options.insert(options.end(), extra.begin(), extra.end());
    std::string text;
    for (const E2eFile& f : files)
        if (f.name == kept) text = f.content;
    // Nothing written: neither the stream nor (unless it is the file kept) the run log.
    const std::string stem = fs::path(out).stem().string();
    std::vector<std::string> absent = {stem + ".wmk"};
    if (stem + ".log" != kept && extra.empty()) absent.push_back(stem + ".log");
    return {.name = name,
            .files = files,
            .options = options,
            .exit_status = 255,
            .absent = absent,
            .log_file = kept,
            .log_texts = {text},
            .stderr_texts = {kRefused}};
}

const std::vector<E2eCase>& clash_rows() {
    static const std::vector<E2eCase> rows = {
        clash("stream", "board.wmk", {}, "board.gbr"),
        clash("stream_by_another_path", "./sub/../board.wmk", {}, "board.gbr"),
        clash("record_file", "board._T0", {}, "board.gbr"),
        clash("record_file_3", "board._T3", {}, "board.gbr"),
        clash("job_file", "job.ini", {}, "job.ini"),
        clash("aperture_file", "board.apt", {}, "board.apt"),
        clash("clip_file", "clip.txt", {"-clip:clip.txt"}, "clip.txt"),
        clash("run_log", "board.log", {}, "board.gbr"),
        clash("stderr_log", "err.txt", {"-stderr", "err.txt"}, "board.gbr"),
        clash("cumulative_log", "cum.log", {"-log:cum.log"}, "cum.log"),
        clash("layer_file", "board.gbr", {}, "board.gbr"),
    };
    return rows;
}

class OutputClash : public ::testing::TestWithParam<E2eCase> {};

TEST_P(OutputClash, IsRefusedBeforeAnythingIsWritten) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputClash, ::testing::ValuesIn(clash_rows()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

// A run log that is the cumulative log keeps what it held, gets the run's lines
// and is neither copied into itself nor deleted.
const E2eCase kLogRows[] = {
    {.name = "log_named_by_out",
     .files = [] {
         auto f = board_files();
         f.push_back({"board.log", "earlier runs\n"});
         return f;
     }(),
     .options = board_options({"-log:board.log"}),
     .exit_status = 0,
     .present = {"board.dxf", "board.log"},
     .log_file = "board.log",
     .log_texts = {"earlier runs\n\n"},
     .log_absent = {"<END_OF_OPERATION>", "Command line:"}},
    {.name = "log_named_by_stderr",
     .files = [] {
         auto f = board_files();
         f.push_back({"run.txt", "earlier runs\n"});
         return f;
     }(),
     .options = board_options({"-stderr", "run.txt", "-log:run.txt"}),
     .exit_status = 0,
     .present = {"board.dxf", "run.txt"},
     .absent = {"board.log"},
     .log_file = "run.txt",
     .log_texts = {"earlier runs\n"},
     .log_absent = {"<END_OF_OPERATION>"}},
    {.name = "log_named_by_stderr_with_an_error",
     .files = [] {
         auto f = board_files();
         f.push_back({"run.txt", "earlier runs\n"});
         return f;
     }(),
     .options = {"-silent", "-f", "job.ini", "-cfg:missing", "-out:board.dxf", "-stderr", "run.txt",
                 "-log:run.txt"},
     .exit_status = 254,
     .present = {"run.txt"},
     .log_file = "run.txt",
     .log_texts = {"earlier runs\n\n\nerror: Error occurred in opening file, missing.apt.\n"},
     .log_absent = {"<END_OF_OPERATION>"}},
};

class RunLogIsCumulative : public ::testing::TestWithParam<E2eCase> {};

TEST_P(RunLogIsCumulative, KeepsWhatItHolds) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Logs, RunLogIsCumulative, ::testing::ValuesIn(kLogRows),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

// ---- Runs with their own directory, for links and signals -----------------

class RunFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantrel-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        for (const E2eFile& f : board_files()) put(f.name, f.content);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    pid_t start(const std::vector<std::string>& options) const { return start_engine(dir_.string(), options); }
    int run(const std::vector<std::string>& options) const { return wait_engine(start(options)); }
    std::string terminal() const { return corpus::slurp(at(".e2e-stderr")); }
    // A job large enough that its DXF stage lasts a while.
    void big_job() const {
        std::string g = "G04 many short draws*\nX0Y0D02*\n";
        for (int i = 1; i <= 120000; ++i) g += "X" + std::to_string(i % 5000) + "Y" + std::to_string(i / 50) + "D01*\n";
        put("board.gbr", g + "M02*\n");
    }
    // The size of a temporary file beside the output (the DXF being written), or -1.
    long dxf_in_progress() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_, ec)) {
            const std::string n = e.path().filename().string();
            if (n.size() > 4 && n[0] == '!' && n.ends_with(".TMP")) return static_cast<long>(e.file_size(ec));
        }
        return -1;
    }
    fs::path dir_;
};

// Cancel (SIGINT) and SIGKILL while the DXF is being written: the earlier
// drawing of that name stays byte for byte.
TEST_F(RunFiles, EarlierDrawingSurvivesCancelAndKillInTheDxfStage) {
    big_job();
    const std::string earlier = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    for (int sig : {SIGINT, SIGKILL}) {
        put("board.dxf", earlier);
        pid_t pid = start({"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"});
        // The DXF stage has begun once the new drawing holds its first bytes.
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = dxf_in_progress() > 0;
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(seen) << "the run ended before its DXF stage was seen (signal " << sig << ")";
        kill(pid, sig);
        const int status = wait_engine(pid);
        EXPECT_EQ(status, sig == SIGINT ? 246 : 1000 + SIGKILL) << terminal();
        EXPECT_EQ(corpus::slurp(at("board.dxf")), earlier) << "signal " << sig;
        if (sig == SIGINT) {
            EXPECT_EQ(dxf_in_progress(), -1) << "Cancel removes the temporary drawing";
        }
    }
}

// A link at each name of the run's own files is neither followed nor replaced:
// the run stops with a message and the file it points at is unchanged.
struct LinkCase {
    const char* name;  // where the link stands
    std::vector<std::string> extra;
};

class LinkAtOwnFile : public RunFiles, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkAtOwnFile, StopsTheRunAndLeavesTheVictim) {
    const LinkCase& c = GetParam();
    put("victim.txt", "keep me\n");
    fs::create_symlink("victim.txt", dir_ / c.name);
    std::vector<std::string> options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"};
    options.insert(options.end(), c.extra.begin(), c.extra.end());
    const int status = run(options);
    EXPECT_NE(status, 0);
    EXPECT_EQ(corpus::slurp(at("victim.txt")), "keep me\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / c.name));
    EXPECT_NE(terminal().find("is a symbolic link"), std::string::npos) << terminal();
    EXPECT_FALSE(fs::exists(dir_ / "board.dxf"));
}

const LinkCase kLinkCases[] = {
    {"board._T0", {}}, {"board._T1", {}},           {"board._T2", {}},
    {"board._T3", {}}, {"board.wmk", {}},           {"board.log", {}},
    {"err.txt", {"-stderr", "err.txt"}},            {"gbrscan.scn", {"-scan"}},
};

INSTANTIATE_TEST_SUITE_P(OwnFiles, LinkAtOwnFile, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace

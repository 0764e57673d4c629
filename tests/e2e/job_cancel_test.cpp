// The engine seen from outside: job-file runs, Cancel by SIGINT and SIGTERM, the dialog on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// The title the engine draws with its dialog on a terminal. The tests search for it to tell
// whether the dialog was drawn at all.
const char* const kTitle = "Vantrel (v6.08 12/06/2004)";

// Two layers, the second a range into the first file.
const char* const kJob =
    "[General]\r\nlayers=Top,Part\r\n[Top]\r\nlayer=TOP,board.gbr\r\n[Part]\r\nlayer=PART,@board:8\r\n";
// In FORMAT 2.4 inch with leading zeros suppressed, as kApertures gives, X1000 is 0.1 inch, so the
// two draws trace two sides of a 0.1 inch square.
const char* const kGerber = "G04 two draws*\nX0Y0D02*\nX1000Y0D01*\nX1000Y1000D01*\nM02*\n";
// Read as board.apt through "-cfg:board": the terminal cases show that "-cfg:<name>" opens
// "<name>.apt".
const char* const kApertures = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nD10 0.010000 d Round\n";

// Gives each test its own mkdtemp directory holding the two-layer job, its Gerber and the aperture
// file. The run helpers start the engine with that directory as its working directory, and
// TearDown removes it.
class RunDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantrel-cancel-XXXXXX";
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        put("job.ini", kJob);
        put("board.gbr", kGerber);
        put("board.apt", kApertures);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode keeps the "\r\n" line ends of the job texts exactly as written.
    void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    // Gives an empty string when the file is missing or empty, so failure messages can always
    // append it.
    std::string slurp(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // argv[0] is the full path to the built engine; execv uses it as given, without any PATH
    // search.
    static std::vector<std::string> argv_for(const std::vector<std::string>& options) {
        std::vector<std::string> a = {std::string(VANTREL_BIN_DIR) + "/vantrel"};
        a.insert(a.end(), options.begin(), options.end());
        return a;
    }
    // Runs the engine with sig already pending and blocked when it starts: it is
    // delivered the moment the engine catches it, so it arrives at a known
    // point (before the first progress update) on every machine.
    int run_interrupted(const std::vector<std::string>& options, int sig) {
        std::vector<std::string> texts = argv_for(options);
        std::vector<char*> argv;
        for (std::string& s : texts) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::string out = (dir_ / ".stdout").string(), err = (dir_ / ".stderr").string();
        pid_t pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            // Pending before exec: even a run that ends before the parent could
            // send the signal sees it.
            signal(SIGINT, SIG_DFL);
            // Both signals are reset to their defaults, because the child inherits the test
            // process's dispositions and exec keeps an ignored signal ignored. Under SIG_IGN, the
            // raise below would be thrown away and never reach the engine.
            signal(SIGTERM, SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, sig);
            // The mask holds only sig and replaces the inherited one. It survives exec, so the
            // engine starts with sig blocked.
            sigprocmask(SIG_SETMASK, &set, nullptr);
            // Because sig is blocked, raise leaves it pending instead of ending the child. It
            // stays pending through exec until the engine unblocks it.
            raise(sig);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (in < 0 || o < 0 || e < 0) _exit(127);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        // Blocks until the child ends, retrying only on EINTR. An engine killed by the default
        // SIGTERM action would give 1015, not a Cancel status.
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    // Starts the engine silent and sends it SIGTERM once ready() holds (asked
    // every half millisecond); its exit status, or -1 when it ended unsignalled.
    int run_terminated_when(const std::vector<std::string>& options, const std::function<bool()>& ready) {
        std::vector<std::string> texts = argv_for(options);
        std::vector<char*> argv;
        for (std::string& s : texts) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::string err = (dir_ / ".stderr").string();
        pid_t pid = fork();
        // -2 marks a failed fork or wait, apart from -1, which means the signal was never sent.
        if (pid < 0) return -2;
        if (pid == 0) {
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            int in = open("/dev/null", O_RDONLY);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (chdir(dir_.c_str()) != 0 || in < 0 || e < 0) _exit(127);
            dup2(in, 0);
            // stdout and stderr both go to .stderr, so slurp(".stderr") shows everything the run
            // printed, in the order it printed it.
            dup2(e, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        bool sent = false;
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) return -2;
            // Sends at most one signal. sent records whether kill succeeded, so a failed kill is
            // tried again on the next poll.
            if (!sent && ready()) sent = kill(pid, SIGTERM) == 0;
            // ready() runs on every poll, so its own cost adds to the half-millisecond interval;
            // here it lists the directory once or twice per poll.
            usleep(500);
        }
        // A run that ended before ready() held never got the signal, so its status says nothing
        // about a Cancel.
        if (!sent) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    // Runs the engine on a pseudo-terminal; what it drew there.
    std::string run_on_terminal(const std::vector<std::string>& options, int* status_out) {
        std::vector<std::string> texts = argv_for(options);
        std::vector<char*> argv;
        for (std::string& s : texts) argv.push_back(s.data());
        argv.push_back(nullptr);
        // An 80 by 24 window gives the engine's dialog a definite terminal size.
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 24;
        int master = -1;
        // forkpty makes the pseudo-terminal the child's stdin, stdout and stderr, so the engine
        // sees a terminal; none of the /dev/null or file redirections of the other runners apply
        // here.
        pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid < 0) return "forkpty failed";
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::string out;
        char buf[4096];
        // Drains the master until read returns 0 or fails with anything but EINTR; once the
        // child's side is closed, the read fails and the loop ends.
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        close(master);
        int status = 0;
        // Reaps only after draining, so the engine never waits on a full terminal buffer while the
        // parent waits on it. A death by signal is reported as -1.
        waitpid(pid, &status, 0);
        *status_out = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    }
    // Files a run must never leave: the DXF stage's record files and temporary files.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) {
            std::string n = e.path().filename().string();
            if (n.rfind("!", 0) == 0 || n.find("._T") != std::string::npos) out.push_back(n);
        }
        return out;
    }
    fs::path dir_;
};

// Parameters are the signal and whether "-silent" leads the options, giving four tests.
class InterruptTest : public RunDir, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(InterruptTest, CancelsTheRunCleanly) {
    auto [sig, silent] = GetParam();
    std::vector<std::string> options = {"-f", "job.ini", "-cfg:board", "-out:board.dxf", "-stopfile:stop.flag"};
    if (silent) options.insert(options.begin(), "-silent");
    // 246 is the status every Cancel test in this file expects. The engine's stderr is printed
    // when the status differs.
    EXPECT_EQ(run_interrupted(options, sig), 246) << slurp(".stderr");
    // A Cancel must leave the stop file named by "-stopfile:". NoInterruptNoStopFile checks that a
    // run without a signal does not leave it.
    EXPECT_TRUE(fs::exists(dir_ / "stop.flag"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // A cancelled run leaves no drawing behind.
    EXPECT_FALSE(fs::exists(dir_ / "board.dxf"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& i) {
                             // Builds test names such as "SIGINT_silent" and "SIGTERM_dialog" from
                             // the tuple.
                             return std::string(std::get<0>(i.param) == SIGINT ? "SIGINT" : "SIGTERM") +
                                    (std::get<1>(i.param) ? "_silent" : "_dialog");
                         });

// A board of some megabytes: a few hundred thousand flashes in rows.
std::string big_board() {
    // 300000 flashes of D11 in rows of 500. X runs from 0 to 49900 and Y from 0 to 59900, both in
    // steps of 100, giving 600 rows. At about 15 bytes a line, that makes some four megabytes,
    // enough to give the polling loop time to catch each stage.
    std::string g = "G04 many flashes*\nD11*\n";
    for (int i = 0; i < 300000; ++i)
        g += "X" + std::to_string(i % 500 * 100) + "Y" + std::to_string(i / 500 * 100) + "D03*\n";
    return g + "M02*\n";
}

// Whether a file of the run's directory, its name beginning with prefix and
// ending with suffix, holds at least min_size bytes.
bool file_there(const fs::path& dir, const std::string& prefix, const std::string& suffix, std::uintmax_t min_size) {
    // A directory that cannot be opened gives false instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        // The name must be long enough to hold both prefix and suffix without overlap, start with
        // prefix and end with suffix. For example, prefix "board._T" with suffix "0" matches
        // "board._T0".
        if (n.size() < prefix.size() + suffix.size() || n.rfind(prefix, 0) != 0 ||
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code size_ec;
        // A file removed between the listing and this call sets size_ec and is skipped, since the
        // engine creates and deletes these files while it is being polled.
        const std::uintmax_t size = fs::file_size(e.path(), size_ec);
        if (!size_ec && size >= min_size) return true;
    }
    return false;
}

class DxfStageTerm : public RunDir, public ::testing::WithParamInterface<bool> {};

// SIGTERM in either part of the DXF stage: a Cancel, not a failure of the stage.
// Pass one has begun once the record files are there, the play once the
// drawing's temporary file (the translation's are gone by then) has its first bytes.
TEST_P(DxfStageTerm, EndsAsACancelAndLeavesNothing) {
    // false signals once the record file is there; true also waits for the drawing's "!…TMP" file
    // to hold at least one byte.
    const bool play = GetParam();
    // Replaces the fixture's files with the big board, a one-layer job and an aperture file that
    // adds D11.
    put("board.gbr", big_board());
    put("job.ini", "[General]\r\nlayers=Top\r\n[Top]\r\nlayer=TOP,board.gbr\r\n");
    put("board.apt", std::string(kApertures) + "D11 0.020000 d Round\n");
    const int status =
        run_terminated_when({"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-stopfile:stop.flag"},
                            [&] {
                                // A min_size of 0 means the record file only has to exist.
                                return file_there(dir_, "board._T", "0", 0) &&
                                       (!play || file_there(dir_, "!", ".TMP", 1));
                            });
    // ASSERT stops here, because a run that ended before ready() held makes the checks below
    // meaningless.
    ASSERT_NE(status, -1) << "the run ended before its stage began: " << slurp(".stderr");
    EXPECT_EQ(status, 246) << slurp(".stderr");
    EXPECT_TRUE(fs::exists(dir_ / "stop.flag"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // Neither the drawing nor the file with the .wmk extension may be left behind.
    for (const char* f : {"board.dxf", "board.wmk"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
    // Both the terminal output and the run log must lack the DXF stage's failure message, so a
    // Cancel is not reported as a failed stage.
    for (const char* f : {".stderr", "board.log"})
        EXPECT_EQ(slurp(f).find("Error occurred when generating DXF output"), std::string::npos)
            << f << ": " << slurp(f);
}

INSTANTIATE_TEST_SUITE_P(Stages, DxfStageTerm, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "play" : "pass_one"; });

// The same options as the Cancel tests but with no signal sent; the terminal text is discarded.
TEST_F(RunDir, NoInterruptNoStopFile) {
    int status = -1;
    (void)run_on_terminal({"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-stopfile:stop.flag"}, &status);
    EXPECT_NE(status, 246);
    EXPECT_FALSE(fs::exists(dir_ / "stop.flag"));
}

TEST_F(RunDir, TerminalShowsTheDialogAndEndsWithALineEnd) {
    int status = -1;
    // "-s:0" is refused as an invalid scale, so the run stops early with status 255 after drawing
    // its dialog.
    std::string out = run_on_terminal({"-f", "job.ini", "-cfg:board", "-out:board.dxf", "-s:0"}, &status);
    EXPECT_EQ(status, 255) << out;
    EXPECT_NE(out.find(kTitle), std::string::npos) << out;
    EXPECT_NE(out.find("Initializing..."), std::string::npos) << out;
    // On the terminal, line ends read back as "\r\n".
    size_t box = out.find("Error: Invalid scale, 0.\r\n");
    ASSERT_NE(box, std::string::npos) << out;
    // The two bytes before the message must be a line end: the message box may not continue the
    // line the dialog was drawing.
    EXPECT_EQ(out.compare(box - 2, 2, "\r\n"), 0) << "the message box starts a line of its own";
    ASSERT_GE(out.size(), 2u);
    // The last output must end its line, so whatever the terminal prints next starts on a fresh
    // line.
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

TEST_F(RunDir, SilentRunDrawsNothingOnTheTerminal) {
    int status = -1;
    // A silent run still prints its error message, but never the dialog's title.
    std::string out = run_on_terminal({"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-s:0"}, &status);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out.find(kTitle), std::string::npos) << out;
    EXPECT_NE(out.find("Error: Invalid scale, 0."), std::string::npos) << out;
}

// Names from the command line and the job file reach a terminal with every
// control character as one '?': C0, the 8-bit CSI byte 0x9B, and U+009B in
// UTF-8 (C2 9B); other UTF-8 ("\xc3\xa9") passes. The run log keeps the text exactly.
struct TerminalCase {
    // Also used as the test name, so it must be a valid gtest name.
    const char* name;
    std::vector<std::string> options;
    std::string job;       // written as job.ini when not empty
    // The expected exit status: 254 for the file-opening errors and 255 for the refused scale in
    // these rows.
    int status;
    std::string shown;     // on the terminal
    std::string logged;    // in board.log; "" when the message is no log line
};

// The string literals are split after "\x9b" and "\xc2\x9b" because a hex escape takes every hex
// digit that follows it: written as "\x9b2J", the "2" would join the escape. Each control
// character, one byte or two, becomes a single '?', while "\xc3\xa9" and "\xc2\xa0" pass through
// unchanged.
const TerminalCase kTerminalCases[] = {
    {"escape_in_aperture_file", {"-cfg:miss\x1b[2J"}, "", 254,
     "Error: Error occurred in opening file, miss?[2J.apt.\r\n",
     "\n\nerror: Error occurred in opening file, miss\x1b[2J.apt.\n"},
    {"csi_byte_in_aperture_file", {"-cfg:miss\x9b" "2J\xc3\xa9"}, "", 254,
     "Error: Error occurred in opening file, miss?2J\xc3\xa9.apt.\r\n",
     "\n\nerror: Error occurred in opening file, miss\x9b" "2J\xc3\xa9.apt.\n"},
    {"utf8_csi_in_aperture_file", {"-cfg:miss\xc2\x9b" "2J\xc2\x80\xc2\xa0"}, "", 254,
     "Error: Error occurred in opening file, miss?2J?\xc2\xa0.apt.\r\n",
     "\n\nerror: Error occurred in opening file, miss\xc2\x9b" "2J\xc2\x80\xc2\xa0.apt.\n"},
    {"csi_in_gerber_file", {"-cfg:board"},
     "[General]\nlayers=A\n[A]\nlayer=A,g\xc2\x9b" "2J\x9b\xc3\xa9.gbr\n", 254,
     "Error: Error occurred in opening gerber file 'g?2J?\xc3\xa9.gbr'.\r\n", ""},
    {"csi_in_scale", {"-cfg:board", "-s:\x9b" "1m\xc2\x9b" "2J"}, "", 255, "Error: Invalid scale, ?1m?2J.\r\n",
     "\n\nerror: Invalid scale, \x9b" "1m\xc2\x9b" "2J.\n"},
};

// Makes gtest print a row by its name instead of its bytes.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalText : public RunDir, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalText, ControlCharactersReachTheTerminalAsQuestionMarks) {
    const TerminalCase& c = GetParam();
    // A row with no job text keeps the fixture's job.ini.
    if (!c.job.empty()) put("job.ini", c.job);
    std::vector<std::string> options = {"-silent", "-f", "job.ini", "-out:board.dxf"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    int status = -1;
    std::string out = run_on_terminal(options, &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    // Neither a raw ESC nor a raw 0x9B byte may reach the terminal; the 0x9B search also catches
    // the second byte of "\xc2\x9b".
    for (const char* raw : {"\x1b", "\x9b"}) EXPECT_EQ(out.find(raw), std::string::npos) << out;
    // An empty logged string skips the check of board.log.
    if (!c.logged.empty()) {
        EXPECT_NE(slurp("board.log").find(c.logged), std::string::npos) << slurp("board.log");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, TerminalText, ::testing::ValuesIn(kTerminalCases),
                         [](const ::testing::TestParamInfo<TerminalCase>& i) { return std::string(i.param.name); });

// An RS-274X file of seven decimals, which the pre-pass rewrites into more than 4096 bytes.
std::string big_rs274x() {
    // With FSLAX47 in inches, X100000 is 0.01 inch. The harness writes this file from the parent,
    // so the file-size limit binds only what the engine writes, here the rewritten file.
    std::string g = "%FSLAX47Y47*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\n";
    for (int k = 0; k < 300; ++k) g += "X" + std::to_string(k * 100000) + "Y" + std::to_string(k * 50000) + "D03*\n";
    return g + "M02*\n";
}

// Rows for the shared harness: the job file's forms and the scale refusal.
const E2eCase kRows[] = {
    {.name = "scale_zero_with_range_job",
     .files = {{"sub/job.ini", kJob}, {"sub/board.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-silent", "-f", "{tmp}/sub/job.ini", "-cfg:board", "-out:board.dxf", "-s:0"},
     .exit_status = 255,
     .absent = {"board.dxf", "board.wmk"},
     .log_file = "board.log",
     .log_texts = {"\n\nerror: Invalid scale, 0.\n"},
     .log_absent = {"Input gerber file does not exist"},
     .stderr_texts = {"Error: Invalid scale, 0."}},
    {.name = "dialog_not_drawn_without_terminal",
     .files = {{"job.ini", kJob}, {"board.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-f", "job.ini", "-cfg:board", "-out:board.dxf", "-s:0"},
     .exit_status = 255,
     .stderr_texts = {"Error: Invalid scale, 0."},
     .stderr_absent = {kTitle, "Initializing"}},
    {.name = "job_without_layers_is_error_18",
     .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=nocomma\n[B]\nlayer=b,@r\n"}},
     .options = {"-silent", "-f", "job.ini", "-out:board.dxf"},
     .exit_status = 255,
     .log_file = "board.log",
     .log_texts = {"\n\nerror: Input gerber file does not exist.\n"},
     .stderr_texts = {"Error: No Gerber files to translate."}},
    // Messages that name their cause and file; the fixed text of error 18 stays first.
    {.name = "job_file_that_is_a_directory",
     .files = {{"job.ini/keep", ""}},
     .options = {"-silent", "-f", "job.ini", "-out:board.dxf"},
     .exit_status = 255,
     .log_file = "board.log",
     .log_texts = {"\n\nerror: Input gerber file does not exist, the job file job.ini is not a regular file.\n"},
     .stderr_texts = {"Error: Input gerber file does not exist, the job file job.ini is not a regular file.\n",
                      "Error: No Gerber files to translate."}},
    {.name = "range_reference_before_its_file_refused",
     .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=a,@board:40\n[B]\nlayer=b,board.gbr\n"},
               {"board.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
     .exit_status = 255,
     .absent = {"board.dxf", "board.wmk"},
     .log_file = "board.log",
     .log_texts = {"\n\nerror: Section A names the image @board:40, but no layer file stands before it in the job "
                   "file job.ini: an image starts inside the file listed before it.\n"},
     .stderr_texts = {"Error: Section A names the image @board:40, but no layer file stands before it in the job "
                      "file job.ini: an image starts inside the file listed before it.\n"},
     .stderr_absent = {"opening gerber file"}},
    // 2047 characters and a comma: only an empty name is past the buffer, nothing to warn of.
    {.name = "layers_list_of_2047_characters_and_a_comma",
     .files = {{"job.ini", "[General]\nlayers=" + std::string(2045, 'A') + ",B,\n[" + std::string(2045, 'A') +
                               "]\nlayer=A,board.gbr\n[B]\nlayer=B,second.gbr\n"},
               {"board.gbr", kGerber}, {"second.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
     .exit_status = 0,
     .present = {"board.dxf"},
     .log_file = "board.log",
     .log_absent = {"Warning"},
     .stderr_absent = {"WARNING"}},
    // The rewritten file meets the file-size limit: the advice is the limit's, not the directory's.
    {.name = "prepass_under_a_file_size_limit",
     .files = {{"job.ini", "[General]\nlayers=A\n[A]\nlayer=Top,big.gbr\n"},
               {"big.gbr", big_rs274x()}, {"board.apt", "APTUNITS inch\n"}},
     .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
     .exit_status = 255,
     .absent = {"board.dxf", "big_kvelt_rw.rvx"},
     .log_file = "board.log",
     .log_texts = {"\n\nerror: The RS-274X pre-pass cannot write big_kvelt_rw.rvx (File too large), so big.gbr "
                   "cannot be converted. The file-size limit (ulimit -f) stops the write: raise it, or run the job "
                   "without it.\n"},
     .stderr_absent = {"writable"},
     .file_size_limit = 4096},
    {.name = "overlong_layer_file_refused",
     .files = {{"job.ini", "[General]\nlayers=A,B\n[A]\nlayer=a,board.gbr\n[B]\nlayer=b,/" + std::string(300, 'x') + "\n"},
               {"board.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
     .exit_status = 255,
     .absent = {"board.dxf"},
     .log_file = "board.log",
     .log_texts = {"The layer file of section B in the job file job.ini is 301 characters long (/xxxx"},
     .stderr_texts = {"Error: The layer file of section B in the job file job.ini is 301 characters long (/xxxx",
                      "); a layer file's path holds at most 259."},
     .stderr_absent = {"Input gerber file does not exist", "Invalid parameter"}},
    // Past 2047 characters the list ends at its last whole name: the cut "C1"
    // (a missing file that would stop the run) is not read. Warnings leave the exit status alone.
    {.name = "overlong_layers_list_warns_and_reads_whole_names",
     .files = {{"job.ini", "[General]\nlayers=" + std::string(2042, 'A') + ",B,C12\n[" + std::string(2042, 'A') +
                               "]\nlayer=A,board.gbr\n[B]\nlayer=B,second.gbr\n[C1]\nlayer=C1,c1.gbr\n"},
               {"board.gbr", kGerber}, {"second.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
     .exit_status = 0,
     .present = {"board.dxf"},
     .log_file = "board.log",
     .log_texts = {"\nWarning: The list of layers in the job file job.ini is longer than 2047 characters: it is read "
                   "up to section B; the sections after it are not read.\n"},
     .log_absent = {"c1.gbr"},
     .stderr_texts = {"WARNING: The list of layers in the job file job.ini is longer than 2047 characters: it is "
                      "read up to section B; the sections after it are not read.\n"}},
    {.name = "file_named_twice_warns",
     .files = {{"job.ini", "[General]\nlayers=A,B,C\n[A]\nlayer=A,board.gbr\n[B]\nlayer=B,board.gbr\n"
                           "[C]\nlayer=C,second.gbr\n"},
               {"board.gbr", kGerber}, {"second.gbr", kGerber}, {"board.apt", kApertures}},
     .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
     .exit_status = 0,
     .present = {"board.dxf"},
     .log_file = "board.log",
     .log_texts = {"\nWarning: Section B names the file board.gbr, which section A already reads: section B adds no "
                   "layer.\n"},
     .stderr_texts = {"WARNING: Section B names the file board.gbr, which section A already reads: section B adds no "
                      "layer.\n"}},
};

// Runs each shared-harness row as its own test.
class JobRows : public ::testing::TestWithParam<E2eCase> {};

TEST_P(JobRows, RowHolds) {
    E2eResult r = run_e2e(GetParam());
    // Each mismatch is reported as a separate non-fatal failure, so one row shows all of its
    // differences.
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

// Test names come from the row names, which gtest accepts only as letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Job, JobRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

}  // namespace

// Splitters on their tables; the process runner with real children and no shell between.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/signals.h"
#include "services/process.h"
#include "tempdir.h"

namespace {

using Words = std::vector<std::string>;
using Splitter = int (*)(char*, char**, int);

// Tests two groups of code: the splitter functions, each fed table rows through split, and
// run_process, run against real /bin/sh children. split copies the text into a writable buffer,
// runs the splitter over it and checks that the splitter closed its pointer array with a null. The
// RunProcess fixture installs a message recorder in SetUp, so each error box lands in boxes and
// icons, and removes it in TearDown. sh builds "-c script sh extra..." so that the extras reach
// the script as $1 onward. The tests cover failure boxes, exit codes and signals, cancel, working
// directory and stdin, arguments, descriptor inheritance, output routing, no-wait mode and window
// pumping.
Words split(Splitter fn, const std::string& text, int max) {
    std::string buf = text;
    // Every slot starts as the non-null pointer value 1, so the check below passes only if the
    // splitter itself wrote the terminating null. The max+1 slots leave room for that null.
    std::vector<char*> arr(static_cast<size_t>(max) + 1, reinterpret_cast<char*>(1));
    int n = fn(buf.data(), arr.data(), max);
    Words out;
    for (int i = 0; i < n; ++i) out.emplace_back(arr[static_cast<size_t>(i)]);
    // After n words the splitter must store nullptr at arr[n]; for "a b" with max 32, n is 2 and
    // arr[2] must be null.
    EXPECT_EQ(arr[static_cast<size_t>(n)], nullptr) << text;
    return out;
}

TEST(Split, Args) {
    struct Row { const char* text; int max; Words want; };
    // From the rows: max counts the null slot, so max 3 allows two words with the last holding the
    // rest ("two three four"), and max 1 allows none. A tab does not separate words, an unclosed
    // single quote stays literal, and an unclosed double quote runs to the end of the text.
    const Row rows[] = {
        {"a \"b c\" 'd e' f", 32, {"a", "b c", "d e", "f"}},
        {"'it's here'", 32, {"it's here"}},
        {"'open text", 32, {"'open", "text"}},
        {"one two three four", 3, {"one", "two three four"}},
        {"  lead  trail  ", 32, {"lead", "trail"}},
        {"tab\tinside x", 32, {"tab\tinside", "x"}},
        {"\"unclosed quote", 32, {"unclosed quote"}},
        {"\"\" x", 32, {"", "x"}},
        {"", 32, {}},
        {"a b", 1, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(split(split_args, r.text, r.max), r.want) << r.text;
}

TEST(Split, Words) {
    struct Row { const char* text; int max; Words want; };
    // Here tabs do separate words and the trailing CR/LF is dropped. With max 6 the fifth word
    // keeps the rest ("5 6 7"), and the non-ASCII byte between x and y splits them.
    const Row rows[] = {
        {"1\t2\t3\t4\t5", 6, {"1", "2", "3", "4", "5"}},
        {"1 2 3 4 5 6 7", 6, {"1", "2", "3", "4", "5 6 7"}},
        {"  a\r\n", 6, {"a"}},
        {"x\xe9y", 6, {"x", "y"}},
        {" \t ", 6, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(split(split_words, r.text, r.max), r.want) << r.text;
}

TEST(Split, Cmdline) {
    // A program path wrapped in doubled quotes still comes back as one word with its space, just
    // as a quoted or plain path does below.
    EXPECT_EQ(split(split_cmdline, "\"\"/opt/my prog\"\" -a \"b c\"", 32), (Words{"/opt/my prog", "-a", "b c"}));
    EXPECT_EQ(split(split_cmdline, "/bin/prog -x", 32), (Words{"/bin/prog", "-x"}));
    EXPECT_EQ(split(split_cmdline, "\"/bin/prog\" -x", 32), (Words{"/bin/prog", "-x"}));
}

class RunProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder joins title and text with ": ", which is the form the tests compare
        // against, e.g. "/bin/sh: ...".
        platform::set_message_recorder([this](const std::string& t, const std::string& x, platform::MsgIcon icon) {
            boxes.push_back(t + ": " + x);
            icons.push_back(icon);
        });
    }
    // The lambda captures this, so it is replaced with an empty one before the fixture's vectors
    // go away.
    void TearDown() override { platform::set_message_recorder({}); }
    int sh(const std::string& script, const Words& extra = {}, const std::string& cwd = "") {
        // "sh" becomes $0 of the script, so the extras start at $1.
        Words args = {"-c", script, "sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The value -999 is set so a test can tell whether run_process wrote code at all.
        code = -999;
        return run_process(nullptr, "/bin/sh", cwd, args, &code, true);
    }
    TempDir dir;
    int code = 0;
    Words boxes;
    std::vector<platform::MsgIcon> icons;
};

TEST_F(RunProcess, MissingProgramGivesMinusOneAndTitledBox) {
    std::string prog = dir.file("no such program");
    // A program that cannot start gives -1, puts the errno in code and shows one Stop box titled
    // with the program path.
    EXPECT_EQ(run_process(nullptr, prog, "", {}, &code, true), -1);
    EXPECT_EQ(code, ENOENT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], prog + ": " + std::strerror(ENOENT));
    EXPECT_EQ(icons[0], platform::MsgIcon::Stop);

    boxes.clear();
    // A missing working directory fails the same way, but the box is titled with the program,
    // /bin/sh.
    EXPECT_EQ(run_process(nullptr, "/bin/sh", dir.file("missing-dir"), {"-c", "exit 0"}, &code, true), -1);
    EXPECT_EQ(code, ENOENT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 9), "/bin/sh: ");
}

TEST_F(RunProcess, ExitCodesAndSignals) {
    // A run that started returns 1, and code holds the child's exit status.
    EXPECT_EQ(sh("exit 7"), 1);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(sh("exit 0"), 1);
    EXPECT_EQ(code, 0);
    // A child ended by a signal reports 128 plus the signal number, e.g. SIGTERM gives 143, and
    // none of these runs shows a box.
    EXPECT_EQ(sh("kill -TERM $$"), 1);
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_TRUE(boxes.empty());
}

// The signal comes apart from a plain exit status of the same number.
TEST_F(RunProcess, SignalThatEndedTheProgramIsGivenApart) {
    int sig = -1;
    EXPECT_EQ(run_process(nullptr, "/bin/sh", "", {"-c", "kill -TERM $$"}, &code, true, nullptr, &sig), 1);
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_EQ(sig, SIGTERM);
    // "exit 143" yields the same code as SIGTERM, so only the sig out-parameter (0 here) tells the
    // two apart.
    EXPECT_EQ(run_process(nullptr, "/bin/sh", "", {"-c", "exit 143"}, &code, true, nullptr, &sig), 1);
    EXPECT_EQ(code, 143);
    EXPECT_EQ(sig, 0);
}

// A Cancel pending while the engine waits stops the program; the Cancel stays
// pending for the caller to take.
TEST_F(RunProcess, PendingCancelStopsTheProgram) {
    platform::install_interrupt_handlers();
    // The installed handler turns the raised SIGINT into a pending interrupt before run_process
    // starts.
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(platform::interrupt_pending());
    int sig = -1;
    // exec makes sleep the direct child, so the SIGTERM sent on cancel ends it without waiting out
    // the 60 seconds.
    EXPECT_EQ(run_process(nullptr, "/bin/sh", "", {"-c", "exec sleep 60"}, &code, true, nullptr, &sig), 1);
    EXPECT_EQ(sig, SIGTERM);
    // take_interrupt still returns true, which shows run_process left the cancel pending.
    EXPECT_TRUE(platform::take_interrupt());
    platform::remove_interrupt_handlers();
}

TEST_F(RunProcess, WorkingDirectoryAndStdin) {
    // pwd -P resolves symlinks, so it is compared with realpath of the temp directory. readlink of
    // fd 0 shows the child's stdin is /dev/null.
    ASSERT_EQ(sh("pwd -P > where.txt; readlink /proc/self/fd/0 > stdin.txt", {}, dir.path()), 1);
    EXPECT_EQ(code, 0);
    char real[4096];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(TempDir::read(dir.file("where.txt")), std::string(real) + "\n");
    EXPECT_EQ(TempDir::read(dir.file("stdin.txt")), "/dev/null\n");
}

TEST_F(RunProcess, ArgumentsReachTheChildUnchanged) {
    // Each entry holds something a shell would act on: blanks, quotes, ;, $( ), a glob, a tab and
    // an empty string.
    const Words tricky = {"a b", "it's", "x;touch pwned", "\"q\"", "$(touch pwned2)", "", "*", "tab\there"};
    // printf's brackets make the empty argument visible as "[]".
    ASSERT_EQ(sh("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt", tricky, dir.path()), 1);
    std::string want;
    for (const std::string& a : tricky) want += "[" + a + "]\n";
    EXPECT_EQ(TempDir::read(dir.file("args.txt")), want);
    // Neither file exists, so no argument text was run as a command.
    EXPECT_NE(access(dir.file("pwned").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.file("pwned2").c_str(), F_OK), 0);
}

TEST_F(RunProcess, NoOtherDescriptorIsInherited) {
    // The file is opened without close-on-exec, so only run_process can keep it from the child.
    int fd = open(dir.file("leak").c_str(), O_WRONLY | O_CREAT, 0644);  // no O_CLOEXEC
    ASSERT_GE(fd, 3);
    std::string n = std::to_string(fd);
    // "true >&n" fails when n is not open in the child, and 2>/dev/null hides that error; the
    // script exits 1 only if the descriptor arrived.
    ASSERT_EQ(sh("if { true >&" + n + "; } 2>/dev/null; then exit 1; fi; exit 0"), 1);
    EXPECT_EQ(code, 0) << "descriptor " << fd << " reached the child";
    close(fd);
}

TEST_F(RunProcess, OutputGoesToTheOriginalStderrNotTheRunLog) {
    // Make the "original" stderr a file, then point descriptor 2 at a run log.
    std::string orig = dir.file("orig"), log = dir.file("runlog");
    // Descriptor 2 is saved and restored afterward so test output still reaches the real stderr.
    int saved = dup(2);
    int o = open(orig.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int l = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_TRUE(saved >= 0 && o >= 0 && l >= 0);
    dup2(o, 2);
    // init_original_stderr runs while descriptor 2 is the "orig" file, before 2 is moved to the
    // run log.
    platform::init_original_stderr();
    dup2(l, 2);
    int rc = sh("echo out; echo err >&2");
    dup2(saved, 2);
    close(saved);
    close(o);
    close(l);
    EXPECT_EQ(rc, 1);
    // Both the child's stdout and its stderr land in orig, and the run log stays empty.
    EXPECT_EQ(TempDir::read(orig), "out\nerr\n");
    EXPECT_EQ(TempDir::read(log), "");
}

TEST_F(RunProcess, WithoutWaitingGivesThePid) {
    int pid = 0;
    // With wait false, run_process only reports the pid, so the test reaps the child itself to
    // read the exit status 3.
    ASSERT_EQ(run_process(nullptr, "/bin/sh", "", {"-c", "exit 3"}, &code, false, &pid), 1);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

struct CountPumps : platform::DialogBackend {
    int pumps = 0;
    void pumped(platform::Window) override { ++pumps; }
};

// The dialog procedure returns 0 for every message.
int quiet_proc(platform::Window, unsigned, uintptr_t, intptr_t) { return 0; }

TEST_F(RunProcess, PumpsTheGivenWindowOnlyWhileWaiting) {
    static const platform::DialogTemplate kTemplate{"T", 0, 0, 100, 40, 0, "", 8, "T", 0, {}};
    CountPumps backend;
    platform::set_dialog_backend(&backend);
    platform::Window w = platform::create_dialog(kTemplate, quiet_proc);
    ASSERT_NE(w, nullptr);
    // With a null window nothing is pumped; passing w pumps it at least once while the child runs.
    EXPECT_EQ(run_process(nullptr, "/bin/sh", "", {"-c", "exit 0"}, &code, true), 1);
    EXPECT_EQ(backend.pumps, 0);
    EXPECT_EQ(run_process(w, "/bin/sh", "", {"-c", "exit 0"}, &code, true), 1);
    EXPECT_GE(backend.pumps, 1);
    platform::destroy_dialog(w);
    platform::set_dialog_backend(nullptr);
}

// get_os_kind returns 0 here.
TEST(OsKind, IsOther) { EXPECT_EQ(get_os_kind(), 0); }

}  // namespace

// Terminal dialogs, their message queue, the interrupt as Cancel, and what reaches the terminal.
#include "platform/dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/signals.h"
#include "resources/progress_dlg.h"

namespace {

// Each message that record_proc receives, with its wparam, in order of arrival. SetUp clears it,
// so a test sees only the messages of its own dialogs.
std::vector<std::pair<unsigned, uintptr_t>> g_seen;

// The dialog procedure of every dialog the tests make. It returns 1, so a 0 from send_message
// shows that the procedure was not reached.
int record_proc(platform::Window, unsigned message, uintptr_t wparam, intptr_t) {
    g_seen.emplace_back(message, wparam);
    return 1;
}

// The backend that SetUp installs in place of the terminal drawing. Tests compare its counts after
// each call, and last_line1 keeps the text of the kIdLine1 control from the latest draw.
struct Recorder : platform::DialogBackend {
    int pumps = 0, draws = 0, destroyed_count = 0;
    std::string last_line1;
    void pumped(platform::Window) override { ++pumps; }
    void draw(const platform::DialogRec& d) override {
        ++draws;
        for (int i = 0; i < d.item_count; ++i)
            if (d.items[i].id == resources::kIdLine1) last_line1 = d.items[i].text;
    }
    void destroyed(const platform::DialogRec&) override { ++destroyed_count; }
};

class DialogTest : public ::testing::Test {
protected:
    // The recorder must be installed before any dialog is created, so that no drawing reaches the
    // real terminal.
    void SetUp() override {
        g_seen.clear();
        platform::set_dialog_backend(&backend_);
    }
    // Interrupt handlers installed by a test are removed here, so the next test starts without
    // them.
    void TearDown() override {
        platform::set_dialog_backend(nullptr);
        platform::remove_interrupt_handlers();
    }
    // Messages the pump would deliver now.
    std::vector<platform::Message> drain(platform::Window filter) {
        // Events are collected before the queue is read, so a pending interrupt or a pump of the
        // filtered dialog shows up in this drain.
        platform::collect_events(filter);
        std::vector<platform::Message> out;
        platform::Message m{};
        while (platform::take_message(filter, &m)) out.push_back(m);
        return out;
    }
    Recorder backend_;
};

// The controls are listed from id 105 down to 101 with rising y, so the last one, id 101 at y 58,
// is the button.
TEST_F(DialogTest, ResourceTable) {
    const platform::DialogTemplate& r = resources::kProgressDlg;
    EXPECT_STREQ(r.title, "Vantrel (v6.08 12/06/2004)");
    EXPECT_EQ(r.cx, 140);
    EXPECT_EQ(r.cy, 74);
    ASSERT_EQ(r.item_count, 5);
    const int ids[] = {105, 104, 103, 102, 101};
    const int ys[] = {10, 20, 30, 40, 58};
    for (int i = 0; i < r.item_count; ++i) {
        EXPECT_EQ(r.items[i].id, ids[i]);
        EXPECT_EQ(r.items[i].y, ys[i]);
        EXPECT_STREQ(r.items[i].text, "");
    }
    EXPECT_EQ(r.items[4].kind, platform::ItemKind::Button);
    EXPECT_EQ(r.items[4].cx, 40);
    EXPECT_STREQ(resources::kCancelText, "Cancel");
}

TEST_F(DialogTest, CreationSendsFontThenInitAndControlsHoldTexts) {
    platform::Window w = platform::create_dialog(resources::kProgressDlg, record_proc);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].first, platform::kMsgSetFont);
    EXPECT_EQ(g_seen[1].first, platform::kMsgInitDialog);
    EXPECT_EQ(platform::set_item_text(w, 104, "abc"), 1);
    EXPECT_EQ(platform::item_text(w, 104), "abc");
    EXPECT_EQ(platform::set_item_text(w, 120, "x"), 0);  // no such control
    EXPECT_EQ(platform::item_text(w, 120), "");
    platform::Rect r{};
    ASSERT_TRUE(platform::item_rect(w, 102, &r));
    EXPECT_EQ(r.left, 22);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right, 158);
    EXPECT_EQ(r.bottom, 68);
    EXPECT_FALSE(platform::item_rect(w, 123, &r));
    platform::destroy_dialog(w);
    EXPECT_EQ(backend_.destroyed_count, 1);
    // The dialog is destroyed, so this returns 0 rather than record_proc's 1.
    EXPECT_EQ(platform::send_message(w, platform::kMsgCommand, 101, 0), 0);  // gone: nothing is called
}

// A dialog is drawn only after it changes. Setting the same text twice still needs just one draw,
// and painting with nullptr covers every dialog.
TEST_F(DialogTest, PaintDrawsOnlyChangedDialogs) {
    platform::Window w = platform::create_dialog(resources::kProgressDlg, record_proc);
    platform::paint_dialogs(w);
    EXPECT_EQ(backend_.draws, 1);
    platform::paint_dialogs(w);
    EXPECT_EQ(backend_.draws, 1);
    platform::set_item_text(w, 104, "one");
    platform::set_item_text(w, 104, "one");
    platform::paint_dialogs(nullptr);
    EXPECT_EQ(backend_.draws, 2);
    EXPECT_EQ(backend_.last_line1, "one");
    platform::set_item_text(w, 104, "two");
    platform::destroy_dialog(w);  // what is undrawn is drawn before the end
    EXPECT_EQ(backend_.draws, 3);
    EXPECT_EQ(backend_.last_line1, "two");
}

// press_button queues a command whose wparam is the button id, 101 here. drain(a) returns a's two
// messages in posting order and leaves b's message for the unfiltered drain.
TEST_F(DialogTest, QueueKeepsOrderAndFiltersByWindow) {
    platform::Window a = platform::create_dialog(resources::kProgressDlg, record_proc);
    platform::Window b = platform::create_dialog(resources::kProgressDlg, record_proc);
    platform::press_button(a, 101);
    platform::post_message(b, platform::kMsgCommand, 110, 0);
    platform::post_message(a, platform::kMsgCommand, 111, 5);
    std::vector<platform::Message> got = drain(a);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wparam, 101u);
    EXPECT_EQ(got[1].wparam, 111u);
    EXPECT_EQ(got[1].lparam, 5);
    EXPECT_EQ(backend_.pumps, 1);  // only the filtered dialog was pumped
    got = drain(nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, b);
    platform::destroy_dialog(a);
    platform::destroy_dialog(b);
}

// With two dialogs open, the Cancel command goes to w, the one created last, and not to old_one.
// SIGINT and SIGTERM are handled alike.
TEST_F(DialogTest, InterruptBecomesCancelOfTheDialogWhenPumped) {
    platform::install_interrupt_handlers();
    for (int sig : {SIGINT, SIGTERM}) {
        platform::Window old_one = platform::create_dialog(resources::kProgressDlg, record_proc);
        platform::Window w = platform::create_dialog(resources::kProgressDlg, record_proc);
        raise(sig);
        EXPECT_TRUE(platform::interrupt_pending());
        std::vector<platform::Message> got = drain(nullptr);  // none: the newest dialog
        ASSERT_EQ(got.size(), 1u) << sig;
        EXPECT_EQ(got[0].window, w);
        EXPECT_EQ(got[0].message, platform::kMsgCommand);
        EXPECT_EQ(got[0].wparam, static_cast<uintptr_t>(platform::kCancelButtonId));
        EXPECT_FALSE(platform::interrupt_pending());
        EXPECT_TRUE(drain(w).empty());
        platform::destroy_dialog(w);
        platform::destroy_dialog(old_one);
    }
}

// With no dialog to receive it, the interrupt stays pending until take_interrupt is called.
// take_interrupt returns true once, then false.
TEST_F(DialogTest, InterruptWithoutDialogStaysPendingForItsTaker) {
    platform::install_interrupt_handlers();
    raise(SIGINT);
    EXPECT_TRUE(drain(nullptr).empty());
    EXPECT_TRUE(platform::take_interrupt());
    EXPECT_FALSE(platform::take_interrupt());
}

// EXPECT_EXIT runs each block in a child process. A second SIGINT while the first is still pending
// kills that child by SIGINT.
TEST_F(DialogTest, SecondInterruptWhilePendingEndsTheProcess) {
    EXPECT_EXIT(
        {
            platform::install_interrupt_handlers();
            raise(SIGINT);
            raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    // Once the first interrupt is taken, a second SIGINT only pends, so the child exits with 3.
    EXPECT_EXIT(
        {
            platform::install_interrupt_handlers();
            raise(SIGINT);
            (void)platform::take_interrupt();
            raise(SIGINT);  // the first was taken: this one only pends
            std::exit(platform::interrupt_pending() ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

// install_interrupt_handlers unblocks SIGTERM, which was blocked beforehand. It leaves the
// inherited ignore on SIGINT in place, so raising SIGINT pends nothing while raising SIGTERM does.
TEST_F(DialogTest, HandlersUnblockButRespectAnInheritedIgnore) {
    sigset_t block, now;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    signal(SIGINT, SIG_IGN);
    platform::install_interrupt_handlers();
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, SIGTERM));
    raise(SIGINT);
    EXPECT_FALSE(platform::interrupt_pending());
    raise(SIGTERM);
    EXPECT_TRUE(platform::take_interrupt());
}

// Runs body in a child whose standard error is the given descriptor; returns what the child wrote
// when fd is a pty master, or "" when the child wrote into a file.
std::string read_all(int fd) {
    // Reads until read returns 0 or fails with an error other than EINTR. On a pty master, that
    // failure comes once the child's side closes.
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EOF, or EIO once the child's side is closed
    }
    return out;
}

// The child's run: a dialog through its life, with a message box in the middle.
[[noreturn]] void terminal_child() {
    // Clearing the backend inherited from the parent's SetUp makes the dialog draw to standard
    // error, which is the pty slave here.
    platform::set_dialog_backend(nullptr);
    platform::init_original_stderr();
    platform::Window w = platform::create_dialog(resources::kProgressDlg, record_proc);
    platform::set_item_text(w, 104, "Initializing...");
    platform::set_item_text(w, 103, "");
    platform::set_item_text(w, 102, "");
    platform::paint_dialogs(w);
    // A thousand updates in a tight loop. The parent expects fewer than a thousand redraws of the
    // line.
    for (int i = 0; i < 1000; ++i) {
        platform::set_item_text(w, 104, "Scanning gerber file:");
        platform::set_item_text(w, 102, std::to_string(i % 100) + "%");
        platform::paint_dialogs(w);
    }
    // The message box comes between draws of the dialog. The parent checks that it stands on a
    // line of its own.
    platform::message_box("Invalid scale, 0.");
    platform::set_item_text(w, 103, "board.gbr\x9b\xc2\x9b\xc3\xa9");
    platform::paint_dialogs(w);
    // The BEL becomes '?', so the output must end in "last line?" and a CR LF.
    platform::set_item_text(w, 102, "last line\x07");
    platform::destroy_dialog(w);
    // _exit keeps the forked copy of the test program from running its exit-time cleanup.
    _exit(0);
}

// The search resumes one byte after each match, so overlapping matches are counted too.
int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST_F(DialogTest, PseudoTerminalShowsTitleAndLinesAndEndsWithALineEnd) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 60;
    ws.ws_row = 24;
    // The child gets a 60 by 24 terminal, with its standard streams on the pty slave.
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) terminal_child();
    std::string out = read_all(master);
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    EXPECT_NE(out.find("Vantrel (v6.08 12/06/2004)"), std::string::npos) << out;
    EXPECT_NE(out.find("Initializing..."), std::string::npos);
    EXPECT_NE(out.find("Scanning gerber file:"), std::string::npos);
    EXPECT_NE(out.find("board.gbr"), std::string::npos);
    EXPECT_NE(out.find("last line?"), std::string::npos) << "control characters are shown as '?'";
    EXPECT_NE(out.find("board.gbr??\xc3\xa9"), std::string::npos) << "C1 controls too, in 8 bits and in UTF-8";
    EXPECT_EQ(out.find('\x9b'), std::string::npos);
    // The message box stands on a line of its own and is not drawn over.
    size_t box = out.find("Error: Invalid scale, 0.\r\n");
    ASSERT_NE(box, std::string::npos) << out;
    // The two bytes before the box must be a line end, so the box starts at the beginning of a
    // line.
    EXPECT_EQ(out.compare(box - 2, 2, "\r\n"), 0);
    std::string after = out.substr(box + 26);
    // ESC [ 3 A moves the cursor up three lines. At least three line ends must come before it, so
    // the move cannot reach back over the box.
    size_t up = after.find("\x1b[3A");
    ASSERT_NE(up, std::string::npos) << "the last lines are redrawn in place";
    EXPECT_GE(count(after.substr(0, up), "\n"), 3) << "the drawing below the box must not move up over it";
    // Destroying ends the drawing with a line end.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    // 12 is the length of "last line?" plus CR LF, so the very last thing written is that
    // control's text.
    EXPECT_EQ(out.substr(out.size() - 12), "last line?\r\n");
    // The busy loop's thousand updates are not a thousand redraws.
    EXPECT_LT(count(out, "Scanning gerber file:"), 1000);
}

// Standard error is redirected to a temporary file. The file's size, found by seeking to its end,
// must stay 0.
TEST_F(DialogTest, NothingIsDrawnWhenStandardErrorIsNoTerminal) {
    char name[] = "/tmp/dialog_test_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fd, 2);
        platform::set_dialog_backend(nullptr);
        platform::init_original_stderr();
        platform::Window w = platform::create_dialog(resources::kProgressDlg, record_proc);
        platform::set_item_text(w, 104, "Initializing...");
        platform::paint_dialogs(w);
        platform::destroy_dialog(w);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
    close(fd);
    unlink(name);
}

// What a terminal is given: every control character as one '?', decided per
// character: a UTF-8 sequence is one character, a byte of no sequence is one.
struct TerminalTextCase {
    const char* name;
    std::string text;
    std::string shown;
};

// For example, in cut_sequence_then_c1 the lead byte e2 passes, the stray 82 is a C1 byte of its
// own and becomes '?', and c2 9b is one C1 character and becomes one more '?'.
const TerminalTextCase kTerminalTexts[] = {
    {"plain", "board.gbr", "board.gbr"},
    {"c0_and_del", "a\x1b[2J\x07\x7f\tb", "a?[2J???b"},
    {"line_end", "a\nb", "a?b"},
    {"c1_bytes_alone", std::string("\x80") + "x\x9b" + "2J\x9f", "?x?2J?"},
    {"c1_in_utf8_is_one_char", std::string("\xc2\x80") + "x\xc2\x9b" + "2J\xc2\x9f", "?x?2J?"},
    {"utf8_passes", "\xc3\xa9\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"latin1_byte_passes", "caf\xe9", "caf\xe9"},
    {"lead_byte_without_its_continuation", std::string("\xc2") + "A\xc2\xc2\x9b", "\xc2" "A\xc2?"},
    {"lead_byte_at_the_end", "x\xc2", "x\xc2"},
    {"overlong_c1_is_no_sequence", "\xc1\x9b\xe0\x82\x9b", "\xc1?\xe0??"},
    {"surrogate_is_no_sequence", "\xed\xa0\x80", "\xed\xa0?"},
    {"beyond_unicode_is_no_sequence", "\xf4\x90\x80\x80", "\xf4???"},
    {"cut_sequence_then_c1", "\xe2\x82\xc2\x9b", "\xe2??"},
};

class TerminalTextTest : public ::testing::TestWithParam<TerminalTextCase> {};

TEST_P(TerminalTextTest, ControlsBecomeOneQuestionMarkEach) {
    const TerminalTextCase& c = GetParam();
    // With false, line ends are controls too, as the line_end case shows.
    EXPECT_EQ(platform::terminal_text(c.text, false), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalTextTest, ::testing::ValuesIn(kTerminalTexts),
                         [](const ::testing::TestParamInfo<TerminalTextCase>& i) { return std::string(i.param.name); });

TEST(TerminalText, KeepsLineEndsWhenAsked) {
    // With true, the line ends are kept, while 0x9b and ESC still become one '?' each.
    EXPECT_EQ(platform::terminal_text("\n\nerror: a\x9b\x1b\n", true), "\n\nerror: a??\n");
}

}  // namespace

// Progress dialog: line updates, the percentage rule, the bar layout, Cancel by button and by interrupt.
#include "run/progress.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/exitcode.h"
#include "gerber/translate.h"
#include "platform/signals.h"
#include "resources/progress_dlg.h"
#include "services/pump.h"
#include "shell/entry.h"
#include "shell_fixture.h"

namespace {

// Presses Cancel at the n-th pump.
struct CancelAt : platform::DialogBackend {
    // The pump at which Cancel is pressed. With the default 0 nothing is pressed, because the
    // counter is already 1 at the first pump.
    int n = 0;
    int pumps = 0;
    // The counter is raised before the compare, so the first pump is number 1. With n = 3 the
    // button is pressed during the third pump, and the call that pumped sees the Cancel.
    void pumped(platform::Window w) override {
        if (++pumps == n) platform::press_button(w, resources::kIdCancel);
    }
};

// The progress dialog with the bar's four controls, which the real resource lacks.
constexpr platform::DialogTemplate kBarDlg{
    "BarDlg", 20, 20, 140, 74, 0, "Helv", 8, "bar", 7,
    {{
        {platform::ItemKind::Static, 104, 2, 20, 136, 8, 0, ""},
        {platform::ItemKind::Static, 103, 2, 30, 136, 8, 0, ""},
        {platform::ItemKind::Static, 102, 2, 40, 136, 8, 0, ""},
        {platform::ItemKind::Static, 123, 8, 48, 106, 14, 0, ""},
        {platform::ItemKind::Static, 122, 10, 50, 102, 10, 0, ""},
        {platform::ItemKind::Static, 121, 0, 0, 0, 0, 0, ""},
        {platform::ItemKind::Static, 120, 0, 0, 0, 0, 0, ""},
    }},
};

// Each test gets a cleared g_progress and a dialog backend that counts pumps, so a test can press
// Cancel at a chosen pump by setting backend_.n.
class ProgressTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_progress = {};
        platform::set_dialog_backend(&backend_);
    }
    void TearDown() override {
        // A dialog left behind by a failing test is destroyed here, so the next test starts
        // without one.
        if (g_progress_dlg) progress_destroy(g_progress_dlg);
        g_progress_dlg = nullptr;
        g_progress = {};
        platform::set_dialog_backend(nullptr);
        // Tests that install interrupt handlers rely on this to remove them again.
        platform::remove_interrupt_handlers();
        ShellTest::TearDown();
    }
    static std::string text(int id) { return platform::item_text(g_progress_dlg, id); }
    static platform::Rect rect(int id) {
        platform::Rect r{};
        // EXPECT rather than ASSERT: a missing control is reported, the zeroed rectangle is
        // returned and the test goes on.
        EXPECT_TRUE(platform::item_rect(g_progress_dlg, id, &r));
        return r;
    }
    // Message boxes that report a failed DXF stage; the count is taken and the boxes forgotten.
    int dxf_error_boxes() {
        int n = 0;
        for (const std::string& b : boxes_)
            n += b.find("Error occurred when generating DXF output") != std::string::npos ? 1 : 0;
        // Clearing the record makes each call count only the boxes shown since the previous call,
        // so one loop pass cannot hand its boxes to the next.
        boxes_.clear();
        return n;
    }
    // Installed as the dialog backend in SetUp. Tests set n, and pumps tells how often the run
    // pumped.
    CancelAt backend_;
};

TEST_F(ProgressTest, CreatedWithCancelTextAndLinesKeptOrCleared) {
    g_progress_dlg = progress_create();
    ASSERT_NE(g_progress_dlg, nullptr);
    EXPECT_EQ(text(resources::kIdCancel), "Cancel");
    EXPECT_EQ(progress_show("Initializing...", "", ""), 0);
    EXPECT_EQ(progress_show("a", "b", "c"), 0);
    EXPECT_EQ(progress_show("one", nullptr, nullptr), 0);
    // Ids 104, 103 and 102 show the first, second and third argument. A null argument leaves its
    // line as it was, so 103 and 102 still hold "b" and "c".
    EXPECT_EQ(text(104), "one");
    EXPECT_EQ(text(103), "b");
    EXPECT_EQ(text(102), "c");
    // An empty string, unlike a null, clears its line: 103 goes from "b" to empty while 104 stays
    // "one".
    EXPECT_EQ(progress_show(nullptr, "", nullptr), 0);
    EXPECT_EQ(text(104), "one");
    EXPECT_EQ(text(103), "");
    EXPECT_EQ(text(105), "");
    EXPECT_EQ(progress_show(nullptr, nullptr, "57%"), 0);  // the resource has no bar: text only
    EXPECT_EQ(text(102), "57%");
}

struct BarCase {
    const char* line3;
    // Whether controls 121 and 120 are given positions and sizes.
    bool laid_out;
    int filled;  // width of 121; the track is 100 wide inside
};

// Only a text that starts with a digit and holds a value up to 100 moves the bar, and the percent
// sign is optional ("7"). A leading space, a letter, 101 and a value too large for an integer
// leave the bar untouched.
const BarCase kBar[] = {
    {"57%", true, 57},      {"100%", true, 100}, {"0%", true, 0},        {"7", true, 7},
    {" 57%", false, 0},     {"x57", false, 0},   {"101%", false, 0},     {"99999999999999999999%", false, 0},
};

TEST_F(ProgressTest, PercentageLaysOutTheBarWhenItsControlsExist) {
    for (const BarCase& c : kBar) {
        // kBarDlg supplies controls 120 to 123. The dialog sits at (20, 20), which the checks
        // below subtract.
        g_progress_dlg = platform::create_dialog(kBarDlg, progress_dlg_proc);
        EXPECT_EQ(progress_show(nullptr, nullptr, c.line3), 0);
        EXPECT_EQ(text(102), c.line3);
        // Control 120 gets the whole line text whenever it starts with a digit, even "101%", whose
        // bar is not laid out. " 57%" and "x57" leave it empty.
        EXPECT_EQ(text(120), c.line3[0] >= '0' && c.line3[0] <= '9' ? c.line3 : "") << c.line3;
        platform::Rect filled = rect(121), rest = rect(120);
        if (c.laid_out) {
            // Relative to the dialog: origin (3, 3) inside the frame, 8 high.
            EXPECT_EQ(filled.left - 20, 3) << c.line3;
            EXPECT_EQ(filled.top - 20, 3);
            // For "57%" the filled part 121 is 57 wide, and the rest 120 starts at 3 + 57 = 60 and
            // is 100 - 57 = 43 wide, so together they span the track.
            EXPECT_EQ(filled.right - filled.left, c.filled);
            EXPECT_EQ(filled.bottom - filled.top, 8);
            EXPECT_EQ(rest.left - 20, 3 + c.filled);
            EXPECT_EQ(rest.right - rest.left, 100 - c.filled);
            // items[5] is control 121 in template order. It is hidden for "0%", where its width is
            // 0.
            EXPECT_EQ(g_progress_dlg->items[5].visible, c.filled != 0);
        } else {
            // When the bar is not laid out, both parts keep the zero size they have in kBarDlg.
            EXPECT_EQ(filled.right - filled.left, 0) << c.line3;
            EXPECT_EQ(rest.right - rest.left, 0);
        }
        // Each case builds its own dialog, so a case cannot see the bar left by the one before.
        progress_destroy(g_progress_dlg);
        g_progress_dlg = nullptr;
    }
}

// The procedure returns 1 for the font message, dialog set-up, command 110 and command 101.
// Command 111, command 102 and an unhandled message number return 0.
TEST_F(ProgressTest, DialogProcedureResults) {
    g_progress_dlg = progress_create();
    platform::Window w = g_progress_dlg;
    EXPECT_EQ(progress_dlg_proc(w, platform::kMsgSetFont, 77, 0), 1);
    // The font handle comes from the third argument and is kept in g_progress.font.
    EXPECT_EQ(g_progress.font, 77u);
    EXPECT_EQ(progress_dlg_proc(w, platform::kMsgInitDialog, 0, 0), 1);
    EXPECT_EQ(progress_dlg_proc(w, platform::kMsgCommand, 110, 0), 1);
    EXPECT_EQ(progress_dlg_proc(w, platform::kMsgCommand, 111, 50), 0);
    EXPECT_EQ(progress_dlg_proc(w, platform::kMsgCommand, 102, 0), 0);
    EXPECT_EQ(progress_dlg_proc(w, 0x0200, 101, 0), 0);
    // A message other than kMsgCommand that carries 101 does not cancel.
    EXPECT_EQ(g_cancel, 0);
    EXPECT_EQ(progress_dlg_proc(w, platform::kMsgCommand, 101, 0), 1);
    // Only command 101 sent through kMsgCommand sets g_cancel.
    EXPECT_EQ(g_cancel, 1);
}

// The parameter is the pump number at which Cancel is pressed.
class CancelAtPump : public ProgressTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelAtPump, ShowReturnsOneFromThenOn) {
    backend_.n = GetParam();
    g_progress_dlg = progress_create();
    // Each progress_show pumps once and returns 1 from the pump where Cancel was pressed. With the
    // parameter 2, call 1 gives 0 and calls 2 to 8 give 1, so a later update never clears the
    // Cancel.
    for (int call = 1; call <= 8; ++call) EXPECT_EQ(progress_show("x", nullptr, "5%"), call >= GetParam() ? 1 : 0) << call;
}

INSTANTIATE_TEST_SUITE_P(Pumps, CancelAtPump, ::testing::Values(1, 2, 5));

// Without a dialog, progress_show pumps nothing. A raised signal only marks an interrupt as
// pending until the next update turns it into a Cancel.
TEST_F(ProgressTest, SilentRunHasNoDialogAndTakesAnInterruptItself) {
    platform::install_interrupt_handlers();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(progress_show("x", "y", "1%"), 0);
    EXPECT_EQ(g_cancel, 0);
    // With no dialog, no pump reached the backend.
    EXPECT_EQ(backend_.pumps, 0);
    raise(SIGTERM);
    EXPECT_EQ(g_cancel, 0) << "only a progress update takes it";
    EXPECT_EQ(progress_show(nullptr, nullptr, nullptr), 1);
    // Once taken, the Cancel stays: the next update also returns 1 without another signal.
    EXPECT_EQ(progress_show(nullptr, nullptr, nullptr), 1);
}

// With a dialog, the signal stays pending, and only a message pump turns it into g_cancel and
// clears the pending mark.
TEST_F(ProgressTest, InterruptReachesTheDialogOnlyThroughAPump) {
    platform::install_interrupt_handlers();
    g_progress_dlg = progress_create();
    raise(SIGINT);
    EXPECT_EQ(g_cancel, 0);
    pump_messages();  // the thread's pump delivers it as well
    EXPECT_EQ(g_cancel, 1);
    EXPECT_FALSE(platform::interrupt_pending());
    // Cleared so that the second signal shows progress_show taking an interrupt through its own
    // pump.
    g_cancel = 0;
    raise(SIGINT);
    EXPECT_EQ(progress_show("x", nullptr, nullptr), 1);
}

// Cancel at the first pump, the second, ... until a run pumps fewer times than that.
TEST_F(ProgressTest, CancelAtEveryPumpEndsTheRunCancelled) {
    write_file("job.ini", "[General]\nlayers=A,B\n[A]\nlayer=a,a.gbr\n[B]\nlayer=b,@a:4\n");
    write_file("a.gbr", "G04 one draw*\nX0Y0D02*\nX100Y0D01*\nM02*\n");
    write_file("board.apt", "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010000 d Round\n");
    // n is the pump at which to cancel. It grows until a run ends before reaching it.
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 100000) << "a run that never ends pumping";
        // Every run starts from cleared entry and run state and a fresh backend, so the previous
        // run's pump count and flags cannot leak in.
        g_entry = {};
        reset_state();
        backend_ = CancelAt{};
        backend_.n = n;
        std::vector<std::string> a = {"vantrel", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-stopfile:stop.flag"};
        std::vector<char*> v;
        // v holds pointers into a's strings plus a closing null, as argv does, and a outlives the
        // call.
        for (std::string& t : a) v.push_back(t.data());
        v.push_back(nullptr);
        int code = engine_main(static_cast<int>(a.size()), v.data());
        // The dialog is destroyed whether the run was cancelled or finished.
        EXPECT_EQ(g_progress_dlg, nullptr) << "destroyed at the end";
        // Fewer pumps than n means Cancel was never pressed: the run ended normally, wrote no stop
        // file, and every pump position has been tried.
        if (backend_.pumps < n) {
            EXPECT_NE(code, kCancelExitCode);
            EXPECT_FALSE(exists("stop.flag"));
            break;
        }
        EXPECT_EQ(code, kCancelExitCode) << n;
        // A Cancel gives exit status 246 at whichever pump it came.
        EXPECT_EQ(platform::exit_status(code, g_entry.cancelled, g_entry.driver_result > 0), 246) << n;
        EXPECT_EQ(dxf_error_boxes(), 0) << "a Cancel is no failure of the DXF stage, at pump " << n;
        // A cancelled run leaves the stop file named by -stopfile. It is removed so the next run's
        // check starts clean.
        EXPECT_TRUE(exists("stop.flag")) << n;
        std::filesystem::remove("stop.flag");
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            std::string name = e.path().filename().string();
            // No file starting with "!" or containing "._T" may remain after a Cancel.
            EXPECT_FALSE(name.rfind("!", 0) == 0 || name.find("._T") != std::string::npos) << name << " at " << n;
        }
        // std::filesystem::remove returns false for a missing file, so removing outputs a run may
        // not have made is harmless.
        std::filesystem::remove("board.dxf");
        std::filesystem::remove("board.wmk");
    }
    // n = 1 must have cancelled, so the loop reached at least 2.
    EXPECT_GE(n, 2) << "the dialog pumps at least once, at \"Initializing...\"";
}

// Notes for every pump whether the DXF stage runs and whether its play has
// begun (a percentage on the second line); presses Cancel at the n-th.
struct StageNotes : platform::DialogBackend {
    enum Stage { Translation, PassOne, Play };
    int n = 0;
    std::vector<Stage> stages;
    void pumped(platform::Window w) override {
        const bool dxf = platform::item_text(w, resources::kIdLine1).rfind("Outputting: ", 0) == 0;
        const bool play = !platform::item_text(w, resources::kIdLine2).empty();
        stages.push_back(!dxf ? Translation : play ? Play : PassOne);
        // stages.size() is this pump's 1-based number. With n = 0 nothing is pressed.
        if (static_cast<int>(stages.size()) == n) platform::press_button(w, resources::kIdCancel);
    }
};

// A real job large enough for pass one to ask for Cancel between its records:
// a Cancel in pass one or in the play ends the run at once as a Cancel, with
// the stop file, no error box and none of the run's own files.
TEST_F(ProgressTest, CancelInTheDxfStageEndsTheRunAsACancel) {
    // 3000 flashes in a 60 by 50 grid, 200 apart: i = 61 gives X200Y200 and i = 2999 gives
    // X11800Y9800.
    std::string gerber = "G04 a flash per cell*\nD10*\n";
    for (int i = 0; i < 3000; ++i)
        gerber += "X" + std::to_string(i % 60 * 200) + "Y" + std::to_string(i / 60 * 200) + "D03*\n";
    write_file("a.gbr", gerber + "M02*\n");
    write_file("job.ini", "[General]\nlayers=A\n[A]\nlayer=a,a.gbr\n");
    write_file("board.apt", "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010000 d Round\n");
    StageNotes notes;
    // Each run resets state and uses the real translation and a fresh StageNotes. It then puts
    // backend_ back, so no pointer to the local notes outlives the test.
    auto run = [&](int n) {
        g_entry = {};
        reset_state();
        g_translate_entry = TranslateGerberFile;
        notes = StageNotes{};
        notes.n = n;
        platform::set_dialog_backend(&notes);
        std::vector<std::string> a = {"vantrel", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-stopfile:stop.flag"};
        std::vector<char*> v;
        for (std::string& t : a) v.push_back(t.data());
        v.push_back(nullptr);
        int code = engine_main(static_cast<int>(a.size()), v.data());
        platform::set_dialog_backend(&backend_);
        return code;
    };
    // run(0) never presses Cancel, so notes.stages records every pump of a full run.
    ASSERT_EQ(run(0), 0);
    ASSERT_TRUE(exists("board.dxf"));
    std::filesystem::remove("board.dxf");
    const std::vector<StageNotes::Stage> whole = notes.stages;
    // Returns the 1-based number of the first pump in stage s, or size + 1 when no pump is in it.
    const auto first = [&](StageNotes::Stage s) {
        return static_cast<int>(std::find(whole.begin(), whole.end(), s) - whole.begin()) + 1;
    };
    // The first pump of the stage is the driver's "Outputting:" line; pass one's own follow.
    const int pass_one = first(StageNotes::PassOne) + 1, play = first(StageNotes::Play);
    // pass_one and pass_one + 1 must both come before play, so a Cancel can land both inside pass
    // one and on its last pump.
    ASSERT_LE(pass_one + 2, play) << "pass one asks for Cancel between its records";
    ASSERT_LE(play, static_cast<int>(whole.size()));
    // Cancel at the first pump of pass one, at the last pump before the play, at the first pump of
    // the play, and at the very last pump.
    for (int n : {pass_one, play - 1, play, static_cast<int>(whole.size())}) {
        EXPECT_EQ(run(n), kCancelExitCode) << n;
        EXPECT_EQ(platform::exit_status(kCancelExitCode, g_entry.cancelled, g_entry.driver_result > 0), 246);
        // No pump follows a Cancel: the run stops at pump n.
        EXPECT_EQ(static_cast<int>(notes.stages.size()), n) << "pumps after the Cancel at " << n;
        EXPECT_EQ(dxf_error_boxes(), 0) << n;
        EXPECT_TRUE(exists("stop.flag")) << n;
        std::filesystem::remove("stop.flag");
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // Besides those files, the outputs board.dxf and board.wmk must be gone after a
            // Cancel.
            EXPECT_FALSE(name.rfind("!", 0) == 0 || name.find("._T") != std::string::npos || name == "board.dxf" ||
                         name == "board.wmk")
                << name << " at " << n;
        }
    }
}

// tcpinfo_start only sets g_tcpinfo_active. Without a dialog, progress_show still returns 0.
TEST_F(ProgressTest, TcpinfoOnlySetsItsFlag) {
    tcpinfo_start("host:1", "Reading board.gbr");
    EXPECT_EQ(g_tcpinfo_active, 1);
    EXPECT_EQ(progress_show("a", "b", "5%"), 0);
}

}  // namespace

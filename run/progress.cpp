// Progress dialog: its procedure, the line updates and the cancel flag.
#include "run/progress.h"

#include "platform/dialog.h"
#include "platform/signals.h"
#include "resources/progress_dlg.h"
#include "services/pump.h"

// The one record that g_progress_dlg, g_cancel and g_tcpinfo_active refer to, so resetting
// g_progress resets all three.
ProgressState g_progress;

namespace {

// Controls of a progress bar; the resource has none of them.
constexpr int kIdBarRest = 120;
constexpr int kIdBarFilled = 121;
constexpr int kIdBarTrack = 122;
constexpr int kIdBarFrame = 123;
// Command ids this procedure handles that are not controls; kCmdLayoutBar carries the percentage
// in lparam.
constexpr int kCmdWaitCursor = 110;
constexpr int kCmdLayoutBar = 111;

// Leading digits, held at 101 once past 100 (only 0 to 100 lay out a bar).
int percentage(const char* text) {
    int p = 0;
    // Saturates at 101 so a long digit run cannot overflow: "57%" stops at '%' and gives 57, while
    // "250" gives 250 and then 101.
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) p = p > 100 ? 101 : p * 10 + (*c - '0');
    return p > 100 ? 101 : p;
}

// Both rectangles are needed: the bar fills the track's inside, one pixel in from each edge,
// placed relative to the frame. A 102-pixel track at p=40 gives a 40-pixel filled part and a
// 60-pixel rest.
void layout_bar(platform::Window w, int p) {
    platform::Rect t{}, f{};
    if (!platform::item_rect(w, kIdBarTrack, &t) || !platform::item_rect(w, kIdBarFrame, &f)) return;
    int width = t.right - t.left - 2;
    int height = t.bottom - t.top - 2;
    int filled = width * p / 100;
    int x = t.left - f.left + 1;
    int y = t.top - f.top + 1;
    platform::move_item(w, kIdBarFilled, x, y, filled, height);
    // At 0 the filled part has no width, so it is hidden.
    platform::show_item(w, kIdBarFilled, p != 0);
    platform::move_item(w, kIdBarRest, x + filled, y, width - filled, height);
}

}  // namespace

platform::Window progress_create() {
    platform::Window w = platform::create_dialog(resources::kProgressDlg, progress_dlg_proc);
    platform::set_item_text(w, resources::kIdCancel, resources::kCancelText);
    return w;
}

void progress_destroy(platform::Window dlg) { platform::destroy_dialog(dlg); }

int progress_show(const char* line1, const char* line2, const char* line3) {
    platform::Window w = g_progress_dlg;
    if (w == nullptr) {
        // Silent: no dialog to click, but an interrupt still stops the run.
        if (platform::take_interrupt()) g_cancel = 1;
        // Returns the flag as it already stands, so an earlier interrupt or Cancel keeps being
        // reported.
        return g_cancel;
    }
    if (line1 != nullptr) platform::set_item_text(w, resources::kIdLine1, line1);
    if (line2 != nullptr) platform::set_item_text(w, resources::kIdLine2, line2);
    if (line3 != nullptr) platform::set_item_text(w, resources::kIdLine3, line3);
    // Only a third line that starts with a digit moves the bar. Its text goes on the rest part,
    // and the filled part is emptied.
    if (line3 != nullptr && line3[0] >= '0' && line3[0] <= '9') {
        platform::set_item_text(w, kIdBarRest, line3);
        platform::set_item_text(w, kIdBarFilled, "");
        (void)platform::send_message(w, platform::kMsgCommand, kCmdLayoutBar, percentage(line3));
    }
    // Pumping here lets a Cancel click reach the procedure before g_cancel is read.
    pump_window_messages(w);
    return g_cancel;
}

int progress_dlg_proc(platform::Window window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case platform::kMsgSetFont:
            g_progress.font = wparam;
            return 1;
        case platform::kMsgInitDialog:
            return 1;
        case platform::kMsgCommand:
            // The command id is in the low 16 bits of wparam.
            switch (static_cast<int>(wparam & 0xFFFF)) {
                case resources::kIdCancel:
                    g_cancel = 1;
                    return 1;
                case kCmdWaitCursor:
                    return 1;  // cursors do not change on a terminal
                case kCmdLayoutBar:
                    // A percentage of 101 from percentage() is ignored, so the bar keeps its last
                    // layout.
                    if (lparam >= 0 && lparam <= 100) layout_bar(window, static_cast<int>(lparam));
                    return 0;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

void tcpinfo_start(const std::string&, const std::string&) { g_tcpinfo_active = 1; }

// Modeless dialogs drawn on the terminal: controls with texts, a message queue, a test backend.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace platform {

// A text as a terminal may show it: every control character (which could move
// the cursor, set the title or clear the screen) becomes one '?': C0 and DEL,
// the C1 controls U+0080..U+009F of UTF-8, and the bytes 0x80..0x9F that are
// no part of a UTF-8 sequence (an 8-bit terminal's C1 controls). Other text,
// UTF-8 or not, passes unchanged. keep_line_ends lets its LF characters through.
// Everything the engine writes to a terminal goes through here.
[[nodiscard]] std::string terminal_text(std::string_view text, bool keep_line_ends);

enum class ItemKind { Static, Button };

// Style bits of a dialog resource (kept as the resource gives them).
inline constexpr unsigned kStylePopup = 1u << 0;
inline constexpr unsigned kStyleVisible = 1u << 1;
inline constexpr unsigned kStyleCaption = 1u << 2;
inline constexpr unsigned kStyleModalFrame = 1u << 3;
inline constexpr unsigned kStyleCentred = 1u << 4;
inline constexpr unsigned kStyleDefaultButton = 1u << 5;
inline constexpr unsigned kStyleTabStop = 1u << 6;

struct DialogItem {
    ItemKind kind;
    int id;
    int x, y, cx, cy;  // dialog units
    unsigned style;
    const char* text;
};

inline constexpr int kMaxDialogItems = 8;

struct DialogTemplate {
    const char* name;
    int x, y, cx, cy;
    unsigned style;
    const char* font;
    int font_points;
    const char* title;
    int item_count;
    std::array<DialogItem, kMaxDialogItems> items;
};

// Messages a dialog procedure receives.
inline constexpr unsigned kMsgSetFont = 0x0030;
inline constexpr unsigned kMsgInitDialog = 0x0110;
inline constexpr unsigned kMsgCommand = 0x0111;  // wparam: the control or command id

using DialogProc = int (*)(Window window, unsigned message, uintptr_t wparam, intptr_t lparam);

struct Rect {
    int left, top, right, bottom;
};

struct Message {
    Window window;
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
};

struct ItemState {
    int id = 0;
    ItemKind kind = ItemKind::Static;
    Rect rect{};  // relative to the dialog
    bool visible = true;
    bool written = false;  // a text was ever set: only such lines are drawn
    std::string text;
};

}  // namespace platform

struct platform::DialogRec {
    const platform::DialogTemplate* resource = nullptr;
    platform::DialogProc proc = nullptr;
    int item_count = 0;
    std::array<platform::ItemState, platform::kMaxDialogItems> items{};
    std::deque<platform::Message> queue;
    bool terminal = false;  // drawn on the original standard error
    bool dirty = true;
    int drawn_rows = 0;     // rows of the last drawing still on the screen
    int64_t last_draw_ns = 0;
};

namespace platform {

// Creates the dialog from its resource; the procedure gets kMsgSetFont and
// kMsgInitDialog before this returns. None when no memory is left.
[[nodiscard]] Window create_dialog(const DialogTemplate& resource, DialogProc proc);
// Draws what is still undrawn, ends the drawing with a line end, frees it.
void destroy_dialog(Window window);

// 1 when the control exists (its text is then set), else 0.
int set_item_text(Window window, int id, std::string_view text);
[[nodiscard]] std::string item_text(Window window, int id);
// The control's rectangle relative to the screen (the dialog's origin added).
[[nodiscard]] bool item_rect(Window window, int id, Rect* out);
// Moves the control (coordinates relative to the dialog).
void move_item(Window window, int id, int x, int y, int cx, int cy);
void show_item(Window window, int id, bool visible);

// Calls the dialog procedure at once; 0 when there is no such dialog.
int send_message(Window window, unsigned message, uintptr_t wparam, intptr_t lparam);
void post_message(Window window, unsigned message, uintptr_t wparam, intptr_t lparam);
// What a click on a push button posts.
void press_button(Window window, int id);

// The pump's three steps. The window none stands for every dialog.
// Lets the backend act, and turns a pending interrupt into a click on
// Cancel (button 101) of that dialog (of the newest one for none).
void collect_events(Window filter);
// Removes the next pending message for the filter; false when none is left.
[[nodiscard]] bool take_message(Window filter, Message* out);
// Redraws changed dialogs: on the terminal at most about ten times a second.
void paint_dialogs(Window filter);

// Ends a terminal drawing with a line end before other text goes to the
// terminal; the dialog's next change is drawn anew below that text.
void break_dialog_lines();

// Tests put a scripted backend in place of the terminal; null restores it.
struct DialogBackend {
    virtual ~DialogBackend() = default;
    virtual void pumped(Window) {}       // once per collect_events of that dialog
    virtual void draw(const DialogRec&) {}  // each paint of a changed dialog
    virtual void destroyed(const DialogRec&) {}
};
void set_dialog_backend(DialogBackend* backend);

// The control id that an interrupt clicks.
inline constexpr int kCancelButtonId = 101;

}  // namespace platform

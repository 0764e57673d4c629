// Terminal dialogs: controls and a message queue; the texts redrawn in place on the original stderr.
#include "platform/dialog.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "platform/msgbox.h"
#include "platform/signals.h"

namespace platform {
namespace {

// About ten redraws a second: a busy loop must not spend its time on the terminal.
constexpr int64_t kRedrawIntervalNs = 100'000'000;
// Used when TIOCGWINSZ fails or reports no columns, as when standard error is not a terminal.
constexpr int kDefaultColumns = 80;

struct DialogState {
    // The order matters: take_message serves the oldest dialog first, while an interrupt with no
    // filter goes to the newest.
    std::vector<Window> live;  // oldest first
    DialogBackend* backend = nullptr;
};
DialogState g_dialogs;

// Each public call checks the handle against this list first. Only the pointer is compared, so a
// destroyed dialog is rejected without being touched.
bool is_live(Window w) {
    return w != nullptr && std::find(g_dialogs.live.begin(), g_dialogs.live.end(), w) != g_dialogs.live.end();
}

// A null filter matches every dialog.
bool matches(Window w, Window filter) { return filter == nullptr || w == filter; }

ItemState* find_item(Window w, int id) {
    if (!is_live(w)) return nullptr;
    for (int i = 0; i < w->item_count; ++i)
        if (w->items[i].id == id) return &w->items[i];
    return nullptr;
}

int64_t now_ns() {
    // A monotonic clock, so a change of wall time cannot stall or speed up the redraw interval.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void write_terminal(const std::string& s) {
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        // Partial writes advance and EINTR retries. Any other error, or a zero-byte write, gives
        // up without a report.
        ssize_t n = ::write(original_stderr_fd(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

int terminal_columns() {
    winsize ws{};
    if (ioctl(original_stderr_fd(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kDefaultColumns;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at i
// (no overlong form, no surrogate, nothing above U+10FFFF); 1 for any other byte.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c = at(0);
    std::size_t n = 1;
    // E0 narrows the second byte to A0..BF (no overlong form). ED caps it at 9F (no surrogates).
    // F0 and F4 bound the four-byte range. E0 80 80 yields 1, while E0 A0 80 yields 3.
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    }
    // Bytes past the end read as 0, which fails every range, so a sequence cut short by the end of
    // the text yields 1.
    if (n == 1 || at(1) < lo || at(1) > hi) return 1;
    for (std::size_t k = 2; k < n; ++k)
        if ((at(k) & 0xC0) != 0x80) return 1;
    return n;
}

// One screen row: control characters shown as '?', cut so that the row never
// wraps (a wrapped row would break the redraw in place); UTF-8 kept whole.
std::string fit_row(std::string_view text, int columns) {
    const std::string shown = terminal_text(text, false);
    std::size_t end = 0;
    // Each sequence counts as one column, and the last column is left unused: with 80 columns at
    // most 79 characters are kept.
    for (int used = 0; end < shown.size() && used + 1 < columns; ++used)
        end += utf8_sequence_length(shown, end);
    return shown.substr(0, end);
}

void draw_terminal(Window w) {
    // The title and each control that ever had text set become rows; buttons are never drawn.
    std::vector<std::string_view> rows;
    rows.push_back(w->resource->title);
    for (int i = 0; i < w->item_count; ++i) {
        const ItemState& it = w->items[i];
        if (it.kind == ItemKind::Static && it.written) rows.push_back(it.text);
    }
    int columns = terminal_columns();
    std::string out;
    // The cursor sits at the end of the last row drawn, so it moves up drawn_rows - 1 rows. After
    // 3 rows this is "\r\x1b[2A", and each row is then cleared and rewritten.
    if (w->drawn_rows > 1) out += "\r\x1b[" + std::to_string(w->drawn_rows - 1) + "A";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += '\n';
        out += "\r\x1b[2K";
        out += fit_row(rows[i], columns);
    }
    write_terminal(out);
    w->drawn_rows = static_cast<int>(rows.size());
    w->last_draw_ns = now_ns();
    w->dirty = false;
}

void paint(Window w, bool force) {
    if (!w->dirty) return;
    // A backend sees every change at once, without the redraw interval.
    if (g_dialogs.backend != nullptr) {
        w->dirty = false;
        g_dialogs.backend->draw(*w);
        return;
    }
    // Without a terminal the change is simply marked done.
    if (!w->terminal) {
        w->dirty = false;
        return;
    }
    // A throttled change stays dirty, so a later paint draws it.
    if (force || w->drawn_rows == 0 || now_ns() - w->last_draw_ns >= kRedrawIntervalNs) draw_terminal(w);
}

}  // namespace

std::string terminal_text(std::string_view text, bool keep_line_ends) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i);
        if (n > 1) {
            // U+0080..U+009F, the C1 controls (CSI among them), are C2 80..C2 9F.
            const bool c1 = static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            if (c1) out += '?';
            else out.append(text.substr(i, n));
            i += n;
            continue;
        }
        // A byte of no sequence: 0x80..0x9F are the C1 controls of an 8-bit terminal.
        const auto c = static_cast<unsigned char>(text[i++]);
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        out += control && !(keep_line_ends && c == '\n') ? '?' : static_cast<char>(c);
    }
    return out;
}

Window create_dialog(const DialogTemplate& resource, DialogProc proc) {
    auto* w = new (std::nothrow) DialogRec;
    if (w == nullptr) return nullptr;
    w->resource = &resource;
    w->proc = proc;
    // A resource with more items than kMaxDialogItems keeps only the first ones; a negative count
    // gives none.
    w->item_count = std::clamp(resource.item_count, 0, kMaxDialogItems);
    for (int i = 0; i < w->item_count; ++i) {
        const DialogItem& d = resource.items[i];
        ItemState& it = w->items[i];
        it.id = d.id;
        it.kind = d.kind;
        it.rect = {d.x, d.y, d.x + d.cx, d.y + d.cy};
        it.text = d.text != nullptr ? d.text : "";
    }
    // Whether the dialog draws on the terminal is decided once, at creation.
    w->terminal = isatty(original_stderr_fd()) == 1;
    // The dialog is registered before the two messages, since send_message ignores a dialog that
    // is not live.
    g_dialogs.live.push_back(w);
    (void)send_message(w, kMsgSetFont, 0, 0);
    (void)send_message(w, kMsgInitDialog, 0, 0);
    return w;
}

void destroy_dialog(Window w) {
    if (!is_live(w)) return;
    if (g_dialogs.backend != nullptr) {
        // A forced final paint shows the last texts even inside the redraw interval. The line end
        // that follows moves later output below the drawing.
        paint(w, true);
        g_dialogs.backend->destroyed(*w);
    } else if (w->terminal) {
        paint(w, true);
        if (w->drawn_rows > 0) write_terminal("\n");
    }
    g_dialogs.live.erase(std::find(g_dialogs.live.begin(), g_dialogs.live.end(), w));
    delete w;
}

int set_item_text(Window w, int id, std::string_view text) {
    ItemState* it = find_item(w, id);
    if (it == nullptr) return 0;
    // Only a first write or a different text marks the dialog dirty, so repeating a text causes no
    // redraw. Writing "" for the first time still makes the row drawn.
    if (!it->written || it->text != text) {
        it->text = std::string(text);
        it->written = true;
        w->dirty = true;
    }
    return 1;
}

std::string item_text(Window w, int id) {
    const ItemState* it = find_item(w, id);
    return it != nullptr ? it->text : std::string();
}

bool item_rect(Window w, int id, Rect* out) {
    const ItemState* it = find_item(w, id);
    if (it == nullptr) return false;
    int dx = w->resource->x, dy = w->resource->y;
    *out = {it->rect.left + dx, it->rect.top + dy, it->rect.right + dx, it->rect.bottom + dy};
    return true;
}

void move_item(Window w, int id, int x, int y, int cx, int cy) {
    ItemState* it = find_item(w, id);
    if (it == nullptr) return;
    it->rect = {x, y, x + cx, y + cy};
    w->dirty = true;
}

void show_item(Window w, int id, bool visible) {
    ItemState* it = find_item(w, id);
    if (it == nullptr || it->visible == visible) return;
    it->visible = visible;
    w->dirty = true;
}

int send_message(Window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (!is_live(w) || w->proc == nullptr) return 0;
    return w->proc(w, message, wparam, lparam);
}

void post_message(Window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // Queued on the dialog itself; take_message delivers it in order.
    if (is_live(w)) w->queue.push_back({w, message, wparam, lparam});
}

void press_button(Window w, int id) { post_message(w, kMsgCommand, static_cast<uintptr_t>(id), 0); }

void collect_events(Window filter) {
    if (filter != nullptr && !is_live(filter)) return;
    if (g_dialogs.backend != nullptr) {
        // Iterates a copy and rechecks each dialog, because the backend may destroy dialogs while
        // it is pumped.
        std::vector<Window> snapshot = g_dialogs.live;
        for (Window w : snapshot)
            if (matches(w, filter) && is_live(w)) g_dialogs.backend->pumped(w);
    }
    if (!interrupt_pending()) return;
    Window target = filter != nullptr ? filter : (g_dialogs.live.empty() ? nullptr : g_dialogs.live.back());
    // The interrupt is consumed only when there is a dialog to receive the click.
    if (target != nullptr && take_interrupt()) press_button(target, kCancelButtonId);
}

bool take_message(Window filter, Message* out) {
    for (Window w : g_dialogs.live) {
        if (!matches(w, filter) || w->queue.empty()) continue;
        *out = w->queue.front();
        w->queue.pop_front();
        return true;
    }
    return false;
}

void paint_dialogs(Window filter) {
    for (Window w : g_dialogs.live)
        if (matches(w, filter)) paint(w, false);
}

// Tests with a backend have no terminal drawing to end.
void break_dialog_lines() {
    if (g_dialogs.backend != nullptr) return;
    for (Window w : g_dialogs.live) {
        if (!w->terminal || w->drawn_rows == 0) continue;
        write_terminal("\n");
        w->drawn_rows = 0;  // the next change is drawn afresh below the other text
    }
}

void set_dialog_backend(DialogBackend* backend) { g_dialogs.backend = backend; }

}  // namespace platform

// Message pumps: pending events (a click, an interrupt) reach the dialog procedure here and only here.
#include "services/pump.h"

#include "platform/dialog.h"

void pump_window_messages(platform::Window window) {
    platform::collect_events(window);
    platform::Message m{};
    while (platform::take_message(window, &m)) (void)platform::send_message(m.window, m.message, m.wparam, m.lparam);
    platform::paint_dialogs(window);
}

void pump_messages() { pump_window_messages(nullptr); }

// Message pumps: where pending events (Cancel) reach the progress dialog.
#pragma once
#include "platform/window.h"

// Delivers the pending events of that window (all windows when none).
void pump_window_messages(platform::Window window);
// Delivers every pending event of the thread.
void pump_messages();

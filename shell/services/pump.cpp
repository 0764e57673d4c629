// Message pumps (no events yet).
#include "shell/services/pump.h"

void pump_window_messages(platform::Window) {}
void pump_messages() {}

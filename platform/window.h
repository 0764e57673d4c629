// The handle of the engine's one window, the progress dialog.
#pragma once

namespace platform {
struct DialogRec;
using Window = DialogRec*;
}  // namespace platform

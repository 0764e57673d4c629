// The engine's exit codes mapped onto an 8-bit Linux exit status.
#include "platform/exitcode.h"

namespace platform {

int exit_status(int engine_code, bool cancelled, bool stopped_at_error) {
    if (cancelled) return kExitCancelled;
    if (engine_code < 0) return kExitFailed;
    if (stopped_at_error) return kExitStopped;
    return engine_code > kMaxWarningExit ? kMaxWarningExit : engine_code;
}

}  // namespace platform

// Cancel from outside: SIGINT and SIGTERM become a pending Cancel event; SIGXFSZ is ignored.
#pragma once

namespace platform {

// Catches SIGINT and SIGTERM (unless the process was started with them
// ignored) and unblocks them. A second one while a Cancel is still pending
// ends the process with the signal's default action.
void install_interrupt_handlers();
// Ignores SIGXFSZ, so that a write beyond the file-size limit fails with EFBIG
// like any other failed write, instead of ending the process with its files left.
void ignore_file_size_signal();
// Puts back the default actions and drops a pending Cancel (tests).
void remove_interrupt_handlers();
// True while a Cancel has arrived and not been taken yet.
[[nodiscard]] bool interrupt_pending();
// Takes the pending Cancel: true when there was one.
[[nodiscard]] bool take_interrupt();

}  // namespace platform

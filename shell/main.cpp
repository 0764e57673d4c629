// Process entry: hands the argument vector to the engine and maps its exit code.
#include "platform/exitcode.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/signals.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
    platform::init_original_stderr();
    platform::install_interrupt_handlers();
    platform::ignore_file_size_signal();
    (void)platform::fail_nth_from_env();  // end-to-end fault runs only
    int code = engine_main(argc, argv);
    return platform::exit_status(code, g_entry.cancelled, g_entry.driver_result > 0);
}

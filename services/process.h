// Word and argument splitting, and starting another program and waiting for it.
#pragma once
#include <string>
#include <vector>

#include "platform/window.h"

// Each splitter writes NULs into text behind the words, fills at most max - 1
// entries of array with pointers into text, then a null entry; the number filled.

// Words are runs of characters 33 to 126; the last entry keeps the rest of the text.
int split_words(char* text, char** array, int max);
// Blank-separated arguments with "double" and 'single' quotes.
int split_args(char* text, char** array, int max);
// split_args, except that a text ""name"" rest gives name as the first entry.
int split_cmdline(char* text, char** array, int max);

// The desktop system's platform kind; 0 here (no such system).
int get_os_kind();

// Starts program (a path, run as is: no shell, no PATH search) with argv =
// program, args... in the working directory dir (empty: the current one).
// stdin is /dev/null, stdout and stderr the engine's original stderr; nothing
// else is inherited. When wait is set, polls every 5 ms until it ends (pumping
// window's messages when one is given) and gives its exit status, or 128 plus
// the signal that ended it, in exit_code, and that signal (0 for none) in
// signal_out. While waiting, a pending Cancel stops the program (SIGTERM, and
// SIGKILL when it does not end soon); the Cancel stays pending for the caller.
// The program is sent SIGTERM should the engine die first.
// 1: started (and, when waiting, ended). -1: could not be started (exit_code =
// errno; a message box titled with the program path shows the system's text).
// -3: waiting failed (exit_code = errno, the same box). -2 is not produced here.
int run_process(platform::Window window, const std::string& program, const std::string& dir,
                const std::vector<std::string>& args, int* exit_code, bool wait, int* pid_out = nullptr,
                int* signal_out = nullptr);

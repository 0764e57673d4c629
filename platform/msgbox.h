// Message boxes: one line on the standard error the process started with.
#pragma once
#include <functional>
#include <string>

namespace platform {

enum class MsgIcon { None, Exclamation, Stop, Information };

// Keeps a duplicate of descriptor 2 so that a later "-stderr" reopen cannot
// send message boxes into the run log. Called once, first thing in main.
void init_original_stderr();
// The duplicate (or 2 before init).
int original_stderr_fd();

// Writes "<title>: <text>\n"; an empty title means "Error". Returns at once.
void message_box(const std::string& text, const std::string& title = "", MsgIcon icon = MsgIcon::Exclamation);

// Tests install a recorder in place of the terminal; an empty one restores it.
using MsgRecorder = std::function<void(const std::string& title, const std::string& text, MsgIcon icon)>;
void set_message_recorder(MsgRecorder recorder);

}  // namespace platform

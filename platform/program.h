// The program's own path and the argument vector as the engine keeps it.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The program file's path from /proc/self/exe, never cut; false when it cannot be read.
[[nodiscard]] bool program_path(std::string& out);

// The program directory of a program path, ending with '/'.
[[nodiscard]] std::string program_dir(const std::string& path);

// The arguments as given, at most slots - 1 of them: the ones beyond are
// joined by blanks into the last one. Nothing is split again or cut.
[[nodiscard]] std::vector<std::string> fold_arguments(int argc, const char* const* argv, int slots);

// argv[first..argc-1] joined by blanks.
[[nodiscard]] std::string join_arguments(int argc, const char* const* argv, int first);

}  // namespace platform

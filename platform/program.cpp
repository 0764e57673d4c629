// The program's own path and the argument vector as the engine keeps it.
#include "platform/program.h"

#include <unistd.h>

namespace platform {

bool program_path(std::string& out) {
    std::string buf(256, '\0');
    for (;;) {
        // readlink does not add a terminator and returns the full buffer size when it truncates,
        // so only n < size proves the path is whole. A 300-byte path returns 256 on the first try,
        // then 300 once the buffer has 512 bytes.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            break;
        }
        // Possibly cut: try again with room to spare.
        buf.resize(buf.size() * 2);
    }
    if (buf.empty()) return false;
    out = buf;
    return true;
}

std::string program_dir(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    // "/usr/bin/x" gives "/usr/bin/", "/x" gives "/", and a bare name gives "./".
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

// With slots 3 and arguments a b c d the result is "a", "b c d": once keep entries exist, every
// further argument is appended to the last one.
std::vector<std::string> fold_arguments(int argc, const char* const* argv, int slots) {
    std::vector<std::string> out;
    const int keep = slots - 1;
    // A null argv entry ends the scan, even before argc.
    for (int i = 0; i < argc && argv[i]; ++i) {
        if (static_cast<int>(out.size()) < keep)
            out.emplace_back(argv[i]);
        else
            out.back() += std::string(" ") + argv[i];
    }
    return out;
}

std::string join_arguments(int argc, const char* const* argv, int first) {
    std::string s;
    // A first at or beyond argc gives an empty string.
    for (int i = first; i < argc && argv[i]; ++i) {
        if (i > first) s += ' ';
        s += argv[i];
    }
    return s;
}

}  // namespace platform

// Profile (ini) file reader: case-insensitive names, first match wins.
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A job file is small; this only keeps a wrong path (a device) from eating memory.
constexpr size_t kMaxProfileBytes = 64u << 20;

// '\n' is left out because lines are already split on it. '\r' is included so that trim strips the
// end of CRLF lines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Only A–Z are folded; every other byte compares exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Appends to out. It returns false only when open fails or the path is not a regular file. A read
// error after that ends the loop, but the function still returns true with whatever was read.
bool read_all(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[16384];
    // The check runs before each read, so the text can overshoot the limit by up to one buffer;
    // the resize below trims it back.
    while (out.size() < kMaxProfileBytes) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (out.size() > kMaxProfileBytes) out.resize(kMaxProfileBytes);
    return true;
}

std::string cut(std::string_view value, int size) {
    // size stands for a buffer length that keeps room for a terminator: size 10 keeps 9
    // characters, and size 1, 0 or less keeps none.
    size_t keep = size > 1 ? static_cast<size_t>(size - 1) : 0;
    return std::string(value.substr(0, keep));
}

}  // namespace

Profile load_profile(const std::string& path) {
    Profile p;
    std::string text;
    if (!read_all(path, text)) return p;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end));
        // The last line may have no '\n' (end is npos): substr then takes all that is left, and
        // rest is emptied.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // ';' starts a comment only as the first non-blank character; a ';' later in a line stays
        // part of the key or value.
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // The last ']' closes the name, so "[a]b]" names section "a]b" and any text after it
            // is ignored. close is at least 1, because position 0 holds '['.
            size_t close = line.rfind(']');
            if (close == std::string_view::npos) continue;  // neither a section nor a key
            // A repeated section name adds another section, but lookups only see the first one.
            p.sections.push_back({std::string(trim(line.substr(1, close - 1))), {}});
            continue;
        }
        if (p.sections.empty()) continue;  // keys before the first section belong to none
        // The split is at the first '=', so a value may contain '='. A line with no '=' becomes a
        // key with an empty value, which a lookup then returns instead of def.
        size_t eq = line.find('=');
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
        p.sections.back().entries.push_back({std::string(key), std::string(value)});
    }
    return p;
}

std::string profile_string(const Profile& profile, std::string_view section, std::string_view key,
                           std::string_view def, int size) {
    section = trim(section);
    key = trim(key);
    for (const Profile::Section& s : profile.sections) {
        if (!same_name(s.name, section)) continue;
        for (const Profile::Entry& e : s.entries) {
            if (!same_name(e.key, key)) continue;
            std::string_view v(e.value);
            // Quotes are stripped only when the value has both ends the same quote character:
            // "\"a\"" gives a, while a lone "\"" or "'a\"" stays as written.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return cut(v, size);
        }
        break;  // only the first section of that name is searched
    }
    return cut(def, size);
}

std::string read_profile_string(const std::string& path, std::string_view section, std::string_view key,
                                 std::string_view def, int size) {
    return profile_string(load_profile(path), section, key, def, size);
}

}  // namespace platform

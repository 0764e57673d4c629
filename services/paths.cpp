// Path and file-name helpers on "/" paths: derived names, searches, temporary names.
#include "services/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/msgbox.h"

namespace {
// Temporary numbers wrap modulo this value.
constexpr long kTempNumbers = 268435455;  // 2^28 - 1
// The most names create_temp_file_beside tries while each open fails with EEXIST.
constexpr int kTempCreateTries = 1000;
constexpr size_t kCopyPiece = 65536;

// State shared by find_first, find_next and find_close, and the temporary-name counter. One global
// instance means one search at a time and one numbering sequence for the process.
struct PathsState {
    bool find_open = false;                 // g_find_handle
    std::string find_dir;                   // g_find_dir
    std::vector<std::string> find_matches;  // the open search's names, in byte order
    // Index of the match find_next hands out next.
    size_t find_next = 0;
    std::string temp_dir;                   // g_temp_dir: empty = current directory
    long temp_counter = 0;                  // g_temp_counter
};
PathsState g_paths;

// '*' and '?' only; every other character stands for itself.
bool wild_match(const char* pat, const char* name) {
    // Backtracking matcher: star remembers the last '*' and resume the name position it was tried
    // against. On a mismatch the star absorbs one more character and matching restarts after it.
    // Example: "*.c" against "a.b.c" backs up twice, the star takes "a.b", and the result is true.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || *pat == *name) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == '\0';
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The sorted names in the pattern's directory that match its name part.
std::vector<std::string> list_matches(const std::string& pattern, std::string& dir) {
    // The pattern's directory part goes to dir so that find_first can rebuild full paths. An empty
    // name part, as in "dir/", matches nothing. "." and ".." are skipped, but other names starting
    // with a dot do match '*'.
    std::string name;
    split_path(pattern, &dir, &name);
    std::vector<std::string> out;
    if (name.empty()) return out;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (wild_match(name.c_str(), e->d_name)) out.emplace_back(e->d_name);
    }
    ::closedir(d);
    // Sorting gives a bytewise, repeatable order, whatever order readdir returns.
    std::sort(out.begin(), out.end());
    return out;
}

// Position of the extension's dot, or npos.
size_t ext_dot(const std::string& path) {
    // A dot before the last slash belongs to a directory, so "a.d/name" has no extension.
    // ".profile" has its dot at 0, so split_ext gives an empty name and the extension ".profile".
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return dot;
    if (slash != std::string::npos && dot < slash) return std::string::npos;
    return dot;
}

std::string change_ext_impl(const std::string& path, const std::string& ext, bool keep_case) {
    std::string base = path;
    size_t dot = ext_dot(base);
    if (dot != std::string::npos) base.erase(dot);
    // The whole remaining path is scanned, directories included, and the scan stops at the first
    // lower-case letter. "README" with ".txt" gives "README.TXT", "/home/README" gives
    // "/home/README.txt", and "123" keeps ".txt".
    bool upper = false;
    for (unsigned char c : base) {
        if (std::islower(c)) {
            upper = false;
            break;
        }
        if (std::isupper(c)) upper = true;
    }
    std::string e = ext;
    if (upper && !keep_case)
        for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base + e;
}

// stat follows links, so a dangling symbolic link counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Copies a regular file into a fresh name beside the target, then renames it
// into place, so a failed copy never leaves a partial target.
bool copy_replace(const std::string& from, const std::string& to) {
    // Only a regular source is copied; anything else returns false before the target's directory
    // is touched.
    int in = platform::open_file(from.c_str(), O_RDONLY);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The temporary is opened with O_EXCL, so a leftover "<to>.~mv" makes the copy fail instead of
    // being written through.
    std::string tmp = to + ".~mv";
    int out = platform::open_file(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> piece(kCopyPiece);
    bool ok = true;
    while (ok) {
        // A read of 0 ends the copy, a negative read marks failure and stops, and a short write
        // marks failure so the loop stops at its next test.
        ssize_t n = platform::read_file(in, piece.data(), piece.size());
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (platform::write_file(out, piece.data(), static_cast<size_t>(n)) != n) ok = false;
    }
    ::close(in);
    // A close error on the output counts as failure, since written data can first be reported lost
    // there.
    if (::close(out) != 0) ok = false;
    if (ok && platform::rename_file(tmp.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) {
        // The failing step's errno is kept across the unlink of the temporary.
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}
}  // namespace

// Examples: "/a/b" gives "/a" and "b"; "/b" gives "/" and "b"; "b" gives "" and "b"; "a/" gives
// "a" and "".
void split_path(const std::string& path, std::string* dir, std::string* name) {
    std::string d, n;
    if (!path.empty()) {
        size_t skip = path[0] == '/' ? 1 : 0;
        size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash < skip) {
            d = path.substr(0, skip);
            n = path.substr(skip);
        } else {
            d = path.substr(0, slash);
            n = path.substr(slash + 1);
        }
    }
    if (dir) *dir = std::move(d);
    if (name) *name = std::move(n);
}

std::size_t add_dir_sep(std::string& dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir.size();
}

std::string make_path(const std::string& dir, const std::string& name) {
    std::string d = dir;
    add_dir_sep(d);
    return d + name;
}

std::string change_ext(const std::string& path, const std::string& ext) {
    return change_ext_impl(path, ext, false);
}

std::string change_ext_keep_case(const std::string& path, const std::string& ext) {
    return change_ext_impl(path, ext, true);
}

void split_ext(const std::string& path, std::string* name, std::string* ext) {
    size_t dot = ext_dot(path);
    if (name) *name = dot == std::string::npos ? path : path.substr(0, dot);
    if (ext) *ext = dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string make_exe_path(const std::string& dir, const std::string& name) {
    // Linux programs carry no extension.
    return make_path(dir, name);
}

// Any earlier search is dropped first. find_next starts at 1 because match 0 is returned here.
int find_first(const std::string& pattern, std::string& out) {
    (void)find_close();
    g_paths.find_matches = list_matches(pattern, g_paths.find_dir);
    // With no match the search stays closed, and find_next then returns -1.
    if (g_paths.find_matches.empty()) return -1;
    g_paths.find_open = true;
    g_paths.find_next = 1;
    out = make_path(g_paths.find_dir, g_paths.find_matches[0]);
    return 0;
}

int find_next(std::string& out) {
    if (!g_paths.find_open) return -1;
    // After the last match the search closes itself, so every later find_next also gives -1.
    if (g_paths.find_next >= g_paths.find_matches.size()) {
        (void)find_close();
        return -1;
    }
    out = make_path(g_paths.find_dir, g_paths.find_matches[g_paths.find_next++]);
    return 0;
}

int find_close() {
    g_paths.find_open = false;
    g_paths.find_matches.clear();
    g_paths.find_next = 0;
    return 0;
}

// An existing literal name wins. Only an absent name is tried as a pattern, so a file really named
// "a*" counts.
int file_exists(const std::string& path) {
    if (path.empty()) return 0;
    if (exists(path)) return 1;
    if (!has_wildcards(path)) return 0;
    std::string dir;
    return list_matches(path, dir).empty() ? 0 : 1;
}

// equivalent needs both files to exist. Otherwise both paths are made absolute and weakly
// canonical, which resolves links in their existing leading parts and removes "." and "..", and
// the results are compared.
bool names_same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    std::error_code ec, ea, eb;
    if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
    const auto na = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const auto nb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    return !ea && !eb && na == nb;
}

int is_directory(const std::string& path) {
    std::string p = path;
    // One trailing slash is removed, but not from "/" itself, so the root still tests as a
    // directory.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return 0;
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

namespace {
// Starts at the shared counter and steps until a name is absent, or until the numbers have gone
// round once. The counter is left after the returned number, so the next call starts further on.
std::string temp_name_in(const std::string& dir) {
    long start = g_paths.temp_counter;
    long n = start;
    std::string name;
    do {
        char buf[32];
        std::snprintf(buf, sizeof buf, "!%07ld.TMP", n);
        name = make_path(dir, buf);
        n = (n + 1) % kTempNumbers;
    } while (file_exists(name) && n != start);
    g_paths.temp_counter = n;
    return name;
}
}  // namespace

std::string make_temp_name() { return temp_name_in(g_paths.temp_dir); }

int create_temp_file(std::string& name_out) { return create_temp_file_beside(std::string(), name_out); }

int create_temp_file_beside(const std::string& target, std::string& name_out) {
    // The target's directory replaces temp_dir, so the temporary lies where a rename can move it
    // onto the target. A target without a directory part gives an empty dir, which means the
    // current directory.
    std::string dir = g_paths.temp_dir;
    if (!target.empty()) split_path(target, &dir, nullptr);
    for (int i = 0; i < kTempCreateTries; ++i) {
        std::string name = temp_name_in(dir);
        // O_EXCL fails if the name was taken after the existence test. EEXIST moves on to the next
        // number, and any other error stops.
        int fd = platform::open_file(name.c_str(), O_RDWR | O_CREAT | O_EXCL);
        if (fd >= 0) {
            name_out = name;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    name_out.clear();
    return -1;
}

namespace {
// Set by open_own_file and cleared only by paths_reset_for_tests.
bool g_own_file_refused = false;
}  // namespace

namespace {
bool is_link(const std::string& path) {
    struct stat st;
    // lstat inspects the link itself, not its target.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
}  // namespace

bool own_link_refused(const std::string& path) {
    if (!is_link(path)) return false;
    (void)open_own_file(path, O_WRONLY);  // its message and mark
    return true;
}

bool replace_refused(const std::string& path, const struct stat& st) {
    // The mode-bit test matters for root, for whom access(W_OK) succeeds whatever the mode. access
    // covers the other cases.
    bool read_only = S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return read_only || ::access(path.c_str(), W_OK) != 0;
}

int open_own_file(const std::string& path, int flags) {
    // When a link is seen, no open is attempted.
    bool link = is_link(path);
    int fd = link ? -1 : platform::open_file(path.c_str(), flags | O_NOFOLLOW);
    // O_NOFOLLOW also catches a link planted after the test.
    if (link || (fd < 0 && errno == ELOOP)) {
        g_own_file_refused = true;
        platform::message_box("The file " + path +
                              " is a symbolic link; the run does not write through it. Remove the link and run again.");
        // Both refusal paths report ELOOP, so callers see one reason.
        errno = ELOOP;
        return -1;
    }
    return fd;
}

bool own_file_refused() { return g_own_file_refused; }

int64_t get_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t set_file_pointer(int fd, int32_t low, int32_t high, int origin) {
    // low is taken as unsigned 32 bits. Low -1 with high 0 gives 4294967295, and low -2 with high
    // -1 gives -2.
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    // Any origin other than 1 or 2 seeks from the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(fd, static_cast<off_t>(static_cast<int64_t>(bits)), whence);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int search_path(const std::string& name, const std::string& dirs, std::string& out) {
    if (name.empty()) return 0;
    // An existing relative name is joined to the current directory, or kept relative when getcwd
    // fails.
    if (exists(name)) {
        if (name[0] == '/') {
            out = name;
        } else {
            char cwd[4096];
            out = ::getcwd(cwd, sizeof cwd) ? make_path(cwd, name) : name;
        }
        return 1;
    }
    size_t start = 0;
    // The <= lets a last piece after a trailing ';' run, and empty pieces are skipped. "a;;b"
    // checks a, then b.
    while (start <= dirs.size()) {
        size_t semi = dirs.find(';', start);
        if (semi == std::string::npos) semi = dirs.size();
        std::string dir = dirs.substr(start, semi - start);
        if (!dir.empty()) {
            std::string p = make_path(dir, name);
            if (exists(p)) {
                out = p;
                return 1;
            }
        }
        start = semi + 1;
    }
    return 0;
}

int move_file(const std::string& from, const std::string& to) {
    struct stat st;
    // lstat lets a source that is itself a symbolic link count as existing; rename then moves the
    // link.
    if (::lstat(from.c_str(), &st) != 0) return 0;
    if (platform::rename_file(from.c_str(), to.c_str()) == 0) return 1;
    // EXDEV means the two names lie on different file systems, where rename cannot work, so the
    // file is copied and the source unlinked.
    if (errno == EXDEV && copy_replace(from, to)) return 1;
    // The rename is tried once more, and its errno feeds the message box.
    if (platform::rename_file(from.c_str(), to.c_str()) == 0) return 1;
    platform::message_box(std::strerror(errno), to, platform::MsgIcon::Stop);
    return 0;
}

// temp_dir and the last search directory are left as they are.
void paths_reset_for_tests() {
    g_own_file_refused = false;
    (void)find_close();
    g_paths.temp_counter = 0;
}

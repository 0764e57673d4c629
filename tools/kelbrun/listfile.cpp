// The engine's list file of layer files and numbers.
#include "tools/kelbrun/listfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kelbrun {

namespace {

// Closes the list file on every return of read_list, the error returns included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int read_list(const std::string& path, std::vector<ListEntry>& entries, std::string& error)
{
    // On failure, entries keep the lines read before the bad one.
    entries.clear();
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return 1;
    }
    std::string line;
    long line_no = 0;
    bool done = false;
    while (!done) {
        line.clear();
        int c;
        while ((c = std::fgetc(f.get())) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        // A last line without a newline is still parsed: done only ends the loop after this pass.
        if (c == EOF) {
            if (std::ferror(f.get())) {
                error = path + ": read error";
                return 1;
            }
            done = true;
        }
        // Blank lines count too, so messages name the file's own line numbers.
        ++line_no;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        // The file may hold commas itself: the two fields are cut from the right.
        size_t last = line.rfind(',');
        // Example: "a,b.gbr,3,0" gives last 9 and mid 7, so file "a,b.gbr", number "3" and offset
        // "0"; a comma at index 0 leaves no room for a file name.
        size_t mid = last == std::string::npos || last == 0 ? std::string::npos : line.rfind(',', last - 1);
        if (mid == std::string::npos || mid == 0) {
            error = path + ":" + std::to_string(line_no) + ": not a line of file, number and offset";
            return 1;
        }
        std::string num = line.substr(mid + 1, last - mid - 1);
        long n = 0;
        // At most five digits, so n cannot overflow before the 1 to kMaxLayers check.
        bool ok = !num.empty() && num.size() <= 5;
        for (char d : num) ok = ok && d >= '0' && d <= '9', n = n * 10 + (d - '0');
        if (!ok || n < 1 || n > kMaxLayers) {
            error = path + ":" + std::to_string(line_no) + ": layer number '" + num + "' is not from 1 to 1024";
            return 1;
        }
        std::string off = line.substr(last + 1);
        int64_t offset = 0;
        // Ten digits stay below 10^10, within int64_t, before the INT32_MAX cap.
        bool off_ok = !off.empty() && off.size() <= 10;
        for (char d : off) off_ok = off_ok && d >= '0' && d <= '9', offset = offset * 10 + (d - '0');
        if (!off_ok || offset > INT32_MAX) {
            error = path + ":" + std::to_string(line_no) + ": offset '" + off + "' is no byte offset";
            return 1;
        }
        // Checked before the push, so at most kMaxLayers entries are ever held.
        if (entries.size() >= static_cast<size_t>(kMaxLayers)) {
            error = path + ": more than 1024 layers";
            return 1;
        }
        entries.push_back({line.substr(0, mid), static_cast<int>(n), offset});
    }
    // A file with only blank lines is an error.
    if (entries.empty()) {
        error = path + ": no layer listed";
        return 1;
    }
    return 0;
}

}  // namespace kelbrun

// The rewrite utility's line map: its format's name, the input's path (its
// length first), then "copy line, input line" pairs wherever the copy stops
// going line for line with the input.
#include "tools/kelbrun/linemap.h"

#include <cctype>

namespace kelbrun {

namespace {

constexpr char kLinesFormat[] = "RS-274X copy line map 1";

bool read_pair(LineMap& m)
{
    m.has_next = std::fscanf(m.f, "%lld %lld", &m.next_copy, &m.next_src) == 2 && m.next_copy >= 1;
    return m.has_next;
}

}  // namespace

LineMap::~LineMap()
{
    if (f != nullptr) std::fclose(f);
}

bool rewritten_copy(const std::string& file)
{
    const size_t n = sizeof kRewrittenSuffix - 1;
    if (file.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(file[file.size() - n + i])) != kRewrittenSuffix[i]) return false;
    return true;
}

int open_line_map(LineMap& m, const std::string& copy_path)
{
    if (!rewritten_copy(copy_path)) return 1;
    // The engine names the map as the copy, the last letter 'l' for 'x' in its case.
    std::string path = copy_path;
    path.back() = path.back() == 'X' ? 'L' : 'l';
    m.f = std::fopen(path.c_str(), "rb");
    if (m.f == nullptr) return 1;
    char head[sizeof kLinesFormat + 1] = {};
    unsigned long length = 0;
    if (std::fgets(head, sizeof head, m.f) == nullptr || std::string(head) != std::string(kLinesFormat) + "\n" ||
        std::fscanf(m.f, "%lu", &length) != 1 || std::fgetc(m.f) != ' ' || length == 0 || length > 4096)
        return 1;
    m.source.resize(length);
    if (std::fread(m.source.data(), 1, length, m.f) != length || std::fgetc(m.f) != '\n') {
        m.source.clear();
        return 1;
    }
    m.first_pair = std::ftell(m.f);
    read_pair(m);
    return 0;
}

long long source_line(LineMap& m, long long line)
{
    if (line < m.copy && m.first_pair > 0 && std::fseek(m.f, m.first_pair, SEEK_SET) == 0) {
        m.copy = m.src = 1;
        read_pair(m);
    }
    while (m.has_next && m.next_copy <= line) {
        m.copy = m.next_copy;
        m.src = m.next_src;
        read_pair(m);
    }
    return m.src + (line - m.copy);
}

}  // namespace kelbrun

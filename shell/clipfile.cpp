// Clip-window file reader: five numbers a line into the window and box tables.
#include "shell/clipfile.h"

#include <cstdint>
#include <limits>

#include "services/bfile.h"
#include "services/paths.h"
#include "services/process.h"

namespace {

// Each kept line must split into exactly this many words: an identifier, then the four numbers of
// its rectangle.
constexpr int kLineSize = 256;
constexpr int kWords = 5;

}  // namespace

std::int32_t parse_whole_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Digits stop adding once v passes kLimit (2^31), so v cannot overflow; "-2147483648" gives
    // exactly -kLimit, while "3000000000" is held at kLimit - 1.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= kLimit) v = v * 10 + (*p - '0');
    if (negative) return static_cast<std::int32_t>(v >= kLimit ? -kLimit : -v);
    return static_cast<std::int32_t>(v >= kLimit ? kLimit - 1 : v);
}

int read_clip_file(std::string& path) {
    // Zeroed first, so a missing file leaves no windows but keeps the old box count.
    g_clip_window_count = 0;
    BfilePtr f;
    if (file_exists(path) && !is_directory(path)) f.reset(bfopen(path.c_str(), "rt"));
    if (!f) {
        path.clear();
        return 0;
    }
    int w = 0, b = 0;
    char line[kLineSize];
    while (bfgetline(line, kLineSize, f.get()) != nullptr) {
        char* words[kWords + 1] = {};
        // A line of more than five words still counts five: the fifth entry holds the rest, whose
        // leading number alone is read.
        if (split_words(line, words, kWords + 1) != kWords) continue;
        std::int32_t id = parse_whole_number(words[0]);
        // Each table leaves its last slot unused; both full ends the read, one full skips only its
        // own lines.
        if (w + 1 >= kClipTableSlots && b + 1 >= kClipTableSlots) break;
        ClipRect r{parse_whole_number(words[1]), parse_whole_number(words[2]), parse_whole_number(words[3]),
                   parse_whole_number(words[4])};
        if (id >= 0) {
            if (w + 1 >= kClipTableSlots) continue;
            g_clip_window_values[w] = id;
            g_clip_window_rects[w] = r;
            ++w;
        } else {
            if (b + 1 >= kClipTableSlots) continue;
            // Box keys are stored shifted by 10: identifier -1 becomes 9.
            g_custom_box_keys[b] = id + 10;
            g_custom_box_rects[b] = r;
            ++b;
        }
    }
    int rc = bfclose(f.release());
    g_clip_window_count = w;
    g_custom_box_count = b;
    return rc;
}

// Split mode: one part file per aperture block, each a byte copy that ends with "M02*".
#include <algorithm>
#include <cstring>

#include "rewrite/state.h"

namespace {

// Calls fn(bytes, n, offset) for each piece of [from, to) read through the input buffer.
template <typename Fn>
bool each_piece(int64_t from, int64_t to, Fn fn) {
    // Fails only when there is no input file or the seek fails. A read that returns nothing just
    // ends the loop early and still returns true. Both the file position and g_fk.offset are left
    // at the end of what was read.
    if (g_fk.in == nullptr || std::fseek(g_fk.in, static_cast<long>(from), SEEK_SET) != 0) return false;
    g_fk.offset = from;
    while (g_fk.offset < to) {
        // Each read is capped at kFkInputBuffer bytes, so inbuf must be at least that large; e.g.
        // from 0 to 40000 reads 32768 bytes, then 7232.
        const size_t want = static_cast<size_t>(std::min<int64_t>(to - g_fk.offset, kFkInputBuffer));
        const size_t got = std::fread(g_fk.inbuf.data(), 1, want, g_fk.in);
        if (got == 0) break;
        fn(g_fk.inbuf.data(), got, g_fk.offset);
        g_fk.offset += static_cast<int64_t>(got);
    }
    return true;
}

bool is_end_of_program(const std::string& text) {
    // A mark anywhere in the text counts, in either case and with or without the leading zero.
    for (const char* m : {"M02", "m02", "M2", "m2"})
        if (text.find(m) != std::string::npos) return true;
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void write_part(FILE* f, int64_t from, int64_t to) {
    // The last record is held back: it follows the "*" before it.
    int64_t last = -1, before = -1;
    (void)each_piece(from, to, [&](const char* b, size_t n, int64_t at) {
        for (size_t i = 0; i < n; ++i)
            if (b[i] == '*') {
                before = last;
                last = at + static_cast<int64_t>(i);
            }
    });
    // With fewer than two "*" in the range, the whole range is held back and nothing is written
    // directly.
    const int64_t cut = before >= 0 ? before + 1 : from;
    std::string held;
    (void)each_piece(from, to, [&](const char* b, size_t n, int64_t at) {
        for (size_t i = 0; i < n; ++i) {
            if (at + static_cast<int64_t>(i) >= cut) held.push_back(b[i]);
        }
        // Only bytes before cut go straight to the file; e.g. cut 40000 with a piece at 32768 of
        // 32768 bytes writes 7232 of them.
        const int64_t keep = std::clamp<int64_t>(cut - at, 0, static_cast<int64_t>(n));
        if (keep > 0) (void)std::fwrite(b, 1, static_cast<size_t>(keep), f);
    });
    while (!held.empty() && is_space(held.back())) held.pop_back();
    // A held record that already ends the program is dropped, since the fixed "M02*" line replaces
    // it; any other is kept and the line follows it.
    std::string tail = is_end_of_program(held) ? std::string() : held;
    tail += "\r\nM02*\r\n";
    (void)std::fwrite(tail.data(), 1, tail.size(), f);
}

}  // namespace

int fendrak_split() {
    std::vector<int64_t> offsets;
    if (g_fk.debug) fendrak_log_blocks();
    for (int i = 0; i < g_fk.block_count; ++i) {
        const FendrakBlock& b = g_fk.blocks[static_cast<size_t>(i)];
        // A part begins where the block before a D-code block ended, so blocks without D-codes
        // join the part before them. g_fk.blocks must hold at least block_count entries.
        if (b.has_dcodes) offsets.push_back(i == 0 ? 0 : g_fk.blocks[static_cast<size_t>(i) - 1].end_offset);
    }
    // The first part starts at byte 0, so it carries whatever precedes the first D-code block.
    if (!offsets.empty()) offsets[0] = 0;
    const int64_t end = g_fk.blocks.empty() ? 0 : g_fk.blocks.back().end_offset;
    offsets.push_back(end);
    if (g_fk.debug) {
        std::fputs("\n\n Offsets", g_fk.log);
        for (int64_t o : offsets) std::fprintf(g_fk.log, "\n%ld", static_cast<long>(o));
    }
    std::fputs("\n\n", g_fk.log);
    std::fputs("\n\nOutput file(s):\n", g_fk.log);
    // Part k covers offsets[k-1] up to offsets[k]. With no D-code block only the end offset is
    // listed and no file is written. A file that cannot be opened is skipped without a log line,
    // leaving a gap in the numbering.
    for (size_t k = 1; k < offsets.size(); ++k) {
        const std::string name = g_fk.split_base + "_" + std::to_string(k) + ".rvx";
        FILE* f = std::fopen(name.c_str(), "w+b");
        if (f == nullptr) continue;
        std::fprintf(g_fk.log, "\n%s from: %ld to: %ld", name.c_str(), static_cast<long>(offsets[k - 1]),
                     static_cast<long>(offsets[k]));
        write_part(f, offsets[k - 1], offsets[k]);
        std::fclose(f);
    }
    std::fputs("\n\n", g_fk.log);
    return 0;
}

// Record reader: data records end at "*", parameter blocks run from "%" to "%"; white space is dropped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "rewrite/state.h"

namespace {

enum : unsigned char { kPlain, kSpace, kStar, kPercent };

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> t {};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = kSpace;
    t['*'] = kStar;
    t['%'] = kPercent;
    return t;
}
constexpr std::array<unsigned char, 256> kClass = make_classes();

// Appends [from, to) to the record without its white space.
void append_kept(std::string& rec, const char* from, const char* to) {
    // White space lies at or below ' ': a record without such bytes goes in whole.
    bool low = false;
    for (const char* r = from; r < to; ++r) low |= static_cast<unsigned char>(*r) <= ' ';
    if (!low) {
        rec.append(from, static_cast<size_t>(to - from));
        return;
    }
    const size_t old = rec.size();
    rec.append(from, static_cast<size_t>(to - from));
    char* const base = rec.data() + old;
    char* w = base;
    for (const char* r = base; r < base + (to - from); ++r) {
        *w = *r;
        w += kClass[static_cast<unsigned char>(*r)] != kSpace;
    }
    rec.resize(old + static_cast<size_t>(w - base));
}

}  // namespace

int fendrak_fill_buffer() {
    size_t n = 0;
    if (g_fk.in != nullptr && !g_fk.inbuf.empty()) n = std::fread(g_fk.inbuf.data(), 1, g_fk.inbuf.size(), g_fk.in);
    g_fk.fill = static_cast<int64_t>(n);
    g_fk.index = 0;
    return 0;
}

// The bytes between dropped spaces go into the record run by run; the rest of
// a data record, once begun, is taken up to its "*" at once.
int fendrak_read_record() {
    std::string& rec = g_fk.record;
    rec.clear();
    bool param = false;
    bool done = false;
    size_t size = 0;  // the record's length with the current run
    while (!done) {
        if (g_fk.index >= g_fk.fill) {
            (void)fendrak_fill_buffer();
            if (g_fk.fill < 1) return -1;
        }
        const char* const start = g_fk.inbuf.data() + g_fk.index;
        const char* const end = g_fk.inbuf.data() + g_fk.fill;
        if (size > 0 && !param) {
            const void* star = std::memchr(start, '*', static_cast<size_t>(end - start));
            const char* const stop = star != nullptr ? static_cast<const char*>(star) + 1 : end;
            // Short of the limit even with its spaces: the record cannot overrun here.
            if (size + static_cast<size_t>(stop - start) < kFkRecordMax) {
                append_kept(rec, start, stop);
                if (g_fk.lines != nullptr) g_fk.line += std::count(start, stop, '\n');
                size = rec.size();
                g_fk.index += stop - start;
                g_fk.offset += stop - start;
                done = star != nullptr;
                continue;
            }
        }
        const char* run = start;
        const char* p = start;
        bool over = false;
        while (p < end) {
            const unsigned char k = kClass[static_cast<unsigned char>(*p++)];
            if (k == kSpace) {
                rec.append(run, static_cast<size_t>(p - 1 - run));
                run = p;
                if (p[-1] == '\n' && g_fk.lines != nullptr) ++g_fk.line;
                continue;
            }
            ++size;
            if (size == 1) g_fk.record_line = g_fk.line;
            if ((k == kStar && !param) || (k == kPercent && param && size > 1)) {
                done = true;
                break;
            }
            if (size >= kFkRecordMax) {
                over = true;
                break;
            }
            if (size == 1) {
                if (k != kPercent) break;  // a data record: the rest goes at once
                param = true;
            }
        }
        rec.append(run, static_cast<size_t>(p - run));
        g_fk.index += p - start;
        g_fk.offset += p - start;
        if (over) {
            std::fprintf(g_fk.log ? g_fk.log : stderr, "\n\nerror: GERBER record size exceeds %d\n\n",
                         static_cast<int>(kFkRecordMax));
            ++g_fk.record_errors;
            return -1;
        }
    }
    if (param)
        ++g_fk.param_records;
    else
        ++g_fk.data_records;
    if (g_fk.debug) {
        if (param)
            std::fprintf(g_fk.log, "parameter: %d: %s\n", g_fk.param_records, rec.c_str());
        else
            std::fprintf(g_fk.log, "data: %d: %s\n", g_fk.data_records, rec.c_str());
    }
    return 0;
}

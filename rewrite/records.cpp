// Record reader: data records end at "*", parameter blocks run from "%" to "%"; white space is dropped.
#include <cstdio>

#include "rewrite/state.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int fendrak_fill_buffer() {
    size_t n = 0;
    if (g_fk.in != nullptr && !g_fk.inbuf.empty()) n = std::fread(g_fk.inbuf.data(), 1, g_fk.inbuf.size(), g_fk.in);
    g_fk.fill = static_cast<int64_t>(n);
    g_fk.index = 0;
    return 0;
}

int fendrak_read_record() {
    std::string& rec = g_fk.record;
    rec.clear();
    bool param = false;
    for (;;) {
        if (g_fk.index >= g_fk.fill) {
            (void)fendrak_fill_buffer();
            if (g_fk.fill < 1) return -1;
        }
        const char c = g_fk.inbuf[static_cast<size_t>(g_fk.index++)];
        ++g_fk.offset;
        if (is_space(c)) continue;
        rec.push_back(c);
        if (!param && c == '*') {
            ++g_fk.data_records;
            break;
        }
        if (param && c == '%' && rec.size() > 1) {
            ++g_fk.param_records;
            break;
        }
        if (rec.size() >= kFkRecordMax) {
            std::fprintf(g_fk.log ? g_fk.log : stderr, "\n\nerror: GERBER record size exceeds %d\n\n",
                         static_cast<int>(kFkRecordMax));
            ++g_fk.record_errors;
            return -1;
        }
        if (rec.size() == 1 && c == '%') param = true;
    }
    if (g_fk.debug) {
        if (param)
            std::fprintf(g_fk.log, "parameter: %d: %s\n", g_fk.param_records, rec.c_str());
        else
            std::fprintf(g_fk.log, "data: %d: %s\n", g_fk.data_records, rec.c_str());
    }
    return 0;
}

// Streaming record reader for RS-274X files.
#include "tools/kelbrun/records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelbrun {

namespace {

constexpr size_t kChunk = 65536;

// -1 at the end, -2 on a read error.
int next_byte(RecordReader& r)
{
    if (r.pos >= r.fill) {
        if (r.eof) return -1;
        ssize_t n;
        do {
            n = ::read(r.fd, r.buf.data(), r.buf.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return -2;
        if (n == 0) {
            r.eof = true;
            return -1;
        }
        r.fill = static_cast<size_t>(n);
        r.pos = 0;
    }
    unsigned char c = static_cast<unsigned char>(r.buf[r.pos++]);
    ++r.taken;
    if (c == '\n') ++r.line;
    return c;
}

bool is_space(int c) { return c <= 32 || c == 127; }

}  // namespace

int open_records(RecordReader& r, const std::string& path)
{
    r = {};
    r.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r.fd < 0) return 1;
    r.buf.resize(kChunk);
    return 0;
}

void close_records(RecordReader& r)
{
    if (r.fd >= 0) ::close(r.fd);
    r = {};
}

RecordResult next_record(RecordReader& r, std::string& text, bool& param, long& line)
{
    text.clear();
    param = false;
    line = r.line;
    while (true) {
        int c = next_byte(r);
        if (c == -2) return RecordResult::ReadError;
        if (c == -1) return param ? RecordResult::Unterminated : RecordResult::End;
        if (is_space(c)) continue;
        if (!param && text.empty()) line = r.line, r.record_start = r.taken - 1;
        if (c == '%') {
            if (param) return RecordResult::Ok;
            if (text.empty()) {
                param = true;
                continue;
            }
        }
        if (!param && c == '*') return RecordResult::Ok;
        if (text.size() >= kMaxRecord) return RecordResult::TooLong;
        text.push_back(static_cast<char>(c));
    }
}

}  // namespace kelbrun

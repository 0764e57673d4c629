// Streaming record reader for RS-274X files.
#include "tools/kelbrun/records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelbrun {

namespace {

// Bytes asked of each read call; the buffer is sized to this once the file opens.
constexpr size_t kChunk = 65536;

// The next chunk of the file into the buffer: 1 read, 0 at the end, -1 on a read error.
int refill(RecordReader& r)
{
    // Once a read has returned 0, eof stays set, so later calls report the end without reading
    // again.
    if (r.eof) return 0;
    ssize_t n;
    do {
        n = ::read(r.fd, r.buf.data(), r.buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (n == 0) {
        r.eof = true;
        return 0;
    }
    // A successful read replaces the whole buffer, so refill may only be called once pos has
    // reached fill.
    r.fill = static_cast<size_t>(n);
    r.pos = 0;
    return 1;
}

// Every control byte, the space and DEL count as white space, so CR, LF and tabs are all dropped
// from record text.
bool is_space(unsigned char c) { return c <= 32 || c == 127; }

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
    bool started = false;  // the record's first character seen
    while (true) {
        // The limit is checked before any refill, so a reader already standing at its limit reads
        // nothing more.
        if (r.limit >= 0 && r.taken >= r.limit) return RecordResult::End;
        if (r.pos >= r.fill) {
            int got = refill(r);
            if (got < 0) return RecordResult::ReadError;
            // At the end of the file an open parameter block is Unterminated, while a data block
            // with no closing '*' comes back as End with its partial text.
            if (got == 0) return param ? RecordResult::Unterminated : RecordResult::End;
        }
        // Whole runs of the chunk at a time: the bytes count as taken when the scan leaves them.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(r.buf.data());
        const size_t from = r.pos;
        size_t fill = r.fill;
        // The scan stops at the limit: with taken 100, limit 150 and 4096 bytes left in the chunk,
        // fill becomes from + 50.
        if (r.limit >= 0 && static_cast<int64_t>(fill - from) > r.limit - r.taken)
            fill = from + static_cast<size_t>(r.limit - r.taken);
        size_t i = from;
        // Each return and each pass through the chunk goes through leave, so that taken and pos
        // move together.
        auto leave = [&](size_t at) {
            r.taken += static_cast<int64_t>(at - from);
            r.pos = at;
        };
        while (i < fill) {
            unsigned char c = b[i];
            if (is_space(c)) {
                if (c == '\n') ++r.line;
                ++i;
                continue;
            }
            if (!started) {
                started = true;
                line = r.line;
                // taken counts the bytes before from, so adding i - from gives the file offset of
                // the record's first non-space byte.
                r.record_start = r.taken + static_cast<int64_t>(i - from);
                if (c == '%') {
                    param = true;
                    ++i;
                    continue;
                }
            }
            const unsigned char end = param ? '%' : '*';
            if (c == end) {
                leave(i + 1);
                return RecordResult::Ok;
            }
            // Every byte up to the next end mark or white space is appended in one call.
            size_t j = i + 1;
            while (j < fill && b[j] != end && !is_space(b[j])) ++j;
            // This is written as a subtraction so that it cannot overflow, since text never grows
            // past kMaxRecord. pos is left at the start of the run, so the run is not consumed.
            if (j - i > kMaxRecord - text.size()) {
                leave(i);
                return RecordResult::TooLong;
            }
            text.append(reinterpret_cast<const char*>(b + i), j - i);
            i = j;
        }
        // The chunk ran out without an end mark; text keeps its contents, so a record can span
        // several refills.
        leave(i);
    }
}

}  // namespace kelbrun

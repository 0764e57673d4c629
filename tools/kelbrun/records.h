// Streaming record reader for RS-274X: data blocks ending at '*' and
// parameter blocks between '%' marks, with white space dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelbrun {

inline constexpr size_t kMaxRecord = 4 * 1024 * 1024;

enum class RecordResult { Ok, End, ReadError, TooLong, Unterminated };

struct RecordReader {
    int fd = -1;
    std::vector<char> buf;
    size_t fill = 0;
    size_t pos = 0;
    bool eof = false;
    long line = 1;  // line of the character read next
    int64_t taken = 0;         // bytes of the file read so far
    int64_t record_start = 0;  // byte offset of the last record's first character
    int64_t limit = -1;        // the reader ends at this byte offset (-1: at the end of the file)
};

[[nodiscard]] int open_records(RecordReader& r, const std::string& path);
void close_records(RecordReader& r);

// The next record: a data block without its '*', or the contents of a
// parameter block without its '%' marks (param set). line is where it began.
// At the limit the reader ends (End), also in the middle of a record, which
// is then lost, and stands at the limit.
[[nodiscard]] RecordResult next_record(RecordReader& r, std::string& text, bool& param, long& line);

}  // namespace kelbrun

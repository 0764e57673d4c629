// The rewrite utility's state and the entry points its modules share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kFkDcodes = 10240;            // D-code tables, macro table, lists
inline constexpr size_t kFkMacroNameMax = 127;     // characters of a macro name
inline constexpr size_t kFkInputBuffer = 32768;
inline constexpr size_t kFkOutputBuffer = 65536;  // bytes gathered before one write
inline constexpr size_t kFkRecordMax = 4194304;    // characters of a record, its end included
inline constexpr size_t kFkBlockStart = 64;
inline constexpr size_t kFkPointStart = 1048576;   // values (x, y alternating)
inline constexpr int kFkPointMax = 1 << 30;        // values; keeps the count an int
inline constexpr int kFkDefaultMaxPts = 4096;
inline constexpr int kFkMinBreakLimit = 256;
inline constexpr int64_t kFkOverflow = 214748363;  // converted region value limit
// The first line of a line map ("-lines:"); the converter reads no other.
inline constexpr const char* kFkLinesFormat = "RS-274X copy line map 1";
// Coordinates and D-codes read saturate here: far beyond any file, far inside int64.
inline constexpr int64_t kFkValueCap = INT64_C(1000000000000000000);

// A block's input D-code numbers stand in FendrakState::block_dcodes from
// first_dcode on, so that a block holds no allocation of its own.
struct FendrakBlock {
    int64_t end_offset = 0;
    int32_t has_dcodes = 0;
    int32_t dcode_count = 0;
    size_t first_dcode = 0;
};

// Where a record's X and Y values stand and what they read, before the point moves.
struct FendrakXyRead {
    size_t x_at = std::string::npos, x_end = 0;
    size_t y_at = std::string::npos, y_end = 0;
    int64_t x = 0, y = 0;
};

struct FendrakState {
    // options
    bool rewrite = false;
    std::string rewrite_path;
    std::string split_base;
    std::string input_path;
    int target = -1;  // integer digits * 10 + decimals
    bool fmt_auto = false;
    std::string log_path;
    int maxpts = kFkDefaultMaxPts;
    bool debug = false;
    bool debug_poly = false;
    bool macro_draws_ok = false;
    bool silent = false;
    std::string lines_path;  // "-lines:": where the copy's lines are mapped to the input's

    // text streams; the owned files are closed at the end of the run
    FILE* msg = nullptr;
    FILE* log = nullptr;
    FILE* silent_file = nullptr;  // the silent log: an unnamed temporary file
    FILE* named_log = nullptr;
    bool copy_log = false;

    // counters over the whole run
    int record_errors = 0;
    int macro_draws = 0;
    int zero_area = 0;
    int reasons = 0;
    int retry = 0;
    bool overflow = false;
    bool abandoned = false;  // the pass gave up; its reason is in the log

    int poly_handle = -1;
    std::vector<int32_t> used;  // 0 free, n used, -1 zero-area
    std::vector<int32_t> map;   // input D-code -> output D-code

    // record reader
    FILE* in = nullptr;
    std::vector<char> inbuf;
    int64_t fill = 0;
    int64_t index = 0;
    int64_t offset = 0;
    std::string record;
    int64_t line = 1;         // input line of the byte read next, counted while a line map is written
    int64_t record_line = 1;  // input line where the last record began
    int data_records = 0;
    int param_records = 0;

    // block table
    std::vector<FendrakBlock> blocks;
    std::vector<int32_t> block_dcodes;
    size_t block_capacity = kFkBlockStart;
    int block_count = 0;

    // macros
    std::vector<std::string> macros;
    std::vector<int32_t> macro_dcodes;

    // format state
    int zero_mode = 0;   // 1 L, 2 T, 4 D
    int coord_mode = 0;  // 1 absolute, 2 incremental
    int x_int = 2, x_dec = 3, y_int = 2, y_dec = 3;
    int saved_target = -1;
    int32_t factor_x = 0, factor_y = 0;  // >0 multiply, <0 divide, 0 none
    int32_t addend_x = 0, addend_y = 0;
    double pow_x = 1e5, pow_y = 1e5;

    // current point and region collection
    int64_t cur_x = 0, cur_y = 0;
    std::vector<int64_t> points;
    int count = 0;  // values; -1 = region begun without a point
    bool in_region = false;

    // diagnostics
    int cur_macro = 0;
    int cur_zero = 0;
    int warned_macro = -1;
    int warned_zero = -1;

    // output
    FILE* out = nullptr;
    bool out_failed = false;
    int out_errno = 0;  // why the output could not be created or written, for the whole call
    std::string outbuf;
    std::string pending;  // bytes for `out` not yet written

    // line map: "copy line, input line" wherever the copy's lines stop following the input's
    FILE* lines = nullptr;
    int64_t src_line = 1;      // input line of what is written now
    int64_t contour_line = 1;  // input line where the region contour being collected began
    int64_t copy_line = 1;     // line of the copy being written
    int64_t mapped_copy = 1, mapped_src = 1;  // the last pair noted
    bool line_begun = false;   // the copy's current line has its first byte
};

extern FendrakState g_fk;

// main.cpp
[[nodiscard]] int fendrak_parse_args(int argc, char** argv);
// Writes the block table to the log (debug runs).
void fendrak_log_blocks();
void fendrak_banner(FILE* stream);
void fendrak_usage(char** argv);
void fendrak_cleanup();
// Writes the reason to the log and marks the pass abandoned.
void fendrak_abandon(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// records.cpp
int fendrak_fill_buffer();
[[nodiscard]] int fendrak_read_record();

// rewrite.cpp
[[nodiscard]] int fendrak_scan();
[[nodiscard]] int fendrak_alloc_dcode(int n);
// The record in the target format; `xy` holds its X and Y as fendrak_parse_xy read them.
void fendrak_reformat_coords(const FendrakXyRead& xy);
void fendrak_reset();
// Writes text to the rewritten file with CR LF line ends.
void fendrak_emit(std::string_view text);
// Appends v with at least `width` digits (zeros in front), its trailing zeros
// dropped when `strip` is set.
void fendrak_append_number(std::string& out, int64_t v, int width, bool strip);
// Reads the value after a coordinate letter at `p` by the zero mode; `end` gets
// the position behind it.
int64_t fendrak_read_value(const std::string& rec, size_t p, double pow10, size_t* end);
int64_t fendrak_convert(int64_t v, int32_t factor, int32_t addend);
// Whether a converted value has more digits than the target format where its trailing
// zeros are dropped (it would read as another number).
bool fendrak_beyond_target(int64_t v);
// A value the target format cannot hold: with "-fmt:auto" an overflow (a retry with one
// decimal fewer), otherwise the pass is abandoned.
void fendrak_target_overflow();

// regions.cpp
[[nodiscard]] int fendrak_parse_xy(std::vector<int64_t>* list, int* count, int64_t* x, int64_t* y,
                                   FendrakXyRead* read = nullptr);
void fendrak_write_polygon(std::vector<int64_t>& list, int* count, int close);

// split.cpp
int fendrak_split();

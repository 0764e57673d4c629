// Library header, record placement and the value encoders of the stream writer.
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "services/numfmt.h"
#include "stream/levels.h"
#include "stream/writer.h"

namespace {

// A unit name paired with its length in metres, looked up by unit_metres.
struct UnitName {
    std::string_view name;
    double metres;
};

// Names are compared exactly, case included, so "inch" matches no entry and falls through to be
// parsed as a number.
constexpr std::array kUnits = {
    UnitName{"UINCH", 2.54e-8}, UnitName{"MIL", 2.54e-5},   UnitName{"INCH", 0.0254},
    UnitName{"FEET", 0.3048},   UnitName{"MILES", 1609.344}, UnitName{"KM", 1000.0},
    UnitName{"M", 1.0},         UnitName{"CM", 0.01},        UnitName{"MM", 0.001},
    UnitName{"UM", 1e-6},       UnitName{"YARD", 0.9144},
};
constexpr double kMilMetres = 2.54e-5;
constexpr std::size_t kLibraryNameMax = 131;

std::time_t system_clock() { return std::time(nullptr); }
// StreamTimeStamps reads the time through this pointer. StreamSetClock replaces it, and a null
// clock puts system_clock back.
StreamClock g_clock = system_clock;

// A null unit gives mils. A listed name gives its metres. Any other text is parsed as a decimal
// number of metres, and a parsed value of zero or one that is not finite falls back to mils, so
// the UNITS record never gets a zero factor from this path.
double unit_metres(const char* unit) {
    if (!unit) return kMilMetres;
    for (const UnitName& u : kUnits)
        if (u.name == unit) return u.metres;
    double v = parse_decimal(unit);
    return v == 0.0 || !std::isfinite(v) ? kMilMetres : v;
}

// Keeps the part after the last slash, cuts it to 131 characters, then uppercases it. For example,
// "/work/chip.gds" gives "CHIP.GDS", and a path with no slash is used whole.
std::string library_name(const char* path) {
    std::string_view p(path);
    std::size_t slash = p.find_last_of('/');
    std::string name(slash == std::string_view::npos ? p : p.substr(slash + 1));
    if (name.size() > kLibraryNameMax) name.resize(kLibraryNameMax);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

void StreamSetClock(StreamClock clock) { g_clock = clock ? clock : system_clock; }

// Writes an 8-byte real: sign bit and excess-64 base-16 exponent in byte 0, then a 56-bit fraction
// big-endian in bytes 1 to 7. Example: 1.0 gives f = 0.5 and k = 1, so e = 1 and m = 2^52, and the
// bytes are 41 10 00 00 00 00 00 00. NaN and magnitudes below 2e-20 stay all zero.
void StreamReal8(double value, uint8_t* out) {
    std::memset(out, 0, 8);
    double a = std::fabs(value);
    if (std::isnan(a) || a < 2e-20) return;
    int e;
    uint64_t m;
    int k;
    double f = std::frexp(a, &k);  // a = f * 2^k, f in [0.5, 1)
    // 16^e with e = ceil(k / 4) puts the fraction into [1/16, 1).
    e = (k >= 0) ? (k + 3) / 4 : -((-k) / 4);
    if (!std::isfinite(a) || e > 63) {
        // Beyond the format: the largest magnitude it holds.
        e = 63;
        m = (uint64_t{1} << 56) - 1;
    } else {
        // Shifting f * 2^k by -4e leaves a fraction in [1/16, 1); another 56 bits of shift turn it
        // into an integer of at most 56 bits.
        m = static_cast<uint64_t>(std::ldexp(f, k - 4 * e + 56));
    }
    out[0] = static_cast<uint8_t>((e + 64) | (std::signbit(value) ? 0x80 : 0));
    for (int i = 7; i >= 1; --i) {
        out[i] = static_cast<uint8_t>(m & 0xFF);
        m >>= 8;
    }
}

// The 24 bytes are two sets of six 16-bit fields: year modulo 100, month, day, hour, minute,
// second. Both sets get the same clock reading.
void StreamTimeStamps(uint8_t* out) {
    std::time_t t = g_clock();
    std::tm tm{};
    localtime_r(&t, &tm);
    const int v[6] = {tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    for (int i = 0; i < 6; ++i) {
        StreamPutInt16(v[i], out + 2 * i);
        StreamPutInt16(v[i], out + 12 + 2 * i);
    }
}

// Taken only when the inline StreamPlaceRecord cannot place the record directly. The length is
// rounded up to even, and a record longer than kStreamMaxRecord is refused before anything is
// flushed.
uint8_t* StreamPlaceRecordFlushing(StreamRecordType type, StreamDataType dt, int data_bytes) {
    if (g_stream.level < 0 || data_bytes < 0) return nullptr;
    int length = (data_bytes + kStreamRecordHeader + 1) & ~1;
    if (length > kStreamMaxRecord) return nullptr;
    StreamOutputLevel& lv = g_stream.levels[g_stream.level];
    if (kStreamLevelBuffer - lv.fill < length) {
        if (StreamFlushLevel(g_stream.level) != 0) return nullptr;
        // A group larger than the room left behind the mark: write it all.
        if (kStreamLevelBuffer - lv.fill < length && StreamFlushLevel(g_stream.level) != 0)
            return nullptr;
    }
    uint8_t* p = lv.buffer.get() + lv.fill;
    StreamPutInt16(length, p);
    p[2] = static_cast<uint8_t>(type);
    p[3] = static_cast<uint8_t>(dt);
    // Only odd data sizes leave a pad byte. For example, 5 data bytes make a 10-byte record, and
    // its last byte is zeroed.
    if (length - kStreamRecordHeader > data_bytes) p[length - 1] = 0;
    lv.fill += length;
    return p + kStreamRecordHeader;
}

int StreamPutBytesFlushing(const uint8_t* bytes, int n) {
    if (g_stream.level < 0 || n < 0 || n > kStreamLevelBuffer) return 1;
    StreamOutputLevel& lv = g_stream.levels[g_stream.level];
    if (kStreamLevelBuffer - lv.fill < n) {
        if (StreamFlushLevel(g_stream.level) != 0) return 1;
        if (kStreamLevelBuffer - lv.fill < n && StreamFlushLevel(g_stream.level) != 0) return 1;
    }
    std::memcpy(lv.buffer.get() + lv.fill, bytes, static_cast<size_t>(n));
    lv.fill += n;
    return 0;
}

int StreamInt16Record(StreamRecordType type, int value) {
    uint8_t* p = StreamPlaceRecord(type, StreamDataType::Int16, 2);
    if (!p) return 1;
    StreamPutInt16(value, p);
    return 0;
}

int StreamInt32Record(StreamRecordType type, int32_t value) {
    uint8_t* p = StreamPlaceRecord(type, StreamDataType::Int32, 4);
    if (!p) return 1;
    StreamPutInt32(value, p);
    return 0;
}

int StreamRealRecord(StreamRecordType type, const double* values, int n) {
    uint8_t* p = StreamPlaceRecord(type, StreamDataType::Real8, 8 * n);
    if (!p) return 1;
    for (int i = 0; i < n; ++i) StreamReal8(values[i], p + 8 * i);
    return 0;
}

int StreamStringRecord(StreamRecordType type, std::string_view s, int max, bool* cut) {
    std::size_t limit = static_cast<std::size_t>(max);
    // The cut flag is set before placing, so it reports the truncation even when placement fails.
    if (cut) *cut = s.size() > limit;
    if (s.size() > limit) s = s.substr(0, limit);
    uint8_t* p = StreamPlaceRecord(type, StreamDataType::Ascii, static_cast<int>(s.size()));
    if (!p) return 1;
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return 0;
}

// Resets all writer state, opens the output as level 0, then writes HEADER, BGNLIB with
// timestamps, LIBNAME, a parameter and UNITS. The mark is set after these, so the whole header
// counts as one complete group. A failing step sets the result to 1, but the later records are
// still attempted.
int StreamLibraryHeader(const char* path, double metres, double dbunit) {
    StreamCloseAll();
    g_stream = {};
    StreamResetRecords();
    g_stream.dbunit = dbunit;
    if (!path || StreamOpenLevel(path, false) < 0) return 1;
    int rc = StreamInt16Record(StreamRecordType::Header, 3);
    if (uint8_t* p = StreamPlaceRecord(StreamRecordType::BgnLib, StreamDataType::Int16, kStreamTimeStampBytes))
        StreamTimeStamps(p);
    else
        rc = 1;
    rc |= StreamStringRecord(StreamRecordType::LibName, library_name(path), kStreamMaxNameLength, nullptr);
    int one = 1;
    rc |= StreamParameter("GBR$PRESCL", kParamInt16, &one);
    // The second factor is the database unit in metres. For example, unit "MIL" and dbunit 0.001
    // give {0.001, 2.54e-8}.
    const double units[2] = {dbunit, metres * dbunit};
    rc |= StreamRealRecord(StreamRecordType::Units, units, 2);
    StreamSetMark();
    // A zero metre factor is reported as failure, although the records have already been written.
    if (units[1] == 0.0) rc = 1;
    return rc ? 1 : 0;
}

int StreamOpenLibrary(const char* path, const char* unit, double dbunit) {
    return StreamLibraryHeader(path, unit_metres(unit), dbunit);
}

// Adding plus or minus 0.5 and then truncating toward zero rounds halves away from zero. With
// dbunit 0.5, 1.25 gives 3 and -1.25 gives -3. Range checks come before the cast, so out-of-range
// values clamp instead of converting.
int32_t StreamCoord(double v) {
    double d = v / g_stream.dbunit;
    d = (v >= 0) ? d + 0.5 : d - 0.5;
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

int32_t StreamWidth(double w) {
    // Always adds 0.5 before truncation. With dbunit 0.5, 1.25 becomes 3.0 and gives 3.
    double d = w / g_stream.dbunit + 0.5;
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

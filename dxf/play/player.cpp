// Record player: main loop, state records, shared helpers and the output sinks.
#include "dxf/play/player.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dxf/play/lines.h"
#include "dxf/play/state.h"
#include "services/bfile.h"

BFILE* g_dxf_group_file = nullptr;
int g_dxf_quiet = 0;
// Called with 0 before a play and with 100 after a successful one unless g_dxf_quiet is set; a
// nonzero result cancels.
int (*g_dxf_progress_cb)(int percent) = nullptr;

namespace {
// Default progress handler, which never cancels.
int no_progress(const char*, const char*, const char*) { return 0; }
}  // namespace

// Called with a text such as "25%" each time the percent of the record file read rises; a nonzero
// result cancels.
int (*g_dxf_progress)(const char*, const char*, const char*) = no_progress;
int (*g_dxf_poll)() = nullptr;

namespace dxfplay {

PlayState g_play;
// Bytes consumed so far by rd_bytes, DxfReadString and DxfSkipString from any stream.
// DxfPlayRecordsTo divides it by the record file's size to get its percent.
int64_t g_rec_pos = 0;

namespace {

// The record file being played is read in large blocks and decoded from them.
// Reads of any other stream go straight to it.
constexpr int kInCap = 1 << 16;

// Keeps 0 <= cur <= end <= kInCap; the bytes from cur up to end have been read but not yet
// consumed.
struct RecIn {
    BFILE* f = nullptr;
    int cur = 0;  // next unread byte of buf
    int end = 0;  // bytes in buf
};

RecIn g_in;
unsigned char g_in_buf[kInCap];

void in_begin(BFILE* rec) { g_in = {rec, 0, 0}; }
void in_end() { g_in = {}; }

// The next block into the buffer (once the rest has been taken); false at the end.
bool in_fill() {
    // Any unread bytes are dropped, so this is called only when cur equals end.
    g_in.cur = 0;
    g_in.end = 0;
    int got = bfread(g_in.f, g_in_buf, kInCap);
    if (got <= 0) return false;
    g_in.end = got;
    return true;
}

// A view of the next n bytes (n at most half the buffer), consumed; null when
// the file ends first (what there was is consumed too).
const unsigned char* in_take(int n) {
    // Unread bytes move to the front and reads follow until n bytes are there. With 6 bytes left
    // and n = 8, those 6 go to offset 0 and more is read behind them. The returned view stays
    // valid only until the next buffer call.
    if (g_in.end - g_in.cur < n) {
        const int rest = g_in.end - g_in.cur;
        std::memmove(g_in_buf, g_in_buf + g_in.cur, static_cast<size_t>(rest));
        g_in.cur = 0;
        g_in.end = rest;
        while (g_in.end < n) {
            int got = bfread(g_in.f, g_in_buf + g_in.end, kInCap - g_in.end);
            if (got <= 0) {
                // On an early end the leftover bytes still count as consumed and are dropped.
                g_rec_pos += g_in.end;
                g_in.cur = g_in.end = 0;
                return nullptr;
            }
            g_in.end += got;
        }
    }
    const unsigned char* at = g_in_buf + g_in.cur;
    g_in.cur += n;
    g_rec_pos += n;
    return at;
}

}  // namespace

// Small reads of the record file come from in_take, larger ones are copied block by block through
// in_fill, and any other stream is read directly.
int rd_bytes(BFILE* rec, void* data, int n) {
    if (rec == g_in.f && rec) {
        if (n <= kInCap / 2) {
            const unsigned char* at = in_take(n);
            if (!at) return kDxfPlayShortRead;
            std::memcpy(data, at, static_cast<size_t>(n));
            return kDxfPlayOk;
        }
        unsigned char* out = static_cast<unsigned char*>(data);
        while (n > 0) {
            if (g_in.cur == g_in.end && !in_fill()) return kDxfPlayShortRead;
            const int k = std::min(n, g_in.end - g_in.cur);
            std::memcpy(out, g_in_buf + g_in.cur, static_cast<size_t>(k));
            g_in.cur += k;
            g_rec_pos += k;
            out += k;
            n -= k;
        }
        return kDxfPlayOk;
    }
    int got = bfread(rec, data, n);
    // Only a positive count moves g_rec_pos; a partial read is stored but still reported as
    // kDxfPlayShortRead.
    if (got > 0) g_rec_pos += got;
    return got == n ? kDxfPlayOk : kDxfPlayShortRead;
}

int rd_i32(BFILE* rec, int32_t& v) { return rd_bytes(rec, &v, 4); }

int rd_f64(BFILE* rec, double& v) { return rd_bytes(rec, &v, 8); }

int rd_name(BFILE* rec, char (&out)[kDxrNameSize]) {
    // The last byte is forced to NUL even when the read fell short.
    int st = rd_bytes(rec, out, kDxrNameSize);
    out[kDxrNameSize - 1] = '\0';
    return st;
}

// Numbers use the step set by the last DXR_PRECISION record.
void put_num(int code, double v) { pair_num(code, v, g_play.resolution); }

// Copies one NUL-ended string of the record file to a single output line without line-end
// conversion. A result of kStringPiece marks a piece that did not end the string, so its
// kStringPiece - 1 bytes go out without a line end and reading continues. The final piece gets CR
// LF.
int copy_string(BFILE* rec) {
    char piece[kStringPiece];
    for (;;) {
        int r = DxfReadString(piece, kStringPiece, rec);
        if (r < 0) return kDxfPlayShortRead;
        if (r == kStringPiece) {
            line_raw(piece, kStringPiece - 1);
            continue;
        }
        line_raw(piece, static_cast<size_t>(r));
        line_end();
        // Reports a write failure from any earlier point of the play, not only from this string.
        return out_failed() ? kDxfPlayShortWrite : kDxfPlayOk;
    }
}

namespace {

int play_state(BFILE* rec, int32_t op) {
    PlayState& s = g_play;
    switch (op) {
        case DXR_LAYER: {
            int32_t number;
            // The layer number is read only to consume it.
            if (rd_name(rec, s.layer) || rd_i32(rec, number)) return kDxfPlayShortRead;
            // name_length gives -1 for a name with CR or LF, which sends later pair_name calls to
            // the converting path.
            s.layer_len = name_length(s.layer);
            return kDxfPlayOk;
        }
        case DXR_INSERT_LAYER: {
            int st = rd_name(rec, s.insert_layer);
            // The length is set even on a short read, since rd_name ends the buffer with NUL
            // either way.
            s.insert_layer_len = name_length(s.insert_layer);
            return st;
        }
        case DXR_LINETYPE: return rd_name(rec, s.linetype);
        case DXR_COLOUR: return rd_i32(rec, s.colour);
        case DXR_POLYLINE_COLOUR: return rd_i32(rec, s.polyline_colour);
        case DXR_START_WIDTH: return rd_f64(rec, s.start_width);
        case DXR_END_WIDTH: return rd_f64(rec, s.end_width);
        case DXR_THICKNESS: return rd_f64(rec, s.thickness);
        case DXR_ELEVATION: return rd_f64(rec, s.elevation);
        case DXR_PRECISION: {
            // The step is 0.1 multiplied by 0.1 once per decimal: 3 gives about 1e-4, and zero or
            // a negative count leaves 0.1.
            if (rd_i32(rec, s.decimals)) return kDxfPlayShortRead;
            // The step stops shrinking once it underflows, so a huge n cannot hang the play.
            double r = 0.1;
            for (int32_t i = 0; i < s.decimals && r != 0.0; ++i) r *= 0.1;
            s.resolution = r;
            return kDxfPlayOk;
        }
        default: return kDxfPlayUnsupported;
    }
}

int dispatch(BFILE* rec, int32_t op) {
    // Ops without table info and Ignored ones return success with nothing read or written. The
    // rest go by op to the state, section, object or entity players.
    const DxrInfo* info = dxr_info(op);
    if (!info || info->kind == DxrKind::Ignored) return kDxfPlayOk;
    if (info->kind == DxrKind::Unsupported) return kDxfPlayUnsupported;
    switch (op) {
        case DXR_LAYER:
        case DXR_INSERT_LAYER:
        case DXR_LINETYPE:
        case DXR_COLOUR:
        case DXR_POLYLINE_COLOUR:
        case DXR_START_WIDTH:
        case DXR_END_WIDTH:
        case DXR_THICKNESS:
        case DXR_ELEVATION:
        case DXR_PRECISION: return play_state(rec, op);
        case DXR_SECTION:
        case DXR_ENDSEC:
        case DXR_HEADER:
        case DXR_TABLES:
        case DXR_BLOCKS:
        case DXR_ENTITIES:
        case DXR_OBJECTS:
        case DXR_TABLE:
        case DXR_ENDTAB:
        case DXR_BLOCK:
        case DXR_ENDBLK:
        case DXR_HEADER_STRING:
        case DXR_HEADER_INT:
        case DXR_HEADER_REAL:
        case DXR_EOF:
        case DXR_COMMENT:
        case DXR_XREF_BLOCK:
        case DXR_BLOCK_FLAGS: return play_section(rec, op);
        case DXR_GROUP_BEGIN:
        case DXR_GROUP_END:
        case DXR_DICTIONARY:
        case DXR_GROUPS: return play_object(rec, op);
        default: return play_entity(rec, op);
    }
}

// Writes to a BFILE; back-patches seek there and return to where they were.
struct BfileSink final : DxfSink {
    BFILE* f;
    explicit BfileSink(BFILE* file) : f(file) {}
    // start returns the file's current position, so out_pos counts from where the file already
    // stood.
    int64_t start() override { return bftell(f); }
    bool write(const char* data, size_t n) override {
        return bfwrite(f, data, static_cast<int>(n)) == static_cast<int>(n);
    }
    bool patch(int64_t pos, const char* data, size_t n) override {
        // A pos above INT32_MAX is refused, since it is passed to bfseek as int32_t. The old
        // position is restored afterwards so later writes continue from there, and a failed
        // restore fails the patch.
        int32_t back = bftell(f);
        if (pos > INT32_MAX || bfseek(f, static_cast<int32_t>(pos), 0) != 0) return false;
        bool ok = bfwrite(f, data, static_cast<int>(n)) == static_cast<int>(n);
        return bfseek(f, back, 0) == 0 && ok;
    }
};

}  // namespace
}  // namespace dxfplay

using namespace dxfplay;

bool DxfStringSink::write(const char* data, size_t n) {
    // An append always succeeds, so this sink never sets the short-write state.
    text.append(data, n);
    return true;
}

bool DxfStringSink::patch(int64_t pos, const char* data, size_t n) {
    // Only bytes already in text can be replaced; replacing with an equal length leaves the size
    // unchanged.
    if (pos < 0 || static_cast<uint64_t>(pos) + n > text.size()) return false;
    text.replace(static_cast<size_t>(pos), n, data, n);
    return true;
}

// Clears the play state and the shared settings; the progress and poll callbacks keep their
// values.
void DxfPlayerReset() {
    g_play = {};
    g_dxf_r14 = 0;
    g_dxf_group_file = nullptr;
    g_dxf_quiet = 0;
}

int DxfPlayRecords(BFILE* records, BFILE* out) {
    // A null out plays into a null sink, which out_begin takes to mean every byte is discarded.
    if (!out) return DxfPlayRecordsTo(records, nullptr);
    BfileSink sink(out);
    return DxfPlayRecordsTo(records, &sink);
}

// Rewinds the record file, then reads one op word at a time and dispatches it until the file ends
// or a status other than success arises. Before each record it either reports a new percent or
// polls for cancellation. A write failure seen after a record stops the loop, and out_end hands
// the gathered output over on every exit.
int DxfPlayRecordsTo(BFILE* records, DxfSink* out) {
    // A quiet play skips both progress callbacks and reports no percents, but DxfCancelled is
    // still polled.
    const bool report = g_dxf_quiet == 0;
    int64_t size = 0;
    if (report) {
        if (g_dxf_progress_cb && g_dxf_progress_cb(0)) return kDxfPlayCancelled;
        size = bfsize(records);
    }
    long last = -1;
    // Fails only when gathered records could not be written.
    if (bfrewind(records) != 0) return kDxfPlayShortWrite;
    g_rec_pos = 0;
    in_begin(records);
    // These are set at every play start: colours begin at -1 and polyline widths at 0.
    g_play.colour = -1;
    g_play.polyline_colour = -1;
    g_play.poly_start_width = 0.0;
    g_play.poly_end_width = 0.0;
    out_begin(out);

    int st = kDxfPlayOk;
    int unpolled = 0;  // records since the last report or poll
    while (st == kDxfPlayOk) {
        int32_t op;
        // A failed op read ends the loop with the status unchanged, so the end of the file, even
        // in the middle of an op word, counts as a normal end.
        if (rd_bytes(records, &op, 4) != kDxfPlayOk) break;
        bool cancelled = false;
        // With a 2000-byte file and g_rec_pos at 500 this gives 25, and a report happens only when
        // the percent rises. When not reporting, pct equals last, so every record goes to
        // DxfCancelled.
        long pct = report && size > 0 ? static_cast<long>(g_rec_pos * 100 / size) : last;
        if (pct > last) {
            last = pct;
            unpolled = 0;
            char text[32];
            std::snprintf(text, sizeof text, "%ld%%", pct);
            cancelled = g_dxf_progress && g_dxf_progress(nullptr, text, nullptr);
        } else {
            cancelled = DxfCancelled(unpolled);
        }
        if (cancelled) {
            // A cancelled play still hands the gathered output over, but its write status is
            // dropped.
            in_end();
            (void)out_end();
            return kDxfPlayCancelled;
        }
        st = dispatch(records, op);
        if (st == kDxfPlayOk && out_failed()) st = kDxfPlayShortWrite;
    }
    in_end();
    int wst = out_end();
    // A read or dispatch error outranks the write status.
    if (st == kDxfPlayOk) st = wst;
    // The closing 100 is sent only after a successful play. A cancel there returns
    // kDxfPlayCancelled even though all the output was written.
    if (st == kDxfPlayOk && report && g_dxf_progress_cb && g_dxf_progress_cb(100)) {
        return kDxfPlayCancelled;
    }
    return st;
}

// Drops CR and turns each LF into CR LF in place, keeping at most kStringPiece - 1 bytes; an LF
// whose pair no longer fits stops the copy. Since "a\nb" grows to "a\r\nb", text needs room for up
// to kStringPiece bytes.
void DxfToCrlf(char* text) {
    char tmp[kStringPiece];
    size_t k = 0;
    for (const char* s = text; *s && k + 1 < sizeof tmp; ++s) {
        if (*s == '\r') continue;
        if (*s == '\n') {
            if (k + 2 >= sizeof tmp) break;
            tmp[k++] = '\r';
        }
        tmp[k++] = *s;
    }
    tmp[k] = '\0';
    std::memcpy(text, tmp, k + 1);
}

// Returns 1 when |a - b| is below the current step. With a step of 0.001, 1.0 and 1.0005 are near,
// but 1.0 and 1.002 are not.
int DxfNear(double a, double b) {
    double d = a - b;
    if (d < 0) d = -d;
    return d < g_play.resolution ? 1 : 0;
}

namespace {
// Letters above 127 in Windows-1252: Š Œ Ž š œ ž Ÿ ƒ ª µ º and À to ÿ without × and ÷.
constexpr bool ansi_letter(unsigned char c) {
    // ASCII digits are kept as well.
    if (c < 128) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    switch (c) {
        case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E:
        case 0x9F: case 0xAA: case 0xB5: case 0xBA: return true;
        default: return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    }
}

// The bytes a name keeps: letters, digits and '_'.
constexpr std::array<bool, 256> kNameKeeps = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c == '_' || ansi_letter(static_cast<unsigned char>(c));
    return t;
}();
}  // namespace

namespace dxfplay {
// Replaces each byte that is not kept with '_', one for one, so the length it returns is
// unchanged: "A-B 1" becomes "A_B_1" and gives 5.
int fix_name(char* name) {
    char* p = name;
    for (; *p; ++p) {
        if (!kNameKeeps[static_cast<unsigned char>(*p)]) *p = '_';
    }
    return static_cast<int>(p - name);
}
}  // namespace dxfplay

void DxfFixName(char* name) { (void)fix_name(name); }

// Consumes bytes through the terminating NUL; the buffered path searches each block with memchr. A
// file that ends first gives kDxfPlayShortRead after consuming what was there.
int DxfSkipString(BFILE* records) {
    if (records == g_in.f && records) {
        for (;;) {
            if (g_in.cur == g_in.end && !in_fill()) return kDxfPlayShortRead;
            const unsigned char* at = g_in_buf + g_in.cur;
            const int avail = g_in.end - g_in.cur;
            const void* nul = std::memchr(at, 0, static_cast<size_t>(avail));
            const int k = nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - at) + 1 : avail;
            g_in.cur += k;
            g_rec_pos += k;
            if (nul) return kDxfPlayOk;
        }
    }
    for (;;) {
        int c = bfgetc(records);
        if (c < 0) return kDxfPlayShortRead;
        ++g_rec_pos;
        if (c == 0) return kDxfPlayOk;
    }
}

// Returns the string's length without its NUL when it ends within n - 1 bytes. It returns n when
// it does not, with buf holding n - 1 bytes and a NUL and the rest left unread, and -1 for n < 1
// or an end of file. With n = 4 and "abcdef", buf gets "abc", the result is 4 and the next read
// starts at 'd'.
int DxfReadString(char* buf, int n, BFILE* records) {
    if (n < 1) return -1;
    if (records == g_in.f && records) {
        int k = 0;
        while (k < n - 1) {
            if (g_in.cur == g_in.end && !in_fill()) return -1;
            const unsigned char* at = g_in_buf + g_in.cur;
            // Each search is limited to what still fits, so no more than n - 1 bytes are ever
            // copied.
            const int avail = std::min(g_in.end - g_in.cur, n - 1 - k);
            const void* nul = std::memchr(at, 0, static_cast<size_t>(avail));
            const int take = nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - at) + 1 : avail;
            std::memcpy(buf + k, at, static_cast<size_t>(take));
            g_in.cur += take;
            g_rec_pos += take;
            // The NUL is copied but left out of the returned length.
            if (nul) return k + take - 1;
            k += take;
        }
        buf[n - 1] = '\0';
        return n;
    }
    for (int k = 0; k < n - 1; ++k) {
        int c = bfgetc(records);
        if (c < 0) return -1;
        ++g_rec_pos;
        buf[k] = static_cast<char>(c);
        if (c == 0) return k;
    }
    buf[n - 1] = '\0';
    return n;
}

namespace dxfplay {

namespace {

// Layouts of doubles alone, perhaps after a name (the entities' points):
// split with one copy.
constexpr bool doubles_after_name(std::string_view layout) {
    // True for an optional leading 'n' followed by one to eight 'd': "ndd" and "d" qualify, while
    // "n", "ndi" and nine 'd' do not.
    size_t k = layout.starts_with('n') ? 1 : 0;
    if (k == layout.size() || layout.size() - k > 8) return false;
    for (; k < layout.size(); ++k) {
        if (layout[k] != 'd') return false;
    }
    return true;
}

// Evaluated at compile time for each op's layout, so read_payload only indexes it.
constexpr std::array<bool, kDxrOpCount> kDoublesAfterName = [] {
    std::array<bool, kDxrOpCount> t{};
    for (int op = 0; op < kDxrOpCount; ++op) t[op] = doubles_after_name(kDxrTable[op].layout);
    return t;
}();

}  // namespace

// Reads the fixed-size payload of op into p. From the record file, the view from in_take is parsed
// without an extra copy; from other streams the bytes go through copy. Layouts of doubles after an
// optional name are split with one or two memcpy calls, and others are walked letter by letter.
int read_payload(BFILE* rec, int32_t op, Payload& p) {
    const DxrInfo* info = dxr_info(op);
    // Ops without table info read nothing and leave p as it was.
    if (!info) return kDxfPlayOk;
    // Room for eight doubles, four ints and one name. A larger layout is refused, which also keeps
    // n well below in_take's half-buffer limit.
    constexpr int kRawMax = 8 * 8 + 4 * 4 + kDxrNameSize;
    unsigned char copy[kRawMax];
    const int n = dxr_fixed_bytes(info->layout);
    if (n > kRawMax) return kDxfPlayUnsupported;
    const unsigned char* raw = copy;
    if (n > 0) {
        if (rec == g_in.f && rec) {
            raw = in_take(n);
            if (!raw) return kDxfPlayShortRead;
        } else if (rd_bytes(rec, copy, n) != kDxfPlayOk) {
            return kDxfPlayShortRead;
        }
    }
    if (kDoublesAfterName[op]) {
        int at = 0;
        if (info->layout[0] == 'n') {
            std::memcpy(p.name, raw, kDxrNameSize);
            p.name[kDxrNameSize - 1] = '\0';
            at = kDxrNameSize;
        }
        std::memcpy(p.d, raw + at, static_cast<size_t>(n - at));
        return kDxfPlayOk;
    }
    int at = 0, ni = 0, nd = 0;
    for (char c : info->layout) {
        if (c == 'i' && ni < 4) {
            std::memcpy(&p.i[ni++], raw + at, 4);
            at += 4;
        } else if (c == 'd' && nd < 8) {
            std::memcpy(&p.d[nd++], raw + at, 8);
            at += 8;
        } else if (c == 'n') {
            std::memcpy(p.name, raw + at, kDxrNameSize);
            p.name[kDxrNameSize - 1] = '\0';
            at += kDxrNameSize;
        }
    }
    return kDxfPlayOk;
}

}  // namespace dxfplay

// Aperture file: keyword values, line classing and the code-line parser.
#include "gerber/apfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "gerber/apertures.h"
#include "gerber/blocks.h"
#include "gerber/numtext.h"
#include "services/bfile.h"
#include "services/paths.h"

// Indexed by the kApt constants, so the order matters, and FONT must come before FONTDIR, whose
// default is taken from FONT's directory. The second column caps each stored value: a FORMAT of
// "3.45" is kept as "3.4".
const std::array<AptKeyword, kAptKeywordCount> g_apt_keywords = {{
    {"APTUNITS", 4, "inch"},
    {"ARCRES", 15, "9.0"},
    {"ARCRES2", 15, "9.0"},
    {"ARCSAG", 15, "0.0"},
    {"CIRCULAR", 3, "off"},
    {"FONT", 259, ""},
    {"FONTDIR", 259, ""},
    {"FORMAT", 3, "3.4"},
    {"LINE", 4, "d10 "},
    {"MSCALE", 15, "1.0"},
    {"START_APT", 4, "d10 "},
    {"TEXT", 4, ""},
    {"OUTLINE", 27, "off    "},
    {"ATO_HEAD", 5, ""},
    {"GBR_END", 3, "M02"},
    {"ABSOLUTE", 3, "on "},
    {"CIRANG", 3, "360"},
    {"GBRTYPE", 15, "RS274D"},
    {"FLASH", 3, "on "},
    {"TRACE", 5, " off "},
    {"PEND", 2, "0"},
    {"CUSTOMDIR", 259, ""},
    {"TUNIT", 4, "inch"},
    {"TRES", 15, "0.0001"},
    {"MACFILE", 259, ""},
    {"274DCUSFILE", 259, ""},
    {"SUPPRESS CR", 3, "off"},
    {"SUPPRESS LEADING", 3, "off"},
    {"OFFSET0", 15, "0.0"},
}};

// Recomputed by each ParseDcodeLine as 10 to the power of FORMAT's first digit: "3.4" gives 1000.
double g_apt_size_limit = 1000.0;
// Fills dimensions a named code line leaves out; NormalizeApertureUnits sets ".001" for inch and
// ".0254" for mm.
char g_apt_default_dim[8] = ".001";

namespace {

// Shape-part words beyond this count are dropped, tool group included.
constexpr int kShapeWordsMax = 14;

// All loader state in one place. value and shape_part point into line, and DcodeDef's fields point
// into size_word, shape_copy and tool_text, so they hold only until the next line is read or
// parsed.
struct AptFileState {
    std::array<std::array<char, kAptValueMax + 1>, kAptKeywordCount> values{};
    char offset_y[16] = "0.0";
    char a_text[kAptATextMax + 1] = "";
    BFILE* file = nullptr;
    // current line
    char line[kAptLineMax + 1] = "";
    char word[kAptLineMax + 1] = "";
    const char* value = "";
    char size_word[kAptSizeWordMax + 1] = "";
    char kind_char = 0;
    const char* shape_part = "";
    int32_t number = 0;
    int is_acode = 0;
    // parse scratch
    char shape_copy[kAptLineMax + 1] = "";
    char tool_text[16] = "";
};
AptFileState g_apt;

// Printable ASCII except space; blank covers every other nonzero byte, including tabs, control
// bytes and bytes at or above 0x80.
bool graphic(char c) { return c > 0x20 && c < 0x7F; }
bool blank(char c) { return c != 0 && !graphic(c); }

// Cuts the text at the keyword's own length cap before storing it.
void set_value(int index, const char* text) {
    auto& v = g_apt.values[static_cast<std::size_t>(index)];
    std::size_t n = std::strlen(text);
    std::size_t max = static_cast<std::size_t>(g_apt_keywords[static_cast<std::size_t>(index)].max_len);
    if (n > max) n = max;
    std::memcpy(v.data(), text, n);
    v[n] = 0;
}

// Copies at most max printable characters from text; returns the position behind them.
const char* copy_graphic(const char* text, char* out, int max) {
    // The rest of an over-long word is skipped, so the caller lands behind the whole word; out
    // needs max + 1 bytes.
    int n = 0;
    while (graphic(*text) && n < max) out[n++] = *text++;
    out[n] = 0;
    while (graphic(*text)) ++text;
    return text;
}

const char* skip_blanks(const char* p) {
    while (blank(*p)) ++p;
    return p;
}

// A format passes only when IsReaderFormat accepts it too: "3.4" passes, "1.0" is not listed, and
// "2.8" is listed but has a second digit above 7.
constexpr const char* kAcceptedFormats[] = {
    "0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9",
    "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9",
    "2.1", "2.2", "2.3", "2.4", "2.5", "2.6", "2.7", "2.8",
    "3.1", "3.2", "3.3", "3.4", "3.5", "3.6", "3.7",
    "4.1", "4.2", "4.3", "4.4", "4.5", "4.6",
    "5.1", "5.2", "5.3", "5.4", "5.5",
    "6.1",
};
static_assert(sizeof kAcceptedFormats / sizeof kAcceptedFormats[0] == 46);

// Case-insensitive prefix test; a word shorter than the prefix fails at its terminator.
bool starts_ci(const char* word, const char* prefix) {
    for (; *prefix; ++prefix, ++word)
        if (std::tolower(static_cast<unsigned char>(*word)) != std::tolower(static_cast<unsigned char>(*prefix))) return false;
    return true;
}

}  // namespace

const char* AptValue(int index) {
    // Out-of-range indexes give empty text rather than null, so callers can read the first
    // character.
    if (index < 0 || index >= kAptKeywordCount) return "";
    return g_apt.values[static_cast<std::size_t>(index)].data();
}
void SetAptValue(int index, const char* value) {
    if (index >= 0 && index < kAptKeywordCount && value) set_value(index, value);
}
const char* AptOffsetY() { return g_apt.offset_y; }
const char* AptAText() { return g_apt.a_text; }
int32_t AptLineNumber() { return g_apt.number; }
int AptLineIsACode() { return g_apt.is_acode; }

// The stored value decides: "on " gives 1 by its second letter, "tff" gives 2, "off" or empty
// gives 0.
int AptZeroMode() {
    const char* z = AptValue(kAptSuppressLeading);
    if (z[0] && z[1] == 'n') return 1;
    if (z[0] == 't') return 2;
    return 0;
}

// Any value other than "mm", in any case, counts as inch, and the stored text is rewritten to the
// plain spelling.
void NormalizeApertureUnits() {
    const char* u = AptValue(kAptUnits);
    if (strcasecmp(u, "mm") == 0) {
        std::strcpy(g_apt_default_dim, ".0254");
        set_value(kAptUnits, "mm");
    } else {
        std::strcpy(g_apt_default_dim, ".001");
        set_value(kAptUnits, "inch");
    }
}

// FONTDIR's default is FONT's directory part, so FONT must be set first; resetting OFFSET0 also
// resets its y value, and resetting APTUNITS normalizes it.
void SetApertureFileDefault(int index) {
    if (index < 0 || index >= kAptKeywordCount) return;
    if (index == kAptFontDir) {
        std::string dir;
        split_path(AptValue(kAptFont), &dir, nullptr);
        set_value(index, dir.c_str());
        return;
    }
    set_value(index, g_apt_keywords[static_cast<std::size_t>(index)].default_value);
    if (index == kAptOffset0) std::strcpy(g_apt.offset_y, "0.0");
    if (index == kAptUnits) NormalizeApertureUnits();
}

// Keeps the file handle while every other field returns to its start value, then applies each
// keyword's default in table order.
void ResetApertureFileKeywords() {
    BFILE* f = g_apt.file;
    g_apt = AptFileState{};
    g_apt.file = f;
    for (int i = 0; i < kAptKeywordCount; ++i) SetApertureFileDefault(i);
    g_apt.a_text[0] = 0;
}

// The reader's format test and the shape names live here, so that the converter
// links the aperture-file writer without the rest of the Gerber side.
bool IsReaderFormat(const char* f) {
    // Exactly a digit 0 to 6, a point and a digit 0 to 7, the two digits summing to at most 9:
    // "6.3" passes, "6.4" does not.
    if (!f || f[0] < '0' || f[0] > '6' || f[1] != '.' || f[2] < '0' || f[2] > '7' || f[3] != 0) return false;
    return (f[0] - '0') + (f[2] - '0') <= 9;
}

// Case-insensitive match against kShapeNames; -1 for null or unknown names.
int ApertureShapeIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kShapeCount; ++i)
        if (strcasecmp(name, kShapeNames[i]) == 0) return i;
    return -1;
}

bool IsAcceptedAptFormat(const char* value) {
    // Only formats the block reader can take, so that sizes and coordinates share one scale.
    if (!IsReaderFormat(value)) return false;
    for (const char* f : kAcceptedFormats)
        if (std::strcmp(f, value) == 0) return true;
    return false;
}

// Skips empty lines and lines starting with '!'. An "A:" line carries free text; otherwise the
// first word decides: D plus a number is a code line, A followed only by digits an A-code line,
// anything else a keyword line. Example: "D12 0.05 d Round" gives number 12, size word "0.05",
// kind 'd' and shape part "Round".
int NextApertureFileLine() {
    AptFileState& s = g_apt;
    if (!s.file) return kAptLineEnd;
    for (;;) {
        if (!bfgetline(s.line, sizeof s.line, s.file)) return kAptLineEnd;
        if (s.line[0] != 0 && s.line[0] != '!') break;
    }
    if (s.line[0] == 'A' && s.line[1] == ':') {
        s.value = s.line + 2;
        return kAptLineAText;
    }
    const char* p = copy_graphic(s.line, s.word, kAptLineMax);
    s.value = skip_blanks(p);
    s.is_acode = 0;
    const char w0 = s.word[0];
    if (w0 == 'D' || w0 == 'd') {
        s.number = ParseInt32(s.word + 1);
    } else if (w0 == 'A' || w0 == 'a') {
        // A word such as "ABSOLUTE" has a non-digit after 'A' and so stays a keyword.
        for (const char* q = s.word + 1; *q; ++q)
            if (*q < '0' || *q > '9') return kAptLineKeyword;
        s.number = ParseInt32(s.word + 1);
        s.is_acode = 1;
    } else {
        return kAptLineKeyword;
    }
    // size word, kind word, then the shape part
    const char* v = copy_graphic(s.value, s.size_word, kAptSizeWordMax);
    v = skip_blanks(v);
    s.kind_char = *v;
    while (graphic(*v)) ++v;
    s.shape_part = skip_blanks(v);
    return kAptLineCode;
}

// Returns 0 with the state holding a code line, or -1 at the end of the file. Keyword names match
// case-sensitively and unknown ones are ignored. The end checks restore FORMAT to "3.4" when not
// accepted and GBR_END to "M02" unless it is M02, M00 or M30.
int ReadApertureFileHeader(BFILE* f) {
    AptFileState& s = g_apt;
    if (!f) return -1;
    s.file = f;
    for (;;) {
        int cls = NextApertureFileLine();
        if (cls == kAptLineEnd) break;
        if (cls == kAptLineCode) return 0;
        if (cls == kAptLineAText) {
            std::snprintf(s.a_text, sizeof s.a_text, "%s", s.value);
            continue;
        }
        const char* key = s.word;
        // SUPPRESS TRAILING is stored as "tff" in the SUPPRESS LEADING value, which AptZeroMode
        // reads as mode 2.
        if (std::strcmp(key, "SUPPRESS") == 0) {
            if (std::strcmp(s.value, "CR") == 0) set_value(kAptSuppressCr, "on ");
            else if (std::strcmp(s.value, "LEADING") == 0) set_value(kAptSuppressLeading, "on ");
            else if (std::strcmp(s.value, "TRAILING") == 0) set_value(kAptSuppressLeading, "tff");
            continue;
        }
        // OFFSET0 takes two words: x in the keyword value, y in offset_y, each up to 15
        // characters.
        if (std::strcmp(key, "OFFSET0") == 0) {
            char x[16];
            const char* rest = copy_graphic(s.value, x, 15);
            set_value(kAptOffset0, x);
            copy_graphic(skip_blanks(rest), s.offset_y, 15);
            continue;
        }
        for (int i = 0; i < kAptNamedKeywords; ++i) {
            if (std::strcmp(key, g_apt_keywords[static_cast<std::size_t>(i)].name) != 0) continue;
            set_value(i, s.value);
            if (i == kAptUnits) NormalizeApertureUnits();
            break;
        }
    }
    if (!IsAcceptedAptFormat(AptValue(kAptFormat))) set_value(kAptFormat, "3.4");
    const char* e = AptValue(kAptGbrEnd);
    if (std::strcmp(e, "M02") != 0 && std::strcmp(e, "M00") != 0 && std::strcmp(e, "M30") != 0)
        set_value(kAptGbrEnd, "M02");
    return -1;
}

// Only the first letters matter: any D word but "Do..." is a pointer, a P word is Poex when its
// third letter is E, and unknown letters give Round.
int GuessApertureShape(const char* w) {
    if (!w) return kShapeRound;
    switch (std::toupper(static_cast<unsigned char>(w[0]))) {
    case 'C': return kShapeCustom;
    case 'D': return starts_ci(w, "Do") ? kShapeDonut : kShapeDcPointer;
    case 'O': return starts_ci(w, "Oc") ? kShapeOctagon : kShapeOblong;
    case 'P': return (w[1] && std::toupper(static_cast<unsigned char>(w[2])) == 'E') ? kShapePoex : kShapePoin;
    case 'R': return starts_ci(w, "Ro") ? kShapeRound : kShapeRect;
    case 'S': return kShapeSquare;
    case 'T':
        if (starts_ci(w, "The")) return kShapeThermal;
        if (starts_ci(w, "Th")) return kShapeThmsq;
        return kShapeTarget;
    default: return kShapeRound;
    }
}

// Returns 1 to reject the line, 0 with def filled. Codes of kind 'f' or 'c' are named: their size
// word is a name and is not range-checked, while other sizes must lie from 0 up to below the
// limit.
int ParseDcodeLine(DcodeDef* def) {
    if (!def) return 1;
    AptFileState& s = g_apt;
    *def = DcodeDef{};
    const char f0 = AptValue(kAptFormat)[0];
    if (f0 >= '0' && f0 <= '9') {
        g_apt_size_limit = 1.0;
        for (char d = '0'; d < f0; ++d) g_apt_size_limit *= 10.0;
    }
    const char kc = s.kind_char;
    const bool named = kc == 'f' || kc == 'F' || kc == 'c' || kc == 'C';
    def->kind = (kc == 'f' || kc == 'F') ? "f" : (kc == 'c' || kc == 'C') ? "c" : "d";
    if (!named) {
        double v = ParseDecimal(s.size_word);
        if (!(v >= 0.0 && v < g_apt_size_limit)) return 1;
    }
    def->size = s.size_word;

    // Shape part split into words.
    std::snprintf(s.shape_copy, sizeof s.shape_copy, "%s", s.shape_part);
    const char* words[kShapeWordsMax];
    int count = 0;
    for (char* p = s.shape_copy; *p && count < kShapeWordsMax;) {
        while (*p && blank(*p)) ++p;
        if (!*p) break;
        words[count++] = p;
        while (*p && !blank(*p)) ++p;
        if (*p) *p++ = 0;
    }
    int shape = count == 0 ? kShapeRound : GuessApertureShape(words[0]);
    if (shape == kShapeDcPointer && count < 2) return 1;
    def->shape = kShapeNames[shape];

    // Missing dimensions take the unit default for named codes but the size word for plain ones:
    // "D10 0.05 d Rect 0.06" gives dim1 0.06 and dim2 0.05.
    const char* missing_dim = named ? g_apt_default_dim : s.size_word;
    int tool_from = 1;
    if (shape == kShapeDcPointer) {
        def->dim1 = words[1];
        def->dim2 = "";
        tool_from = 2;
    } else if (shape == kShapeCustom) {
        def->dim1 = count > 1 ? words[1] : nullptr;
        def->dim2 = (count > 2 && words[2][0] != '(') ? words[2] : "";
        tool_from = 2;
    } else {
        int next = count == 0 ? 0 : 1;
        const char* dims[2] = {nullptr, nullptr};
        for (auto& d : dims) {
            // A word out of range is still consumed but replaced by the default.
            if (next < count && words[next][0] != '(') {
                const char* w = words[next++];
                double v = ParseDecimal(w);
                if (v >= 0.0 && v < g_apt_size_limit) d = w;
            }
            if (!d) d = missing_dim;
        }
        def->dim1 = dims[0];
        def->dim2 = dims[1];
        if (shape == kShapePoex || shape == kShapePoin) def->dim1 = def->dim2 = "0";
        if (shape == kShapeRound || shape == kShapeSquare || shape == kShapeTarget || shape == kShapeOctagon)
            def->dim2 = def->dim1;
        tool_from = next;
    }

    // Tool group: behind the first word that begins with '(', the first T word.
    int k = tool_from;
    while (k < count && words[k][0] != '(') ++k;
    int tool_word = -1;
    for (++k; k < count; ++k) {
        if (words[k][0] == 'T' || words[k][0] == 't') {
            tool_word = k;
            break;
        }
    }
    if (tool_word < 0) return 0;
    int32_t code = ParseInt32(words[tool_word] + 1) % 1000;
    // A code of 0 after the modulo means no tool.
    if (code < 1) return 0;
    std::snprintf(s.tool_text, sizeof s.tool_text, "T%02d", code);
    def->tool = s.tool_text;
    // Without a positive size word, non-custom codes fall back to the missing-dimension default
    // and custom ones get none.
    if (tool_word + 1 < count && ParseDecimal(words[tool_word + 1]) > 0.0)
        def->tool_size_text = words[tool_word + 1];
    else if (shape != kShapeCustom)
        def->tool_size_text = missing_dim;
    return 0;
}

// Copies the source header's lines except empty lines, code lines, A-text lines and the keywords
// it writes itself, then writes the current keyword values, SUPPRESS lines, OFFSET0 with both
// values and the A text. Returns -1 on any failed write.
int WriteApertureFileHeader(BFILE* out, BFILE* src) {
    if (!out) return -1;
    char line[kAptLineMax + 1];
    char word[kAptLineMax + 1];
    if (src) {
        while (bfgetline(line, sizeof line, src)) {
            copy_graphic(line, word, kAptLineMax);
            bool known = std::strcmp(word, "SUPPRESS") == 0 || std::strcmp(word, "OFFSET0") == 0 ||
                         (line[0] == 'A' && line[1] == ':') || line[0] == 'D' || line[0] == 'd';
            for (int i = 0; i < kAptNamedKeywords && !known; ++i)
                known = std::strcmp(word, g_apt_keywords[static_cast<std::size_t>(i)].name) == 0;
            if (known || line[0] == 0) continue;
            if (bfputs(out, line) < 0 || bfputs(out, "\n") < 0) return -1;
        }
    }
    char buf[kAptValueMax + 64];
    for (int i = 0; i < kAptNamedKeywords; ++i) {
        const char* v = AptValue(i);
        // Keywords with empty values are left out.
        if (!v[0]) continue;
        std::snprintf(buf, sizeof buf, "%s %s\n", g_apt_keywords[static_cast<std::size_t>(i)].name, v);
        if (bfputs(out, buf) < 0) return -1;
    }
    if (std::strcmp(AptValue(kAptSuppressCr), "on ") == 0 && bfputs(out, "SUPPRESS CR\n") < 0) return -1;
    int zm = AptZeroMode();
    if (zm == 1 && bfputs(out, "SUPPRESS LEADING\n") < 0) return -1;
    if (zm == 2 && bfputs(out, "SUPPRESS TRAILING\n") < 0) return -1;
    std::snprintf(buf, sizeof buf, "%s %s %s\n", "OFFSET0", AptValue(kAptOffset0), g_apt.offset_y);
    if (bfputs(out, buf) < 0) return -1;
    if (g_apt.a_text[0]) {
        std::snprintf(buf, sizeof buf, "A:%s\n", g_apt.a_text);
        if (bfputs(out, buf) < 0) return -1;
    }
    return 0;
}

// Writes one code line into buf and returns its length, cut to size - 1. Negative indexes give
// A-codes numbered 10 minus the index, so -2 gives A12; others give D-codes, 0 giving D10.
int FormatDcodeLine(char* buf, int size, int index, const char* size_word, const char* kind,
                    const char* shape, const char* dim1, const char* dim2, const char* tool,
                    const char* tool_size) {
    if (!buf || size < 1) return 0;
    const char letter = index < 0 ? 'A' : 'D';
    const int number = index < 0 ? 10 - index : index + 10;
    auto safe = [](const char* t) { return t ? t : ""; };
    int n;
    const int sh = ApertureShapeIndex(shape);
    if (sh == kShapeDcPointer) {
        n = std::snprintf(buf, static_cast<std::size_t>(size), "%c%-3d %-32s %s %-7s %s", letter, number,
                          safe(size_word), safe(kind), safe(shape), safe(dim1));
    } else if (sh == kShapeCustom) {
        // Only the file-name part of a custom path is written, in quotes.
        std::string name;
        split_path(safe(dim1), nullptr, &name);
        std::string quoted = "\"" + name + "\"";
        n = std::snprintf(buf, static_cast<std::size_t>(size), "%c%-3d %-32s %s %-7s %-7.15s %-7s", letter,
                          number, safe(size_word), safe(kind), safe(shape), quoted.c_str(), safe(dim2));
    } else {
        n = std::snprintf(buf, static_cast<std::size_t>(size), "%c%-3d %-32s %s %-7s %-7.15s %-7s", letter,
                          number, safe(size_word), safe(kind), safe(shape), safe(dim1), safe(dim2));
    }
    if (n < 0) n = 0;
    std::string rest;
    if (tool && tool[0]) {
        char t[64];
        // The tool group is written as " ( T05 0.02 )", with the size cut to 7 characters.
        std::snprintf(t, sizeof t, " ( %-4s %.7s )", tool, safe(tool_size));
        rest = t;
    }
    rest += "\n";
    // snprintf may report more than it stored, so only what fits is kept before the tool group is
    // joined on; a short buffer can lose the newline.
    std::string all = std::string(buf, static_cast<std::size_t>(n < size ? n : size - 1)) + rest;
    std::snprintf(buf, static_cast<std::size_t>(size), "%s", all.c_str());
    int len = static_cast<int>(all.size());
    return len < size ? len : size - 1;
}

// Aperture file: keyword table with defaults, line classing, code-line parser, shape words.
#pragma once
#include <array>
#include <cstdint>

struct BFILE;

// Keyword indexes (the order of g_apt_keywords).
enum AptKey : int {
    kAptUnits, kAptArcRes, kAptArcRes2, kAptArcSag, kAptCircular, kAptFont, kAptFontDir,
    kAptFormat, kAptLine, kAptMscale, kAptStartApt, kAptText, kAptOutline, kAptAtoHead,
    kAptGbrEnd, kAptAbsolute, kAptCirang, kAptGbrType, kAptFlash, kAptTrace, kAptPend,
    kAptCustomDir, kAptTunit, kAptTres, kAptMacFile, kApt274dCusFile, kAptSuppressCr,
    kAptSuppressLeading, kAptOffset0,
};
inline constexpr int kAptKeywordCount = 29;
inline constexpr int kAptNamedKeywords = 26;  // entries found by name in keyword lines
inline constexpr int kAptValueMax = 259;
inline constexpr int kAptLineMax = 255;
inline constexpr int kAptSizeWordMax = 32;
inline constexpr int kAptATextMax = 20;

struct AptKeyword {
    const char* name;
    int max_len;
    const char* default_value;  // FONTDIR's default is derived from FONT
};
extern const std::array<AptKeyword, kAptKeywordCount> g_apt_keywords;

// The value in force of a keyword (OFFSET0: its x value).
const char* AptValue(int index);
// Sets a keyword's value, cut to its maximum length.
void SetAptValue(int index, const char* value);
const char* AptOffsetY();
const char* AptAText();
// The zero field as a mode: 1 leading suppressed, 2 trailing suppressed, 0 none.
int AptZeroMode();

extern double g_apt_size_limit;      // sizes of code lines must stay below it
extern char g_apt_default_dim[8];    // ".001" for inch, ".0254" for mm

// Line classes.
inline constexpr int kAptLineEnd = -1;
inline constexpr int kAptLineKeyword = 0;
inline constexpr int kAptLineCode = 1;
inline constexpr int kAptLineAText = 3;

// The parsed code line; the pointers live until the next line is read.
struct DcodeDef {
    const char* kind = nullptr;
    const char* size = nullptr;
    const char* shape = nullptr;
    const char* dim1 = nullptr;
    const char* dim2 = nullptr;
    const char* tool = nullptr;
    const char* tool_size_text = nullptr;
};

// The current code line's number and whether it is an A-code.
int32_t AptLineNumber();
int AptLineIsACode();

void ResetApertureFileKeywords();
void SetApertureFileDefault(int index);
void NormalizeApertureUnits();
int NextApertureFileLine();
// Applies keyword lines up to a code line (0) or the end of the file (-1, after validation).
int ReadApertureFileHeader(BFILE* f);
// 0 accepted, 1 rejected.
int ParseDcodeLine(DcodeDef* def);
int GuessApertureShape(const char* word);
// True for a FORMAT value the keyword pass keeps.
bool IsAcceptedAptFormat(const char* value);

// Copies the unknown keyword lines of src (may be null) and writes every value; 0, or -1 on a short write.
int WriteApertureFileHeader(BFILE* out, BFILE* src);
// One code line in the layout ParseDcodeLine reads, into buf; its length.
int FormatDcodeLine(char* buf, int size, int index, const char* size_word, const char* kind,
                    const char* shape, const char* dim1, const char* dim2, const char* tool,
                    const char* tool_size);

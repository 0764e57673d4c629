// Text layout of pass one: TEXT elements into TEXT, ATTDEF and ATTRIB records, with font width tables.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

struct BFILE;

inline constexpr int kDxfTextFonts = 4;
inline constexpr int kDxfTextCodes = 256;  // character codes a width table can hold

// Control characters inside a text string.
inline constexpr char kDxfTextLineEnd = 13;
inline constexpr char kDxfTextTab = 9;
inline constexpr char kDxfTextTabStop = 23;
inline constexpr char kDxfTextSuper = 14;
inline constexpr char kDxfTextSub = 15;

// Width and height of each character code 1 to count, in table units.
struct DxfWidthTable {
    bool present = false;  // a FontWidthsRecord for the font has come
    int count = 0;         // codes above count have no width and no height
    std::array<std::array<int32_t, 2>, kDxfTextCodes> cell{};
};

// The TEXT and FontWidthsRecord part of the element writer, at the element's
// XY record: a TEXT notes its origin, a FontWidthsRecord replaces the table
// of its font. 0.
[[nodiscard]] int DxfWriteTextElement();
// Lays out and writes the current text (mirror bits are STRANS & 0xC000); 0 or 1.
[[nodiscard]] int DxfWriteTextBlock(int mirror, int hjust, int vjust, int font);
// Width and height of one line (no line end inside), in table units.
double DxfTextLineWidth(std::string_view line, const DxfWidthTable& table);
double DxfTextLineHeight(std::string_view line, const DxfWidthTable& table);
// One TEXT, ATTDEF or ATTRIB record at the current piece position; nothing for
// an empty piece. 0 or 1.
[[nodiscard]] int DxfWriteTextPiece(std::string_view text, int gen, int font, int first, int last);
// The text with a blank after every '^' and other control characters as
// "^" and the character 64 above them, then its NUL; DxfPutTag upper-cases
// the rest as well. 0 or 1.
[[nodiscard]] int DxfPutText(BFILE* f, const char* text);
[[nodiscard]] int DxfPutTag(BFILE* f, const char* text);

// The font file of a FontAssignRecord (emptied when its PATHTYPE was not 0).
void DxfSetFontFile(int font, const char* file);
// Closes the attribute sequence count (DxfSetOptions).
void DxfTextResetAttributes();
// Forgets the width tables, the noted origin and the attribute count.
void DxfTextReset();
// The width table of a font (for tests), or null outside 0 to 3.
const DxfWidthTable* DxfTextWidthTable(int font);

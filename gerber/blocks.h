// Gerber block reader: buffered input, character classes, tokens, modal state, one save slot.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kInputBufSize = 65536;
inline constexpr int kParamBufSize = 65536;

// Aperture indexes of the built-in region apertures (see apertures.h).
inline constexpr int kFilledAreaIndex = 9990;
inline constexpr int kVoidIndex = 9991;

// Actions of a block; kActionIdle is added when the block has nothing to do.
inline constexpr int kActionDraw = 1;
inline constexpr int kActionMove = 2;
inline constexpr int kActionFlash = 3;
inline constexpr int kActionIdle = 0x80;
inline constexpr int kActionG54 = 0x40;

// Interpolation modes.
inline constexpr int kLinear = 0;
inline constexpr int kClockwise = 1;
inline constexpr int kCounterClockwise = 2;

// Tokens of NextGerberToken (16 to 23 are the letters X Y Z I J K U V).
inline constexpr int kTokEnd = -1;
inline constexpr int kTokBlockEnd = 11;
inline constexpr int kTokParam = 12;
inline constexpr int kTokG = 13;
inline constexpr int kTokD = 14;
inline constexpr int kTokM = 15;
inline constexpr int kTokX = 16;
inline constexpr int kTokY = 17;
inline constexpr int kTokZ = 18;
inline constexpr int kTokI = 19;
inline constexpr int kTokJ = 20;
inline constexpr int kTokK = 21;
inline constexpr int kTokU = 22;
inline constexpr int kTokV = 23;
inline constexpr int kClassSkip = 64;

// The current block; coordinates in file units.
struct GerberBlock {
    int32_t start_x = 0, start_y = 0;
    int32_t end_x = 0, end_y = 0;
    int32_t arc_i = 0, arc_j = 0;
    int32_t aperture = 0;
    int32_t action = kActionMove;
    int32_t interpolation = kLinear;
    int32_t multi_quadrant = 1;
};
extern GerberBlock g_gerber_block;

// Reader settings, kept from file to file.
extern int32_t g_int_scale;               // 10^N of format N.M
extern int32_t g_dec_scale;               // 10^M: file units per aperture unit
extern int32_t g_dec_digits;              // M
extern int32_t g_zero_pad;                // 1: trailing zeros suppressed
extern int32_t g_default_absolute;
extern int32_t g_default_multi_quadrant;
extern int32_t g_default_units;           // 0 inch, 1 mm
extern int32_t g_continue_offset;         // >= 1: the next open continues the open file there
extern int64_t g_read_limit;              // file offset where reading stops; < 0 the whole file

// What a file states of its own format and unit where the reader, set by the aperture
// file, reads it otherwise: the first %FS that reads otherwise, what of it does, and the
// first %MO, G70 or G71 of the other unit. A G90 or G91 of the file makes the notation of
// its %FS moot, so the first %FS whose digits or zeros read otherwise is kept as well.
inline constexpr int kNoteDigits = 1;    // its decimals (or, trailing zeros padded, its digits in all)
inline constexpr int kNoteZeros = 2;     // which zeros it omits
inline constexpr int kNoteNotation = 4;  // absolute or incremental
struct FormatNote {
    std::string format;         // the %FS as written, "%FSLAX25Y25*%"; empty while all agree
    int differs = 0;            // kNote* bits of that statement
    std::string digits_format;  // the first %FS with kNoteDigits or kNoteZeros; empty while none
    int digits_differs = 0;     // kNote* bits of that one
    std::string units;          // "%MOMM*%", "G71", ...; empty while all agree
    bool own_notation = false;  // the file says G90 or G91 itself, which the reader takes
};

// Input and modal state of the image being read. Only the reader's own modules
// (blocks, codes, contour) change it; others read it.
struct ReaderState {
    int fd = -1;
    std::string path;        // the open file, as given to OpenGerberInput
    int64_t range_end = -1;  // the read limit of the image last opened in it
    int64_t file_size = 0;
    std::unique_ptr<unsigned char[]> input_buf;
    int32_t buf_fill = 0;
    int32_t buf_pos = 0;
    int64_t file_pos = 0;
    int block_end_char = 0;  // '*' while a file is open
    std::unique_ptr<unsigned char[]> param_buf;
    int32_t param_len = 0;
    int msk_mode = 0;
    int ch = 0;   // current character
    int cls = 0;  // its class
    // modal
    int incremental = 0;
    int32_t scale_percent = 100;
    int units = 0;
    int x_sign = 1, y_sign = 1;
    int32_t region_aperture = -1;
    bool region_begun = false;  // the block last read opened the region (G36)
    int axis_swapped = 0;
    int region_flashes = 0;  // flash blocks left out inside a region; see TakeRegionFlashes
    bool number_out = false;      // the coordinate word last read is beyond 32 bits
    int64_t out_of_range_at = -1;  // file offset behind the coordinate that stopped the image
    FormatNote format_note;  // of the image; see ReaderFormatNote
};
extern ReaderState g_reader;

// Character classes (index: the byte's unsigned value).
extern unsigned char g_char_class[256];

// Messages of the open failures 1, 2 and 3, formatted with the Gerber path.
inline constexpr const char* kReaderMessages[3] = {
    "Memory error when reading gerber file '%s'.",
    "Error occurred in opening gerber file '%s'.",
    "Invalid data in gerber file '%s'.",
};
// Shows the message box of an open failure (1 to 3); other codes show nothing.
void ReportGerberOpenError(int code, const char* path);

void InitGerberReader();
// "N.M", N 0..6, M 0..7, N+M <= 9; 0 when taken, 1 when the format is left unchanged.
int SetCoordinateFormat(const char* format);
// True when SetCoordinateFormat takes the text.
bool IsReaderFormat(const char* format);
void SetZeroMode(int mode);
void SetDefaultQuadrantMode(const char* value);
void SetDefaultAbsolute(const char* value);
void SetDefaultUnits(const char* value);
void SetContinueFlag(int32_t offset);
void SetReadLimit(int64_t end);
// 0, or 1 out of memory, 2 the file cannot be opened, 3 invalid contour-text header.
[[nodiscard]] int OpenGerberInput(const char* path, int64_t start_offset);
// 0 a block is ready, -1 end of input, -2 a contour-text layer name, kReadOutOfRange.
[[nodiscard]] int ReadGerberBlock();
// A coordinate (X, Y, I, J; a sum of incremental ones) lies beyond the reader's 32 bits:
// it cannot be drawn where the file means it, so the image ends there and every later
// call answers end of input.
inline constexpr int kReadOutOfRange = -3;
// Shows and logs the error of kReadOutOfRange, naming the file and line; the translation
// stops with kReadOutOfRangeStatus (positive, no text of its own).
void ReportCoordinateOutOfRange();
inline constexpr int kReadOutOfRangeStatus = 3;
void CloseGerberInput();
int GerberInputProgress(int64_t* consumed, int64_t* size);
// Images that can be saved at once: custom apertures' images read one inside another.
inline constexpr int kReaderSaveSlots = 16;
// 0, or 1 when every slot holds an image already (they stay as they are).
[[nodiscard]] int PushReaderState();
[[nodiscard]] int PopReaderState();
// 1 while a G36 region is open.
int GerberRegionOpen();
// 1 when the block last read opened the region that is open: a path under way is not part of it.
int GerberRegionBegunInBlock();
// The flash blocks met inside an open region since the image began or the last call, which
// clears the count. The format has no flash there: such a block is left out,
// its coordinates too. An image read nested keeps its count to itself.
int TakeRegionFlashes();
// What the image being read has stated of its format and unit so far, against the reader's
// settings in force when each statement was read. Cleared when a file is opened fresh and at
// each further image of it; an image read nested keeps its own.
const FormatNote& ReaderFormatNote();

// Reader internals shared with codes and contour text.
int NextInputChar();          // the next byte not of class 64, or -1
void UnreadInputChar();       // steps back over the character just read
int RefillInput();            // used by the contour-text line reader
int SkipPastChar(int c);      // raw bytes up to and including c; c, or -1
void EndInput();              // empties the buffer and marks it short
void SetAxisSwap(int swapped);
int ReadInputLine(char* buf, int size);
int NextGerberToken(int32_t* value);

// One word of a file as this reader tokenizes it: a G (comments are skipped
// as the reader skips them), D or M code with its number in value; a coordinate
// letter (kTokX to kTokV); a parameter sub-block (kTokParam, text and len: the
// sub-block with its ending character); or a block end (kTokBlockEnd, value the
// character that ended it; '*' for the end of a comment).
struct GerberWord {
    int token = 0;
    int32_t value = 0;
    const char* text = nullptr;
    int len = 0;
};
using GerberWordFn = int (*)(const GerberWord& word, void* ctx);
// Hands fn the words of the file in order, until it returns non-zero; the state
// of the image being read stays as it was. 0, or 1 out of memory, 2 the file
// cannot be opened.
[[nodiscard]] int WalkGerberWords(const char* path, GerberWordFn fn, void* ctx);

// ---- For tests only ------------------------------------------------------
// The n-th buffer allocation of the reader from now fails once; n <= 0 disarms.
void ReaderFailNthAlloc(int n);

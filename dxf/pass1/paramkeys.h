// Named settings of the DXF stage: the key tables that ParameterBlocks of the stream fill.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BFILE;

// Sizes of the string keys' buffers, terminating NUL included.
inline constexpr int kDxfStyleNameSize = 32;
inline constexpr int kDxfFontFileSize = 256;
inline constexpr int kDxfInsertLayerSize = 36;
inline constexpr int kDxfTagSize = 128;
inline constexpr int kDxfXrefPathSize = 260;
inline constexpr int kDxfXrefTopSize = 128;
inline constexpr int kDxfGroupTextSize = 512;
inline constexpr int kDxfFonts = 4;

// Every key variable. They hold their defaults when the engine starts and keep
// what a parameter stores for the rest of the run; pass one sets the limits
// and filter_layers again at its start.
struct DxfParamKeys {
    // Real keys.
    double lim_lt = 0.0;  // "$LIM_LT", user units
    double lim_tp = 1.0;  // "$LIM_TP"
    double lim_rg = 1.0;  // "$LIM_RG"
    double lim_bt = 0.0;  // "$LIM_BT"
    std::array<double, kDxfFonts> tscale{1.0, 1.0, 1.0, 1.0};  // "$TSCALE0".."$TSCALE3"
    double tspc = 1.4;    // "TSPC"
    double tratio = 1.0;  // "TRATIO"
    double tslant = 0.0;  // "TSLANT"

    // String keys.
    char style[kDxfFonts][kDxfStyleNameSize] = {"FONT0", "FONT1", "FONT2", "FONT3"};
    char font[kDxfFonts][kDxfFontFileSize] = {"txt", "txt", "txt", "txt"};
    char stdfnt[kDxfFontFileSize] = "";
    char instlay[kDxfInsertLayerSize] = "";
    char tagstr[kDxfTagSize] = "";
    char xref[kDxfXrefPathSize] = "";
    char xblock[kDxfXrefPathSize] = "";
    char xreftop[kDxfXrefTopSize] = "";
    char grpname[kDxfGroupTextSize] = "";
    char grpdes[kDxfGroupTextSize] = "";

    // Int32 keys.
    int32_t ext_lt = 0;  // "$EXT_LT", database units
    int32_t ext_tp = 0;
    int32_t ext_rg = 0;
    int32_t ext_bt = 0;
    std::array<int32_t, kDxfFonts> shxsiz{1, 1, 1, 1};  // "$SHXSIZ0".."$SHXSIZ3"
    int32_t toolwidth = 0;   // "TOOLWIDTH", database units
    int32_t toolheight = 0;  // "TOOLHEIGHT"
    // "$BOX_LT", "$BOX_BT", "$BOX_RG", "$BOX_TP": the box of what is drawn, database units
    // rounded outward (the header's extents).
    std::array<int32_t, 4> box{};

    // Int keys.
    int fillon = 1;         // "FILLON"
    int toolcount = 0;      // "TOOLCOUNT"
    int ptype = 0;          // "$PTYPE"; also PATHTYPE records, reset by PATH and TEXT
    int attflag = 4;        // "$ATTFLAG"
    int filter_layers = 1;  // "$FILTERLAY"
    int headvar = 0;        // "$HEADVAR"
    int boun2box = 1;       // "BOUN2BOX"
    int xdatint = 0;        // "$XDATINT"

    // Not keys, set by the special names.
    int circle360arc = 1;   // "$CIRCLE360ARC"

    // "$INSTLAY" uncut: job layers whose names agree as far as instlay holds are
    // told apart by the whole name.
    std::string instlay_text;
};
extern DxfParamKeys g_dxf_keys;

// Bits of the mask of given keys.
inline constexpr unsigned kDxfGivenLimits = 0x0Fu;   // the four "$LIM_" keys
inline constexpr unsigned kDxfGivenExtents = 0xF0u;  // the four "$EXT_" keys
inline constexpr unsigned kDxfExtentsWritten = 0x100u;
inline constexpr unsigned kDxfGivenBox = 0x1E00u;    // the four "$BOX_" keys

// The rectangular tools (width, height pairs in database units); tool k is
// selected by path type k + 3. Empty until TOOLCOUNT comes.
struct DxfToolTable {
    std::vector<int32_t> values;  // 2 * TOOLCOUNT, zero-filled when made
    int filled = 0;               // int32 values filled so far
    bool allocated = false;
};
extern DxfToolTable g_dxf_tools;

// Bookkeeping of the lookups: where the next value of each type goes.
struct DxfParamState {
    unsigned given = 0;           // mask of given keys
    double* real_target = nullptr;
    char* string_target = nullptr;
    int string_size = 0;
    int32_t* int32_target = nullptr;
    int* int_target = nullptr;
    bool target_is_toolheight = false;
    bool target_is_toolcount = false;
};
extern DxfParamState g_dxf_param;

// 0 when the name is a key (its table's target now points at it), -1 when not.
// Names are compared exactly; real, string, int32 and int keys in that order.
[[nodiscard]] int DxfParamLookup(const char* name);
void DxfParamClearTargets();

// Value records of an open ParameterBlock, for the key found last. A value of
// another type than its key's table is ignored.
void DxfParamString(const char* text);
void DxfParamInt16(int value);
void DxfParamReal(double value);
void DxfParamInt32(int32_t value);

// A header pair into f: opcode, group code, then the value (32-byte name for
// DXR_HEADER_STRING, int32 for DXR_HEADER_INT, double for DXR_HEADER_REAL).
// 0, or 8 when a write falls short.
[[nodiscard]] int DxfPutHeaderVar(int opcode, int group, const void* value, BFILE* f);

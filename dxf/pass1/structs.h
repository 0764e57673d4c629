// Layers, structures and inserts of pass one: the layer list, the current layer, BLOCK and INSERT records.
#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr int kDxfLayerNameSize = 32;  // at most 31 characters
inline constexpr int kDxfLayerBits = 4096;    // layers -2048 to 2047

struct DxfLayerEntry {
    int32_t number = 0;
    int32_t linetype = 0;  // row of the LTYPE table, 0 CONTINUOUS
    int32_t colour = 0;
    int32_t hash = 0;      // DxfNameHash of the name
    char name[kDxfLayerNameSize] = "";
    std::string raw;       // the name as the stream gave it, uncut
    bool renamed = false;  // another layer holds the name its text reads as
};

struct DxfLayerState {
    // Sorted by ascending number; the entries do not move while the list grows.
    std::vector<std::unique_ptr<DxfLayerEntry>> layers;
    std::bitset<kDxfLayerBits> used;  // bit n for n >= 0, bit n + 4096 for n < 0
    char cur_name[kDxfLayerNameSize] = "0";
    int cur_layer = 0;
};
extern DxfLayerState g_dxf_layers;

// The bit of a layer number, or -1 outside -2048 to 2047.
[[nodiscard]] int DxfLayerBit(int n);
void DxfLayerMarkUsed(int n);
// The entry of number n; with find_only 0 a missing one is created in its
// place. Null when there is none (or it cannot be made).
DxfLayerEntry* DxfLayerFind(int n, int find_only);
void DxfLayerFreeAll();
// Sum of each character (a signed byte) times its position from 1.
[[nodiscard]] int32_t DxfNameHash(const char* name);
// In place: cut to 31 characters; every character that is no ASCII letter,
// digit or punctuation mark, and every one that DXF forbids in names
// (< > / \ " : ; ? * | = `), becomes '_'.
void DxfLayerName(char* name);
// 1 when two DXF names are the same name: DXF compares them without regard to case.
[[nodiscard]] int DxfSameName(const char* a, const char* b);
// The layers drawn under another name than their own text reads as, once per
// DXF name, in layer order: {job layer name, DXF name}.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> DxfLayerRenames();
// The DXF names of the blocks written so far, in their order.
[[nodiscard]] std::vector<std::string> DxfBlockNames();

// These read the stream record just read; 0, or 1 when a write falls short
// (or a nested output cannot be opened or played).
[[nodiscard]] int DxfSetLayer();
// STRNAME: the top structure's entities go to ._T2, any other structure
// becomes a BLOCK; opens a nested output first when "$XBLOCK" asks for one.
[[nodiscard]] int DxfStructureName();
[[nodiscard]] int DxfBeginStructure();
[[nodiscard]] int DxfEndStructure();
[[nodiscard]] int DxfBeginInsert();
[[nodiscard]] int DxfBeginArrayInsert();
[[nodiscard]] int DxfPutBlockName();
// The numbers of an SREF or AREF at its ENDEL (called by the element writer).
[[nodiscard]] int DxfWriteInsert();

// Nested output of an external reference: the DXF file named by path with
// ".dxf" and its own four record files; top names its top structure.
[[nodiscard]] int DxfXrefPush(const char* path, const char* top);
// Ends it: plays its record files into its DXF file and returns to the outer files.
[[nodiscard]] int DxfXrefPop();
// After a failure: closes and deletes every nested file, the outer files come back.
void DxfXrefAbortAll();
// Nested outputs open now.
[[nodiscard]] int DxfXrefDepth();

// The layer definition records of a LayerDefRecord.
void DxfLayerDefLinetype(int value);
void DxfLayerDefColour(int value);
void DxfLayerDefName(const char* text);

// Further stream writers that the translation itself does not call: texts, nodes, boxes, groups, clips, compact lists.
#pragma once
#include <cstdint>
#include <string_view>

#include "stream/writer.h"

// Results as in writer.h: 0, 1 when a record cannot be placed, 2 a warning where said.

// ---- Level helpers ------------------------------------------------------
// Flushes level 0 and moves its file to offset; the next record lands there.
[[nodiscard]] int StreamPositionStream(int64_t offset);
// Room for n bytes at the current level's fill, taken without a record header; nullptr when it cannot be had.
[[nodiscard]] uint8_t* StreamReserve(int n);
// Raw bytes into the current level, in buffer-sized pieces with a flush between them.
[[nodiscard]] int StreamCopyBytes(const uint8_t* bytes, int64_t n);
// Marks the end of the current record group at the current level.
void StreamMarkGroup();

// ---- Variants of the geometry writers -----------------------------------
[[nodiscard]] int StreamBoundaryList(const double* points, int n, int layer, int datatype, int flags,
                                     int count, const int32_t* values);
[[nodiscard]] int StreamPathList(const double* points, int n, int layer, int datatype, double width,
                                 int pathtype, int flags, int count, const int32_t* values);
// Points as a 0x8D record of 16-bit steps; a plain XY record when a step does not fit.
[[nodiscard]] int StreamBoundaryCompact(const double* points, int n, int layer, int datatype, int flags,
                                        int value);
[[nodiscard]] int StreamBoundaryCompactInt(const int32_t* points, int n, int layer, int datatype,
                                           int flags, int count, const int32_t* values);
// Five points (the fifth written as the first); flag 0x0040: a sixth point goes into PROPVALUE.
[[nodiscard]] int StreamBox(const double* points, int layer, int boxtype, int flags, int value);
[[nodiscard]] int StreamBoxInt(const int32_t* points, int layer, int boxtype, int flags, int count,
                               const int32_t* values);

// ---- Variants of the extension writers ----------------------------------
[[nodiscard]] int StreamCircleProp(double cx, double cy, double radius, int datatype, int layer,
                                   int pathtype, double width, int flags, int count,
                                   const int32_t* values);
// Radius in database units, written as user units.
[[nodiscard]] int StreamCircleIntRadius(int32_t cx, int32_t cy, int32_t radius, int datatype, int layer,
                                        int pathtype, int32_t width, int flags, int count,
                                        const int32_t* values);
// ArcByPointsRecord: radius from the first to the third point; nothing for n < 3.
[[nodiscard]] int StreamArcByPoints(const double* points, int n, int layer, int datatype, int pathtype,
                                    double width, double angle, int flags, int count,
                                    const int32_t* values);
[[nodiscard]] int StreamArcByPointsInt(const int32_t* points, int n, int layer, int datatype,
                                       int pathtype, int32_t width, double angle, int flags, int count,
                                       const int32_t* values);
// ANGLE, WIDTH and one point appended to an element in progress; ENDEL when end is set.
[[nodiscard]] int StreamArcContinue(double angle, double width, double x, double y, int end);
// Two magnifications (the larger holds) and two mirror flags folded into reflection and angle.
[[nodiscard]] int StreamSrefMirror(std::string_view name, double x, double y, double mag1, double mag2,
                                   double angle, int mirror1, int mirror2, int flags, int value);
[[nodiscard]] int StreamSrefMirrorInt(std::string_view name, int32_t x, int32_t y, double mag1,
                                      double mag2, double angle, int mirror1, int mirror2, int flags,
                                      int value);
[[nodiscard]] int StreamValueRecord(int value);                        // 0x86
[[nodiscard]] int StreamInt32List(const int32_t* values, int n);       // 0x8E
[[nodiscard]] int StreamMarker();                                      // 0x8F
[[nodiscard]] int StreamFontWidths(const int32_t* pairs, int n);       // FontWidthsRecord
[[nodiscard]] int StreamLayerComment(int layer, std::string_view comment);
double StreamUnitScale();                                              // always 1.0

// ---- Groups, colour and clip boxes --------------------------------------
[[nodiscard]] int StreamGroupArrayBegin(std::string_view name, int32_t x, int32_t y, int columns, int rows,
                                        const int32_t* values8);
[[nodiscard]] int StreamGroupArrayEnd();
[[nodiscard]] int StreamGroupRefBegin(std::string_view name, int32_t x, int32_t y, const int32_t* values8);
[[nodiscard]] int StreamGroupPoints(const int32_t* points, int n);
[[nodiscard]] int StreamGroupRefEnd();
// Corners in any order; at the fourth box the top one is replaced.
[[nodiscard]] int StreamClipPush(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
[[nodiscard]] int StreamClipPop();
[[nodiscard]] int StreamClipBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
[[nodiscard]] int StreamSetColor(int colour);
// "$EXT_LT", "$EXT_BT", "$EXT_RG", "$EXT_TP"; also the first clip box.
[[nodiscard]] int StreamExtents(int32_t lx, int32_t by, int32_t rx, int32_t ty);
// Group depth and clip boxes now stacked (for tests).
int StreamGroupDepth();
int StreamClipDepth();

// ---- Integer lists ------------------------------------------------------
[[nodiscard]] int StreamPolylineInt(const int32_t* points, int n, int pathtype);
// attribute 0: no property; values null or count 0: the one value count.
[[nodiscard]] int StreamPolygonInt(const int32_t* points, int n, int datatype, int attribute, int count,
                                   const int32_t* values);
[[nodiscard]] int StreamPointList(const int32_t* points, int n);

// ---- Texts and nodes ----------------------------------------------------
struct StreamTextStyle {
    int layer = 0;
    int texttype = 0;
    int hjust = 0;          // bits 0-1 of PRESENTATION
    int vjust = 0;          // bits 2-3 of PRESENTATION
    int pathtype = 0;
    int reflected = 0;
    int absolute_mag = 0;
    double width = 0.0;     // user units
    double mag = 1.0;
    double angle = 0.0;
};
[[nodiscard]] int StreamText(const StreamTextStyle& t, double x, double y, std::string_view text,
                             int attribute, int count, const int32_t* values);
[[nodiscard]] int StreamTextInt(const StreamTextStyle& t, int32_t x, int32_t y, std::string_view text,
                                int font);
// From prepared values: PRESENTATION (just | font * 16) & 63, STRANS from the word.
[[nodiscard]] int StreamTextRaw(std::string_view text, int32_t x, int32_t y, int just, int font, int layer,
                                int texttype, int32_t width, int pathtype, int strans, double mag,
                                double angle, int attribute, int value);
[[nodiscard]] int StreamTextRawProp(std::string_view text, int32_t x, int32_t y, int just, int font,
                                    int layer, int texttype, int32_t width, int pathtype, int strans,
                                    double mag, double angle, int attribute, int count,
                                    const int32_t* values);
[[nodiscard]] int StreamNode(const double* points, int n, int layer, int nodetype, int attribute,
                             int count, const int32_t* values);
// 2 and nothing written for n < 1; 2 (written, first point only) for n > 50.
[[nodiscard]] int StreamNodeInt(const int32_t* points, int n, int layer, int nodetype, int attribute,
                                int value);
// Three lattice points already in database units.
[[nodiscard]] int StreamArefInt(std::string_view name, const int32_t* points3, int columns, int rows,
                                int reflected, double mag, double angle, int attribute, int value);

// ---- Small extension records --------------------------------------------
[[nodiscard]] int StreamFontAssign(int value, int font, std::string_view file);
[[nodiscard]] int StreamNumberedWideString(int number, const uint16_t* chars, int n);
[[nodiscard]] int StreamNumberedString(int number, std::string_view text);
[[nodiscard]] int StreamPointSet(const int32_t* points, int n);
[[nodiscard]] int StreamOptionalPointSet(const int32_t* points, int n);
struct StreamAnnotationEntry {
    int16_t values[3];
    std::string_view text;  // cut to 16 characters
};
// Any part may be absent: text empty, entries null or n 0, box null.
[[nodiscard]] int StreamAnnotation(std::string_view text, double mag, const int32_t* box4,
                                   const StreamAnnotationEntry* entries, int n);

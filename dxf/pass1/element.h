// Pass one's element state: what the record dispatch keeps of the element being read, for the element writers.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dxf/recfile.h"

struct BFILE;

// Kind of the element being read (g_dxf_el.element).
enum DxfElementKind : int {
    DXF_EL_NONE = 0,
    DXF_EL_BOUNDARY = 1,
    DXF_EL_PATH = 2,
    DXF_EL_SREF = 3,
    DXF_EL_AREF = 4,
    DXF_EL_TEXT = 5,
    DXF_EL_NODE = 6,
    DXF_EL_CIRCLE = 7,
    DXF_EL_ARC = 8,
    DXF_EL_FONT_WIDTHS = 9,
    DXF_EL_LAYER_COMMENT = 10,
    DXF_EL_LAYER_DEF = 11,
    DXF_EL_BOX = 12,
    DXF_EL_ARC_POINTS = 13,
    DXF_EL_FONT_ASSIGN = 14,
};

// Points one element may gather from its XY records; a stream with more fails
// pass one, so a damaged stream cannot take all memory.
inline constexpr int kDxfElementMaxPoints = 1 << 22;

// Pass one's state, reset at the start of every pass (g_dxf_el = {}). Stream
// values are int32 database units; record files get doubles in user units
// (value / dbu_per_uu).
struct DxfElementState {
    int element = DXF_EL_NONE;
    BFILE* out_file = nullptr;  // ._T2 inside the top structure, ._T1 inside any other

    // Every XY value of the element in stream order: an element whose points
    // span several XY records gets them all. xy_count is the number of values
    // not yet written (0 once the element writer has taken them); the points
    // are xy[0..xy_count) as (x, y) pairs.
    std::vector<int32_t> xy;
    int xy_count = 0;

    int datatype = 0;
    int32_t width = 0;        // database units
    double width_uu = 0.0;    // user units
    int has_width = 0;        // a non-zero WIDTH came since the last circle or arc began
    double xscale = 1.0;      // insert scales; else both hold MAG (radius, text height)
    double yscale = 1.0;
    double angle = 0.0;       // the last ANGLE
    double arc_angles[3] = {0.0, 0.0, 0.0};  // start, end (degrees), sweep (radians)
    int angle_count = 0;      // ANGLE records of the current arc so far, 0 to 3
    int arc_xy_state = 0;     // 0 until an arc's first XY was taken, then 4
    int columns = 0;
    int rows = 0;
    int composite = 0;        // 0 none open, 2 header being read, 1 polyline head written
    int fill_kind = 0;        // 0 unfilled, 1 filled, 2 filled with bit 0x2000 (a hole)
    int elem_colour = -1;     // -1 none
    int elflags = 0;
    int def_layer = -1;       // layer of the LayerDefRecord or LayerCommentRecord being read

    // Text state: the string itself is in g_dxf_text_buf (dxf/dxfout.h).
    int presentation = 0;
    int strans = 0;
    int font_index = 0;       // of a FontAssignRecord

    // Units, set at UNITS.
    int unit_index = 0;
    double dbu_per_uu = 1.0;  // database units per user unit: the divisor of every value
    int precision = 7;
};

extern DxfElementState g_dxf_el;

// Points of the element being written, as (x, y) int32 pairs.
inline const int32_t* dxf_points() { return g_dxf_el.xy.data(); }
inline int dxf_point_count() { return g_dxf_el.xy_count / 2; }
// A database-unit value in user units.
inline double dxf_uu(int32_t v) { return v / g_dxf_el.dbu_per_uu; }

// At most size - 1 characters of src (null: none), always NUL-terminated.
inline void dxf_copy_cut(char* dst, const char* src, size_t size) {
    size_t n = src ? strnlen(src, size - 1) : 0;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

// One value of a record payload; 0, or 1 when the write fell short.
[[nodiscard]] int DxfPutInt(BFILE* f, int32_t value);
[[nodiscard]] int DxfPutDouble(BFILE* f, double value);

// The stroke point buffer: points of two int32, allocated by DXFOUT for 5000
// points (fewer when memory is short) and freed at its end. The stroke and
// outline generators build their rings in it.
struct DxfStrokeBuffer {
    std::unique_ptr<int32_t[]> points;  // 2 * capacity values
    int capacity = 0;                   // points
};
extern DxfStrokeBuffer g_dxf_stroke_buf;

// Allocates the buffer for n points; on failure lowers n by 16 while it is at
// least 200 and tries again. The buffer, or null.
int32_t* DxfStrokeAlloc(int n);
void DxfStrokeFree();

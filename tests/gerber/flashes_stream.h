// Test support for flashes, limits and clip windows: a Gerber-side run state over a fresh stream,
// and the stream read back through the stream reader into elements and parameters.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/blocks.h"
#include "gerber/interp.h"
#include "gerber/translate.h"
#include "helpers.h"
#include "run/clipwin.h"
#include "run/options.h"
#include "run/runstate.h"
#include "stream/format.h"
#include "stream/reader.h"
#include "stream/writer.h"

// One element as read back. The ints start at -1 so a test can tell an element that lacked that
// record from one that held 0.
struct Elem {
    int type = 0;
    std::string in_struct;  // STRNAME of the structure it stands in ("" outside any)
    int layer = -1, datatype = -1, pathtype = -1, flags = -1;
    int32_t width = 0;
    std::vector<double> reals;     // MAG and ANGLE values in order
    std::vector<int32_t> xy;       // every XY value in order
    std::vector<int> uints;        // UINTEGER values (ApertureRecord)
    std::string text;              // SNAME or USTRING
    int prop = 0;                  // PROPATTR
    int strans = 0;                // STRANS of a reference (0x8000 reflected)
};

// Contents of one parameter block. `number` takes whichever UINTEGER, INT32 or MAG record comes
// last in the block.
struct Param {
    std::string name;
    std::string in_struct;
    int type = -1;
    double number = 0.0;
    std::string text;
};

struct StreamDump {
    std::vector<Elem> elems;
    std::vector<Param> params;
    std::vector<std::string> structs;  // in file order
    // Returns pointers into `elems`. They stay valid only while this dump lives and `elems` is not
    // resized.
    std::vector<const Elem*> of(int type) const {
        std::vector<const Elem*> v;
        for (const Elem& e : elems)
            if (e.type == type) v.push_back(&e);
        return v;
    }
    std::vector<const Param*> named(const std::string& n) const {
        std::vector<const Param*> v;
        for (const Param& p : params)
            if (p.name == n) v.push_back(&p);
        return v;
    }
};

// The record types that open an element. `dump_stream` treats any of them as closing an element
// still open, which is how a CompositeBoundary without ENDEL gets stored.
inline bool is_element_start(int t) {
    using R = StreamRecordType;
    for (R r : {R::Boundary, R::Path, R::Sref, R::Aref, R::CircleRecord, R::ArcRecord, R::ApertureRecord,
                R::CompositeBoundary})
        if (t == static_cast<int>(r)) return true;
    return false;
}

// Reads records until the reader returns a negative type or ENDLIB. It tracks the current
// structure name, so each element and parameter records the STRNAME it stands in, or "" after
// ENDSTR.
inline StreamDump dump_stream(const std::string& path) {
    StreamDump d;
    EXPECT_EQ(StreamAllocReadBuffers(), 0);
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd < 0) return d;
    StreamAttachReader(fd);
    using R = StreamRecordType;
    std::string cur;
    bool in_param = false, in_elem = false;
    Param p;
    Elem e;
    for (;;) {
        const int t = StreamReadRecord();
        if (t < 0) break;
        const R r = static_cast<R>(t);
        if (r == R::EndLib) break;
        // ParameterBlock records come in pairs: the first opens a block, the second stores it and
        // opens nothing. The fresh `p` made on the second one is dropped.
        if (r == R::ParameterBlock) {
            if (in_param) d.params.push_back(p);
            in_param = !in_param;
            p = Param{};
            p.in_struct = cur;
            continue;
        }
        // Inside a block every record belongs to the parameter. Types not listed here are skipped,
        // not passed on to elements.
        if (in_param) {
            if (r == R::PropAttr) p.type = g_stream_int16[0];
            else if (r == R::String) p.name = g_stream_string;
            else if (r == R::UString) p.text = g_stream_string;
            else if (r == R::UInteger) p.number = g_stream_int16[0];
            else if (r == R::Int32Record) p.number = g_stream_int32[0];
            else if (r == R::Mag) p.number = g_stream_reals[0];
            continue;
        }
        if (r == R::StrName) {
            cur = g_stream_string;
            d.structs.push_back(cur);
            continue;
        }
        if (r == R::EndStr) {
            cur.clear();
            continue;
        }
        if (is_element_start(t)) {
            if (in_elem) d.elems.push_back(e);  // a CompositeBoundary has no ENDEL
            e = Elem{};
            e.type = t;
            e.in_struct = cur;
            in_elem = true;
            continue;
        }
        // Records outside any element, such as the library and structure headers, are ignored.
        if (!in_elem) continue;
        switch (r) {
        case R::EndEl: d.elems.push_back(e); in_elem = false; break;
        case R::Layer: e.layer = g_stream_int16[0]; break;
        case R::DataType: e.datatype = g_stream_int16[0]; break;
        case R::PathType: e.pathtype = g_stream_int16[0]; break;
        case R::ElFlags: e.flags = g_stream_bits[0]; break;
        case R::Width: e.width = g_stream_int32[0]; break;
        case R::PropAttr: e.prop = g_stream_int16[0]; break;
        case R::Strans: e.strans = g_stream_bits[0]; break;
        case R::UInteger: e.uints.push_back(g_stream_int16[0]); break;
        case R::SName: case R::UString: e.text = g_stream_string; break;
        // MAG and ANGLE both append all their values, so `reals` keeps record order (for an arc
        // read back, four values).
        case R::Mag: case R::Angle:
            for (int i = 0; i < g_stream_count; ++i) e.reals.push_back(g_stream_reals[i]);
            break;
        case R::Xy:
            for (int i = 0; i < g_stream_count; ++i) e.xy.push_back(g_stream_int32[i]);
            break;
        default: break;
        }
    }
    // An element open at the end of the stream is kept, for example a trailing CompositeBoundary
    // with no ENDEL.
    if (in_elem) d.elems.push_back(e);
    ::close(fd);
    StreamFreeReadBuffers();
    return d;
}

// Format 2.4 in inch at scale 1: a file unit is 0.0001 inch, a database unit 0.00001.
class GerberStreamTest : public ::testing::Test {
protected:
    // Order matters: the reader and the 2.4 format come first, then all globals are reset. The
    // stream library and the "TOP" structure are opened last, so every test writes inside TOP and
    // must call `finish` before reading.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        InitGerberReader();
        ASSERT_EQ(SetCoordinateFormat("2.4"), 0);
        (void)InitApertureTable();
        g_clip = {};
        g_options = {};
        FreeCustomQueue();
        g_interp = {};
        g_translate = {};
        // `g_path_buffer` and `g_path_copy` both point into this one allocation, `kPathBufferInts`
        // apart. It is owned by `g_translate`, so resetting `g_translate` frees both.
        g_translate.path_block = std::make_unique<int32_t[]>(kPathBlockInts);
        g_path_buffer = g_translate.path_block.get();
        g_path_copy = g_path_buffer + kPathBufferInts;
        g_layer_index = 0;
        g_db_unit = 0.00001;
        g_load_scale = 1.0;
        // 0.0001 inch per file unit over 0.00001 inch per database unit gives 10 database units
        // per file unit.
        g_load_file_to_db = 10.0;
        g_thermal_bar = 0.015;
        g_flash_blocks = 0;
        g_fill_mode = 0;
        g_file_to_db = 10.0;
        g_file_to_user = 0.0001;
        ResetExtents(&g_extents);
        ResetExtents(&g_file_extents);
        g_layer_number = 5;
        g_block_layer = 5;
        g_stream_mode = 0;
        path = dir.path() + "/out.wmk";
        ASSERT_EQ(StreamOpenLibrary(path.c_str(), "INCH", g_db_unit), 0);
        ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    }
    // The stream is closed before `g_translate` is reset. After the reset the path pointers refer
    // to freed memory until the next SetUp reallocates it.
    void TearDown() override {
        StreamCloseAll();
        g_stream_mode = 0;
        FreeCustomQueue();
        g_interp = {};
        g_translate = {};
        g_clip = {};
        g_options = {};
        g_flash_blocks = 1;
        g_fill_mode = 2;
        CloseGerberInput();
    }
    // Closes "TOP" and the library; the stream read back.
    StreamDump finish() {
        // Ends TOP and the library, so it can run only once per test. Elements added afterwards
        // would not appear in the file.
        EXPECT_EQ(StreamEndStructure(), 0);
        EXPECT_EQ(StreamEndLibrary(), 0);
        StreamDump d = dump_stream(path);
        // The library header's own parameter is not the test's.
        std::erase_if(d.params, [](const Param& p) { return p.name == "GBR$PRESCL"; });
        return d;
    }
    // Sets a main slot; sizes in file units.
    Aperture& slot(int index, int shape, int32_t sx, int32_t sy = 0, int32_t s3 = 0, int32_t s4 = 0) {
        // Fills a slot directly, with `key` equal to the index. The exact sizes copy the first
        // three nominal sizes; `size_4` has no exact counterpart set here.
        Aperture& a = g_aperture_table[static_cast<std::size_t>(index)];
        a.shape = shape;
        a.key = index;
        a.size_x = sx;
        a.size_y = sy;
        a.size_3 = s3;
        a.size_4 = s4;
        a.exact_x = sx;
        a.exact_y = sy;
        a.exact_3 = s3;
        return a;
    }
    void set_rotation(double deg) {
        // Degrees to radians. For example, 90 gives a sine of 1 and a cosine near but not exactly
        // 0, which is why the class from `RotationClass` is stored alongside.
        const double t = deg / 180.0 * M_PI;
        g_rotation_sin = std::sin(t);
        g_rotation_cos = std::cos(t);
        g_rotation_class = RotationClass(deg);
    }
    // Sets only the current block's end point. The flash routine under test must then be called to
    // use it.
    void flash_at(int32_t x, int32_t y) {
        g_gerber_block.end_x = x;
        g_gerber_block.end_y = y;
    }
    void add_window(int32_t value, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // Appends at the current count and then increments it, so windows keep the order they were
        // added in.
        const int i = g_clip.window_count++;
        g_clip.window_values[static_cast<std::size_t>(i)] = value;
        g_clip.window_rects[static_cast<std::size_t>(i)] = ClipRect{x1, y1, x2, y2};
    }
    void add_box(int32_t key, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // Boxes are stored in the same way as windows but keyed by `key`, in arrays separate from
        // the windows.
        const int i = g_clip.box_count++;
        g_clip.box_keys[static_cast<std::size_t>(i)] = key;
        g_clip.box_rects[static_cast<std::size_t>(i)] = ClipRect{x1, y1, x2, y2};
    }
    TempDir dir;
    std::string path;
};

// Database units (1e-5 inch) of a length in inch.
inline int32_t db(double inch) { return static_cast<int32_t>(std::lround(inch / 0.00001)); }

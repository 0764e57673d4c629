// Test support for pass one: hand-built streams, a DXFOUT run in a fresh directory, and lookups in its DXF text.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/structs.h"
#include "dxf/pass1/text.h"
#include "dxf/recfile.h"
#include "run/options.h"
#include "run/progress.h"
#include "services/bfile.h"
#include "stream/format.h"
#include "stream/writer.h"
#include "tests/dxf/play_support.h"

namespace p1test {

using playtest::Tag;
using playtest::Tags;
using playtest::TempDir;
using T = StreamRecordType;

// A stream written record by record, so that a test can put any record anywhere.
struct Gds {
    // Builds the inputs and reads the outputs of pass-one tests. Gds assembles a binary stream
    // record by record in bytes. Conversion saves it as in.gds in a fresh TempDir and runs DXFOUT
    // on it for the TOP structure, while section, entities, value and number pick tags out of the
    // parsed DXF text. opcodes walks a record file using the layouts from dxr_info.
    // reset_dxf_stage clears every global of the DXF stage and must run around each test, because
    // keys, tools, layers, element state and options persist from one run to the next; the builder
    // methods return *this so that records chain in stream order.
    std::vector<uint8_t> bytes;

    // rec is raw with typed enums. raw writes the 4-byte record head: a big-endian 16-bit length
    // counting both head and data, then the record type byte and the data type byte.
    Gds& rec(T type, StreamDataType dt, const std::vector<uint8_t>& data = {}) {
        return raw(static_cast<int>(type), static_cast<int>(dt), data);
    }
    Gds& raw(int type, int dt, std::vector<uint8_t> data = {}) {
        // Odd-length data gets one zero byte so that every record has even length; e.g. the three
        // bytes of LIB become four, and the length word reads 8.
        if (data.size() % 2) data.push_back(0);
        size_t n = data.size() + 4;
        bytes.push_back(static_cast<uint8_t>(n >> 8));
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.push_back(static_cast<uint8_t>(type));
        bytes.push_back(static_cast<uint8_t>(dt));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    Gds& none(T type) { return rec(type, StreamDataType::None); }
    Gds& i16(T type, std::initializer_list<int> v) {
        std::vector<uint8_t> d;
        // Each value is written as two big-endian bytes, high byte first.
        for (int x : v) d.insert(d.end(), {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)});
        return rec(type, StreamDataType::Int16, d);
    }
    Gds& bits(T type, int v) {
        return rec(type, StreamDataType::BitArray, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    Gds& i32(T type, std::initializer_list<int32_t> v) { return i32v(type, std::vector<int32_t>(v)); }
    Gds& i32v(T type, const std::vector<int32_t>& v) {
        std::vector<uint8_t> d;
        for (int32_t x : v) {
            // Going through uint32_t gives the two's-complement bytes of a negative value before
            // the shifts, e.g. -1 becomes FF FF FF FF.
            uint32_t u = static_cast<uint32_t>(x);
            d.insert(d.end(), {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                               static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
        }
        return rec(type, StreamDataType::Int32, d);
    }
    Gds& real(T type, std::initializer_list<double> v) {
        std::vector<uint8_t> d;
        for (double x : v) {
            uint8_t b[8];
            // StreamReal8 encodes the double into the stream's 8-byte real form.
            StreamReal8(x, b);
            d.insert(d.end(), b, b + 8);
        }
        return rec(type, StreamDataType::Real8, d);
    }
    Gds& str(T type, const std::string& s) {
        return rec(type, StreamDataType::Ascii, std::vector<uint8_t>(s.begin(), s.end()));
    }

    // Library head: user unit = uu_metres, dbu_per_uu database units per user unit.
    Gds& head(double dbu_per_uu = 1000.0, double uu_metres = 0.001) {
        i16(T::Header, {600});
        i16(T::BgnLib, {100, 1, 1, 0, 0, 0, 100, 1, 1, 0, 0, 0});
        str(T::LibName, "LIB");
        // The UNITS reals are user units per database unit and metres per database unit. With the
        // defaults 1000 and 0.001 they come to 0.001 and 0.000001.
        return real(T::Units, {1.0 / dbu_per_uu, uu_metres / dbu_per_uu});
    }
    Gds& begin(const std::string& name) {
        i16(T::BgnStr, {100, 1, 1, 0, 0, 0, 100, 1, 1, 0, 0, 0});
        return str(T::StrName, name);
    }
    Gds& end() { return none(T::EndStr); }
    Gds& endlib() { return none(T::EndLib); }

    Gds& param_i16(const std::string& name, int v) {
        // A parameter is a PARAMETERBLOCK pair around three records: a PROPATTR giving its kind (1
        // here, 3 for int32, 0 for string, 2 for real), the name in STRING, and the value in the
        // record that kind uses.
        none(T::ParameterBlock).i16(T::PropAttr, {1}).str(T::String, name).i16(T::UInteger, {v});
        return none(T::ParameterBlock);
    }
    Gds& param_i32(const std::string& name, int32_t v) {
        none(T::ParameterBlock).i16(T::PropAttr, {3}).str(T::String, name).i32(T::Int32Record, {v});
        return none(T::ParameterBlock);
    }
    Gds& param_str(const std::string& name, const std::string& v) {
        none(T::ParameterBlock).i16(T::PropAttr, {0}).str(T::String, name).str(T::UString, v);
        return none(T::ParameterBlock);
    }
    Gds& param_real(const std::string& name, double v) {
        none(T::ParameterBlock).i16(T::PropAttr, {2}).str(T::String, name).real(T::Mag, {v});
        return none(T::ParameterBlock);
    }
    Gds& layerdef(int n, int linetype, int colour, const std::string& name) {
        // LAYER carries the number, PATHTYPE the line type and UINTEGER the colour; the name
        // follows in USTRING before ENDEL.
        none(T::LayerDefRecord).i16(T::Layer, {n}).i16(T::PathType, {linetype}).i16(T::UInteger, {colour});
        return str(T::UString, name).none(T::EndEl);
    }
    Gds& boundary(int layer, std::vector<int32_t> xy) {
        none(T::Boundary).i16(T::Layer, {layer}).i16(T::DataType, {0});
        return i32v(T::Xy, xy).none(T::EndEl);
    }
    // strans bit 15 with reflected; angle in degrees.
    Gds& sref(const std::string& name, int32_t x, int32_t y, double mag = 1.0, double angle = 0.0,
              bool reflected = false) {
        none(T::Sref).str(T::SName, name);
        // STRANS is written only when the placement is not the identity, and MAG and ANGLE only
        // when they differ from their defaults. A plain sref is therefore just SNAME, XY and
        // ENDEL.
        if (reflected || mag != 1.0 || angle != 0.0) bits(T::Strans, reflected ? 0x8000 : 0);
        if (mag != 1.0) real(T::Mag, {mag});
        if (angle != 0.0) real(T::Angle, {angle});
        return i32(T::Xy, {x, y}).none(T::EndEl);
    }

    bool save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream's state after the write tells whether every byte reached the file.
        return static_cast<bool>(out);
    }
};

// Every item of the DXF stage that one run may leave behind.
inline void reset_dxf_stage() {
    g_dxf_keys = {};
    g_dxf_tools = {};
    g_dxf_param = {};
    g_dxf_layers = {};
    g_dxf_el = {};
    g_dxf_r14 = 0;
    g_debug_level = 0;
    g_cancel = 0;
    bfile_fault_reset();
    // Options are reset with one empty argument, the same form Conversion uses when no option is
    // given.
    const char* none[] = {""};
    DxfSetOptions(1, none);
}

// A fresh DXF stage and text layout around every test; the parameter is the flavour (1: R14).
class DxfStageFlavourTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        reset_dxf_stage();
        DxfTextReset();
    }
    void TearDown() override {
        reset_dxf_stage();
        DxfTextReset();
    }
};

using dxftest::read_file;

// A conversion of one stream in its own directory: in.gds to out.dxf.
struct Conversion {
    // dir must stay declared before in and out, because members are built in declaration order and
    // both paths call dir.file.
    TempDir dir;
    std::string in = dir.file("in.gds");
    std::string out = dir.file("out.dxf");
    // Stays -1 until a conversion has run.
    int result = -1;
    std::string text;
    Tags tags;

    int convert(const Gds& g, const char* option = "") {
        EXPECT_TRUE(g.save(in));
        return convert_file(option);
    }
    int convert_file(const char* option = "") {
        const char* args[] = {option};
        DxfSetOptions(1, args);
        // DXFOUT takes the output path first, then the input path and the name of the top
        // structure; 0 means success.
        result = DXFOUT(out.c_str(), in.c_str(), "TOP");
        text = read_file(out);
        // Tags are parsed only from a successful run. After a failure they stay empty, while text
        // keeps whatever the output file held.
        tags = result == 0 ? playtest::parse_tags(text) : Tags{};
        return result;
    }
    bool exists(const std::string& name) const { return file_here(dir.file(name.c_str())); }
    // True when the path can be opened for reading.
    static bool file_here(const std::string& path) { return std::ifstream(path).good(); }
};

// The tags of a section, from its "2 NAME" to its ENDSEC.
inline Tags section(const Tags& tags, const std::string& name) {
    // Only the first section of that name is taken. The SECTION and name tags are left out, and
    // the copy stops before ENDSEC, or at the end if no ENDSEC follows; an absent section gives
    // empty tags.
    for (size_t i = 0; i + 1 < tags.size(); ++i) {
        if (tags[i] == Tag{0, "SECTION"} && tags[i + 1] == Tag{2, name}) {
            Tags s;
            for (size_t j = i + 2; j < tags.size() && tags[j] != Tag{0, "ENDSEC"}; ++j) s.push_back(tags[j]);
            return s;
        }
    }
    return {};
}

// The tags of each entity (or table entry) of a type, from its "0 TYPE" to the next group 0.
inline std::vector<Tags> entities(const Tags& tags, const std::string& type) {
    std::vector<Tags> all;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] != Tag{0, type}) continue;
        Tags e;
        // The 0 TYPE tag itself is left out. Each occurrence gives one entry, in file order.
        for (size_t j = i + 1; j < tags.size() && tags[j].first != 0; ++j) e.push_back(tags[j]);
        all.push_back(e);
    }
    return all;
}

// The value of the first group code in tags, or "(none)".
inline std::string value(const Tags& tags, int code) {
    for (const Tag& t : tags) {
        if (t.first == code) return t.second;
    }
    // (none) marks an absent code. number turns it into -1e300, and std::stod throws on a value
    // that is not a number.
    return "(none)";
}
inline double number(const Tags& tags, int code) {
    std::string v = value(tags, code);
    return v == "(none)" ? -1e300 : std::stod(v);
}

// Opcodes of a record file of simple records, in order; a record with a '*'
// tail (a table) ends the walk, and fails the test unless up_to_tail.
inline std::vector<int> opcodes(const std::string& path, bool up_to_tail = false) {
    std::string b = read_file(path);
    std::vector<int> ops;
    size_t at = 0;
    while (at + 4 <= b.size()) {
        int32_t op;
        // The opcode is copied in host byte order, four bytes.
        std::memcpy(&op, b.data() + at, 4);
        at += 4;
        ops.push_back(op);
        const DxrInfo* info = dxr_info(op);
        // A record with no info, or of a kind other than Played, is taken to have no payload, and
        // the walk goes on with the next four bytes.
        if (!info || info->kind != DxrKind::Played) continue;
        // Layout letters give the payload sizes: i is 4 bytes, d is 8, n is kDxrNameSize, and s is
        // a NUL-terminated string.
        for (char c : info->layout) {
            if (c == 'i') at += 4;
            else if (c == 'd') at += 8;
            else if (c == 'n') at += kDxrNameSize;
            else if (c == 's') at = b.find('\0', at) + 1;
            else if (c == '*') {
                // A tail's length is not in the layout, so the walk cannot go past it. With
                // up_to_tail it returns the opcodes read so far, including the one with the tail.
                if (!up_to_tail) ADD_FAILURE() << "opcode " << op << " has a tail this walker cannot read";
                return ops;
            }
        }
    }
    return ops;
}

}  // namespace p1test

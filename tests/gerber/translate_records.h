// The intermediate stream read back: records, and elements with their members gathered.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stream/reader.h"

namespace trtest {

struct Rec {
    int type = 0;
    std::vector<int32_t> ints;  // data types 2 and 3
    std::vector<double> reals;  // data type 5
    std::string text;           // data type 6
};

inline std::vector<Rec> read_stream(const std::string& path) {
    std::vector<Rec> out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    if (StreamAllocReadBuffers() != 0) {
        close(fd);
        return out;
    }
    StreamAttachReader(fd);
    for (;;) {
        int t = StreamReadRecord();
        if (t < 0) break;
        Rec r;
        r.type = t;
        if (g_stream_datatype == 2)
            r.ints.assign(g_stream_int16, g_stream_int16 + g_stream_count);
        else if (g_stream_datatype == 3)
            r.ints.assign(g_stream_int32, g_stream_int32 + g_stream_count);
        else if (g_stream_datatype == 5)
            r.reals.assign(g_stream_reals, g_stream_reals + g_stream_count);
        else if (g_stream_datatype == 6 && g_stream_string)
            r.text = g_stream_string;
        out.push_back(std::move(r));
        if (t == 0x04) break;  // ENDLIB
    }
    StreamFreeReadBuffers();
    close(fd);
    return out;
}

// One element or parameter of the stream, its member records gathered.
struct Elem {
    int type = 0;                 // opening record type
    std::string name;             // STRING of a parameter, SNAME of a reference, STRNAME
    std::vector<int32_t> xy;      // every XY record, joined
    std::vector<int32_t> ints;    // other integer members in order (LAYER, DATATYPE, ...)
    std::vector<double> reals;    // ANGLE and MAG values in order
    int layer = -1, pathtype = -1, width = -1, prop = 0;
    int xy_records = 0;
    std::string value;            // USTRING
};

inline Elem mark(int type) {
    Elem e;
    e.type = type;
    return e;
}

// Parameters (0x84), elements and structure marks in file order; a
// structure begin is {type 5, name}, its end {type 7}.
inline std::vector<Elem> elements(const std::vector<Rec>& recs) {
    std::vector<Elem> out;
    Elem cur;
    bool open = false, in_param = false, in_composite = false;
    for (const Rec& r : recs) {
        switch (r.type) {
        case 0x84:
            if (!in_param) {
                cur = Elem{};
                cur.type = 0x84;
                in_param = true;
            } else {
                out.push_back(cur);
                in_param = false;
            }
            break;
        case 0x05: out.push_back(mark(5)); break;
        case 0x06: if (!out.empty()) out.back().name = r.text; break;
        case 0x07: out.push_back(mark(7)); break;
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x80: case 0x81: case 0x8A: case 0x90:
            cur = Elem{};
            cur.type = r.type;
            open = true;
            break;
        case 0x85:
            if (!in_composite) {
                cur = Elem{};
                cur.type = 0x85;
                open = in_composite = true;
            } else {
                out.push_back(mark(0x86));  // the closing mark
                in_composite = false;
            }
            break;
        case 0x11:
            if (open) out.push_back(cur);
            open = false;
            break;
        case 0x0D: cur.layer = r.ints.empty() ? -1 : r.ints[0]; break;
        case 0x21: cur.pathtype = r.ints.empty() ? -1 : r.ints[0]; break;
        case 0x0F: cur.width = r.ints.empty() ? -1 : r.ints[0]; break;
        case 0x10: cur.xy.insert(cur.xy.end(), r.ints.begin(), r.ints.end()); ++cur.xy_records; break;
        case 0x12: cur.name = r.text; break;
        case 0x19: cur.name = r.text; break;
        case 0x1E: cur.value = r.text; break;
        case 0x1B: case 0x1C: cur.reals.insert(cur.reals.end(), r.reals.begin(), r.reals.end()); break;
        case 0x2B:
            if (!in_param) cur.prop = r.ints.empty() ? 0 : r.ints[0];
            else cur.ints.push_back(r.ints.empty() ? 0 : r.ints[0]);
            break;
        case 0x2C:
            if (open && cur.type == 0x85) {
                out.push_back(cur);
                open = false;
            }
            break;
        default:
            cur.ints.insert(cur.ints.end(), r.ints.begin(), r.ints.end());
            break;
        }
    }
    return out;
}

inline std::vector<Elem> of_type(const std::vector<Elem>& all, int type) {
    std::vector<Elem> out;
    for (const Elem& e : all)
        if (e.type == type) out.push_back(e);
    return out;
}

// The value of the first parameter of that name after index from, or nullptr.
inline const Elem* param(const std::vector<Elem>& all, const std::string& name, std::size_t from = 0) {
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].type == 0x84 && all[i].name == name) return &all[i];
    return nullptr;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace trtest

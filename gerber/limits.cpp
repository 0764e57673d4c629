// Limits, aperture definitions, flash blocks and header parameters: what the DXF stage reads besides geometry.
#include "gerber/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/apfile.h"
#include "gerber/draws.h"
#include "gerber/flashes.h"
#include "gerber/interp.h"
#include "gerber/numtext.h"
#include "gerber/translate.h"
#include "run/options.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "stream/writer.h"

namespace {

int param_int16(const char* name, int v) { return StreamParameter(name, kParamInt16, &v); }
int param_int32(const char* name, int32_t v) { return StreamParameter(name, kParamInt32, &v); }

int set_color_value(int layer) {
    const int c = layer % 7;
    return c == 0 ? 7 : c;
}

// One structure holding the aperture's shape at the origin, on layer 0.
int write_flash_block(Aperture* ap, int32_t key) {
    const std::string name = MakeFlashBlockName(key, ap->name.c_str());
    g_block_layer = g_layer_number;
    const int entry_layer = g_layer_number;
    g_layer_number = 0;
    int rc = StreamBeginStructure(name) != 0 ? ERR_WRITE : 0;
    if (rc == 0 && param_int16("SETCOLOR", set_color_value(entry_layer)) != 0) rc = ERR_WRITE;
    if (rc == 0) {
        // What a custom aperture's image draws about the origin grows the extents of its flashes.
        Extents box, drawn;
        ResetExtents(&box);
        ResetExtents(&drawn);
        g_interp.nested_extents = &box;
        g_interp.nested_drawn = &drawn;
        g_interp.block_key = key;
        // Unturned: a reference to the block carries the orientation of the image that flashes it.
        const int f = FlashAperture(ap, 0.0, 0.0, GPoint{0, 0}, 0);
        g_interp.nested_extents = nullptr;
        g_interp.nested_drawn = nullptr;
        g_interp.block_key = -1;
        // A custom file that cannot be read stops the job as a layer's file does, not as a write.
        if (f != 0) rc = FlashFailure(f);
        if (rc == 0 && ap->shape == kShapeCustom) NoteCustomBlockBox(key, box, drawn);
    }
    if (rc == 0 && StreamEndStructure() != 0) rc = ERR_WRITE;
    g_layer_number = g_block_layer;
    return rc;
}

int write_limits() {
    const Extents& e = g_extents;
    const bool empty = !(e.min_x <= e.max_x) || !(e.min_y <= e.max_y);
    auto lim = [&](double v) { return empty ? 0 : RoundHalfAway(v / g_db_unit); };
    // Unchecked: a failure shows at the next checked write of this level.
    (void)param_int32("$LIM_LT", lim(e.min_x));
    (void)param_int32("$LIM_TP", lim(e.max_y));
    (void)param_int32("$LIM_RG", lim(e.max_x));
    (void)param_int32("$LIM_BT", lim(e.min_y));
    // The box of what is drawn, rounded outward to whole database units (a value a hair off one
    // is taken as on it): the header's extents. None when nothing is drawn.
    const Extents& d = g_drawn_extents;
    if (!(d.min_x <= d.max_x) || !(d.min_y <= d.max_y)) return 0;
    auto outward = [](double v, bool up) {
        const double r = OutwardUnits(v, up);
        return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
    };
    (void)param_int32("$BOX_LT", outward(d.min_x, false));
    (void)param_int32("$BOX_TP", outward(d.max_y, true));
    (void)param_int32("$BOX_RG", outward(d.max_x, true));
    (void)param_int32("$BOX_BT", outward(d.min_y, false));
    return 0;
}

int write_aperture_defs() {
    for (int i = 0; i < kMainSlots; ++i) {
        const Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
        const double sx = a.size_x * g_file_to_user, sy = a.size_y * g_file_to_user;
        std::string name;
        int flags = 1;
        if (a.use_flags & 1) {
            name = MakeFlashBlockName(i, a.name.c_str());
            flags = (a.use_flags & 2) ? 1 : 0;
        } else {
            char t[64];
            std::snprintf(t, sizeof t, "%.5f", sx);
            name = t;
        }
        if (StreamApertureDef(i + 10, name, flags, a.shape, sx, sy, 0.0, a.tool_code, a.tool_size) != 0)
            return ERR_WRITE;
    }
    return 0;
}

int write_flash_blocks() {
    int count = 0;
    for (int i = 0; i < kMainSlots; ++i)
        if (g_aperture_table[static_cast<std::size_t>(i)].use_flags & 1) ++count;
    for (int i = kKeyedFirst; i < kApertureRecords; ++i)
        if (g_aperture_table[static_cast<std::size_t>(i)].use_index != 0) ++count;
    if (param_int16("FLASHCOUNT", count) != 0) return ERR_WRITE;
    g_stream_mode = 0;
    for (int i = 0; i < kMainSlots; ++i) {
        Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
        if (!(a.use_flags & 1) || g_flash_emitted[static_cast<std::size_t>(i)]) continue;
        g_flash_emitted[static_cast<std::size_t>(i)] = 1;
        const int rc = write_flash_block(&a, i);
        if (rc != 0) return rc;
    }
    // A custom aperture's image may look up (and insert) keyed records while its block is
    // written, which moves the records behind it: go by keys, until no used key is left.
    std::vector<int32_t> done, batch;
    for (;;) {
        batch.clear();
        for (int i = kKeyedFirst; i < kApertureRecords; ++i) {
            const Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
            if (a.use_index != 0 && !std::binary_search(done.begin(), done.end(), a.use_index - 1))
                batch.push_back(a.use_index - 1);
        }
        if (batch.empty()) break;
        for (int32_t key : batch) {
            done.insert(std::upper_bound(done.begin(), done.end(), key), key);
            Aperture* a = FindAperture(key);
            // One block per record for the run, as for the main slots.
            if (!a || !g_flash_names.keyed_emitted.insert(key).second) continue;
            const int rc = write_flash_block(a, key);
            if (rc != 0) return rc;
        }
    }
    return 0;
}

}  // namespace

int WriteHeaderParams(const char* stream_path) {
    const char* units = AptValue(kAptUnits);
    if (!units || units[0] != 'i') (void)param_int16("PAPERUNIT", 7);
    const double one = 1.0;
    (void)StreamParameter("PLTSCALE", kParamReal, &one);
    const std::string command = std::string("copy %s ") + (stream_path ? stream_path : "");
    (void)StreamParameter("COMMAND_STRING", kParamString, command.c_str());
    (void)param_int16("FILLON", g_fill_mode != 0 ? 1 : 0);
    (void)param_int16("MAXPEN", 0);
    (void)param_int16("$R14", g_r14_flag ? 1 : 0);
    return WriteToolTable() != 0 ? ERR_WRITE : 0;
}

int WriteToolTable() {
    int count = 0;
    for (int i = 0; i < kMainSlots; ++i) {
        const int s = g_aperture_table[static_cast<std::size_t>(i)].shape;
        if (s == kShapeSquare || s == kShapeRect) ++count;
    }
    g_translate.held_tool_offset = 0;
    if (g_rotation_class == 0) return 0;
    // At a quarter turn the pens are swapped for what is drawn turned already; a structure whose
    // reference carries the turn draws with the pens as defined, numbered after the swapped ones.
    const int sets = g_rotation_class == -1 && count > 0 ? 2 : 1;
    if (param_int16("TOOLCOUNT", count * sets) != 0) return ERR_WRITE;
    if (sets == 2) g_translate.held_tool_offset = count;
    int number = 3;
    for (int set = 0; set < sets; ++set) {
        for (int i = 0; i < kMainSlots; ++i) {
            Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
            if (a.shape != kShapeSquare && a.shape != kShapeRect) continue;
            if (set == 0) a.tool_number = number++;
            double w = a.exact_x, h = a.exact_y;
            if (g_rotation_class == -1 && set == 0) std::swap(w, h);
            if (param_int32("TOOLWIDTH", RoundHalfAway(w * g_file_to_db)) != 0 ||
                param_int32("TOOLHEIGHT", RoundHalfAway(h * g_file_to_db)) != 0)
                return ERR_WRITE;
        }
    }
    return 0;
}

int WriteLimitsAndFlashBlocks() {
    const int saved_mode = g_stream_mode;
    g_stream_mode = 1;
    int rc = 0;
    if (g_layer_index < 0) {
        rc = write_limits();
    } else {
        if (g_layer_index == g_first_entry) rc = write_aperture_defs();
        if (rc == 0 && g_flash_blocks) rc = write_flash_blocks();
    }
    g_stream_mode = saved_mode;
    return rc;
}

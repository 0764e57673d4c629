// Command interpreter: reads blocks, looks up D-codes, hands draws and flashes on, opens step-and-repeat structures.
#include "gerber/interp.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "gerber/draws.h"
#include "gerber/numtext.h"
#include "gerber/flashes.h"
#include "gerber/limits.h"
#include "gerber/translate.h"
#include "run/clipwin.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "services/paths.h"
#include "stream/writer.h"

InterpState g_interp;

namespace {

// Blocks between two progress updates inside one image.
constexpr int kProgressBlocks = 4096;

// The D-codes (index + 10) an image used while the aperture file leaves them
// undefined, in the order of first use; one list per interpretation.
struct UndefinedUse {
    std::vector<int32_t> dcodes;
    std::vector<unsigned char> seen = std::vector<unsigned char>(kApertureRecords, 0);
};
UndefinedUse* g_undefined = nullptr;
bool g_lookup_inserted = false;

int32_t sat32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool keyed(const Aperture* a) {
    return a && a >= &g_aperture_table[kKeyedFirst] && a <= &g_aperture_table[kApertureRecords - 1];
}

// A keyed record found again after an insert may have moved it.
Aperture* refind(Aperture* a, int32_t key) {
    if (!keyed(a) || a->key == key) return a;
    return FindAperture(key);
}

void note_undefined(const Aperture* rec, int32_t index) {
    if (!g_undefined || !rec) return;
    const auto slot = static_cast<std::size_t>(rec - g_aperture_table.data());
    if (slot >= g_undefined->seen.size() || g_undefined->seen[slot]) return;
    g_undefined->seen[slot] = 1;
    g_undefined->dcodes.push_back(sat32(static_cast<long long>(index) + 10));
}

// 0, or -1 when the user cancelled.
int show_progress() {
    int pct = GerberInputProgress(nullptr, nullptr);
    int cancel;
    if (pct >= 1) {
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", g_nested ? 100 - pct : pct);
        cancel = progress_show(nullptr, nullptr, text);
    } else {
        cancel = progress_show(nullptr, nullptr, nullptr);
    }
    return cancel ? -1 : 0;
}

// Writes the reference to a new "SR_%d" and opens it; 0 or 21.
int open_repeat(int cols, int rows) {
    g_interp.sr_taken = 1;
    g_sr_reopen = 0;
    if (g_interp.clip_loaded) {
        // Every copy is written and counted on its own.
        g_sr_cols = cols;
        g_sr_rows = rows;
        g_sr_saved_cols = g_sr_saved_rows = 1;
        return 0;
    }
    const std::string name = "SR_" + std::to_string(g_sr_counter);
    ++g_sr_counter;
    int w;
    if (cols == 1 && rows == 1)
        w = StreamSref(name, 0.0, 0.0, 1.0, 0.0, 0, 0, 0);
    else
        w = StreamAref(name, 0.0, 0.0, g_sr_step_x * g_file_to_user, g_sr_step_y * g_file_to_user, cols, rows, 1.0,
                       0.0, 0, 0, 0);
    if (w != 0 || StreamBeginStructure(name) != 0) return ERR_WRITE;
    g_sr_saved_cols = cols;
    g_sr_saved_rows = rows;
    g_sr_cols = g_sr_rows = 1;
    return 0;
}

int step_repeat_change() {
    g_param_changes.step_repeat_changed = 0;
    if (g_interp.sr_taken || g_nested) return 0;
    const StepRepeat sr = g_param_changes.step_repeat;
    int cols = sr.x_count > 0 ? sr.x_count : 0;
    int rows = sr.y_count > 0 ? sr.y_count : 0;
    g_sr_step_x = sr.i_step;
    g_sr_step_y = sr.j_step;
    if (cols == 0 && rows == 0) {
        g_sr_active = 0;
        g_sr_reopen = 0;
        return 0;
    }
    g_sr_active = 1;
    if (cols == 0) cols = 1;
    if (rows == 0) rows = 1;
    g_sr_cols = cols;
    g_sr_rows = rows;
    return open_repeat(cols, rows);
}

void drain_custom_queue() {
    bool failed = false;
    while (CustomFlash* node = g_custom_queue) {
        g_custom_queue = node->next;
        if (!failed) {
            Aperture* ap = refind(node->aperture, node->key);
            SetZeroMode(1);
            if (ap && FlashCustomAperture(ap, GPoint{node->x, node->y}) != 0) failed = true;
            RestoreZeroMode();
        }
        delete node;
    }
}

// Restores the outer interpretation's list of undefined D-codes.
struct UndefinedScope {
    UndefinedUse own;
    UndefinedUse* outer;
    UndefinedScope() : outer(g_undefined) { g_undefined = &own; }
    ~UndefinedScope() { g_undefined = outer; }
    UndefinedScope(const UndefinedScope&) = delete;
    UndefinedScope& operator=(const UndefinedScope&) = delete;
};

}  // namespace

void FreeCustomQueue() {
    while (CustomFlash* node = g_custom_queue) {
        g_custom_queue = node->next;
        delete node;
    }
}

void ClearApertureUseFlags() {
    for (int i = 0; i < kMainSlots; ++i) g_aperture_table[static_cast<std::size_t>(i)].use_flags = 0;
}

void TransformPoint(GPoint* out, GPoint p, GPoint base, int orientation) {
    const long long x = p.x, y = p.y, bx = base.x, by = base.y;
    long long ox, oy;
    switch (orientation) {
    case 1: ox = bx - y; oy = by + x; break;
    case 2: ox = bx - x; oy = by - y; break;
    case 3: ox = bx + y; oy = by - x; break;
    case 4: ox = bx - x; oy = by + y; break;
    case 5: ox = bx + y; oy = by + x; break;
    case 6: ox = bx + x; oy = by - y; break;
    case 7: ox = bx - y; oy = by - x; break;
    default: ox = bx + x; oy = by + y; break;
    }
    out->x = sat32(ox);
    out->y = sat32(oy);
}

int AddPathPoint(GPoint p) {
    if (g_path_mode == -1) g_path_mode = 0;
    if (!g_path_buffer || g_path_count + 2 > kPathBufferInts) return 0;
    int32_t x = RoundHalfAway(p.x * g_file_to_db);
    // A point item never reads as an arc item.
    if (x == ARC_MARK) ++x;
    g_path_buffer[g_path_count] = x;
    g_path_buffer[g_path_count + 1] = RoundHalfAway(p.y * g_file_to_db);
    g_path_count += 2;
    return 0;
}

Aperture* LookupDcode(int32_t index, int32_t* key) {
    Aperture* rec = nullptr;
    int32_t k = index;
    if (g_nested) {
        k = sat32(static_cast<long long>(index) + g_nesting_key);
        rec = FindAperture(k);
    } else {
        if (index < 0 || index > kVoidIndex) return nullptr;
        rec = &g_aperture_table[static_cast<std::size_t>(index)];
    }
    if (rec && rec->shape == kShapePointer) {
        const char* mac = AptValue(kAptMacFile);
        const long long base = mac[0] && file_exists(mac) ? 1000 : g_pointer_key_base;
        k = sat32(-(static_cast<long long>(index) + base));
        rec = FindAperture(k);
    }
    if (!rec) {
        rec = InsertAperture(k);
        if (!rec) return nullptr;
        g_lookup_inserted = true;
        rec->shape = kShapeUndefined;
    }
    rec->use_index = sat32(static_cast<long long>(k) + 1);
    if (key) *key = k;
    return rec;
}

void ReportUndefinedDcodes() {
    if (g_undefined) {
        for (int32_t dcode : g_undefined->dcodes) {
            if (g_scan_mode)
                report_error(ERR_UNDEFINED_DCODE, 2, {}, dcode);
            else
                log_undefined_dcode(dcode);
        }
        g_undefined->dcodes.clear();
    }
    std::fflush(stdout);
}

int InterpretGerber(GPoint base, int orientation, const char* layer_text) {
    UndefinedScope undefined;
    if (show_progress() != 0) {
        CloseGerberInput();
        return -1;
    }
    if (!g_nested) {
        g_layer_number = ParseInt32(layer_text ? layer_text : "") % 1024;
        g_block_layer = g_layer_number;
        g_interp.sr_taken = 0;
        ClearApertureUseFlags();
    }
    int colour = g_layer_number % 7;
    if (colour == 0) colour = 7;
    if (StreamParameter("SETCOLOR", kParamInt16, &colour) != 0) {
        CloseGerberInput();
        return ERR_WRITE;
    }
    g_path_count = 0;
    g_path_mode = -1;
    g_interp.clip_loaded = g_clip_window_count > 0 ? 1 : 0;
    Aperture* path_ap = nullptr;
    int32_t path_key = 0;
    Aperture* cur = nullptr;
    int32_t cur_key = 0;
    int32_t last_ap = -1;
    GPoint last_end{};
    const GerberBlock& b = g_gerber_block;

    int r = 0;
    for (int blocks = 1;; ++blocks) {
        if (blocks % kProgressBlocks == 0 && show_progress() != 0) {
            r = -1;
            break;
        }
        const int rb = ReadGerberBlock();
        if (rb != 0) {
            r = FlushPath(path_ap, GPoint{});
            if (g_sr_active && !g_nested) {
                if (!g_interp.clip_loaded && StreamEndStructure() != 0 && r == 0) r = ERR_WRITE;
                g_sr_reopen = 1;
            }
            break;
        }
        if (g_param_changes.step_repeat_changed && (r = step_repeat_change()) != 0) break;
        if (b.action & kActionIdle) continue;
        if (b.action == kActionMove) {
            last_ap = -1;
            continue;
        }
        if (b.action != kActionDraw && b.action != kActionFlash) continue;
        if (!g_nested && g_sr_active && g_sr_reopen) {
            g_sr_reopen = 0;
            if (!g_interp.clip_loaded && (r = open_repeat(g_sr_saved_cols, g_sr_saved_rows)) != 0) break;
        }
        if (b.aperture != last_ap || !cur) {
            g_lookup_inserted = false;
            int32_t k = 0;
            Aperture* rec = LookupDcode(b.aperture, &k);
            if (g_lookup_inserted) {
                path_ap = refind(path_ap, path_key);
                cur = refind(cur, cur_key);
            }
            if (!rec) {
                last_ap = -1;
                continue;
            }
            if ((rec->shape == kShapeUndefined || rec->shape == kShapeFree) && b.aperture >= 0 &&
                b.aperture < kMainSlots)
                note_undefined(rec, b.aperture);
            if (rec->shape == kShapeUndefined) continue;
            cur = rec;
            cur_key = k;
        }
        const bool flash = b.action == kActionFlash;
        const bool we_flash = g_we_flag && (cur->shape == kShapePointer || cur->shape == kShapeCustom);
        if (flash || b.aperture != last_ap || b.start_x != last_end.x || b.start_y != last_end.y) {
            GPoint s;
            TransformPoint(&s, GPoint{b.start_x, b.start_y}, base, orientation);
            const GPoint sd{RoundHalfAway(s.x * g_file_to_db), RoundHalfAway(s.y * g_file_to_db)};
            if ((r = FlushPath(path_ap, sd)) != 0) break;
            if (we_flash && !flash && b.interpolation == kLinear) {
                cur->use_flags |= 1;
                const int32_t ex = g_gerber_block.end_x, ey = g_gerber_block.end_y;
                g_gerber_block.end_x = b.start_x;
                g_gerber_block.end_y = b.start_y;
                r = FlashAtPoint(base, orientation, cur, cur_key);
                g_gerber_block.end_x = ex;
                g_gerber_block.end_y = ey;
                if (r != 0) break;
            }
        }
        if (flash) {
            cur->use_flags |= 1;
            r = FlashAtPoint(base, orientation, cur, cur_key);
            last_ap = -1;
            g_path_mode = -1;
        } else {
            g_path_property = cur->tool_code == 1 ? 1024 : 0;
            cur->use_flags |= 2;
            last_end = GPoint{b.end_x, b.end_y};
            last_ap = b.aperture;
            path_ap = cur;
            path_key = cur_key;
            if (b.interpolation == kClockwise || b.interpolation == kCounterClockwise) {
                r = AddArc(base, orientation, cur, b.interpolation == kClockwise ? 0 : 1);
            } else {
                GPoint e;
                TransformPoint(&e, GPoint{b.end_x, b.end_y}, base, orientation);
                (void)AddPathPoint(e);
                if (we_flash) {
                    cur->use_flags |= 1;
                    r = FlashAtPoint(base, orientation, cur, cur_key);
                }
            }
        }
        if (r != 0) break;
    }
    CloseGerberInput();
    if (r != 0) {
        if (!g_nested) FreeCustomQueue();
        return r;
    }
    if (!g_nested && !g_flash_blocks) drain_custom_queue();
    if (!g_nested && WriteLimitsAndFlashBlocks() != 0) return ERR_WRITE;
    ReportUndefinedDcodes();
    return 0;
}

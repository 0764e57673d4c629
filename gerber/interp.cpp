// Command interpreter: reads blocks, looks up D-codes, hands draws and flashes on, opens step-and-repeat structures.
#include "gerber/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "gerber/clipsel.h"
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
// Copies of a repeat written one by one between two progress updates.
constexpr int kCopiesPerPoll = 1024;

// The D-codes (index + 10) an image used while the aperture file leaves them
// undefined, in the order of first use; one list per interpretation. Each is known by
// the key it was looked up with: a keyed record moves when another is inserted below it.
struct UndefinedUse {
    std::vector<UndefinedDcode> dcodes;
    std::unordered_set<int32_t> seen;  // keys
    std::vector<int32_t> beyond;  // D-codes past the table's slots, in the order of first use
    std::unordered_set<int32_t> beyond_seen;
    std::vector<int32_t> files;  // custom files read nested for the image, by id, as first read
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

// A D-code of the data that no slot can hold: nothing is drawn for it, so it is reported.
void note_beyond(int32_t index) {
    if (!g_undefined) return;
    const int32_t dcode = sat32(static_cast<long long>(index) + 10);
    if (g_undefined->beyond_seen.insert(dcode).second) g_undefined->beyond.push_back(dcode);
}

void note_undefined(int32_t index, int32_t key) {
    if (!g_undefined || !g_undefined->seen.insert(key).second) return;
    g_undefined->dcodes.push_back(UndefinedDcode{sat32(static_cast<long long>(index) + 10), key});
}

void report_undefined(int32_t dcode) {
    if (g_scan_mode)
        report_error(ERR_UNDEFINED_DCODE, 2, {}, dcode);
    else
        log_undefined_dcode(dcode);
}

// A custom aperture's image is read once for its flash block, or once a flash drawn in place:
// what it left undefined is kept for its file, and named for the layer that reads or flashes it.
void keep_nested_undefined(UndefinedUse* outer) {
    const int32_t id = g_interp.nested_file;
    KeptUndefined& kept = g_interp.custom_undefined[id];
    for (const UndefinedDcode& u : g_undefined->dcodes)
        if (kept.keys.insert(u.key).second) kept.dcodes.push_back(u);
    g_undefined->dcodes.clear();
    if (!outer) {
        // Read on its own, with no layer around it: named at once.
        for (const UndefinedDcode& u : kept.dcodes) report_undefined(u.dcode);
        return;
    }
    if (std::find(outer->files.begin(), outer->files.end(), id) == outer->files.end()) outer->files.push_back(id);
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

// The counts an array holds (COLROW is 16-bit); a repeat takes no more.
constexpr int kArrayCountMax = 32767;

int64_t copies_in(const CopyRange& c) {
    return (static_cast<int64_t>(c.c1) - c.c0 + 1) * (static_cast<int64_t>(c.r1) - c.r0 + 1);
}

// The array that draws the copies c of the structure name, in the frame that holds the
// repeat: placed and turned as the repeat's own array places those copies. A negative step
// runs from the far copy with the pitch made positive, as the drawing's arrays take it. One copy
// is a plain reference.
int write_copy_array(const std::string& name, const CopyRange& c, int32_t step_x, int32_t step_y) {
    const double f = g_file_to_user;
    const bool turn = RotationCarried();
    const double angle = turn ? g_rotation_deg : 0.0;
    double x = static_cast<double>(step_x < 0 ? c.c1 : c.c0) * step_x * f;
    double y = static_cast<double>(step_y < 0 ? c.r1 : c.r0) * step_y * f;
    if (turn) RotateAlways(&x, &y);
    const int w = copies_in(c) == 1
                      ? StreamSref(name, x, y, 1.0, angle, 0, 0, 0)
                      : StreamAref(name, x, y, std::fabs(step_x * f), std::fabs(step_y * f), c.c1 - c.c0 + 1,
                                   c.r1 - c.r0 + 1, 1.0, angle, 0, 0, 0);
    return w == kStreamFailed ? ERR_WRITE : 0;
}

// Writes the reference to the next "SR_%d" and opens that structure; 0 or 21. The reference
// carries the rotation, so the structure is written unturned.
int open_structure() {
    const std::string name = "SR_" + std::to_string(g_sr_counter);
    ++g_sr_counter;
    const CopyRange all{0, g_sr_saved_cols - 1, 0, g_sr_saved_rows - 1};
    if (write_copy_array(name, all, g_sr_step_x, g_sr_step_y) != 0 || StreamBeginStructure(name) != 0)
        return ERR_WRITE;
    g_interp.sr_open = 1;
    HoldRotation(1);
    return 0;
}

// The structures of a cut repeat's plans, each whole from the spool, then their references in
// the structure that holds the repeat (the current one). 0 or 21.
int write_plans() {
    for (const CopyPlan& p : g_interp.sr_plans) {
        if (p.spans.empty()) continue;
        if (StreamBeginStructure(p.name) != 0) return ERR_WRITE;
        for (const auto& [from, to] : p.spans)
            if (StreamSpoolCopy(from, to) != 0) return ERR_WRITE;
        if (StreamEndStructure() != 0) return ERR_WRITE;
    }
    for (const CopyPlan& p : g_interp.sr_plans)
        for (const CopyRange& c : p.refs)
            if (!p.spans.empty() && write_copy_array(p.name, c, g_sr_step_x, g_sr_step_y) != 0) return ERR_WRITE;
    return 0;
}

}  // namespace

int CloseRepeatStructures() {
    int r = 0;
    if (g_interp.sr_open) {
        g_interp.sr_open = 0;
        HoldRotation(0);
        if (StreamEndStructure() != 0) r = ERR_WRITE;
    }
    if (r == 0 && !g_interp.sr_plans.empty()) r = write_plans();
    g_interp.sr_plans.clear();
    g_interp.sr_plan_index.clear();
    StreamSpoolClose();
    return r;
}

namespace {

// Takes a repeat; without clip windows its structure opens now, with them at the first
// element that every copy draws. 0 or 21.
int open_repeat(int cols, int rows) {
    g_interp.sr_taken = 1;
    g_sr_reopen = 0;
    g_sr_active = 1;
    g_sr_saved_cols = cols;
    g_sr_saved_rows = rows;
    g_sr_cols = g_sr_rows = 1;
    return g_interp.clip_loaded ? 0 : open_structure();
}

// Whether the SR parameter pending starts a repeat: counts above none do, but once a repeat
// was taken, counts of 1 and 1 only end it.
bool repeat_starts() {
    const StepRepeat& sr = g_param_changes.step_repeat;
    const int cols = sr.x_count > 0 ? sr.x_count : 0;
    const int rows = sr.y_count > 0 ? sr.y_count : 0;
    if (cols == 0 && rows == 0) return false;
    return !(g_interp.sr_taken && cols <= 1 && rows <= 1);
}

// An SR parameter ends the repeat in force; counts above one then start a new one.
int step_repeat_change() {
    g_param_changes.step_repeat_changed = 0;
    if (g_nested) return 0;
    const bool starts = repeat_starts();
    const StepRepeat sr = g_param_changes.step_repeat;
    int cols = sr.x_count > 0 ? sr.x_count : 0;
    int rows = sr.y_count > 0 ? sr.y_count : 0;
    if (g_sr_active) {
        g_sr_active = 0;
        g_sr_reopen = 0;
        if (CloseRepeatStructures() != 0) return ERR_WRITE;
    }
    if (!starts) return 0;
    if (cols == 0) cols = 1;
    if (rows == 0) rows = 1;
    cols = std::min(cols, kArrayCountMax);
    rows = std::min(rows, kArrayCountMax);
    g_sr_step_x = sr.i_step;
    g_sr_step_y = sr.j_step;
    return open_repeat(cols, rows);
}

// The deferred custom flashes, newest first. Those that stood in a repeat's structure go, a run
// of them at a time, into a structure of their own that an array of the repeat's copies draws,
// unturned like the repeat's. 0 or 21; a failed flash ends the flashing of the rest.
int drain_custom_queue() {
    bool failed = false;
    int r = 0;
    CustomFlash run;  // the repeat of the structure open (its counts), if any
    std::string name;
    auto same_repeat = [&](const CustomFlash& n) {
        return n.sr_cols == run.sr_cols && n.sr_rows == run.sr_rows && n.sr_step_x == run.sr_step_x &&
               n.sr_step_y == run.sr_step_y;
    };
    auto end_run = [&]() {
        if (name.empty()) return 0;
        HoldRotation(0);
        const int e = StreamEndStructure() != 0
                          ? ERR_WRITE
                          : write_copy_array(name, CopyRange{0, run.sr_cols - 1, 0, run.sr_rows - 1},
                                             run.sr_step_x, run.sr_step_y);
        name.clear();
        return e;
    };
    while (CustomFlash* node = g_custom_queue) {
        g_custom_queue = node->next;
        const bool repeated = node->sr_cols > 1 || node->sr_rows > 1;
        if (!failed && r == 0 && !name.empty() && !(repeated && same_repeat(*node))) r = end_run();
        if (!failed && r == 0 && repeated && name.empty()) {
            name = "SR_" + std::to_string(g_sr_counter);
            ++g_sr_counter;
            run = *node;
            if (StreamBeginStructure(name) != 0) {
                name.clear();
                r = ERR_WRITE;
            } else {
                HoldRotation(1);
            }
        }
        if (!failed && r == 0) {
            Aperture* ap = refind(node->aperture, node->key);
            SetZeroMode(1);
            // Drawn in place: what it draws counts in the extents as it stands.
            Extents box, drawn;
            ResetExtents(&box);
            ResetExtents(&drawn);
            g_interp.nested_extents = &box;
            g_interp.nested_drawn = &drawn;
            const int f = ap ? FlashCustomAperture(ap, GPoint{node->x, node->y}) : 0;
            if (f != 0) {
                // A file that cannot be read stops the job as a layer's file does.
                failed = true;
                r = f;
            }
            g_interp.nested_extents = nullptr;
            g_interp.nested_drawn = nullptr;
            const CopyRange all{0, node->sr_cols - 1, 0, node->sr_rows - 1};
            for (Extents* b : {&box, &drawn})
                if (repeated && b->min_x <= b->max_x && b->min_y <= b->max_y)
                    RepeatBox(b, &all, node->sr_step_x, node->sr_step_y, g_translate.rotation_held != 0);
            GrowExtents(&g_extents, box);
            GrowExtents(&g_file_extents, box);
            GrowExtents(&g_drawn_extents, drawn);
            RestoreZeroMode();
        }
        delete node;
    }
    const int e = end_run();
    return r != 0 ? r : e;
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

std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
std::string objects(int n) { return counted(n, "object", "objects"); }

// A custom aperture's file keeps its polarity to itself.
struct PolarityScope {
    bool outer = g_interp.clear_polarity;
    PolarityScope() = default;
    ~PolarityScope() {
        if (g_nested) g_interp.clear_polarity = outer;
    }
    PolarityScope(const PolarityScope&) = delete;
    PolarityScope& operator=(const PolarityScope&) = delete;
};

// The orientation code of the image being read, for the pens its draws take; the outer
// image's comes back when a custom aperture's image ends.
struct OrientationScope {
    int outer = g_interp.orientation;
    explicit OrientationScope(int orientation) { g_interp.orientation = orientation; }
    ~OrientationScope() { g_interp.orientation = outer; }
    OrientationScope(const OrientationScope&) = delete;
    OrientationScope& operator=(const OrientationScope&) = delete;
};

}  // namespace

namespace {

// An element of a cut repeat into the spool, under the plan of the copies refs (arrays and
// single copies) that its structure stands for; unturned like the repeat's, the extents
// counting the copies its references draw. 0 or 21 (or write's failure).
int spool_element(std::vector<CopyRange> refs, const std::function<int(int64_t, int64_t)>& write) {
    std::sort(refs.begin(), refs.end(), [](const CopyRange& a, const CopyRange& b) {
        return std::tie(a.r0, a.c0, a.r1, a.c1) < std::tie(b.r0, b.c0, b.r1, b.c1);
    });
    std::vector<int> key;
    key.reserve(refs.size() * 4);
    CopyRange part = refs.front();
    for (const CopyRange& c : refs) {
        key.insert(key.end(), {c.c0, c.c1, c.r0, c.r1});
        part = CopyRange{std::min(part.c0, c.c0), std::max(part.c1, c.c1), std::min(part.r0, c.r0),
                         std::max(part.r1, c.r1)};
    }
    const auto found = g_interp.sr_plan_index.try_emplace(std::move(key), g_interp.sr_plans.size());
    if (found.second) {
        g_interp.sr_plans.push_back(CopyPlan{"SR_" + std::to_string(g_sr_counter), std::move(refs), {}});
        ++g_sr_counter;
    }
    CopyPlan& plan = g_interp.sr_plans[found.first->second];
    if (StreamSpoolOpen() != 0 || StreamRedirectSpool() != 0) return ERR_WRITE;
    const int64_t from = StreamSpoolOffset();
    const int held = g_translate.rotation_held;
    HoldRotation(1);
    g_interp.sr_part = part;
    const int r = write(0, 0);
    g_interp.sr_part = CopyRange{};
    HoldRotation(held);
    const int64_t to = StreamSpoolOffset();
    StreamRestore();
    if (r != 0 || to == from) return r;
    if (!plan.spans.empty() && plan.spans.back().second == from)
        plan.spans.back().second = to;
    else
        plan.spans.emplace_back(from, to);
    return 0;
}

// A repeat that meets a window's edge: the copies that may meet an edge are tested and written
// one by one beside the repeat's structure (in the frame of the structure that holds it); the
// element goes into the structure of its plan, the copies decided by a window and those of a
// step-0 axis.
int write_cut_repeat(const std::vector<CopyRange>& drawn, const std::vector<CopyRange>& crossing, bool arrays,
                     const std::function<bool(int64_t, int64_t)>& meets,
                     const std::function<int(int64_t, int64_t)>& write) {
    const int64_t sx = g_sr_step_x, sy = g_sr_step_y;
    const bool beside = g_interp.sr_open != 0;
    if (beside && StreamRedirectParent() != 0) return ERR_WRITE;
    HoldRotation(0);
    g_interp.sr_expanding = 1;
    std::vector<CopyRange> refs;
    long long n = 0;
    auto poll = [&]() { return ++n % kCopiesPerPoll == 0 && show_progress() != 0; };
    int r = 0;
    for (const CopyRange& c : crossing) {
        // Along an axis of step 0 every copy stands where the first does: one test serves all.
        const int64_t dc = arrays && sx == 0 ? static_cast<int64_t>(c.c1) - c.c0 + 1 : 1;
        const int64_t dr = arrays && sy == 0 ? static_cast<int64_t>(c.r1) - c.r0 + 1 : 1;
        for (int64_t row = c.r0; r == 0 && row <= c.r1; row += dr)
            for (int64_t col = c.c0; col <= c.c1; col += dc) {
                if (poll()) {
                    r = -1;
                    break;
                }
                if (!meets(col * sx, row * sy)) continue;
                const CopyRange g{static_cast<int>(col), static_cast<int>(col + dc - 1), static_cast<int>(row),
                                  static_cast<int>(row + dr - 1)};
                if (copies_in(g) > 1) {
                    refs.push_back(g);
                } else if ((r = write(col * sx, row * sy)) != 0) {
                    break;
                }
            }
        if (r != 0) break;
    }
    for (const CopyRange& c : drawn) {
        if (r != 0) break;
        if (arrays) {
            refs.push_back(c);
            continue;
        }
        for (int64_t row = c.r0; r == 0 && row <= c.r1; ++row)
            for (int64_t col = c.c0; col <= c.c1; ++col) {
                if (poll()) {
                    r = -1;
                    break;
                }
                if ((r = write(col * sx, row * sy)) != 0) break;
            }
    }
    g_interp.sr_expanding = 0;
    if (beside) StreamRestore();
    HoldRotation(beside ? 1 : 0);
    if (r != 0 || refs.empty()) return r;
    return spool_element(std::move(refs), write);
}

}  // namespace

int WriteRepeatCopies(const ClipBox& box, const ClipBox& first, bool arrays,
                      const std::function<bool(int64_t, int64_t)>& meets,
                      const std::function<int(int64_t, int64_t)>& write) {
    if (g_nested || g_clip_window_count <= 0) return write(0, 0);
    if (!g_sr_active || (g_sr_saved_cols == 1 && g_sr_saved_rows == 1 && !g_interp.sr_open))
        return meets(0, 0) ? write(0, 0) : 0;
    const int cols = g_sr_saved_cols, rows = g_sr_saved_rows;
    std::vector<CopyRange> drawn, crossing;
    RepeatCopyPlan(box, first, cols, rows, g_sr_step_x, g_sr_step_y, &drawn, &crossing);
    if (drawn.empty() && crossing.empty()) return 0;
    const CopyRange d = drawn.empty() ? CopyRange{} : drawn.front();
    if (arrays && crossing.empty() && drawn.size() == 1 && d.c0 == 0 && d.c1 == cols - 1 && d.r0 == 0 &&
        d.r1 == rows - 1) {
        // Every copy is drawn: the element goes into the repeat's structure.
        if (!g_interp.sr_open && open_structure() != 0) return ERR_WRITE;
        return write(0, 0);
    }
    return write_cut_repeat(drawn, crossing, arrays, meets, write);
}

void FreeCustomQueue() {
    while (CustomFlash* node = g_custom_queue) {
        g_custom_queue = node->next;
        delete node;
    }
}

void ClearApertureUseFlags() {
    for (int i = 0; i < kMainSlots; ++i) g_aperture_table[static_cast<std::size_t>(i)].use_flags = 0;
}

int ComposeOrientation(int outer, int inner) {
    GPoint ex, ey;
    TransformPoint(&ex, GPoint{1, 0}, GPoint{}, inner);
    TransformPoint(&ex, ex, GPoint{}, outer);
    TransformPoint(&ey, GPoint{0, 1}, GPoint{}, inner);
    TransformPoint(&ey, ey, GPoint{}, outer);
    for (int o = 0; o < 8; ++o) {
        GPoint a, b;
        TransformPoint(&a, GPoint{1, 0}, GPoint{}, o);
        TransformPoint(&b, GPoint{0, 1}, GPoint{}, o);
        if (a.x == ex.x && a.y == ex.y && b.x == ey.x && b.y == ey.y) return o;
    }
    return 0;
}

bool NoteNestedCustomFlash(int32_t file_id) {
    const int32_t from = g_interp.nested_file;
    std::vector<int32_t>& children = g_interp.custom_children[from];
    if (std::find(children.begin(), children.end(), file_id) != children.end()) return false;
    children.push_back(file_id);
    // A new edge closes a loop when the file that flashes is reached again from the one flashed.
    std::vector<int32_t> todo = {file_id};
    std::unordered_set<int32_t> seen = {file_id};
    while (!todo.empty()) {
        const int32_t id = todo.back();
        todo.pop_back();
        if (id == from) return true;
        const auto next = g_interp.custom_children.find(id);
        if (next == g_interp.custom_children.end()) continue;
        for (const int32_t c : next->second)
            if (seen.insert(c).second) todo.push_back(c);
    }
    return false;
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
    // The region apertures are the engine's own in a custom aperture's file too: no key offset.
    if (g_nested && index != kFilledAreaIndex && index != kVoidIndex) {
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
        ++g_interp.keyed_inserts;
        rec->shape = kShapeUndefined;
    }
    rec->use_index = sat32(static_cast<long long>(k) + 1);
    if (key) *key = k;
    return rec;
}

namespace {

// The files of the list and, after them, those that their images flash, however deep.
void with_nested_files(std::vector<int32_t>* files) {
    std::unordered_set<int32_t> seen(files->begin(), files->end());
    for (std::size_t i = 0; i < files->size(); ++i) {
        const auto next = g_interp.custom_children.find((*files)[i]);
        if (next == g_interp.custom_children.end()) continue;
        for (const int32_t c : next->second)
            if (seen.insert(c).second) files->push_back(c);
    }
}

}  // namespace

void ReportUndefinedDcodes() {
    if (g_undefined) {
        for (const UndefinedDcode& u : g_undefined->dcodes) report_undefined(u.dcode);
        g_undefined->dcodes.clear();
        // Then those of the custom files the image read or flashed, each once for the image, and
        // of the files their images flash.
        std::vector<int32_t> files = g_undefined->files;
        for (const int32_t id : g_interp.custom_flashed)
            if (std::find(files.begin(), files.end(), id) == files.end()) files.push_back(id);
        with_nested_files(&files);
        g_undefined->files.clear();
        std::unordered_set<int32_t> named;
        for (const int32_t id : files) {
            const auto kept = g_interp.custom_undefined.find(id);
            if (kept == g_interp.custom_undefined.end()) continue;
            for (const UndefinedDcode& u : kept->second.dcodes)
                if (named.insert(u.key).second) report_undefined(u.dcode);
        }
        for (int32_t dcode : g_undefined->beyond) log_warning("Unsupported dcode: " + std::to_string(dcode) + ".");
        g_undefined->beyond.clear();
    }
    std::fflush(stdout);
}

namespace {

// What of a file's format and unit statements reads otherwise than the file was read: the
// settings it was read with (apt) and its statements (file), each a list; false when they agree.
bool format_lists(const FormatNote& note, const std::string& zeros, std::string* apt, std::string* file) {
    // The file's own G90 or G91 takes the notation: then the first statement that counts is the
    // first whose digits or zeros read otherwise.
    const std::string& format = note.own_notation ? note.digits_format : note.format;
    const int differs = note.own_notation ? note.digits_differs & ~kNoteNotation : note.differs;
    if (differs == 0 && note.units.empty()) return false;
    auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    if (differs != 0) add(*file, format);
    if (differs & kNoteDigits) add(*apt, std::string("FORMAT ") + AptValue(kAptFormat));
    if (differs & kNoteZeros) add(*apt, zeros);
    if (differs & kNoteNotation) add(*apt, g_default_absolute ? "ABSOLUTE on" : "ABSOLUTE off");
    if (!note.units.empty()) {
        add(*file, note.units);
        add(*apt, std::string("APTUNITS ") + AptValue(kAptUnits));
    }
    return true;
}

// The warning of a file read other than its own format or unit statement says; empty when they agree.
std::string format_warning(const std::string& layer) {
    const int zm = AptZeroMode();
    std::string apt, file;
    if (!format_lists(ReaderFormatNote(),
                      zm == 2 ? "SUPPRESS TRAILING" : zm == 1 ? "SUPPRESS LEADING" : "no SUPPRESS TRAILING", &apt,
                      &file))
        return {};
    return "Layer " + layer + " is read as the aperture file says (" + apt + "), not as its file says (" + file +
           "), so its drawing may be off in size or shape.";
}

// The same for each custom aperture file the layer flashed, once per file.
void report_custom_formats(const std::string& layer) {
    std::vector<std::string> named;
    std::vector<int32_t> files(g_interp.custom_flashed.begin(), g_interp.custom_flashed.end());
    with_nested_files(&files);
    for (const int32_t id : files) {
        const auto note = g_interp.custom_formats.find(id);
        const CustomFile* f = FindCustomFile(id);
        if (note == g_interp.custom_formats.end() || note->second.first.empty() || !f ||
            std::find(named.begin(), named.end(), f->path) != named.end())
            continue;
        named.push_back(f->path);
        report_warning("Layer " + layer + " flashes the custom aperture file " + f->path +
                       ", which is read as the aperture file says (" + note->second.first +
                       "), not as that file says (" + note->second.second +
                       "), so those flashes may be off in size or shape.");
    }
}

}  // namespace

void NoteCustomFileFormat(int32_t file_id) {
    if (g_interp.custom_formats.count(file_id) != 0) return;
    std::pair<std::string, std::string> lists;
    // Custom aperture files are read with leading zeros omitted, whatever the aperture file says.
    (void)format_lists(ReaderFormatNote(), "SUPPRESS LEADING for custom aperture files", &lists.first, &lists.second);
    g_interp.custom_formats.emplace(file_id, std::move(lists));
}

void NoteCustomFileFlash(int32_t file_id) { g_interp.custom_flashed.insert(file_id); }

void ReportLayerWarnings(const std::string& layer) {
    InterpState& s = g_interp;
    if (const std::string w = format_warning(layer); !w.empty()) report_warning(w);
    report_custom_formats(layer);
    s.region_flashes += TakeRegionFlashes();
    if (s.region_flashes > 0)
        report_warning("Layer " + layer + " holds " + counted(s.region_flashes, "flash", "flashes") +
                       " (D03) inside a region (G36 to G37) or with a region's D-code (D10000, D10001); a region "
                       "has no flash, so " + (s.region_flashes == 1 ? "it is" : "they are") + " left out.");
    if (s.clear_objects > 0)
        report_warning("Layer " + layer + " holds " + objects(s.clear_objects) +
                       " of clear polarity (%LPC); they are drawn dark like the rest, so what they clear "
                       "(a copper pour's clearances) comes out filled.");
    if (s.clip_objects > 0 && s.clip_selected == 0)
        report_warning("The clip windows select none of the " + objects(s.clip_objects) + " of layer " + layer +
                       ", so the layer stays empty; windows are in the units of its Gerber data, and identifier "
                       "0 selects nothing.");
}

int InterpretGerber(GPoint base, int orientation, const char* layer_text) {
    UndefinedScope undefined;
    PolarityScope polarity;
    OrientationScope turned(orientation);
    if (show_progress() != 0) {
        CloseGerberInput();
        return -1;
    }
    if (!g_nested) {
        g_layer_number = ParseInt32(layer_text ? layer_text : "") % 1024;
        g_block_layer = g_layer_number;
        g_interp.sr_taken = 0;
        ClearApertureUseFlags();
        g_interp.clear_objects = g_interp.clip_objects = g_interp.clip_selected = g_interp.region_flashes = 0;
        g_interp.custom_flashed.clear();
        // Each image starts dark, a further one of a file too.
        g_interp.clear_polarity = false;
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
    bool path_clear = false;  // the path under way is counted as clear
    const GerberBlock& b = g_gerber_block;
    // The block's start point, transformed, in database units.
    auto start_db = [&]() {
        GPoint s;
        TransformPoint(&s, GPoint{b.start_x, b.start_y}, base, orientation);
        return GPoint{RoundHalfAway(s.x * g_file_to_db), RoundHalfAway(s.y * g_file_to_db)};
    };

    // A custom image drawn in place inside this one may insert keyed records, which moves ours.
    auto flash_at = [&](Aperture* ap, int32_t key) {
        const int64_t inserts = g_interp.keyed_inserts;
        const int rc = FlashAtPoint(base, orientation, ap, key);
        if (g_interp.keyed_inserts != inserts) {
            path_ap = refind(path_ap, path_key);
            cur = refind(cur, cur_key);
        }
        return rc;
    };

    int r = 0;
    for (int blocks = 1;; ++blocks) {
        if (blocks % kProgressBlocks == 0 && show_progress() != 0) {
            r = -1;
            break;
        }
        const int rb = ReadGerberBlock();
        if (rb == kReadOutOfRange) {
            ReportCoordinateOutOfRange();
            r = kReadOutOfRangeStatus;
            break;
        }
        if (rb != 0) {
            r = FlushPath(path_ap, GPoint{});
            if (g_sr_active && !g_nested) {
                if (CloseRepeatStructures() != 0 && r == 0) r = ERR_WRITE;
                g_sr_reopen = 1;
            }
            break;
        }
        if (g_param_changes.polarity_changed) {
            g_param_changes.polarity_changed = 0;
            g_interp.clear_polarity = g_param_changes.polarity == 0;
        }
        if (g_param_changes.step_repeat_changed) {
            // The path under way belongs to the repeat that the parameter ends. Without one a
            // trace is drawn once, before the repeat, and so is a region its G37 closed, also when
            // the G36 of the block opens the next; a region still open goes into the new repeat,
            // unless it has arcs whose head is written already: that one ends in the structure
            // that holds its head.
            const bool open_outline =
                IsRegionAperture(path_ap) && GerberRegionOpen() && !GerberRegionBegunInBlock();
            const bool ends_here =
                g_sr_active || g_path_mode == 1 || (g_path_mode == 0 && !open_outline && repeat_starts());
            if (ends_here && !g_nested && (r = FlushPath(path_ap, start_db())) != 0) break;
            if ((r = step_repeat_change()) != 0) break;
        }
        if (b.action & kActionIdle) continue;
        if (b.action == kActionMove) {
            last_ap = -1;
            continue;
        }
        if (b.action != kActionDraw && b.action != kActionFlash) continue;
        if (b.action == kActionFlash && b.aperture >= kFilledAreaIndex && b.aperture <= kVoidIndex) {
            // The region apertures have no flash and no flash block: nothing is drawn.
            if (!g_nested) ++g_interp.region_flashes;
            continue;
        }
        if (!g_nested && g_sr_active && g_sr_reopen && (r = open_repeat(g_sr_saved_cols, g_sr_saved_rows)) != 0)
            break;
        if (b.aperture != last_ap || !cur) {
            g_lookup_inserted = false;
            int32_t k = 0;
            Aperture* rec = LookupDcode(b.aperture, &k);
            if (g_lookup_inserted) {
                path_ap = refind(path_ap, path_key);
                cur = refind(cur, cur_key);
            }
            if (!rec) {
                if (!g_nested && b.aperture > kVoidIndex) note_beyond(b.aperture);
                last_ap = -1;
                continue;
            }
            if ((rec->shape == kShapeUndefined || rec->shape == kShapeFree) && b.aperture >= 0 &&
                (g_nested || b.aperture < kMainSlots))
                note_undefined(b.aperture, k);
            if (rec->shape == kShapeUndefined) continue;
            cur = rec;
            cur_key = k;
        }
        const bool flash = b.action == kActionFlash;
        // A single-quadrant arc back to its start is a zero-length draw, dot and all. A circular
        // draw without a centre offset (a draw left in G02 or G03) has no circle: it is the line
        // to its end, as the Gerber readers take it, and back to its start a dot.
        const bool arc = (b.interpolation == kClockwise || b.interpolation == kCounterClockwise) &&
                         (b.arc_i != 0 || b.arc_j != 0) &&
                         (b.multi_quadrant != 0 || b.end_x != b.start_x || b.end_y != b.start_y);
        const bool we_flash = g_we_flag && (cur->shape == kShapePointer || cur->shape == kShapeCustom);
        const bool starts = flash || b.aperture != last_ap || b.start_x != last_end.x || b.start_y != last_end.y;
        if (starts) path_clear = false;
        if (g_interp.clear_polarity && !g_nested && (flash || !path_clear)) {
            ++g_interp.clear_objects;
            path_clear = !flash;
        }
        if (starts) {
            if ((r = FlushPath(path_ap, start_db())) != 0) break;
            if (we_flash && !flash && !arc) {
                cur->use_flags |= 1;
                const int32_t ex = g_gerber_block.end_x, ey = g_gerber_block.end_y;
                g_gerber_block.end_x = b.start_x;
                g_gerber_block.end_y = b.start_y;
                r = flash_at(cur, cur_key);
                g_gerber_block.end_x = ex;
                g_gerber_block.end_y = ey;
                if (r != 0) break;
            }
        }
        if (flash) {
            cur->use_flags |= 1;
            r = flash_at(cur, cur_key);
            last_ap = -1;
            g_path_mode = -1;
        } else {
            g_path_property = cur->tool_code == 1 ? 1024 : 0;
            cur->use_flags |= 2;
            last_end = GPoint{b.end_x, b.end_y};
            last_ap = b.aperture;
            path_ap = cur;
            path_key = cur_key;
            if (g_path_count + kArcItemInts + 2 > kPathBufferInts && cur->shape != kShapePoex &&
                cur->shape != kShapePoin) {
                // A full buffer goes out as one path, and the trace goes on from its last point.
                if ((r = FlushPath(cur, start_db())) != 0) break;
            }
            if (arc) {
                // A mirror (codes 4 to 7) turns an arc the other way round.
                const bool mirrored = orientation >= 4 && orientation <= 7;
                r = AddArc(base, orientation, cur, (b.interpolation == kClockwise) != mirrored ? 0 : 1);
            } else {
                GPoint e;
                TransformPoint(&e, GPoint{b.end_x, b.end_y}, base, orientation);
                (void)AddPathPoint(e);
                if (we_flash) {
                    cur->use_flags |= 1;
                    r = flash_at(cur, cur_key);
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
    if (!g_nested && !g_flash_blocks && (r = drain_custom_queue()) != 0) return r;
    if (!g_nested && (r = WriteLimitsAndFlashBlocks()) != 0) return r;
    if (g_nested)
        keep_nested_undefined(undefined.outer);
    else
        ReportUndefinedDcodes();
    return 0;
}

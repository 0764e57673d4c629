// Layer list and current layer, BLOCK records of structures, INSERT records of SREF and AREF.
#include "dxf/pass1/structs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

#include "dxf/dxfout.h"
#include "dxf/pass1/header.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/play/player.h"
#include "dxf/recfile.h"
#include "platform/msgbox.h"
#include "run/options.h"
#include "services/bfile.h"
#include "services/paths.h"
#include "services/numfmt.h"
#include "stream/reader.h"

DxfLayerState g_dxf_layers;

namespace {

// The INSERT being read: its record is written whole at the element's end, so
// an SREF without points or name leaves no half record in the file.
struct InsertState {
    DxrOp op = DXR_INSERT;
    char block[kDxrNameSize] = "";
    bool open = false;
};
InsertState g_insert;

// One nested output: its files and what it replaced.
struct XrefContext {
    char saved_top[kDxfTopNameSize] = "";
    std::string dxf_name;
    std::array<std::string, kDxfRecordFiles> rec_names;
    BFILE* dxf = nullptr;
    std::array<BFILE*, kDxfRecordFiles> outer{};
    BFILE* outer_out = nullptr;
};

// A structure that became a BLOCK: its name in the stream and in the DXF file.
struct BlockName {
    std::string stream;
    std::string dxf;
};

struct StructState {
    bool in_top = false;  // the structure being read is the top one of the current output
    std::vector<XrefContext> xrefs;
    std::vector<BlockName> blocks;
    // A drawing may hold a hundred thousand blocks: every look-up is by hash.
    std::unordered_map<std::string, size_t> by_stream;  // stream name -> its entry in blocks
    std::unordered_set<std::string> dxf_taken;          // the DXF names, folded as DxfSameName compares
    std::unordered_map<std::string, int> next_suffix;   // folded base -> the first suffix that may be free
};
StructState g_structs;

constexpr std::array<const char*, kDxfRecordFiles> kRecordSuffixes{"._T0", "._T1", "._T2", "._T3"};

void close_and_delete(BFILE*& f, const std::string& name) {
    if (f) (void)bfclose(f);
    f = nullptr;
    if (file_exists(name)) (void)std::remove(name.c_str());
}

BFILE* out() { return g_dxf_el.out_file; }

// The text of the record just read; empty for a record of another data type.
const char* record_text() { return g_stream_datatype == 6 ? g_stream_string : ""; }

void copy_name(char (&dst)[kDxfLayerNameSize], const char* src) {
    dxf_copy_cut(dst, src, kDxfLayerNameSize);
}

// The entry of an exact name, hash first.
const DxfLayerEntry* find_by_name(const char* name) {
    int32_t h = DxfNameHash(name);
    for (const auto& e : g_dxf_layers.layers) {
        if (e->hash == h && std::strcmp(e->name, name) == 0) return e.get();
    }
    return nullptr;
}

// The entry whose definition gave exactly this text.
const DxfLayerEntry* find_by_raw(const char* raw) {
    for (const auto& e : g_dxf_layers.layers)
        if (e->name[0] && e->raw == raw) return e.get();
    return nullptr;
}

// base, or base with "_2", "_3" ... (cut to stay within 31 characters) when
// taken(name) says that another source has the name already. A caller whose
// names are never given back may keep *first: the suffixes below it were
// taken when it was found, so the search starts there.
template <typename Taken>
std::string unique_name(const std::string& base, Taken taken, int* first = nullptr) {
    if (!taken(base)) return base;
    for (int k = first && *first > 2 ? *first : 2;; ++k) {
        const std::string tail = "_" + std::to_string(k);
        std::string name =
            base.substr(0, std::min(base.size(), static_cast<size_t>(kDxfLayerNameSize - 1) - tail.size())) + tail;
        if (taken(name)) continue;
        if (first) *first = k;
        return name;
    }
}

// The key under which DxfSameName finds a name equal.
std::string folded(std::string_view name) {
    std::string f(name);
    for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
}

// The block of a structure already read, or null.
const BlockName* find_block(const char* stream_name) {
    const auto it = g_structs.by_stream.find(stream_name);
    return it == g_structs.by_stream.end() ? nullptr : &g_structs.blocks[it->second];
}

// The DXF name of a structure: cut and fixed as the player fixes block names,
// and kept apart from the name of every other structure.
std::string block_name_for(const char* stream_name) {
    if (const BlockName* b = find_block(stream_name)) return b->dxf;
    char fixed[kDxrNameSize];
    dxf_copy_cut(fixed, stream_name, kDxrNameSize);
    DxfFixName(fixed);
    const std::string base = fixed;
    auto taken = [](const std::string& n) { return g_structs.dxf_taken.count(folded(n)) != 0; };
    if (!taken(base)) return base;
    return unique_name(base, taken, &g_structs.next_suffix[folded(base)]);
}

// The whole "$INSTLAY" text when it is the one instlay holds cut; else instlay.
std::string insert_layer_text() {
    const DxfParamKeys& k = g_dxf_keys;
    if (k.instlay_text.compare(0, sizeof k.instlay - 1, k.instlay) == 0) return k.instlay_text;
    return k.instlay;
}

int begin_insert(DxrOp op) {
    DxfParamKeys& k = g_dxf_keys;
    if (k.instlay[0]) {
        char name[kDxfLayerNameSize];
        copy_name(name, k.instlay);
        DxfLayerName(name);
        if (std::strcmp(name, "0") != 0) {
            // The definition of that very text first: another name may read the same once fixed.
            const DxfLayerEntry* e = find_by_raw(insert_layer_text().c_str());
            if (e) copy_name(name, e->name);
            if (!e) e = find_by_name(name);
            if (e) {
                DxfLayerMarkUsed(e->number);
            } else {
                platform::message_box("BUG: insert layer not defined", name, platform::MsgIcon::Stop);
            }
        }
        if (DxrRecord(DXR_INSERT_LAYER).name(name).put(out())) return 1;
        k.instlay[0] = '\0';
        k.instlay_text.clear();
    }
    if (DxrRecord(DXR_LAYER).name("0").i32(1).put(out())) return 1;
    std::strcpy(g_dxf_layers.cur_name, "0");
    g_dxf_layers.cur_layer = 1;
    g_insert = {};
    g_insert.op = op;
    g_insert.open = true;
    return 0;
}

}  // namespace

int DxfLayerBit(int n) {
    if (n < -kDxfLayerBits / 2 || n >= kDxfLayerBits / 2) return -1;
    return n < 0 ? n + kDxfLayerBits : n;
}

void DxfLayerMarkUsed(int n) {
    int b = DxfLayerBit(n);
    if (b >= 0) g_dxf_layers.used.set(b);
}

DxfLayerEntry* DxfLayerFind(int n, int find_only) {
    auto& list = g_dxf_layers.layers;
    auto it = std::lower_bound(list.begin(), list.end(), n,
                               [](const std::unique_ptr<DxfLayerEntry>& e, int v) { return e->number < v; });
    if (it != list.end() && (*it)->number == n) return it->get();
    if (find_only) return nullptr;
    DxfLayerEntry* e = new (std::nothrow) DxfLayerEntry;
    if (!e) return nullptr;
    e->number = n;
    try {
        list.insert(it, std::unique_ptr<DxfLayerEntry>(e));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (g_dxf_keys.filter_layers == 0) DxfLayerMarkUsed(n);
    return e;
}

void DxfLayerFreeAll() { g_dxf_layers.layers.clear(); }

int32_t DxfNameHash(const char* name) {
    // Unsigned arithmetic: a long name must not overflow a signed sum.
    uint32_t h = 0;
    for (uint32_t i = 0; name && name[i]; ++i) {
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i]))) * (i + 1);
    }
    return static_cast<int32_t>(h);
}

void DxfLayerName(char* name) {
    if (std::strlen(name) > kDxfLayerNameSize - 1) name[kDxfLayerNameSize - 1] = '\0';
    for (char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool ok = c < 128 && (std::isalnum(c) || std::ispunct(c)) && !std::strchr("<>/\\\":;?*|=`", c);
        if (!ok) *p = '_';
    }
}

int DxfSameName(const char* a, const char* b) { return strcasecmp(a, b) == 0 ? 1 : 0; }

std::vector<std::pair<std::string, std::string>> DxfLayerRenames() {
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& e : g_dxf_layers.layers) {
        const int b = DxfLayerBit(e->number);
        if (!e->renamed || b < 0 || !g_dxf_layers.used.test(b)) continue;
        // Job layers of one name share their DXF layer and its one warning.
        bool told = false;
        for (const auto& r : renames) told = told || r.second == e->name;
        if (!told) renames.emplace_back(e->raw, e->name);
    }
    return renames;
}

std::vector<std::string> DxfBlockNames() {
    std::vector<std::string> names;
    for (const BlockName& b : g_structs.blocks) names.push_back(b.dxf);
    return names;
}

void DxfLayerDefLinetype(int value) {
    if (DxfLayerEntry* e = DxfLayerFind(g_dxf_el.def_layer, 1)) e->linetype = value;
}

void DxfLayerDefColour(int value) {
    if (DxfLayerEntry* e = DxfLayerFind(g_dxf_el.def_layer, 1)) e->colour = value;
}

void DxfLayerDefName(const char* text) {
    DxfLayerEntry* e = DxfLayerFind(g_dxf_el.def_layer, 1);
    if (!e) return;
    e->raw = text;
    if (const DxfLayerEntry* same = find_by_raw(text); same && same != e) {
        // Layers of one name are one DXF layer.
        copy_name(e->name, same->name);
        e->renamed = same->renamed;
    } else {
        char fixed[kDxfLayerNameSize];
        copy_name(fixed, text);
        DxfLayerName(fixed);
        e->name[0] = '\0';
        // A name that reads like another layer's only once fixed must stay apart from it.
        std::string name = unique_name(fixed, [e](const std::string& n) {
            for (const auto& other : g_dxf_layers.layers)
                if (other.get() != e && other->name[0] && DxfSameName(other->name, n.c_str())) return true;
            return false;
        });
        copy_name(e->name, name.c_str());
        e->renamed = name != fixed;
    }
    e->hash = DxfNameHash(e->name);
}

int DxfSetLayer() {
    int n = g_stream_count > 0 ? g_stream_int16[0] : 0;
    int m = n % (kDxfLayerBits / 2);
    const DxfLayerEntry* e = DxfLayerFind(m, 1);
    char name[kDxfLayerNameSize];
    if (e && e->name[0]) {
        copy_name(name, e->name);
    } else {
        std::snprintf(name, sizeof name, "%d", m);
    }
    copy_name(g_dxf_layers.cur_name, name);
    g_dxf_layers.cur_layer = n;
    return DxrRecord(DXR_LAYER).name(name).i32(n).put(out());
}

int DxfBeginStructure() {
    g_dxf_el.out_file = g_dxf_files.rec[1];
    char name[kDxrNameSize];
    const std::string dxf = block_name_for(record_text());
    try {
        if (!find_block(record_text())) {
            g_structs.blocks.push_back({record_text(), dxf});
            g_structs.by_stream.emplace(record_text(), g_structs.blocks.size() - 1);
            g_structs.dxf_taken.insert(folded(dxf));
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    dxf_copy_cut(name, dxf.c_str(), kDxrNameSize);
    DxfParamKeys& k = g_dxf_keys;
    if (k.xref[0]) {
        int r = DxrRecord(DXR_XREF_BLOCK).name(name).f64(0.0).f64(0.0).str(k.xref).put(out());
        k.xref[0] = '\0';
        return r;
    }
    return DxrRecord(DXR_BLOCK).name(name).f64(0.0).f64(0.0).put(out());
}

int DxfStructureName() {
    const char* name = record_text();
    DxfParamKeys& k = g_dxf_keys;
    bool top = std::strcmp(name, g_dxf_opts.top_name) == 0;
    if (!top && k.xblock[0] && k.xreftop[0] &&
        (g_structs.xrefs.empty() || std::strcmp(k.xreftop, g_dxf_opts.top_name) != 0)) {
        if (DxfXrefPush(k.xblock, k.xreftop)) return 1;
        top = std::strcmp(name, g_dxf_opts.top_name) == 0;
    }
    g_structs.in_top = top;
    if (top) {
        g_dxf_el.out_file = g_dxf_files.rec[2];
        return 0;
    }
    return DxfBeginStructure();
}

int DxfXrefPush(const char* path, const char* top) {
    XrefContext c;
    dxf_copy_cut(c.saved_top, g_dxf_opts.top_name, sizeof c.saved_top);
    c.dxf_name = change_ext(path, ".dxf");
    c.outer = g_dxf_files.rec;
    c.outer_out = g_dxf_el.out_file;
    std::array<BFILE*, kDxfRecordFiles> nested{};
    c.dxf = bfopen(c.dxf_name.c_str(), "w+b");
    bool ok = c.dxf != nullptr;
    for (int i = 0; i < kDxfRecordFiles && ok; ++i) {
        c.rec_names[i] = change_ext(path, kRecordSuffixes[i]);
        nested[i] = bfopen(c.rec_names[i].c_str(), "w+b");
        ok = nested[i] != nullptr;
        if (ok) (void)bfbuffer_writes(nested[i]);
    }
    if (ok) {
        try {
            g_structs.xrefs.push_back(c);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        for (int i = 0; i < kDxfRecordFiles; ++i) close_and_delete(nested[i], c.rec_names[i]);
        close_and_delete(c.dxf, c.dxf_name);
        return 1;
    }
    g_dxf_files.rec = nested;
    dxf_copy_cut(g_dxf_opts.top_name, top, sizeof g_dxf_opts.top_name);
    return DxfRecordFilesBegin();
}

int DxfXrefPop() {
    if (g_structs.xrefs.empty()) return 0;
    XrefContext c = g_structs.xrefs.back();
    g_structs.xrefs.pop_back();
    BFILE* outer_groups = g_dxf_group_file;
    g_dxf_group_file = g_dxf_files.rec[3];
    int failed = 0;
    for (int i = 0; i < 3 && !failed; ++i) failed = DxfPlayRecords(g_dxf_files.rec[i], c.dxf) != 0;
    g_dxf_group_file = outer_groups;
    for (int i = 0; i < kDxfRecordFiles; ++i) {
        if (g_debug_level) {
            (void)bfclose(g_dxf_files.rec[i]);
        } else {
            close_and_delete(g_dxf_files.rec[i], c.rec_names[i]);
        }
    }
    if (failed && !g_debug_level) {
        close_and_delete(c.dxf, c.dxf_name);
    } else {
        (void)bfclose(c.dxf);
    }
    g_dxf_files.rec = c.outer;
    g_dxf_el.out_file = c.outer_out;
    dxf_copy_cut(g_dxf_opts.top_name, c.saved_top, sizeof g_dxf_opts.top_name);
    return failed;
}

void DxfXrefAbortAll() {
    while (!g_structs.xrefs.empty()) {
        XrefContext& c = g_structs.xrefs.back();
        for (int i = 0; i < kDxfRecordFiles; ++i) close_and_delete(g_dxf_files.rec[i], c.rec_names[i]);
        close_and_delete(c.dxf, c.dxf_name);
        g_dxf_files.rec = c.outer;
        g_dxf_el.out_file = c.outer_out;
        dxf_copy_cut(g_dxf_opts.top_name, c.saved_top, sizeof g_dxf_opts.top_name);
        g_structs.xrefs.pop_back();
    }
    g_structs = {};
}

int DxfXrefDepth() { return static_cast<int>(g_structs.xrefs.size()); }

int DxfEndStructure() {
    if (g_structs.in_top) {
        // The top structure's ENDSTR writes nothing, unless it ends a nested output.
        g_structs.in_top = false;
        if (g_structs.xrefs.empty()) return 0;
        if (DxfRecordFilesEnd()) return 1;
        return DxfXrefPop();
    }
    if (g_dxf_el.out_file != g_dxf_files.rec[1]) return 0;
    int r = DxrRecord(DXR_ENDBLK).put(out());
    g_dxf_el.out_file = g_dxf_files.rec[2];
    return r;
}

int DxfBeginInsert() { return begin_insert(DXR_INSERT); }

int DxfBeginArrayInsert() { return begin_insert(DXR_INSERT_SCALED); }

int DxfPutBlockName() {
    const BlockName* b = find_block(record_text());
    dxf_copy_cut(g_insert.block, b ? b->dxf.c_str() : block_name_for(record_text()).c_str(), kDxrNameSize);
    return 0;
}

int DxfWriteInsert() {
    if (!g_insert.open) return 0;
    g_insert.open = false;
    const DxfElementState& el = g_dxf_el;
    const int32_t* p = dxf_points();
    int n = dxf_point_count();
    if (n < 1) return 0;
    DxrRecord r(g_insert.op);
    r.name(g_insert.block).f64(dxf_uu(p[0])).f64(dxf_uu(p[1])).f64(el.xscale).f64(el.yscale);
    if (g_insert.op == DXR_INSERT) return r.f64(el.angle).put(out());
    if (r.put(out())) return 1;

    int cols = el.columns > 0 ? el.columns : 1;
    int rows = el.rows > 0 ? el.rows : 1;
    double ax = 0, ay = 0, bx = 0, by = 0;
    if (n >= 3) {
        ax = dxf_uu(p[2]) - dxf_uu(p[0]);
        ay = dxf_uu(p[3]) - dxf_uu(p[1]);
        bx = dxf_uu(p[4]) - dxf_uu(p[0]);
        by = dxf_uu(p[5]) - dxf_uu(p[1]);
    }
    if (ax != 0.0 || by != 0.0) {
        double dir = 0.0;
        if (ax != 0.0) {
            (void)ang_atan2(ay, ax, dir);
        } else {
            (void)ang_atan2(bx, by, dir);
        }
        double rot = el.angle * M_PI / 180.0;
        double t = 0.0;
        if (ang_dir_diff(dir, rot) != 0 && ang_slope(rot, t) == 0) {
            ay = ax * t;
            bx = -t * by;
        }
    }
    ax /= cols;
    ay /= cols;
    bx /= rows;
    by /= rows;
    // The spacings are distances in the drawing: the points hold the magnification already.
    DxrRecord a(DXR_ARRAY);
    a.i32(el.rows).i32(el.columns).f64(el.angle);
    a.f64(std::hypot(ax, ay)).f64(std::hypot(bx, by));
    return a.put(out());
}

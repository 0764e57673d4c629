// Aperture table and the aperture-file loader: slots, keyed records, custom files, unit settings.
#include "gerber/apertures.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "gerber/numtext.h"
#include "run/runlog.h"
#include "services/bfile.h"
#include "services/paths.h"

// Slots below kMainSlots are addressed directly by D-number minus 10; from kKeyedFirst on, used
// records form one run sorted by ascending key and ended by the first free record, which
// FindAperture and InsertAperture both rely on.
std::array<Aperture, kApertureRecords> g_aperture_table;
std::array<unsigned char, kFlashEmittedSlots> g_flash_emitted;
FlashBlockNames g_flash_names;
std::unique_ptr<CustomFile> g_custom_files;
double g_apt_scale = 1.0;
std::string g_apt_job_dir;
// Defaults until ReadApertureFile derives all three from g_dec_digits and g_apt_scale.
double g_db_unit = 0.00001;
double g_load_file_to_db = 10.0;
double g_load_scale = 1.0;
double g_thermal_bar = 0.015;
// Left unchanged by ReadApertureFile when FLASH matches no row of its table, unlike g_fill_mode,
// which falls back to 2.
int g_flash_blocks = 1;
int g_fill_mode = 2;

namespace {

void clear_custom_files() {
    // Unlinked one by one so that a long list never recurses.
    while (g_custom_files) g_custom_files = std::move(g_custom_files->next);
}

// True when split_path finds a directory part, so bare file names can be joined with a base
// directory while given paths stay as they are.
bool has_dir(const std::string& path) {
    std::string dir;
    split_path(path, &dir, nullptr);
    return !dir.empty();
}

// Decimal text scaled by g_dec_scale; sizes and offsets from code lines pass through here before
// rounding.
double to_file_units(const char* text) { return ParseDecimal(text) * static_cast<double>(g_dec_scale); }

// A size in both forms: rounded in the record's int32 field, exact for drawing. A custom
// aperture's file id and orientation stand there too, whole: what draws reads them as sizes.
void set_size(int32_t* rounded, double* exact, double v) {
    *exact = v;
    *rounded = RoundHalfAway(v);
}

// Runs before every code line because keyword lines between code lines may set MACFILE again; a
// bare name is joined with the job file's directory, a path with a directory is kept.
void join_macfile() {
    std::string mac = AptValue(kAptMacFile);
    if (!mac.empty() && !has_dir(mac)) {
        std::string joined = make_path(g_apt_job_dir, mac);
        // The keyword holds 259 characters; a longer join would name another file.
        if (joined.size() <= static_cast<std::size_t>(kAptValueMax)) SetAptValue(kAptMacFile, joined.c_str());
    }
}

// Closes the gap a keyed record leaves when its line is passed over after all.
void drop_if_free(Aperture* rec) {
    // Only a keyed record still marked free is removed: the used records after it move down one
    // place and the last one is reset, so the keyed run stays gapless. Example: key 5 at 9992, a
    // free record at 9993 and key 9 at 9994 leave key 9 at 9993. A main slot is simply left free.
    if (!rec || rec->shape != kShapeFree) return;
    std::size_t i = static_cast<std::size_t>(rec - g_aperture_table.data());
    if (i < static_cast<std::size_t>(kKeyedFirst)) return;
    for (; i + 1 < g_aperture_table.size() && g_aperture_table[i + 1].shape != kShapeFree; ++i)
        g_aperture_table[i] = std::move(g_aperture_table[i + 1]);
    g_aperture_table[i] = Aperture{};
}

void fill_record(Aperture* rec, bool keyed, int32_t index, const DcodeDef& def);

// One code line into its record; lines that do not fit are passed over.
void load_code_line() {
    const int32_t number = AptLineNumber();
    const bool acode = AptLineIsACode() != 0;
    // Numbers below 10 map to no slot; D10 is slot 0.
    if (number < 10) return;  // index below 0
    const int32_t index = number - 10;
    // The built-in filled area and void keep their slots: a region drawn with a
    // replaced one would lose its fill.
    if (!acode && (index == kFilledAreaIndex || index == kVoidIndex)) {
        log_warning("Reserved dcode: " + std::to_string(number) + ", its definition is ignored.");
        return;
    }
    // Parsed before a keyed record is made, so a rejected line leaves no gap in the keyed run.
    DcodeDef def;
    if (ParseDcodeLine(&def) != 0) return;
    Aperture* rec;
    bool keyed = false;
    // A-codes, and D-codes from kKeyedFirst + 10 on, go to the keyed region; an A-code's key is
    // its negated index, so A12 gets key -2 and sorts ahead of every keyed D-code.
    if (index >= kKeyedFirst || acode) {
        rec = InsertAperture(acode ? -index : index);
        if (!rec) return;
        keyed = true;
    } else {
        rec = &g_aperture_table[static_cast<std::size_t>(index)];
    }
    // A redefinition replaces the earlier record as a whole.
    const int32_t key = rec->key;
    *rec = Aperture{};
    // The key set by InsertAperture survives the reset, and the shape stays free until
    // fill_record's last steps, so a failing custom-file line can still drop the record.
    rec->key = key;
    fill_record(rec, keyed, index, def);
}

// Fills the reset record from the parsed line. A custom shape stores a custom-file id in size_x;
// an '@' line instead makes the record a pointer and puts the file on a separate image record
// keyed -(index + 1000), so D15 with "@3" gives image key -1005.
void fill_record(Aperture* rec, bool keyed, int32_t index, const DcodeDef& def) {
    const int shape = ApertureShapeIndex(def.shape);
    const bool named = def.kind[0] != 'd';
    // The tool text is "T" plus digits, so the number is read from its second character: "T05"
    // gives 5.
    const int32_t tool_code = def.tool ? ParseInt32(def.tool + 1) : 0;
    if (keyed && shape != kShapeCustom && def.tool) rec->tool_flag = 1;
    rec->name = named ? def.size : "";
    int32_t final_shape = shape;
    if (shape == kShapeCustom) {
        const char* d1 = def.dim1;
        // An empty or "-" first dimension leaves a pointer record with no custom file and no
        // sizes.
        if (!d1 || !d1[0] || std::strcmp(d1, "-") == 0) {
            final_shape = kShapePointer;
        } else if (d1[0] == '@') {
            final_shape = kShapePointer;
            rec->shape = kShapePointer;  // set now: the insert below may move records
            const int32_t self_key = rec->key;
            // An image key beyond 32 bits has no record, like a full keyed region.
            if (index > INT32_MAX - 1000) return;
            // InsertAperture would hand out a record that is still free, so rec's shape had to be
            // set first or the image could land in rec's own slot.
            Aperture* img = InsertAperture(-(index + 1000));
            if (!img) return;
            const int32_t img_key = img->key;
            *img = Aperture{};
            img->key = img_key;
            img->shape = kShapeCustom;
            img->tool_number = -1;
            img->use_flags = 0;
            img->tool_code = 0;
            img->tool_size = 0.0;
            img->name = named ? def.size : "";
            const int32_t orientation = def.tool ? tool_code : 0;
            // The start offset is the number written after '@'.
            const int32_t start = ParseInt32(d1 + 1);
            // A key offset of -1 makes AddCustomFile add a new entry rather than reuse a matching
            // one.
            const int32_t id = AddCustomFile(AptValue(kAptMacFile), -1, orientation, start);
            // On failure the image record is freed and the gap closed; rec stays a pointer record.
            if (id < 0) {
                img->shape = kShapeFree;
                drop_if_free(img);
                return;
            }
            // size_x carries the file id and size_y the second dimension in file units.
            set_size(&img->size_x, &img->exact_x, id);
            set_size(&img->size_y, &img->exact_y, to_file_units(def.dim2 ? def.dim2 : ""));
            // rec may have moved when it was keyed: find it again.
            if (keyed) rec = FindAperture(self_key);
            if (!rec) return;
        } else {
            std::string path = d1;
            const char* cdir = AptValue(kAptCustomDir);
            // A bare name is looked up in CUSTOMDIR when that is set.
            if (!has_dir(path) && cdir[0]) path = make_path(cdir, path);
            const int32_t key_offset = ParseInt32(def.dim2 ? def.dim2 : "");
            const int32_t orientation = def.tool ? tool_code : 0;
            // Orientation goes into size_y before the file is added; size_x gets the file id only
            // on success.
            set_size(&rec->size_y, &rec->exact_y, orientation);
            const int32_t id = AddCustomFile(path.c_str(), key_offset, orientation, 0);
            if (id < 0) {
                drop_if_free(rec);
                return;
            }
            set_size(&rec->size_x, &rec->exact_x, id);
            // Once a custom file is added, an unset CUSTOMDIR becomes ".", so later bare names are
            // joined with it.
            if (!cdir[0]) SetAptValue(kAptCustomDir, ".");
        }
    } else if (shape == kShapePoex || shape == kShapePoin) {
        rec->size_x = rec->size_y = 0;
    } else {
        // Sizes are taken as exact as the file gives them; only the int32 fields are rounded.
        double x = to_file_units(def.dim1), y = to_file_units(def.dim2), s3 = 0.0;
        if (shape == kShapeThermal) {
            // A thermal's second dimension may list "y,s3,s4": with a comma and a y that is
            // nonzero and differs from x, s3 comes from the second field and size_4 from the third
            // times 10, rounded.
            const char* comma = std::strchr(def.dim2, ',');
            if (comma && y != 0.0 && y != x) {
                s3 = to_file_units(comma + 1);
                const char* second = std::strchr(comma + 1, ',');
                rec->size_4 = second ? RoundHalfAway(ParseDecimal(second + 1) * 10.0) : 0;
            } else {
                // Otherwise fixed ratios of x apply: x of 0.1 gives y 0.065 and s3 0.025.
                y = 0.65 * x;
                s3 = 0.25 * x;
                rec->size_4 = 0;
            }
        }
        // The largest size goes to x: a donut of 0.04 and 0.06 becomes x 0.06, y 0.04; a thermal
        // also swaps a larger s3 into x, leaving y and s3 in no fixed order.
        if (shape == kShapeDonut || shape == kShapeThmsq || shape == kShapeThermal) {
            if (x < y) std::swap(x, y);
            if (shape == kShapeThermal && x < s3) std::swap(x, s3);
        }
        if (shape == kShapeRound || shape == kShapeSquare || shape == kShapeTarget || shape == kShapeOctagon) y = x;
        set_size(&rec->size_x, &rec->exact_x, x);
        set_size(&rec->size_y, &rec->exact_y, y);
        set_size(&rec->size_3, &rec->exact_3, s3);
    }
    // The shape is written last, so a line that returned early above leaves the record free or,
    // for '@' lines, a pointer; use_flags 0 clears the flashed and drawn bits.
    rec->shape = final_shape;
    rec->tool_number = -1;
    rec->use_flags = 0;
    if (def.tool) {
        rec->tool_code = tool_code;
        // The tool size is scaled by g_apt_scale; a missing size text counts as 0.
        rec->tool_size = (def.tool_size_text ? ParseDecimal(def.tool_size_text) : 0.0) * g_apt_scale;
    } else {
        rec->tool_code = 0;
        rec->tool_size = 0.0;
    }
}

}  // namespace

// Empties the custom-file list, every record, the flash-emitted marks and all flash-block names;
// always returns 1.
int InitApertureTable() {
    clear_custom_files();
    for (Aperture& a : g_aperture_table) a = Aperture{};
    g_flash_emitted.fill(0);
    g_flash_names = FlashBlockNames{};
    return 1;
}

// Releases name storage and marks every record free; keys, third and fourth sizes and tool codes
// stay, but FindAperture stops at the first free keyed record.
void FreeApertureTable() {
    for (Aperture& a : g_aperture_table) {
        a.name.clear();
        a.name.shrink_to_fit();
        a.shape = kShapeFree;
        a.size_x = a.size_y = 0;
        a.exact_x = a.exact_y = 0.0;
        a.tool_number = -1;
        a.use_flags = 0;
    }
}

// Example: "pad.1" becomes "PAD_1"; bytes at or above 0x80 become '_' as well.
std::string FlashNameForm(const std::string& name) {
    std::string f = name.substr(0, kFlashNameMax);
    for (char& c : f) {
        const unsigned char u = static_cast<unsigned char>(c);
        c = std::isalnum(u) && u < 0x80 ? static_cast<char>(std::toupper(u)) : (c == '-' || c == '$') ? c : '_';
    }
    return f;
}

namespace {

// True for "TOP", "$TOP$TOP$" and "SR_" followed by one or more digits only: "SR_12" counts, "SR_"
// and "SR_1A" do not.
bool own_structure_name(const std::string& form) {
    if (form == "TOP" || form == "$TOP$TOP$") return true;
    if (form.size() < 4 || form.compare(0, 3, "SR_") != 0) return false;
    for (std::size_t i = 3; i < form.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(form[i]))) return false;
    return true;
}

// Compared in folded form, so "pad" counts as taken when "PAD" already is.
bool name_free(const std::string& name) {
    const std::string form = FlashNameForm(name);
    return !own_structure_name(form) && g_flash_names.taken.count(form) == 0;
}

}  // namespace

// Main-slot keys go through the pointer vector, which stays empty until the first main-slot name
// is given; other keys use the map. The stored pointers stay valid as the map grows, since
// unordered_map does not move its elements on rehash.
const std::string* AssignedFlashBlockName(int32_t key) {
    if (key >= 0 && key < kMainSlots) {
        const auto& slots = g_flash_names.main_slots;
        return slots.empty() ? nullptr : slots[static_cast<std::size_t>(key)];
    }
    auto found = g_flash_names.by_key.find(key);
    return found == g_flash_names.by_key.end() ? nullptr : &found->second;
}

// Each key is named once; later calls return the first name whatever base they pass.
const std::string& AssignFlashBlockName(int32_t key, const std::string& base) {
    auto found = g_flash_names.by_key.find(key);
    if (found != g_flash_names.by_key.end()) return found->second;
    std::string name = base.substr(0, kFlashNameMax);
    // On a clash suffixes are tried from "_2" upward, cutting base so the name stays within 31
    // characters: a taken 31-character base becomes its first 29 characters plus "_2".
    for (int n = 2; !name_free(name); ++n) {
        const std::string suffix = "_" + std::to_string(n);
        name = base.substr(0, kFlashNameMax - suffix.size()) + suffix;
    }
    // Recorded in folded form so later names that differ only in case or punctuation count as
    // taken.
    g_flash_names.taken.insert(FlashNameForm(name));
    const std::string& given = g_flash_names.by_key.emplace(key, std::move(name)).first->second;
    if (key >= 0 && key < kMainSlots) {
        auto& slots = g_flash_names.main_slots;
        // The vector is sized once, then each slot points at the map's copy of the name.
        if (slots.empty()) slots.assign(kMainSlots, nullptr);
        slots[static_cast<std::size_t>(key)] = &given;
    }
    return given;
}

// Keys rise along the run, so the scan stops at a greater key or at the first free record: with
// keys 3, 7 and 9, looking for 5 stops at 7.
Aperture* FindAperture(int32_t key) {
    for (int i = kKeyedFirst; i < kApertureRecords; ++i) {
        Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
        if (a.shape == kShapeFree) return nullptr;
        if (a.key == key) return &a;
        if (a.key > key) return nullptr;
    }
    return nullptr;
}

// Returns an existing record unchanged, else a fresh record whose shape is still free; callers
// must set a shape before the next insert, as a free record ends the run. A key below some used
// key opens its place by shifting records up to the first free one, which moves records other
// pointers may hold. Null when no free record is left.
Aperture* InsertAperture(int32_t key) {
    for (int i = kKeyedFirst; i < kApertureRecords; ++i) {
        Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
        if (a.shape != kShapeFree && a.key == key) return &a;
        if (a.shape == kShapeFree) {
            a = Aperture{};
            a.key = key;
            return &a;
        }
        if (a.key > key) {
            int j = i + 1;
            while (j < kApertureRecords && g_aperture_table[static_cast<std::size_t>(j)].shape != kShapeFree) ++j;
            if (j >= kApertureRecords) return nullptr;
            for (int k = j; k > i; --k)
                g_aperture_table[static_cast<std::size_t>(k)] = std::move(g_aperture_table[static_cast<std::size_t>(k - 1)]);
            a = Aperture{};
            a.key = key;
            return &a;
        }
    }
    return nullptr;
}

int32_t AddCustomFile(const char* path, int32_t key_offset, int32_t orientation, int32_t start_offset) {
    const char* p = path ? path : "";
    // A key offset of -1 never reuses an entry and stores 0; otherwise an entry with the same path
    // and orientation is returned, its key offset replaced when the new one is nonzero.
    if (key_offset != -1) {
        // Linux paths are case-sensitive: the same file has the same spelling.
        for (CustomFile* e = g_custom_files.get(); e; e = e->next.get()) {
            if (e->path == p && e->orientation == orientation) {
                if (key_offset != 0) e->key_offset = key_offset;
                return e->id;
            }
        }
    }
    std::unique_ptr<CustomFile> e(new (std::nothrow) CustomFile);
    if (!e) return -1;
    e->path = p;
    e->key_offset = key_offset == -1 ? 0 : key_offset;
    e->orientation = orientation;
    e->start_offset = start_offset;
    // Ids count up from 1 and each new entry goes to the head, keeping the list in descending id
    // order; a null path is stored as empty text.
    e->id = g_custom_files ? g_custom_files->id + 1 : 1;
    e->next = std::move(g_custom_files);
    g_custom_files = std::move(e);
    return g_custom_files->id;
}

// Relies on the descending order: with ids 4, 3, 2, 1 a search for 5 stops at the head.
CustomFile* FindCustomFile(int32_t id) {
    for (CustomFile* e = g_custom_files.get(); e; e = e->next.get()) {
        if (e->id == id) return e;
        if (e->id < id) return nullptr;
    }
    return nullptr;
}

// Negative shapes, regions and custom records are skipped; custom records hold a file id and
// orientation in their size fields. Integer sizes are rounded again from their rounded values
// while exact sizes scale unrounded: 100 to mm gives 2540. size_4 is not converted.
void ConvertApertureUnits(int to_mm) {
    const double f = to_mm ? 25.4 : 1.0 / 25.4;
    for (Aperture& a : g_aperture_table) {
        if (a.shape < 0 || a.shape == kShapePoex || a.shape == kShapePoin || a.shape == kShapeCustom) continue;
        a.size_x = RoundHalfAway(a.size_x * f);
        a.size_y = RoundHalfAway(a.size_y * f);
        a.exact_x *= f;
        a.exact_y *= f;
        if (a.shape == kShapeThermal) {
            a.size_3 = RoundHalfAway(a.size_3 * f);
            a.exact_3 *= f;
        }
    }
}

// Reads the file twice. The first pass only sets keywords, calling the header reader until it
// reaches the end, so settings from anywhere in the file, including after code lines, are in force
// before any code line loads. Returns 1 when the file cannot be opened.
int ReadApertureFile(const char* path) {
    BfilePtr f(path ? bfopen(path, "rt") : nullptr);
    if (!f) return 1;
    ResetApertureFileKeywords();
    while (ReadApertureFileHeader(f.get()) != -1) {
    }
    // FORMAT was validated against the reader's formats, so sizes, coordinates
    // and the database unit below all follow this one format.
    (void)SetCoordinateFormat(AptValue(kAptFormat));
    const int zm = AptZeroMode();
    // Zero mode 0 leaves the current mode as it was.
    if (zm != 0) SetZeroMode(zm);
    SetDefaultQuadrantMode(AptValue(kAptCirang));
    // Contour-text values convert into the job's unit, not always into inch.
    SetDefaultUnits(AptValue(kAptUnits));
    (void)bfrewind(f.get());

    // The filled-area and void slots are always regions; load_code_line refuses D lines aimed at
    // them.
    for (int i : {kFilledAreaIndex, kVoidIndex}) {
        Aperture& a = g_aperture_table[static_cast<std::size_t>(i)];
        a.shape = i == kFilledAreaIndex ? kShapePoex : kShapePoin;
        a.name.clear();
        a.size_x = a.size_y = 0;
        a.exact_x = a.exact_y = 0.0;
        a.tool_code = 0;
        a.tool_size = 0.0;
    }
    join_macfile();
    // The second pass starts from the keyword values the whole file left and updates them as
    // keyword lines recur; each 0 return hands one code line to load_code_line.
    while (ReadApertureFileHeader(f.get()) == 0) {
        join_macfile();
        load_code_line();
    }
    f.reset();

    g_load_scale = g_apt_scale;
    g_thermal_bar = kThermalBarUnits * g_apt_scale;
    // g_db_unit starts at 0.1 divided by 10 once per g_dec_digits, then both values shift one
    // decade per power of ten up to g_apt_scale: with 4 digits and scale 100, g_db_unit goes from
    // 0.00001 to 0.001 and g_load_file_to_db from 1000 to 10.
    g_db_unit = 0.1;
    for (int i = 0; i < g_dec_digits; ++i) g_db_unit /= 10.0;
    g_load_file_to_db = 10.0 * g_apt_scale;
    for (double d = 10.0; d <= g_apt_scale; d *= 10.0) {
        g_db_unit *= 10.0;
        g_load_file_to_db /= 10.0;
    }
    // Absolute and quadrant defaults are applied from the final keyword values.
    SetDefaultAbsolute(AptValue(kAptAbsolute));
    SetDefaultQuadrantMode(AptValue(kAptCirang));

    // FLASH must equal a row's value exactly; with no match g_fill_mode keeps 2 and g_flash_blocks
    // its earlier value.
    g_fill_mode = 2;
    const char* flash = AptValue(kAptFlash);
    struct FlashRow {
        const char* value;
        int blocks;
        int fill;
    };
    static constexpr FlashRow kFlashRows[] = {{"off", 0, 1}, {"tff", 0, 0}, {"on", 1, 1}, {"on2", 1, 0}};
    for (const FlashRow& r : kFlashRows) {
        if (std::strcmp(flash, r.value) == 0) {
            g_flash_blocks = r.blocks;
            g_fill_mode = r.fill;
        }
    }
    return 0;
}

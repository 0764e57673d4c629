// Per-file translation: opens and closes the stream around the entries, sets the unit factors, writes the scan report.
#include "gerber/translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>

#include "gerber/apertures.h"
#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "gerber/interp.h"
#include "gerber/polygons.h"
#include "gerber/limits.h"
#include "platform/files.h"
#include "run/layers.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "services/numfmt.h"
#include "services/paths.h"
#include "stream/writer.h"

// The one instance that the header's g_ reference aliases bind to. Because they refer to its
// members, resetting it by assignment resets every alias at once.
TranslateState g_translate;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string file_part(const std::string& path) {
    std::string name;
    split_path(path, nullptr, &name);
    return name;
}

// The report is written under a fresh name and takes its own only when the run
// succeeds, so a failed run never leaves half a report in place of the last one.
// A link at the report's name stops the run (0 or ERR_WRITE).
int write_scan_head() {
    (void)ScanReportEnd(false);
    // The call just above drops any temporary report still open from an earlier run, so at most
    // one temporary exists at a time.
    if (own_link_refused(kScanReportName)) return ERR_WRITE;
    int fd = create_temp_file_beside(kScanReportName, g_translate.scan_temp);
    // When fdopen fails, the descriptor is closed and the temporary unlinked. scan_temp is then
    // cleared, so a later ScanReportEnd finds nothing to finish and returns 0.
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        if (!g_translate.scan_temp.empty()) ::unlink(g_translate.scan_temp.c_str());
        g_translate.scan_temp.clear();
        return ERR_WRITE;
    }
    // From here scan_file owns the stream: ScanReportEnd releases and closes it, or ScanCloser
    // closes it when the state is reset.
    g_translate.scan_file.reset(f);
    const std::string stars(79, '*');
    std::fprintf(f, "%s\r\n  G E R B E R   F I L E S   I N F O R M A T I O N\r\n%s\r\n\r\n", stars.c_str(),
                 stars.c_str());
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_mon counts from 0, hence the + 1.
    std::fprintf(f, "Date/Time:\t%d-%d-%d ", t.tm_mon + 1, t.tm_mday, t.tm_year);
    char clock[48];
    // %2d pads with spaces and the loop turns every space into '0': 9:05:03 prints " 9: 5: 3:00",
    // which becomes "09:05:03:00".
    std::snprintf(clock, sizeof clock, "%2d:%2d:%2d:00\n", t.tm_hour, t.tm_min, t.tm_sec);
    for (char* c = clock; *c; ++c)
        if (*c == ' ') *c = '0';
    std::fputs(clock, f);
    return 0;
}

// The byte length of the current entry: it runs to the next entry's offset, or to the file's end
// when there is no next entry. Example: a 5000-byte file whose last entry starts at 1200 gives
// 3800.
long long image_length(const std::string& gerber_path) {
    long long end = g_next_entry_offset;
    if (end <= 0) {
        struct stat st {};
        end = ::stat(gerber_path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    }
    return end - g_entry_offset;
}

// Lines are written only while a report is open, but the file box is reset either way, so each
// entry's extents start empty.
void write_scan_lines(const std::string& gerber_path) {
    std::FILE* f = g_translate.scan_file.get();
    if (f) {
        const char* units = AptValue(kAptUnits);
        char a[64], b[64];
        std::fprintf(f, "Gerber File:\t%s  (%lld bytes)\r\n", gerber_path.c_str(), image_length(gerber_path));
        std::fprintf(f, "  Gerber units:\t%s\r\n", units);
        std::fprintf(f, "  Extents Min:\t(%s,%s) %s\r\n", fmt_double(g_file_extents.min_x, 1e-10, a, sizeof a),
                     fmt_double(g_file_extents.min_y, 1e-10, b, sizeof b), units);
        std::fprintf(f, "  Extents Max:\t(%s,%s) %s\r\n\r\n", fmt_double(g_file_extents.max_x, 1e-10, a, sizeof a),
                     fmt_double(g_file_extents.max_y, 1e-10, b, sizeof b), units);
    }
    ResetExtents(&g_file_extents);
}

// The layer name of an entry's definition: the job's name, else the file name up to its first '.'.
std::string layer_def_name(int slot, const std::string& path) {
    // Entries past the layer slots get an empty name.
    if (slot >= kLayerSlots) return {};
    std::string name = layer_name(slot);
    if (!name.empty()) return name;
    name = file_part(path);
    std::size_t dot = name.find('.');
    // "top.gbr" gives "top", and "a.b.c" gives "a".
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Library header, layer definitions, header parameters and "TOP"; 0 or 21.
int open_stream(const std::string& stream_path) {
    g_stream_mode = 0;
    g_stream_path_saved = stream_path;
    std::string unit = AptValue(kAptUnits);
    // The unit from the aperture file is upper-cased for the library header, e.g. "mm" becomes
    // "MM".
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (StreamOpenLibrary(stream_path.c_str(), unit.c_str(), g_db_unit) != 0) return ERR_WRITE;
    if (StreamParameter("$TOPSTR$", kParamString, "TOP") != 0) return ERR_WRITE;
    int i = 0;
    // One layer definition per input entry, numbered from 1 in list order. Only entries inside the
    // layer slots get a colour; later ones get 0.
    for (const InputEntry* e = g_input_list; e; e = e->next, ++i) {
        const int colour = i < kLayerSlots ? layer_color(i) : 0;
        if (StreamLayerDef(i + 1, 0, colour, layer_def_name(i, e->path)) != 0) return ERR_WRITE;
    }
    // Sine and cosine are worked out once per stream from degrees. 90 gives class -1, sine 1 and a
    // cosine of about 6e-17.
    g_rotation_class = RotationClass(g_rotation_deg);
    const double rad = g_rotation_deg / 180.0 * kPi;
    g_rotation_sin = std::sin(rad);
    g_rotation_cos = std::cos(rad);
    if (WriteHeaderParams(stream_path.c_str()) != 0) return ERR_WRITE;
    // The TOP structure is begun last, after every library-level record has been written.
    if (StreamBeginStructure("TOP") != 0) return ERR_WRITE;
    return 0;
}

void abandon_stream() {
    // A negative StreamLevel means no stream is open, so nothing is closed.
    if (StreamLevel() >= 0) (void)StreamCloseAll();
}

void free_path_block() {
    // Both raw pointers into the block are cleared with it, so nothing is left pointing into freed
    // memory.
    g_translate.path_block.reset();
    g_path_buffer = nullptr;
    g_path_copy = nullptr;
    FreePolygonBuffers();
}

// early: set when the entry ends before its image is read (the error name stays).
int translate_entry(const std::string& stream_path, const std::string& gerber_path, const std::string& layer_text,
                    bool* early) {
    // Only the run's first entry starts the scan report and empties the three run boxes.
    if (g_layer_index == g_first_entry) {
        if (g_scan_mode && write_scan_head() != 0) {
            *early = true;
            g_error_name = kScanReportName;
            return ERR_WRITE;
        }
        ResetExtents(&g_extents);
        ResetExtents(&g_file_extents);
        ResetExtents(&g_drawn_extents);
    }
    // One allocation holds the path buffer, and the copy area begins kPathBufferInts integers in.
    g_translate.path_block.reset(new (std::nothrow) int32_t[kPathBlockInts]);
    if (!g_translate.path_block) {
        *early = true;
        abandon_stream();
        return ERR_MEMORY;
    }
    g_path_buffer = g_translate.path_block.get();
    g_path_copy = g_path_buffer + kPathBufferInts;

    SetContinueFlag(g_entry_offset);
    // The reader's window runs from this entry's offset to the next entry's, or has no limit (-1)
    // for a file's last entry.
    SetReadLimit(g_next_entry_offset > 0 ? g_next_entry_offset : -1);
    // Each image, a further one of a file too, starts with no repeat, none to re-open and no
    // parameter change pending: a %SR or %LP that stood last before the M02 of the image before
    // belongs to that image.
    g_sr_active = 0;
    g_sr_reopen = 0;
    ResetParamChanges();
    // On an open failure the stream may already hold earlier entries, so it is abandoned along
    // with the input and the block.
    int r = OpenGerberInput(gerber_path.c_str(), 0);
    if (r != 0) {
        *early = true;
        ReportGerberOpenError(r, gerber_path.c_str());
        CloseGerberInput();
        free_path_block();
        abandon_stream();
        return r;
    }
    const std::string name = file_part(gerber_path);
    (void)progress_show("Scanning gerber file:", name.c_str(), "0%");
    (void)SetCoordinateFormat(AptValue(kAptFormat));
    RestoreZeroMode();
    g_file_to_db = g_load_file_to_db;
    // Example: a scale of 1 and a decimal scale of 10000 give 0.0001 user units per file unit.
    g_file_to_user = g_scale / static_cast<double>(g_dec_scale);

    // Only the first entry opens the stream; later entries add to the same TOP structure. r is 0
    // at this point.
    if (g_layer_index == g_first_entry) r = open_stream(stream_path);
    if (r == 0 && StreamLevel() >= 0 &&
        StreamParameter("$INSTLAY", kParamString, layer_def_name(g_layer_index, gerber_path).c_str()) != 0)
        r = ERR_WRITE;
    if (r == 0) r = InterpretGerberFile(layer_text.c_str());
    if (r == 0) ReportLayerWarnings(layer_def_name(g_layer_index, gerber_path));

    // A failure closes the stream, but the progress, the freeing of the block and the scan lines
    // still follow.
    if (r != 0) abandon_stream();
    (void)progress_show(nullptr, nullptr, "100%");
    free_path_block();
    if (g_scan_mode) write_scan_lines(gerber_path);
    if (g_next_entry_offset <= 0) {
        // After a file's last entry the key base moves to (index + 2) * 1000, worked in 64 bits
        // and clamped to INT32_MAX. Index 3 gives 5000.
        const long long base = (static_cast<long long>(g_layer_index) + 2) * 1000;
        g_pointer_key_base = base > INT32_MAX ? INT32_MAX : static_cast<int32_t>(base);
    }
    CloseGerberInput();
    return r;
}

int finish_library() {
    int r = 0;
    // StreamRestore runs even when the redirect or the parameter failed, so the redirect never
    // outlives this call. The structure is ended only when both succeeded.
    if (StreamRedirect(1) != 0) r = ERR_WRITE;
    const int one = 1;
    if (r == 0 && StreamParameter("$TOP$TOP$", kParamInt16, &one) != 0) r = ERR_WRITE;
    StreamRestore();
    if (r == 0 && StreamEndStructure() != 0) r = ERR_WRITE;
    return r;
}

}  // namespace

int ScanReportEnd(bool keep) {
    TranslateState& t = g_translate;
    // With no temporary there is nothing to end: 0.
    if (t.scan_temp.empty()) return 0;
    std::FILE* f = t.scan_file.release();
    bool ok = f && std::ferror(f) == 0;
    // fclose is evaluated before ok, so the stream is always closed, even after a write error. ok
    // then needs both no error and a clean close.
    ok = (f && std::fclose(f) == 0) && ok;
    int r = 0;
    if (keep) {
        // rename never follows a link at the target: a link planted meanwhile is replaced, not written through.
        if (!ok || platform::rename_file(t.scan_temp.c_str(), kScanReportName) != 0) r = ERR_WRITE;
    }
    // The temporary is removed whenever the report is dropped or could not take the final name.
    if (!keep || r != 0) ::unlink(t.scan_temp.c_str());
    t.scan_temp.clear();
    return r;
}

void ResetExtents(Extents* e) {
    // An empty box: the first point added sets both its minimum and its maximum.
    e->min_x = e->min_y = DBL_MAX;
    e->max_x = e->max_y = -DBL_MAX;
}

void RotateAlways(double* x, double* y) {
    // A counter-clockwise turn for a positive angle. At 90 degrees, (1, 0) becomes about (0, 1).
    const double px = *x, py = *y;
    *x = px * g_rotation_cos - py * g_rotation_sin;
    *y = px * g_rotation_sin + py * g_rotation_cos;
}

void RotateGlobal(double* x, double* y) {
    if (!g_translate.rotation_held) RotateAlways(x, y);
}

// The rotation is held only when references can carry it; otherwise RotateGlobal keeps turning
// points directly.
void HoldRotation(int held) { g_translate.rotation_held = held && RotationCarried() ? 1 : 0; }

double HeldRotationAngle() { return g_translate.rotation_held ? -g_rotation_deg : 0.0; }

// The reference writers drop an angle below 0.01 degrees.
bool RotationCarried() { return std::fabs(g_rotation_deg) >= 0.01; }

int RotationClass(double degrees) {
    // Angles are compared as given, within 1e-7 degrees. 90.00000005 gives -1 and 45 gives 0.
    auto near = [degrees](double a) { return std::fabs(degrees - a) <= 1e-7; };
    if (near(90.0) || near(-90.0)) return -1;
    if (near(0.0) || near(180.0) || near(-180.0)) return 1;
    return 0;
}

void RestoreZeroMode() { SetZeroMode(AptZeroMode()); }

int InterpretGerberFile(const char* layer_text) { return InterpretGerber(GPoint{}, 0, layer_text); }

const std::string& MakeFlashBlockName(int32_t key, const char* custom_name) {
    // Called for every flash: the name is made once, then only looked up.
    if (const std::string* known = AssignedFlashBlockName(key)) return *known;
    char base[40];
    // A custom name is cut to 31 characters.
    if (custom_name && custom_name[0])
        std::snprintf(base, sizeof base, "%.31s", custom_name);
    else if (key < 0)
        std::snprintf(base, sizeof base, "F_A%lld", 10LL - key);
    else
        std::snprintf(base, sizeof base, "F_%03lld", static_cast<long long>(key) + 10);
    // One name per aperture for the run: every layer's reference finds the one block.
    return AssignFlashBlockName(key, base);
}

int TranslateGerberFile(const std::string& stream_path, const std::string& gerber_path,
                        const std::string& layer_text, std::string& error_name) {
    // Use indices are cleared for every aperture on every entry and pass.
    for (Aperture& a : g_aperture_table) a.use_index = 0;
    int r = 0;
    if (g_layer_index >= 0) {
        bool early = false;
        r = translate_entry(stream_path, gerber_path, layer_text, &early);
        // An early end returns before error_name is set. The name recorded in g_error_name then
        // stands.
        if (early) return r;
    } else if (g_layer_index == kPassLimits) {
        if (WriteLimitsAndFlashBlocks() != 0) r = ERR_WRITE;
    } else if (g_layer_index == kPassFinish) {
        r = finish_library();
    }
    if (g_layer_index < 0) {
        if (r != 0)
            abandon_stream();
        else if (g_layer_index == kPassFinish && StreamEndLibrary() != 0) {
            r = ERR_WRITE;
            abandon_stream();
        }
    }
    // Every other outcome names the stream file saved by open_stream.
    error_name = g_stream_path_saved;
    return r;
}

// RS-274X pre-pass: rewrites the layer files the reader cannot take and has the converter turn the job.
#include "shell/prepass.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "gerber/blocks.h"
#include "platform/ini.h"
#include "platform/siblings.h"
#include "platform/signals.h"
#include "rewrite/fendrak.h"
#include "run/progress.h"
#include "services/bfile.h"
#include "services/numfmt.h"
#include "services/paths.h"
#include "services/process.h"
#include "shell/driver.h"
#include "shell/entry.h"
#include "shell/jobfile.h"
#include "shell/options.h"

PrepassState g_prepass;

namespace {

constexpr const char* kRewriteExt = "_kvelt_rw.rvx";
constexpr const char* kConvJobExt = "_kvelt_rw.job";
constexpr long kLockPollNanos = 20 * 1000 * 1000;
// The converter's own job lists up to 1024 sections "Layer<n>".
constexpr int kConvLayersValueSize = 16384;
constexpr int kAptLineSize = 260;
constexpr int kAptWords = 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string name_of(const std::string& path) {
    std::string name;
    split_path(path, nullptr, &name);
    return name;
}

std::string dir_of(const std::string& path) {
    std::string dir;
    split_path(path, &dir, nullptr);
    return dir;
}

void remove_file(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

// The value of the first run of digits in a section name, saturating past the
// table; -1 without a digit.
int section_number(std::string_view section) {
    std::size_t i = 0;
    while (i < section.size() && (section[i] < '0' || section[i] > '9')) ++i;
    if (i == section.size()) return -1;
    int n = 0;
    for (; i < section.size() && section[i] >= '0' && section[i] <= '9'; ++i)
        if (n <= kPrepassSlots) n = n * 10 + (section[i] - '0');
    return n;
}

// Reads the two digit characters after the first 'X' (or 'Y') of a format statement.
struct AxisDigits {
    char letter;
    int seen = 0;  // 0 before the letter, then 1, 2, 3 once both digits are in
    int whole = 0;
    int decimals = 0;

    void feed(char c) {
        if (seen == 0) {
            if (c == letter) seen = 1;
        } else if (seen == 1) {
            whole = c - '0';
            seen = 2;
        } else if (seen == 2) {
            decimals = c - '0';
            seen = 3;
        }
    }
    // An axis whose digits the statement does not hold asks for nothing.
    bool needs_rewrite() const { return seen == 3 && (decimals < 1 || decimals > 6 || whole + decimals > 8); }
};

// One format statement from its 'F' up to the next '*'.
struct FsStatement {
    bool open = false;
    bool done = false;
    AxisDigits x{'X'};
    AxisDigits y{'Y'};

    void start() { open = true; }
    void feed(char c) {
        if (!open || done) return;
        if (c == '*') {
            done = true;
            return;
        }
        x.feed(c);
        y.feed(c);
    }
    bool found() const { return open; }
    bool needs_rewrite() const { return x.needs_rewrite() || y.needs_rewrite(); }
};

// Beside a rewritten file, its extension ending in 'l' for 'x' (in its case): where its lines
// come from in the layer file, which the converter names so, not the copy.
std::string lines_path_of(const std::string& rewritten) {
    std::string path = rewritten;
    path.back() = path.back() == 'X' ? 'L' : 'l';
    return path;
}

// The rewritten file's name for slot i. A user's file or an earlier slot's
// rewritten file of that name must survive (layers "board.GTL" and
// "board.GBL" share one), so the layer number then goes into the name.
// Empty when that name is taken too.
std::string rewrite_path_for(int i) {
    const std::string& file = g_prepass_slots[i].file;
    auto taken_one = [i](const std::string& path) {
        if (is_directory(path) || names_same_file(path, g_job_path) || names_same_file(path, g_apt_path)) return true;
        for (int k = 0; k < kPrepassSlots; ++k) {
            const Rs274xSlot& s = g_prepass_slots[k];
            if (s.file.empty()) continue;
            if (names_same_file(path, s.file)) return true;
            if (k < i && s.rewritten && path == s.rewritten_path) return true;
        }
        return false;
    };
    auto taken = [&taken_one](const std::string& path) { return taken_one(path) || taken_one(lines_path_of(path)); };
    std::string path = make_path(g_job_dir, name_of(change_ext(file, kRewriteExt)));
    if (!taken(path)) return path;
    path = make_path(g_job_dir, name_of(change_ext(file, "_" + std::to_string(i + 1) + kRewriteExt)));
    return taken(path) ? std::string() : path;
}

int fail(const std::string& why) {
    g_prepass.failure = why;
    return kPrepassFailed;
}

// Without its file the layer would be read unconverted: a drawing of the wrong
// size and apertures that pass for success. kPrepassFailed.
int cannot_write(const std::string& path, int err, const std::string& layer_file) {
    std::string dir = dir_of(path);
    if (dir.empty()) dir = ".";
    std::string advice;
    switch (err) {
    case EACCES: case EPERM: case EROFS:
        advice = " Make the directory " + dir + " writable, or run the job on a copy in a writable directory.";
        break;
    case EFBIG: advice = " The file-size limit (ulimit -f) stops the write: raise it, or run the job without it."; break;
    case ENOSPC: case EDQUOT: advice = " Make room on the disk of the directory " + dir + "."; break;
    default: break;
    }
    return fail("The RS-274X pre-pass cannot write " + path + " (" + std::strerror(err) + "), so " + layer_file +
                " cannot be converted." + advice);
}

// 0, or kPrepassFailed when the utility could not write the rewritten file.
int rewrite_slot(int i) {
    Rs274xSlot& slot = g_prepass_slots[i];
    ++g_prepass_count;
    slot.rewritten_path = rewrite_path_for(i);
    if (slot.rewritten_path.empty()) {
        --g_prepass_count;
        return 0;
    }
    const std::string lines = lines_path_of(slot.rewritten_path);
    if (file_exists(slot.rewritten_path)) remove_file(slot.rewritten_path);
    if (file_exists(lines)) remove_file(lines);
    // A file named "-x.gbr" is a file to the utility, not an option.
    std::string input = slot.file[0] == '-' ? "./" + slot.file : slot.file;
    std::string texts[6] = {"ostavrin", input, "-silent", "-fmt:auto", "-rewrite:" + slot.rewritten_path,
                            "-lines:" + lines};
    char* argv[7] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(), texts[4].data(),
                     texts[5].data(), nullptr};
    (void)fendrak_main(6, argv);  // the output file tells, or why it could not be written
    if (fendrak_output_error() != 0) {
        --g_prepass_count;
        remove_file(lines);
        return cannot_write(slot.rewritten_path, fendrak_output_error(), slot.file);
    }
    if (file_exists(slot.rewritten_path)) {
        slot.rewritten = 1;
    } else {
        --g_prepass_count;
        remove_file(lines);
    }
    return 0;
}

bool has_ranges(const std::string& file) {
    for (const Rs274xSlot& s : g_prepass_slots)
        if (s.offset > 0 && s.file == file) return true;
    return false;
}

// Where the image of slot i ends: the next image of its file that the job
// names, as the converter cuts them; -1 for the end of the file.
std::int32_t image_end(int i) {
    const Rs274xSlot& slot = g_prepass_slots[i];
    std::int32_t end = -1;
    for (const Rs274xSlot& s : g_prepass_slots)
        if (s.file == slot.file && s.offset > slot.offset && (end < 0 || s.offset < end)) end = s.offset;
    return end;
}

// The converter runs in the job file's directory: a path relative to ours
// must still name the same file there.
std::string for_converter(const std::string& path) {
    if (g_job_dir.empty() || g_job_dir[0] == '/' || path.empty() || path[0] == '/') return path;
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    return ec ? path : make_path(cwd, path);
}

// The user's job, aperture and layer files are never the converter's to write.
bool clashes_with_user_file(const std::string& path) {
    if (names_same_file(path, g_job_path) || names_same_file(path, g_apt_path)) return true;
    for (const Rs274xSlot& s : g_prepass_slots)
        if (!s.file.empty() && names_same_file(path, s.file)) return true;
    return false;
}

// 0 when every line of the list was written and the file closed; else the errno value.
int write_list_file(const std::string& path, std::string& first_file) {
    int fd = open_own_file(path, O_RDWR | O_CREAT | O_TRUNC);
    FilePtr f(fd >= 0 ? ::fdopen(fd, "w+") : nullptr);
    if (!f) {
        int err = errno != 0 ? errno : EIO;
        if (fd >= 0) ::close(fd);
        return err;
    }
    g_prepass.list_path = path;
    bool ok = true;
    for (int i = 0; i < kPrepassSlots; ++i) {
        const Rs274xSlot& s = g_prepass_slots[i];
        if (s.file.empty()) continue;
        std::string listed = s.rewritten ? s.rewritten_path : s.file;
        if (first_file.empty()) first_file = listed;
        listed = for_converter(listed);
        ok = ok && std::fprintf(f.get(), "%s,%d,%ld\n", listed.c_str(), i + 1, static_cast<long>(s.offset)) > 0;
    }
    ok = std::fclose(f.release()) == 0 && ok;
    return ok ? 0 : (errno != 0 ? errno : EIO);
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// What the converter may have made in the job directory: its data files, and
// its temporary files when it was stopped. The lock keeps other runs out of
// the directory meanwhile, so every new file of its naming is this run's.
bool converter_naming(const std::string& name) {
    return name.rfind(".kelbrun-", 0) == 0 || name.find("_kvelt_rw") != std::string::npos ||
           name.find("_KVELT_RW") != std::string::npos;
}

void note_converter_files(const std::set<std::string>& before) {
    for (const std::string& name : names_in(g_job_dir)) {
        std::string path = make_path(g_job_dir, name);
        if (before.count(name) == 0 && converter_naming(name) && !clashes_with_user_file(path) &&
            path != g_prepass.conv_job_path && path != g_prepass.conv_apt_path && path != g_prepass.list_path)
            g_prepass.conv_data_files.push_back(path);
    }
}

// The converter's job names each listed image's data file in the section
// "Layer<number>"; 0 when it was read.
int read_converter_job(const std::string& job) {
    if (!file_exists(job)) return 1;
    platform::Profile profile = platform::load_profile(job);
    std::string layers = platform::profile_string(profile, "General", "layers", "", kConvLayersValueSize);
    for (const std::string& section : layer_sections(layers)) {
        int n = section_number(section);
        std::string value = job_layer_value(profile, section);
        std::size_t c = value.find(',');
        std::string file = c == std::string::npos ? std::string() : value.substr(c + 1);
        if (n >= 1 && n <= kPrepassSlots && !file.empty() && file.find('@') == std::string::npos) {
            if (dir_of(file).empty()) file = make_path(g_job_dir, file);
            Rs274xSlot& slot = g_prepass_slots[n - 1];
            if (!slot.file.empty() && regular_file(file) && !clashes_with_user_file(file)) slot.converted = file;
        }
    }
    return 0;
}

// Takes the pending Cancel into g_cancel (the dialog's way when there is one).
bool cancelled() {
    if (!platform::interrupt_pending() && !g_cancel) return false;
    (void)progress_show(nullptr, nullptr, nullptr);
    return g_cancel != 0;
}

// Runs that share a job directory take turns from the first rewrite to the
// clean-up: their pre-pass files have the same names. 0, or kPrepassCancelled.
int lock_job_dir() {
    int fd = ::open(g_job_dir.empty() ? "." : g_job_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;  // nothing to lock on: go on as a single run would
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (cancelled()) {
            ::close(fd);
            return kPrepassCancelled;
        }
        struct timespec ts = {0, kLockPollNanos};
        ::nanosleep(&ts, nullptr);
    }
    g_prepass.lock_fd = fd;
    return 0;
}

std::string six_decimals(double v) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%f", v);
    if (n >= 0 && n < static_cast<int>(sizeof buf)) return buf;
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%f", v);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

}  // namespace

int rs274x_prepare() {
    g_prepass = {};
    if (!file_exists(make_path(g_module_dir, platform::kConverterName)) ||
        !file_exists(make_path(g_module_dir, platform::kPolygonLibName)))
        return kPrepassGoOn;
    (void)read_rs274x_layers();
    if (g_prepass.refused) return kPrepassGoOn;  // the job reader names the file
    std::array<bool, kPrepassSlots> needs{};
    bool any = false;
    for (int i = 0; i < kPrepassSlots; ++i) {
        const Rs274xSlot& s = g_prepass_slots[i];
        // A panel's later image may say a format of its own that the reader cannot take.
        needs[i] = !s.file.empty() && fs_needs_rewrite(s.file, s.offset, image_end(i)) == 1;
        any = any || needs[i];
    }
    if (!any) return kPrepassGoOn;
    // The converter takes the whole job but knows only the apertures its files
    // define: a layer that draws with the aperture file's would come out wrong.
    for (const Rs274xSlot& s : g_prepass_slots) {
        if (s.file.empty() || s.offset != 0) continue;
        const std::string layer = s.layer_name.empty() ? "" : " (layer " + s.layer_name + ")";
        if (contour_text_file(s.file))
            return fail("Layer file " + s.file + layer +
                        " holds contour text, which the converter that this job needs does not read. Translate "
                        "that layer in a job of its own.");
        if (needs_user_apertures(s.file) == 0) continue;
        return fail("Layer file " + s.file + layer +
                    " draws with D-codes that only the aperture file defines, but this job needs the converter, "
                    "which knows only the apertures a file defines itself. Translate that layer in a job of its "
                    "own, or add its format and apertures to the file (%FS, %MO, %ADD).");
    }
    if (lock_job_dir() != 0 || cancelled()) return kPrepassCancelled;
    for (int i = 0; i < kPrepassSlots; ++i) {
        // Range references count bytes of the file as it stands: the
        // converter takes such a file unrewritten, image by image.
        if (!needs[i] || has_ranges(g_prepass_slots[i].file)) continue;
        if (rewrite_slot(i) != 0) return kPrepassFailed;
        if (cancelled()) return kPrepassCancelled;
    }
    // A file the utility leaves as it stands (one that defines no aperture, say)
    // still has a format the reader cannot take: the converter reads it as it is.
    return rs274x_convert();
}

int read_rs274x_layers() {
    for (Rs274xSlot& s : g_prepass_slots) s = {};
    platform::Profile job = platform::load_profile(g_job_path);
    const std::string layers = job_layers_value(job).value;
    if (layers.empty()) return 0;
    // The images in job order, walked as the job reader walks them, then numbered.
    struct Image {
        std::string file, name;
        std::int32_t offset;
        int wanted;  // the digits of the section name, or -1
    };
    std::vector<Image> images;
    std::string base;  // the file range references point into
    bool base_lacks_data = false;
    auto add = [&images](const std::string& file, const std::string& name, std::int32_t offset, int wanted) {
        for (const Image& im : images)
            if (im.file == file && im.offset == offset) return;
        if (images.size() < static_cast<std::size_t>(kPrepassSlots)) images.push_back({file, name, offset, wanted});
    };
    for (const std::string& section : layer_sections(layers)) {
        std::string value = job_layer_value(job, section);
        std::size_t c = value.find(',');
        if (c != std::string::npos) {
            std::string file = value.substr(c + 1);
            std::string name = value.substr(0, c);
            int wanted = section_number(section);
            if (is_range_text(file)) {
                std::int32_t offset = range_offset(file);
                if (!base.empty() && !base_lacks_data && offset > 0) add(base, name, offset, wanted);
            } else if (!file.empty() && file[0] != '@') {
                if (dir_of(file).empty()) file = make_path(g_job_dir, file);
                if (file.size() > static_cast<std::size_t>(kEntryPathMax) || special_file(file)) {
                    g_prepass.refused = true;
                    return 0;
                }
                base = file;
                // A drill file, say: nothing to convert, and the engine leaves it out with a warning.
                base_lacks_data = lacks_gerber_data(file);
                if (regular_file(file) && !base_lacks_data) add(file, name, 0, wanted);
            }
        }
    }
    // A section's own number where it is free; the lowest free one otherwise.
    std::vector<int> number(images.size(), 0);
    std::array<bool, kPrepassSlots + 1> taken{};
    for (std::size_t k = 0; k < images.size(); ++k) {
        int n = images[k].wanted;
        if (n >= 1 && n <= kPrepassSlots && !taken[n]) taken[n] = true, number[k] = n;
    }
    int next = 1;
    for (std::size_t k = 0; k < images.size(); ++k) {
        if (number[k] != 0) continue;
        while (taken[next]) ++next;
        taken[next] = true;
        number[k] = next;
    }
    for (std::size_t k = 0; k < images.size(); ++k)
        g_prepass_slots[number[k] - 1] = {images[k].file, images[k].offset, images[k].name, "", 0, ""};
    return static_cast<int>(images.size());
}

int fs_needs_rewrite(const std::string& path, std::int32_t start, std::int32_t end) {
    BfilePtr f(bfopen(path.c_str(), "r"));
    if (!f || bfsize(f.get()) < 0) return 0;
    if (start > 0 && bfseek(f.get(), start, 0) != 0) return 0;
    std::int64_t left = end >= 0 ? std::max<std::int64_t>(0, static_cast<std::int64_t>(end) - start) : INT64_MAX;
    // Only graphic characters count, upper-cased; the first "%FS" wins over the first "*FS".
    FsStatement percent, star;
    char prev2 = 0, prev1 = 0;
    char buf[kBfileBufferSize];
    int n;
    while (left > 0 && (n = bfread(f.get(), buf, static_cast<int>(std::min<std::int64_t>(left, sizeof buf)))) > 0) {
        left -= n;
        // Outside a statement only an 'F' can start one: the bytes up to the
        // next F are skipped, keeping the last graphic one before it.
        const char* upper = nullptr;
        const char* lower = nullptr;
        int k = 0;
        while (k < n) {
            bool idle = !(percent.open && !percent.done) && !(star.open && !star.done) && prev1 != 'F';
            if (idle) {
                if (!upper || upper < buf + k) upper = static_cast<const char*>(std::memchr(buf + k, 'F', n - k));
                if (!lower || lower < buf + k) lower = static_cast<const char*>(std::memchr(buf + k, 'f', n - k));
                if (!upper) upper = buf + n;
                if (!lower) lower = buf + n;
                int to = static_cast<int>((upper < lower ? upper : lower) - buf);
                for (int j = to - 1; j >= k; --j) {
                    if (buf[j] > ' ' && buf[j] <= '~') {
                        prev1 = buf[j];
                        break;
                    }
                }
                k = to;
                if (k >= n) break;
            }
            char c = buf[k++];
            if (c <= ' ' || c > '~') continue;
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            percent.feed(c);
            star.feed(c);
            if (percent.done) return percent.needs_rewrite() ? 1 : 0;
            if (prev1 == 'F' && c == 'S') {
                if (prev2 == '%' && !percent.found()) percent.start();
                if (prev2 == '*' && !star.found()) star.start();
            }
            prev2 = prev1;
            prev1 = c;
        }
    }
    if (percent.found()) return percent.needs_rewrite() ? 1 : 0;
    if (star.found()) return star.needs_rewrite() ? 1 : 0;
    return 0;
}

int needs_user_apertures(const std::string& path) {
    // The file's words as the engine's reader takes them, comments and parameter
    // blocks skipped by its rules; a data block counts once its '*' is read, as
    // every reader drops an unfinished one.
    struct Seen {
        bool format = false, selects = false, coordinates = false, apertures = false;
        bool block_selects = false, block_coordinates = false;
    } seen;
    GerberWordFn note = [](const GerberWord& w, void* ctx) -> int {
        Seen& s = *static_cast<Seen*>(ctx);
        switch (w.token) {
        case kTokParam:
            if (w.len >= 2 && w.text[0] == 'F' && w.text[1] == 'S') s.format = true;
            if (w.len >= 2 && w.text[0] == 'A' && w.text[1] == 'D') s.apertures = true;
            return s.apertures ? 1 : 0;  // the file defines its apertures
        case kTokD:
            if (w.value >= 10) s.block_selects = true;
            return 0;
        case kTokX:
        case kTokY:
            s.block_coordinates = true;
            return 0;
        case kTokBlockEnd:
            if (w.value != '*') return 0;
            s.selects = s.selects || s.block_selects;
            s.coordinates = s.coordinates || s.block_coordinates;
            s.block_selects = s.block_coordinates = false;
            return 0;
        default:
            return 0;
        }
    };
    if (WalkGerberWords(path.c_str(), note, &seen) != 0 || seen.apertures) return 0;
    return seen.selects || (seen.coordinates && !seen.format) ? 1 : 0;
}

void read_conv_params(const std::string& apt_path) {
    g_conv_arcres = 9.0;
    g_conv_arcsag = 0.0;
    g_conv_tunit = "inch";
    BfilePtr f(bfopen(apt_path.c_str(), "rb"));
    if (!f) return;
    g_conv_tunit.clear();
    char line[kAptLineSize];
    char* words[kAptWords];
    while (bfgetline(line, sizeof line, f.get())) {
        if (split_words(line, words, kAptWords) < 2) continue;
        std::string_view key = words[0];
        if (key == "APTUNITS") {
            if (g_conv_tunit.empty()) g_conv_tunit = words[1];
        } else if (key == "ARCRES") {
            g_conv_arcres = parse_decimal(words[1]);
        } else if (key == "ARCSAG") {
            g_conv_arcsag = parse_decimal(words[1]);
        } else if (key == "TUNIT") {
            g_conv_tunit = words[1];
        }
    }
}

std::vector<std::string> converter_args(const std::string& first_file, const std::string& apt, const std::string& job,
                                        const std::string& list) {
    return {for_converter(first_file),  "-apt",   for_converter(apt),         "-job",
            for_converter(job),         "-lst",   for_converter(list),        "-arcres",
            six_decimals(g_conv_arcres), "-arcsag", six_decimals(g_conv_arcsag), "-tunit",
            g_conv_tunit};
}

int rs274x_convert() {
    std::string converter = make_exe_path(g_module_dir, platform::kConverterName);
    std::string job = change_ext(g_job_path, kConvJobExt);
    std::string apt = change_ext(job, ".apt");
    std::string list = change_ext(job, ".lst");
    if (clashes_with_user_file(job) || clashes_with_user_file(apt) || clashes_with_user_file(list)) return kPrepassGoOn;

    std::string first_file;
    if (int err = write_list_file(list, first_file); err != 0) {
        // A short list would convert part of the job as if it were all of it.
        remove_file(list);
        g_prepass.list_path.clear();
        return cannot_write(list, err, "the job " + g_job_path);
    }
    read_conv_params(g_apt_path);

    // A converter that writes nothing must not leave an earlier run's files to be read.
    remove_file(job);
    remove_file(apt);
    g_prepass.conv_job_path = job;
    g_prepass.conv_apt_path = apt;
    std::set<std::string> before = names_in(g_job_dir);
    int exit_code = 0, signal = 0;
    int r = run_process(nullptr, converter, g_job_dir, converter_args(first_file, apt, job, list), &exit_code, true,
                        nullptr, &signal);
    note_converter_files(before);
    if (cancelled()) return kPrepassCancelled;
    if (r != 1) return kPrepassGoOn;
    // Whatever its exit code, the converter has had its say; but one that a
    // signal ended has not run to its end.
    g_prepass.switched = true;
    if (signal != 0) return fail("The converter " + converter + " ended by signal " + std::to_string(signal) + ".");
    if (read_converter_job(job) != 0) return fail("The converter " + converter + " wrote no job file " + job + "; its own message says why.");
    g_apt_path = apt;
    if (!g_debug_level) {
        remove_file(list);
        g_prepass.list_path.clear();
    }
    return kPrepassGoOn;
}

int prepass_layer_file(const std::string& file, std::int32_t offset, std::string* path) {
    *path = file;
    if (!g_prepass.switched || file.empty()) return 0;
    bool listed = false;
    for (const Rs274xSlot& s : g_prepass_slots) {
        if (s.file != file) continue;
        listed = true;
        if (s.offset != offset) continue;
        if (s.converted.empty()) return 1;
        *path = s.converted;
        return 0;
    }
    // An image of a converted file that was not listed has no data of its own.
    return listed ? 1 : 0;
}

const std::string& prepass_user_file(const std::string& path) {
    if (g_prepass.switched)
        for (const Rs274xSlot& s : g_prepass_slots)
            if (s.offset == 0 && !s.converted.empty() && s.converted == path) return s.file;
    return path;
}

namespace {

void remove_prepass_files() {
    if (!g_debug_level) {
        for (Rs274xSlot& s : g_prepass_slots) {
            if (s.rewritten) {
                remove_file(s.rewritten_path);
                remove_file(lines_path_of(s.rewritten_path));
            }
            s.rewritten = 0;
        }
        // Whatever the converter left, also when it was stopped or failed.
        for (const std::string& data : g_prepass.conv_data_files) remove_file(data);
        remove_file(g_prepass.conv_job_path);
        remove_file(g_prepass.conv_apt_path);
        // Left when the converter could not be started.
        remove_file(g_prepass.list_path);
    }
    g_prepass.conv_data_files.clear();
    g_prepass.conv_job_path.clear();
    g_prepass.conv_apt_path.clear();
    g_prepass.list_path.clear();
    g_prepass.switched = false;
    g_prepass_count = 0;
    if (g_prepass.lock_fd >= 0) ::close(g_prepass.lock_fd);  // closing unlocks
    g_prepass.lock_fd = -1;
}

}  // namespace

void cleanup_temp_files() { remove_prepass_files(); }

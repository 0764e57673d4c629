// RS-274X pre-pass: rewrites the layer files the reader cannot take and has the converter turn the job.
#include "shell/prepass.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "platform/ini.h"
#include "platform/siblings.h"
#include "rewrite/fendrak.h"
#include "services/bfile.h"
#include "services/numfmt.h"
#include "services/paths.h"
#include "services/process.h"
#include "shell/driver.h"
#include "shell/entry.h"
#include "shell/options.h"

PrepassState g_prepass;

namespace {

constexpr const char* kRewriteExt = "_kvelt_rw.rvx";
constexpr const char* kConvJobExt = "_kvelt_rw.job";
constexpr int kLayersValueSize = 16384;
constexpr int kConvJobValueSize = 512;  // the job reader's size for "layer"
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

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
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

// The rewritten file's name for slot i. A user's file or an earlier slot's
// rewritten file of that name must survive (layers "board.GTL" and
// "board.GBL" share one), so the layer number then goes into the name.
// Empty when that name is taken too.
std::string rewrite_path_for(int i) {
    const std::string& file = g_prepass_slots[i].file;
    auto taken = [i](const std::string& path) {
        if (is_directory(path) || same_file(path, g_job_path) || same_file(path, g_apt_path)) return true;
        for (int k = 0; k < kPrepassSlots; ++k) {
            const Rs274xSlot& s = g_prepass_slots[k];
            if (s.file.empty()) continue;
            if (same_file(path, s.file)) return true;
            if (k < i && s.rewritten && path == s.rewritten_path) return true;
        }
        return false;
    };
    std::string path = make_path(g_job_dir, name_of(change_ext(file, kRewriteExt)));
    if (!taken(path)) return path;
    path = make_path(g_job_dir, name_of(change_ext(file, "_" + std::to_string(i + 1) + kRewriteExt)));
    return taken(path) ? std::string() : path;
}

void rewrite_slot(int i) {
    Rs274xSlot& slot = g_prepass_slots[i];
    ++g_prepass_count;
    slot.rewritten_path = rewrite_path_for(i);
    if (slot.rewritten_path.empty()) {
        --g_prepass_count;
        return;
    }
    if (file_exists(slot.rewritten_path)) remove_file(slot.rewritten_path);
    std::string texts[5] = {"ostavrin", slot.file, "-silent", "-fmt:auto", "-rewrite:" + slot.rewritten_path};
    char* argv[6] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(), texts[4].data(), nullptr};
    (void)fendrak_main(5, argv);  // only the output file tells
    if (file_exists(slot.rewritten_path)) {
        slot.rewritten = 1;
    } else {
        --g_prepass_count;
    }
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
    if (same_file(path, g_job_path) || same_file(path, g_apt_path)) return true;
    for (const Rs274xSlot& s : g_prepass_slots)
        if (!s.file.empty() && same_file(path, s.file)) return true;
    return false;
}

// 0 when every line of the list was written and the file closed.
int write_list_file(const std::string& path, std::string& first_file) {
    FilePtr f(std::fopen(path.c_str(), "w+"));
    if (!f) return 1;
    g_prepass.list_path = path;
    bool ok = true;
    for (int i = 0; i < kPrepassSlots; ++i) {
        const Rs274xSlot& s = g_prepass_slots[i];
        if (s.file.empty()) continue;
        std::string listed = s.rewritten ? s.rewritten_path : s.file;
        if (first_file.empty()) first_file = listed;
        listed = for_converter(listed);
        ok = ok && std::fprintf(f.get(), "%s,%d,0\n", listed.c_str(), i + 1) > 0;
    }
    ok = std::fclose(f.release()) == 0 && ok;
    return ok ? 0 : 1;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// The data files that the converter's job names in the job directory and that
// were not there before it ran: those are ours to remove.
void note_converter_data(const std::string& job, const std::set<std::string>& before) {
    platform::Profile profile = platform::load_profile(job);
    std::string layers = platform::profile_string(profile, "General", "layers", "", kLayersValueSize);
    std::size_t start = 0;
    while (!layers.empty()) {
        std::size_t comma = layers.find(',', start);
        std::string section = layers.substr(start, comma == std::string::npos ? comma : comma - start);
        std::string value = platform::profile_string(profile, section, "layer", "", kConvJobValueSize);
        std::size_t c = value.find(',');
        std::string file = c == std::string::npos ? std::string() : value.substr(c + 1);
        if (!file.empty() && file.find('@') == std::string::npos) {
            if (dir_of(file).empty()) file = make_path(g_job_dir, file);
            if (dir_of(file) == g_job_dir && before.count(name_of(file)) == 0 && file_exists(file) &&
                !clashes_with_user_file(file))
                g_prepass.conv_data_files.push_back(file);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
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

void rs274x_prepare() {
    g_prepass = {};
    if (!file_exists(make_path(g_module_dir, platform::kConverterName)) ||
        !file_exists(make_path(g_module_dir, platform::kPolygonLibName)))
        return;
    (void)read_rs274x_layers();
    for (int i = 0; i < kPrepassSlots; ++i)
        if (!g_prepass_slots[i].file.empty() && fs_needs_rewrite(g_prepass_slots[i].file) == 1) rewrite_slot(i);
    if (g_prepass_count > 0) rs274x_convert();
}

int read_rs274x_layers() {
    for (Rs274xSlot& s : g_prepass_slots) s = {};
    platform::Profile job = platform::load_profile(g_job_path);
    std::string layers = platform::profile_string(job, "General", "layers", "", kLayersValueSize);
    if (layers.empty()) return 0;
    int count = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = layers.find(',', start);
        std::string section = layers.substr(start, comma == std::string::npos ? comma : comma - start);
        int n = section_number(section);
        // One character more than a slot holds shows a value that would be cut.
        std::string value = n < 0 ? std::string() : platform::profile_string(job, section, "layer", "", kSlotSourceMax + 2);
        std::size_t c = value.find(',');
        if (c != std::string::npos && value.size() <= static_cast<std::size_t>(kSlotSourceMax)) {
            std::string file = value.substr(c + 1);
            if (!file.empty() && file.rfind("@<", 0) != 0) {
                if (dir_of(file).empty()) file = make_path(g_job_dir, file);
                if (file_exists(file) && !is_directory(file) && n >= 1 && n <= kPrepassSlots) {
                    g_prepass_slots[n - 1] = {file, value.substr(0, c), "", 0};
                    ++count;
                }
            }
        }
        if (comma == std::string::npos) return count;
        start = comma + 1;
    }
}

int fs_needs_rewrite(const std::string& path) {
    BfilePtr f(bfopen(path.c_str(), "r"));
    if (!f || bfsize(f.get()) < 0) return 0;
    // Only graphic characters count, upper-cased; the first "%FS" wins over the first "*FS".
    FsStatement percent, star;
    char prev2 = 0, prev1 = 0;
    char buf[kBfileBufferSize];
    int n;
    while ((n = bfread(f.get(), buf, sizeof buf)) > 0) {
        for (int k = 0; k < n; ++k) {
            char c = buf[k];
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

void rs274x_convert() {
    std::string converter = make_exe_path(g_module_dir, platform::kConverterName);
    std::string job = change_ext(g_job_path, kConvJobExt);
    std::string apt = change_ext(job, ".apt");
    std::string list = change_ext(job, ".lst");
    if (clashes_with_user_file(job) || clashes_with_user_file(apt) || clashes_with_user_file(list)) return;

    std::string first_file;
    if (write_list_file(list, first_file) != 0) {
        // A short list would convert part of the job as if it were all of it.
        remove_file(list);
        g_prepass.list_path.clear();
        return;
    }
    read_conv_params(g_apt_path);

    // A converter that writes nothing must not leave an earlier run's files to be read.
    remove_file(job);
    remove_file(apt);
    std::set<std::string> before = names_in(g_job_dir);
    int exit_code = 0;
    int r = run_process(nullptr, converter, g_job_dir, converter_args(first_file, apt, job, list), &exit_code, true);
    if (r != 1) return;

    // Whatever its exit code, the converter has had its say.
    g_prepass.switched = true;
    g_prepass.conv_job_path = job;
    g_prepass.conv_apt_path = apt;
    note_converter_data(job, before);
    g_job_path = job;
    g_apt_path = apt;
    if (!g_debug_level) {
        remove_file(list);
        g_prepass.list_path.clear();
    }
}

namespace {

void remove_prepass_files() {
    if (g_debug_level) return;
    if (g_prepass_count > 0) {
        for (Rs274xSlot& s : g_prepass_slots) {
            if (s.rewritten) remove_file(s.rewritten_path);
            s.rewritten = 0;
        }
        if (g_prepass.switched) {
            for (const std::string& data : g_prepass.conv_data_files) remove_file(data);
            remove_file(g_prepass.conv_job_path);
            remove_file(g_prepass.conv_apt_path);
        }
    }
    // Left when the converter could not be started.
    remove_file(g_prepass.list_path);
    g_prepass.conv_data_files.clear();
    g_prepass.list_path.clear();
    g_prepass.switched = false;
    g_prepass_count = 0;
}

}  // namespace

void cleanup_temp_files() { remove_prepass_files(); }

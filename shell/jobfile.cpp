// Job file reader: layer sections into the layer tables, their files into the input list.
#include "shell/jobfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/ini.h"
#include "run/options.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "services/paths.h"
#include "shell/clipfile.h"

LayerFileFn g_layer_file_for = [](const std::string& file, std::int32_t, std::string* path) {
    *path = file;
    return 0;
};

namespace {

struct ColourText {
    const char* text;
    int number;
};
constexpr std::array<ColourText, 7> kColourTexts{{
    {"255,0,0", 1},
    {"255,255,0", 2},
    {"0,255,0", 3},
    {"0,255,255", 4},
    {"0,0,255", 5},
    {"255,0,255", 6},
    {"255,255,255", 7},
}};

bool equals_no_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lo(x) == lo(y);
           });
}

// "velkorand": switch, an unused field and the colour text, split at the first two commas.
struct Velkorand {
    bool off = false;
    bool has_colour = false;
    std::string colour;
};

Velkorand split_velkorand(const std::string& value) {
    Velkorand v;
    size_t c1 = value.find(',');
    v.off = equals_no_case(std::string_view(value).substr(0, c1), "OFF");
    if (c1 == std::string::npos) return v;
    size_t c2 = value.find(',', c1 + 1);
    if (c2 == std::string::npos) return v;
    v.has_colour = true;
    v.colour = value.substr(c2 + 1);
    return v;
}

int refuse_unconverted() {
    g_job.refusal = "The converter made no data for layer file " + g_current_gerber + ".";
    return kJobRefused;
}

// A plain layer file: the base of the range references after it. 0, or 11.
int add_job_file(const std::string& path) {
    g_range_base_file = path;
    return add_input_file(path) == 1 ? ERR_MEMORY : 0;
}

// The reader's walk over the layer sections.
struct Reader {
    const platform::Profile& job;
    int slot = 0;                             // counts the sections that named a layer
    std::vector<std::string> entry_sections;  // the section that added each input entry
};

int input_count() {
    int n = 0;
    for (const InputEntry* e = g_input_list; e != nullptr; e = e->next) ++n;
    return n;
}

// A section whose image the list already holds adds no entry, so it must not
// keep a slot either: the entries and slots pair by position, and the next
// layer would take its name and colour. Its slot is given back as it was.
struct SlotState {
    std::string name;
    std::int32_t colour = 0;
    std::int32_t enabled = 1;
};

SlotState slot_state(int slot) {
    if (!layer_in_table(slot)) return {};
    return {g_layer_names[slot], g_layer_colors[slot], g_layer_enabled[slot]};
}

// image: the range reference as written, empty for a whole file.
int drop_listed(Reader& r, const std::string& section, const std::string& file, const std::string& image, int kept,
                const SlotState& before) {
    --r.slot;
    if (layer_in_table(r.slot)) {
        g_layer_names[r.slot] = before.name;
        g_layer_colors[r.slot] = before.colour;
        g_layer_enabled[r.slot] = before.enabled;
    }
    const std::string what = image.empty() ? "the file " + file : "the image " + image + " of the file " + file;
    g_job.warnings.push_back("Section " + section + " names " + what + ", which section " +
                             r.entry_sections[static_cast<std::size_t>(kept)] + " already reads: section " +
                             section + " adds no layer.");
    return 0;
}

// One layer section. 0, or the code that ends the step.
int read_section(Reader& r, const std::string& section) {
    const platform::Profile& job = r.job;
    int& i = r.slot;
    const SlotState before = slot_state(i);
    std::string layer = job_layer_value(job, section);
    Velkorand vel;
    if (g_clip_window_count > 0) {
        vel = split_velkorand(platform::profile_string(job, section, "velkorand", "", kVelkorandValueSize));
        if (vel.off && layer_in_table(i)) g_layer_enabled[i] = 0;
        if (vel.has_colour && layer_in_table(i))
            for (const ColourText& c : kColourTexts)
                if (vel.colour == c.text) g_layer_colors[i] = c.number;
    }
    size_t comma = layer.find(',');
    if (comma == std::string::npos) return 0;  // the slot stays for the next section
    // A name cut to fit could be another layer's, and the two would share a DXF layer unseen.
    if (comma > static_cast<size_t>(kLayerNameMax)) {
        g_job.refusal = "The layer name of section " + section + " in the job file " + g_job_path + " is " +
                        std::to_string(comma) + " characters long; a layer name holds at most " +
                        std::to_string(kLayerNameMax) + ".";
        return kJobRefused;
    }

    // Slots past the table still add their entries; those lose their path when numbered.
    if (layer_in_table(i)) g_layer_names[i] = layer.substr(0, comma);
    ++i;
    std::string file = layer.substr(comma + 1);
    g_current_gerber = file;
    if (file.empty() || file[0] != '@') g_last_layer_file = file;
    // Only what the user wrote can be a reference: a directory "ws@2" changes nothing.
    const bool at_sign = !file.empty() && file[0] == '@';
    std::string dir;
    split_path(file, &dir, nullptr);
    if (!at_sign && dir.empty()) g_current_gerber = make_path(g_job_dir, file);

    std::string colour = platform::profile_string(job, section, "dxfcolor", "", kDxfcolorValueSize);
    if (!vel.has_colour && layer_in_table(i - 1))
        g_layer_colors[i - 1] = colour.empty() ? ((i - 1) % 9) + 1 : parse_whole_number(colour.c_str());

    const int count = input_count();
    auto added = [&](int rc) {
        if (input_count() > count) r.entry_sections.push_back(section);
        return rc;
    };
    if (at_sign) {
        if (!is_range_text(file)) return 0;  // a '@' without a ':': nothing is added
        if (g_range_base_file.empty() && g_range_base_source.empty()) {
            g_job.refusal = "Section " + section + " names the image " + file +
                            ", but no layer file stands before it in the job file " + g_job_path +
                            ": an image starts inside the file listed before it.";
            return kJobRefused;
        }
        const std::int32_t offset = range_offset(file);
        std::string data;
        if (g_layer_file_for(g_range_base_source, offset, &data) != 0) return refuse_unconverted();
        // A converted image is a whole file of its own; an image from byte 0 is its whole file.
        const bool converted = data != g_range_base_source;
        const int kept = converted || offset == 0 ? input_file_index(converted ? data : g_range_base_file) : -1;
        if (kept >= 0) return drop_listed(r, section, g_range_base_source, file, kept, before);
        if (converted) return added(add_input_file(data) == 1 ? ERR_MEMORY : 0);
        return added(add_job_entry(file) == ERR_MEMORY ? ERR_MEMORY : 0);
    }
    // A cut path could name another file: refuse the job instead.
    if (g_current_gerber.size() > kEntryPathMax) {
        g_job.refusal = "The layer file of section " + section + " in the job file " + g_job_path + " is " +
                        std::to_string(g_current_gerber.size()) + " characters long" +
                        (g_current_gerber != file ? " as joined to the job file's directory" : "") + " (" +
                        g_current_gerber + "); a layer file's path holds at most " + std::to_string(kEntryPathMax) +
                        ".";
        return kJobRefused;
    }
    if (special_file(g_current_gerber)) {
        g_job.refusal = "Layer file " + g_current_gerber + " is not a regular file.";
        return kJobRefused;
    }
    const std::string source = g_current_gerber;
    if (g_layer_file_for(source, 0, &g_current_gerber) != 0) return refuse_unconverted();
    g_range_base_source = source;
    const int kept = input_file_index(g_current_gerber);
    if (kept < 0) return added(add_job_file(g_current_gerber));
    g_range_base_file = g_current_gerber;  // later references still point into it
    return drop_listed(r, section, source, "", kept, before);
}

}  // namespace

std::string job_layer_value(const platform::Profile& job, const std::string& section) {
    return platform::profile_string(job, section, "layer", "", std::numeric_limits<int>::max());
}

LayersValue job_layers_value(const platform::Profile& job) {
    const std::string whole = platform::profile_string(job, "General", "layers", "", std::numeric_limits<int>::max());
    LayersValue v{whole.substr(0, kLayersValueSize - 1), false};
    if (v.value.size() == whole.size()) return v;
    // What the buffer leaves out may be empty names only (a trailing comma): no section is lost.
    v.cut = whole.find_first_not_of(',', v.value.size()) != std::string::npos;
    // A name cut by the buffer could be another section's name: only whole names are kept.
    if (whole[v.value.size()] != ',') {
        const std::size_t comma = v.value.rfind(',');
        v.value.resize(comma == std::string::npos ? 0 : comma);
    }
    return v;
}

namespace {

// Why the job file gives no layer at all, when it cannot be read; empty when it can.
std::string unread_job_cause(const std::string& path) {
    if (path.empty()) return "";
    if (special_file(path)) return "the job file " + path + " is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "the job file " + path + " cannot be read (" + std::strerror(errno) + ")";
    ::close(fd);
    return "";
}

}  // namespace

int read_job_file() {
    platform::Profile job = platform::load_profile(g_job_path);
    g_job.warnings.clear();
    g_job.no_input_cause = unread_job_cause(g_job_path);
    const LayersValue layers = job_layers_value(job);
    const std::vector<std::string> sections = layer_sections(layers.value);
    if (layers.cut) {
        const std::string head = "The list of layers in the job file " + g_job_path + " is longer than " +
                                 std::to_string(kLayersValueSize - 1) + " characters";
        g_job.warnings.push_back(sections.empty() ? head + " and its first name does not fit: no section is read."
                                                  : head + ": it is read up to section " + sections.back() +
                                                        "; the sections after it are not read.");
    }
    Reader r{job, 0, std::vector<std::string>(static_cast<std::size_t>(input_count()))};
    for (const std::string& section : sections) {
        int rc = read_section(r, section);
        if (rc != 0) return rc;
    }
    return 0;
}

std::vector<std::string> layer_sections(const std::string& layers) {
    std::vector<std::string> sections;
    if (layers.empty()) return sections;
    for (std::size_t start = 0;;) {
        std::size_t comma = layers.find(',', start);
        sections.push_back(layers.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return sections;
        start = comma + 1;
    }
}

int add_job_entry(const std::string& path) {
    if (!path.empty() && path[0] == '@') {
        if (is_range_text(path)) (void)add_input_range(g_range_base_file, "", range_offset(path));
        return 0;
    }
    return add_job_file(path);
}

bool is_range_text(const std::string& file) {
    return !file.empty() && file[0] == '@' && file.find(':', 1) != std::string::npos;
}

std::int32_t range_offset(const std::string& file) {
    std::size_t colon = file.find(':', 1);
    return colon == std::string::npos ? 0 : parse_whole_number(file.c_str() + colon + 1);
}

bool special_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool contour_text_file(const std::string& path) {
    std::string name;
    split_path(path, nullptr, &name);
    return name.size() >= 4 && equals_no_case(std::string_view(name).substr(name.size() - 4), ".msk");
}

bool lacks_gerber_data(const std::string& path) {
    if (contour_text_file(path) || !regular_file(path)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[16384];
    bool star = false;
    // Drill writers put Gerber-style attributes into their ';' comment lines
    // (";GenerationSoftware,Autodesk,EAGLE,9.2.0*%"): a '*' there ends no block.
    // No Gerber writer begins a line with ';'.
    enum { kLineStart, kInLine, kInComment } at = kLineStart;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !star; ++i) {
            const char c = buf[i];
            if (c == '\n' || c == '\r') {
                at = kLineStart;
            } else if (at == kInComment) {
                continue;
            } else if (at == kLineStart && c == ';') {
                at = kInComment;
            } else if (c == '*') {
                star = true;
            } else if (c != ' ' && c != '\t') {
                at = kInLine;
            }
        }
        if (star) break;
    }
    ::close(fd);
    return !star;
}

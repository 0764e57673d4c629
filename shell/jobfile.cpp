// Job file reader: layer sections into the layer tables, their files into the input list.
#include "shell/jobfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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

// One layer section; i is the slot counter. 0, or the code that ends the step.
int read_section(const platform::Profile& job, const std::string& section, int& i) {
    std::string layer = platform::profile_string(job, section, "layer", "", kLayerValueSize);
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

    // Slots past the table still add their entries; those lose their path when numbered.
    if (layer_in_table(i)) g_layer_names[i] = layer.substr(0, std::min<size_t>(comma, kLayerNameMax));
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

    if (at_sign) {
        if (!is_range_text(file)) return 0;  // a '@' without a ':': nothing is added
        std::string data;
        if (g_layer_file_for(g_range_base_source, range_offset(file), &data) != 0) return refuse_unconverted();
        // A converted image is a whole file of its own.
        if (data != g_range_base_source) return add_input_file(data) == 1 ? ERR_MEMORY : 0;
        return add_job_entry(file) == ERR_MEMORY ? ERR_MEMORY : 0;
    }
    // A cut path could name another file: refuse the job instead.
    if (g_current_gerber.size() > kEntryPathMax) {
        g_option_error_text = g_current_gerber;
        return ERR_PARAMETER;
    }
    if (special_file(g_current_gerber)) {
        g_job.refusal = "Layer file " + g_current_gerber + " is not a regular file.";
        return kJobRefused;
    }
    const std::string source = g_current_gerber;
    if (g_layer_file_for(source, 0, &g_current_gerber) != 0) return refuse_unconverted();
    int rc = add_job_file(g_current_gerber);
    g_range_base_source = source;
    return rc;
}

}  // namespace

int read_job_file() {
    platform::Profile job = platform::load_profile(g_job_path);
    std::string layers = platform::profile_string(job, "General", "layers", "", kLayersValueSize);
    int i = 0;
    for (const std::string& section : layer_sections(layers)) {
        int rc = read_section(job, section, i);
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
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (std::memchr(buf, '*', static_cast<std::size_t>(n)) != nullptr) {
            star = true;
            break;
        }
    }
    ::close(fd);
    return !star;
}

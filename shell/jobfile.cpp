// Job file reader: layer sections into the layer tables, their files into the input list.
#include "shell/jobfile.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ini.h"
#include "run/options.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "services/paths.h"
#include "shell/clipfile.h"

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
    std::string dir;
    split_path(file, &dir, nullptr);
    if (dir.empty()) g_current_gerber = make_path(g_job_dir, file);

    std::string colour = platform::profile_string(job, section, "dxfcolor", "", kDxfcolorValueSize);
    if (!vel.has_colour && layer_in_table(i - 1))
        g_layer_colors[i - 1] = colour.empty() ? ((i - 1) % 9) + 1 : parse_whole_number(colour.c_str());

    // A cut path could name another file: refuse the job instead.
    if (g_current_gerber.find('@') == std::string::npos && g_current_gerber.size() > kEntryPathMax) {
        g_option_error_text = g_current_gerber;
        return ERR_PARAMETER;
    }
    return add_job_entry(g_current_gerber) == ERR_MEMORY ? ERR_MEMORY : 0;
}

}  // namespace

int read_job_file() {
    platform::Profile job = platform::load_profile(g_job_path);
    std::string layers = platform::profile_string(job, "General", "layers", "", kLayersValueSize);
    if (layers.empty()) return 0;
    int i = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = layers.find(',', start);
        int rc = read_section(job, layers.substr(start, comma == std::string::npos ? comma : comma - start), i);
        if (rc != 0) return rc;
        if (comma == std::string::npos) return 0;
        start = comma + 1;
    }
}

int add_job_entry(const std::string& path) {
    size_t at = path.find('@');
    if (at != std::string::npos) {
        size_t colon = path.find(':', at + 1);
        if (colon != std::string::npos)
            (void)add_input_range(g_range_base_file, "", parse_whole_number(path.c_str() + colon + 1));
        return 0;
    }
    g_range_base_file = path;
    return add_input_file(path) == 1 ? ERR_MEMORY : 0;
}

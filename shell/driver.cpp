// Main driver: options, pre-pass, job file, aperture file, each entry, closing
// passes, DXF stage, clean-up.
#include "shell/driver.h"

#include <cstdio>
#include <limits>

#include "dxf/dxfout.h"
#include "gerber/apertures.h"
#include "gerber/blocks.h"
#include "gerber/translate.h"
#include "platform/msgbox.h"
#include "run/clipwin.h"
#include "run/progress.h"
#include "run/runlog.h"
#include "services/paths.h"
#include "shell/entry.h"
#include "shell/jobfile.h"
#include "shell/options.h"
#include "shell/prepass.h"

TranslateEntryFn g_translate_entry = TranslateGerberFile;

namespace {

std::string file_name(const std::string& path) {
    std::string name;
    split_path(path, nullptr, &name);
    return name;
}

int translate(const std::string& layer_text) {
    return g_translate_entry(g_stream_path, g_current_gerber, layer_text, g_error_name);
}

void set_pointer_key_base() {
    long long base = (static_cast<long long>(g_layer_index) + 2) * 1000;
    if (base > std::numeric_limits<std::int32_t>::max()) base = std::numeric_limits<std::int32_t>::max();
    g_pointer_key_base = static_cast<std::int32_t>(base);
}

// The entry loop; 0 when every entry was translated.
int translate_entries() {
    bool opened = false;
    g_layer_index = 0;
    g_first_entry = 0;
    for (InputEntry* e = g_input_list; e; e = e->next) {
        g_current_gerber = e->path;
        std::string layer_text = e->layer_text;
        g_entry_offset = e->start_offset;
        g_next_entry_offset = e->next ? e->next->start_offset : 0;
        int v = 0;
        if (g_clip_window_count > 0) {
            if (layer_enabled(g_layer_index)) {
                // The first translated entry opens the stream, whatever its index.
                if (!opened) g_first_entry = g_layer_index;
                v = translate(layer_text);
                opened = true;
            }
            if (g_next_entry_offset <= 0) set_pointer_key_base();
        } else {
            v = translate(layer_text);
        }
        if (v != 0) {
            report_error(v, 1, g_error_name);
            return v;
        }
        ++g_layer_index;
    }
    return 0;
}

// Passes -2, -3 per entry and -4; the first failure ends them.
int closing_passes() {
    std::string layer_text;
    for (InputEntry* e = g_input_list; e; e = e->next) layer_text = e->layer_text;
    g_layer_index = kPassLimits;
    int v = translate(layer_text);
    if (v != 0) {
        report_error(v, 1, g_error_name);
        return v;
    }
    g_layer_index = kPassPerEntry;
    for (InputEntry* e = g_input_list; e; e = e->next) {
        layer_text = e->layer_text;
        v = translate(layer_text);
        if (v != 0) {
            report_error(v, 1, g_error_name);
            return v;
        }
    }
    g_layer_index = kPassFinish;
    v = translate(layer_text);
    if (v != 0) report_error(v, 1, g_error_name);
    return v;
}

int dxf_stage() {
    int v = 0;
    std::string line = "Outputting: " + file_name(g_out_path);
    (void)progress_show(line.c_str(), "", "");
    std::string cir = g_cir_option;
    const char* options[1] = {cir.c_str()};
    DxfSetOptions(1, options);
    int e = DXFOUT(g_out_path.c_str(), g_stream_path.c_str(), "TOP");
    if (e != 0) {
        platform::message_box("Error occurred when generating DXF output (" + std::to_string(e) + ").", "",
                              platform::MsgIcon::Exclamation);
        v = -1;
    }
    if (!g_keep_stream && !g_batch) std::remove(g_stream_path.c_str());
    return v;
}

}  // namespace

int translate_job(int argc, const char* const* argv) {
    prescan_options(argc, argv);
    g_option_error_text = argc > 0 && argv[0] ? argv[0] : "";
    int v = parse_options(argc, argv);
    split_path(g_job_path, &g_job_dir, nullptr);
    rs274x_prepare();

    reset_layer_tables();
    int job = read_job_file();
    if (job != 0) v = job;
    if (!g_tcpinfo.empty()) tcpinfo_start(g_tcpinfo, "Reading " + file_name(g_last_layer_file));
    create_run_log();

    if (number_input_files() != 0) {
        platform::message_box("No Gerber files to translate.", "", platform::MsgIcon::Exclamation);
        free_input_list();  // entries without a path may be left
        cleanup_temp_files();
        return -1;
    }
    if (v != 0) {
        report_error(v, 1, g_option_error_text);
        free_input_list();
        cleanup_temp_files();
        return -1;
    }

    InitGerberReader();
    (void)InitApertureTable();
    g_apt_scale = g_scale;
    g_apt_job_dir = g_job_dir;
    v = ReadApertureFile(g_apt_path.c_str());
    if (v == 1) {
        // The loader shows nothing for a file it cannot open.
        v = ERR_OPEN;
    }
    if (v != 0) {
        report_error(v, 1, g_apt_path);
    } else {
        v = translate_entries();
        if (v == 0) v = closing_passes();
    }

    FreeApertureTable();
    free_input_list();
    cleanup_temp_files();

    if (!g_scan_mode && v == 0) v = dxf_stage();
    return v;
}

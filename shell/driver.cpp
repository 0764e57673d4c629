// Main driver: options, pre-pass, job file, aperture file, each entry, closing
// passes, DXF stage, clean-up.
#include "shell/driver.h"

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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
        // The converter's data file of such a file holds blocks of its own: the user's file tells.
        const std::string& user_file = prepass_user_file(e->path);
        if (e->start_offset == 0 && lacks_gerber_data(user_file))
            report_warning("Layer file " + user_file + " holds no Gerber data.");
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
        // A Cancel is no failure: the exit status tells it.
        if (!g_cancel)
            platform::message_box("Error occurred when generating DXF output (" + std::to_string(e) + ").", "",
                                  platform::MsgIcon::Exclamation);
        v = -1;
    } else {
        for (const auto& [layer, dxf] : g_dxf_opts.renamed_layers)
            report_warning("Layer " + layer + " is drawn on the DXF layer " + dxf +
                           ": as a DXF layer name (cut to 31 characters, with '_' for blanks and the "
                           "characters DXF forbids) its name is another layer's.");
    }
    if (!g_keep_stream && !g_batch) std::remove(g_stream_path.c_str());
    return v;
}

// The output must be no file that the run itself writes or reads: the DXF
// would destroy it, or the run would delete the DXF. Refused with a message
// before anything is written; true when refused.
bool output_clashes(const std::vector<std::string>& user_files) {
    if (g_scan_mode || g_out_path.empty()) return false;
    std::vector<std::pair<std::string, std::string>> files = {
        {g_stream_path, "the intermediate stream file"}, {g_job_path, "the job file"},
        {g_apt_path, "the aperture file"}, {g_clip_path, "the clip-window file"},
        {run_log_name(), "the run log"}, {g_cumulative_log_path, "the cumulative log"}};
    for (const char* suffix : {"._T0", "._T1", "._T2", "._T3"})
        files.emplace_back(change_ext(g_out_path, suffix), "a record file of the DXF stage");
    files.emplace_back(user_files[0], "the job file");
    files.emplace_back(user_files[1], "the aperture file");
    for (const InputEntry* e = g_input_list; e; e = e->next) files.emplace_back(e->path, "a layer file");
    for (const Rs274xSlot& s : g_prepass_slots)
        if (!s.file.empty()) files.emplace_back(s.file, "a layer file");
    for (const auto& [path, role] : files) {
        if (!names_same_file(g_out_path, path)) continue;
        platform::message_box("The output file " + g_out_path + " is " + role +
                                  " of this run; the run would destroy it. Choose another output name.",
                              "", platform::MsgIcon::Exclamation);
        return true;
    }
    return false;
}

}  // namespace

int translate_job(int argc, const char* const* argv) {
    prescan_options(argc, argv);
    // A link planted at a name of the run's own files stops it (its message is shown).
    if (own_file_refused()) return -1;
    g_option_error_text = argc > 0 && argv[0] ? argv[0] : "";
    int v = parse_options(argc, argv);
    split_path(g_job_path, &g_job_dir, nullptr);
    const std::string user_job = g_job_path, user_apt = g_apt_path;
    int pre = rs274x_prepare();
    if (own_file_refused()) {
        cleanup_temp_files();
        return -1;
    }

    reset_layer_tables();
    g_layer_file_for = prepass_layer_file;
    int job = pre == kPrepassGoOn ? read_job_file() : 0;
    if (job > 0) v = job;
    if (output_clashes({user_job, user_apt})) {
        free_input_list();
        cleanup_temp_files();
        return -1;
    }
    if (!g_tcpinfo.empty()) tcpinfo_start(g_tcpinfo, "Reading " + file_name(g_last_layer_file));
    if (create_run_log() != 0) {
        free_input_list();
        cleanup_temp_files();
        return -1;
    }
    for (const std::string& warning : g_job.warnings) report_warning(warning);

    // A Cancel during the pre-pass, or a job that cannot be read as the user wrote it.
    if (pre != kPrepassGoOn || job == kJobRefused) {
        if (pre == kPrepassFailed) report_message(g_prepass.failure);
        if (job == kJobRefused) report_message(g_job.refusal);
        free_input_list();
        cleanup_temp_files();
        return -1;
    }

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
    if (g_scan_mode) {
        const int scan = ScanReportEnd(v == 0);
        if (v == 0 && scan != 0) {
            report_error(scan, 1, kScanReportName);
            v = scan;
        }
    }

    FreeApertureTable();
    free_input_list();
    cleanup_temp_files();

    if (!g_scan_mode && v == 0) v = dxf_stage();
    return v;
}

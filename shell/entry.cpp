// Program entry and run wrapper: process-wide state, the cumulative log, the exit code.
#include "shell/entry.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/polylib.h"
#include "platform/program.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/runlog.h"
#include "services/paths.h"
#include "shell/driver.h"

EntryState g_entry;

namespace {

// Closes a C stream when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void append_run_log(int argc, const char* const* argv) {
    std::string command = argc > 0 && argv[0] ? argv[0] : "";
    for (int i = 1; i < argc && argv[i]; ++i) command += std::string(" ") + argv[i];

    std::string program_name;
    split_path(argc > 0 && argv[0] ? argv[0] : "", nullptr, &program_name);
    std::string header = "\n\n" + program_name + " " + kVersionText + "\n\nCommand line:";

    // A run log that is the cumulative log already holds the run: copying it
    // into itself would never end, and deleting it would lose both.
    if (!g_runlog.created || run_log_is_cumulative()) return;
    std::string log_name = run_log_name();
    FilePtr cumulative(std::fopen(g_cumulative_log_path.c_str(), "a+"));
    if (!cumulative) return;
    FilePtr log(std::fopen(log_name.c_str(), "r"));
    if (!log) return;

    std::string block = header + command + "\n\n";
    std::fwrite(block.data(), 1, block.size(), cumulative.get());
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log.get())) > 0) std::fwrite(buf, 1, n, cumulative.get());
    std::fputs("\n\n<END_OF_OPERATION>\n\n", cumulative.get());
    cumulative.reset();
    log.reset();
    std::remove(log_name.c_str());
}

}  // namespace

int run_logged(int argc, const char* const* argv) {
    int r = translate_job(argc, argv);
    if (g_cumulative_log_path.empty()) return r;
    append_run_log(argc, argv);
    return r;
}

int engine_main(int argc, char** argv) {
    g_parent_window = nullptr;
    std::string program;
    if (!platform::program_path(program)) return 0;
    g_module_dir = platform::program_dir(program);
    (void)platform::polylib_load(g_module_dir);

    // The raw command line is the arguments after the program name.
    if (platform::join_arguments(argc, argv, 1).find("-silent") != std::string::npos) g_silent = 1;

    if (!g_silent) {
        g_progress_dlg = progress_create();
        (void)progress_show("Initializing...", "", "");
    }

    // argv[0] is the program path itself: there are no short paths here.
    g_entry.arg_texts = platform::fold_arguments(argc, argv, kArgSlots);
    if (g_entry.arg_texts.empty())
        g_entry.arg_texts.push_back(program);
    else
        g_entry.arg_texts[0] = program;
    g_argv.fill(nullptr);
    for (std::size_t i = 0; i < g_entry.arg_texts.size(); ++i) g_argv[i] = g_entry.arg_texts[i].c_str();
    g_argc = static_cast<int>(g_entry.arg_texts.size());

    g_warning_count = 0;
    int r = run_logged(g_argc, g_argv.data());
    g_entry.driver_result = r;

    if (g_cancel) {
        g_entry.cancelled = true;
        if (g_progress_dlg) progress_destroy(g_progress_dlg);
        g_progress_dlg = nullptr;
        if (!g_stop_file.empty()) {
            int fd = open_own_file(g_stop_file, O_WRONLY | O_CREAT | O_TRUNC);
            if (fd >= 0) ::close(fd);
        }
        return kCancelExitCode;
    }
    if (g_progress_dlg) progress_destroy(g_progress_dlg);
    g_progress_dlg = nullptr;
    return r < 0 ? -1 : g_warning_count;
}

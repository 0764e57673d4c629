// Shared fixture of the translation tests: a fresh working directory, a job run
// the way the driver runs it, and the stream read back record by record.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "gerber/interp.h"
#include "gerber/polygons.h"
#include "gerber/translate.h"
#include "platform/msgbox.h"
#include "run/clipwin.h"
#include "run/layers.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "services/numfmt.h"
#include "translate_records.h"
#include "stream/writer.h"

namespace trtest {

// Inch units in format 2.4 with leading zeros suppressed and absolute coordinates. D10 and D11 are
// round apertures of 0.01 and 0.02 inch, which the tests' draws select.
inline constexpr const char* kInchApt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\n"
                                        "D10 0.010000 d Round\nD11 0.020000 d Round\n";

// Each test runs in a fresh temporary directory with every run global reset, and message boxes are
// recorded in boxes_ instead of being shown.
class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the directory changes so that TearDown can return to it.
        old_cwd_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/vantrel-trans-XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then names the created directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Relative names such as job.apt and out.wmk now land in the temporary directory.
        std::filesystem::current_path(dir_);
        reset();
        // Each box is kept as "title: text", so a test can compare boxes_ against exact strings.
        platform::set_message_recorder([this](const std::string& title, const std::string& text, platform::MsgIcon) {
            boxes_.push_back(title + ": " + text);
        });
    }
    void TearDown() override {
        // The recorder's lambda captures this, so it is cleared before the fixture goes away.
        platform::set_message_recorder({});
        (void)StreamCloseAll();
        reset();
        // Leave the directory before removing it; the error_code overload keeps a failed cleanup
        // from throwing.
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Static, so a test can call it between runs in a loop; it ends by reinitialising the reader
    // and the aperture table and setting g_flash_blocks to 1.
    static void reset() {
        free_input_list();
        g_job = {};
        g_clip = {};
        g_progress = {};
        g_options = {};
        g_runlog = {};
        g_driver = {};
        FreeCustomQueue();
        g_interp = {};
        g_translate = {};
        FreeCutPieces();
        ResetParamChanges();
        g_param_changes = {};
        InitGerberReader();
        (void)InitApertureTable();
        g_flash_blocks = 1;
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Runs the entries and the closing passes as the driver does; the first failure.
    int run(const std::string& apt, const std::vector<std::string>& gerbers) {
        write("job.apt", apt);
        for (std::size_t i = 0; i < gerbers.size(); ++i) {
            // names_ overrides names by position. With names_ = {"a.gbr"} and two Gerber texts,
            // the files are a.gbr and f1.gbr.
            const std::string name = i < names_.size() ? names_[i] : "f" + std::to_string(i) + ".gbr";
            write(name, gerbers[i]);
            // The codes -100, -101 and -102 mark fixture setup failures, kept apart from the
            // translator's own return values.
            if (add_input_file(name) != 0) return -100;
        }
        return run_entries();
    }
    // The input list is already built.
    int run_entries() {
        if (number_input_files() != 0) return -101;
        std::size_t n = 0;
        // Layer texts go to entries in list order and stop at whichever runs out first.
        for (InputEntry* e = g_input_list; e && n < layer_texts_.size(); e = e->next) e->layer_text = layer_texts_[n++];
        // The default applies only when a test has not set its own path.
        if (g_stream_path.empty()) g_stream_path = "out.wmk";
        g_apt_scale = g_scale;
        g_apt_job_dir = ".";
        if (ReadApertureFile("job.apt") != 0) return -102;
        std::string error;
        g_layer_index = 0;
        for (InputEntry* e = g_input_list; e; e = e->next) {
            g_current_gerber = e->path;
            g_entry_offset = e->start_offset;
            g_next_entry_offset = e->next ? e->next->start_offset : 0;
            int v = TranslateGerberFile(g_stream_path, g_current_gerber, e->layer_text, error);
            // The first failing entry ends the run, but still passes through end_scan.
            if (v != 0) return end_scan(v);
            ++g_layer_index;
        }
        // The closing passes reuse g_layer_index as the pass selector and get the last entry's
        // path with an empty layer text.
        for (int pass : {kPassLimits, kPassPerEntry, kPassFinish}) {
            g_layer_index = pass;
            int v = TranslateGerberFile(g_stream_path, g_current_gerber, "", error);
            if (v != 0) return end_scan(v);
        }
        return end_scan(0);
    }
    // The driver's end of a scan: the report takes its place only after a complete run.
    static int end_scan(int v) {
        if (!g_scan_mode) return v;
        // The report is told whether the run completed; an entry's failure outranks it, so v = 2
        // returns 2 even when the report returns 0.
        const int scan = ScanReportEnd(v == 0);
        return v != 0 ? v : scan;
    }
    // Always reads out.wmk, whatever g_stream_path holds.
    std::vector<Elem> stream() const { return elements(read_stream("out.wmk")); }
    static bool temp_files_left() {
        for (const auto& e : std::filesystem::directory_iterator("."))
            if (e.path().filename().string().rfind("!", 0) == 0) return true;
        return false;
    }

    std::filesystem::path old_cwd_;
    std::filesystem::path dir_;
    std::vector<std::string> boxes_;
    std::vector<std::string> names_;        // file names of the run's Gerber files (default f0.gbr, ...)
    std::vector<std::string> layer_texts_;  // layer texts in place of the entries' numbers
};

}  // namespace trtest

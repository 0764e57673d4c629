// Test fixture for the shell: a fresh working directory, reset run state,
// recorded message boxes, and descriptor 2 restored after a "-stderr" redirect.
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

#include "platform/msgbox.h"
#include "shell/clipfile.h"
#include "shell/driver.h"
#include "shell/entry.h"
#include "shell/jobfile.h"
#include "shell/options.h"
#include "tests/shell/scripted_translate.h"
#include "run/progress.h"
#include "run/runlog.h"

// Each test runs in its own temporary directory with cleared run state, a recorder for message
// boxes and the scripted translation.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/vantrel-shell-XXXXXX";
        // mkdtemp writes the directory name into tmpl itself.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        // Descriptor 2 is duplicated so that TearDown can undo a "-stderr" redirect.
        saved_stderr_ = dup(2);
        reset_state();
        platform::set_message_recorder(
            [this](const std::string& title, const std::string& text, platform::MsgIcon) {
                // A box is kept as "title: text", the form the tests search.
                boxes_.push_back(title + ": " + text);
            });
    }
    void TearDown() override {
        // The recorder captures this, so it is removed before the fixture goes away.
        platform::set_message_recorder({});
        // Buffered stderr text is flushed to the redirected file before descriptor 2 is put back.
        std::fflush(stderr);
        dup2(saved_stderr_, 2);
        close(saved_stderr_);
        reset_state();
        // The old directory is restored first, so the test directory is no longer current when it
        // is removed.
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
    }
    static void reset_state() {
        free_input_list();
        g_job = {};
        g_clip = {};
        g_progress = {};
        g_options = {};
        g_runlog = {};
        g_driver = {};
        scripted::g_script = {};
        // Tests that need real Gerber input put TranslateGerberFile here afterwards.
        g_translate_entry = scripted::ScriptedTranslate;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A job file "job.ini" with one layer section per file; extra lines go
    // into the section of the same index.
    static void write_job(const std::vector<std::string>& files, const std::vector<std::string>& extra = {}) {
        std::string text = "[General]\nlayers=";
        for (std::size_t i = 0; i < files.size(); ++i) text += (i ? ",L" : "L") + std::to_string(i);
        text += "\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            text += "[L" + std::to_string(i) + "]\nlayer=layer" + std::to_string(i) + "," + files[i] + "\n";
            if (i < extra.size()) text += extra[i] + "\n";
        }
        write_file("job.ini", text);
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    // An argument vector that stays alive for the test.
    const char* const* args(std::vector<std::string> a) {
        // The strings are kept in the fixture, so the returned pointers stay valid until the next
        // args call replaces them.
        arg_texts_ = std::move(a);
        arg_ptrs_.clear();
        for (const std::string& s : arg_texts_) arg_ptrs_.push_back(s.c_str());
        arg_ptrs_.push_back(nullptr);
        return arg_ptrs_.data();
    }
    // Counts the strings of the last args call, without the closing null.
    int argc() const { return static_cast<int>(arg_texts_.size()); }

    std::filesystem::path dir_;
    std::vector<std::string> boxes_;

private:
    std::filesystem::path old_cwd_;
    int saved_stderr_ = -1;
    std::vector<std::string> arg_texts_;
    std::vector<const char*> arg_ptrs_;
};

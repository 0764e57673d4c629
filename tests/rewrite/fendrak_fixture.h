// Shared test fixture for the rewrite utility: a fresh working directory and run helpers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/polylib.h"
#include "rewrite/fendrak.h"

namespace fktest {

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Lines of a CR LF text, without their line ends; `crlf_ok` false when a bare LF shows up.
inline std::vector<std::string> lines_of(const std::string& text, bool* crlf_ok = nullptr) {
    std::vector<std::string> out;
    bool ok = true;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        size_t end = i;
        if (end > start && text[end - 1] == '\r')
            --end;
        else
            ok = false;
        out.push_back(text.substr(start, end - start));
        start = i + 1;
    }
    if (start < text.size()) {
        out.push_back(text.substr(start));
        ok = false;
    }
    if (crlf_ok) *crlf_ok = ok;
    return out;
}

// Every test runs in its own temporary directory, since the utility's logs
// live in the current directory.
class FendrakTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fendrak-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        platform::polylib_reset();
    }
    void TearDown() override {
        platform::polylib_reset();
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return fendrak_main(static_cast<int>(args.size()), argv.data());
    }

    // The engine's call: silent, automatic format, rewrite to `out`.
    int run_engine(const std::string& in, const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> a{"ostavrin", in, "-silent", "-fmt:auto", "-rewrite:" + out};
        a.insert(a.end(), extra.begin(), extra.end());
        return run(a);
    }

    // Writes `gerber` as in.gbr, runs the engine's call and returns the rewritten text ("" when none).
    std::string rewrite(const std::string& gerber, std::vector<std::string> extra = {}, int* result = nullptr) {
        write_file(path("in.gbr"), gerber);
        int r = run_engine(path("in.gbr"), path("in_kvelt_rw.rvx"), extra);
        if (result) *result = r;
        return exists(path("in_kvelt_rw.rvx")) ? read_file(path("in_kvelt_rw.rvx")) : std::string();
    }

    std::string plot_log() const { return read_file(path("plot.log")); }

    std::string dir_;
    std::filesystem::path old_cwd_;
};

}  // namespace fktest

// Test support: temporary directories, files read back, and child runs of ezdxf's auditor or of the engine.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace dxftest {

// A fresh directory, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/dxftest-XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const char* name) const { return path + "/" + name; }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline const std::string kOracles = std::string(VANTREL_SOURCE_DIR) + "/tests/oracles";
inline constexpr const char* kPython = "/usr/bin/python3";

// Runs python3 with args, its output in report; its exit status, or -1.
inline int run_python(const std::vector<std::string>& args, const std::string& report) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv{const_cast<char*>(kPython)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kPython, argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether python3 with ezdxf and the oracle scripts are here; the probe writes into dir.
inline bool ezdxf_here(const std::string& dir) {
    if (!std::filesystem::exists(kOracles + "/dxf_audit.py") || access(kPython, X_OK) != 0) return false;
    return run_python({"-c", "import ezdxf"}, dir + "/probe.txt") == 0;
}

// ezdxf's strict audit of dxf; its exit status, with its JSON report in report.
inline int ezdxf_audit(const std::string& dxf, const std::string& report) {
    return run_python({kOracles + "/dxf_audit.py", dxf, "--strict"}, report);
}

// Runs argv[0] with its arguments in dir, every standard stream on /dev/null; its exit code, or -1.
inline int run_in_dir(const std::string& dir, std::vector<std::string> texts) {
    std::vector<char*> argv;
    for (std::string& s : texts) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A job for the engine: the FLASH value of its aperture file ("off" filled,
// "tff" outlines) and the flavour.
struct EngineMode {
    const char* flash;
    bool r14;
};

inline constexpr EngineMode kEngineModes[] = {{"off", false}, {"tff", false}, {"off", true}, {"tff", true}};

inline std::string engine_mode_name(const testing::TestParamInfo<EngineMode>& i) {
    return std::string(i.param.flash[0] == 'o' ? "Filled" : "Outlines") + (i.param.r14 ? "R14" : "R12");
}

// A fresh directory per test for the job's files and the engine's run.
class EngineJobTest : public testing::TestWithParam<EngineMode> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dxf-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const char* name, const std::string& text) { std::ofstream(dir_ + "/" + name, std::ios::binary) << text; }
    // A finished run's drawing must also pass ezdxf's strict audit; where ezdxf is not here the
    // test is skipped with the reason once its own checks are done (a failed one still fails it).
    int run(std::vector<std::string> texts) {
        const int status = run_in_dir(dir_, std::move(texts));
        const std::string dxf = dir_ + "/out.dxf";
        if (status == 0 && std::filesystem::exists(dxf)) audit(dxf);
        return status;
    }
    void audit(const std::string& dxf) {
        if (!ezdxf_here(dir_)) GTEST_SKIP() << "python3-ezdxf is not installed: the drawing is not audited";
        EXPECT_EQ(ezdxf_audit(dxf, dir_ + "/audit.json"), 0) << read_file(dir_ + "/audit.json");
    }
    std::string dir_;
};

}  // namespace dxftest

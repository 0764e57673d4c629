// End-to-end harness: runs the built engine in a fresh directory and checks
// what it leaves there, its run log, its terminal lines and its exit status.
#include "harness.h"

#include "corpus_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using corpus::slurp;

// Replaces every occurrence of each placeholder, "{tmp}" first and then "{fixtures}", searching
// from the start again after each replacement. For example, "-out:{tmp}/a.dxf" with tmp "/tmp/x"
// becomes "-out:/tmp/x/a.dxf". The text is taken by value, so the caller's string is not changed.
std::string expand(std::string text, const std::string& tmp) {
    const std::pair<std::string, std::string> vars[] = {{"{tmp}", tmp}, {"{fixtures}", VANTREL_FIXTURES}};
    for (const auto& [key, value] : vars)
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

}  // namespace

// Builds argv before the fork, so the child only redirects, sets the limit and execs. Returns -1
// only when fork fails. A child that cannot open its streams, enter dir, set the limit or exec
// exits with 127, which the caller sees as an exit status and not as -1.
pid_t start_engine(const std::string& dir, const std::vector<std::string>& options,
                   const std::vector<std::string>& env, long long file_size_limit) {
    std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel";
    std::vector<std::string> argv_texts = {program};
    for (const std::string& o : options) argv_texts.push_back(expand(o, dir));
    std::vector<char*> argv;
    // The pointers aim into argv_texts' buffers, so argv_texts must stay alive until execv; both
    // live in this frame, and the forked child has its own copy of them.
    for (std::string& s : argv_texts) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string out = dir + "/.e2e-stdout", err = dir + "/.e2e-stderr";

    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // out and err are opened before chdir, so they must be paths that work from the parent's
        // working directory, as the mkdtemp paths under /tmp do.
        if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // putenv keeps the pointer it is given instead of copying it; the strings in env stay
        // valid because exec follows in this same frame.
        for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
        if (file_size_limit > 0) {
            // Soft and hard limits are both set to the byte count, so the engine cannot raise its
            // own limit. A write past the limit raises SIGXFSZ and, when that signal is ignored or
            // handled, fails with EFBIG.
            const struct rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

namespace {
constexpr int kHung = -2;  // still running after the guard's seconds: killed
}  // namespace

// Without a guard, one blocking waitpid is enough. With guard g, it polls without blocking up to
// g*10 times, 0.1 s apart: guard 5 gives 50 polls, about five seconds. It returns the exit code (0
// to 255) or 1000 plus the signal, so a SIGKILL gives 1009.
int wait_engine(pid_t pid, int guard) {
    if (pid < 0) return -1;
    int status = 0;
    // A guard against a hang only (guard above 0), polled in tenths of a second.
    for (int polls = 0;; ++polls) {
        pid_t r = waitpid(pid, &status, guard > 0 ? WNOHANG : 0);
        if (r == pid) break;
        // EINTR is retried. r == 0 means the child is still running under WNOHANG, and falls
        // through to the timeout check.
        if (r < 0 && errno != EINTR) return -1;
        if (guard > 0 && polls >= guard * 10) {
            kill(pid, SIGKILL);
            // Reaps the killed child so it does not stay a zombie, retrying only on EINTR.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return kHung;
        }
        struct timespec ts = {0, 100 * 1000 * 1000};
        // Sleeps only when polling; a blocking waitpid already waited for the child.
        if (guard > 0) nanosleep(&ts, nullptr);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Makes the directory, writes the files, runs the engine, then checks status, files, log and
// stderr, then the drawings and temporary names, and removes the directory last. Each check
// appends to mismatches instead of returning, so one row reports every difference at once.
E2eResult run_e2e(const E2eCase& row) {
    E2eResult result;
    auto fail = [&](const std::string& what) { result.mismatches.push_back(row.name + ": " + what); };

    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/vantrel-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) {
        fail("no temporary directory");
        return result;
    }
    const fs::path dir = tmpl;
    for (const E2eFile& f : row.files) {
        fs::path p = dir / f.name;
        fs::create_directories(p.parent_path());
        // A FIFO gets no content, because opening it for writing would block until some reader
        // opened it.
        if (f.fifo)
            mkfifo(p.c_str(), 0666);
        else
            std::ofstream(p, std::ios::binary) << expand(f.content, dir.string());
    }

    // A failed start (-1) passes through wait_engine, which returns -1 for it.
    result.status =
        wait_engine(start_engine(dir.string(), row.options, row.env, row.file_size_limit), row.hang_guard_seconds);
    // Every death by a signal becomes -1, the same value as a failed fork or wait. kHung (-2) lies
    // below 1000 and is kept.
    if (result.status >= 1000) result.status = -1;  // ended by a signal
    result.stderr_text = slurp(dir / ".e2e-stderr");
    // A hung run fails here, and also on the status check below unless any_status is set.
    if (result.status == kHung) fail("still running after " + std::to_string(row.hang_guard_seconds) + " s: killed");

    if (!row.any_status && result.status != row.exit_status)
        fail("exit status " + std::to_string(result.status) + ", expected " + std::to_string(row.exit_status) +
             "; stderr:\n" + result.stderr_text);
    for (const std::string& f : row.present)
        if (!fs::exists(dir / f)) fail("missing file " + f);
    for (const std::string& f : row.absent)
        if (fs::exists(dir / f)) fail("unexpected file " + f);
    // An empty log_file skips both log_texts and log_absent.
    if (!row.log_file.empty()) {
        if (!fs::exists(dir / row.log_file)) fail("no log file " + row.log_file);
        std::string log = slurp(dir / row.log_file);
        for (const std::string& t : row.log_texts)
            if (log.find(t) == std::string::npos) fail(row.log_file + " lacks \"" + t + "\"; it holds:\n" + log);
        for (const std::string& t : row.log_absent)
            if (log.find(t) != std::string::npos) fail(row.log_file + " holds \"" + t + "\"");
    }
    for (const std::string& t : row.stderr_texts)
        if (result.stderr_text.find(t) == std::string::npos)
            fail("stderr lacks \"" + t + "\"; it holds:\n" + result.stderr_text);
    for (const std::string& t : row.stderr_absent)
        if (result.stderr_text.find(t) != std::string::npos) fail("stderr holds \"" + t + "\"");

    // Collects everything left under dir, folders included, as relative paths. It skips the
    // harness's own ".e2e-" files; the audit report written below is made after this walk, so it
    // never appears here either.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        if (rel.rfind(".e2e-", 0) != 0) result.left.push_back(rel);
    }
    // Every drawing a run leaves must read cleanly in a real DXF reader.
    for (const std::string& rel : result.left) {
        if (!rel.ends_with(".dxf")) continue;
        const std::string json = (dir / ".e2e-audit.json").string();
        if (corpus::ezdxf_audit((dir / rel).string(), json) != 0)
            fail("ezdxf's audit refuses " + rel + ":\n" + slurp(json));
        else if (corpus::is_r14(slurp(dir / rel)) && !corpus::audit_fixed_nothing(slurp(json)))
            fail("ezdxf repairs the R14 drawing " + rel + ":\n" + slurp(json));
    }
    if (row.no_temporaries) {
        for (const std::string& rel : result.left) {
            std::string name = fs::path(rel).filename().string();
            // A record file ends in "._T" plus exactly one character. For "board._T0", t is 5 and
            // the size is 9, so t + 4 equals the size; "board._T12" does not match.
            std::string::size_type t = name.rfind("._T");
            bool record = t != std::string::npos && t + 4 == name.size();
            // "!.TMP", five characters, is the shortest name that matches.
            bool temp = name.size() > 4 && name[0] == '!' && name.ends_with(".TMP");
            if (record || temp) fail("temporary file left: " + name);
        }
    }

    // The error_code overload keeps a failed removal from throwing or failing the row.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

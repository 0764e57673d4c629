// Output files under temporary names, renamed into place on success.
#include "tools/kelbrun/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/paths.h"

namespace kelbrun {

namespace {

constexpr size_t kFlushAt = 65536;

// The temporary files alive now, for the signal handler: each layer's data
// file, the aperture file and the job file.
constexpr int kMaxTemps = 1100;
char* volatile g_temps[kMaxTemps];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig)
{
    for (char* volatile& t : g_temps)
        if (char* p = t) ::unlink(p);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Signals held off while the table changes, so that a file is never made unseen.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void track(const std::string& path)
{
    for (char* volatile& t : g_temps) {
        if (t == nullptr) {
            t = ::strdup(path.c_str());
            return;
        }
    }
}

void untrack(const std::string& path)
{
    for (char* volatile& t : g_temps) {
        char* p = t;
        if (p != nullptr && path == p) {
            t = nullptr;
            std::free(p);
            return;
        }
    }
}

void flush(OutFile& f)
{
    size_t done = 0;
    while (!f.failed && done < f.used) {
        ssize_t n = ::write(f.fd, f.buf.get() + done, f.used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f.failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    f.used = 0;
}

}  // namespace

OutFile::~OutFile()
{
    if (!committed) out_discard(*this);
}

void out_catch_signals()
{
    for (int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (int other : kSignals) sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
}

int out_create(OutFile& f, const std::string& final_path)
{
    f.final_path = final_path;
    std::string dir;
    split_path(final_path, &dir, nullptr);
    std::string tmpl = make_path(dir.empty() ? "." : dir, ".kelbrun-XXXXXX");
    int fd;
    {
        SignalsHeld held;
        fd = ::mkstemp(tmpl.data());
        if (fd >= 0) track(tmpl);
    }
    if (fd < 0) return 1;
    // The same permissions as any file the engine creates: 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    f.fd = fd;
    f.temp_path = tmpl;
    return 0;
}

void out_put_slow(OutFile& f, std::string_view text)
{
    if (!f.buf) {
        f.buf = std::make_unique<char[]>(kFlushAt);
        f.room = kFlushAt;
    }
    while (!text.empty()) {
        size_t take = std::min(text.size(), f.room - f.used);
        std::memcpy(f.buf.get() + f.used, text.data(), take);
        f.used += take;
        text.remove_prefix(take);
        if (f.used == f.room) flush(f);
    }
}

int out_close(OutFile& f)
{
    if (f.fd < 0) return 1;
    flush(f);
    if (::close(f.fd) != 0) f.failed = true;
    f.fd = -1;
    // A job of many layers holds every closed file until the commit: not its buffer.
    f.buf.reset();
    f.room = 0;
    return f.failed ? 1 : 0;
}

int out_commit(OutFile& f)
{
    if (f.fd >= 0 || f.failed || f.temp_path.empty()) return 1;
    SignalsHeld held;
    if (::rename(f.temp_path.c_str(), f.final_path.c_str()) != 0) return 1;
    untrack(f.temp_path);
    f.committed = true;
    f.temp_path.clear();
    return 0;
}

void out_discard(OutFile& f)
{
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    if (!f.temp_path.empty()) {
        SignalsHeld held;
        ::unlink(f.temp_path.c_str());
        untrack(f.temp_path);
    }
    f.temp_path.clear();
}

}  // namespace kelbrun

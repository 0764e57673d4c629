// SIGINT and SIGTERM handlers that only note a pending Cancel, and SIGXFSZ ignored.
#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// Holds 1 while a Cancel is pending. The handler sets it; take_interrupt and
// remove_interrupt_handlers clear it.
std::atomic<int> g_pending{0};
// An atomic is only usable from a signal handler when it is lock-free.
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

constexpr int kSignals[] = {SIGINT, SIGTERM};

void on_interrupt(int sig) {
    // errno is saved and restored so the interrupted code sees its own value.
    int saved = errno;
    // exchange sets the flag and reports in one step whether a Cancel was already pending.
    if (g_pending.exchange(1) != 0) {
        // Nobody pumped since the last one: the user means it.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        // The default action is put back before raise, and the signal stays blocked inside its own
        // handler. So the raised signal takes the default action once this handler returns.
        sigaction(sig, &dfl, nullptr);
        raise(sig);  // delivered when this handler returns
    }
    errno = saved;
}

}  // namespace

void install_interrupt_handlers() {
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int sig : kSignals) {
        struct sigaction old {};
        // A signal that was ignored at start stays ignored and is not added to the unblock set.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART resumes slow calls that the handler interrupted; the EINTR loops in the file
        // calls cover those that still fail with EINTR.
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
        sigaddset(&unblock, sig);
    }
    // The process may have started with these signals blocked; they are unblocked so the handlers
    // can run.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void ignore_file_size_signal() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGXFSZ, &ign, nullptr);
}

void remove_interrupt_handlers() {
    for (int sig : kSignals) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
    }
    g_pending.store(0);
}

bool interrupt_pending() { return g_pending.load() != 0; }

// Clearing with exchange means a signal arriving between a check and the clear is not lost.
bool take_interrupt() { return g_pending.exchange(0) != 0; }

}  // namespace platform

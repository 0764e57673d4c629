// Word and argument splitting, and the process runner (fork and execv, no shell).
#include "services/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>

#include "platform/msgbox.h"
#include "platform/signals.h"
#include "services/pump.h"

namespace {
// Waits 5 ms between waitpid polls, so kTermPolls of 400 gives the two-second grace.
constexpr long kPollNanos = 5 * 1000 * 1000;
// Polls after SIGTERM before SIGKILL: two seconds for a stopped program to tidy up.
constexpr int kTermPolls = 400;

// Printable ASCII without the space. Spaces, control bytes and bytes above 126 all separate words.
bool graphic(unsigned char c) { return c >= 33 && c <= 126; }

// In the child: makes to a copy of from that survives exec.
bool place_fd(int from, int to) {
    // dup2 with equal descriptors does nothing and would keep close-on-exec, so the flag is
    // cleared directly.
    if (from == to) {
        int fl = ::fcntl(to, F_GETFD);
        return fl >= 0 && ::fcntl(to, F_SETFD, fl & ~FD_CLOEXEC) == 0;
    }
    return ::dup2(from, to) == to;
}

[[noreturn]] void child_fail(int pipe_fd) {
    // errno is read before write can change it. The parent expects exactly sizeof(int) bytes from
    // the pipe.
    int e = errno;
    ssize_t w;
    do {
        w = ::write(pipe_fd, &e, sizeof e);
    } while (w < 0 && errno == EINTR);
    ::_exit(127);
}

void show_error(const std::string& program, int err) {
    platform::message_box(std::strerror(err), program, platform::MsgIcon::Stop);
}
}  // namespace

// Example: "  cp a  b" with max 3 gives {"cp", "a  b"}. The last entry keeps the rest of the text
// untouched, blanks included.
int split_words(char* text, char** array, int max) {
    if (!array || max < 1) return 0;
    int n = 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    while (p && n < max - 1) {
        while (*p && !graphic(*p)) ++p;
        if (!*p) break;
        array[n++] = reinterpret_cast<char*>(p);
        if (n == max - 1) break;  // the last entry keeps the rest
        while (graphic(*p)) ++p;
        if (!*p) break;
        *p++ = '\0';
    }
    array[n] = nullptr;
    return n;
}

// A double-quoted argument runs to the next '"', which is overwritten with a space and then cut. A
// single quote closes only before a space or the end, so "'a b' c" gives "a b" and "c". An
// unclosed single quote stays in its argument.
int split_args(char* text, char** array, int max) {
    if (!array || max < 1) return 0;
    int n = 0;
    char* p = text;
    while (p && *p && n < max - 1) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (*p == '"') {
            array[n++] = p + 1;
            char* close = std::strchr(p + 1, '"');
            if (close) {
                *close = ' ';
                p = close;
            } else {
                p += std::strlen(p);
            }
        } else {
            char* close = nullptr;
            if (*p == '\'') {
                for (char* q = p + 1; *q; ++q)
                    if (*q == '\'' && (q[1] == ' ' || q[1] == '\0')) {
                        close = q;
                        break;
                    }
            }
            if (close) {
                array[n++] = p + 1;
                *close = ' ';
                p = close;
            } else {
                array[n++] = p;
                while (*p && *p != ' ') ++p;
            }
        }
        // Once the array is full the separator is not cut, so with max 2, "a b" gives the single
        // entry "a b".
        if (*p && n < max - 1) *p++ = '\0';
    }
    array[n] = nullptr;
    return n;
}

int split_cmdline(char* text, char** array, int max) {
    // A text starting with two double quotes takes everything up to the next pair as one program
    // name, so ""my prog"" -x gives {"my prog", "-x"}. Without a closing pair, ordinary argument
    // splitting applies.
    if (text && max >= 2 && text[0] == '"' && text[1] == '"') {
        char* close = std::strstr(text + 2, "\"\"");
        if (close) {
            *close = '\0';
            array[0] = text + 2;
            return 1 + split_args(close + 2, array + 1, max - 1);
        }
    }
    return split_args(text, array, max);
}

int get_os_kind() { return 0; }

int run_process(platform::Window window, const std::string& program, const std::string& dir,
                const std::vector<std::string>& args, int* exit_code, bool wait, int* pid_out, int* signal_out) {
    // The dummies let the code below write through both pointers without null checks.
    int dummy = 0, no_signal = 0;
    if (!exit_code) exit_code = &dummy;
    if (!signal_out) signal_out = &no_signal;
    *signal_out = 0;
    // The parent's pid is taken before fork so that the child can compare it with getppid.
    const pid_t parent = ::getpid();

    // Everything the child needs is made before fork: it only calls async-signal-safe functions.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* cdir = dir.empty() ? nullptr : dir.c_str();
    // The child's output and error both go to the engine's original error descriptor, and its
    // input is /dev/null.
    int err_fd = platform::original_stderr_fd();

    // The pipe is close-on-exec: a successful exec closes the write end and the parent's read sees
    // 0 bytes, while a failure sends the 4-byte errno.
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int fds[2] = {-1, -1};
    if (devnull < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
        int e = errno;
        if (devnull >= 0) ::close(devnull);
        *exit_code = e;
        show_error(program, e);
        return -1;
    }

    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Not left running when the engine is killed (the check covers a parent already gone).
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) child_fail(fds[1]);
        if (!place_fd(devnull, 0) || !place_fd(err_fd, 1) || !place_fd(err_fd, 2)) child_fail(fds[1]);
        if (cdir && ::chdir(cdir) != 0) child_fail(fds[1]);
        // Nothing else crosses exec; the report pipe stays open until exec succeeds.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            long top = ::sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < top; ++fd)
                if (fd != fds[1]) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::execv(argv[0], argv.data());
        child_fail(fds[1]);
    }
    // errno is saved before the closes below can change it.
    int fork_errno = errno;
    ::close(devnull);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        *exit_code = fork_errno;
        show_error(program, fork_errno);
        return -1;
    }

    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    // A full errno means exec never ran. The child is reaped so that no zombie is left, and its
    // errno goes into exit_code.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        *exit_code = child_errno;
        show_error(program, child_errno);
        return -1;
    }

    if (pid_out) *pid_out = static_cast<int>(pid);
    // Without wait, the caller gets 1 and the pid, and the child is not reaped here.
    if (!wait) return 1;

    // After the first pending interrupt sends SIGTERM, this counts down once per poll. At 0 it
    // stays there, and SIGKILL is sent on every further poll until waitpid reports the end.
    int term_polls = -1;  // counting down once the program was told to stop
    while (true) {
        int status = 0;
        if (term_polls < 0 && platform::interrupt_pending()) {
            ::kill(pid, SIGTERM);
            term_polls = kTermPolls;
        } else if (term_polls == 0) {
            ::kill(pid, SIGKILL);
        }
        if (term_polls > 0) --term_polls;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            *exit_code = e;
            show_error(program, e);
            // -3 marks a failed wait, apart from the -1 of a failed start.
            return -3;
        }
        // Window messages are handled between polls, so the window keeps responding during the
        // wait.
        if (window) pump_window_messages(window);
        if (r == pid) {
            if (WIFEXITED(status))
                *exit_code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                *exit_code = 128 + (*signal_out = WTERMSIG(status));
            else
                continue;
            return 1;
        }
        struct timespec ts = {0, kPollNanos};
        ::nanosleep(&ts, nullptr);
    }
}

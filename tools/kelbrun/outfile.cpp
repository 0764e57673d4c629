// Output files under temporary names, renamed into place on success.
#include "tools/kelbrun/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "services/paths.h"

namespace kelbrun {

namespace {

constexpr size_t kFlushAt = 65536;

void flush(OutFile& f)
{
    size_t done = 0;
    while (!f.failed && done < f.buf.size()) {
        ssize_t n = ::write(f.fd, f.buf.data() + done, f.buf.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f.failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    f.buf.clear();
}

}  // namespace

OutFile::~OutFile()
{
    if (!committed) out_discard(*this);
}

int out_create(OutFile& f, const std::string& final_path)
{
    f.final_path = final_path;
    std::string dir;
    split_path(final_path, &dir, nullptr);
    std::string tmpl = make_path(dir.empty() ? "." : dir, ".kelbrun-XXXXXX");
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return 1;
    // The same permissions as any file the engine creates: 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    f.fd = fd;
    f.temp_path = tmpl;
    f.buf.reserve(kFlushAt + 4096);
    return 0;
}

void out_put(OutFile& f, std::string_view text)
{
    f.buf.append(text);
    if (f.buf.size() >= kFlushAt) flush(f);
}

void out_int(OutFile& f, int64_t v)
{
    char tmp[24];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    out_put(f, std::string_view(tmp, static_cast<size_t>(res.ptr - tmp)));
}

int out_close(OutFile& f)
{
    if (f.fd < 0) return 1;
    flush(f);
    if (::close(f.fd) != 0) f.failed = true;
    f.fd = -1;
    return f.failed ? 1 : 0;
}

int out_commit(OutFile& f)
{
    if (f.fd >= 0 || f.failed || f.temp_path.empty()) return 1;
    if (::rename(f.temp_path.c_str(), f.final_path.c_str()) != 0) return 1;
    f.committed = true;
    f.temp_path.clear();
    return 0;
}

void out_discard(OutFile& f)
{
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    if (!f.temp_path.empty()) ::unlink(f.temp_path.c_str());
    f.temp_path.clear();
}

}  // namespace kelbrun

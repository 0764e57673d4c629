// File calls: copy_piece between files, through a pipe, and under the fault hook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/files.h"

namespace {

struct TempFile {
    char path[32] = "/tmp/vantrel_files_XXXXXX";
    int fd = ::mkstemp(path);
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        ::unlink(path);
    }
    std::string read_all() const {
        std::string s;
        char buf[4096];
        ssize_t n;
        ::lseek(fd, 0, SEEK_SET);
        while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
    return s;
}

// From a file (copied in the kernel) and from a pipe (copied through the
// scratch buffer): the bytes arrive behind what the target held, the source
// is read from its position, and the end of the source gives 0.
TEST(CopyPiece, MovesBytesFromFilesAndPipes) {
    const std::string data = pattern(70000);
    TempFile src, dst;
    ASSERT_GE(src.fd, 0);
    ASSERT_GE(dst.fd, 0);
    ASSERT_EQ(::write(src.fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::lseek(src.fd, 100, SEEK_SET), 100);
    ASSERT_EQ(::write(dst.fd, "head", 4), 4);
    char scratch[65536];
    size_t moved = 0;
    for (ssize_t n; (n = platform::copy_piece(src.fd, dst.fd, scratch, sizeof scratch)) != 0;) {
        ASSERT_GT(n, 0);
        moved += static_cast<size_t>(n);
    }
    EXPECT_EQ(moved, data.size() - 100);
    EXPECT_EQ(dst.read_all(), "head" + data.substr(100));

    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "piped", 5), 5);
    ::close(p[1]);
    TempFile out;
    EXPECT_EQ(platform::copy_piece(p[0], out.fd, scratch, sizeof scratch), 5);
    EXPECT_EQ(platform::copy_piece(p[0], out.fd, scratch, sizeof scratch), 0);
    ::close(p[0]);
    EXPECT_EQ(out.read_all(), "piped");

    // Each piece is one write for the hook.
    TempFile again;
    ASSERT_EQ(::lseek(src.fd, 0, SEEK_SET), 0);
    platform::fail_nth(platform::Fault::Write, 2);
    EXPECT_EQ(platform::copy_piece(src.fd, again.fd, scratch, 10), 10);
    EXPECT_EQ(platform::copy_piece(src.fd, again.fd, scratch, 10), -1);
    EXPECT_EQ(platform::fault_calls(platform::Fault::Write), 2);
    platform::fault_reset();
}

}  // namespace

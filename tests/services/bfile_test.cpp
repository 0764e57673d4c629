// Buffered file streams: reads across buffers, line folding, trimming, write failures.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "services/bfile.h"
#include "services/paths.h"
#include "tempdir.h"

namespace {

// Cycles through 'a' to 'w' by i % 23, so every offset holds a known byte; for example, index 23
// is 'a' again.
std::string pattern_bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// Reads through bfgetc_nl until it returns a negative value, then appends -1 as an end marker; a
// file that fails to open gives an empty vector.
std::vector<int> folded(const std::string& content) {
    TempDir dir;
    BfilePtr f(bfopen(dir.write("in", content).c_str(), "rb"));
    std::vector<int> out;
    if (!f) return out;
    for (int c; (c = bfgetc_nl(f.get())) >= 0;) out.push_back(c);
    out.push_back(-1);
    return out;
}

// Gives the same shape as folded(): each char as an int, then -1.
std::vector<int> codes(const std::string& s) {
    std::vector<int> v(s.begin(), s.end());
    v.push_back(-1);
    return v;
}

class BfileTest : public ::testing::Test {
protected:
    // Clears any armed n-th-call fault after each test so that it cannot fire in the next one.
    void TearDown() override { bfile_fault_reset(); }
    TempDir dir;
};

TEST_F(BfileTest, ReadDeliversRestOfSmallFile) {
    std::string data = pattern_bytes(100);
    BfilePtr f(bfopen(dir.write("f", data).c_str(), "rb"));
    ASSERT_TRUE(f);
    char buf[200];
    ASSERT_EQ(bfread(f.get(), buf, 4), 4);
    // Asking for 200 bytes with 96 left returns a short count of 96, not an error; the read after
    // that returns 0.
    EXPECT_EQ(bfread(f.get(), buf + 4, 200), 96);
    EXPECT_EQ(std::string(buf, 100), data);
    EXPECT_EQ(bfread(f.get(), buf, 10), 0);
}

TEST_F(BfileTest, ReadLargeFileMixesBufferAndDirectReads) {
    std::string data = pattern_bytes(3 * kBfileBufferSize + 17);
    BfilePtr f(bfopen(dir.write("f", data).c_str(), "rb"));
    ASSERT_TRUE(f);
    std::string got(data.size() + 10, '\0');
    int pos = bfread(f.get(), got.data(), 10);
    ASSERT_EQ(pos, 10);
    EXPECT_EQ(bftell(f.get()), 10);
    // Ten bytes have already been taken, so part of this request comes from the rest of the first
    // fill and the remainder from a direct read; bftell must still equal the total delivered.
    pos += bfread(f.get(), got.data() + pos, kBfileBufferSize + 5);  // buffer rest, then direct
    EXPECT_EQ(bftell(f.get()), pos);
    while (int n = bfread(f.get(), got.data() + pos, 1000)) pos += n;
    ASSERT_EQ(pos, static_cast<int>(data.size()));
    EXPECT_EQ(got.substr(0, data.size()), data);
}

TEST_F(BfileTest, BufferSizeRule) {
    // A small file is read whole by the first fill; a large one a buffer at a time.
    struct Row { size_t size; off_t after_one_byte; };
    // Files of 100 and kBfileBufferSize bytes are taken whole by the first fill, so the descriptor
    // sits at their size. The 40000-byte file stops at kBfileBufferSize, while bftell still
    // reports 1.
    const Row rows[] = {{100, 100}, {static_cast<size_t>(kBfileBufferSize), kBfileBufferSize},
                        {40000, kBfileBufferSize}};
    for (const Row& r : rows) {
        BfilePtr f(bfopen(dir.write("f", pattern_bytes(r.size)).c_str(), "rt"));
        ASSERT_TRUE(f);
        EXPECT_EQ(bfgetc(f.get()), 'a');
        // lseek on the raw descriptor shows how far the read-ahead went, which bftell does not
        // show.
        EXPECT_EQ(lseek(bfileno(f.get()), 0, SEEK_CUR), r.after_one_byte) << r.size;
        EXPECT_EQ(bftell(f.get()), 1);
    }
    // Write-only streams have no buffer: nothing can be read or pushed back.
    BfilePtr w(bfopen(dir.file("w").c_str(), "wb"));
    ASSERT_TRUE(w);
    char c;
    EXPECT_EQ(bfread(w.get(), &c, 1), 0);
    EXPECT_EQ(bfungetc(w.get(), 'x'), -1);
}

TEST_F(BfileTest, SeekAndRewindDropTheBuffer) {
    std::string data = pattern_bytes(40000);
    BfilePtr f(bfopen(dir.write("f", data).c_str(), "rb"));
    ASSERT_TRUE(f);
    char buf[8];
    ASSERT_EQ(bfread(f.get(), buf, 8), 8);
    // Whence 0, 1 and 2 mean start, current and end here, as the later -1-from-end read of the
    // last byte confirms.
    ASSERT_EQ(bfseek(f.get(), 20000, 0), 0);
    EXPECT_EQ(bfgetc(f.get()), data[20000]);
    // Relative seeks count from what was read, not from the read-ahead.
    ASSERT_EQ(bfseek(f.get(), 99, 1), 0);
    // One byte was read at 20000, so the position is 20001, and 99 more gives 20100, even though
    // the buffer has read further ahead.
    EXPECT_EQ(bftell(f.get()), 20100);
    EXPECT_EQ(bfgetc(f.get()), data[20100]);
    ASSERT_EQ(bfseek(f.get(), -1, 2), 0);
    EXPECT_EQ(bfgetc(f.get()), data.back());
    // Past the last byte bfgetc returns -1.
    EXPECT_EQ(bfgetc(f.get()), -1);
    ASSERT_EQ(bfrewind(f.get()), 0);
    EXPECT_EQ(bfgetc(f.get()), data[0]);
    EXPECT_EQ(bfsize(f.get()), 40000);
}

// "\r\n", "\n\r" and a lone '\r' or '\n' each become one '\n'; "\r\r" gives two line feeds, and
// "\r\n\r" also gives two: the pair folds and the trailing CR stands alone.
TEST(BfileFold, LineEndsFoldToOneLf) {
    struct Row { const char* name; std::string in; std::string out; };
    const Row rows[] = {
        {"crlf lf cr lfcr", "a\r\nb\nc\rd\n\re", "a\nb\nc\nd\ne"},
        {"lone cr at end", "x\r", "x\n"},
        {"cr cr", "\r\r", "\n\n"},
        {"lf lf", "\n\n", "\n\n"},
        {"crlf then cr", "\r\n\r", "\n\n"},
        {"empty", "", ""},
        {"bytes above 127", "\xff\x80\n", "\xff\x80\n"},
    };
    for (const Row& r : rows) {
        std::vector<int> want;
        // Expected codes go through unsigned char, so bytes above 127 must come back as 128 to 255
        // and never as a negative value that would read as end of stream.
        for (unsigned char c : r.out) want.push_back(c);
        want.push_back(-1);
        EXPECT_EQ(folded(r.in), want) << r.name;
    }
}

TEST(BfileFold, PairSplitAcrossFills) {
    // The '\r' is the last byte of the first kBfileBufferSize fill and the '\n' the first of the
    // next, so a pending CR must be carried across the refill to give one line feed.
    std::string data = pattern_bytes(kBfileBufferSize - 1) + "\r\nz" + pattern_bytes(kBfileBufferSize);
    std::vector<int> got = folded(data);
    std::string want = pattern_bytes(kBfileBufferSize - 1) + "\nz" + pattern_bytes(kBfileBufferSize);
    EXPECT_EQ(got, codes(want));
}

// bfgetline trims spaces, tabs, control bytes and bytes above 127 at both ends. It cuts a long
// line to size - 1 characters and drops the rest of that line, then trims; "AB     CD" with size 5
// becomes "AB  " and then "AB". A last line without an end is still returned, and nullptr marks
// end of file.
TEST(BfileLines, TrimCutAndEnd) {
    struct Row { const char* name; std::string in; int size; std::vector<const char*> lines; };
    const Row rows[] = {
        {"trim and blank lines", "  \t \r\n  abc  \n\tx y\t\x01\n\n", 80, {"", "abc", "x y", "", nullptr}},
        {"last line without end", "one\ntwo", 80, {"one", "two", nullptr}},
        {"cut to size - 1", "ABCDEFGHIJ\nnext\n", 8, {"ABCDEFG", "next", nullptr}},
        {"exactly size - 1", "ABCDEFG\r\nnext", 8, {"ABCDEFG", "next", nullptr}},
        {"cut then trim", "AB     CD\nx", 5, {"AB", "x", nullptr}},
        {"size 2", "xyz\nq\n", 2, {"x", "q", nullptr}},
        {"high bytes trimmed", "\xe9word\xe9\n", 80, {"word", nullptr}},
        {"empty file", "", 80, {nullptr}},
    };
    for (const Row& r : rows) {
        TempDir d;
        BfilePtr f(bfopen(d.write("in", r.in).c_str(), "rt"));
        ASSERT_TRUE(f);
        std::vector<char> buf(static_cast<size_t>(r.size));
        for (const char* want : r.lines) {
            char* got = bfgetline(buf.data(), r.size, f.get());
            if (!want) {
                EXPECT_EQ(got, nullptr) << r.name;
            } else {
                ASSERT_NE(got, nullptr) << r.name;
                EXPECT_STREQ(got, want) << r.name;
            }
        }
    }
}

TEST_F(BfileTest, OtherReaders) {
    BfilePtr f(bfopen(dir.write("f", "  -42x\t+7 9\nabcdefgh\nlast").c_str(), "rb"));
    ASSERT_TRUE(f);
    // bfgetint skips whitespace, takes an optional sign and stops at the first non-digit, leaving
    // the 'x' unread for bfgetc; "+7" reads as 7.
    EXPECT_EQ(bfgetint(f.get()), -42);
    EXPECT_EQ(bfgetc(f.get()), 'x');
    EXPECT_EQ(bfgetint(f.get()), 7);
    EXPECT_EQ(bfgetint(f.get()), 9);
    char buf[6];
    char* end = bfgets(buf, sizeof buf, f.get());  // the line end behind "9"
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(buf, "\n");
    end = bfgets(buf, sizeof buf, f.get());
    ASSERT_NE(end, nullptr);
    // Only 5 characters fit in 6 bytes; the returned pointer is the terminator at buf + 5, not
    // buf.
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(end, buf + 5);
    // The cut call discarded the rest of the line, "fgh" and its line feed, so this call starts on
    // "last", which has no line end.
    end = bfgets(buf, sizeof buf, f.get());
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(bfgets(buf, sizeof buf, f.get()), nullptr);
    // At end of stream bfgetint yields 0.
    EXPECT_EQ(bfgetint(f.get()), 0);
}

TEST_F(BfileTest, HugeIntegerSaturates) {
    BfilePtr f(bfopen(dir.write("f", "99999999999999999999999999 -5").c_str(), "rb"));
    ASSERT_TRUE(f);
    // Twenty-six nines overflow any integer, but the result stays positive, and every digit is
    // consumed so that the next call reads -5.
    EXPECT_GT(bfgetint(f.get()), 0);
    EXPECT_EQ(bfgetint(f.get()), -5);
}

TEST_F(BfileTest, WriteModes) {
    std::string p = dir.write("f", "old contents");
    {
        BfilePtr f(bfopen(p.c_str(), "a"));
        ASSERT_TRUE(f);
        // Mode "a" keeps the old bytes and appends; bfputs returns the count written.
        EXPECT_EQ(bfputs(f.get(), "+more"), 5);
    }
    EXPECT_EQ(TempDir::read(p), "old contents+more");
    {
        BfilePtr f(bfopen(p.c_str(), "wt"));
        ASSERT_TRUE(f);
        EXPECT_EQ(bfwrite(f.get(), "new", 3), 3);
    }
    EXPECT_EQ(TempDir::read(p), "new");
    {
        BfilePtr f(bfopen(dir.file("fresh").c_str(), "r+b"));  // created when missing
        ASSERT_TRUE(f);
        EXPECT_EQ(bfputs(f.get(), "abc"), 3);
        ASSERT_EQ(bfrewind(f.get()), 0);
        EXPECT_EQ(bfgetc(f.get()), 'a');
    }
    // A missing file opened for reading gives nullptr.
    EXPECT_EQ(bfopen(dir.file("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(bfopen(dir.path().c_str(), "rb"), nullptr);  // a directory is no file
}

TEST_F(BfileTest, ReadOnlyFileIsNotReplacedButWplusEmptiesInPlace) {
    std::string p = dir.write("ro", "keep");
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    // "wt" on a read-only file fails instead of replacing it, and the content stays "keep".
    EXPECT_EQ(bfopen(p.c_str(), "wt"), nullptr);
    EXPECT_EQ(TempDir::read(p), "keep");
    ASSERT_EQ(chmod(p.c_str(), 0644), 0);

    // "w+b" empties the same file (a hard link sees it), "wt" replaces it.
    std::string link = dir.file("link");
    ASSERT_EQ(::link(p.c_str(), link.c_str()), 0);
    {
        BfilePtr f(bfopen(p.c_str(), "w+b"));
        ASSERT_TRUE(f);
    }
    EXPECT_EQ(TempDir::read(link), "");
    std::ofstream(link) << "again";
    {
        BfilePtr f(bfopen(p.c_str(), "wt"));
        ASSERT_TRUE(f);
        EXPECT_EQ(bfputs(f.get(), "x"), 1);
    }
    // "wt" writes a fresh file under p: the hard link keeps the old inode with "again", while p
    // holds "x".
    EXPECT_EQ(TempDir::read(link), "again");
    EXPECT_EQ(TempDir::read(p), "x");
}

TEST_F(BfileTest, CreatedFilesGetModeLessUmask) {
    mode_t old = umask(027);
    { BfilePtr f(bfopen(dir.file("m").c_str(), "wb")); }
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(dir.file("m").c_str(), &st), 0);
    // With umask 027 the group-write and all other-user bits are cleared, leaving 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(BfileTest, WriteFailuresAreResults) {
    BfilePtr full(bfopen("/dev/full", "r+b"));
    ASSERT_TRUE(full);
    // /dev/full opens, but every write to it fails: bfwrite reports 0 bytes and bfputs reports -1.
    EXPECT_EQ(bfwrite(full.get(), "abc", 3), 0);
    EXPECT_EQ(bfputs(full.get(), "abc"), -1);

    BfilePtr f(bfopen(dir.file("w").c_str(), "wb"));
    ASSERT_TRUE(f);
    // Arms the second write call: "one" succeeds, "two" fails, and "three" succeeds, so the hook
    // counted three calls and the file holds "onethree".
    bfile_fail_nth(BfileFault::Write, 2);
    EXPECT_EQ(bfputs(f.get(), "one"), 3);
    EXPECT_EQ(bfputs(f.get(), "two"), -1);
    EXPECT_EQ(bfwrite(f.get(), "three", 5), 5);  // the stream stays usable
    EXPECT_EQ(bfile_fault_calls(BfileFault::Write), 3);
    f.reset();
    EXPECT_EQ(TempDir::read(dir.file("w")), "onethree");

    BfilePtr src(bfopen(dir.write("src", pattern_bytes(10000)).c_str(), "rb"));
    BfilePtr dst(bfopen(dir.file("dst").c_str(), "wb"));
    ASSERT_TRUE(src && dst);
    bfile_fail_nth(BfileFault::Write, 2);
    // The copy reaches the armed second write and reports -1 as a whole.
    EXPECT_EQ(bfcopy(dst.get(), src.get()), -1);
}

// A gathered stream and an unbuffered twin take the same calls (writes of
// every size, seeks, tells, reads between writes): the files, positions and
// bytes read agree.
TEST_F(BfileTest, GatheredWritesLeaveTheSameFile) {
    BfilePtr plain(bfopen(dir.file("plain").c_str(), "w+b"));
    BfilePtr gathered(bfopen(dir.file("gathered").c_str(), "w+b"));
    ASSERT_TRUE(plain && gathered);
    // The comparison only means something once the stream reports that write gathering is on.
    ASSERT_TRUE(bfbuffer_writes(gathered.get()));
    const std::string big = pattern_bytes(5 * kBfileBufferSize + 3);
    // Runs one step on each stream and compares both the returned values and the positions after
    // every step, so a gap between gathered bytes and the reported position shows at once.
    auto both = [&](auto&& step) {
        auto a = step(plain.get());
        auto b = step(gathered.get());
        EXPECT_EQ(a, b);
        EXPECT_EQ(bftell(plain.get()), bftell(gathered.get()));
    };
    for (int round = 0; round < 3; ++round) {
        // Writes of k % 40 + 1 bytes at k = 1, 8, 15 and so on (2, 9, 16 bytes) stay below the
        // buffer size and exercise gathering and partial flushes.
        for (int k = 1; k < 3000; k += 7) both([&](BFILE* f) { return bfwrite(f, big.data() + k, k % 40 + 1); });
        both([&](BFILE* f) { return bfputs(f, "text\n"); });
        // big spans more than five buffers, so it must pass the gather buffer while earlier
        // gathered bytes are still pending ahead of it.
        both([&](BFILE* f) { return bfwrite(f, big.data(), static_cast<int>(big.size())); });
        both([&](BFILE* f) { return bfwrite(f, big.data(), 3 * kBfileBufferSize + round); });
        // Seeking back to 100 + round and writing "patched" must overwrite bytes that may still be
        // gathered, at the right offset.
        both([&](BFILE* f) { return bfseek(f, 100 + round, 0); });
        both([&](BFILE* f) { return bfwrite(f, "patched", 7); });
        both([&](BFILE* f) { return bfseek(f, 0, 2); });
        both([&](BFILE* f) { return bfsize(f); });
    }
    both([&](BFILE* f) { return bfrewind(f); });
    // A read from the start must see every gathered byte, up to 40000 of them.
    both([&](BFILE* f) {
        std::string got(40000, '\0');
        got.resize(static_cast<size_t>(bfread(f, got.data(), 40000)));
        return got;
    });
    // A write right after a read, then a getc right after that write, exercise the switch in both
    // directions.
    both([&](BFILE* f) { return bfwrite(f, "after a read", 12); });
    both([&](BFILE* f) { return bfgetc(f); });
    EXPECT_EQ(bfflush(gathered.get()), 0);
    plain.reset();
    // release() hands the pointer to bfclose, so its own result can be checked without a second
    // close by BfilePtr.
    EXPECT_EQ(bfclose(gathered.release()), 0);
    EXPECT_EQ(TempDir::read(dir.file("gathered")), TempDir::read(dir.file("plain")));
}

// Each write asked for counts once, gathered or not, so the n-th-write hook
// reaches every write point; a piece lost at a flush fails the flush, every
// later write and seek, and the close.
TEST_F(BfileTest, GatheredWriteFailures) {
    BfilePtr f(bfopen(dir.file("w").c_str(), "wb"));
    ASSERT_TRUE(f && bfbuffer_writes(f.get()));
    bfile_fail_nth(BfileFault::Write, 2);
    EXPECT_EQ(bfputs(f.get(), "one"), 3);
    // The armed second write fails at the call itself, returning 0, even though a gathered write
    // would only buffer; no flush has run, so the flush counter stays 0.
    EXPECT_EQ(bfwrite(f.get(), "two", 3), 0);
    EXPECT_EQ(bfwrite(f.get(), "three", 5), 5);
    EXPECT_EQ(bfile_fault_calls(BfileFault::Write), 3);
    EXPECT_EQ(bfile_fault_calls(BfileFault::Flush), 0);
    EXPECT_EQ(bfclose(f.release()), 0);
    EXPECT_EQ(TempDir::read(dir.file("w")), "onethree");

    struct Row {
        const char* name;
        bool injected;  // else /dev/full
    };
    for (const Row& r : {Row{"injected", true}, Row{"/dev/full", false}}) {
        // Two ways to make a flush fail: the injected flush fault on a real file, or /dev/full,
        // which refuses the bytes.
        BFILE* g = r.injected ? bfopen(dir.file("f").c_str(), "w+b") : bfopen("/dev/full", "r+b");
        ASSERT_TRUE(g && bfbuffer_writes(g)) << r.name;
        if (r.injected) bfile_fail_nth(BfileFault::Flush, 1);
        EXPECT_EQ(bfwrite(g, "abc", 3), 3) << r.name;  // gathered: the failure comes later
        EXPECT_EQ(bfflush(g), -1) << r.name;
        EXPECT_EQ(bfwrite(g, "def", 3), 0) << r.name;
        EXPECT_EQ(bfputs(g, "def"), -1) << r.name;
        EXPECT_EQ(bfrewind(g), -1) << r.name;
        // The failed flush is reported again at close as EIO, not 0.
        EXPECT_EQ(bfclose(g), EIO) << r.name;
        bfile_fault_reset();
    }
    // "abc" was lost with the failed flush and nothing later reached the file, so it stays empty.
    EXPECT_EQ(TempDir::read(dir.file("f")), "");

    // A write larger than the buffer goes straight through and fails there.
    BfilePtr h(bfopen(dir.file("h").c_str(), "wb"));
    ASSERT_TRUE(h && bfbuffer_writes(h.get()));
    const std::string big = pattern_bytes(8 * kBfileBufferSize);
    bfile_fail_nth(BfileFault::Flush, 1);
    // Eight buffers bypass the gather buffer, so the armed flush fault hits this call, which
    // returns 0, and the close then reports EIO.
    EXPECT_EQ(bfwrite(h.get(), big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(bfclose(h.release()), EIO);
}

TEST_F(BfileTest, CopyWholeStream) {
    std::string data = pattern_bytes(40000);
    BfilePtr src(bfopen(dir.write("src", data).c_str(), "rb"));
    BfilePtr dst(bfopen(dir.file("dst").c_str(), "wb"));
    ASSERT_TRUE(src && dst);
    // bfcopy returns 0 once all 40000 bytes, spread over several fills, have been written.
    EXPECT_EQ(bfcopy(dst.get(), src.get()), 0);
    // Closing dst first puts its bytes on disk before the read-back.
    dst.reset();
    EXPECT_EQ(TempDir::read(dir.file("dst")), data);
}

TEST_F(BfileTest, OpenFaultLeavesNothing) {
    bfile_fail_nth(BfileFault::Open, 1);
    EXPECT_EQ(bfopen(dir.file("x").c_str(), "wb"), nullptr);
    // The failed open creates nothing; the next open, with the fault spent, succeeds.
    EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0);
    BfilePtr f(bfopen(dir.file("x").c_str(), "wb"));
    EXPECT_TRUE(f);
}

TEST(BfileFaults, ArmedFromTheEnvironment) {
    struct Row { const char* value; int armed; };
    // Only the kinds open, write, rename and flush with a positive count and nothing after the
    // digits arm a fault; an empty count, 0, trailing text, "close" or an empty value return 0.
    const Row rows[] = {{"write:2", 1}, {"open:1", 1}, {"rename:3", 1}, {"flush:4", 1}, {"write:", 0}, {"write:0", 0},
                        {"write:2x", 0}, {"close:1", 0}, {"", 0}};
    for (const Row& r : rows) {
        setenv("VANTREL_FAIL_NTH", r.value, 1);
        EXPECT_EQ(platform::fail_nth_from_env(), r.armed) << r.value;
        bfile_fault_reset();
    }
    setenv("VANTREL_FAIL_NTH", "write:2", 1);
    ASSERT_EQ(platform::fail_nth_from_env(), 1);
    // The fault stays armed after the variable is removed, so it lives in process state and is not
    // read again at each call.
    unsetenv("VANTREL_FAIL_NTH");
    TempDir dir;
    BfilePtr f(bfopen(dir.file("w").c_str(), "wb"));
    ASSERT_TRUE(f);
    EXPECT_EQ(bfputs(f.get(), "a"), 1);
    // The second write fails, as armed by "write:2".
    EXPECT_EQ(bfputs(f.get(), "b"), -1);
    bfile_fault_reset();
    EXPECT_EQ(platform::fail_nth_from_env(), 0);
}

TEST(BfileTemp, ExclusiveCreationSkipsTakenNames) {
    TempDir dir(true);
    paths_reset_for_tests();
    // A dangling link has no file behind it but must not be followed.
    ASSERT_EQ(symlink("victim", "!0000000.TMP"), 0);
    std::string name;
    BfilePtr f(bfopen_temp(name));
    ASSERT_TRUE(f);
    // The name taken by the link is skipped for the next number, and "victim" is never created, so
    // the open did not follow the link.
    EXPECT_EQ(name, "!0000001.TMP");
    EXPECT_NE(access("victim", F_OK), 0);
    EXPECT_EQ(bfputs(f.get(), "data"), 4);
    ASSERT_EQ(bfrewind(f.get()), 0);
    EXPECT_EQ(bfgetc(f.get()), 'd');

    // bfopen_excl refuses a name that already exists, here the file just created.
    BfilePtr excl(bfopen_excl("!0000001.TMP", "w+b"));
    EXPECT_FALSE(excl);
}

TEST(BfileMisc, CloseNoneAndStandardHandles) {
    // Closing a null stream does nothing and returns 0.
    EXPECT_EQ(bfclose(nullptr), 0);
    // A null path opens standard output, descriptor 1.
    BFILE* out = bfopen(nullptr, "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(bfileno(out), 1);
    EXPECT_EQ(bfclose(out), 0);
    // Closing that stream leaves descriptor 1 open for the rest of the process.
    EXPECT_NE(fcntl(1, F_GETFD), -1);  // still open
}

}  // namespace

// Path helpers: the name tables, extension case, wildcard existence, temporary numbering.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/msgbox.h"
#include "services/bfile.h"
#include "services/paths.h"
#include "tempdir.h"

namespace {

TEST(Paths, SplitPath) {
    struct Row { const char* path; const char* dir; const char* name; };
    // dir drops its trailing separator except at the root, a leading "//server/share" stays whole,
    // and "dir/" gives an empty name; both outputs are overwritten even when empty.
    const Row rows[] = {
        {"/dir/f.gbr", "/dir", "f.gbr"}, {"/f.gbr", "/", "f.gbr"},   {"f.gbr", "", "f.gbr"},
        {"dir/", "dir", ""},             {"//server/share/f.gbr", "//server/share", "f.gbr"},
        {"a/b/c", "a/b", "c"},           {"/", "/", ""},             {"", "", ""},
    };
    for (const Row& r : rows) {
        std::string dir = "junk", name = "junk";
        split_path(r.path, &dir, &name);
        EXPECT_EQ(dir, r.dir) << r.path;
        EXPECT_EQ(name, r.name) << r.path;
    }
    std::string only;
    // A null out-pointer is skipped, and only name is filled.
    split_path("/x/y", nullptr, &only);
    EXPECT_EQ(only, "y");
}

TEST(Paths, MakePathAndDirSep) {
    struct Row { const char* dir; const char* name; const char* out; };
    // A '/' is inserted only when dir is non-empty and does not already end in one.
    const Row rows[] = {{"", "f", "f"}, {"/", "f", "/f"}, {"dir", "f", "dir/f"}, {"dir/", "f", "dir/f"}};
    for (const Row& r : rows) EXPECT_EQ(make_path(r.dir, r.name), r.out) << r.dir;
    std::string d = "abc";
    // add_dir_sep returns the new length and adds nothing to an empty string or to one that
    // already ends in '/'.
    EXPECT_EQ(add_dir_sep(d), 4u);
    EXPECT_EQ(d, "abc/");
    EXPECT_EQ(add_dir_sep(d), 4u);
    std::string e;
    EXPECT_EQ(add_dir_sep(e), 0u);
    EXPECT_EQ(make_exe_path("/opt/bin", "kelbrun"), "/opt/bin/kelbrun");
}

TEST(Paths, ChangeExtension) {
    struct Row { const char* path; const char* out; const char* keep_case; };
    // change_ext upper-cases the new extension when the kept part, directories included, has
    // letters and none of them lowercase: "/OUT/B2" gets ".LOG", while "12345" has no letters and
    // gets ".log". Only a dot in the last component marks an extension, and change_ext_keep_case
    // always uses the given text.
    const Row rows[] = {
        {"/JOBS/BOARD.GBR", "/JOBS/BOARD.LOG", "/JOBS/BOARD.log"},
        {"/jobs/BOARD.GBR", "/jobs/BOARD.log", "/jobs/BOARD.log"},
        {"12345", "12345.log", "12345.log"},
        {"a.b/c", "a.b/c.log", "a.b/c.log"},
        {"/work/old.files/board", "/work/old.files/board.log", "/work/old.files/board.log"},
        {"/OUT/B2.gbr", "/OUT/B2.LOG", "/OUT/B2.log"},     // only the kept part counts
        {"/OUT/B2x.GBR", "/OUT/B2x.log", "/OUT/B2x.log"},
        {"A.B.C", "A.B.LOG", "A.B.log"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(change_ext(r.path, ".log"), r.out) << r.path;
        EXPECT_EQ(change_ext_keep_case(r.path, ".log"), r.keep_case) << r.path;
    }
}

TEST(Paths, SplitExtension) {
    struct Row { const char* path; const char* name; const char* ext; };
    // A dot in a directory is ignored, and "f." splits into "f" and ".".
    const Row rows[] = {{"/d/f.gbr", "/d/f", ".gbr"}, {"/d.x/f", "/d.x/f", ""}, {"f.", "f", "."}, {"a.b.c", "a.b", ".c"}};
    for (const Row& r : rows) {
        std::string name, ext;
        split_ext(r.path, &name, &ext);
        EXPECT_EQ(name, r.name) << r.path;
        EXPECT_EQ(ext, r.ext) << r.path;
    }
}

class PathsDir : public ::testing::Test {
protected:
    void SetUp() override {
        paths_reset_for_tests();
        dir.write("b.gbr", "b");
        dir.write("a.gbr", "a");
        // Brackets in this name show whether wildcard matching treats them literally.
        dir.write("a[1].gbr", "x");
        dir.write("Upper.GBR", "u");
        mkdir(dir.file("sub").c_str(), 0777);
    }
    void TearDown() override {
        paths_reset_for_tests();
        bfile_fault_reset();
        platform::set_message_recorder({});
    }
    TempDir dir;
};

TEST_F(PathsDir, FileExistsLiteralThenWildcards) {
    struct Row { const char* rel; int want; };
    // The literal name is tried first, so "a[1].gbr" exists. "[ab].gbr" is 0, so brackets are no
    // character class, though "a[?].gbr" matches through '?'. Matching is case-sensitive: "*.GBR"
    // finds Upper.GBR, while "upper.gbr" finds nothing. Directories match too.
    const Row rows[] = {
        {"a.gbr", 1},   {"c.gbr", 0},     {"*.gbr", 1},      {"?.gbr", 1},      {"??.gbr", 0},
        {"a[1].gbr", 1}, {"a[?].gbr", 1}, {"[ab].gbr", 0},  {"*.GBR", 1},      {"upper.gbr", 0},
        {"sub", 1},      {"s*", 1},       {"*.x", 0},        {"a*r", 1},        {"nodir/*", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(file_exists(dir.file(r.rel)), r.want) << r.rel;
    EXPECT_EQ(file_exists(""), 0);
    EXPECT_EQ(file_exists(dir.file("sub/*")), 0);  // "." and ".." are not matches
}

TEST_F(PathsDir, FindFirstAndNextGiveFullPathsInOrder) {
    std::string out;
    // Matches come back as full paths in name order, so "?.gbr" gives a.gbr and then b.gbr.
    ASSERT_EQ(find_first(dir.file("?.gbr"), out), 0);
    EXPECT_EQ(out, dir.file("a.gbr"));
    // An existence test in between leaves the open search alone.
    EXPECT_EQ(file_exists(dir.file("*.GBR")), 1);
    ASSERT_EQ(find_next(out), 0);
    EXPECT_EQ(out, dir.file("b.gbr"));
    // After the last match find_next keeps returning -1.
    EXPECT_EQ(find_next(out), -1);
    EXPECT_EQ(find_next(out), -1);
    EXPECT_EQ(find_first(dir.file("*.none"), out), -1);
    EXPECT_EQ(find_close(), 0);
}

TEST_F(PathsDir, IsDirectory) {
    EXPECT_EQ(is_directory(dir.file("sub")), 1);
    // A trailing separator is accepted, and an empty path is not a directory.
    EXPECT_EQ(is_directory(dir.file("sub/")), 1);
    EXPECT_EQ(is_directory("/"), 1);
    EXPECT_EQ(is_directory(dir.file("a.gbr")), 0);
    EXPECT_EQ(is_directory(""), 0);
}

TEST(PathsTemp, NumberingInFreshDirectory) {
    TempDir dir(true);
    paths_reset_for_tests();
    // make_temp_name only advances a process counter and creates no file, so two calls give
    // consecutive numbers.
    EXPECT_EQ(make_temp_name(), "!0000000.TMP");
    EXPECT_EQ(make_temp_name(), "!0000001.TMP");  // the first was never created

    paths_reset_for_tests();
    dir.write("!0000000.TMP", "");
    EXPECT_EQ(make_temp_name(), "!0000001.TMP");
    std::string name;
    // After the reset, 0 is taken on disk and 1 was handed out by make_temp_name, so the created
    // file gets 2.
    int fd = create_temp_file(name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(name, "!0000002.TMP");
    EXPECT_EQ(file_exists(name), 1);
    paths_reset_for_tests();
}

TEST(PathsTemp, CreationFaultGivesNoFile) {
    TempDir dir(true);
    paths_reset_for_tests();
    bfile_fail_nth(BfileFault::Open, 1);
    std::string name = "x";
    // On an injected open failure create_temp_file returns -1, clears name and leaves no "!" file.
    EXPECT_EQ(create_temp_file(name), -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(file_exists("!*"), 0);
    bfile_fault_reset();
    paths_reset_for_tests();
}

TEST_F(PathsDir, FileSizeAndPointer) {
    int fd = open(dir.file("a.gbr").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(get_file_size(fd), 1);
    // With whence 2 the result is the end, 1. The high argument supplies bits 32 and up, so (0, 1)
    // is 2^32, and (-1, -1) together form the 64-bit offset -1, moving back from 2^32 to 2^32 - 1.
    EXPECT_EQ(set_file_pointer(fd, 0, 0, 2), 1);
    EXPECT_EQ(set_file_pointer(fd, 0, 1, 0), int64_t{1} << 32);  // the high half counts
    EXPECT_EQ(set_file_pointer(fd, -1, -1, 1), (int64_t{1} << 32) - 1);
    close(fd);
    EXPECT_EQ(get_file_size(-1), -1);
}

TEST_F(PathsDir, SearchPath) {
    std::string out;
    // Each ';'-separated directory is tried in order and missing ones are skipped; a path that
    // already names an existing file is found with an empty list.
    EXPECT_EQ(search_path("b.gbr", "/nonexistent;" + dir.path() + ";/tmp", out), 1);
    EXPECT_EQ(out, dir.file("b.gbr"));
    EXPECT_EQ(search_path("none.gbr", dir.path(), out), 0);
    EXPECT_EQ(search_path(dir.file("a.gbr"), "", out), 1);
    EXPECT_EQ(out, dir.file("a.gbr"));
}

TEST_F(PathsDir, MoveFile) {
    std::vector<std::string> boxes;
    platform::set_message_recorder([&](const std::string& title, const std::string& text, platform::MsgIcon) {
        boxes.push_back(title + ": " + text);
    });
    ASSERT_EQ(move_file(dir.file("a.gbr"), dir.file("b.gbr")), 1);  // replaces the target
    EXPECT_EQ(TempDir::read(dir.file("b.gbr")), "a");
    EXPECT_EQ(file_exists(dir.file("a.gbr")), 0);
    // A missing source returns 0 and raises no message.
    EXPECT_EQ(move_file(dir.file("a.gbr"), dir.file("c.gbr")), 0);  // no source: no box
    EXPECT_TRUE(boxes.empty());

    // One failed rename is retried.
    bfile_fail_nth(BfileFault::Rename, 1);
    // The injected first rename fails, and the retry succeeds, so the move still returns 1.
    EXPECT_EQ(move_file(dir.file("b.gbr"), dir.file("c.gbr")), 1);

    std::string target = dir.file("nodir/c.gbr");
    // A target in a missing directory fails with one message, titled by the target and carrying
    // strerror(ENOENT), and the source stays.
    EXPECT_EQ(move_file(dir.file("c.gbr"), target), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], target + ": " + std::strerror(ENOENT));
    EXPECT_EQ(file_exists(dir.file("c.gbr")), 1);
}

}  // namespace

namespace {

// A file of the run's own: a link at its name is refused with a message and
// marks the run; a plain file or a new name opens; a stale file is emptied.
TEST(Paths, OwnFilesAreNeverOpenedThroughALink) {
    TempDir dir;
    std::vector<std::string> boxes;
    platform::set_message_recorder(
        [&](const std::string&, const std::string& text, platform::MsgIcon) { boxes.push_back(text); });
    paths_reset_for_tests();
    const std::string victim = dir.write("victim.txt", "keep");
    const std::string link = dir.file("run.log");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // Truncating, appending and read-write opens are each refused with errno ELOOP when the name
    // is a symbolic link.
    for (int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT | O_TRUNC}) {
        EXPECT_EQ(open_own_file(link, flags), -1);
        EXPECT_EQ(errno, ELOOP);
    }
    BFILE* f = bfopen_own(link.c_str(), "wt");
    EXPECT_EQ(f, nullptr);
    (void)bfclose(f);
    EXPECT_TRUE(own_file_refused());
    // Three open_own_file calls and one bfopen_own each raise a message, four in all, naming the
    // link.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[0].find(link + " is a symbolic link"), std::string::npos) << boxes[0];
    // The link's target still holds "keep".
    EXPECT_EQ(TempDir::read(victim), "keep");

    const std::string stale = dir.write("stale._T0", "old bytes");
    int fd = open_own_file(stale, O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // An existing plain file is emptied by O_TRUNC, not refused.
    EXPECT_EQ(std::filesystem::file_size(stale), 0u);
    fd = open_own_file(dir.file("new.wmk"), O_RDWR | O_CREAT | O_TRUNC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    paths_reset_for_tests();
    // The reset also clears the refusal mark.
    EXPECT_FALSE(own_file_refused());
    platform::set_message_recorder({});
}

TEST(Paths, NamesOfOneFile) {
    TempDir dir;
    const std::string a = dir.write("a.txt", "x");
    ASSERT_EQ(::link(a.c_str(), dir.file("hard.txt").c_str()), 0);
    struct Row {
        std::string x, y;
        bool same;
    };
    // Names of existing files compare by file identity, so a hard link counts as the same file;
    // missing names compare after normalising, and an empty name never matches.
    const Row rows[] = {
        {a, a, true},
        {a, dir.file("sub/../a.txt"), true},        // not there: the same place once normal
        {a, dir.file("hard.txt"), true},            // a second name of the same file
        {dir.file("new.wmk"), dir.file("./new.wmk"), true},
        {a, dir.file("b.txt"), false},
        {a, "", false},
    };
    for (const Row& r : rows) EXPECT_EQ(names_same_file(r.x, r.y), r.same) << r.x << " / " << r.y;
}

// A temporary file for a rename lies beside its target.
TEST(Paths, TemporaryFileBesideATarget) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    std::string name;
    int fd = create_temp_file_beside(dir.file("out/board.dxf"), name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary name lies in the target's directory and has the "!" prefix and the ".TMP"
    // ending.
    EXPECT_EQ(name.rfind(dir.file("out/!"), 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".TMP")) << name;
}

}  // namespace

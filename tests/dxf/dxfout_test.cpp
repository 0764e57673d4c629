// DXF output driver: options, record-file names, results and what is left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <string>

#include "platform/dialog.h"
#include "resources/progress_dlg.h"
#include "run/progress.h"
#include "services/paths.h"
#include "tests/dxf/pass1_support.h"

using namespace p1test;

namespace {

class DxfOut : public testing::Test {
protected:
    void SetUp() override { reset_dxf_stage(); }
    void TearDown() override { reset_dxf_stage(); }
};

Gds small_stream() {
    Gds g;
    g.head().begin("F_A1").boundary(1, {0, 0, 10, 0, 10, 10, 0, 0}).end();
    g.begin("TOP").sref("F_A1", 100, 200).end().endlib();
    return g;
}

struct OptionCase {
    const char* arg;
    int cir_plus;
    int remove_input;
    const char* top;
};

TEST_F(DxfOut, OptionsDecideByTheirExactLetters) {
    const OptionCase cases[] = {
        {"", 1, 0, ""},       {"-cir+", 1, 0, ""}, {"-cir", 0, 0, ""},  {"-cir-", 0, 0, ""},
        {"-CIR-", 1, 0, ""},  {"-Cir", 1, 0, ""},  {"-rm", 1, 1, ""},   {"-RM", 1, 0, ""},
        {"-tBOARD", 1, 0, "BOARD"}, {"-t0123456789012345678901234567890123456789", 1, 0,
                                     "012345678901234567890123456789012"},
        {"cir-", 1, 0, ""},   {"-x", 1, 0, ""},
    };
    for (const OptionCase& c : cases) {
        const char* args[] = {c.arg};
        DxfSetOptions(1, args);
        EXPECT_EQ(g_dxf_opts.cir_plus, c.cir_plus) << c.arg;
        EXPECT_EQ(g_dxf_opts.remove_input, c.remove_input) << c.arg;
        EXPECT_STREQ(g_dxf_opts.top_name, c.top) << c.arg;
    }
    // Every call starts from the defaults and empties the one-shot string keys.
    std::strcpy(g_dxf_keys.instlay, "L");
    std::strcpy(g_dxf_keys.tagstr, "T");
    const char* two[] = {"-cir-", "-rm"};
    DxfSetOptions(2, two);
    EXPECT_EQ(g_dxf_opts.cir_plus, 0);
    EXPECT_EQ(g_dxf_opts.remove_input, 1);
    EXPECT_STREQ(g_dxf_keys.instlay, "");
    EXPECT_STREQ(g_dxf_keys.tagstr, "");
}

TEST_F(DxfOut, RecordFilesAreNamedAfterTheOutputAndKeptOnlyWithDebug) {
    for (const char* name : {"board.dxf", "board"}) {
        for (int debug : {0, 1}) {
            Conversion run;
            run.out = run.dir.file(name);
            g_debug_level = debug;
            ASSERT_EQ(run.convert(small_stream()), 0) << name;
            EXPECT_TRUE(run.exists(name));
            for (const char* suffix : {"._T0", "._T1", "._T2", "._T3"}) {
                EXPECT_EQ(run.exists(std::string("board") + suffix), debug == 1) << name << suffix;
            }
            if (debug) {
                EXPECT_EQ(std::filesystem::file_size(run.dir.file("board._T3")), 0u);
                EXPECT_GT(std::filesystem::file_size(run.dir.file("board._T2")), 0u);
            }
            EXPECT_TRUE(run.exists("in.gds"));
        }
    }
}

TEST_F(DxfOut, LongPathsAreTakenWhole) {
    Conversion run;
    // Past 259 characters a cut would write another file.
    std::string sub = run.dir.file((std::string(120, 'd') + "/" + std::string(120, 'e')).c_str());
    std::filesystem::create_directories(sub);
    run.out = sub + "/board.dxf";
    ASSERT_GT(run.out.size(), 260u);
    ASSERT_EQ(run.convert(small_stream()), 0);
    EXPECT_TRUE(std::filesystem::exists(run.out));
}

TEST_F(DxfOut, MissingStreamGivesTwoAndCreatesNothing) {
    Conversion run;
    EXPECT_EQ(run.convert_file(), 2);
    EXPECT_FALSE(run.exists("in.gds")) << "the stream must be opened for reading only";
    EXPECT_FALSE(run.exists("out.dxf"));
    EXPECT_FALSE(run.exists("out._T0"));
}

TEST_F(DxfOut, RemoveOptionDeletesTheStream) {
    Conversion run;
    ASSERT_EQ(run.convert(small_stream(), "-rm"), 0);
    EXPECT_FALSE(run.exists("in.gds"));
    EXPECT_TRUE(run.exists("out.dxf"));
}

TEST_F(DxfOut, BrokenStreamGivesThirteenAndLeavesNoFiles) {
    Gds no_endlib;
    no_endlib.head().begin("TOP").sref("F", 1, 2).end();
    Gds damaged = no_endlib;
    damaged.bytes.insert(damaged.bytes.end(), {0x00, 0x03, 0x08, 0x00});  // length below 4
    for (const Gds* g : {&no_endlib, &damaged}) {
        Conversion run;
        EXPECT_EQ(run.convert(*g), 13);
        EXPECT_FALSE(run.exists("out.dxf"));
        EXPECT_FALSE(run.exists("out._T0"));
        EXPECT_FALSE(run.exists("out._T2"));
    }
}

// Files left in the conversion's directory other than the stream and out.dxf.
std::vector<std::string> leftovers(const Conversion& run) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(run.dir.path)) {
        std::string n = e.path().filename().string();
        if (n != "in.gds" && n != "out.dxf") left.push_back(n);
    }
    return left;
}

const char* const kEarlier = "the earlier drawing\r\n";

TEST_F(DxfOut, CancelInThePlayLeavesTheEarlierDrawing) {
    Conversion run;
    std::ofstream(run.out, std::ios::binary) << kEarlier;
    g_cancel = 1;
    EXPECT_EQ(run.convert(small_stream()), 13);
    EXPECT_EQ(read_file(run.out), kEarlier);
    EXPECT_EQ(leftovers(run), std::vector<std::string>{});
}

// Every open, write, flush of a gathered record file and rename of a
// conversion failed in turn: each gives its documented result (a lost flush
// the same as a failed write), leaves no record file and no temporary file,
// and the earlier drawing of that name byte for byte.
TEST_F(DxfOut, EveryFailingOpenWriteFlushOrRenameCleansUp) {
    for (BfileFault kind : {BfileFault::Open, BfileFault::Write, BfileFault::Flush, BfileFault::Rename}) {
        bool ok = false;
        for (int n = 1; n < 400 && !ok; ++n) {
            Conversion run;
            ASSERT_TRUE(small_stream().save(run.in));
            std::ofstream(run.out, std::ios::binary) << kEarlier;
            bfile_fail_nth(kind, n);
            int r = run.convert_file();
            bfile_fault_reset();
            if (r == 0) {
                ok = true;
                EXPECT_NE(read_file(run.out), kEarlier);
                break;
            }
            EXPECT_EQ(r, kind == BfileFault::Open && n == 1 ? 2 : 13) << "fault " << n;
            EXPECT_EQ(read_file(run.out), kEarlier) << "fault " << n;
            EXPECT_EQ(leftovers(run), std::vector<std::string>{}) << "fault " << n;
        }
        EXPECT_TRUE(ok) << "no run succeeded";
    }
}

// The records of a larger drawing fill the write buffer many times over: a
// lost piece in pass one, or at its end, fails the conversion with 13, as a
// failed write of a record did, and leaves no file.
Gds big_stream() {
    Gds big;
    big.head().begin("F_A1").boundary(1, {0, 0, 10, 0, 10, 10, 0, 0}).end();
    big.begin("TOP");
    for (int i = 0; i < 6000; ++i) big.sref("F_A1", i, 2 * i);
    return big.end().endlib();
}

TEST_F(DxfOut, LostRecordFlushFailsThePass) {
    const Gds big = big_stream();
    bfile_fault_reset();
    Conversion ref;
    ASSERT_EQ(ref.convert(big), 0);
    int flushes = bfile_fault_calls(BfileFault::Flush);
    ASSERT_GT(flushes, 4);
    for (int n : {1, 2, flushes / 2, flushes - 1}) {
        Conversion run;
        ASSERT_TRUE(big.save(run.in));
        bfile_fail_nth(BfileFault::Flush, n);
        EXPECT_EQ(run.convert_file(), 13) << "flush " << n;
        bfile_fault_reset();
        for (const char* f : {"out.dxf", "out._T0", "out._T1", "out._T2", "out._T3"}) {
            EXPECT_FALSE(run.exists(f)) << f << " after flush " << n;
        }
    }
}

// Presses Cancel at the n-th pump of the progress dialog; notes of every pump
// whether the play had begun (its percentage stands on the second line).
struct CancelAt : platform::DialogBackend {
    int n = 0;
    std::vector<bool> in_play;
    void pumped(platform::Window w) override {
        in_play.push_back(!platform::item_text(w, resources::kIdLine2).empty());
        if (static_cast<int>(in_play.size()) == n) platform::press_button(w, resources::kIdCancel);
    }
};

class DxfOutCancel : public DxfOut {
protected:
    void SetUp() override {
        DxfOut::SetUp();
        platform::set_dialog_backend(&backend);
        g_progress_dlg = progress_create();
    }
    void TearDown() override {
        progress_destroy(g_progress_dlg);
        g_progress_dlg = nullptr;
        platform::set_dialog_backend(nullptr);
        DxfOut::TearDown();
    }
    CancelAt backend;
};

// Pass one asks for a Cancel between its records as the play does between its
// reports: a Cancel at any pump of either ends the conversion there, with 13,
// no file of its own and the earlier drawing untouched.
TEST_F(DxfOutCancel, CancelAtAnyPumpOfPassOneOrThePlayStopsThere) {
    const Gds big = big_stream();
    Conversion ref;
    ASSERT_EQ(ref.convert(big), 0);
    const std::vector<bool> stages = backend.in_play;
    const int first_play = static_cast<int>(std::find(stages.begin(), stages.end(), true) - stages.begin());
    const int pumps = static_cast<int>(stages.size());
    ASSERT_GE(first_play, 4) << "pass one asks between its records";
    ASSERT_GE(pumps - first_play, 4);
    for (int n : {1, first_play / 2, first_play, first_play + 1, (first_play + pumps) / 2, pumps}) {
        g_cancel = 0;
        backend = CancelAt{};
        backend.n = n;
        Conversion run;
        ASSERT_TRUE(big.save(run.in));
        std::ofstream(run.out, std::ios::binary) << kEarlier;
        EXPECT_EQ(run.convert_file(), 13) << "Cancel at pump " << n;
        EXPECT_EQ(g_cancel, 1);
        EXPECT_EQ(static_cast<int>(backend.in_play.size()), n) << "pumps after the Cancel at pump " << n;
        EXPECT_EQ(read_file(run.out), kEarlier) << n;
        EXPECT_EQ(leftovers(run), std::vector<std::string>{}) << n;
    }
}

TEST_F(DxfOut, ReadOnlyEarlierDrawingIsRefused) {
    Conversion run;
    std::ofstream(run.out, std::ios::binary) << kEarlier;
    ASSERT_EQ(chmod(run.out.c_str(), 0444), 0);
    EXPECT_EQ(run.convert(small_stream()), 13);
    EXPECT_EQ(read_file(run.out), kEarlier);
    EXPECT_EQ(leftovers(run), std::vector<std::string>{});
}

// A link planted at a record file's name is neither followed nor replaced.
TEST_F(DxfOut, LinkAtARecordFileStopsTheConversion) {
    for (const char* suffix : {"._T0", "._T1", "._T2", "._T3"}) {
        Conversion run;
        const std::string victim = run.dir.file("victim.txt");
        std::ofstream(victim, std::ios::binary) << "keep";
        const std::string link = run.dir.file((std::string("out") + suffix).c_str());
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        EXPECT_EQ(run.convert(small_stream()), 13) << suffix;
        EXPECT_EQ(read_file(victim), "keep") << suffix;
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << suffix;
        EXPECT_FALSE(run.exists("out.dxf")) << suffix;
        EXPECT_TRUE(own_file_refused());
        paths_reset_for_tests();
    }
}

TEST_F(DxfOut, PathTypeSetsFillMode) {
    Conversion run;
    ASSERT_TRUE(small_stream().save(run.in));
    ASSERT_EQ(DxfOutWithPathType(run.out.c_str(), run.in.c_str(), "TOP", 5), 0);
    EXPECT_EQ(g_dxf_keys.fillon, 0);
    ASSERT_EQ(DxfOutWithPathType(run.out.c_str(), run.in.c_str(), "TOP", 2), 0);
    EXPECT_EQ(g_dxf_keys.fillon, 1);
}

}  // namespace

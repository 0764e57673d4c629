// Job file: layer order and names, files and range references, colours, switches and caps.
#include "shell/jobfile.h"

#include <string>
#include <vector>

#include "shell/clipfile.h"
#include "shell_fixture.h"

namespace {

class JobFileTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        reset_job();
    }
    void TearDown() override {
        reset_job();
        ShellTest::TearDown();
    }
    static void reset_job() {
        free_input_list();
        g_job = {};
        g_clip.window_count = 0;
        reset_layer_tables();
    }
    // Writes job.ini into the run directory and reads it as the driver does.
    int read(const std::string& text, int clip_windows = 0) {
        write_file("job.ini", text);
        g_job_path = (dir_ / "job.ini").string();
        g_job_dir = dir_.string();
        g_clip_window_count = clip_windows;
        return read_job_file();
    }
    std::string in_dir(const std::string& name) const { return (dir_ / name).string(); }
    struct Entry {
        std::string path;
        std::string text;
        std::int32_t offset;
        bool operator==(const Entry&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
            return os << "{" << e.path << ", " << e.text << ", " << e.offset << "}";
        }
    };
    static std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (const InputEntry* e = g_input_list; e; e = e->next) out.push_back({e->path, e->layer_text, e->start_offset});
        return out;
    }
};


TEST_F(JobFileTest, LayersInOrderNamesBetweenCommasFilesJoinedToTheJobDirectory) {
    ASSERT_EQ(read("[General]\nlayers=Top, Bot,,Sub,Abs\n"
                   "[Top]\nlayer=COPPER TOP,top.gbr\n"
                   "[Bot]\nlayer=BOT,bot,1.gbr\n"
                   "[Sub]\nlayer=S,sub/s.gbr\n"
                   "[Abs]\nlayer=,/abs/a.gbr\n"),
              0);
    EXPECT_EQ(g_layer_names[0], "COPPER TOP");
    EXPECT_EQ(g_layer_names[1], "BOT");  // " Bot" found by the trimmed lookup; the value split at its first comma
    EXPECT_EQ(g_layer_names[2], "S");    // the empty name between two commas named no section
    EXPECT_EQ(g_layer_names[3], "");
    EXPECT_EQ(g_layer_names[4], "");
    ASSERT_EQ(number_input_files(), 0);
    std::vector<Entry> want = {{in_dir("top.gbr"), "1", 0},
                               {in_dir("bot,1.gbr"), "2", 0},
                               {"sub/s.gbr", "3", 0},
                               {"/abs/a.gbr", "4", 0}};
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(g_last_layer_file, "/abs/a.gbr");
    EXPECT_EQ(g_current_gerber, "/abs/a.gbr");
}

TEST_F(JobFileTest, DuplicateFilesAreAddedOnceComparedExactly) {
    ASSERT_EQ(read("[General]\nlayers=A,B,C\n[A]\nlayer=a,x.gbr\n[B]\nlayer=b,x.gbr\n[C]\nlayer=c,X.GBR\n"), 0);
    EXPECT_EQ(g_layer_names[1], "b");  // the duplicate still takes its slot
    EXPECT_EQ(g_layer_names[2], "c");
    std::vector<Entry> want = {{in_dir("x.gbr"), "", 0}, {in_dir("X.GBR"), "", 0}};
    EXPECT_EQ(entries(), want);
}

TEST_F(JobFileTest, RangeReferencesPointIntoTheLastPlainFile) {
    ASSERT_EQ(read("[General]\nlayers=A,B,C,D,E,F,G,H\n"
                   "[A]\nlayer=a,a.gbr\n"
                   "[B]\nlayer=b,@img:0\n"          // offset 0 repeats the whole file: not added
                   "[C]\nlayer=c,@img:500\n"
                   "[D]\nlayer=d,@other:500\n"      // a positive offset is always added
                   "[E]\nlayer=e,@neg:-5\n"         // no image starts before its file
                   "[F]\nlayer=f,@nocolon\n"
                   "[G]\nlayer=g,g.gbr\n"
                   "[H]\nlayer=h,@x: 70\n"),
              0);
    ASSERT_EQ(number_input_files(), 0);
    std::vector<Entry> want = {{in_dir("a.gbr"), "1", 0},
                               {in_dir("a.gbr"), "2", 500},
                               {in_dir("a.gbr"), "3", 500},
                               {in_dir("g.gbr"), "4", 0},
                               {in_dir("g.gbr"), "5", 70}};
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(g_range_base_file, in_dir("g.gbr"));
    EXPECT_EQ(g_last_layer_file, "g.gbr");
}

TEST_F(JobFileTest, RangeReferenceBeforeAnyPlainFileHasNoPath) {
    ASSERT_EQ(read("[General]\nlayers=A,B\n[A]\nlayer=a,@r:10\n[B]\nlayer=b,b.gbr\n"), 0);
    ASSERT_EQ(number_input_files(), 0);
    std::vector<Entry> want = {{"", "", 10}, {in_dir("b.gbr"), "1", 0}};
    EXPECT_EQ(entries(), want);
}

// Only the value the user wrote can be a range reference: a job directory
// named like a CI workspace ("v@2") changes nothing.
TEST_F(JobFileTest, JobDirectoryWithAnAtSignChangesNothing) {
    write_file("job.ini", "[General]\nlayers=A,B,C,D,E\n[A]\nlayer=a,/abs/a.gbr\n[B]\nlayer=b,b.gbr\n"
                          "[C]\nlayer=c,c:9.gbr\n[D]\nlayer=d,/ws@3/d:1.gbr\n[E]\nlayer=e,@r:9\n");
    g_job_path = (dir_ / "job.ini").string();
    g_job_dir = "/jobs/v@2";
    ASSERT_EQ(read_job_file(), 0);
    std::vector<Entry> want = {{"/abs/a.gbr", "", 0},
                               {"/jobs/v@2/b.gbr", "", 0},
                               {"/jobs/v@2/c:9.gbr", "", 0},
                               {"/ws@3/d:1.gbr", "", 0},
                               {"/ws@3/d:1.gbr", "", 9}};
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(g_layer_names[1], "b");
}

TEST_F(JobFileTest, SectionWithoutCommaKeepsItsSlotForTheNext) {
    ASSERT_EQ(read("[General]\nlayers=A,B,C\n"
                   "[A]\nlayer=nocomma\nvelkorand=OFF,x,255,0,255\n"
                   "[B]\nlayer=b,b.gbr\ndxfcolor=3\n"
                   "[C]\nlayer=c,c.gbr\n",
                   1),
              0);
    EXPECT_EQ(g_layer_names[0], "b");
    EXPECT_EQ(g_layer_enabled[0], 0);  // A's switch stayed on the slot B took
    EXPECT_EQ(g_layer_colors[0], 3);   // B's own velkorand gave no colour text
    EXPECT_EQ(g_layer_names[1], "c");
    EXPECT_EQ(g_layer_enabled[1], 1);
    EXPECT_EQ(g_layer_colors[1], 2);
}

TEST_F(JobFileTest, DxfcolorEmptyGivesOneToNineInTurn) {
    std::string text = "[General]\nlayers=L0,L1,L2,L3,L4,L5,L6,L7,L8,L9,N,X,Y\n";
    for (int i = 0; i < 10; ++i) text += "[L" + std::to_string(i) + "]\nlayer=l,f" + std::to_string(i) + ".gbr\n";
    text += "[N]\nlayer=n,n.gbr\ndxfcolor=250\n[X]\nlayer=x,x.gbr\ndxfcolor=abc\n[Y]\nlayer=y,y.gbr\ndxfcolor=7x\n";
    ASSERT_EQ(read(text), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g_layer_colors[i], (i % 9) + 1) << i;
    EXPECT_EQ(g_layer_colors[10], 250);
    EXPECT_EQ(g_layer_colors[11], 0);
    EXPECT_EQ(g_layer_colors[12], 7);
}

struct VelkorandCase {
    const char* value;
    int enabled;
    int colour;  // dxfcolor is 9; the slot held 0 before
};

const VelkorandCase kVelkorand[] = {
    {"OFF", 0, 9},
    {"off", 0, 9},
    {"oFf,x", 0, 9},
    {"\" OFF\"", 1, 9},  // quoted: the switch keeps its blank
    {"ON,x", 1, 9},
    {"ON,x,255,0,0", 1, 1},
    {"ON,x,255,255,0", 1, 2},
    {"ON,x,0,255,0", 1, 3},
    {"ON,,0,255,255", 1, 4},
    {"OFF,x,0,0,255", 0, 5},
    {"ON,x,255,0,255", 1, 6},
    {"ON,x,255,255,255", 1, 7},
    {"ON,x,0, 0,255", 1, 0},  // a colour text that matches nothing changes nothing, dxfcolor included
    {"ON,x,", 1, 0},
    {"", 1, 9},
};

TEST_F(JobFileTest, VelkorandOnlyWithClipWindows) {
    for (const VelkorandCase& c : kVelkorand) {
        for (int windows : {0, 1}) {
            reset_job();
            ASSERT_EQ(read(std::string("[General]\nlayers=A\n[A]\nlayer=a,a.gbr\ndxfcolor=9\nvelkorand=") + c.value + "\n",
                           windows),
                      0);
            EXPECT_EQ(g_layer_enabled[0], windows ? c.enabled : 1) << c.value << " windows " << windows;
            EXPECT_EQ(g_layer_colors[0], windows ? c.colour : 9) << c.value << " windows " << windows;
        }
    }
}

TEST_F(JobFileTest, NumberingCapsAt1024AndSkipsEmptyPaths) {
    ASSERT_EQ(add_input_range("", "", 5), 0);  // no path: not numbered
    for (int i = 0; i < 1030; ++i) ASSERT_EQ(add_input_file("f" + std::to_string(i)), 0);
    ASSERT_EQ(add_input_range("f0", "abcdefghijklmnopqrstuvwxyz0123456789", 9), 0);
    ASSERT_EQ(number_input_files(), 0);
    std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 1032u);
    EXPECT_EQ(got[0], (Entry{"", "", 5}));
    EXPECT_EQ(got[1], (Entry{"f0", "1", 0}));
    EXPECT_EQ(got[1024], (Entry{"f1023", "1024", 0}));
    EXPECT_EQ(got[1025], (Entry{"", "", 0}));
    EXPECT_EQ(got[1031], (Entry{"", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 9}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(JobFileTest, NothingLeftIsError18) {
    for (const char* text : {"", "[General]\nlayers=\n", "[General]\nlayers=A\n", "[General]\nlayers=A\n[A]\nlayer=a,@r:4\n"}) {
        reset_job();
        boxes_.clear();
        ASSERT_EQ(read(text), 0);
        EXPECT_EQ(number_input_files(), 1) << text;
        EXPECT_EQ(boxes_, std::vector<std::string>{"Error: Input gerber file does not exist."}) << text;
    }
}

TEST_F(JobFileTest, SlotsPastTheTablesAddEntriesButTouchNoTable) {
    // "A" then 2046 empty names: 2047 slots, every one after A a range into a.gbr.
    std::string text = "[General]\nlayers=A" + std::string(2046, ',') + "\n";
    text += "[A]\nlayer=a,a.gbr\nvelkorand=OFF\n[]\nlayer=" + std::string(300, 'n') + ",@r:7\nvelkorand=OFF,x,0,0,255\n";
    ASSERT_EQ(read(text, 1), 0);
    EXPECT_EQ(g_layer_names[1], std::string(255, 'n'));  // names are cut to 255
    EXPECT_EQ(g_layer_names[1023], std::string(255, 'n'));
    for (int i = 0; i < kLayerSlots; ++i) {
        ASSERT_EQ(g_layer_enabled[i], 0) << i;
        ASSERT_EQ(g_layer_colors[i], i == 0 ? 1 : 5) << i;
    }
    EXPECT_EQ(layer_enabled(kLayerSlots), 1);
    EXPECT_EQ(layer_enabled(5000), 1);
    EXPECT_EQ(layer_name(kLayerSlots), "");
    EXPECT_EQ(layer_color(-1), 0);
    ASSERT_EQ(number_input_files(), 0);
    std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 2047u);
    EXPECT_EQ(got[1023], (Entry{in_dir("a.gbr"), "1024", 7}));
    EXPECT_EQ(got[1024], (Entry{"", "", 7}));
}

TEST_F(JobFileTest, OverlongFileIsRefused) {
    std::string name(260, 'x');
    ASSERT_EQ(read("[General]\nlayers=A,B,C\n[A]\nlayer=a,a.gbr\n[B]\nlayer=b,/" + name + "\n[C]\nlayer=c,c.gbr\n"),
              ERR_PARAMETER);
    EXPECT_EQ(g_option_error_text, "/" + name);
    std::vector<Entry> want = {{in_dir("a.gbr"), "", 0}};
    EXPECT_EQ(entries(), want);
    reset_job();
    std::string fits = "/" + std::string(kEntryPathMax - 1, 'x');
    ASSERT_EQ(read("[General]\nlayers=A\n[A]\nlayer=a," + fits + "\n"), 0);
    EXPECT_EQ(entries().at(0).path, fits);
}

}  // namespace


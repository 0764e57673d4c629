// Job file: layer order and names, files and range references, colours, switches and caps.
#include "shell/jobfile.h"

#include <algorithm>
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
    EXPECT_EQ(g_layer_names[0], "a");
    EXPECT_EQ(g_layer_names[1], "c");  // the duplicate gives its slot back: C's entry is the second
    EXPECT_EQ(g_layer_names[2], "");
    std::vector<Entry> want = {{in_dir("x.gbr"), "", 0}, {in_dir("X.GBR"), "", 0}};
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(g_job.warnings, std::vector<std::string>{"Section B names the file " + in_dir("x.gbr") +
                                                       ", which section A already reads: section B adds no layer."});
}

// A section whose image is already listed adds no layer: it is named in a
// warning, and its slot (name, colour, switch) is left as it found it, so the
// sections after it keep their own names and colours.
struct DuplicateCase {
    const char* name;
    std::string job;       // "{dir}" stands for the job's directory
    bool converted;        // a pre-pass that turns every image at an offset into a file of its own
    std::vector<std::string> names;    // slots 0..2
    std::vector<int> colours, enabled;  // slots 0..2 (with one clip window)
    std::vector<std::string> warnings;
};

const DuplicateCase kDuplicates[] = {
    {"plain_file_twice",
     "[General]\nlayers=A,B,C\n[A]\nlayer=a,x.gbr\ndxfcolor=4\n"
     "[B]\nlayer=b,x.gbr\ndxfcolor=6\nvelkorand=OFF,,255,0,0\n[C]\nlayer=c,c.gbr\n",
     false, {"a", "c", ""}, {4, 2, 0}, {1, 1, 1},
     {"Section B names the file {dir}/x.gbr, which section A already reads: section B adds no layer."}},
    {"same_file_by_its_full_path",
     "[General]\nlayers=A,B\n[A]\nlayer=a,x.gbr\n[B]\nlayer=b,{dir}/x.gbr\n", false, {"a", "", ""},
     {1, 0, 0}, {1, 1, 1},
     {"Section B names the file {dir}/x.gbr, which section A already reads: section B adds no layer."}},
    {"range_from_byte_zero",
     "[General]\nlayers=A,B,C\n[A]\nlayer=a,a.gbr\n[B]\nlayer=b,@img:0\n[C]\nlayer=c,@img:500\n", false,
     {"a", "c", ""}, {1, 2, 0}, {1, 1, 1},
     {"Section B names the image @img:0 of the file {dir}/a.gbr, which section A already reads: section B adds no "
      "layer."}},
    {"converted_image_twice",
     "[General]\nlayers=A,B,C,D\n[A]\nlayer=a,a.gbr\n[B]\nlayer=b,@img:500\n[C]\nlayer=c,@img:500\n"
     "[D]\nlayer=d,d.gbr\n",
     true, {"a", "b", "d"}, {1, 2, 3}, {1, 1, 1},
     {"Section C names the image @img:500 of the file {dir}/a.gbr, which section B already reads: section C adds "
      "no layer."}},
    {"a_switch_left_for_the_next_section_passes_the_duplicate_on",
     "[General]\nlayers=A,N,B,C\n[A]\nlayer=a,a.gbr\n[N]\nlayer=none\nvelkorand=OFF\n"
     "[B]\nlayer=b,a.gbr\n[C]\nlayer=c,c.gbr\n",
     false, {"a", "c", ""}, {1, 2, 0}, {1, 0, 1},
     {"Section B names the file {dir}/a.gbr, which section A already reads: section B adds no layer."}},
};

class JobFileDuplicates : public JobFileTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(JobFileDuplicates, SectionAddsNoLayerAndSaysSo) {
    const DuplicateCase& c = GetParam();
    auto expand = [this](std::string text) {
        for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_.string());
        return text;
    };
    if (c.converted)
        g_layer_file_for = [](const std::string& file, std::int32_t offset, std::string* path) {
            *path = offset > 0 ? file + "." + std::to_string(offset) : file;
            return 0;
        };
    const int rc = read(expand(c.job), 1);
    g_layer_file_for = [](const std::string& file, std::int32_t, std::string* path) {
        *path = file;
        return 0;
    };
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_layer_names[i], c.names[i]) << "slot " << i;
        EXPECT_EQ(g_layer_colors[i], c.colours[i]) << "slot " << i;
        EXPECT_EQ(g_layer_enabled[i], c.enabled[i]) << "slot " << i;
    }
    int count = 0;
    for (const InputEntry* e = g_input_list; e; e = e->next) ++count;
    EXPECT_EQ(count, static_cast<int>(std::count_if(c.names.begin(), c.names.end(),
                                                    [](const std::string& n) { return !n.empty(); })));
    std::vector<std::string> want;
    for (const std::string& w : c.warnings) want.push_back(expand(w));
    EXPECT_EQ(g_job.warnings, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobFileDuplicates, ::testing::ValuesIn(kDuplicates),
                         [](const ::testing::TestParamInfo<DuplicateCase>& i) { return std::string(i.param.name); });

// "layers" holds 2047 characters: a longer list is read up to the last whole
// name in them (a cut name could be another section's, as C1 is here), with a
// warning; a list that fits says nothing.
struct LayersCutCase {
    const char* name;
    std::string layers;
    std::vector<std::string> files;  // the entries, in order
    std::string warning;             // "" for none
};

const std::string kWarnB =
    "The list of layers in the job file {job} is longer than 2047 characters: it is read up to section B; the "
    "sections after it are not read.";

const LayersCutCase kLayersCuts[] = {
    {"fits_exactly", std::string(2045, 'A') + ",B", {"a.gbr", "b.gbr"}, ""},
    {"cut_inside_a_name", std::string(2042, 'A') + ",B,C12", {"a.gbr", "b.gbr"}, kWarnB},
    {"cut_at_a_comma", std::string(2045, 'A') + ",B,C12", {"a.gbr", "b.gbr"}, kWarnB},
    {"cut_after_a_comma", std::string(2044, 'A') + ",B,C12", {"a.gbr", "b.gbr"}, kWarnB},
    {"first_name_does_not_fit", std::string(2050, 'A') + ",B", {},
     "The list of layers in the job file {job} is longer than 2047 characters and its first name does not fit: no "
     "section is read."},
    // What the buffer leaves out is an empty name: nothing is lost, nothing to say.
    {"trailing_comma_past_the_buffer", std::string(2045, 'A') + ",B,", {"a.gbr", "b.gbr"}, ""},
    {"empty_names_past_the_buffer", std::string(2045, 'A') + ",B,,,", {"a.gbr", "b.gbr"}, ""},
};

class JobFileLayersCut : public JobFileTest, public ::testing::WithParamInterface<LayersCutCase> {};

TEST_P(JobFileLayersCut, WholeNamesOnlyAndAWarning) {
    const LayersCutCase& c = GetParam();
    const std::string a_section = c.layers.substr(0, c.layers.find(','));
    ASSERT_EQ(read("[General]\nlayers=" + c.layers + "\n[" + a_section + "]\nlayer=a,a.gbr\n[B]\nlayer=b,b.gbr\n"
                   "[C1]\nlayer=c1,c1.gbr\n[C12]\nlayer=c12,c12.gbr\n"),
              0);
    std::vector<Entry> want;
    for (const std::string& f : c.files) want.push_back({in_dir(f), "", 0});
    EXPECT_EQ(entries(), want);
    std::string warning = c.warning;
    if (const std::size_t at = warning.find("{job}"); at != std::string::npos) warning.replace(at, 5, g_job_path);
    EXPECT_EQ(g_job.warnings, warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{warning});
}

INSTANTIATE_TEST_SUITE_P(Cases, JobFileLayersCut, ::testing::ValuesIn(kLayersCuts),
                         [](const ::testing::TestParamInfo<LayersCutCase>& i) { return std::string(i.param.name); });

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

// An image before any file has no file to start in: the job is refused with the section and
// the job file, whatever its offset, before any entry is translated.
TEST_F(JobFileTest, RangeReferenceBeforeAnyPlainFileRefusesTheJob) {
    for (const char* range : {"@r:10", "@r:0"}) {
        reset_job();
        ASSERT_EQ(read(std::string("[General]\nlayers=A,B\n[A]\nlayer=a,") + range + "\n[B]\nlayer=b,b.gbr\n"),
                  kJobRefused);
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ(g_job.refusal, "Section A names the image " + std::string(range) +
                                     ", but no layer file stands before it in the job file " + in_dir("job.ini") +
                                     ": an image starts inside the file listed before it.");
    }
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
    for (const char* text : {"", "[General]\nlayers=\n", "[General]\nlayers=A\n", "[General]\nlayers=A\n[A]\nlayer=a,@r\n"}) {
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
    EXPECT_EQ(g_layer_names[1], std::string(300, 'n'));  // names are kept whole
    EXPECT_EQ(g_layer_names[1023], std::string(300, 'n'));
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

// Long names and values are read whole: a cut would make two names one, or lose the file.
TEST_F(JobFileTest, LongLayerNamesAndValuesAreKeptWhole) {
    const std::string a = std::string(300, 'x') + "A", b = std::string(300, 'x') + "B", c(kLayerNameMax, 'c');
    ASSERT_EQ(read("[General]\nlayers=A,B,C\n[A]\nlayer=" + a + ",a.gbr\n[B]\nlayer=" + b + ",b.gbr\n[C]\nlayer=" + c +
                   ",c.gbr\n"),
              0);
    EXPECT_EQ(g_layer_names[0], a);
    EXPECT_EQ(g_layer_names[1], b);
    EXPECT_EQ(g_layer_names[2], c);
    std::vector<Entry> want = {{in_dir("a.gbr"), "", 0}, {in_dir("b.gbr"), "", 0}, {in_dir("c.gbr"), "", 0}};
    EXPECT_EQ(entries(), want);
    reset_job();
    // A name as long as the drawing stage reads, and one longer: that job is refused, naming its section.
    const std::string fits(kLayerNameMax, 'f'), over(kLayerNameMax + 1, 'o');
    ASSERT_EQ(read("[General]\nlayers=A,B,C\n[A]\nlayer=" + fits + ",a.gbr\n[B]\nlayer=" + over + ",b.gbr\n"
                   "[C]\nlayer=c,c.gbr\n"),
              kJobRefused);
    EXPECT_EQ(g_layer_names[0], fits);
    EXPECT_EQ(g_job.refusal, "The layer name of section B in the job file " + g_job_path + " is " +
                                 std::to_string(kLayerNameMax + 1) + " characters long; a layer name holds at most " +
                                 std::to_string(kLayerNameMax) + ".");
    want = {{in_dir("a.gbr"), "", 0}};
    EXPECT_EQ(entries(), want);
}

// A path is counted as it is opened: a bare name with the job's directory. One too long refuses the job, naming it.
TEST_F(JobFileTest, OverlongFileIsRefused) {
    std::string name(260, 'x');
    ASSERT_EQ(read("[General]\nlayers=A,B,C\n[A]\nlayer=a,a.gbr\n[B]\nlayer=b,/" + name + "\n[C]\nlayer=c,c.gbr\n"),
              kJobRefused);
    EXPECT_EQ(g_job.refusal, "The layer file of section B in the job file " + g_job_path +
                                 " is 261 characters long (/" + name + "); a layer file's path holds at most 259.");
    std::vector<Entry> want = {{in_dir("a.gbr"), "", 0}};
    EXPECT_EQ(entries(), want);
    reset_job();
    const std::string bare(kEntryPathMax - dir_.string().size(), 'y');
    ASSERT_EQ(read("[General]\nlayers=A\n[A]\nlayer=a," + bare + "\n"), kJobRefused);
    EXPECT_EQ(g_job.refusal, "The layer file of section A in the job file " + g_job_path + " is 260 characters long "
                             "as joined to the job file's directory (" + in_dir(bare) +
                             "); a layer file's path holds at most 259.");
    EXPECT_TRUE(entries().empty());
    reset_job();
    std::string fits = "/" + std::string(kEntryPathMax - 1, 'x');
    ASSERT_EQ(read("[General]\nlayers=A,B\n[A]\nlayer=a," + fits + "\n[B]\nlayer=b," + bare.substr(1) + "\n"), 0);
    want = {{fits, "", 0}, {in_dir(bare.substr(1)), "", 0}};
    EXPECT_EQ(entries(), want);
}

// Drill files are told from Gerber data by their block ends: a '*' in a drill
// writer's ';' comment line is none, one anywhere else in a line is.
struct DataCase {
    const char* name;
    const char* text;
    bool lacks;
};
const DataCase kDataCases[] = {
    {"eagle_drill", "M48\n;GenerationSoftware,Autodesk,EAGLE,9.2.0*%\n;CreationDate,2019-08-08T19:20:38Z*%\n"
                    "FMAT,2\nMETRIC,TZ,000.000\nT1C1.016\n%\nG90\nT1\nX25679Y9449\nM30\n", true},
    {"kicad_drill", "M48\r\n; #@! TF.GenerationSoftware,Kicad,Pcbnew,6.0.0*\r\n; #@! TF.FileFunction,Plated,1,2,PTH*\r\n"
                    "FMAT,2\r\nINCH\r\nT1C0.0394\r\n%\r\nT1\r\nX1.0Y1.0\r\nM30\r\n", true},
    {"altium_drill_indented_comment", "M48\n  ;FILE_FORMAT=4:4*\n\t;TYPE=PLATED\nMETRIC,LZ\nT1C0.8\n%\nT1\nX100Y100\nM30\n", true},
    {"comment_lines_ended_by_carriage_returns", "M48\r;Layer_Color=9474304*\rT1C0.8\rX100Y100\rM30\r", true},
    {"gerber_after_a_semicolon_line", ";notes*\nG04 board*\nX0Y0D02*\nM02*\n", false},
    {"gerber_block_end_behind_a_semicolon", "X0Y0D02;*\nM02\n", false},
    {"gerber_after_blanks", "   \t*\n", false},
};

class LacksGerberData : public ShellTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(LacksGerberData, JudgedByTheBlockEndsOutsideComments) {
    write_file("layer.txt", GetParam().text);
    EXPECT_EQ(lacks_gerber_data((dir_ / "layer.txt").string()), GetParam().lacks);
}

INSTANTIATE_TEST_SUITE_P(Cases, LacksGerberData, ::testing::ValuesIn(kDataCases),
                         [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

}  // namespace

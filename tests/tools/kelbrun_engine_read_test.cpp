// What the converter writes, read back by the engine's own aperture-file loader
// and Gerber block reader: the shapes, sizes, flashes and arcs the engine will see.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gerber/apertures.h"
#include "gerber/blocks.h"

// Handed to posix_spawn below so the converter runs with the test's own environment.
extern char** environ;

namespace {

const std::string kFixtures = std::string(VANTREL_FIXTURES) + "/kelbrun";

// Owns one temporary directory per test, where the converter's inputs and outputs all land. The
// destructor empties and removes it. If mkdtemp fails, dir_ stays empty and every path built with
// operator/ starts at "/".
class Job {
public:
    Job()
    {
        char tmpl[] = "/tmp/kelbrun-engine-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    }
    // Only entries directly in the directory are unlinked. A subdirectory would make its unlink
    // fail, and then the final rmdir fails too.
    ~Job()
    {
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") ::unlink((dir_ + "/" + n).c_str());
            }
            ::closedir(d);
        }
        ::rmdir(dir_.c_str());
    }
    // Joins a file name onto the directory, e.g. job / "job.apt".
    std::string operator/(const std::string& n) const { return dir_ + "/" + n; }

    // Copies the fixture in and runs the converter on it alone.
    int convert(const std::string& fixture, const char* tunit)
    {
        // The fixture is copied byte for byte, so the conversion reads a copy inside the job's
        // directory.
        std::ifstream in(kFixtures + "/" + fixture, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::ofstream(*this / fixture, std::ios::binary) << ss.str();
        // A list of one line, naming the copy as layer 1 at offset 0 in the file,number,offset
        // form that the list reader takes.
        std::ofstream(*this / "job.lst") << (*this / fixture) << ",1,0\n";
        std::string prog = std::string(VANTREL_BIN_DIR) + "/kelbrun";
        // 9 degree arc steps and zero sag, as in the program tests.
        std::vector<std::string> args = {prog, *this / fixture, "-apt", *this / "job.apt", "-job", *this / "job.job",
                                         "-lst", *this / "job.lst", "-arcres", "9.000000", "-arcsag", "0.000000",
                                         "-tunit", tunit};
        std::vector<char*> argv;
        // a.data() gives the non-const char* that argv needs. args lives until after the spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptor 2 of the child goes to /dev/null, dropping the converter's warnings.
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = -1;
        // The wait happens only when the spawn succeeded; otherwise status keeps -1.
        if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        // A child that did not exit normally gives -1. The tests expect 1, the converter's exit
        // code for a finished job.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string dir_;
};

// Flashes and draws are kept as copies because the reader refills one global block. Region blocks
// are only counted.
struct Read {
    std::vector<GerberBlock> flashes, draws;
    int region_blocks = 0;
};

// Loads the aperture file and reads every block of the data file, as the engine does.
Read engine_read(const std::string& apt, const std::string& data)
{
    Read r;
    // Set-up runs in the engine's order: reader, then empty aperture table, then aperture file,
    // and only then the data file.
    InitGerberReader();
    InitApertureTable();
    EXPECT_EQ(ReadApertureFile(apt.c_str()), 0);
    SetContinueFlag(0);
    SetReadLimit(-1);
    EXPECT_EQ(OpenGerberInput(data.c_str(), 0), 0);
    // Each call refills g_gerber_block, and any nonzero return ends the loop.
    while (ReadGerberBlock() == 0) {
        const GerberBlock& b = g_gerber_block;
        // Blocks with the idle bit are skipped whatever else they carry. The aperture test then
        // comes before the action test, so a flash or draw on the built-in filled area counts only
        // as a region block.
        if (b.action & kActionIdle) continue;
        if (b.aperture == kFilledAreaIndex) ++r.region_blocks;
        else if (b.action == kActionFlash) r.flashes.push_back(b);
        else if (b.action == kActionDraw) r.draws.push_back(b);
    }
    // The aperture table stays loaded so the test can look up each flash's aperture. Each test
    // frees it at its end.
    CloseGerberInput();
    return r;
}

TEST(KelbrunEngineRead, AperturesAndFlashesAsTheEngineSeesThem)
{
    Job job;
    // Exit code 1 means the conversion finished.
    ASSERT_EQ(job.convert("apertures-every-kind.gbr", "inch"), 1);
    Read r = engine_read(job / "job.apt", job / "apertures-every-kind_kvelt_rw.274d");
    EXPECT_EQ(g_dec_scale, 1000000);  // inch 2.6
    struct Want {
        int shape;
        int32_t sx, sy;  // file units
        int32_t x;
    };
    // x goes in half-inch steps by input D-code, (code - 9) x 0.5 inch: D10 at 500000, D15 at
    // 3000000. The last entry is D27 at 9 inch, flashed after the flattened D16 to D26.
    const Want want[] = {
        {kShapeRound, 50000, 50000, 500000},    {kShapeDonut, 50000, 20000, 1000000},
        {kShapeRect, 60000, 30000, 1500000},    {kShapeSquare, 40000, 40000, 2000000},
        {kShapeOblong, 80000, 40000, 2500000},  {kShapeOctagon, 100000, 100000, 3000000},
        {kShapeRound, 50000, 50000, 9000000},
    };
    ASSERT_EQ(r.flashes.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const GerberBlock& f = r.flashes[i];
        EXPECT_EQ(f.end_x, want[i].x) << i;
        EXPECT_EQ(f.end_y, 1000000) << i;
        ASSERT_GE(f.aperture, 0);
        // The index is bounded before it is used on g_aperture_table.
        ASSERT_LT(f.aperture, kMainSlots);
        const Aperture& a = g_aperture_table[static_cast<size_t>(f.aperture)];
        EXPECT_EQ(a.shape, want[i].shape) << i;
        EXPECT_EQ(a.size_x, want[i].sx) << i;
        EXPECT_EQ(a.size_y, want[i].sy) << i;
    }
    // D27 has D10's shape and size, and both flashes must use one aperture.
    EXPECT_EQ(r.flashes.front().aperture, r.flashes.back().aperture);
    // The eleven flattened flashes are regions of the built-in filled area.
    EXPECT_GT(r.region_blocks, 11 * 4);
    EXPECT_EQ(g_fill_mode, 2);  // the reader's default, not changed by the written file
    FreeApertureTable();
}

TEST(KelbrunEngineRead, ArcsKeepTheirCentresAndDirections)
{
    Job job;
    ASSERT_EQ(job.convert("paths-mm-trailing.gbr", "mm"), 1);
    Read r = engine_read(job / "job.apt", job / "paths-mm-trailing_kvelt_rw.274d");
    // With five decimals, 1 mm reads as 100000, so 300000 is 3 mm.
    EXPECT_EQ(g_dec_scale, 100000);  // mm 3.5
    std::vector<GerberBlock> arcs;
    for (const GerberBlock& d : r.draws)
        if (d.interpolation != kLinear) arcs.push_back(d);
    ASSERT_EQ(arcs.size(), 2u);
    // Multi-quadrant, counter-clockwise, centre (3, 1) mm.
    EXPECT_EQ(arcs[0].interpolation, kCounterClockwise);
    EXPECT_EQ(arcs[0].multi_quadrant, 1);
    // The reader holds the centre as an offset from the start, so start plus offset gives the
    // centre.
    EXPECT_EQ(arcs[0].start_x + arcs[0].arc_i, 300000);
    EXPECT_EQ(arcs[0].start_y + arcs[0].arc_j, 100000);
    // Single-quadrant, clockwise from (3, 2) to (4, 1) about (3, 1).
    EXPECT_EQ(arcs[1].interpolation, kClockwise);
    // The data file writes this arc's offset unsigned, as I0J100000. A centre at y 1 mm from a
    // start at y 2 mm shows that the reader gave J its negative sign.
    EXPECT_EQ(arcs[1].multi_quadrant, 0);
    EXPECT_EQ(arcs[1].start_x + arcs[1].arc_i, 300000);
    EXPECT_EQ(arcs[1].start_y + arcs[1].arc_j, 100000);
    // The two flashes under clear polarity, and no block after M02.
    ASSERT_EQ(r.flashes.size(), 2u);
    // Both clear flashes sit at (5, 5) mm. The region blocks come from the fixture's G36 contour.
    EXPECT_EQ(r.flashes[1].end_x, 500000);
    EXPECT_EQ(r.flashes[1].end_y, 500000);
    EXPECT_GT(r.region_blocks, 0);
    FreeApertureTable();
}

}  // namespace

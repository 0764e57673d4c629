// The engine on Gerber jobs end to end: the kept stream read back, run log, scan report, -chop, and Cancel by SIGINT.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus_support.h"
#include "gerber/translate_records.h"

namespace {

namespace fs = std::filesystem;
using namespace trtest;

// The aperture file every test writes as job.apt beside -cfg:job: inch, format 2.4, leading zeros
// suppressed, absolute, and only D10 (0.010 round) and D11 (0.020 round), so any other D-code a
// test uses is undefined.
constexpr const char* kApt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\n"
                             "D10 0.010000 d Round\nD11 0.020000 d Round\n";

// Each test gets a fresh directory under /tmp, removed with its contents in TearDown; the
// error_code overload keeps a failed removal from throwing.
class TranslateE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantrel-trans-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
    // Any directory entry whose name begins with '!' counts as a left-over temporary file; rfind
    // with position 0 is a prefix test.
    bool temp_files_left() const {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("!", 0) == 0) return true;
        return false;
    }
    // Starts the engine in the run directory with "-silent -f job.ini -cfg:job -out:out.dxf" and the extras.
    pid_t start(const std::vector<std::string>& extra) const {
        // VANTREL_BIN_DIR comes from the build, so the engine binary is found by absolute path.
        const std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel";
        std::vector<std::string> texts = {program, "-silent", "-f", "job.ini", "-cfg:job", "-out:out.dxf"};
        texts.insert(texts.end(), extra.begin(), extra.end());
        // The argv pointers point into the strings of texts, which outlive the execv call because
        // the child execs within this scope.
        std::vector<char*> argv;
        for (std::string& s : texts) argv.push_back(s.data());
        argv.push_back(nullptr);
        const std::string out = path(".stdout"), err = path(".stderr");
        pid_t pid = fork();
        // In the child, stdin reads /dev/null and stdout and stderr go to .stdout and .stderr in
        // the run directory, truncated on each start. The chdir makes relative names such as
        // job.ini resolve there. Any failure, including an execv that returns, ends the child with
        // status 127.
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (in < 0 || o < 0 || e < 0 || chdir(dir_.c_str()) != 0) _exit(127);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }
    // Retries waitpid when a signal interrupts it. The result is the exit status, or 128 plus the
    // signal number, e.g. 137 for SIGKILL; -1 on any other waitpid failure.
    static int wait_for(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A finished run's drawing must pass ezdxf's audit too.
    int run(const std::vector<std::string>& extra = {}) const {
        // Only a successful run that left out.dxf gets its drawing audited.
        const int status = wait_for(start(extra));
        if (status == 0 && exists("out.dxf")) corpus::expect_audit_passes(path("out.dxf"));
        return status;
    }
    std::vector<Elem> stream() const { return elements(read_stream(path("out.wmk"))); }

    fs::path dir_;
};

TEST_F(TranslateE2e, KeptStreamHoldsTheJobInFileOrder) {
    // The Inner layer has an empty name; the expected order below shows it as "LAYER in", taken
    // from in.ner.gbr.
    write("job.ini", "[General]\nlayers=Top,Inner\n[Top]\nlayer=top,board.gbr\n[Inner]\nlayer=,in.ner.gbr\n");
    write("job.apt", kApt);
    write("board.gbr", "G04 a trace, an arc and a region*\nX0Y0D02*D10*X1000Y0D01*X1000Y1000D01*"
                       "G75*G03X0Y1000I-500J0D01*G01*G36*X0Y0D02*X100Y0D01*X100Y100D01*G37*M02*\n");
    write("in.ner.gbr", "%SRX2Y2I0.5J0.5*%X0Y0D02*D11*X500Y500D01*M02*\n");
    // -dbgx keeps out.wmk, which the undefined D-code test shows is otherwise absent after a run.
    ASSERT_EQ(run({"-dbgx"}), 0) << slurp(path(".stderr"));
    EXPECT_TRUE(exists("out.dxf"));
    EXPECT_FALSE(temp_files_left());
    const auto recs = read_stream(path("out.wmk"));
    ASSERT_GT(recs.size(), 10u);
    // The stream ends with a type 0x04 record and is padded to whole 2048-byte blocks.
    EXPECT_EQ(recs.back().type, 0x04);
    EXPECT_EQ(fs::file_size(dir_ / "out.wmk") % 2048, 0u);
    std::vector<std::string> order;
    for (const Elem& e : stream()) {
        std::string item;
        switch (e.type) {
        case 0x84: item = e.name; break;
        case 0x90: item = "LAYER " + e.value; break;
        case 0x05: item = "BEGIN " + e.name; break;
        case 0x07: item = "END"; break;
        case 0x08: item = "BOUNDARY"; break;
        case 0x09: item = "PATH"; break;
        case 0x81: item = "ARC"; break;
        case 0x0B: item = "AREF " + e.name; break;
        case 0x8A: item = "APERTURES"; break;
        // Any record type not named above appears as its decimal number.
        default: item = std::to_string(e.type);
        }
        // A run of consecutive APERTURES records collapses to one, so the count of aperture
        // records does not affect the comparison.
        if (!order.empty() && order.back() == item && item == "APERTURES") continue;
        order.push_back(item);
    }
    // The inner file's step-and-repeat becomes structure SR_0, written before TOP and placed in
    // TOP as an array reference, while the top layer keeps its path, arc and boundary.
    const std::vector<std::string> expected = {
        "GBR$PRESCL", "$TOPSTR$", "LAYER top", "LAYER in", "PLTSCALE", "COMMAND_STRING", "FILLON", "MAXPEN", "$R14",
        "TOOLCOUNT",
        // the repeat structure, ended with its input, stands before TOP
        "BEGIN SR_0", "PATH", "END", "$TOP$TOP$",
        "BEGIN TOP", "$INSTLAY", "SETCOLOR", "PATH", "ARC", "BOUNDARY", "APERTURES", "FLASHCOUNT",
        "$INSTLAY", "SETCOLOR", "AREF SR_0", "FLASHCOUNT", "$LIM_LT", "$LIM_TP", "$LIM_RG", "$LIM_BT",
        "$BOX_LT", "$BOX_TP", "$BOX_RG", "$BOX_BT", "END"};
    EXPECT_EQ(order, expected);
}

TEST_F(TranslateE2e, UndefinedDcodesAreTheExitStatus) {
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    write("job.apt", kApt);
    // D12 is used twice and D13 once, as a D03 flash; the exit status 2 counts distinct undefined
    // codes, so the repeat of D12 adds nothing.
    write("board.gbr", "X0Y0D02*D12*X100Y0D01*D13*X100Y0D03*D12*X200Y0D01*D10*X300Y0D01*M02*\n");
    EXPECT_EQ(run(), 2);
    const std::string log = slurp(path("out.log"));
    EXPECT_NE(log.find("\nWarning: Undefined dcode: 12.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nWarning: Undefined dcode: 13.\n"), std::string::npos) << log;
    EXPECT_TRUE(exists("out.dxf"));
    // The drawing is still written, but without -dbgx the stream is not kept.
    EXPECT_FALSE(exists("out.wmk"));
}

// A custom aperture's image that uses D11, D12 and D13, which the aperture file leaves undefined
// (its lines would be D10011 to D10013 with the key offset 10000): each is named once for each
// layer that flashes the image and counted in the exit status, in whatever order it uses them,
// with its flash blocks or drawn in place, flashed once or twice. Pointer D-codes without an
// image at the top level likewise.
TEST_F(TranslateE2e, UndefinedDcodesOfACustomImageAreNamedOncePerLayer) {
    // flashes counts D20 flashes per layer; pointer rows use 0 because their layer uses the codes
    // directly.
    struct Row {
        const char* name;
        const char* order;  // the D-codes in the order used
        const char* flash;  // aperture file line
        int flashes;        // of the custom aperture, in each layer
        int layers;
        bool pointers = false;  // the D-codes are the layer's own pointers, not the image's
    };
    const Row rows[] = {
        {"descending", "13 12 11", "", 1, 1},
        {"ascending", "11 12 13", "", 1, 1},
        {"mixed", "12 13 11", "", 1, 1},
        {"descending_in_place", "13 12 11", "FLASH off\n", 1, 1},
        {"in_place_flashed_twice", "13 12 11", "FLASH off\n", 2, 1},
        {"blocks_flashed_twice", "12 11 13", "", 2, 1},
        {"two_layers", "13 12 11", "", 1, 2},
        {"two_layers_in_place", "13 12 11", "FLASH off\n", 2, 2},
        {"pointers_ascending", "11 12 13", "", 0, 1, true},
        {"pointers_descending", "13 12 11", "", 0, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string uses;
        // Each code is two characters followed by a space or the end: c[2] ? 3 : 2 steps past the
        // space. For "13 12 11" the offsets are 0, 3 and 6, giving flashes at X0, X300 and X600.
        for (const char* c = r.order; *c; c += c[2] ? 3 : 2)
            uses += "D" + std::string(c, 2) + "*X" + std::to_string(100 * (c - r.order)) + "Y0D03*";
        // D10010 is defined, so the image's own D10 resolves; D10011 to D10013 are not.
        std::string apt = std::string(kApt) + r.flash + "D20 PAD c Custom pad.gbr 10000\nD10010 0.010 d Round\n";
        // In pointer rows D11 to D13 are defined as custom apertures with "-" as image, and the
        // layer flashes them itself.
        if (r.pointers) apt += "D11 P1 c Custom -\nD12 P2 c Custom -\nD13 P3 c Custom -\n";
        std::string layer = r.pointers ? uses : "";
        for (int i = 0; i < r.flashes; ++i) layer += "D20*X" + std::to_string(5000 * i) + "Y0D03*";
        write("job.apt", apt);
        write("pad.gbr", (r.pointers ? std::string() : uses) + "D10*X0Y0D02*X100Y0D01*M02*\n");
        write("board.gbr", layer + "D10*X0Y0D02*X1000Y0D01*M02*\n");
        // bot.gbr is read only in the two-layer rows.
        write("bot.gbr", layer + "M02*\n");
        write("job.ini", r.layers == 1 ? "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n"
                                       : "[General]\nlayers=Top,Bot\n[Top]\nlayer=top,board.gbr\n"
                                         "[Bot]\nlayer=bot,bot.gbr\n");
        std::error_code ec;
        // Removing the log before each row keeps an earlier row's warnings out of the counts.
        fs::remove(dir_ / "out.log", ec);
        // Three undefined codes per layer: a two-layer row expects 6, however often the image is
        // flashed.
        EXPECT_EQ(run(), 3 * r.layers);
        const std::string log = slurp(path("out.log"));
        for (const char* n : {"11", "12", "13"})
            EXPECT_EQ(corpus::count_of(log, std::string("\nWarning: Undefined dcode: ") + n + ".\n"),
                      static_cast<std::size_t>(r.layers))
                << log;
        EXPECT_TRUE(exists("out.dxf"));
    }
}

TEST_F(TranslateE2e, ManyUndefinedDcodesCapTheExitStatus) {
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    write("job.apt", kApt);
    std::string g = "X0Y0D02*";
    // D100 to D349 are 250 distinct undefined codes, yet the status stops at 245; 246 and up are
    // used for Cancel and errors (246 and 254 below).
    for (int d = 100; d < 350; ++d) g += "D" + std::to_string(d) + "*X" + std::to_string(d) + "Y0D01*";
    write("board.gbr", g + "M02*\n");
    EXPECT_EQ(run(), 245);
    const std::string log = slurp(path("out.log"));
    EXPECT_NE(log.find("Warning: Undefined dcode: 100."), std::string::npos);
    EXPECT_NE(log.find("Warning: Undefined dcode: 349."), std::string::npos);
}

TEST_F(TranslateE2e, ScanWritesTheReportAndTheStreamButNoDxf) {
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    write("job.apt", kApt);
    const std::string g = "X0Y0D02*D10*X1000Y0D01*D12*X1000Y500D01*M02*\n";
    write("board.gbr", g);
    // -scan writes gbrscan.scn and keeps the stream even without -dbgx, and exits 0 despite the
    // undefined D12.
    EXPECT_EQ(run({"-scan"}), 0);
    EXPECT_FALSE(exists("out.dxf"));
    EXPECT_TRUE(exists("out.wmk"));
    const std::string scn = slurp(path("gbrscan.scn"));
    // In format 2.4, X1000 is 0.1 inch; D10's half width 0.005 extends the minimum to -0.005 and
    // the x maximum to 0.105. The y maximum stays 0.05, the end of the D12 draw, which adds no
    // width.
    EXPECT_NE(scn.find("Gerber File:\tboard.gbr  (" + std::to_string(g.size()) + " bytes)\r\n  Gerber units:\tinch\r\n"
                       "  Extents Min:\t(-0.005,-0.005) inch\r\n  Extents Max:\t(0.105,0.05) inch\r\n\r\n"),
              std::string::npos)
        << scn;
    // Scanning reports the undefined D-code as error 25 and counts nothing.
    EXPECT_NE(slurp(path(".stderr")).find("Error: Undefined dcode, 12."), std::string::npos);
    EXPECT_NE(slurp(path("out.log")).find("error: Undefined dcode, 12."), std::string::npos);
}

// A G36 region of n vertices on a circle of radius 0.5 inch.
std::string round_region(int n) {
    // The points lie at radius 5000 units, 0.5 inch. The loop runs to n inclusive and i % n makes
    // the last vertex repeat the first, so n=10000 gives 10001 points, the first a D02 move.
    std::string g = "G36*";
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * (i % n) / n;
        g += "X" + std::to_string(std::lround(5000 * std::cos(a))) + "Y" + std::to_string(std::lround(5000 * std::sin(a))) +
             (i == 0 ? "D02*" : "D01*");
    }
    return g + "G37*X0Y0D02*M02*\n";
}

// Shoelace area over flat x,y pairs: each step pairs point i/2 with the next. Because the outlines
// repeat their first point, no closing term is needed, and fabs discards the winding direction.
double area(const std::vector<int32_t>& p) {
    double a2 = 0;
    for (std::size_t i = 0; i + 3 < p.size(); i += 2)
        a2 += static_cast<double>(p[i]) * p[i + 3] - static_cast<double>(p[i + 1]) * p[i + 2];
    return std::fabs(a2) / 2;
}

TEST_F(TranslateE2e, ChopCutsALargeRegion) {
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    write("job.apt", kApt);
    write("board.gbr", round_region(10000));
    ASSERT_EQ(run({"-dbgx"}), 0);
    const auto whole = of_type(stream(), 0x08);
    ASSERT_EQ(whole.size(), 1u);
    // Without -chop the region stays one boundary of 10001 points, spread over two XY records, and
    // no cutting progress is printed.
    EXPECT_EQ(whole[0].xy.size(), 2u * 10001);
    EXPECT_EQ(whole[0].xy_records, 2);
    EXPECT_EQ(slurp(path(".stdout")).find("Cutting"), std::string::npos);

    // With -chop the same region becomes at least three boundaries of at most 3991 points, each
    // with prop 1, whose areas add up to the whole within one part in a million.
    ASSERT_EQ(run({"-dbgx", "-chop"}), 0);
    const auto pieces = of_type(stream(), 0x08);
    ASSERT_GE(pieces.size(), 3u);
    double sum = 0;
    for (const Elem& e : pieces) {
        EXPECT_LE(e.xy.size(), 2u * 3991);
        EXPECT_EQ(e.prop, 1);
        sum += area(e.xy);
    }
    EXPECT_NEAR(sum, area(whole[0].xy), 1e-6 * area(whole[0].xy));
    const std::string out = slurp(path(".stdout"));
    // Progress percentages are overwritten in place with backspaces, and the final 100% is blanked
    // out.
    EXPECT_NE(out.find("Cutting Polygons...  0%\b\b\b\b"), std::string::npos);
    EXPECT_NE(out.find("100%\b\b\b\b    \b\b\b\b"), std::string::npos);
    EXPECT_TRUE(exists("out.dxf"));
}

TEST_F(TranslateE2e, MissingGerberFileFailsWithoutTemporaryFiles) {
    // The Bot layer's file is never written, so the run fails with 254 after the Top layer was
    // found, leaving no drawing and no temporary files.
    write("job.ini", "[General]\nlayers=Top,Bot\n[Top]\nlayer=top,board.gbr\n[Bot]\nlayer=bot,gone.gbr\n");
    write("job.apt", kApt);
    write("board.gbr", "X0Y0D02*D10*X1000Y0D01*M02*\n");
    EXPECT_EQ(run(), 254);
    EXPECT_NE(slurp(path(".stderr")).find("Error occurred in opening gerber file 'gone.gbr'."), std::string::npos);
    EXPECT_FALSE(exists("out.dxf"));
    EXPECT_FALSE(temp_files_left());
}

TEST_F(TranslateE2e, InterruptCancelsALargeJob) {
    write("job.ini", "[General]\nlayers=Top\n[Top]\nlayer=top,board.gbr\n");
    write("job.apt", kApt);
    {
        std::ofstream g(dir_ / "board.gbr", std::ios::binary);
        // The draws sit inside a 2x2 step-and-repeat, and the chunk of 4096 draws is repeated
        // until about 60 MiB is written, so the translation lasts long enough to interrupt.
        g << "%SRX2Y2I1J1*%X0Y0D02*D10*";
        std::string chunk;
        for (int i = 0; i < 4096; ++i) chunk += "X" + std::to_string(i * 7 % 90000) + "Y" + std::to_string(i) + "D01*\n";
        for (long long written = 0; written < 60LL * 1024 * 1024; written += static_cast<long long>(chunk.size()))
            g << chunk;
        g << "M02*\n";
    }
    const pid_t pid = start({"-stopfile:stop.flag"});
    ASSERT_GT(pid, 0);
    // Interrupt once the stream is open, that is while the job is translated.
    for (int i = 0; i < 60000 && !exists("out.wmk"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(exists("out.wmk"));
    kill(pid, SIGINT);
    // Cancel by SIGINT exits 246, leaves stop.flag, named by -stopfile, behind, and removes the
    // temporary files without writing a drawing.
    EXPECT_EQ(wait_for(pid), 246);
    EXPECT_TRUE(exists("stop.flag"));
    EXPECT_FALSE(exists("out.dxf"));
    EXPECT_FALSE(temp_files_left());
}

}  // namespace

// Region collection and breaking, with the real polygon library and with scripted ones.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "fendrak_fixture.h"

namespace {

using fktest::lines_of;

// Two aperture blocks, so that the file is rewritten whatever its regions do.
const std::string kHead = "%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\n%ADD11C,0.01*%\nD11*\n";
// One aperture block and a format within the rules: only a broken region makes a second reason.
const std::string kHeadOneReason = "%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\n";

// The vertices of one region, in file order, closing point included.
struct Region {
    std::vector<std::pair<int64_t, int64_t>> pts;
};

// The regions of a rewritten file in zero mode L.
std::vector<Region> regions_of(const std::vector<std::string>& lines) {
    // Coordinates are modal: a line with only Y keeps the previous X, so "Y100*" after "X100D01*"
    // gives (100,100). A leading "G01*" is stripped. Values are read as plain integers, which
    // matches zero mode L.
    std::vector<Region> out;
    bool in = false;
    int64_t x = 0, y = 0;
    for (std::string l : lines) {
        if (l == "G36*") {
            out.emplace_back();
            in = true;
            continue;
        }
        if (l == "G37*") {
            in = false;
            continue;
        }
        if (!in) continue;
        if (l.rfind("G01*", 0) == 0) l = l.substr(4);
        size_t px = l.find('X'), py = l.find('Y');
        if (px != std::string::npos) x = std::strtoll(l.c_str() + px + 1, nullptr, 10);
        if (py != std::string::npos) y = std::strtoll(l.c_str() + py + 1, nullptr, 10);
        out.back().pts.emplace_back(x, y);
    }
    return out;
}

// Shoelace sum over consecutive pairs with no closing term, since the regions here repeat their
// first point at the end. The square 0,0 100,0 100,100 0,100 0,0 sums to 20000, giving area 10000.
double area(const Region& r) {
    double a = 0;
    for (size_t i = 0; i + 1 < r.pts.size(); ++i)
        a += static_cast<double>(r.pts[i].first) * static_cast<double>(r.pts[i + 1].second) -
             static_cast<double>(r.pts[i + 1].first) * static_cast<double>(r.pts[i].second);
    return std::fabs(a) / 2;
}

// n vertices on a circle of radius r: the first with D02, the rest with D01, then the first again
// to close it, so n + 1 points in all. With n = 4 and r = 10 that is X10Y0, X0Y10, X-10Y0, X0Y-10,
// X10Y0.
std::string circle_region(int n, int r) {
    std::string s = "G36*\n";
    std::string first;
    for (int i = 0; i < n; ++i) {
        double a = 2 * std::numbers::pi * i / n;
        std::string xy = "X" + std::to_string(std::lround(r * std::cos(a))) + "Y" +
                         std::to_string(std::lround(r * std::sin(a)));
        if (i == 0) first = xy;
        s += xy + (i == 0 ? "D02*\n" : "D01*\n");
    }
    return s + first + "D01*\nG37*\n";
}

// A scripted library: records its calls and answers as told.
struct Script {
    // Copy returns the outline as one piece, NoPieces returns zero pieces, NullArrays claims two
    // pieces but leaves both arrays null.
    enum class Answer { Copy, NoPieces, NullArrays };
    Answer answer = Answer::Copy;
    std::vector<int> limits;
    int inits = 0, releases = 0, closes = 0, closed_handle = 0;
};
Script g_script;

// Returns 42 so the tests can check that the same handle reaches s_close.
int s_init() {
    ++g_script.inits;
    return 42;
}
// Each limit it is called with is recorded. The outputs are nulled first so the NoPieces and
// NullArrays answers hand back null arrays.
int s_break(int32_t** outlines, int32_t* counts, int, int limit, int32_t*** pieces, int32_t** piece_counts, int,
            int) {
    g_script.limits.push_back(limit);
    *pieces = nullptr;
    *piece_counts = nullptr;
    if (g_script.answer == Script::Answer::NoPieces) return 0;
    if (g_script.answer == Script::Answer::NullArrays) return 2;
    // One piece: the outline itself, however big.
    *pieces = static_cast<int32_t**>(std::malloc(sizeof(int32_t*)));
    *piece_counts = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
    (*pieces)[0] = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * static_cast<size_t>(counts[0])));
    std::copy(outlines[0], outlines[0] + 2 * counts[0], (*pieces)[0]);
    (*piece_counts)[0] = counts[0];
    return 1;
}
// Counts every release and frees the pieces only when the array is present, so null results can be
// released too.
void s_release(int32_t** pieces, int32_t* counts, int n) {
    ++g_script.releases;
    for (int i = 0; pieces && i < n; ++i) std::free(pieces[i]);
    std::free(pieces);
    std::free(counts);
}
void s_close(int handle) {
    ++g_script.closes;
    g_script.closed_handle = handle;
}

// g_script is cleared after the base SetUp, so no answer or count from an earlier test is seen.
class FendrakRegions : public fktest::FendrakTest {
protected:
    void SetUp() override {
        fktest::FendrakTest::SetUp();
        g_script = {};
    }
    // Every rewritten file must use CR LF line ends; an input that produces no rewrite gives no
    // lines.
    std::vector<std::string> out(const std::string& gerber, std::vector<std::string> extra = {}) {
        std::string text = rewrite(gerber, extra, &result_);
        bool crlf = false;
        auto lines = lines_of(text, &crlf);
        EXPECT_TRUE(crlf);
        return lines;
    }
    // The lines after the head's five.
    std::vector<std::string> body(const std::string& regions, const std::string& head = kHead) {
        // Drops the five lines of the head and the final M02*; fewer than six lines means nothing
        // was rewritten.
        auto lines = out(head + regions + "M02*\n");
        if (lines.size() < 6) return {};
        return std::vector<std::string>(lines.begin() + 5, lines.end() - 1);
    }
    // Makes the utility call the scripted functions in place of the real polygon library.
    void use_script() { platform::polylib_set({s_init, s_break, s_release, s_close}); }
    int result_ = 99;
};

// The normal form writes G01 with the first vertex and D02, then D01 only on the second; any
// coordinate equal to the previous one is dropped, so X100Y0 after X0Y0 becomes "X100D01*".
TEST_F(FendrakRegions, ARegionIsWrittenInItsNormalForm) {
    auto b = body("G36*\nG01*\nX0Y0D02*\nX100Y0D01*\nX100Y100D01*\nX0Y0D01*\nG37*\n");
    const std::vector<std::string> want{"G36*", "G01*X0Y0D02*", "X100D01*", "Y100*", "X0Y0*", "G37*"};
    EXPECT_EQ(b, want);
}

// FSTA is trailing zero mode: a zero coordinate is written as a bare X or Y, and the repeated
// vertex X1Y0 is dropped.
TEST_F(FendrakRegions, ZeroInTrailingModeAndRepeatedVertices) {
    auto lines = out("%FSTAX24Y24*%\n%ADD10C,0.01*%\nD10*\n%ADD11C,0.01*%\nD11*\n"
                     "G36*\nX0Y0D02*\nX1Y0D01*\nX1Y0D01*\nX0Y0D01*\nG37*\nM02*\n");
    const std::vector<std::string> want{"G36*", "G01*XYD02*", "X1D01*", "Y*", "X*", "G37*"};
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 11), want);
}

// Once an arc appears, the records from it to G37 go out as they came, with no normal form.
TEST_F(FendrakRegions, AnArcEndsTheCollection) {
    auto b = body("G36*\nX0Y0D02*\nX10Y0D01*\nG03X0Y10I-10J0D01*\nX0Y0D01*\nG37*\n");
    const std::vector<std::string> want{"G36*", "G01*X0Y0D02*", "X10D01*", "G03X0Y10I-10J0D01*", "X0Y0D01*", "G37*"};
    EXPECT_EQ(b, want);
}

// A flash has no place in a region: like an arc it ends the collection and stays where it
// stands, inside the region, for the engine to leave out.
TEST_F(FendrakRegions, AFlashEndsTheCollectionInItsPlace) {
    // In the first row the flash and the record after it are copied unchanged; in the second a
    // bare D03 right after G36 ends the collection before any vertex.
    struct Row {
        const char* regions;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"G36*\nX0Y0D02*\nX10Y0D01*\nX10Y10D03*\nX5Y5*\nX0Y10D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "X10D01*", "X10Y10D03*", "X5Y5*", "X0Y10D01*", "X0Y0D01*", "G37*"}},
        {"G36*\nD03*\nX0Y0D02*\nX10Y0D01*\nG37*\n", {"G36*", "D03*", "X0Y0D02*", "X10Y0D01*", "G37*"}},
    };
    for (const Row& r : rows) EXPECT_EQ(body(r.regions), r.want) << r.regions;
}

// The region is followed by a flash of D15, a circle of zero size; the expected -1 shows the
// checks are back on after the G37 that follows an arc.
TEST_F(FendrakRegions, TheRegionEndAfterAnArcTurnsTheChecksBackOn) {
    (void)out("%FSLAX24Y24*%\n%ADD10C,0.01*%\n%ADD15C,0*%\nD10*\n%ADD11C,0.01*%\nG36*\nX0Y0D02*\nX10Y0D01*\n"
              "G03X0Y10I-10J0D01*\nG37*\nD15*\nX1Y1D03*\nM02*\n");
    EXPECT_EQ(result_, -1) << "the zero-area flash after the region counts";
}

// An arc right after G36 leaves the region's G36 line as the only line before it.
TEST_F(FendrakRegions, AnArcRightAfterG36KeepsTheRegionOpening) {
    auto b = body("G36*\nG03X0Y10I-10J0D01*\nX0Y0D01*\nG37*\n");
    const std::vector<std::string> want{"G36*", "G03X0Y10I-10J0D01*", "X0Y0D01*", "G37*"};
    EXPECT_EQ(b, want);
}

// Quadrant and circular modes met inside a collection reach the output before
// the contour or in their place; a lone G01 is the one each contour begins with.
TEST_F(FendrakRegions, ModesInsideACollectionKeepTheirHold) {
    // Each row gives the region text and the exact body lines the rewrite must produce.
    struct Row {
        const char* name;
        const char* region;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"G75 before the arc", "G36*\nX0Y0D02*\nG75*\nG03X100Y0I50J0D01*\nX0Y0D01*\nG37*\n",
         {"G75*", "G36*", "G01*X0Y0D02*", "G03X100Y0I50J0D01*", "X0Y0D01*", "G37*"}},
        {"G74 right after G36", "G36*\nG74*\nX0Y0D02*\nX10Y0D01*\nG03X0Y10I10J0D01*\nX0Y0D01*\nG37*\n",
         {"G74*", "G36*", "G01*X0Y0D02*", "X10D01*", "G03X0Y10I10J0D01*", "X0Y0D01*", "G37*"}},
        {"G75 in a linear contour holds after the region",
         "G36*\nX0Y0D02*\nG75*\nX10Y0D01*\nX0Y10D01*\nX0Y0D01*\nG37*\n",
         {"G75*", "G36*", "G01*X0Y0D02*", "X10D01*", "X0Y10*", "Y0*", "G37*"}},
        {"G75 in the second contour", "G36*\nX0Y0D02*\nX10Y0D01*\nX0Y0D01*\nX20Y0D02*\nG75*\nG02X40Y0I10J0D01*\nX20Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "X10D01*", "X0*", "G37*", "G75*", "G36*", "G01*X20Y0D02*", "G02X40Y0I10J0D01*",
          "X20Y0D01*", "G37*"}},
        {"circular mode alone ends the collection", "G36*\nX0Y0D02*\nG75G03*\nX100Y0I50J0D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "G75G03*", "X100Y0I50J0D01*", "X0Y0D01*", "G37*"}},
        {"G01 alone", "G36*\nX0Y0D02*\nG01*\nX10Y0D01*\nX0Y10D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "X10D01*", "X0Y10*", "Y0*", "G37*"}},
        // The arc's modes in its own record: the last interpolation code holds, as in the readers.
        {"G03 then G75 with the arc", "G36*\nX0Y0D02*\nG03G75X100Y0I50J0D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "G03G75X100Y0I50J0D01*", "X0Y0D01*", "G37*"}},
        {"G75 then G03 with the arc", "G36*\nX0Y0D02*\nG75G03X100Y0I50J0D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "G75G03X100Y0I50J0D01*", "X0Y0D01*", "G37*"}},
        {"G75 then G03 with the arc, D01 in force",
         "G36*\nX0Y10D02*\nX0Y0D01*\nG75G03X100Y0I50J0*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y10D02*", "Y0D01*", "G75G03X100Y0I50J0*", "X0Y0D01*", "G37*"}},
        {"G74 then G02 with the arc", "G36*\nX0Y0D02*\nG74G02X10Y10I10J0D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "G74G02X10Y10I10J0D01*", "X0Y0D01*", "G37*"}},
        {"G74 then G02 with the arc, D01 in force",
         "G36*\nX0Y10D02*\nX0Y0D01*\nG74G02X10Y10I10J0*\nX0Y10D01*\nG37*\n",
         {"G36*", "G01*X0Y10D02*", "Y0D01*", "G74G02X10Y10I10J0*", "X0Y10D01*", "G37*"}},
        {"G01 then G03 with the arc", "G36*\nX0Y0D02*\nG01G03X100Y0I50J0D01*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "G01G03X100Y0I50J0D01*", "X0Y0D01*", "G37*"}},
        {"G01 then G03 with the arc, D01 in force",
         "G36*\nX0Y10D02*\nX0Y0D01*\nG01G03X100Y0I50J0*\nX0Y0D01*\nG37*\n",
         {"G36*", "G01*X0Y10D02*", "Y0D01*", "G01G03X100Y0I50J0*", "X0Y0D01*", "G37*"}},
        // An arc in the circular mode set before the region: the contour's G01 takes the mode
        // away, so it is written again before the arc; a move in that mode stays in the contour.
        {"G03 before the region", "G03*\nG36*\nX0Y0D02*\nX100Y0I50J0D01*\nG01X0Y0D01*\nG37*\n",
         {"G03*", "G36*", "G01*X0Y0D02*", "G03*", "X100Y0I50J0D01*", "G01X0Y0D01*", "G37*"}},
        {"G02 before the region, D01 in force", "G75*\nG02*\nG36*\nX0Y10D02*\nX0Y0I0J-5D01*\nX0Y10I0J5*\nG37*\n",
         {"G75*", "G02*", "G36*", "G01*X0Y10D02*", "G02*", "X0Y0I0J-5D01*", "X0Y10I0J5*", "G37*"}},
        // A quadrant mode with a linear vertex: the mode before the contour, the vertex in it.
        {"G75 with a vertex", "G36*\nX0Y0D02*\nG75X10Y0D01*\nX0Y10D01*\nX0Y0D01*\nG37*\n",
         {"G75*", "G36*", "G01*X0Y0D02*", "X10D01*", "X0Y10*", "Y0*", "G37*"}},
        {"G74 then G01 with a vertex", "G36*\nX0Y0D02*\nG74G01X10Y0D01*\nX0Y10D01*\nX0Y0D01*\nG37*\n",
         {"G74*", "G36*", "G01*X0Y0D02*", "X10D01*", "X0Y10*", "Y0*", "G37*"}},
    };
    for (const Row& row : rows) EXPECT_EQ(body(row.region), row.want) << row.name;
}

// A contour broken by the library: the quadrant mode met inside it stands before every piece.
TEST_F(FendrakRegions, QuadrantModeInsideABrokenContourStandsBeforeItsPieces) {
    // Uses the real library from VANTREL_BIN_DIR; a G75 is put right after the circle's D02 line,
    // and a small region with an arc follows.
    ASSERT_EQ(platform::polylib_load(VANTREL_BIN_DIR), 0);
    std::string region = circle_region(10000, 1000000);
    region.insert(region.find('\n', region.find("D02*")) + 1, "G75*\n");
    auto lines = out(kHeadOneReason + region + "G36*\nX0Y0D02*\nG03X100Y0I50J0D01*\nX0Y0D01*\nG37*\nM02*\n");
    const auto g75 = std::find(lines.begin(), lines.end(), "G75*");
    ASSERT_NE(g75, lines.end());
    // The single G75 stands right before the first G36, so it is written once before all the
    // pieces and not repeated.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "G36*"), g75 + 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "G75*"), 1);
    EXPECT_GE(regions_of(lines).size(), 3u) << "the large contour in pieces, then the arc's region";
}

// A D02 inside the region starts a new contour, and each contour becomes its own G36...G37 pair.
TEST_F(FendrakRegions, TwoContoursBecomeTwoRegions) {
    auto b = body("G36*\nX0Y0D02*\nX10Y0D01*\nX10Y10D01*\nX0Y0D01*\nX20Y20D02*\nX30Y20D01*\nX30Y30D01*\n"
                  "X20Y20D01*\nG37*\n");
    const std::vector<std::string> want{"G36*", "G01*X0Y0D02*", "X10D01*", "Y10*", "X0Y0*", "G37*",
                                        "G36*", "G01*X20Y20D02*", "X30D01*", "Y30*", "X20Y20*", "G37*"};
    EXPECT_EQ(b, want);
}

// A D02 ends the contour whether or not it moves, and the next contour starts at its point.
TEST_F(FendrakRegions, AMoveInPlaceStartsTheNextContourWhereItStands) {
    // In each row a D02 with no coordinates, or at the current point, still closes the contour;
    // with nothing after it before G37, no extra region is written.
    struct Row {
        const char* name;
        const char* regions;
        std::vector<std::string> want;
    };
    const std::vector<std::string> two{"G36*", "G01*X0Y0D02*", "X10D01*", "Y10*", "X0Y0*", "G37*",
                                       "G36*", "G01*X0Y0D02*", "X-10D01*", "X0Y-10*", "G37*"};
    const Row rows[] = {
        {"bare", "G36*\nX0Y0D02*\nX10Y0D01*\nX10Y10D01*\nX0Y0D01*\nD02*\nX-10Y0D01*\nX0Y-10D01*\nG37*\n", two},
        {"with its point", "G36*\nX0Y0D02*\nX10Y0D01*\nX10Y10D01*\nX0Y0D01*\nX0Y0D02*\nX-10Y0D01*\nX0Y-10D01*\nG37*\n",
         two},
        {"bare right after G36", "X5Y5D02*\nG36*\nD02*\nX10Y5D01*\nX10Y10D01*\nG37*\n",
         {"X5Y5D02*", "G36*", "G01*X5Y5D02*", "X10D01*", "Y10*", "G37*"}},
        {"bare twice", "G36*\nX0Y0D02*\nX10Y0D01*\nX10Y10D01*\nX0Y0D01*\nD02*\nD02*\nX-10Y0D01*\nX0Y-10D01*\nG37*\n",
         two},
        // As some tools end every region: the contour that the D02 would start has no point.
        {"bare before G37", "G36*\nX0Y0D02*\nX10Y0D01*\nX10Y10D01*\nX0Y0D01*\nD02*\nG37*\n",
         {"G36*", "G01*X0Y0D02*", "X10D01*", "Y10*", "X0Y0*", "G37*"}},
    };
    for (const Row& r : rows) EXPECT_EQ(body(r.regions), r.want) << r.name;
}

// -debug:poly puts G04 marker comments around the collected region, just after the head and just
// before M02.
TEST_F(FendrakRegions, DebugPolyMarksTheCollection) {
    auto lines = out(kHead + "G36*\nX0Y0D02*\nX10Y0D01*\nX0Y10D01*\nX0Y0D01*\nG37*\nM02*\n", {"-debug:poly"});
    EXPECT_EQ(lines[5], "G04 XY BEGIN XY *");
    EXPECT_EQ(lines[lines.size() - 2], "G04 XY END XY *");
}

// A circle of 10000 vertices must come back in two or more closed pieces of 3 to 4096 points. The
// 10000.0 tolerance on the total area allows about one unit per vertex.
TEST_F(FendrakRegions, LargeRegionIsBrokenByTheLibraryWithItsAreaKept) {
    ASSERT_EQ(platform::polylib_load(VANTREL_BIN_DIR), 0);
    const std::string region = circle_region(10000, 1000000);
    auto lines = out(kHeadOneReason + region + "M02*\n");
    ASSERT_FALSE(lines.empty()) << "a region broken in two or more pieces is a reason to rewrite";
    auto pieces = regions_of(lines);
    EXPECT_GE(pieces.size(), 2u);
    double total = 0;
    for (const Region& p : pieces) {
        EXPECT_LE(p.pts.size(), 4096u);
        EXPECT_GE(p.pts.size(), 3u);
        EXPECT_EQ(p.pts.front(), p.pts.back()) << "each piece is closed";
        total += area(p);
    }
    std::vector<std::string> in_lines;
    for (size_t s = 0, e; (e = region.find('\n', s)) != std::string::npos; s = e + 1)
        in_lines.push_back(region.substr(s, e - s));
    auto original = regions_of(in_lines);
    ASSERT_EQ(original.size(), 1u);
    EXPECT_NEAR(total, area(original[0]), 10000.0) << "within one unit per vertex";
}

// The scripted Copy answer always returns one piece as large as the outline (5001 points), so the
// limit is halved on each try from 4096 down to 256; that last piece is written as it is. Each of
// the five results is released, and the library is opened and closed once.
TEST_F(FendrakRegions, LimitIsHalvedDownTo256) {
    use_script();
    auto b = body(circle_region(5000, 100000));
    EXPECT_EQ(g_script.limits, (std::vector<int>{4096, 2048, 1024, 512, 256}));
    EXPECT_EQ(g_script.releases, 5) << "every result is given back";
    EXPECT_EQ(g_script.inits, 1);
    EXPECT_EQ(g_script.closes, 1);
    EXPECT_EQ(g_script.closed_handle, 42);
    auto regions = regions_of(b);
    ASSERT_EQ(regions.size(), 1u) << "the last pieces are written as they are";
    EXPECT_EQ(regions[0].pts.size(), 5001u);
}

// With -maxpts:512 each of the two regions is tried at 512 and then 256, while the library is
// still opened only once for the run.
TEST_F(FendrakRegions, SmallerMaxptsAndOneInitPerRun) {
    use_script();
    (void)out(kHead + circle_region(700, 100000) + circle_region(900, 100000) + "M02*\n", {"-maxpts:512"});
    EXPECT_EQ(g_script.inits, 1);
    EXPECT_EQ(g_script.limits, (std::vector<int>{512, 256, 512, 256}));
}

// With one aperture block and a format within the rules, a region that comes back as a single
// piece gives no reason to rewrite, so no output file appears.
TEST_F(FendrakRegions, SinglePieceIsNoReasonToRewrite) {
    use_script();
    auto lines = out(kHeadOneReason + circle_region(300, 100000) + "M02*\n", {"-maxpts:256"});
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(g_script.limits, (std::vector<int>{256}));
}

// How the library fails: its scripted answer, and whether the script is installed at all.
struct Unusable {
    const char* name;
    Script::Answer answer;
    bool loaded;
};

class FendrakUnusableLibrary : public FendrakRegions, public ::testing::WithParamInterface<Unusable> {};

// No pieces, no arrays or no library at all: the region goes out unbroken.
TEST_P(FendrakUnusableLibrary, RegionIsWrittenUnbroken) {
    // When loaded is false the script is never installed, so no polygon library is in use for the
    // run.
    if (GetParam().loaded) use_script();
    g_script.answer = GetParam().answer;
    auto regions = regions_of(body(circle_region(5000, 100000)));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].pts.size(), 5001u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FendrakUnusableLibrary,
                         ::testing::Values(Unusable{"no_pieces", Script::Answer::NoPieces, true},
                                           Unusable{"null_arrays", Script::Answer::NullArrays, true},
                                           Unusable{"not_loaded", Script::Answer::Copy, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

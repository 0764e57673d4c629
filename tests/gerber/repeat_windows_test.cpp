// Step and repeat under clip windows: the copies a window surely decides become arrays, the
// copies that may meet an edge are tested and written one by one, and together they draw
// exactly the copies that testing every copy would draw, each once.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "platform/files.h"
#include "translate_support.h"

namespace {

using namespace trtest;

struct Window {
    int32_t value, x1, y1, x2, y2;
};
using Pt = std::pair<int64_t, int64_t>;

constexpr int32_t kHalf = 100;  // D10's half size in file units
const std::vector<Pt> kStraight = {{0, 0}, {500, 0}};
// The first piece lies 3000 below the second's top: in the lowest rows only the second meets.
const std::vector<Pt> kRising = {{0, -3000}, {300, -3000}, {300, 0}};
// An L whose corner box meets windows that neither leg meets.
const std::vector<Pt> kEll = {{0, 0}, {2000, 0}, {2000, 2000}};

// A D10 trace under a repeat of cols x rows.
struct CutCase {
    const char* name;
    const char* sr;
    int cols, rows;
    int64_t step_x, step_y;  // file units
    std::vector<Window> windows;
    std::vector<Pt> trace = kStraight;
    int arrays = 0;       // AREFs in TOP at least
    int one_by_one = 0;   // paths written in TOP at least
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

std::string gerber(const char* sr, const std::vector<Pt>& trace) {
    std::string g = std::string(sr) + "D10*";
    for (std::size_t i = 0; i < trace.size(); ++i)
        g += "X" + std::to_string(trace[i].first) + "Y" + std::to_string(trace[i].second) + (i ? "D01*" : "D02*");
    return g + "M02*\n";
}

// Whether segment i of the trace moved by (dx, dy) meets the window, touching not counting.
bool piece_meets(const std::vector<Pt>& t, std::size_t i, const Window& w, int64_t dx, int64_t dy) {
    const int64_t x1 = std::min(t[i].first, t[i + 1].first) - kHalf + dx;
    const int64_t x2 = std::max(t[i].first, t[i + 1].first) + kHalf + dx;
    const int64_t y1 = std::min(t[i].second, t[i + 1].second) - kHalf + dy;
    const int64_t y2 = std::max(t[i].second, t[i + 1].second) + kHalf + dy;
    return x1 < w.x2 && x2 > w.x1 && y1 < w.y2 && y2 > w.y1;
}

// The value of the last window that a segment of the moved trace meets.
int32_t decided(const std::vector<Window>& ws, const std::vector<Pt>& t, int64_t dx, int64_t dy) {
    int32_t v = 0;
    for (const Window& w : ws)
        for (std::size_t i = 0; i + 1 < t.size(); ++i)
            if (piece_meets(t, i, w, dx, dy)) {
                v = w.value;
                break;
            }
    return v;
}

// What the drawing shows: paths written in TOP, and the arrays of structures in TOP as laid out.
struct Drawn {
    std::vector<Pt> starts;  // first point of every path drawn, database units
    long long copies = 0;    // paths drawn, arrays counted out
    int top_paths = 0, top_arrays = 0;
};

Drawn drawn(const std::vector<Elem>& all, bool expand) {
    std::map<std::string, std::vector<Elem>> structs;
    std::string cur;
    std::vector<Elem> top;
    for (const Elem& e : all) {
        if (e.type == 5) cur = e.name;
        if (e.type == 7) cur.clear();
        if (e.type != 0x09 && e.type != 0x0A && e.type != 0x0B) continue;
        (cur == "TOP" ? top : structs[cur]).push_back(e);
    }
    Drawn d;
    for (const Elem& e : top) {
        if (e.type == 0x09) {
            ++d.top_paths;
            ++d.copies;
            if (expand) d.starts.emplace_back(e.xy[0], e.xy[1]);
            continue;
        }
        const bool array = e.type == 0x0B;
        const int cols = array ? e.ints.at(0) : 1, rows = array ? e.ints.at(1) : 1;
        d.top_arrays += array ? 1 : 0;
        const std::vector<Elem>& body = structs[e.name];
        d.copies += static_cast<long long>(cols) * rows * static_cast<long long>(body.size());
        if (!expand) continue;
        // As the drawing lays an array out (its spacings are distances, so never negative, along
        // the array's own axes, unturned here): from the origin, the whole extent of the columns
        // (origin to the second point) and of the rows (origin to the third) over their counts.
        const int64_t px = array ? std::llround(std::hypot(e.xy[2] - e.xy[0], e.xy[3] - e.xy[1]) / cols) : 0;
        const int64_t py = array ? std::llround(std::hypot(e.xy[4] - e.xy[0], e.xy[5] - e.xy[1]) / rows) : 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (const Elem& p : body) {
                    EXPECT_EQ(p.type, 0x09);
                    d.starts.emplace_back(p.xy[0] + e.xy[0] + c * px, p.xy[1] + e.xy[1] + r * py);
                }
    }
    std::sort(d.starts.begin(), d.starts.end());
    return d;
}

class RepeatWindows : public TranslateTest, public ::testing::WithParamInterface<CutCase> {
protected:
    static void windows(const std::vector<Window>& ws) {
        g_clip = {};
        for (const Window& w : ws) {
            const auto i = static_cast<std::size_t>(g_clip_window_count++);
            g_clip_window_values[i] = w.value;
            g_clip_window_rects[i] = ClipRect{w.x1, w.y1, w.x2, w.y2};
        }
    }
};

TEST_P(RepeatWindows, DrawsEveryCopyTheWindowsTakeOnce) {
    const CutCase& c = GetParam();
    windows(c.windows);
    ASSERT_EQ(run(kInchApt, {gerber(c.sr, c.trace)}), 0);
    const Drawn d = drawn(stream(), true);
    std::vector<Pt> expect;
    Extents box;
    ResetExtents(&box);
    for (int r = 0; r < c.rows; ++r)
        for (int k = 0; k < c.cols; ++k) {
            const int64_t dx = k * c.step_x, dy = r * c.step_y;
            if (decided(c.windows, c.trace, dx, dy) == 0) continue;
            expect.emplace_back((c.trace[0].first + dx) * 10, (c.trace[0].second + dy) * 10);
            for (const Pt& p : c.trace) {
                const double x = (p.first + dx) * 1e-4, y = (p.second + dy) * 1e-4;
                box = Extents{std::min(box.min_x, x - 0.005), std::min(box.min_y, y - 0.005),
                              std::max(box.max_x, x + 0.005), std::max(box.max_y, y + 0.005)};
            }
        }
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(d.starts, expect);
    // The limits hold the copies drawn, those in arrays too, and no more.
    if (!expect.empty()) {
        EXPECT_NEAR(g_extents.min_x, box.min_x, 1e-9);
        EXPECT_NEAR(g_extents.min_y, box.min_y, 1e-9);
        EXPECT_NEAR(g_extents.max_x, box.max_x, 1e-9);
        EXPECT_NEAR(g_extents.max_y, box.max_y, 1e-9);
    }
    EXPECT_GE(d.top_arrays, c.arrays);
    EXPECT_GE(d.top_paths, c.one_by_one);
}

// Copies 1000 apart (7 x 6 unless said); the straight trace spans -100 .. 600 by -100 .. 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatWindows,
    ::testing::Values(
        // The first row and column cross the window's edges, kept whole in the arrays.
        CutCase{"edges_cross_the_first_row_and_column", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{1, 50, 50, 9000, 9000}}, kStraight, 1},
        // Columns 0 to 3 meet the window, 4 to 6 lie outside.
        CutCase{"window_cuts_through_the_middle", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{1, -5000, -5000, 3300, 9000}}, kStraight, 1},
        // Overlapping windows: the copies in both are drawn once.
        CutCase{"two_windows", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{1, -5000, -5000, 3300, 9000}, {1, 2500, 2500, 9000, 9000}}, kStraight, 2},
        CutCase{"two_windows_apart", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{1, -5000, -5000, 1800, 1200}, {1, 3500, 2500, 9000, 9000}}, kStraight, 2},
        // A window holding a few copies in the middle; the rest lie wholly outside.
        CutCase{"copies_wholly_outside", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000, {{1, 1500, 1500, 4800, 3500}},
                kStraight, 1},
        CutCase{"every_copy_outside", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000, {{1, -9000, -9000, -5000, -5000}}},
        // The last window met decides: a later window of value 0 takes its copies out, an
        // earlier one is overruled.
        CutCase{"later_window_of_value_0", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{1, -5000, -5000, 9000, 9000}, {0, 2500, 2500, 4500, 4500}}, kStraight, 1},
        CutCase{"earlier_window_of_value_0", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{0, -5000, -5000, 9000, 9000}, {1, 1500, -5000, 9000, 9000}}, kStraight, 1},
        CutCase{"negative_steps", "%SRX5Y4I-0.1J-0.1*%", 5, 4, -1000, -1000, {{1, -2500, -9000, 9000, 50}},
                kStraight, 1},
        // Where only a later piece of the trace may meet the window, each copy is tested.
        CutCase{"first_piece_outside_in_the_lowest_rows", "%SRX7Y6I0.1J0.1*%", 7, 6, 1000, 1000,
                {{1, -5000, -500, 4300, 9000}}, kRising, 1, 3 * 5},
        CutCase{"box_meets_where_no_piece_does", "%SRX4Y4I0.1J0.1*%", 4, 4, 1000, 1000,
                {{1, -5000, 1000, 1500, 9000}}, kEll, 1},
        CutCase{"box_meets_where_no_piece_does_two_windows", "%SRX4Y4I0.1J0.1*%", 4, 4, 1000, 1000,
                {{1, -5000, 1000, 1500, 9000}, {1, 2500, -5000, 9000, 900}}, kEll, 1},
        // Step 0: the copies of a column stand on one another; each row is tested once and
        // drawn as an array of its copies.
        CutCase{"zero_step_across_an_edge", "%SRX5Y4I0J0.1*%", 5, 4, 0, 1000, {{1, 50, -500, 9000, 9000}},
                kRising, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Copies in the union of rectangles [c0, c1] x [r0, r1].
long long union_count(const std::vector<std::array<int64_t, 4>>& rects) {
    std::set<int64_t> xs, ys;
    for (const auto& r : rects) {
        xs.insert(r[0]), xs.insert(r[1] + 1);
        ys.insert(r[2]), ys.insert(r[3] + 1);
    }
    const std::vector<int64_t> x(xs.begin(), xs.end()), y(ys.begin(), ys.end());
    long long n = 0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        for (std::size_t j = 0; j + 1 < y.size(); ++j)
            for (const auto& r : rects)
                if (x[i] >= r[0] && x[i] <= r[1] && y[j] >= r[2] && y[j] <= r[3]) {
                    n += (x[i + 1] - x[i]) * (y[j + 1] - y[j]);
                    break;
                }
    return n;
}

// A repeat of 32767 x 32767 copies whose windows cut it: the stream stays small (what is
// written one by one grows with the rows and columns, not with the copies) and draws as many
// copies as testing each would.
TEST_F(RepeatWindows, HugeRepeatAcrossEdgesGrowsWithRowsAndColumns) {
    struct Row {
        const char* name;
        std::vector<Window> ws;
        std::vector<Pt> trace;
        int one_by_one;  // paths written in TOP at least
    };
    const std::vector<Pt> shorter = {{0, 0}, {50, 0}};
    const std::vector<Pt> rising = {{0, -300}, {30, -300}, {30, 0}};
    const Row rows[] = {
        {"window_holds_the_array_edges_cross_the_first_row_and_column", {{1, 0, 0, 3300000, 3300000}}, shorter, 0},
        {"window_cuts_through_the_middle", {{1, -1000, -1000, 1638450, 3300000}}, shorter, 0},
        {"two_windows", {{1, -1000, -1000, 1638450, 1638450}, {1, 1000020, 1000020, 3300000, 3300000}}, shorter, 0},
        // Rows 0 and 1 are tested copy by copy: their first piece misses the window.
        {"first_piece_outside_in_the_lowest_rows", {{1, -1000, -50, 3300000, 3300000}}, rising, 2 * 32767},
    };
    constexpr int kN = 32767;
    constexpr int64_t kStep = 100;
    for (const Row& row : rows) {
        reset();
        std::filesystem::remove("out.wmk");
        windows(row.ws);
        ASSERT_EQ(run(kInchApt, {gerber("%SRX32767Y32767I0.01J0.01*%", row.trace)}), 0) << row.name;
        const Drawn d = drawn(stream(), false);
        // A piece meets a window in a rectangle of copies; the copies drawn are their union.
        std::vector<std::array<int64_t, 4>> rects;
        for (const Window& w : row.ws)
            for (std::size_t i = 0; i + 1 < row.trace.size(); ++i) {
                std::array<int64_t, 4> r{kN, -1, kN, -1};
                for (int64_t k = 0; k < kN; ++k) {
                    if (piece_meets(row.trace, i, Window{1, w.x1, -2000000000, w.x2, 2000000000}, k * kStep, 0))
                        r[0] = std::min(r[0], k), r[1] = k;
                    if (piece_meets(row.trace, i, Window{1, -2000000000, w.y1, 2000000000, w.y2}, 0, k * kStep))
                        r[2] = std::min(r[2], k), r[3] = k;
                }
                if (r[0] <= r[1] && r[2] <= r[3]) rects.push_back(r);
            }
        const long long expect = union_count(rects);
        EXPECT_GT(expect, 200000000LL) << row.name;
        EXPECT_EQ(d.copies, expect) << row.name;
        EXPECT_GE(d.top_arrays, 1) << row.name;
        EXPECT_GE(d.top_paths, row.one_by_one) << row.name;
        // Linear in the rows and columns: at most a few rows or columns one by one.
        EXPECT_LE(d.top_paths + d.top_arrays, 4 * (kN + kN)) << row.name;
        EXPECT_LT(std::filesystem::file_size("out.wmk"), 100u * 4 * (kN + kN)) << row.name;
    }
}

// Many traces under one repeat cut by three windows: the traces whose copies the windows take
// alike share one structure, drawn by one set of references in TOP, so no two structures are
// drawn by the same copies and there are far fewer structures than traces; every structure
// stands before TOP; together they draw exactly the copies that testing every copy would draw.
// Three windows cutting a 4 x 3 repeat of copies 10000 apart.
const std::vector<Window> kThreeWindows = {
    {1, -1, -1, 15000, 13000}, {1, 17000, 4000, 40000, 26000}, {1, 2000, 22000, 35000, 30000}};

// n x n traces 9000 / n apart under that repeat, some across the windows' edges.
std::string trace_grid(int n, std::vector<std::vector<Pt>>* traces) {
    std::string g = "%SRX4Y3I1J1*%D10*";
    const int pitch = 9000 / n;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (traces) traces->push_back({{i * pitch, j * pitch}, {i * pitch + 500, j * pitch}});
            g += "X" + std::to_string(i * pitch) + "Y" + std::to_string(j * pitch) + "D02*X" +
                 std::to_string(i * pitch + 500) + "Y" + std::to_string(j * pitch) + "D01*";
        }
    return g + "M02*\n";
}

TEST_F(RepeatWindows, TracesTakenAlikeShareOneStructure) {
    const std::vector<Window>& ws = kThreeWindows;
    windows(ws);
    std::vector<std::vector<Pt>> traces;
    ASSERT_EQ(run(kInchApt, {trace_grid(9, &traces)}), 0);
    const std::vector<Elem> all = stream();
    const Drawn d = drawn(all, true);
    std::vector<Pt> expect;
    for (const auto& t : traces)
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                if (decided(ws, t, k * 10000, r * 10000) != 0)
                    expect.emplace_back((t[0].first + k * 10000) * 10, (t[0].second + r * 10000) * 10);
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(d.starts, expect);
    // Each structure by the references that draw it, and where it stands.
    std::map<std::string, std::vector<std::vector<int32_t>>> refs;
    std::map<std::string, std::size_t> begins;
    std::string cur;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Elem& e = all[i];
        if (e.type == 5) begins[cur = e.name] = i;
        if (e.type == 7) cur.clear();
        if (cur == "TOP" && (e.type == 0x0A || e.type == 0x0B)) {
            std::vector<int32_t> ref = e.xy;
            ref.insert(ref.end(), e.ints.begin(), e.ints.end());
            refs[e.name].push_back(ref);
        }
    }
    ASSERT_EQ(begins.count("TOP"), 1u);
    std::set<std::vector<std::vector<int32_t>>> plans;
    for (auto& [name, r] : refs) {
        EXPECT_LT(begins.at(name), begins.at("TOP")) << name;
        std::sort(r.begin(), r.end());
        EXPECT_TRUE(plans.insert(r).second) << name << " is drawn by the copies of another structure";
    }
    EXPECT_EQ(refs.size() + 1, begins.size());
    EXPECT_GE(refs.size(), 4u);
    EXPECT_LE(refs.size(), traces.size() / 4) << refs.size() << " structures";
}

// A custom aperture drawn in place (flash blocks off) under a repeat draws every copy: without
// windows by an array of the repeat's copies, under a window that takes them all copy by copy.
TEST_F(RepeatWindows, CustomFlashDrawnInPlaceDrawsEveryCopy) {
    for (const bool window : {false, true}) {
        reset();
        std::filesystem::remove("out.wmk");
        windows(window ? std::vector<Window>{{1, -90000, -90000, 90000, 90000}} : std::vector<Window>{});
        write("pad.gbr", "D10*X0Y0D02*X1000Y0D01*M02*\n");
        const std::string apt =
            std::string(kInchApt) + "FLASH off\nD20 0.1 d Custom pad.gbr 10000\nD10010 0.010 d Round\n";
        ASSERT_EQ(run(apt, {"%SRX2Y3I0.5J0.4*%D20*X1000Y1000D03*M02*\n"}), 0) << window;
        const Drawn d = drawn(stream(), true);
        std::vector<Pt> expect;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 2; ++k) expect.emplace_back((1000 + k * 5000) * 10, (1000 + r * 4000) * 10);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(d.starts, expect) << window;
        // Without windows the repeat's own structure stays empty beside the flashes' array.
        EXPECT_EQ(d.top_arrays, window ? 0 : 2);
        // The limits hold the far copy's end.
        EXPECT_NEAR(g_extents.max_x, 0.1 + 0.1 + 0.5 + 0.005, 1e-9) << window;
        EXPECT_NEAR(g_extents.max_y, 0.1 + 0.8 + 0.005, 1e-9) << window;
    }
}

// A failure to open or write any file of such a run (the spool's among them) ends it with an
// error and leaves no temporary file.
TEST_F(RepeatWindows, FaultAtEveryOpenAndWriteLeavesNoTemporaryFile) {
    // Enough traces for the spool to reach its file.
    const std::string g = trace_grid(60, nullptr);
    for (platform::Fault kind : {platform::Fault::Open, platform::Fault::Write}) {
        for (int n = 1;; ++n) {
            reset();
            std::filesystem::remove("out.wmk");
            windows(kThreeWindows);
            platform::fault_reset();
            platform::fail_nth(kind, n);
            const int rc = run(kInchApt, {g});
            const bool fired = platform::fault_calls(kind) >= n;
            platform::fault_reset();
            EXPECT_LT(StreamLevel(), 0) << n;
            EXPECT_FALSE(temp_files_left()) << static_cast<int>(kind) << " " << n;
            if (!fired) {
                EXPECT_EQ(rc, 0);
                break;
            }
            EXPECT_NE(rc, 0) << "fault " << static_cast<int>(kind) << " at call " << n << " not reported";
            ASSERT_LT(n, 200);
        }
    }
}

}  // namespace

// Output levels: structure order, nesting limit, redirection, library padding and the abort path.
#include "stream_fixture.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "stream/levels.h"

namespace {

using LevelsTest = StreamTest;

// Structure names in file order.
std::vector<std::string> structure_order(const std::vector<RawRecord>& recs) {
    // Keeps the name of each 0x05 record that is directly followed by a 0x06, dropping one
    // trailing byte when it is zero.
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < recs.size(); ++i)
        if (recs[i].type == 0x05 && recs[i + 1].type == 0x06)
            names.emplace_back(recs[i + 1].data.begin(),
                               recs[i + 1].data.end() - (recs[i + 1].data.back() == 0 ? 1 : 0));
    return names;
}

// Each structure's records stand together: BGNSTR ... ENDSTR with no BGNSTR between.
void expect_whole_structures(const std::vector<RawRecord>& recs) {
    // Depth must be 0 at every 0x05 and 1 at every 0x07, so nested, interleaved or unmatched
    // structures fail.
    int depth = 0;
    for (const auto& r : recs) {
        if (r.type == 0x05) { EXPECT_EQ(depth, 0) << "structure begins inside another"; ++depth; }
        if (r.type == 0x07) { EXPECT_EQ(depth, 1); --depth; }
    }
    EXPECT_EQ(depth, 0);
}

// A PATH whose layer number tags the structure that wrote it.
void tag(int layer) {
    // Two points, (0,0) and (1,1), with no width; only the layer varies between calls.
    const double pts[4] = {0, 0, 1, 1};
    ASSERT_EQ(StreamPath(pts, 2, layer, 0, 0.0, 0, 0, 0), 0);
}

std::vector<int> layers_in_order(const std::vector<RawRecord>& recs) {
    std::vector<int> l;
    // The layer is the first big-endian 16-bit value of each 0x0D record's data.
    for (const auto& r : recs)
        if (r.type == 0x0D) l.push_back(be16_at(r.data, 0));
    return l;
}

// Each structure reaches the file when it ends, innermost first. A parent's own records stay
// together after its children, so TOP's three tag(1) calls come out last as 1, 1, 1, although they
// were written around A and B.
TEST_F(LevelsTest, StructuresStandInTheOrderTheyEnded) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    tag(1);
    ASSERT_EQ(StreamBeginStructure("A"), 0);
    tag(2);
    ASSERT_EQ(StreamBeginStructure("A_INNER"), 0);
    tag(3);
    ASSERT_EQ(StreamEndStructure(), 0);
    tag(2);
    ASSERT_EQ(StreamEndStructure(), 0);
    tag(1);
    ASSERT_EQ(StreamBeginStructure("B"), 0);
    tag(4);
    ASSERT_EQ(StreamEndStructure(), 0);
    tag(1);
    // After B ends only TOP is open, at level 1. Ending it brings the level back to 0, the library
    // itself.
    EXPECT_EQ(StreamLevel(), 1);
    ASSERT_EQ(StreamEndStructure(), 0);
    EXPECT_EQ(StreamLevel(), 0);
    auto body = finish_body();
    EXPECT_EQ(structure_order(body), (std::vector<std::string>{"A_INNER", "A", "B", "TOP"}));
    expect_whole_structures(body);
    EXPECT_EQ(layers_in_order(body), (std::vector<int>{3, 2, 2, 4, 1, 1, 1}));
    EXPECT_TRUE(temp_files().empty());
}

// Forty paths of 2000 points; each 0x10 record holds 4000 int32 values, about 16 kB. BIG therefore
// outgrows its buffer, yet it must come out whole and in layer order before TOP.
TEST_F(LevelsTest, StructureLargerThanBufferAppendedWholeInOrder) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    ASSERT_EQ(StreamBeginStructure("BIG"), 0);
    // About 600 kB of paths, numbered by their layer.
    std::vector<double> pts(2 * 2000);
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = static_cast<double>(i);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(StreamPath(pts.data(), 2000, k, 0, 0.0, 0, 0, 0), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    auto body = finish_body();
    EXPECT_EQ(structure_order(body), (std::vector<std::string>{"BIG", "TOP"}));
    std::vector<int> want(40);
    for (int k = 0; k < 40; ++k) want[k] = k;
    EXPECT_EQ(layers_in_order(body), want);
    // Every XY record keeps all 4000 values, and the last equals 3999, the last input, so no
    // record was split or cut short.
    for (const auto& r : body)
        if (r.type == 0x10) {
            auto v = xy_values(r);
            ASSERT_EQ(v.size(), 4000u);
            EXPECT_EQ(v[3999], 3999);
        }
    EXPECT_TRUE(temp_files().empty());
}

// Mode 1 makes BeginStructure write straight into level 0. No level or temporary file opens, and
// the path's records appear in place between the 0x05 and 0x07 records. The mode is reset before
// finishing.
TEST_F(LevelsTest, InlineModeOpensNoLevel) {
    open_library();
    g_stream_mode = 1;
    ASSERT_EQ(StreamBeginStructure("FLASH"), 0);
    EXPECT_EQ(StreamLevel(), 0);
    EXPECT_TRUE(temp_files().empty());
    tag(7);
    ASSERT_EQ(StreamEndStructure(), 0);
    g_stream_mode = 0;
    auto body = finish_body();
    EXPECT_EQ(types_of(body), (std::vector<int>{0x05, 0x06, 0x09, 0x0D, 0x0E, 0x21, 0x0F, 0x10, 0x11, 0x07}));
}

// Levels 1 to 15 each hold one structure with its own temporary file. The sixteenth begin returns
// 1 and leaves level 15's buffer untouched, as the fill check shows.
TEST_F(LevelsTest, SixteenthOpenStructureFails) {
    open_library();
    for (int i = 1; i <= 15; ++i) ASSERT_EQ(StreamBeginStructure("S" + std::to_string(i)), 0) << i;
    EXPECT_EQ(StreamLevel(), 15);
    int64_t fill = g_stream.levels[15].fill;
    EXPECT_EQ(StreamBeginStructure("S16"), 1);
    EXPECT_EQ(StreamLevel(), 15);
    EXPECT_EQ(g_stream.levels[15].fill, fill);
    EXPECT_EQ(temp_files().size(), 15u);
    for (int i = 15; i >= 1; --i) ASSERT_EQ(StreamEndStructure(), 0);
    auto body = finish_body();
    std::vector<std::string> want;
    for (int i = 15; i >= 1; --i) want.push_back("S" + std::to_string(i));
    EXPECT_EQ(structure_order(body), want);
    EXPECT_TRUE(temp_files().empty());
}

// Once A has ended, redirecting switches output to level 0 in mode 1. The parameter therefore
// lands in the file between A and TOP, and StreamRestore returns to level 1 and mode 0.
TEST_F(LevelsTest, RedirectPutsParameterIntoLevelZero) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    tag(1);
    ASSERT_EQ(StreamBeginStructure("A"), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    ASSERT_EQ(StreamRedirect(1), 0);
    EXPECT_EQ(StreamLevel(), 0);
    EXPECT_EQ(g_stream_mode, 1);
    int one = 1;
    ASSERT_EQ(StreamParameter("$TOP$TOP$", kParamInt16, &one), 0);
    StreamRestore();
    EXPECT_EQ(StreamLevel(), 1);
    EXPECT_EQ(g_stream_mode, 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    auto body = finish_body();
    // A, then the parameter, then TOP.
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(structure_order(body), (std::vector<std::string>{"A", "TOP"}));
    size_t i = 0;
    while (i < body.size() && body[i].type != 0x07) ++i;  // end of A
    ASSERT_LT(i + 5, body.size());
    EXPECT_EQ(body[i + 1].type, 0x84);
    EXPECT_EQ(std::string(body[i + 3].data.begin(), body[i + 3].data.end() - 1), "$TOP$TOP$");
    EXPECT_EQ(body[i + 6].type, 0x05);
}

// A second redirect while one is active returns 1; the single StreamRestore still ends the first.
TEST_F(LevelsTest, RedirectRefusedWhileOneFromAboveIsActive) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    ASSERT_EQ(StreamRedirect(1), 0);
    EXPECT_EQ(StreamRedirect(1), 1);
    StreamRestore();
    ASSERT_EQ(StreamEndStructure(), 0);
    (void)finish_body();
}

struct PadCase {
    int body_bytes;  // content up to and including ENDLIB
    int pad;
};

class Padding : public StreamTest, public ::testing::WithParamInterface<PadCase> {};

// The content, ENDLIB included, is brought to exactly body_bytes. The file must then end in zeros
// up to the next multiple of 2048.
TEST_P(Padding, EndsOnMultipleOf2048) {
    open_library();
    int64_t header = StreamWriteOffset();
    // One USTRING-free filler record of the length that brings the content to body_bytes.
    int filler = GetParam().body_bytes - static_cast<int>(header) - 4;
    while (filler > 0) {
        int n = std::min(filler, 60000);
        // A chunk that would leave 1 to 3 bytes, too few for a 4-byte header, is cut by 4. For a
        // filler of 60002, n drops from 60000 to 59996 and the last record takes 6.
        if (filler - n > 0 && filler - n < 4) n -= 4;
        ASSERT_NE(StreamPlaceRecord(StreamRecordType::Xy, StreamDataType::Int32, n - 4), nullptr);
        filler -= n;
    }
    ASSERT_EQ(StreamWriteOffset(), GetParam().body_bytes - 4);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(path_);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(GetParam().body_bytes + GetParam().pad));
    EXPECT_EQ(bytes.size() % 2048, 0u);
    for (size_t i = GetParam().body_bytes; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[GetParam().body_bytes - 2], 0x04);  // ENDLIB
}

// Content that is already a multiple of 2048 still gains a whole 2048-byte block. The other rows:
// 4094 + 2 = 4096, 2050 + 2046 = 4096, and 263144 + 1048 = 264192 = 129 * 2048.
INSTANTIATE_TEST_SUITE_P(Table, Padding,
                         ::testing::Values(PadCase{2048, 2048}, PadCase{4094, 2}, PadCase{4096, 2048},
                                           PadCase{2050, 2046}, PadCase{262144 + 1000, 1048}));

// Ending the library with a structure open returns 1 but still closes everything: the level is -1
// and no temporary file is left.
TEST_F(LevelsTest, EndLibraryWithOpenStructureFails) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    EXPECT_EQ(StreamEndLibrary(), 1);
    EXPECT_EQ(StreamLevel(), -1);
    EXPECT_TRUE(temp_files().empty());
}

// Ten 8000-point paths of about 64 kB each push part of B into its file. The three temporary files
// belong to TOP, A and B. The abort returns 0, removes all three and keeps the stream file.
TEST_F(LevelsTest, AbortRemovesEveryTemporaryFile) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    tag(1);
    ASSERT_EQ(StreamBeginStructure("A"), 0);
    ASSERT_EQ(StreamBeginStructure("B"), 0);
    // Push some of B to its file so that the abort has written data to drop.
    std::vector<double> pts(2 * 8000, 1.0);
    for (int k = 0; k < 10; ++k) ASSERT_EQ(StreamPath(pts.data(), 8000, 1, 0, 0.0, 0, 0, 0), 0);
    EXPECT_EQ(temp_files().size(), 3u);
    EXPECT_EQ(StreamCloseAll(), 0);
    EXPECT_EQ(StreamLevel(), -1);
    EXPECT_TRUE(temp_files().empty());
    struct stat st;
    EXPECT_EQ(stat(path_.c_str(), &st), 0);  // the stream file is kept
}

// An abort during a redirect also puts the mode back to 0.
TEST_F(LevelsTest, AbortWhileRedirectedRemovesEverything) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    ASSERT_EQ(StreamBeginStructure("A"), 0);
    ASSERT_EQ(StreamRedirect(1), 0);
    EXPECT_EQ(StreamCloseAll(), 0);
    EXPECT_EQ(StreamLevel(), -1);
    EXPECT_EQ(g_stream_mode, 0);
    EXPECT_TRUE(temp_files().empty());
}

// Opening again while TOP is open drops the old library's levels and their files, leaving the new
// library at level 0.
TEST_F(LevelsTest, ReopeningClosesThePreviousLibrary) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    open_library();
    EXPECT_EQ(StreamLevel(), 0);
    EXPECT_TRUE(temp_files().empty());
    (void)finish_body();
}

// Every failure point of a small library: each must give 1 somewhere and leave no temporary file.
TEST_F(LevelsTest, FaultAtEveryOpenAndWrite) {
    // For each fault kind, the n-th call of that kind fails; the chain of calls stops at its first
    // nonzero result.
    for (platform::Fault kind : {platform::Fault::Open, platform::Fault::Write}) {
        for (int n = 1;; ++n) {
            platform::fault_reset();
            platform::fail_nth(kind, n);
            int rc = StreamOpenLibrary(path_.c_str(), "MM", 1.0);
            if (rc == 0) rc = StreamBeginStructure("TOP");
            if (rc == 0) { tag(1); rc = StreamBeginStructure("A"); }
            if (rc == 0) { tag(2); rc = StreamEndStructure(); }
            if (rc == 0) rc = StreamEndStructure();
            if (rc == 0) rc = StreamEndLibrary();
            // fired tells whether the run reached the n-th call. If it did not, the library was
            // written with no fault, rc must be 0, and this kind is done.
            bool fired = platform::fault_calls(kind) >= n;
            platform::fault_reset();
            // After a failure StreamCloseAll cleans up. Either way, no temporary file may remain
            // and no library may stay open.
            if (rc != 0) StreamCloseAll();
            EXPECT_TRUE(temp_files().empty()) << static_cast<int>(kind) << " " << n;
            EXPECT_EQ(StreamLevel(), -1);
            if (!fired) {
                EXPECT_EQ(rc, 0);
                break;
            }
            EXPECT_EQ(rc, 1) << "fault " << static_cast<int>(kind) << " at call " << n << " not reported";
            // Bounds the loop in case the sequence keeps reaching the failing call.
            ASSERT_LT(n, 50);
        }
    }
}

// The spool keeps records aside, in no structure, past a full buffer; a structure takes any
// range of them whole, in the order asked, while the level that was current goes on as before.
TEST_F(LevelsTest, SpoolKeepsRecordsAsideUntilAStructureTakesThem) {
    // The layers trace the copies. S takes mid..end (7) then 0..mid (5, 6, 6, 6); T takes
    // end..last (8) then mid..end again (7); TOP's own 1 and 2 come last. So a range may be copied
    // more than once and in any order.
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    tag(1);
    ASSERT_EQ(StreamSpoolOpen(), 0);
    ASSERT_EQ(StreamSpoolOpen(), 0);  // open already
    EXPECT_EQ(StreamSpoolOffset(), 0);
    ASSERT_EQ(StreamRedirectSpool(), 0);
    tag(5);
    // More than a buffer holds: part of it reaches the spool's file.
    std::vector<double> pts(2 * 8000, 1.0);
    // Three 8000-point paths of about 64 kB each, more than a buffer holds.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(StreamPath(pts.data(), 8000, 6, 0, 0.0, 0, 0, 0), 0);
    // Offsets taken between writes mark record boundaries in the spool and serve as the ends of
    // copy ranges.
    const int64_t mid = StreamSpoolOffset();
    tag(7);
    const int64_t end = StreamSpoolOffset();
    StreamRestore();
    EXPECT_EQ(StreamLevel(), 1);
    // After the restore, tag(2) goes to TOP; records set aside in the spool never appear in TOP.
    tag(2);
    // Copying while the spool takes records is refused, and so is a range past its end.
    ASSERT_EQ(StreamRedirectSpool(), 0);
    EXPECT_EQ(StreamSpoolCopy(0, mid), 1);
    StreamRestore();
    ASSERT_EQ(StreamBeginStructure("S"), 0);
    // end + 2 lies past everything written to the spool.
    EXPECT_EQ(StreamSpoolCopy(0, end + 2), 1);
    ASSERT_EQ(StreamSpoolCopy(mid, end), 0);
    ASSERT_EQ(StreamSpoolCopy(0, mid), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    // Records set aside after a copy follow the earlier ones.
    ASSERT_EQ(StreamRedirectSpool(), 0);
    // Redirecting again resumes at end, so tag(8) fills end..last.
    EXPECT_EQ(StreamSpoolOffset(), end);
    tag(8);
    const int64_t last = StreamSpoolOffset();
    StreamRestore();
    ASSERT_EQ(StreamBeginStructure("T"), 0);
    ASSERT_EQ(StreamSpoolCopy(end, last), 0);
    ASSERT_EQ(StreamSpoolCopy(mid, end), 0);
    ASSERT_EQ(StreamEndStructure(), 0);
    // Closing the spool removes its file.
    StreamSpoolClose();
    EXPECT_EQ(temp_files().size(), 1u);  // TOP's own
    ASSERT_EQ(StreamEndStructure(), 0);
    auto body = finish_body();
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(structure_order(body), (std::vector<std::string>{"S", "T", "TOP"}));
    expect_whole_structures(body);
    EXPECT_EQ(layers_in_order(body), (std::vector<int>{7, 5, 6, 6, 6, 8, 7, 1, 2}));
}

TEST_F(LevelsTest, SpoolRefusedWithoutRoomOrWhileRedirected) {
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    // The spool is refused when it is not open, while redirected to level 0, while already taking
    // records, and redirect to the parent is refused while spooling.
    EXPECT_EQ(StreamRedirectSpool(), 1);  // not open
    ASSERT_EQ(StreamSpoolOpen(), 0);
    ASSERT_EQ(StreamRedirect(1), 0);
    EXPECT_EQ(StreamRedirectSpool(), 1);
    StreamRestore();
    ASSERT_EQ(StreamRedirectSpool(), 0);
    EXPECT_EQ(StreamRedirectSpool(), 1);
    EXPECT_EQ(StreamRedirectParent(), 1);
    StreamRestore();
    // With 15 structures open no slot is left for it.
    for (int i = 2; i <= 15; ++i) ASSERT_EQ(StreamBeginStructure("S" + std::to_string(i)), 0);
    EXPECT_EQ(StreamRedirectSpool(), 1);
    EXPECT_EQ(StreamLevel(), 15);
}

// An abort while the spool takes records removes its file with the others.
TEST_F(LevelsTest, AbortWhileSpoolingRemovesEverything) {
    // The three temporary files belong to TOP, A and the spool. After the abort and a reopen, the
    // spool is no longer open.
    open_library();
    ASSERT_EQ(StreamBeginStructure("TOP"), 0);
    ASSERT_EQ(StreamBeginStructure("A"), 0);
    ASSERT_EQ(StreamSpoolOpen(), 0);
    ASSERT_EQ(StreamRedirectSpool(), 0);
    tag(5);
    EXPECT_EQ(temp_files().size(), 3u);
    EXPECT_EQ(StreamCloseAll(), 0);
    EXPECT_EQ(StreamLevel(), -1);
    EXPECT_TRUE(temp_files().empty());
    open_library();
    EXPECT_EQ(StreamRedirectSpool(), 1);  // gone with the abort
    (void)finish_body();
}

}  // namespace

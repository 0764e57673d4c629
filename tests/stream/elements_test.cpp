// Record sequences of every element writer, checked against the bytes in the file.
#include "stream_fixture.h"

#include <cmath>
#include <numeric>

namespace {

using ElementsTest = StreamTest;

// Record type numbers, compared with the type of each split record.
constexpr int BOUNDARY = 0x08, PATH = 0x09, SREF = 0x0A, AREF = 0x0B, LAYER = 0x0D, DATATYPE = 0x0E,
              WIDTH = 0x0F, XY = 0x10, ENDEL = 0x11, SNAME = 0x12, COLROW = 0x13, STRING = 0x19,
              STRANS = 0x1A, MAG = 0x1B, ANGLE = 0x1C, UINTEGER = 0x1D, USTRING = 0x1E, PATHTYPE = 0x21,
              ELFLAGS = 0x26, PROPATTR = 0x2B, PROPVALUE = 0x2C, CIRCLE = 0x80, ARC = 0x81, PARAM = 0x84,
              COMPOSITE = 0x85, INT32 = 0x87, APERTURE = 0x8A, LAYERDEF = 0x90;

// Each value is cut to its low byte.
std::vector<uint8_t> bytes_of(std::initializer_list<int> v) {
    std::vector<uint8_t> b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// The reals are concatenated in real8's encoding, the form the writer uses for MAG and ANGLE data.
std::vector<uint8_t> reals(std::initializer_list<double> v) {
    std::vector<uint8_t> b;
    for (double x : v) { auto r = real8(x); b.insert(b.end(), r.begin(), r.end()); }
    return b;
}

// A string may carry one NUL pad byte to reach an even length. It is dropped before comparing.
std::string text(const RawRecord& r) {
    std::string s(r.data.begin(), r.data.end());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// With a 0.5 unit each coordinate doubles, so 10 becomes 20. The fifth point (3, 3) is replaced by
// the first, (0, 0), so the ring closes.
TEST_F(ElementsTest, BoundaryRepeatsFirstPointLast) {
    open_library(0.5);
    const double pts[10] = {0, 0, 10, 0, 10, 10, 0, 10, 3, 3};  // last differs from first
    ASSERT_EQ(StreamBoundary(pts, 5, 3, 2, 0x0021, 0), 0);
    auto b = finish_body();
    EXPECT_EQ(types_of(b), (std::vector<int>{BOUNDARY, LAYER, DATATYPE, XY, PROPATTR, PROPVALUE, ENDEL}));
    EXPECT_EQ(b[1].data, bytes_of({0, 3}));
    EXPECT_EQ(b[2].data, bytes_of({0, 2}));
    EXPECT_EQ(xy_values(b[3]), (std::vector<int32_t>{0, 0, 20, 0, 20, 20, 0, 20, 0, 0}));
    EXPECT_EQ(b[4].data, bytes_of({0, 1}));  // 0x0020 dropped
    // With a value argument of 0, the property value has data type 6 and four zero bytes.
    EXPECT_EQ(b[5].data_type, 6);
    EXPECT_EQ(b[5].data, bytes_of({0, 0, 0, 0}));
}

// A boundary needs four points and a path two. With fewer, no records are written and the call
// still returns 0.
TEST_F(ElementsTest, TooFewPointsWriteNothing) {
    open_library();
    const double pts[6] = {0, 0, 1, 1, 2, 2};
    const int32_t ipts[6] = {0, 0, 1, 1, 2, 2};
    EXPECT_EQ(StreamBoundary(pts, 3, 1, 0, 0, 0), 0);
    EXPECT_EQ(StreamBoundaryInt(ipts, 3, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(StreamPath(pts, 1, 1, 0, 1.0, 0, 0, 0), 0);
    EXPECT_EQ(StreamPathInt(ipts, 1, 1, 0, 1, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(finish_body().empty());
}

TEST_F(ElementsTest, PropertyFlagRules) {
    open_library();
    const double pts[8] = {0, 0, 1, 0, 1, 1, 0, 0};
    // A boundary with only flag 0x0020 gets no property pair at all.
    ASSERT_EQ(StreamBoundary(pts, 4, 1, 0, 0x0020, 0), 0);  // no pair at all
    // A path keeps 0x0020 as its attribute and writes the value 5.
    ASSERT_EQ(StreamPath(pts, 2, 1, 0, 0.0, 0, 0x0020, 5), 0);  // unchanged on a path
    const int32_t ipts[8] = {0, 0, 1, 0, 1, 1, 0, 0};
    const int32_t vals[3] = {7, 8, -9};
    ASSERT_EQ(StreamBoundaryInt(ipts, 4, 1, 0, 1, 3, vals), 0);
    // Without a value array, the property value holds the count itself, 3.
    ASSERT_EQ(StreamBoundaryInt(ipts, 4, 1, 0, 1, 3, nullptr), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{BOUNDARY, LAYER, DATATYPE, XY, ENDEL,
                                             PATH, LAYER, DATATYPE, PATHTYPE, WIDTH, XY, PROPATTR, PROPVALUE, ENDEL,
                                             BOUNDARY, LAYER, DATATYPE, XY, PROPATTR, PROPVALUE, ENDEL,
                                             BOUNDARY, LAYER, DATATYPE, XY, PROPATTR, PROPVALUE, ENDEL}));
    // b[11] and b[12] are the path's property pair, after the five records of the first boundary.
    EXPECT_EQ(b[11].data, bytes_of({0, 0x20}));
    EXPECT_EQ(xy_values(b[12]), (std::vector<int32_t>{5}));
    EXPECT_EQ(xy_values(b[19]), (std::vector<int32_t>{7, 8, -9}));
    EXPECT_EQ(xy_values(b[26]), (std::vector<int32_t>{3}));
}

TEST_F(ElementsTest, PathRecordsAndWidth) {
    open_library(1.0);
    // At unit 1.0, coordinates round half away from zero: 2.5 to 3, -2.5 to -3, 0.49999 to 0.
    const double pts[6] = {2.5, -2.5, 0.49999, 1, 7, 8};
    ASSERT_EQ(StreamPath(pts, 3, 4, 1, 2.5, 2, 0, 0), 0);
    ASSERT_EQ(StreamPath(pts, 2, 4, 1, -2.5, 0, 0, 0), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{PATH, LAYER, DATATYPE, PATHTYPE, WIDTH, XY, ENDEL,
                                             PATH, LAYER, DATATYPE, PATHTYPE, WIDTH, XY, ENDEL}));
    EXPECT_EQ(b[3].data, bytes_of({0, 2}));
    EXPECT_EQ(xy_values(b[4]), (std::vector<int32_t>{3}));
    EXPECT_EQ(xy_values(b[5]), (std::vector<int32_t>{3, -3, 0, 1, 7, 8}));
    // A width of -2.5 becomes -2, not -3 as the coordinate -2.5 did.
    EXPECT_EQ(xy_values(b[11]), (std::vector<int32_t>{-2}));
}

struct SplitCase {
    bool boundary;
    int n;
    std::vector<int> points_per_record;
};

class PointSplit : public StreamTest, public ::testing::WithParamInterface<SplitCase> {};

// At most 8191 points go into one XY record, and the rest follow in further records. A boundary
// keeps its point count, but its last point is replaced by the first, so 20000 points split as
// 8191 + 8191 + 3618.
TEST_P(PointSplit, LongListsSplitAt8191) {
    const SplitCase& c = GetParam();
    for (bool ints : {false, true}) {
        open_library();
        std::vector<double> d(2 * c.n);
        std::vector<int32_t> v(2 * c.n);
        for (int i = 0; i < 2 * c.n; ++i) { d[i] = i + 1; v[i] = i + 1; }
        int rc = c.boundary ? (ints ? StreamBoundaryInt(v.data(), c.n, 1, 0, 0, 0, nullptr)
                                    : StreamBoundary(d.data(), c.n, 1, 0, 0, 0))
                            : (ints ? StreamPathInt(v.data(), c.n, 1, 0, 0, 0, 0, 0, nullptr)
                                    : StreamPath(d.data(), c.n, 1, 0, 0.0, 0, 0, 0));
        ASSERT_EQ(rc, 0);
        auto b = finish_body();
        std::vector<int> counts;
        std::vector<int32_t> all;
        for (const auto& r : b)
            if (r.type == XY) {
                // Each point takes 8 bytes, two 32-bit coordinates.
                counts.push_back(static_cast<int>(r.data.size() / 8));
                auto x = xy_values(r);
                all.insert(all.end(), x.begin(), x.end());
            }
        EXPECT_EQ(counts, c.points_per_record) << c.n << (ints ? " int" : " double");
        std::vector<int32_t> want(v);
        // For a boundary, the expected list has its last pair replaced by the first.
        if (c.boundary) { want[2 * c.n - 2] = v[0]; want[2 * c.n - 1] = v[1]; }
        EXPECT_EQ(all, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PointSplit,
                         ::testing::Values(SplitCase{false, 8191, {8191}}, SplitCase{false, 8192, {8191, 1}},
                                           SplitCase{false, 16383, {8191, 8191, 1}},
                                           SplitCase{true, 8192, {8191, 1}}, SplitCase{true, 8191, {8191}},
                                           SplitCase{true, 20000, {8191, 8191, 3618}}));

// 8191 points × 8 bytes = 65528 data bytes, plus the 4-byte header, gives 65532. XY is the sixth
// record after the header records.
TEST_F(ElementsTest, LargestXyRecordIs65532Bytes) {
    open_library();
    std::vector<int32_t> v(2 * 8191, 1);
    ASSERT_EQ(StreamPathInt(v.data(), 8191, 1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(path_);
    auto recs = split_records(bytes);
    ASSERT_EQ(recs[kHeaderRecords + 5].type, XY);
    EXPECT_EQ(recs[kHeaderRecords + 5].data.size() + 4, 65532u);
}

TEST_F(ElementsTest, SrefMagnificationAndAngle) {
    open_library(1.0);
    // 1.0005 and 0.005 write neither MAG nor ANGLE. 1.002 and 360 write both, with 360 written as
    // 0.
    EXPECT_EQ(StreamSref("F1", 1, 2, 1.0005, 0.005, 0, 0, 0), 0);
    EXPECT_EQ(StreamSref("F1", 1, 2, 1.002, 360, 1, 0x0400, 0), 0);
    EXPECT_EQ(StreamSref("F1", 1, 2, 1.0, -90, 0, 0, 0), 0);
    // A magnification of 0 or below returns 2 and writes no MAG. -400 degrees is written as -40,
    // and -90 as 270.
    EXPECT_EQ(StreamSref("F1", 1, 2, 0.0, -400, 0, 0, 0), 2);
    EXPECT_EQ(StreamSref("F1", 1, 2, -2.0, 0, 0, 0, 0), 2);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{SREF, SNAME, STRANS, XY, ENDEL,
                                             SREF, SNAME, STRANS, MAG, ANGLE, XY, PROPATTR, PROPVALUE, ENDEL,
                                             SREF, SNAME, STRANS, ANGLE, XY, ENDEL,
                                             SREF, SNAME, STRANS, ANGLE, XY, ENDEL,
                                             SREF, SNAME, STRANS, XY, ENDEL}));
    EXPECT_EQ(text(b[1]), "F1");
    EXPECT_EQ(b[2].data, bytes_of({0, 0}));
    EXPECT_EQ(xy_values(b[3]), (std::vector<int32_t>{1, 2}));
    // The fifth argument 1 sets the top bit of STRANS.
    EXPECT_EQ(b[7].data, bytes_of({0x80, 0}));
    EXPECT_EQ(b[8].data, reals({1.002}));
    EXPECT_EQ(b[9].data, reals({0}));  // 360 gives 0
    EXPECT_EQ(b[11].data, bytes_of({0x04, 0}));
    EXPECT_EQ(b[17].data, reals({270}));
    EXPECT_EQ(b[23].data, reals({-40}));
}

// A name longer than 65530 bytes is cut to 65530 and the call returns 2. SNAME is the second
// record of both SREF and AREF, hence the offsets +1 and +6.
TEST_F(ElementsTest, NamesCutTo65530WithWarning) {
    open_library();
    std::string name(65531, 'N');
    EXPECT_EQ(StreamSref(name, 0, 0, 1.0, 0, 0, 0, 0), 2);
    EXPECT_EQ(StreamAref(name, 0, 0, 1, 1, 1, 1, 1.0, 0, 0, 0, 0), 2);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(path_);
    auto recs = split_records(bytes);
    ASSERT_EQ(recs[kHeaderRecords + 1].type, SNAME);
    EXPECT_EQ(recs[kHeaderRecords + 1].data.size(), 65530u);  // length 65534, no pad needed
    EXPECT_EQ(recs[kHeaderRecords + 6].type, SNAME);
    EXPECT_EQ(recs[kHeaderRecords + 6].data.size(), 65530u);
}

TEST_F(ElementsTest, ArefLattice) {
    open_library(0.5);
    // Columns and rows give the corner vectors: 3 × 10 / 0.5 = 60 along x, and 2 × 5 / 0.5 = 20
    // along y.
    EXPECT_EQ(StreamAref("R", 0, 0, 10, 5, 3, 2, 1.0, 0, 0, 0, 0), 0);
    // 0 columns are written as 1, and the magnification -2.0 as 2.0, with the call returning 0.
    EXPECT_EQ(StreamAref("R", 0, 0, 10, 5, 0, 3, -2.0, 0, 0, 0, 0), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{AREF, SNAME, STRANS, COLROW, XY, ENDEL,
                                             AREF, SNAME, STRANS, MAG, COLROW, XY, ENDEL}));
    EXPECT_EQ(b[3].data, bytes_of({0, 3, 0, 2}));
    EXPECT_EQ(xy_values(b[4]), (std::vector<int32_t>{0, 0, 60, 0, 0, 20}));
    EXPECT_EQ(b[9].data, reals({2.0}));
    EXPECT_EQ(b[10].data, bytes_of({0, 1, 0, 3}));
}

TEST_F(ElementsTest, ArefRotated) {
    open_library(1.0);
    // Rotated by 90 degrees, the column vector 2 × 10 points along y, giving (0, 20), and the row
    // vector 1 × 5 points along -x, giving (-5, 0).
    EXPECT_EQ(StreamAref("R", 0, 0, 10, 5, 2, 1, 1.0, 90, 0, 0, 0), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{AREF, SNAME, STRANS, ANGLE, COLROW, XY, ENDEL}));
    EXPECT_EQ(b[3].data, reals({90}));
    EXPECT_EQ(xy_values(b[5]), (std::vector<int32_t>{0, 0, 0, 20, -5, 0}));
}

TEST_F(ElementsTest, CircleRecord) {
    open_library(0.01);
    // At unit 0.01 the centre (1, -1) becomes (100, -100) and the width 0.02 becomes 2. The radius
    // -0.5 is written as MAG 0.5.
    ASSERT_EQ(StreamCircle(1.0, -1.0, -0.5, 1, 3, 0, 0.02), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{CIRCLE, LAYER, DATATYPE, PATHTYPE, WIDTH, MAG, XY, ENDEL}));
    // The CIRCLE record itself carries no data.
    EXPECT_EQ(b[0].data_type, 0);
    EXPECT_EQ(b[2].data, bytes_of({0, 1}));
    EXPECT_EQ(xy_values(b[4]), (std::vector<int32_t>{2}));
    EXPECT_EQ(b[5].data, reals({0.5}));
    EXPECT_EQ(xy_values(b[6]), (std::vector<int32_t>{100, -100}));
}

struct ArcCase {
    double start, end, sweep;
    double want_start, want_end;
};

class ArcAngles : public StreamTest, public ::testing::WithParamInterface<ArcCase> {};

// The start and end angles are adjusted, while the sweep is written as given. The radius 10 is the
// MAG value, and the width 0.5 rounds to 1.
TEST_P(ArcAngles, Normalised) {
    open_library(1.0);
    const ArcCase& c = GetParam();
    const int32_t vals[2] = {4, 5};
    ASSERT_EQ(StreamArc(c.start, c.end, c.sweep, 10, 0, 0, 10, 0, 0, -10, 2, 1, 0.5, 1, 2, vals), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{ARC, LAYER, PATHTYPE, WIDTH, ANGLE, ANGLE, ANGLE, MAG, XY, XY,
                                             PROPATTR, PROPVALUE, ENDEL}));
    EXPECT_EQ(b[4].data, reals({c.want_start}));
    EXPECT_EQ(b[5].data, reals({c.want_end}));
    EXPECT_EQ(b[6].data, reals({c.sweep}));
    EXPECT_EQ(b[7].data, reals({10}));
    EXPECT_EQ(xy_values(b[3]), (std::vector<int32_t>{1}));
    EXPECT_EQ(xy_values(b[8]), (std::vector<int32_t>{10, 0, 0, 10}));
    EXPECT_EQ(xy_values(b[9]), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(xy_values(b[11]), (std::vector<int32_t>{4, 5}));
}

// -30 becomes 330 and 720 becomes 0. -400 becomes -40 and 370 becomes 10, while 0 and 360 stay as
// they are.
INSTANTIATE_TEST_SUITE_P(Table, ArcAngles,
                         ::testing::Values(ArcCase{0, 360, 360, 0, 360}, ArcCase{-30, 720, 30, 330, 0},
                                           ArcCase{-400, 90, -10, -40, 90}, ArcCase{360, 370, 10, 360, 10}));

// The composite's own property pair is written even with no flags, as a zero attribute and a zero
// value. The members follow, and a second COMPOSITE record ends it.
TEST_F(ElementsTest, CompositeBoundaryAlwaysHoldsProperty) {
    open_library(1.0);
    ASSERT_EQ(StreamCompositeBegin(2, 0, 1, 0.0, 5, 6, 0, 0), 0);
    const int32_t pts[4] = {5, 6, 7, 8};
    ASSERT_EQ(StreamPathInt(pts, 2, 2, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(StreamArcInt(0, 90, 90, 7, 8, 9, 10, 7, 10, 2.0, 2, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(StreamCompositeEnd(), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{COMPOSITE, LAYER, DATATYPE, PATHTYPE, WIDTH, XY, PROPATTR, PROPVALUE,
                                             PATH, LAYER, DATATYPE, PATHTYPE, WIDTH, XY, ENDEL,
                                             ARC, LAYER, PATHTYPE, WIDTH, ANGLE, ANGLE, ANGLE, MAG, XY, XY, ENDEL,
                                             COMPOSITE}));
    EXPECT_EQ(xy_values(b[5]), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(b[6].data, bytes_of({0, 0}));
    EXPECT_EQ(b[7].data, bytes_of({0, 0, 0, 0}));
}

TEST_F(ElementsTest, ParameterBlockBytes) {
    open_library();
    int one = 1;
    ASSERT_EQ(StreamParameter("FILLON", kParamInt16, &one), 0);
    ASSERT_EQ(StreamEndLibrary(), 0);
    auto bytes = read_file_bytes(path_);
    // at becomes the offset just after the header records, each record taking 4 header bytes plus
    // its data.
    size_t at = 0;
    auto recs = split_records(bytes);
    for (size_t i = 0; i < kHeaderRecords; ++i) at += 4 + recs[i].data.size();
    std::vector<uint8_t> want = {0, 4, 0x84, 0, 0, 6, 0x2B, 2, 0, 1, 0, 10, 0x19, 6, 'F', 'I', 'L', 'L', 'O', 'N',
                                 0, 6, 0x1D, 2, 0, 1, 0, 4, 0x84, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + want.size()), want);
}

// The int16 value 0x12345 keeps only its low 16 bits. 1.5e-20 is written as eight zero bytes.
// "ABCDEFG" is padded to eight bytes, and -1 as int32 becomes four 0xFF bytes with data type 3.
TEST_F(ElementsTest, ParameterBlockOfEveryType) {
    open_library();
    int32_t minus = -1;
    int big = 0x12345;
    double real = 2.5, tiny = 1.5e-20;
    ASSERT_EQ(StreamParameter("$TOPSTR$", kParamString, "TOP"), 0);
    ASSERT_EQ(StreamParameter("SETCOLOR", kParamInt16, &big), 0);
    ASSERT_EQ(StreamParameter("PLTSCALE", kParamReal, &real), 0);
    ASSERT_EQ(StreamParameter("PLTSCALE", kParamReal, &tiny), 0);
    ASSERT_EQ(StreamParameter("ABCDEFG", kParamInt32, &minus), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{PARAM, PROPATTR, STRING, USTRING, PARAM,
                                             PARAM, PROPATTR, STRING, UINTEGER, PARAM,
                                             PARAM, PROPATTR, STRING, MAG, PARAM,
                                             PARAM, PROPATTR, STRING, MAG, PARAM,
                                             PARAM, PROPATTR, STRING, INT32, PARAM}));
    EXPECT_EQ(b[1].data, bytes_of({0, 0}));
    EXPECT_EQ(text(b[3]), "TOP");
    EXPECT_EQ(b[3].data.size(), 4u);  // padded
    EXPECT_EQ(b[8].data, bytes_of({0x23, 0x45}));
    EXPECT_EQ(b[11].data, bytes_of({0, 2}));
    EXPECT_EQ(b[13].data, reals({2.5}));
    EXPECT_EQ(b[18].data, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(b[22].data.size(), 8u);  // "ABCDEFG" and one pad byte
    EXPECT_EQ(b[23].data_type, 3);
    EXPECT_EQ(b[23].data, bytes_of({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ElementsTest, ApertureAndLayerDefinitions) {
    open_library();
    // The flags 0x0101 land in ELFLAGS as bytes 1 and 1 with data type 1. The four reals share one
    // MAG record of 36 bytes.
    ASSERT_EQ(StreamApertureDef(10, "C", 0x0101, 1, 0.5, 0.25, 0.0, 3, -1.0), 0);
    ASSERT_EQ(StreamLayerDef(2, 0, 5, "COPPER"), 0);
    auto b = finish_body();
    ASSERT_EQ(types_of(b), (std::vector<int>{APERTURE, UINTEGER, USTRING, ELFLAGS, PATHTYPE, DATATYPE, MAG, ENDEL,
                                             LAYERDEF, LAYER, PATHTYPE, UINTEGER, USTRING, ENDEL}));
    EXPECT_EQ(b[1].data, bytes_of({0, 10}));
    EXPECT_EQ(text(b[2]), "C");
    EXPECT_EQ(b[3].data_type, 1);
    EXPECT_EQ(b[3].data, bytes_of({1, 1}));
    EXPECT_EQ(b[4].data, bytes_of({0, 1}));
    EXPECT_EQ(b[5].data, bytes_of({0, 3}));
    EXPECT_EQ(b[6].data.size() + 4, 36u);
    EXPECT_EQ(b[6].data, reals({0.5, 0.25, 0.0, -1.0}));
    EXPECT_EQ(b[9].data, bytes_of({0, 2}));
    EXPECT_EQ(b[11].data, bytes_of({0, 5}));
    EXPECT_EQ(text(b[12]), "COPPER");
}

}  // namespace

// Through the engine: clip windows with a switched-off first layer, and a contour-text file, read back from the kept stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "corpus_support.h"
#include "stream/format.h"
#include "stream/reader.h"

namespace {

// Runs the translator on small jobs with -dbgx so that its stream file stays, then reads that
// stream back and checks which records it holds. read_stream turns the stream into a flat list of
// items: each string-like record or shape record opens an item, and the Layer and Xy records that
// follow fill in the item opened last. The clip test counts items by type and layer under two
// aperture settings. The contour test picks out the shape items of layer 1 and compares their
// coordinates.
struct Item {
    int type;
    std::string text;  // STRING / USTRING / SNAME
    int layer = -1;
    std::vector<int32_t> xy;
};

// Every record of interest of the kept stream, in order.
std::vector<Item> read_stream(const std::string& path) {
    std::vector<Item> out;
    // The reader's buffers are allocated before the descriptor is attached and freed only after
    // the loop, once the stream is closed.
    EXPECT_EQ(StreamAllocReadBuffers(), 0);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return out;
    StreamAttachReader(fd);
    using R = StreamRecordType;
    for (;;) {
        const int t = StreamReadRecord();
        // A negative type ends the loop as EndLib does, so a stream that breaks off yields the
        // items read up to there.
        if (t < 0 || t == static_cast<int>(R::EndLib)) break;
        const R r = static_cast<R>(t);
        if (r == R::String || r == R::UString || r == R::SName || r == R::StrName) {
            out.push_back({t, g_stream_string, -1, {}});
        } else if (r == R::Layer && !out.empty()) {
            out.back().layer = g_stream_int16[0];
        } else if (r == R::CircleRecord || r == R::Sref || r == R::Path || r == R::Boundary || r == R::ArcRecord ||
                   r == R::CompositeBoundary) {
            // Shape items keep empty text, which is how the contour test tells them from string
            // items.
            out.push_back({t, "", -1, {}});
        } else if (r == R::Xy && !out.empty()) {
            out.back().xy.assign(g_stream_int32, g_stream_int32 + g_stream_count);
        }
    }
    ::close(fd);
    StreamFreeReadBuffers();
    return out;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ClipRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(s.path().empty());
        write(s.at("job.apt"), "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\nD11 0.050 d Round\n");
        write(s.at("a.gbr"), "D10*X0Y0D02*X10000Y0D01*M02*\n");
        // Two flashes: one inside the window, one far outside it.
        write(s.at("b.gbr"), "D11*X1000Y1000D03*X90000Y90000D03*M02*\n");
        write(s.at("win.txt"), "1 0 0 20000 20000\n");
        write(s.at("job.ini"),
              "[General]\nlayers=L1,L2\n\n[L1]\nlayer=FIRST,a.gbr\nvelkorand=OFF,,\n\n[L2]\nlayer=SECOND,b.gbr\n");
    }
    corpus::Scratch s;
};

TEST_F(ClipRunTest, SwitchedOffFirstLayerLeavesTheStreamToTheNextWithItsOwnName) {
    // The FLASH off rewrite stays in place for the later pass, so the empty entry must run first;
    // in the other order both passes would draw flashes as shapes.
    for (const char* blocks : {"", "noblocks"}) {
        std::vector<std::string> args = {"-f", "job.ini", "-cfg:job.apt", "-clip:win.txt", "-out:out.dxf", "-silent", "-dbgx"};
        if (blocks[0]) {
            // FLASH off: flashes drawn as shapes.
            write(s.at("job.apt"),
                  "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nFLASH off\nD10 0.010 d Round\nD11 0.050 d Round\n");
        }
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << corpus::slurp(s.at("engine.out"));
        const auto items = read_stream(s.at("out.wmk"));
        std::vector<std::string> instlay;
        int circles = 0, srefs = 0, paths = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            // A $INSTLAY string is followed by the layer's name as the next string item, so the
            // name comes from i + 1.
            if (items[i].text == "$INSTLAY" && i + 1 < items.size()) instlay.push_back(items[i + 1].text);
            if (items[i].type == static_cast<int>(StreamRecordType::CircleRecord) && items[i].layer == 2) ++circles;
            if (items[i].type == static_cast<int>(StreamRecordType::Sref)) ++srefs;
            if (items[i].type == static_cast<int>(StreamRecordType::Path)) ++paths;
        }
        // Only the second entry is translated, under its own name; the first layer draws nothing.
        EXPECT_EQ(instlay, std::vector<std::string>{"SECOND"}) << blocks;
        // The first layer's trace would appear as a Path record, so a count of zero shows that
        // layer wrote nothing.
        EXPECT_EQ(paths, 0) << blocks;
        // Of the two flashes, only the one at (0.1, 0.1) inch lies in the window, so one circle or
        // one reference is expected.
        if (blocks[0]) {
            EXPECT_EQ(circles, 1) << "the flash outside the window is not written";
        } else {
            EXPECT_EQ(srefs, 1) << "the flash outside the window is not referenced";
        }
        EXPECT_TRUE(std::filesystem::exists(s.at("out.dxf")));
        corpus::expect_audit_passes(s.at("out.dxf"));
    }
}

TEST(ContourRun, ContoursCirclesAndPolylinesAsShapes) {
    corpus::Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::string text;
    for (int i = 1; i <= 20; ++i) text += i == 7 ? "2\r\n" : "header\r\n";  // unit code 2: inch
    text += "Filled X=0 Y=0\nConn_Pnt X=1 Y=0\nConn_Pnt X=1 Y=1\nEnd_CC X=0 Y=1\n"
            "Circle X=3 Y=3\nEnd_Cir R=0.5 Q=0\n"
            "Open X=5 Y=0\nConn_Pnt X=6 Y=0\nEnd_OC X=6 Y=1\n"
            "Layer_Name \"mask\"\nConn_Pnt X=9 Y=9\n";
    write(s.at("c.msk"), text);
    write(s.at("job.ini"), "[General]\nlayers=L1\n\n[L1]\nlayer=MASK,c.msk\n");
    write(s.at("job.apt"), "APTUNITS inch\nFORMAT 2.4\nD10 0.010 d Round\n");
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-f", "job.ini", "-cfg:job.apt", "-out:m.dxf", "-silent", "-dbgx"}), 0)
        << corpus::slurp(s.at("engine.out"));
    corpus::expect_audit_passes(s.at("m.dxf"));
    using R = StreamRecordType;
    std::vector<const Item*> shapes;
    const auto items = read_stream(s.at("m.wmk"));
    for (const Item& i : items)
        if (i.text.empty() && i.layer == 1) shapes.push_back(&i);
    // Four shapes: the filled contour, the circle's outline and its arc, and the open polyline;
    // the Conn_Pnt after Layer_Name adds none.
    ASSERT_EQ(shapes.size(), 4u);
    // The filled contour closed back to its start (database units of 0.00001 inch).
    EXPECT_EQ(shapes[0]->type, static_cast<int>(R::Boundary));
    EXPECT_EQ(shapes[0]->xy, (std::vector<int32_t>{0, 0, 100000, 0, 100000, 100000, 0, 100000, 0, 0}));
    // The circle: an outline opened at its left-most point holding one full arc.
    EXPECT_EQ(shapes[1]->type, static_cast<int>(R::CompositeBoundary));
    // The circle at (3, 3) inch with radius 0.5 has its left-most point at (2.5, 3), which is
    // 250000, 300000 in units of 0.00001 inch.
    EXPECT_EQ(shapes[1]->xy, (std::vector<int32_t>{250000, 300000}));
    EXPECT_EQ(shapes[2]->type, static_cast<int>(R::ArcRecord));
    // The open polyline drawn with D10; nothing after the layer name.
    EXPECT_EQ(shapes[3]->type, static_cast<int>(R::Path));
    // The points (5,0), (6,0) and (6,1) inch, each scaled by 100000.
    EXPECT_EQ(shapes[3]->xy, (std::vector<int32_t>{500000, 0, 600000, 0, 600000, 100000}));
}

}  // namespace

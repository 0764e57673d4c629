// Split mode: one part file per aperture block, each closed by one end-of-program record.
#include "fendrak_fixture.h"

namespace {

using fktest::exists;
using fktest::read_file;
using fktest::write_file;

// Writes the text to in.gbr and passes the fixed split-mode arguments to run(), with any extra
// options appended, returning its exit code.
class FendrakSplit : public fktest::FendrakTest {
protected:
    int split(const std::string& gerber, std::vector<std::string> extra = {}) {
        write_file(path("in.gbr"), gerber);
        std::vector<std::string> a{"ostavrin", path("in.gbr"), "-silent", "-split:" + path("part")};
        a.insert(a.end(), extra.begin(), extra.end());
        return run(a);
    }
};

TEST_F(FendrakSplit, EachApertureBlockStartsAPart) {
    const std::string first = "%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*";
    const std::string second = "\n%ADD10C,0.02*%\nD10*\nX2Y2D03*\nM02*\n";
    EXPECT_EQ(split(first + second), 0);
    EXPECT_EQ(read_file(path("part_1.rvx")), first + "\r\nM02*\r\n");
    // The second part's own "M02*" and its line feed are dropped and replaced by the CRLF-framed
    // "M02*", so each part ends exactly once.
    EXPECT_EQ(read_file(path("part_2.rvx")), "\n%ADD10C,0.02*%\nD10*\nX2Y2D03*\r\nM02*\r\n");
    EXPECT_FALSE(exists(path("part_3.rvx")));
    const std::string log = plot_log();
    EXPECT_NE(log.find("\n\nOutput file(s):\n"), std::string::npos);
    // Part 1 spans bytes 0 to first.size(), which is where the second block's leading line feed
    // starts.
    EXPECT_NE(log.find("\n" + path("part_1.rvx") + " from: 0 to: " + std::to_string(first.size())), std::string::npos);
}

TEST_F(FendrakSplit, OneApertureBlockGivesOnePartOverTheWholeFile) {
    // The 2.7 format is the second reason that lets the pass go on to the split.
    const std::string text = "%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\nM2*\n";
    EXPECT_EQ(split(text, {"-fmt:auto"}), 0);
    // With one aperture block the whole file is one part, and its short "M2*" gives way to "M02*".
    EXPECT_EQ(read_file(path("part_1.rvx")), "%FSLAX27Y27*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\r\nM02*\r\n");
    EXPECT_FALSE(exists(path("part_2.rvx")));
}

TEST_F(FendrakSplit, DebugListsBlocksAndOffsets) {
    EXPECT_EQ(split("%ADD10C,0.01*%\nD10*\n%ADD10C,0.02*%\nD10*\nM02*\n", {"-debug"}), 0);
    const std::string log = plot_log();
    EXPECT_NE(log.find("\n\n Offsets\n0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n    0: 10"), std::string::npos);
}

}  // namespace

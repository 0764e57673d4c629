// Split mode parts read back by the rewrite pass: every record of a part survives and it ends once.
#include "fendrak_fixture.h"

namespace {

using fktest::exists;
using fktest::lines_of;
using fktest::read_file;
using fktest::write_file;

class FendrakSplitReadBack : public fktest::FendrakTest {};

TEST_F(FendrakSplitReadBack, EveryPartIsReadBackWhole) {
    // The first part ends on a draw, which is kept whole with its "*"; the second on "M2",
    // which gives way to the one "M02*". A 2.7 format makes the pass rewrite.
    const std::string first =
        "%FSLAX27Y27*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX10000000Y10000000D03*\nX20000000Y10000000D01*\n";
    const std::string second = "%FSLAX27Y27*%\n%ADD11C,0.02*%\nD11*\nX30000000Y30000000D03*\nM2*\n";
    write_file(path("in.gbr"), first + second);
    std::vector<std::string> a{"ostavrin", path("in.gbr"), "-silent", "-split:" + path("part")};
    ASSERT_EQ(run(a), 0);
    EXPECT_EQ(read_file(path("part_1.rvx")), first.substr(0, first.size() - 1) + "\r\nM02*\r\n");
    EXPECT_FALSE(exists(path("part_3.rvx")));

    const std::vector<std::vector<std::string>> want{
        {"%FSLAX26Y26*%", "%MOIN*%", "%ADD10C,0.01*%", "D10*", "X01000000Y01000000D03*", "X02000000Y01000000D01*",
         "M02*"},
        {"%FSLAX26Y26*%", "%ADD11C,0.02*%", "D11*", "X03000000Y03000000D03*", "M02*"}};
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k + 1);
        int result = 99;
        bool crlf = false;
        auto lines = lines_of(rewrite(read_file(path("part_" + std::to_string(k + 1) + ".rvx")), {}, &result), &crlf);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(crlf);
        EXPECT_EQ(lines, want[k]);
    }
}

}  // namespace

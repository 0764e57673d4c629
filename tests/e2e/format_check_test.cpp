// Files read as they stand whose format or unit statement the aperture file reads otherwise:
// drawn as the aperture file says, as jobs rely on, with one warning per layer on the terminal
// and in the run log, none where they agree, and the exit status untouched. Files that the
// converter takes are read in its own format: no warning there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

namespace fs = std::filesystem;
using corpus::Scratch;
using corpus::slurp;

// One image: the layer, and the statements standing before its data (none for a further image
// of the file before, named by a range reference).
struct Image {
    std::string layer;
    std::string statements;
    bool next_image = false;
};

struct Row {
    std::string name;
    std::string apt;  // the keyword lines of the aperture file
    std::vector<Image> images;
    std::vector<std::string> warnings;  // each exactly once, in the run log and on the terminal
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const char* const kInch24 = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\n";
const char* const kInch24Trailing = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS TRAILING\n";
const char* const kMm35 = "APTUNITS mm\nFORMAT 3.5\nSUPPRESS LEADING\n";

std::string warning(const std::string& layer, const std::string& apt, const std::string& file) {
    return "Layer " + layer + " is read as the aperture file says (" + apt + "), not as its file says (" + file +
           "), so its drawing may be off in size or shape.";
}

const char* const kWarned = "is read as the aperture file says";

std::vector<Row> rows() {
    return {
        {"agree", kInch24, {{"TOP", "%FSLAX24Y24*%\n%MOIN*%\n"}}, {}},
        {"agree_in_mm", kMm35, {{"TOP", "%FSLAX35Y35*%\n%MOMM*%\n"}}, {}},
        // Omitted leading zeros leave the integer digits without effect.
        {"agree_but_integer_digits", kInch24, {{"TOP", "%FSLAX34Y34*%\n%MOIN*%\n"}}, {}},
        {"agree_trailing_zeros", kInch24Trailing, {{"TOP", "%FSTAX24Y24*%\n"}}, {}},
        {"agree_g70", kInch24, {{"TOP", "G70*\n%MOIN*%\n"}}, {}},
        // The file's G91 is read as it says.
        {"agree_incremental_by_its_own_g91", kInch24, {{"TOP", "%FSLIX24Y24*%\nG91*\n"}}, {}},
        {"decimals", kInch24, {{"TOP", "%FSLAX25Y25*%\n%MOIN*%\n"}}, {warning("TOP", "FORMAT 2.4", "%FSLAX25Y25*%")}},
        {"mm_read_as_inch", kInch24, {{"TOP", "%FSLAX24Y24*%\n%MOMM*%\n"}},
         {warning("TOP", "APTUNITS inch", "%MOMM*%")}},
        {"inch_read_as_mm", kMm35, {{"TOP", "%FSLAX35Y35*%\n%MOIN*%\n"}}, {warning("TOP", "APTUNITS mm", "%MOIN*%")}},
        {"decimals_and_unit", kInch24, {{"TOP", "%FSLAX25Y25*%\n%MOMM*%\n"}},
         {warning("TOP", "FORMAT 2.4, APTUNITS inch", "%FSLAX25Y25*%, %MOMM*%")}},
        {"g71_read_as_inch", kInch24, {{"TOP", "G71*\n"}}, {warning("TOP", "APTUNITS inch", "G71")}},
        {"trailing_zeros_read_leading", kInch24, {{"TOP", "%FSTAX24Y24*%\n"}},
         {warning("TOP", "SUPPRESS LEADING", "%FSTAX24Y24*%")}},
        {"trailing_zeros_without_suppress", "APTUNITS inch\nFORMAT 2.4\n", {{"TOP", "%FSTAX24Y24*%\n"}},
         {warning("TOP", "no SUPPRESS TRAILING", "%FSTAX24Y24*%")}},
        {"leading_zeros_read_trailing", kInch24Trailing, {{"TOP", "%FSLAX24Y24*%\n"}},
         {warning("TOP", "SUPPRESS TRAILING", "%FSLAX24Y24*%")}},
        {"incremental_read_absolute", kInch24, {{"TOP", "%FSLIX24Y24*%\n"}},
         {warning("TOP", "ABSOLUTE on", "%FSLIX24Y24*%")}},
        {"absolute_read_incremental", "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE off\n",
         {{"TOP", "%FSLAX24Y24*%\n"}}, {warning("TOP", "ABSOLUTE off", "%FSLAX24Y24*%")}},
        // Once for the layer, naming the first statement that reads otherwise.
        {"several_statements", kInch24, {{"TOP", "%FSLAX24Y24*%\n%FSLAX25Y25*%\n%FSLAX26Y26*%\n%MOMM*%\nG71*\n"}},
         {warning("TOP", "FORMAT 2.4, APTUNITS inch", "%FSLAX25Y25*%, %MOMM*%")}},
        // The file's own G90 makes the notation of a statement moot, before or after it: the first
        // statement whose digits read otherwise is named. Without it the first one is.
        {"notation_then_decimals_with_its_own_g90", kInch24, {{"TOP", "%FSLIX24Y24*%\nG90*\n%FSLAX25Y25*%\n"}},
         {warning("TOP", "FORMAT 2.4", "%FSLAX25Y25*%")}},
        {"notation_then_decimals_then_its_own_g90", kInch24, {{"TOP", "%FSLIX24Y24*%\n%FSLAX25Y25*%\nG90*\n"}},
         {warning("TOP", "FORMAT 2.4", "%FSLAX25Y25*%")}},
        {"notation_then_decimals", kInch24, {{"TOP", "%FSLIX24Y24*%\n%FSLAX25Y25*%\n"}},
         {warning("TOP", "ABSOLUTE on", "%FSLIX24Y24*%")}},
        // Each image of a panel is judged by its own statements alone.
        {"panel", kInch24, {{"FIRST", "%FSLAX25Y25*%\n"}, {"SECOND", "", true}},
         {warning("FIRST", "FORMAT 2.4", "%FSLAX25Y25*%")}},
        {"panel_first_disagrees", kInch24,
         {{"FIRST", "%FSLAX25Y25*%\n%MOMM*%\n"}, {"SECOND", "%FSLAX24Y24*%\n%MOIN*%\n", true}},
         {warning("FIRST", "FORMAT 2.4, APTUNITS inch", "%FSLAX25Y25*%, %MOMM*%")}},
        {"panel_second_disagrees", kInch24,
         {{"FIRST", "%FSLAX24Y24*%\n%MOIN*%\n"}, {"SECOND", "%FSLAX26Y26*%\n%MOMM*%\n", true}},
         {warning("SECOND", "FORMAT 2.4, APTUNITS inch", "%FSLAX26Y26*%, %MOMM*%")}},
        {"panel_each_its_own", kInch24,
         {{"FIRST", "%FSLAX25Y25*%\n"}, {"SECOND", "%FSLAX26Y26*%\n%MOMM*%\n", true}, {"THIRD", "G71*\n", true}},
         {warning("FIRST", "FORMAT 2.4", "%FSLAX25Y25*%"),
          warning("SECOND", "FORMAT 2.4, APTUNITS inch", "%FSLAX26Y26*%, %MOMM*%"),
          warning("THIRD", "APTUNITS inch", "G71")}},
        {"two_files_one_agrees", kInch24, {{"ONE", "%FSLAX24Y24*%\n"}, {"TWO", "%MOMM*%\n"}},
         {warning("TWO", "APTUNITS inch", "%MOMM*%")}},
    };
}

// A trace one aperture unit long and a flash at its end, as the aperture file reads it: every
// coordinate written with all the digits of FORMAT, so that leading and trailing zero reading
// agree, and from the origin, so that absolute and incremental reading agree.
std::string image_data(const std::string& apt) {
    const bool mm = apt.find("APTUNITS mm") != std::string::npos;
    const std::string zero = mm ? "00000000" : "000000", one = mm ? "00100000" : "010000";
    return "D10*\nX" + zero + "Y" + zero + "D02*\nX" + one + "Y" + zero + "D01*\nD11*\nD03*\nM02*\n";
}


int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The drawing's limits from the DXF header.
bool limits(const std::string& t, double v[4]) {
    int k = 0;
    for (const char* var : {"$LIMMIN", "$LIMMAX"}) {
        const std::size_t at = t.find(var);
        if (at == std::string::npos) return false;
        const std::size_t c10 = t.find(" 10\r\n", at), c20 = t.find(" 20\r\n", at);
        if (c10 == std::string::npos || c20 == std::string::npos) return false;
        v[k++] = std::strtod(t.c_str() + c10 + 5, nullptr);
        v[k++] = std::strtod(t.c_str() + c20 + 5, nullptr);
    }
    return true;
}

class FormatCheck : public ::testing::TestWithParam<Row> {};

TEST_P(FormatCheck, DrawsAsTheApertureFileSaysAndWarnsWhereTheFileSaysOtherwise) {
    const Row& row = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    // The job twice: as the row has it, and with no statement at all.
    std::string drawing[2];
    for (int plain = 0; plain < 2; ++plain) {
        std::string sections, layers, file, text;
        std::vector<std::pair<std::string, std::string>> files;
        for (std::size_t i = 0; i < row.images.size(); ++i) {
            const Image& im = row.images[i];
            std::string ref;
            if (im.next_image) {
                ref = "@" + file + ":" + std::to_string(text.size());
            } else {
                if (!file.empty()) files.push_back({file, text});
                file = "f" + std::to_string(i) + ".gbr";
                text.clear();
                ref = file;
            }
            text += (plain ? "" : im.statements) + image_data(row.apt);
            sections += std::string(i ? "," : "") + "L" + std::to_string(i);
            layers += "[L" + std::to_string(i) + "]\nlayer=" + im.layer + "," + ref + "\n";
        }
        files.push_back({file, text});
        for (const auto& [name, data] : files) ASSERT_TRUE(corpus::write_text(s.at(name), data));
        ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
        ASSERT_TRUE(corpus::write_text(s.at("board.apt"), row.apt + "D10 0.010 d Round\nD11 0.050 d Round\n"));
        ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}), 0)
            << slurp(s.at("engine.out"));
        drawing[plain] = slurp(s.at("board.dxf"));
        const std::string log = slurp(s.at("board.log")), shown = slurp(s.at("engine.out"));
        if (plain) {
            EXPECT_EQ(log.find(kWarned), std::string::npos) << log;
            continue;
        }
        for (const std::string& w : row.warnings) {
            EXPECT_EQ(count(log, "\nWarning: " + w + "\n"), 1) << log;
            EXPECT_EQ(count(shown, "WARNING: " + w), 1) << shown;
        }
        EXPECT_EQ(count(log, kWarned), static_cast<int>(row.warnings.size())) << log;
        EXPECT_EQ(count(shown, kWarned), static_cast<int>(row.warnings.size())) << shown;
    }
    ASSERT_FALSE(drawing[0].empty());
    EXPECT_TRUE(drawing[0] == drawing[1]) << "the statements changed the drawing";
    // One aperture unit of trace with its round ends, and the flash at its end.
    double v[4];
    ASSERT_TRUE(limits(drawing[0], v));
    EXPECT_DOUBLE_EQ(v[0], -0.005);
    EXPECT_DOUBLE_EQ(v[1], -0.025);
    EXPECT_DOUBLE_EQ(v[2], 1.025);
    EXPECT_DOUBLE_EQ(v[3], 0.025);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatCheck, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// A custom aperture's own file is read as the aperture file says too (with leading zeros omitted,
// whatever it says), and so warned of: once for each layer that flashes it, as a flash block and
// drawn in place, naming the layer and the file, beside the warning of the layer's own file.
TEST(FormatCheckCustom, CustomApertureFileWarnsForEachLayerThatFlashesIt) {
    struct Row {
        const char* name;
        std::string apt;         // the keyword lines of the aperture file
        std::string statements;  // of the custom file
        std::string read_as;     // the warning's lists; "" when none is due
        std::string says;
    };
    const std::string custom_zeros = "SUPPRESS LEADING for custom aperture files";
    const Row rows[] = {
        {"agree", kInch24, "%FSLAX24Y24*%\n%MOIN*%\n", "", ""},
        {"agree_leading_where_the_layers_are_trailing", kInch24Trailing, "%FSLAX24Y24*%\n", "", ""},
        {"decimals", kInch24, "%FSLAX25Y25*%\n", "FORMAT 2.4", "%FSLAX25Y25*%"},
        {"mm_read_as_inch", kInch24, "%MOMM*%\n", "APTUNITS inch", "%MOMM*%"},
        {"g71_read_as_inch", kInch24, "G71*\n", "APTUNITS inch", "G71"},
        {"trailing_zeros", kInch24Trailing, "%FSTAX24Y24*%\n", custom_zeros, "%FSTAX24Y24*%"},
        {"notation_then_decimals_with_its_own_g90", kInch24, "%FSLIX24Y24*%\nG90*\n%FSLAX25Y25*%\n", "FORMAT 2.4",
         "%FSLAX25Y25*%"},
    };
    // Coordinates with every digit, from the origin: each reading of them agrees.
    const std::string pad = "D10*\nX000000Y000000D02*\nX010000Y000000D01*\nM02*\n";
    const std::string top = "%MOMM*%\nD20*\nX000000Y000000D03*\nX020000Y000000D03*\nM02*\n";
    const std::string bot = "D20*\nX000000Y010000D03*\nM02*\n";
    const std::string custom_note = "flashes the custom aperture file";
    for (const Row& row : rows)
        for (const char* flash : {"", "FLASH off\n"}) {
            SCOPED_TRACE(std::string(row.name) + (flash[0] ? " drawn in place" : " as a flash block"));
            Scratch s;
            ASSERT_FALSE(s.path().empty());
            std::string drawing[2];
            for (int plain = 0; plain < 2; ++plain) {
                ASSERT_TRUE(corpus::write_text(s.at("pad.gbr"), (plain ? "" : row.statements) + pad));
                ASSERT_TRUE(corpus::write_text(s.at("top.gbr"), top));
                ASSERT_TRUE(corpus::write_text(s.at("bot.gbr"), bot));
                ASSERT_TRUE(corpus::write_text(
                    s.at("job.ini"), "[General]\nlayers=A,B\n[A]\nlayer=TOP,top.gbr\n[B]\nlayer=BOT,bot.gbr\n"));
                ASSERT_TRUE(corpus::write_text(s.at("board.apt"), row.apt + flash +
                                                                      "D20 0.1 d Custom pad.gbr 10000\n"
                                                                      "D10010 0.010 d Round\n"));
                ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}),
                          0)
                    << slurp(s.at("engine.out"));
                drawing[plain] = slurp(s.at("board.dxf"));
                const std::string log = slurp(s.at("board.log")), shown = slurp(s.at("engine.out"));
                // The layer's own file, in mm, is warned of as ever.
                const std::string own = warning("TOP", "APTUNITS inch", "%MOMM*%");
                EXPECT_EQ(count(log, "\nWarning: " + own + "\n"), 1) << log;
                const bool due = !plain && !row.read_as.empty();
                for (const char* layer : {"TOP", "BOT"}) {
                    const std::string w = "Layer " + std::string(layer) + " " + custom_note +
                                          " pad.gbr, which is read as the aperture file says (" + row.read_as +
                                          "), not as that file says (" + row.says +
                                          "), so those flashes may be off in size or shape.";
                    EXPECT_EQ(count(log, "\nWarning: " + w + "\n"), due ? 1 : 0) << log;
                    EXPECT_EQ(count(shown, "WARNING: " + w), due ? 1 : 0) << shown;
                }
                EXPECT_EQ(count(log, custom_note), due ? 2 : 0) << log;
            }
            ASSERT_FALSE(drawing[0].empty());
            EXPECT_TRUE(drawing[0] == drawing[1]) << "the statements changed the drawing";
        }
}

// A file whose statement the user's aperture file would read otherwise, in a job that needs the
// converter: the converter reads the statement, and its own aperture file states its data.
TEST(FormatCheckConverted, NoWarningForTheConvertersData) {
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    ASSERT_TRUE(corpus::write_text(s.at("top.gbr"),
                      "%FSLAX25Y25*%\n%MOMM*%\n%ADD10C,0.010*%\nG01*\nD10*\nX0Y0D02*\nX100000Y0D01*\nM02*\n"));
    ASSERT_TRUE(corpus::write_text(s.at("other.gbr"), slurp(std::string(VANTREL_FIXTURES) + "/prepass/fs47.gbr")));
    ASSERT_TRUE(
        corpus::write_text(s.at("job.ini"), "[General]\nlayers=A,B\n[A]\nlayer=TOP,top.gbr\n[B]\nlayer=OTHER,other.gbr\n"));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), kInch24));
    ASSERT_EQ(corpus::run_vantrel(s.path(), {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"}), 0)
        << slurp(s.at("engine.out"));
    EXPECT_EQ(slurp(s.at("board.log")).find(kWarned), std::string::npos) << slurp(s.at("board.log"));
    EXPECT_EQ(slurp(s.at("engine.out")).find(kWarned), std::string::npos) << slurp(s.at("engine.out"));
    EXPECT_TRUE(fs::exists(s.at("board.dxf")));
}

}  // namespace

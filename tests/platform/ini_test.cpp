// Profile reader: name matching, value cleaning, cuts, defaults and line ends.
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// One row of the table: the profile text written to job.ini, the section and key asked for, the
// size handed to the reader, and the string the reader must give back.
struct IniCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    int size;
    const char* expected;  // default is "dflt"
};

// Each row runs as its own test under its first field. The size counts one place beyond the text,
// so size 4 cuts "abcdef" to "abc" and the default "dflt" to "df". When a section name appears
// twice ignoring case, only the first is searched, so j under the later [s] is not found.
const IniCase kCases[] = {
    {"plain", "[General]\nlayers=A,B\n", "General", "layers", 2048, "A,B"},
    {"names_any_case", "[gEnErAl]\nLAYERS=x\n", "GENERAL", "Layers", 64, "x"},
    {"names_trimmed_in_file", "[  General \t]\n  layers \t=  x y \t\n", "General", "layers", 64, "x y"},
    {"names_trimmed_in_request", "[B]\nk=1\n", " B", " k ", 64, "1"},
    {"inner_blank_in_key", "[S]\nmy key = v\n", "S", "my key", 64, "v"},
    {"first_section_wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", 64, "1"},
    {"later_same_section_not_searched", "[S]\nk=1\n[s]\nj=3\n", "s", "j", 64, "dflt"},
    {"first_key_wins", "[S]\nk=1\nK=2\n", "S", "k", 64, "1"},
    {"after_first_equals", "[S]\nk = a=b \n", "S", "k", 64, "a=b"},
    {"double_quotes", "[S]\nk=\"a b\"\n", "S", "k", 64, "a b"},
    {"single_quotes", "[S]\nk='a b'\n", "S", "k", 64, "a b"},
    {"quotes_after_trim", "[S]\nk=  \"  a  \"  \n", "S", "k", 64, "  a  "},
    {"one_pair_only", "[S]\nk=\"\"x\"\"\n", "S", "k", 64, "\"x\""},
    {"unmatched_quotes_kept", "[S]\nk=\"a'\n", "S", "k", 64, "\"a'"},
    {"lone_quote_kept", "[S]\nk=\"\n", "S", "k", 64, "\""},
    {"empty_quotes", "[S]\nk=\"\"\n", "S", "k", 64, ""},
    {"cut_to_size_less_one", "[S]\nk=abcdef\n", "S", "k", 4, "abc"},
    {"cut_after_quotes", "[S]\nk=\"abcdef\"\n", "S", "k", 4, "abc"},
    {"size_one_is_empty", "[S]\nk=abc\n", "S", "k", 1, ""},
    {"missing_key", "[S]\nk=1\n", "S", "x", 64, "dflt"},
    {"missing_section", "[S]\nk=1\n", "T", "k", 64, "dflt"},
    {"default_cut", "[S]\n", "S", "k", 3, "df"},
    {"comment_line", "[S]\n;k=1\n  ;k=3\nk=2\n", "S", "k", 64, "2"},
    {"comment_section", ";[S]\nk=1\n[S]\nk=2\n", "S", "k", 64, "2"},
    {"crlf", "[S]\r\nk=v\r\n", "S", "k", 64, "v"},
    {"last_line_unended", "[S]\nk=v", "S", "k", 64, "v"},
    {"key_without_equals", "[S]\nk\n", "S", "k", 64, ""},
    {"keys_before_sections", "k=0\n[S]\nj=1\n", "S", "k", 64, "dflt"},
    {"bracket_without_close", "[S]\n[T\nk=1\n", "S", "k", 64, "1"},
    {"empty_value", "[S]\nk=\n", "S", "k", 64, ""},
};

class IniTest : public ::testing::TestWithParam<IniCase> {
protected:
    void SetUp() override {
        // Each test gets its own mkdtemp directory, so the fixed name job.ini never meets a file
        // left by another case.
        char tmpl[] = "/tmp/ini_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // The file goes before the directory because rmdir only removes an empty directory; a test
    // that never wrote job.ini just has the remove fail quietly.
    void TearDown() override {
        std::remove(path().c_str());
        rmdir(dir_.c_str());
    }
    std::string path() const { return dir_ + "/job.ini"; }
    // Binary mode keeps the text byte for byte, so the crlf row really hands CR LF line ends to
    // the reader.
    void write(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }
    std::string dir_;
};

TEST_P(IniTest, Reads) {
    const IniCase& c = GetParam();
    write(c.file);
    // The default is always "dflt", so every row that expects the default spells it out as "dflt"
    // or a cut of it.
    EXPECT_EQ(platform::read_profile_string(path(), c.section, c.key, "dflt", c.size), c.expected);
}

// The name generator turns each row's name into the test name, so names must stay unique and made
// of identifier characters.
INSTANTIATE_TEST_SUITE_P(Cases, IniTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IniCase>& i) { return std::string(i.param.name); });

TEST_F(IniTest, MissingFileOrDirectoryGivesTheDefault) {
    EXPECT_EQ(platform::read_profile_string(path(), "S", "k", "dflt", 64), "dflt");
    // The directory itself is passed as the path: it gives the default just as a missing file
    // does.
    EXPECT_EQ(platform::read_profile_string(dir_, "S", "k", "dflt", 64), "dflt");
    EXPECT_EQ(platform::read_profile_string(path(), "S", "k", "", 64), "");
}

TEST_F(IniTest, ProfileLoadedOnceServesEveryLookup) {
    // The file is removed right after loading, so both lookups below must come from the loaded
    // Profile alone; they also ask with section and key names in other cases than the file's.
    write("[General]\nlayers=A\n[A]\nlayer=L,a.gbr\n");
    platform::Profile p = platform::load_profile(path());
    std::remove(path().c_str());
    EXPECT_EQ(platform::profile_string(p, "general", "LAYERS", "", 2048), "A");
    EXPECT_EQ(platform::profile_string(p, "a", "layer", "", 512), "L,a.gbr");
}

}  // namespace

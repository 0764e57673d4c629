// RS-274X jobs through the real engine and converter: the run reads the converter's files and leaves none behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VANTREL_FIXTURES) + "/prepass/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Layer names of the user's that the converter's job does not know: they reach
// the DXF only when the user's job is read with the converted files in place.
std::string job_text(const std::string& top, const std::string& bottom) {
    return "[General]\r\nlayers=Layer1,Layer2\r\n[Layer1]\r\nlayer=TOPCOPPER," + top +
           "\r\n[Layer2]\r\nlayer=BOTTOMCOPPER," + bottom + "\r\n";
}

// A job in dir: a layer in format 4.7 (so the pre-pass runs) and one in 2.4.
std::vector<E2eFile> job_files(const std::string& dir, const std::string& top_fixture = "fs47.gbr") {
    std::string p = dir.empty() ? "" : dir + "/";
    return {{p + "job.ini", job_text("top.gbr", "bottom.gbr")},
            {p + "top.gbr", fixture(top_fixture)},
            {p + "bottom.gbr", fixture("fs24.gbr")},
            {p + "board.apt", "APTUNITS inch\n"}};
}

struct PrepassRow {
    E2eCase run;
    std::vector<std::string> left;  // every file the run may leave, besides the rewrite utility's "plot.log"
};

void PrintTo(const PrepassRow& row, std::ostream* os) { *os << row.run.name; }

const char* const kOddDir = "job dir;'q\"";

std::vector<PrepassRow> rows() {
    const std::vector<std::string> user = {"board.apt", "bottom.gbr", "job.ini", "top.gbr"};
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto in_dir = [](const std::string& dir, std::vector<std::string> names) {
        for (std::string& n : names) n = dir + "/" + n;
        names.insert(names.begin(), dir);
        return names;
    };
    return {
        {{.name = "converts_and_cleans_up",
          .files = job_files(""),
          .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
          .present = {"board.dxf"},
          .log_file = "board.dxf",
          .log_texts = {"TOPCOPPER", "BOTTOMCOPPER"}},
         with(user, {"board.dxf", "board.log"})},
        // Only the converter's aperture file exists: the run gets past the
        // aperture file only because the pre-pass switched to it.
        {{.name = "reads_the_converters_aperture_file",
          .files = job_files(""),
          .options = {"-silent", "-f", "job.ini", "-cfg:missing", "-out:board.dxf"},
          .present = {"board.dxf"},
          .log_file = "board.log",
          .log_absent = {"missing.apt", "error:"}},
         with(user, {"board.dxf", "board.log"})},
        // Blanks, quotes and semicolons in the job's directory, given absolute.
        {{.name = "odd_directory_name",
          .files = job_files(kOddDir),
          .options = {"-silent", "-f", std::string("{tmp}/") + kOddDir + "/job.ini",
                      std::string("-cfg:{tmp}/") + kOddDir + "/missing", "-out:board.dxf"},
          .present = {"board.dxf"},
          .log_file = "board.dxf",
          .log_texts = {"TOPCOPPER", "BOTTOMCOPPER"}},
         with(in_dir(kOddDir, user), {"board.dxf", "board.log"})},
        // A job given relative to the engine's directory: the converter runs in the job's.
        {{.name = "relative_job_directory",
          .files = job_files("jobs"),
          .options = {"-silent", "-f", "jobs/job.ini", "-cfg:jobs/missing", "-out:board.dxf"},
          .present = {"board.dxf"},
          .log_file = "board.log",
          .log_absent = {"error:"}},
         with(in_dir("jobs", user), {"board.dxf", "board.log"})},
        // -dbg keeps what the pre-pass made (and the DXF stage its record files).
        {{.name = "debug_keeps_the_prepass_files",
          .files = job_files(""),
          .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf", "-dbg"},
          .present = {"board.dxf", "top_kvelt_rw.rvx", "top_kvelt_rw.rvl", "job_kvelt_rw.job", "job_kvelt_rw.apt",
                      "job_kvelt_rw.lst"},
          .absent = {"bottom_kvelt_rw.rvx", "bottom_kvelt_rw.rvl"},
          .no_temporaries = false},
         {}},
        // Nothing needs the rewrite: no converter, and the user's missing
        // aperture file fails the run as it would without the pre-pass.
        {{.name = "format_in_range_runs_no_converter",
          .files = job_files("", "fs24.gbr"),
          .options = {"-silent", "-f", "job.ini", "-cfg:missing", "-out:board.dxf", "-dbg"},
          .exit_status = 254,
          .absent = {"board.dxf", "job_kvelt_rw.job", "job_kvelt_rw.lst", "top_kvelt_rw.rvx"},
          .log_file = "board.log",
          .log_texts = {"error: Error occurred in opening file, missing.apt."}},
         with(user, {"board.log"})},
    };
}

class Prepass : public ::testing::TestWithParam<PrepassRow> {};

TEST_P(Prepass, RowHolds) {
    const PrepassRow& row = GetParam();
    E2eResult r = run_e2e(row.run);
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
    if (row.left.empty()) return;
    std::vector<std::string> left;
    for (const std::string& f : r.left)
        if (f != "plot.log") left.push_back(f);
    std::vector<std::string> expected = row.left;
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "stderr:\n" << r.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Rows, Prepass, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<PrepassRow>& info) { return info.param.run.name; });

// Every open, write and rename of the engine's file services failing in turn
// on a converted job: whatever the status, nothing of the pre-pass is left
// (a failed translation keeps its intermediate file by design).
TEST(PrepassFaults, EachFailingFileCallLeavesNoPrepassFile) {
    const std::vector<std::string> allowed = {"board.apt", "bottom.gbr", "job.ini", "top.gbr",
                                              "board.dxf", "board.log",  "plot.log",  "board.wmk"};
    for (const std::string kind : {"open", "write", "rename"}) {
        // A fault the run absorbs also ends with 0, so go on until the count
        // has clearly passed the last call.
        int successes = 0;
        for (int n = 1; n <= 500 && successes < 20; ++n) {
            std::string at = kind + ":" + std::to_string(n);
            E2eResult r = run_e2e({.name = "fault " + at,
                                   .files = job_files(""),
                                   .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
                                   .env = {"VANTREL_FAIL_NTH=" + at},
                                   .any_status = true});
            for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
            for (const std::string& f : r.left)
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), f), allowed.end()) << at << " left " << f;
            successes = r.status == 0 ? successes + 1 : 0;
        }
        EXPECT_EQ(successes, 20) << kind;
    }
}

}  // namespace

namespace {

// A converted job under file-size limits from below the pre-pass's first file
// up to above its stream: the writes of the rewrite utility, of the converter
// and of the engine meet the limit in turn. Each run ends with a status (no
// SIGXFSZ), a failed one makes no DXF, and nothing of the pre-pass is left.
TEST(PrepassFaults, AFileSizeLimitLeavesNoPrepassFile) {
    const std::vector<std::string> allowed = {"board.apt", "bottom.gbr", "job.ini", "top.gbr",
                                              "board.dxf", "board.log",  "plot.log", "board.wmk"};
    bool succeeded = false;
    for (long long limit = 256; limit <= (8LL << 20) && !succeeded; limit *= 4) {
        const std::string name = "limit " + std::to_string(limit);
        E2eResult r = run_e2e({.name = name,
                               .files = job_files(""),
                               .options = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"},
                               .any_status = true,
                               .file_size_limit = limit});
        for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
        for (const std::string& f : r.left)
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), f), allowed.end()) << name << " left " << f;
        EXPECT_TRUE(r.status == 0 || r.status == 254 || r.status == 255) << name << " gave " << r.status << "\n"
                                                                         << r.stderr_text;
        bool dxf = std::find(r.left.begin(), r.left.end(), "board.dxf") != r.left.end();
        EXPECT_EQ(dxf, r.status == 0) << name;
        succeeded = r.status == 0;
    }
    EXPECT_TRUE(succeeded) << "no limit was high enough";
}

}  // namespace

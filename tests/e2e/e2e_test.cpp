// Runs every end-to-end row, and proves that the harness can fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

class E2e : public ::testing::TestWithParam<E2eCase> {};

TEST_P(E2e, RowHolds) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Rows, E2e, ::testing::ValuesIn(e2e_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

// The rows that make a drawing hold in the R14 flavour too, and it reads cleanly.
std::vector<E2eCase> r14_cases() {
    std::vector<E2eCase> rows;
    for (E2eCase row : e2e_cases()) {
        bool dxf = std::any_of(row.present.begin(), row.present.end(),
                               [](const std::string& f) { return f.ends_with(".dxf"); });
        if (!dxf) continue;
        row.name += "_r14";
        row.options.insert(row.options.begin(), "-r14");
        rows.push_back(row);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(RowsR14, E2e, ::testing::ValuesIn(r14_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

TEST(E2eHarness, ReportsADrawingThatDoesNotRead) {
    E2eCase row{.name = "unreadable_drawing",
                .files = {{"junk.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\nnot a number\r\n"}},
                .options = {"-silent", "-out:board.dxf"},
                .exit_status = 255};
    E2eResult r = run_e2e(row);
    ASSERT_EQ(r.mismatches.size(), 1u);
    EXPECT_NE(r.mismatches[0].find("junk.dxf"), std::string::npos) << r.mismatches[0];
}

// A row that cannot hold: a run without input makes no DXF and does not succeed.
TEST(E2eHarness, ReportsAMismatchingRow) {
    E2eCase wrong{.name = "deliberately_wrong",
                  .options = {"-silent", "-out:board.dxf"},
                  .exit_status = 0,
                  .present = {"board.dxf"},
                  .log_file = "board.log",
                  .log_texts = {"no such text"},
                  .stderr_texts = {"no such line"}};
    E2eResult r = run_e2e(wrong);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.mismatches.size(), 4u);
}

// Every open, write, rename and buffer flush of the file services failing in turn: each run
// ends with a failure status and leaves no DXF, record or temporary file, until
// the count passes the last call and the run succeeds.
TEST(E2eFaults, EachFailingFileCallEndsCleanly) {
    for (const std::string kind : {"open", "write", "rename", "flush"}) {
        bool succeeded = false;
        for (int n = 1; n <= 500 && !succeeded; ++n) {
            std::string at = kind + ":" + std::to_string(n);
            E2eCase row{.name = "fault " + at,
                        .files = board_files(),
                        .options = board_options(),
                        .env = {"VANTREL_FAIL_NTH=" + at},
                        .any_status = true};
            E2eResult r = run_e2e(row);
            for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
            bool dxf = std::find(r.left.begin(), r.left.end(), "board.dxf") != r.left.end();
            if (r.status == 0) {
                EXPECT_TRUE(dxf) << at;
                succeeded = true;
                continue;
            }
            EXPECT_TRUE(r.status == 254 || r.status == 255) << at << " gave " << r.status << "\n" << r.stderr_text;
            EXPECT_FALSE(dxf) << at;
        }
        EXPECT_TRUE(succeeded) << kind;
    }
}

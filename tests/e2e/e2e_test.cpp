// Runs every end-to-end row, and proves that the harness can fail.
#include <gtest/gtest.h>

#include "harness.h"

class E2e : public ::testing::TestWithParam<E2eCase> {};

TEST_P(E2e, RowHolds) {
    E2eResult r = run_e2e(GetParam());
    for (const std::string& m : r.mismatches) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Rows, E2e, ::testing::ValuesIn(e2e_cases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return info.param.name; });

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

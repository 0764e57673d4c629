// Error texts, message forms, and the run log's creation and blocks.
#include "shell_fixture.h"

class RunLogTest : public ShellTest {};

// The text of code c is texts[c - 11]. Codes 14 and 27 have empty texts, and codes 10 and 28, just
// outside the range, have none.
TEST(ErrorText, EveryCodeFrom11To27HasItsText) {
    const char* const texts[] = {"System memory is low", "Translation is cancelled by user", "Invalid parameter", "",
                                 "File does not exist", "File already exist", "Invalid scale",
                                 "Input gerber file does not exist", "Error occurred in opening file",
                                 "Error occurred in reading file", "Error occurred in writing file",
                                 "Error occurred in removing file", "Error occurred in renaming file", "FAltOut",
                                 "Undefined dcode", "WrongD", ""};
    for (int code = 11; code <= 27; ++code) {
        ASSERT_NE(error_text(code), nullptr) << code;
        EXPECT_STREQ(error_text(code), texts[code - 11]) << code;
    }
    EXPECT_EQ(error_text(10), nullptr);
    EXPECT_EQ(error_text(28), nullptr);
}

// The kind picks what follows the text: 1 the string, 2 the integer, 3 the double with six
// decimals, 0 nothing. The box reads "Error: " followed by the message.
TEST_F(RunLogTest, MessageFormsByKind) {
    g_stream_path = "board.wmk";
    struct Row { int code; int kind; const char* text; int number; double value; const char* message; };
    const Row rows[] = {
        {17, 1, "0", 0, 0, "Invalid scale, 0."},
        {25, 2, "", 57, 0, "Undefined dcode, 57."},
        {13, 3, "", 0, 1.5, "Invalid parameter, 1.500000."},
        {18, 0, "ignored", 9, 9, "Input gerber file does not exist."},
        {27, 1, "abc", 0, 0, ", abc."},
        {19, 1, "/a/tools.apt", 0, 0, "Error occurred in opening file, /a/tools.apt."},
    };
    for (const Row& r : rows) {
        boxes_.clear();
        report_error(r.code, r.kind, r.text, r.number, r.value);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], std::string("Error: ") + r.message);
        EXPECT_EQ(g_message_text, r.message);
    }
    // A long path is never cut.
    std::string path(5000, 'p');
    report_error(19, 1, path);
    EXPECT_EQ(g_message_text, "Error occurred in opening file, " + path + ".");
    // The log is board.log, named after the stream path board.wmk, and its line starts with
    // "error: ".
    EXPECT_NE(slurp("board.log").find("error: Error occurred in opening file, " + path + ".\n"), std::string::npos);
}

TEST_F(RunLogTest, CreatedInCurrentDirectoryWithBlocksInOrder) {
    // The log takes the stem of the -out file but is created in the current directory, not in
    // /elsewhere.
    ASSERT_EQ(parse_options(2, args({"vantrel", "-out:/elsewhere/Board.dxf"})), 0);
    write_file("Board.log", "stale text");
    EXPECT_EQ(create_run_log(), 0);
    EXPECT_EQ(g_log_path, "Board.log");
    // Creation replaces the stale text with a single line end.
    EXPECT_EQ(slurp("Board.log"), "\n");
    report_error(18, 0);
    report_error(17, 1, "0");
    log_undefined_dcode(57);
    // Each error adds two line ends and its "error:" line. The undefined-dcode warning adds one
    // line end and its line.
    EXPECT_EQ(slurp("Board.log"),
              "\n\n\nerror: Input gerber file does not exist.\n\n\nerror: Invalid scale, 0.\n"
              "\nWarning: Undefined dcode: 57.\n");
    EXPECT_EQ(g_warning_count, 1);
}

TEST_F(RunLogTest, CodesOutsideRangeShowAndWriteNothing) {
    g_stream_path = "board.wmk";
    // Codes outside 11 to 27 show no box and do not create the log.
    for (int code : {28, 10, 1, -1, 0}) report_error(code, 1, "x");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(exists("board.log"));
}

TEST_F(RunLogTest, StderrFileIsTheRunLog) {
    prescan_options(3, args({"vantrel", "-stderr", "err.txt"}));
    g_stream_path = "board.wmk";
    EXPECT_EQ(create_run_log(), 0);
    report_error(18, 0);
    // With -stderr, the named file is the run log and board.log is never made.
    EXPECT_EQ(run_log_name(), "err.txt");
    EXPECT_EQ(slurp("err.txt"), "\n\nerror: Input gerber file does not exist.\n");  // no leading line end
    EXPECT_FALSE(exists("board.log"));
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(RunLogTest, UnopenableLogLosesTheLineButShowsTheBox) {
    g_stream_path = "board.wmk";
    // A directory with the log's name keeps the log from opening, yet creation still reports 0.
    std::filesystem::create_directory("board.log");
    EXPECT_EQ(create_run_log(), 0);
    report_error(18, 0);
    EXPECT_EQ(boxes_.size(), 1u);
    log_undefined_dcode(3);
    EXPECT_EQ(g_warning_count, 0);  // only written warnings count
}

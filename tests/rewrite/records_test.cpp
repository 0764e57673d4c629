// The record reader: records across buffer ends, white space, the size limit and offsets.
#include "fendrak_fixture.h"
#include "rewrite/state.h"

namespace {

using fktest::write_file;

// Drives the record reader through the global g_fk directly: a fresh state, a tmpfile as its log,
// the input opened in binary and the buffer filled once before the first read.
class FendrakRecords : public fktest::FendrakTest {
protected:
    void open(const std::string& text) {
        write_file(path("r.gbr"), text);
        // g_fk is cleared first so nothing from an earlier test leaks in.
        g_fk = {};
        log_ = std::tmpfile();
        g_fk.log = log_;
        g_fk.in = std::fopen(path("r.gbr").c_str(), "rb");
        g_fk.inbuf.assign(kFkInputBuffer, 0);
        ASSERT_NE(g_fk.in, nullptr);
        (void)fendrak_fill_buffer();
    }
    // The input is closed before g_fk is cleared, because clearing drops the only pointer to it;
    // the base TearDown runs last to leave and remove the directory.
    void TearDown() override {
        if (g_fk.in) std::fclose(g_fk.in);
        g_fk = {};
        if (log_) std::fclose(log_);
        fktest::FendrakTest::TearDown();
    }
    std::vector<std::string> all() {
        std::vector<std::string> out;
        while (fendrak_read_record() == 0) out.push_back(g_fk.record);
        return out;
    }
    std::string log_text() {
        // A flush and rewind are needed before reading back what the reader wrote through
        // g_fk.log.
        std::fflush(log_);
        std::rewind(log_);
        std::string s;
        int c;
        while ((c = std::fgetc(log_)) != EOF) s.push_back(static_cast<char>(c));
        return s;
    }
    FILE* log_ = nullptr;
};

TEST_F(FendrakRecords, WhiteSpaceIsDroppedAndParameterBlocksKeepTheirStars) {
    // Blanks, tabs and line ends vanish even inside a %...% block, which comes back whole, both
    // stars and the closing %.
    open("G04 a comment here*\r\n%FSLAX\r\n24Y24*\r\n%\r\n%ADD10C,\r\n0.010*\r\n%\tX100 Y 200D01*\r\nX5");
    const std::vector<std::string> want{"G04acommenthere*", "%FSLAX24Y24*%", "%ADD10C,0.010*%", "X100Y200D01*"};
    EXPECT_EQ(all(), want) << "the last record lacks its end and is dropped";
    EXPECT_EQ(log_text(), "");
}

TEST_F(FendrakRecords, RecordsAcrossBufferEndsAndTheirOffsets) {
    // Records of 7 bytes plus a blank, so their ends fall on every place of the buffer.
    std::string text;
    // ends[i] is the byte count up to and including record i's star; the first record "X10000*"
    // gives 7, and g_fk.offset must equal it.
    std::vector<int64_t> ends;
    for (int i = 0; i < 20000; ++i) {
        // For i below 20000 the number runs from 10000 to 29999, so each record is always X, five
        // digits and a star.
        text += "X" + std::to_string(10000 + i % 90000).substr(0, 5) + "*";
        ends.push_back(static_cast<int64_t>(text.size()));
        text += (i % 3 == 0) ? "\r\n" : " ";
    }
    open(text);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(fendrak_read_record(), 0) << i;
        ASSERT_EQ(g_fk.record.size(), 7u);
        ASSERT_EQ(g_fk.offset, ends[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(fendrak_read_record(), -1);
}

TEST_F(FendrakRecords, ARecordOfTheLimitIsReadOneMoreIsAnError) {
    // The limit counts the end character.
    std::string fits = "G04" + std::string(kFkRecordMax - 4, 'a') + "*";
    // fits is 3 + (kFkRecordMax - 4) + 1 bytes, exactly the limit; over is one byte more. After
    // the over-long record reading stops with -1, so the last M02* is never read.
    std::string over = "G04" + std::string(kFkRecordMax - 3, 'b') + "*";
    open(fits + "\nM02*" + over + "M02*");
    ASSERT_EQ(fendrak_read_record(), 0);
    EXPECT_EQ(g_fk.record.size(), kFkRecordMax);
    ASSERT_EQ(fendrak_read_record(), 0);
    EXPECT_EQ(g_fk.record, "M02*");
    EXPECT_EQ(fendrak_read_record(), -1);
    EXPECT_EQ(g_fk.record_errors, 1);
    EXPECT_EQ(log_text(), "\n\nerror: GERBER record size exceeds 4194304\n\n");
}

// In debug mode each record is logged as parameter or data, with a count kept for each kind.
TEST_F(FendrakRecords, DebugTraceNamesEachRecord) {
    open("%MOIN*%X1*");
    g_fk.debug = true;
    EXPECT_EQ(all().size(), 2u);
    EXPECT_EQ(log_text(), "parameter: 1: %MOIN*%\ndata: 1: X1*\n");
}

}  // namespace

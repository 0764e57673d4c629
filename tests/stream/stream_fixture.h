// Test fixture for the stream: a fresh working directory, a fixed clock, and a plain record splitter.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "stream/format.h"
#include "stream/writer.h"

// One record as the bytes show it, split without the reader under test.
struct RawRecord {
    int type;
    int data_type;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Records up to and including ENDLIB; *end gets the offset after ENDLIB.
inline std::vector<RawRecord> split_records(const std::vector<uint8_t>& b, size_t* end = nullptr) {
    std::vector<RawRecord> out;
    size_t at = 0;
    while (at + 4 <= b.size()) {
        size_t len = (size_t{b[at]} << 8) | b[at + 1];
        if (len < 4 || at + len > b.size()) break;
        out.push_back({b[at + 2], b[at + 3], std::vector<uint8_t>(b.begin() + at + 4, b.begin() + at + len)});
        at += len;
        if (out.back().type == 0x04) break;
    }
    if (end) *end = at;
    return out;
}

inline int32_t be32_at(const std::vector<uint8_t>& d, size_t i) {
    return static_cast<int32_t>((uint32_t{d[i]} << 24) | (uint32_t{d[i + 1]} << 16) |
                                (uint32_t{d[i + 2]} << 8) | d[i + 3]);
}
inline int be16_at(const std::vector<uint8_t>& d, size_t i) {
    return static_cast<int16_t>((d[i] << 8) | d[i + 1]);
}

inline std::vector<int32_t> xy_values(const RawRecord& r) {
    std::vector<int32_t> v;
    for (size_t i = 0; i + 4 <= r.data.size(); i += 4) v.push_back(be32_at(r.data, i));
    return v;
}

inline std::vector<uint8_t> real8(double v) {
    std::vector<uint8_t> b(8);
    StreamReal8(v, b.data());
    return b;
}

// 2004-12-06 09:05:07 local time.
inline std::time_t fixed_clock() {
    std::tm tm{};
    tm.tm_year = 104;
    tm.tm_mon = 11;
    tm.tm_mday = 6;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Records of the library header: HEADER, BGNLIB, LIBNAME, the five of "GBR$PRESCL", UNITS.
inline constexpr size_t kHeaderRecords = 9;

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/stream_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        StreamSetClock(fixed_clock);
        g_stream_mode = 0;
        path_ = dir_ + "/out.wmk";
    }
    void TearDown() override {
        StreamCloseAll();
        g_stream_mode = 0;
        StreamSetClock(nullptr);
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    // Files in the working directory other than the stream.
    std::vector<std::string> temp_files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().filename() != "out.wmk") names.push_back(e.path().filename().string());
        return names;
    }
    void open_library(double dbunit = 1.0) {
        ASSERT_EQ(StreamOpenLibrary(path_.c_str(), "MM", dbunit), 0);
    }
    // Ends the library and gives the records after the library header, ENDLIB excluded.
    std::vector<RawRecord> finish_body() {
        EXPECT_EQ(StreamEndLibrary(), 0);
        auto recs = split_records(read_file_bytes(path_));
        EXPECT_GE(recs.size(), kHeaderRecords + 1);
        if (recs.size() < kHeaderRecords + 1) return {};
        return std::vector<RawRecord>(recs.begin() + kHeaderRecords, recs.end() - 1);
    }
    std::string dir_;
    std::string path_;
    std::filesystem::path old_;
};

inline std::vector<int> types_of(const std::vector<RawRecord>& recs) {
    std::vector<int> t;
    for (const auto& r : recs) t.push_back(r.type);
    return t;
}

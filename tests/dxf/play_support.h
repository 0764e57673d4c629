// Test support for the record player: temporary record files and DXF text as tags.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dxf/play/player.h"
#include "dxf/recfile.h"
#include "services/bfile.h"
#include "tests/dxf/run_support.h"

namespace playtest {

using dxftest::TempDir;

using Tag = std::pair<int, std::string>;
using Tags = std::vector<Tag>;

// Splits DXF text into {code, value} pairs; every line must end with CR LF.
inline Tags parse_tags(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t e = text.find("\r\n", at);
        if (e == std::string::npos) {
            ADD_FAILURE() << "text ends without CR LF at byte " << at;
            break;
        }
        std::string line = text.substr(at, e - at);
        if (line.find_first_of("\r\n") != std::string::npos) {
            ADD_FAILURE() << "bare CR or LF in the line at byte " << at;
        }
        lines.push_back(line);
        at = e + 2;
    }
    if (lines.size() % 2 != 0) ADD_FAILURE() << "odd number of lines: " << lines.size();
    Tags tags;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        tags.emplace_back(std::stoi(lines[i]), lines[i + 1]);
    }
    return tags;
}

// A record file under construction; play() plays it into a string sink.
class Records {
public:
    explicit Records(const TempDir& dir, const char* name = "rec._T0") : path_(dir.file(name)) {
        f_.reset(bfopen(path_.c_str(), "w+b"));
        EXPECT_NE(f_, nullptr) << path_;
    }
    Records& add(const DxrRecord& r) {
        EXPECT_EQ(bfwrite(f_.get(), r.data(), static_cast<int>(r.size())), static_cast<int>(r.size()));
        return *this;
    }
    Records& op(DxrOp o) { return add(DxrRecord(o)); }
    Records& raw(const void* p, int n) {
        EXPECT_EQ(bfwrite(f_.get(), p, n), n);
        return *this;
    }
    Records& i32(int32_t v) { return raw(&v, 4); }
    BFILE* file() { return f_.get(); }
    const std::string& path() const { return path_; }
    // Plays the file into text; the status of the play.
    int play(std::string& text) {
        DxfStringSink sink;
        int st = DxfPlayRecordsTo(f_.get(), &sink);
        text = sink.text;
        return st;
    }
    // Plays and expects status 0; the tags of the text.
    Tags tags() {
        std::string text;
        EXPECT_EQ(play(text), 0);
        return parse_tags(text);
    }

private:
    std::string path_;
    BfilePtr f_;
};

enum Flavours : unsigned { R12 = 1, R14 = 2, Both = 3 };

// A row of an expected tag table, limited to a flavour where it says so.
struct Row {
    int code;
    const char* value;
    unsigned in = Both;
};

// The rows of a table that belong to the flavour.
inline Tags expect(std::initializer_list<Row> rows, bool r14) {
    Tags t;
    for (const Row& r : rows) {
        if (r.in & (r14 ? R14 : R12)) t.emplace_back(r.code, r.value);
    }
    return t;
}

inline std::string flavour_name(const testing::TestParamInfo<int>& info) {
    return info.param ? "R14" : "R12";
}

// Fresh player state in the flavour, progress reports off.
inline void reset_player(int r14) {
    DxfPlayerReset();
    g_dxf_r14 = r14;
    g_dxf_quiet = 1;
}

// A fresh player in the flavour of the test's parameter (1: R14) and one record file.
class PlayFlavourTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override { reset_player(GetParam()); }
    void TearDown() override { DxfPlayerReset(); }
    bool r14() const { return GetParam() != 0; }
    Tags want(std::initializer_list<Row> rows) const { return expect(rows, r14()); }
    TempDir dir;
    Records rec{dir};
};

// Records often played.
inline DxrRecord int_record(DxrOp op, int32_t v) {
    DxrRecord r(op);
    r.i32(v);
    return r;
}

inline DxrRecord point(double x, double y) {
    DxrRecord r(DXR_POINT);
    r.f64(x).f64(y);
    return r;
}

inline DxrRecord vertex(double x, double y) {
    DxrRecord r(DXR_VERTEX);
    r.f64(x).f64(y);
    return r;
}

// A group's start: n 0 unnamed, 1 named, 2 named with a description.
inline DxrRecord group(int32_t n, const char* name = nullptr, const char* desc = nullptr) {
    DxrRecord r(DXR_GROUP_BEGIN);
    r.i32(n);
    if (n >= 1) r.str(name);
    if (n == 2) r.str(desc);
    return r;
}

}  // namespace playtest

// Test fixture for pass one's writers: fresh element state and keys, one record file to write and read back.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/geometry.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/structs.h"
#include "dxf/recfile.h"
#include "geometry_records.h"
#include "services/bfile.h"

namespace geomtest {

// Ten database units per user unit, so that every division shows.
inline constexpr double kDbu = 10.0;

class WriterTest : public testing::Test {
protected:
    void SetUp() override {
        g_dxf_el = {};
        g_dxf_el.dbu_per_uu = kDbu;
        g_dxf_keys = {};
        g_dxf_tools = {};
        g_dxf_r14 = 0;
        g_dxf_opts = {};
        DxfHatchReset();
        bfile_fault_reset();
        ASSERT_NE(DxfStrokeAlloc(5000), nullptr);
        open();
    }
    void TearDown() override {
        bfile_fault_reset();
        close();
        DxfStrokeFree();
        DxfHatchReset();
        g_dxf_el = {};
        g_dxf_keys = {};
        g_dxf_r14 = 0;
    }
    void open() {
        close();
        path_ = dir_.file("rec._T2");
        file_ = bfopen(path_.c_str(), "w+b");
        ASSERT_NE(file_, nullptr);
        g_dxf_el.out_file = file_;
    }
    void close() {
        if (file_) (void)bfclose(file_);
        file_ = nullptr;
        g_dxf_el.out_file = nullptr;
    }
    // Closes the record file and reads it back.
    std::vector<Rec> records() {
        close();
        return read_records(path_);
    }
    Drawing drawing() { return read_drawing(records()); }

    // The element state of one element with these points (database units).
    void element(int kind, std::vector<int32_t> xy) {
        g_dxf_el.element = kind;
        g_dxf_el.xy = std::move(xy);
        g_dxf_el.xy_count = static_cast<int>(g_dxf_el.xy.size());
    }
    void width(int32_t w) {
        g_dxf_el.width = w;
        g_dxf_el.width_uu = w / kDbu;
        g_dxf_el.has_width = w != 0;
    }

    BFILE* file() { return file_; }

    TempDir dir_;
    std::string path_;
    BFILE* file_ = nullptr;
};

// Within one database unit (in user units).
inline void expect_pt(double x, double y, double ex, double ey, const char* what = "") {
    EXPECT_NEAR(x, ex, 1.0 / kDbu) << what;
    EXPECT_NEAR(y, ey, 1.0 / kDbu) << what;
}

}  // namespace geomtest

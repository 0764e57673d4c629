// Shared helpers of the Gerber tests: a fresh temporary directory and block capture.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gerber/blocks.h"

// Owns a unique scratch directory and deletes it with its contents on destruction; copying is
// deleted so only one owner removes it.
class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "gerber_XXXXXX").string();
        // mkdtemp fills in the XXXXXX of t in place; if it fails, path_ stays empty and the
        // destructor removes nothing.
        if (mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& data) const {
        std::string p = path_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }

private:
    std::string path_;
};

struct BlockRec {
    int32_t sx, sy, ex, ey, i, j, ap, action, interp, mq;
};

inline BlockRec capture() {
    const GerberBlock& b = g_gerber_block;
    return {b.start_x, b.start_y, b.end_x, b.end_y, b.arc_i, b.arc_j, b.aperture, b.action, b.interpolation,
            b.multi_quadrant};
}

// Every block of the open input, idle ones included.
inline std::vector<BlockRec> read_all() {
    std::vector<BlockRec> out;
    while (ReadGerberBlock() == 0) out.push_back(capture());
    return out;
}

inline std::string fixture(const std::string& name) { return std::string(VANTREL_FIXTURES) + "/gerber/" + name; }

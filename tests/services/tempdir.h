// A fresh temporary directory for one test, removed with everything in it.
#pragma once
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

// Makes a unique directory under the system temp path with mkdtemp, can make it the current
// directory, and on destruction returns to the old directory and removes the whole tree. If
// mkdtemp fails, path_ stays empty and nothing is entered or removed. Copying is deleted so a
// single object owns the removal. write and read move exact bytes.
class TempDir {
public:
    explicit TempDir(bool enter = false) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vsvcXXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
        if (enter && !path_.empty()) {
            old_cwd_ = std::filesystem::current_path().string();
            // A failed chdir clears old_cwd_, so the destructor does not change directory back.
            if (chdir(path_.c_str()) != 0) old_cwd_.clear();
        }
    }
    ~TempDir() {
        if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
        }
        // The error_code form keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string p = file(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
    std::string old_cwd_;
};

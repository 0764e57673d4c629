// Fuzz target support: the input bytes as a file, since the readers under test read files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzin {

// A plain buffer: it must outlive the exit handler that removes the file.
inline char g_temp[64];

// One temporary file for the whole run, named after stem.
inline std::string temp_path(const char* stem) {
    if (!g_temp[0]) {
        std::snprintf(g_temp, sizeof g_temp, "/tmp/%s_XXXXXX", stem);
        int fd = mkstemp(g_temp);
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(g_temp); });
    }
    return g_temp;
}

// The bytes written to the run's file; false where it cannot be written.
inline bool write_input(const char* stem, const uint8_t* data, size_t size, std::string& path) {
    path = temp_path(stem);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

}  // namespace fuzzin

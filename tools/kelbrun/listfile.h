// The engine's list file: one line "file,number,offset" per layer, in layer order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelbrun {

inline constexpr int kMaxLayers = 1024;

struct ListEntry {
    std::string file;
    int number = 0;
    int64_t offset = 0;  // where the layer's image starts in file (a range reference), 0 for all of it
};

// 0, or 1 with the reason in error (a file that cannot be read, a bad line).
[[nodiscard]] int read_list(const std::string& path, std::vector<ListEntry>& entries, std::string& error);

}  // namespace kelbrun

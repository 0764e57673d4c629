// The engine's list file: one line "file,number,0" per layer, in layer order.
#pragma once

#include <string>
#include <vector>

namespace kelbrun {

inline constexpr int kMaxLayers = 1024;

struct ListEntry {
    std::string file;
    int number = 0;
};

// 0, or 1 with the reason in error (a file that cannot be read, a bad line).
[[nodiscard]] int read_list(const std::string& path, std::vector<ListEntry>& entries, std::string& error);

}  // namespace kelbrun

// Profile (ini) files, read the way the desktop system's profile reader reads them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A profile file parsed once; lookups then cost no file access.
struct Profile {
    struct Entry {
        std::string key;
        std::string value;  // trimmed, quotes still on
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections;
};

// A missing, unreadable or non-regular file gives an empty profile. Lines end
// with "\n" or "\r\n"; lines beginning with ';' are comments.
[[nodiscard]] Profile load_profile(const std::string& path);

// The value of key in section: section and key names compared without regard
// to ASCII case after trimming blanks, the first matching section and in it the
// first matching key winning; the text after the first '=', trimmed, with one
// pair of enclosing double or single quotes removed, cut to size - 1
// characters. A missing section or key gives def, cut the same way.
[[nodiscard]] std::string profile_string(const Profile& profile, std::string_view section, std::string_view key,
                                         std::string_view def, int size);

// The same, reading the file anew.
[[nodiscard]] std::string read_profile_string(const std::string& path, std::string_view section,
                                              std::string_view key, std::string_view def, int size);

}  // namespace platform

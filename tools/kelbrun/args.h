// The converter's command line: first file, -apt, -job, -lst, -arcres, -arcsag, -tunit.
#pragma once

#include <string>

namespace kelbrun {

struct Args {
    std::string first_file;
    std::string apt_path;
    std::string job_path;
    std::string list_path;
    double arcres = 9.0;
    double arcsag = 0.0;
    std::string tunit;
};

// 0, or 1 with the reason in error.
[[nodiscard]] int parse_args(int argc, const char* const* argv, Args& args, std::string& error);

}  // namespace kelbrun

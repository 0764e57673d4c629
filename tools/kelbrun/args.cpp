// The converter's command line, as the engine's pre-pass builds it.
#include "tools/kelbrun/args.h"

#include <string_view>

#include "tools/kelbrun/expr.h"

namespace kelbrun {

namespace {

// A caller that went through a command-line string may have kept the quotes.
std::string unquote(std::string_view s)
{
    // Only one pair of quotes around the whole argument is stripped, and a lone quote is left in
    // place.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

}  // namespace

int parse_args(int argc, const char* const* argv, Args& args, std::string& error)
{
    // The reset keeps values from an earlier parse out.
    args = {};
    bool have_first = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        std::string* target = nullptr;
        double* number = nullptr;
        if (a == "-apt") target = &args.apt_path;
        else if (a == "-job") target = &args.job_path;
        else if (a == "-lst") target = &args.list_path;
        else if (a == "-arcres") number = &args.arcres;
        else if (a == "-arcsag") number = &args.arcsag;
        if (a == "-tunit") {
            // The unit may be empty, or left out at the end of the line.
            if (i + 1 < argc && argv[i + 1][0] != '-') args.tunit = unquote(argv[++i]);
            continue;
        }
        if (target != nullptr || number != nullptr) {
            if (i + 1 >= argc) {
                error = "missing value after " + std::string(a);
                return 1;
            }
            // The value is taken even if it begins with '-'.
            std::string v = unquote(argv[++i]);
            if (target != nullptr) {
                *target = v;
            } else if (parse_decimal(v, *number) != 0) {
                error = "bad number '" + v + "' after " + std::string(a);
                return 1;
            }
            continue;
        }
        // argv[1] becomes the first file even when it starts with '-'. Later, only an argument
        // without a leading '-' can. A second such argument is refused as unknown.
        if (!have_first && (i == 1 || (!a.empty() && a[0] != '-'))) {
            args.first_file = unquote(a);
            have_first = true;
            continue;
        }
        error = "unknown argument '" + std::string(a) + "'";
        return 1;
    }
    // The three paths are required, and only after all arguments are read is their absence
    // reported.
    if (args.apt_path.empty() || args.job_path.empty() || args.list_path.empty()) {
        error = "-apt, -job and -lst must all be given";
        return 1;
    }
    if (args.arcres < 0.0 || args.arcsag < 0.0) {
        error = "-arcres and -arcsag must not be negative";
        return 1;
    }
    return 0;
}

}  // namespace kelbrun

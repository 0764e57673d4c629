// Where the tests find their oracle scripts and the real boards of Debian's gerbv package.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace oracles {

// A script of this folder, in the source tree.
inline std::string script(const std::string& name) {
    return std::string(VANTREL_SOURCE_DIR) + "/tests/oracles/" + name;
}

// gerbv's example boards: where dpkg put them, or where scripts/install-deps.sh
// unpacked the package when dpkg leaves documentation out; "" when neither.
inline std::string gerbv_examples() {
    const std::string places[] = {"/usr/share/doc/gerbv/examples",
                                  std::string(VANTREL_SOURCE_DIR) + "/.cache/gerbv/usr/share/doc/gerbv/examples"};
    for (const std::string& p : places) {
        std::error_code ec;
        if (std::filesystem::exists(p + "/ekf/l1.off", ec)) return p;
    }
    return "";
}

// A board under gerbv's examples, "" when they are not here.
inline std::string gerbv_board(const std::string& rel) {
    const std::string root = gerbv_examples();
    return root.empty() ? "" : root + "/" + rel;
}

// Whether the gerbv package is installed at all (its boards come with it).
inline bool gerbv_installed() { return std::system("dpkg -s gerbv > /dev/null 2>&1") == 0; }

}  // namespace oracles

// In a test body: skips when gerbv is not installed, fails when it is but its boards are not found.
#define VANTREL_NEED_GERBV_BOARDS()                                                                        \
    do {                                                                                                   \
        if (oracles::gerbv_examples().empty()) {                                                           \
            if (!oracles::gerbv_installed())                                                               \
                GTEST_SKIP() << "gerbv is not installed (scripts/install-deps.sh installs it), and its "   \
                                "example boards with it";                                                  \
            FAIL() << "gerbv is installed, but its example boards are neither in "                         \
                      "/usr/share/doc/gerbv/examples nor in .cache/gerbv: run scripts/install-deps.sh";    \
        }                                                                                                  \
    } while (0)

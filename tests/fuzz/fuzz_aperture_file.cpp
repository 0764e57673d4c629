// libFuzzer target: the aperture-file loader (keyword pass, code lines, table, custom files).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "gerber/apertures.h"
#include "gerber/apfile.h"
#include "gerber/blocks.h"

namespace {

// A plain buffer: it must outlive the exit handler that removes the file.
char g_temp[64];

std::string temp_path() {
    if (!g_temp[0]) {
        std::snprintf(g_temp, sizeof g_temp, "/tmp/%s_XXXXXX", "fuzz_apt");
        int fd = mkstemp(g_temp);
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(g_temp); });
    }
    return g_temp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = temp_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    InitGerberReader();
    InitApertureTable();
    g_apt_scale = size % 2 ? 25.0 : 1.0;
    g_apt_job_dir = "/jobs";
    if (ReadApertureFile(path.c_str()) != 0) std::abort();
    // The keyed run must stay sorted and without gaps.
    int32_t last = INT32_MIN;
    bool ended = false;
    for (int i = kKeyedFirst; i < kApertureRecords; ++i) {
        const Aperture& a = g_aperture_table[static_cast<size_t>(i)];
        if (a.shape == kShapeFree) {
            ended = true;
            continue;
        }
        if (ended || (i > kKeyedFirst && a.key <= last)) std::abort();
        last = a.key;
    }
    if (!IsReaderFormat(AptValue(kAptFormat))) std::abort();
    FreeApertureTable();
    InitApertureTable();
    return 0;
}

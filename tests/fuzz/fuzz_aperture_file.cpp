// libFuzzer target: the aperture-file loader (keyword pass, code lines, table, custom files).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gerber/apertures.h"
#include "gerber/apfile.h"
#include "gerber/blocks.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path;
    if (!fuzzin::write_input("fuzz_apt", data, size, path)) return 0;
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

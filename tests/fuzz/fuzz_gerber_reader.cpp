// libFuzzer target: the block reader over arbitrary bytes, formats, zero modes and byte ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gerber/blocks.h"
#include "gerber/codes.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

const char* const kFormats[] = {"3.4", "2.5", "0.0", "6.3", "2.7", "4.5", "1.1", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Four control bytes: format, zero mode and defaults, and two range splits.
    const uint8_t fmt = data[0], modes = data[1], split1 = data[2], split2 = data[3];
    data += 4;
    size -= 4;
    std::string path;
    if (!fuzzin::write_input("fuzz_gerber", data, size, path)) return 0;

    InitGerberReader();
    (void)SetCoordinateFormat(kFormats[fmt % 8]);
    SetZeroMode(modes % 3);
    SetDefaultAbsolute((modes & 4) ? "off" : "on ");
    SetDefaultQuadrantMode((modes & 8) ? "90" : "360");
    // Up to three images of the file; offsets may fall anywhere, also backwards and past the end.
    const int64_t s = static_cast<int64_t>(size);
    int64_t cut1 = s * split1 / 255;
    int64_t cut2 = (modes & 16) ? s * split2 / 255 : s + split2;  // maybe not rising, maybe past the end
    const int64_t starts[3] = {0, cut1, cut2};
    const int64_t limits[3] = {cut1, cut2, -1};
    long long blocks = 0;
    for (int img = 0; img < 3; ++img) {
        SetContinueFlag(static_cast<int32_t>(starts[img]));
        SetReadLimit(limits[img]);
        if (OpenGerberInput(path.c_str(), 0) != 0) break;
        for (int rc; (rc = ReadGerberBlock()) == 0 && blocks < 10000000;) {
            ++blocks;
            if ((modes & 32) && blocks == 3) {  // a nested image in the middle
                (void)PushReaderState();
                SetContinueFlag(0);
                SetReadLimit(-1);
                if (OpenGerberInput(path.c_str(), 0) == 0) {
                    while (ReadGerberBlock() == 0 && ++blocks < 10000000) {
                    }
                    CloseGerberInput();
                }
                (void)PopReaderState();
            }
        }
        int64_t consumed = 0, total = 0;
        (void)GerberInputProgress(&consumed, &total);
        if (consumed > total && total > 0) std::abort();
        CloseGerberInput();
    }
    SetReadLimit(-1);
    CloseGerberInput();
    InitGerberReader();
    return 0;
}

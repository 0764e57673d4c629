// Block-reader throughput on a generated RS-274D file of 100+ MB: draws, arcs, flashes, long coordinates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gerber/blocks.h"

namespace {

// 100 MiB (100 * 1024 * 1024 = 104857600) plus 4096 bytes; the write loop stops only when the
// running size reaches this, so the file ends at least this large.
constexpr long long kTargetBytes = 104857600LL + 4096;

// Written once per process into a fresh temporary directory, removed at exit.
struct BigFile {
    std::string dir;
    std::string path;
    // Stays 0 unless the file was fully written; the benchmark checks it to tell a failed setup.
    long long size = 0;
    BigFile() {
        // mkdtemp needs a writable buffer; std::string::data() gives one in C++17, and the XXXXXX
        // is replaced in place.
        std::string t = (std::filesystem::temp_directory_path() / "bench_gerber_XXXXXX").string();
        if (!mkdtemp(t.data())) return;
        dir = t;
        path = dir + "/big.gbr";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fputs("G04 generated for the reader benchmark*\r\nG75*\r\nG01*\r\n", f);
        std::string chunk;
        // Fixed seeds for a linear congruential step, so every run writes the same blocks.
        unsigned x = 1234567, y = 7654321;
        for (int i = 0; i < 4096; ++i) {
            char line[160];
            x = x * 1103515245u + 12345u;
            y = y * 1103515245u + 54321u;
            // Both values stay below 99999999, so they always fit the eight digits of %08u.
            const unsigned ax = x % 99999999u, ay = y % 99999999u;
            // i % 8 picks the block: aperture select, move, draw with a negative Y (twice),
            // clockwise arc, numbered draw, flash, or counter-clockwise arc followed by G01.
            switch (i % 8) {
            // 10 + i % 40 selects apertures D10 through D49.
            case 0: std::snprintf(line, sizeof line, "D%d*\r\n", 10 + i % 40); break;
            case 1: std::snprintf(line, sizeof line, "X%08uY%08uD02*\r\n", ax, ay); break;
            case 2: case 3: std::snprintf(line, sizeof line, "X%08uY-%08uD01*\r\n", ax, ay); break;
            case 4: std::snprintf(line, sizeof line, "G02X%uY%uI%uJ-%uD01*\r\n", ax, ay, ax % 50000u, ay % 50000u); break;
            case 5: std::snprintf(line, sizeof line, "G01N%dX%uD01*\r\n", i, ax); break;
            case 6: std::snprintf(line, sizeof line, "X%uY%uD03*\r\n", ax, ay); break;
            default: std::snprintf(line, sizeof line, "G03X+%uY%uI-%uJ%u*\r\nG01*\r\n", ax, ay, ax % 777u, ay % 777u); break;
            }
            chunk += line;
        }
        // The same 4096-line chunk is repeated until the target is reached, so the file is mostly
        // copies of one chunk.
        while (size < kTargetBytes) {
            size += static_cast<long long>(std::fwrite(chunk.data(), 1, chunk.size(), f));
        }
        std::fputs("M02*\r\n", f);
        // 6 is the length of "M02*\r\n".
        size += 6;
        std::fclose(f);
    }
    ~BigFile() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

BigFile& big() {
    static BigFile file;
    return file;
}

void BM_ReadGerberBlocks(benchmark::State& state) {
    BigFile& f = big();
    if (f.size == 0) {
        state.SkipWithError("cannot write the benchmark file");
        return;
    }
    long long blocks = 0;
    for (auto _ : state) {
        // The reader's state is set up again for every pass, so each iteration reads the file from
        // its start.
        InitGerberReader();
        SetZeroMode(1);
        SetContinueFlag(0);
        SetReadLimit(-1);
        if (OpenGerberInput(f.path.c_str(), 0) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        // Reads until ReadGerberBlock returns anything but 0.
        while (ReadGerberBlock() == 0) {
            ++blocks;
            // DoNotOptimize keeps the decoded coordinate alive, so the parse cannot be optimized
            // away.
            benchmark::DoNotOptimize(g_gerber_block.end_x);
        }
        CloseGerberInput();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size);
    // blocks is summed over all iterations; dividing by the iteration count reports the blocks of
    // one pass.
    state.counters["blocks"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
    // kIsRate divides the total by elapsed time, giving decimal megabytes per second.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.size) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
// Wall-clock time and at least two seconds of runs, since a pass is dominated by reading the file.
BENCHMARK(BM_ReadGerberBlocks)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Whole-translation throughput: a generated 100 MB job (traces, arcs, regions, step and repeat, flashes) into a stream; peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gerber/apertures.h"
#include "gerber/blocks.h"
#include "gerber/interp.h"
#include "gerber/translate.h"
#include "run/layers.h"
#include "run/options.h"
#include "run/runlog.h"
#include "run/runstate.h"
#include "stream/writer.h"

namespace {

// 100 MiB; the small job is a tenth, 10485760 bytes.
constexpr long long kBigBytes = 104857600LL;
constexpr long long kSmallBytes = kBigBytes / 10;

// One chunk of the job, repeated up to the size: a repeat at the top, then
// traces that continue, arcs, a region with an arc, flashes, aperture changes.
std::string chunk() {
    std::string c;
    unsigned x = 1234567;
    char line[160];
    // i % 16 picks the line: aperture select, move, three draws, multi-quadrant arc, flash, square
    // region, region with a clockwise arc, then seven more draws.
    for (int i = 0; i < 2048; ++i) {
        x = x * 1103515245u + 12345u;
        // Coordinates from 0 to 899999.
        const int px = static_cast<int>(x % 900000u), py = static_cast<int>((x >> 8) % 900000u);
        switch (i % 16) {
        // 10 + i % 30 selects D10 to D39, exactly the apertures the job's aperture file defines.
        case 0: std::snprintf(line, sizeof line, "D%d*\r\n", 10 + i % 30); break;
        case 1: std::snprintf(line, sizeof line, "X%dY%dD02*\r\n", px, py); break;
        case 2: case 3: case 4: std::snprintf(line, sizeof line, "X%dY%dD01*\r\n", px + i, py); break;
        case 5: std::snprintf(line, sizeof line, "G75*G03X%dY%dI-500J0D01*G01*\r\n", px + i - 1000, py); break;
        case 6: std::snprintf(line, sizeof line, "X%dY%dD03*\r\n", px, py); break;
        case 7:
            std::snprintf(line, sizeof line, "G36*X%dY%dD02*X%dY%dD01*X%dY%dD01*X%dY%dD01*G37*\r\n", px, py,
                          px + 2000, py, px + 2000, py + 2000, px, py + 2000);
            break;
        case 8:
            std::snprintf(line, sizeof line, "G36*X%dY%dD02*X%dY%dD01*G02X%dY%dI1000J0D01*G01X%dY%dD01*G37*\r\n", px, py,
                          px, py + 1000, px + 2000, py + 1000, px, py);
            break;
        default: std::snprintf(line, sizeof line, "X%dY%dD01*\r\n", px, py + i); break;
        }
        c += line;
    }
    return c;
}

struct Job {
    std::string dir;
    long long bytes = 0;
    bool ok = false;
    explicit Job(long long target) {
        std::string t = (std::filesystem::temp_directory_path() / "bench_translate_XXXXXX").string();
        if (!mkdtemp(t.data())) return;
        dir = t;
        // Both files must open; on failure the one that did open is closed and ok stays false.
        std::FILE* f = std::fopen((dir + "/job.gbr").c_str(), "wb");
        std::FILE* a = std::fopen((dir + "/job.apt").c_str(), "wb");
        if (!f || !a) {
            if (f) std::fclose(f);
            if (a) std::fclose(a);
            return;
        }
        std::fputs("APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\n", a);
        // Apertures D10 to D39 with sizes from 0.005 (d = 10) to 0.034 (d = 39).
        for (int d = 10; d < 40; ++d) std::fprintf(a, "D%d 0.0%02d d Round\n", d, d - 5);
        std::fclose(a);
        const std::string c = chunk();
        // fprintf returns the characters written; %% prints one %, so the step-and-repeat header
        // opens the job.
        bytes += static_cast<long long>(std::fprintf(f, "G04 generated*\r\n%%SRX3Y2I1.5J1.0*%%\r\n"));
        while (bytes < target) bytes += static_cast<long long>(std::fwrite(c.data(), 1, c.size(), f));
        bytes += static_cast<long long>(std::fprintf(f, "M02*\r\n"));
        // ok requires a successful close, since buffered bytes are written out by the close.
        ok = std::fclose(f) == 0;
    }
    ~Job() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// The translation of the job as the driver runs it; 0 when it succeeded.
int translate(const Job& job, double* stream_mb) {
    // The job names its files relative to its own directory, so the working directory moves there
    // and is restored at the end.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(job.dir);
    // Every global of the driver is reset, so each iteration translates from the same starting
    // state.
    free_input_list();
    g_job = {};
    g_options = {};
    g_runlog = {};
    g_driver = {};
    FreeCustomQueue();
    g_interp = {};
    g_translate = {};
    g_stream_path = "job.wmk";
    g_options.scan_mode = 0;
    // -100 when the input could not be added or numbered; later steps then do nothing.
    int r = add_input_file("job.gbr") != 0 || number_input_files() != 0 ? -100 : 0;
    InitGerberReader();
    (void)InitApertureTable();
    g_apt_scale = g_scale;
    g_apt_job_dir = ".";
    // -101 when the aperture file cannot be read; the translation does not run.
    if (r == 0 && ReadApertureFile("job.apt") != 0) r = -101;
    std::string error;
    if (r == 0) {
        g_layer_index = 0;
        g_current_gerber = "job.gbr";
        // The first translation runs with layer index 0, before the numbered passes below.
        r = TranslateGerberFile(g_stream_path, g_current_gerber, "1", error);
    }
    // The three passes run in this order; the first failure stops the rest.
    for (int pass : {kPassLimits, kPassPerEntry, kPassFinish}) {
        if (r != 0) break;
        g_layer_index = pass;
        r = TranslateGerberFile(g_stream_path, g_current_gerber, "1", error);
    }
    FreeApertureTable();
    free_input_list();
    std::error_code ec;
    *stream_mb = static_cast<double>(std::filesystem::file_size("job.wmk", ec)) / 1e6;
    std::filesystem::remove("job.wmk", ec);
    std::filesystem::current_path(old);
    return r;
}

// ru_maxrss is the process's peak resident size so far, not its current size.
double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void run(benchmark::State& state, long long size) {
    // A new job is written for each benchmark and removed when run returns.
    Job job(size);
    if (!job.ok) {
        state.SkipWithError("cannot write the job");
        return;
    }
    double stream_mb = 0;
    for (auto _ : state) {
        if (translate(job, &stream_mb) != 0) {
            state.SkipWithError("translation failed");
            return;
        }
    }
    // Bytes of the job times the iterations; the library divides by the time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * job.bytes);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(job.bytes) / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // Peak resident memory of the process so far: the 10 MB job runs first, so
    // an unchanged figure after the 100 MB job shows that memory stays flat.
    state.counters["peak_MB"] = peak_mb();
    // Size of the stream from the last iteration.
    state.counters["stream_MB"] = stream_mb;
}

// The 10 MB job is registered first, so it runs before the 100 MB one.
void BM_Translate10MB(benchmark::State& state) { run(state, kSmallBytes); }
void BM_Translate100MB(benchmark::State& state) { run(state, kBigBytes); }
BENCHMARK(BM_Translate10MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Translate100MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

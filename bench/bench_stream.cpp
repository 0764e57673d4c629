// Throughput of the intermediate stream: writing and reading back a stream of mixed elements of 200 MB and more.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stream/reader.h"
#include "stream/writer.h"

namespace {

// 210 MiB = 220200960 bytes, compared against the running estimate, not the real file size.
constexpr int64_t kTargetBytes = int64_t{210} * 1024 * 1024;
// The pools hold this many x, y pairs, which is also the longest integer path written.
constexpr int kMaxPoints = 20000;

// Makes a temporary directory, changes into it for the benchmark's lifetime, and on destruction
// changes back and removes it.
struct BenchDir {
    std::string dir;
    std::filesystem::path old;
    BenchDir() {
        char tmpl[] = "/tmp/bench_stream_XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        old = std::filesystem::current_path();
        if (!dir.empty()) std::filesystem::current_path(dir);
    }
    ~BenchDir() {
        std::filesystem::current_path(old);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Full path of the stream file inside the temporary directory.
    std::string stream() const { return dir + "/bench.wmk"; }
};

// Point pools, filled once so that the benchmark measures the stream, not the generator.
struct Pools {
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    // ints span -8388608 to 8388607 (24 bits of s minus 2^23); doubles are the same values times
    // 0.001, about ±8388.607.
    Pools() : ints(2 * kMaxPoints), doubles(2 * kMaxPoints) {
        uint32_t s = 12345;
        for (int i = 0; i < 2 * kMaxPoints; ++i) {
            s = s * 1664525u + 1013904223u;
            ints[i] = static_cast<int32_t>(s >> 8) - (1 << 23);
            doubles[i] = ints[i] * 0.001;
        }
    }
};

const Pools& pools() {
    static Pools p;
    return p;
}

// One stream of at least kTargetBytes; its size, or -1.
int64_t write_stream(const std::string& path) {
    const Pools& p = pools();
    // Opening the library comes first; every later Stream call in this function writes into it.
    if (StreamOpenLibrary(path.c_str(), "MM", 0.001) != 0) return -1;
    // Layers 1 to 8, named LAYER0 to LAYER7.
    for (int i = 0; i < 8; ++i)
        if (StreamLayerDef(i + 1, 0, i + 1, "LAYER" + std::to_string(i)) != 0) return -1;
    if (StreamBeginStructure("TOP") != 0) return -1;
    uint32_t s = 777;
    // A linear congruential step; returns (s >> 8) % n, a value in [0, n).
    auto next = [&s](uint32_t n) { s = s * 1103515245u + 12345u; return (s >> 8) % n; };
    int rc = 0;
    int block = 0;
    // Count of nested structures open below TOP.
    int depth = 0;
    // Bytes in every level together (TOP and open blocks are not in the file yet).
    int64_t bytes = 0;
    // rc collects failures by OR, so the first failing call ends the loop and the whole write
    // fails.
    while (rc == 0 && bytes < kTargetBytes) {
        // Nested structures: open up to three deep, close them as the data grows.
        if (next(400) == 0 && depth < 3) {
            rc |= StreamBeginStructure("SR_" + std::to_string(++block));
            ++depth;
        } else if (depth > 0 && next(150) == 0) {
            rc |= StreamEndStructure();
            --depth;
        }
        // Layer 1 to 8, matching the definitions above.
        int layer = static_cast<int>(next(8)) + 1;
        // start is at most 9999, so 2 * start plus twice the longest path of cases 1 to 3 (2 *
        // 303) stays inside the 40000 pool values.
        int start = static_cast<int>(next(kMaxPoints / 2));
        switch (next(8)) {
        case 0: {
            // Paths of 2 to 20000 points, mostly short ones.
            int n = next(50) == 0 ? 2 + static_cast<int>(next(kMaxPoints - 1)) : 2 + static_cast<int>(next(40));
            // Drawn again so that start + n never passes kMaxPoints and the n pairs stay inside
            // the pool.
            start = static_cast<int>(next(kMaxPoints - n + 1));
            rc |= StreamPathInt(&p.ints[2 * start], n, layer, 0, 150, 1, 0, 0, nullptr);
            // Estimated bytes: n = 20000 gives 38 + 160000 + 4 * 2 = 160046.
            bytes += 38 + 8 * n + 4 * (n / 8191);
            break;
        }
        case 1: {
            int n = 2 + static_cast<int>(next(200));
            rc |= StreamPath(&p.doubles[2 * start], n, layer, 0, 0.2, 0, 1, 0);
            bytes += 52 + 8 * n;
            break;
        }
        case 2: {
            int n = 4 + static_cast<int>(next(300));
            rc |= StreamBoundaryInt(&p.ints[2 * start], n, layer, 0, 1, 0, nullptr);
            bytes += 38 + 8 * n;
            break;
        }
        case 3: {
            int n = 4 + static_cast<int>(next(60));
            rc |= StreamBoundary(&p.doubles[2 * start], n, layer, 0, 1, 0);
            bytes += 38 + 8 * n;
            break;
        }
        case 4:
            // A circle centred on one pool pair with radius 0.25.
            rc |= StreamCircle(p.doubles[start], p.doubles[start + 1], 0.25, 0, layer, 0, 0.0);
            bytes += 58;
            break;
        case 5:
            rc |= StreamArc(-30, 60, 90, 1, 0, 0, 1, 0, 0, 1.0, layer, 1, 0.1, 0, 0, nullptr);
            bytes += 106;
            break;
        case 6:
            rc |= StreamSref("FLASH_" + std::to_string(layer), p.doubles[start], p.doubles[start + 1], 1.0, 0, 0,
                             0, 0);
            bytes += 38;
            break;
        default:
            rc |= StreamAref("FLASH_1", p.doubles[start], p.doubles[start + 1], 1.5, 2.5, 3, 4, 1.0, 0, 0, 0, 0);
            bytes += 62;
            break;
        }
    }
    while (rc == 0 && depth-- > 0) rc |= StreamEndStructure();
    if (rc == 0) rc |= StreamEndStructure();
    if (rc == 0) rc |= StreamEndLibrary();
    // A failed write closes everything through StreamCloseAll and reports -1.
    if (rc != 0) {
        StreamCloseAll();
        return -1;
    }
    struct stat st;
    // The reported size is the real file size from stat, not the estimate.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Reads every record up to ENDLIB; the records read, or -1.
int64_t read_stream(const std::string& path, int64_t* checksum) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    // The read buffers are allocated before the descriptor is attached; a failure closes the
    // descriptor here.
    if (StreamAllocReadBuffers() != 0) { ::close(fd); return -1; }
    StreamAttachReader(fd);
    int64_t records = 0;
    int t;
    // A negative type ends the loop as a failure.
    while ((t = StreamReadRecord()) >= 0) {
        ++records;
        // Records of type 0x10 add their last int32 to the checksum, so the read data is used.
        if (t == 0x10) *checksum += g_stream_int32[g_stream_count - 1];
        if (t == 0x04) break;
    }
    StreamFreeReadBuffers();
    ::close(fd);
    // Success only when the loop stopped at type 0x04; a negative return is reported as -1.
    return t == 0x04 ? records : -1;
}

void report(benchmark::State& state, int64_t bytes_per_iteration) {
    state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
    state.counters["MB"] = static_cast<double>(bytes_per_iteration) / 1e6;
    // kIsIterationInvariantRate multiplies by the iteration count and divides by time: megabytes
    // per second.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes_per_iteration) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Every iteration rewrites the same file; the size of the last write is reported.
void BM_StreamWrite(benchmark::State& state) {
    BenchDir dir;
    int64_t size = 0;
    for (auto _ : state) {
        size = write_stream(dir.stream());
        if (size < 0) { state.SkipWithError("stream write failed"); return; }
    }
    report(state, size);
}

void BM_StreamRead(benchmark::State& state) {
    BenchDir dir;
    // Written once, outside the timed loop, so only reading is measured.
    int64_t size = write_stream(dir.stream());
    if (size < 0) { state.SkipWithError("stream write failed"); return; }
    int64_t checksum = 0;
    for (auto _ : state) {
        // The checksum keeps accumulating across iterations.
        if (read_stream(dir.stream(), &checksum) < 0) { state.SkipWithError("stream read failed"); return; }
    }
    benchmark::DoNotOptimize(checksum);
    report(state, size);
}

}  // namespace

// Three fixed iterations timed on the wall clock.
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();

// Throughput of the record player: a record file of 5 million entities played to DXF text.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dxf/play/player.h"
#include "dxf/recfile.h"
#include "services/bfile.h"

namespace {

// Loop count of the fixture, one drawing entity per turn; the polyline turn writes eight records
// (two widths, POLYLINE, four VERTEX, SEQEND), so the file holds more records than this.
constexpr int kEntities = 5'000'000;

// Counts what it is given and keeps nothing: the player's own cost.
struct CountingSink final : DxfSink {
    // Running total of every byte the player hands over, summed by the benchmark after each play.
    int64_t bytes = 0;
    // The current byte count serves as the position of the next write.
    int64_t start() override { return bytes; }
    bool write(const char*, size_t n) override {
        bytes += static_cast<int64_t>(n);
        return true;
    }
    // Nothing is kept, so a patch of earlier bytes has nothing to change and just reports success.
    bool patch(int64_t, const char*, size_t) override { return true; }
};

// Built once per process by fixture(); the record file stays open in file for both benchmarks, and
// an empty dir or a null file marks a failed build.
struct Fixture {
    std::string dir;
    std::string records;
    BFILE* file = nullptr;

    Fixture() {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/bench-dxfplay-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        records = dir + "/bench._T2";
        // Opened for update, and left open after the last write so that the benchmarks play this
        // same handle.
        file = bfopen(records.c_str(), "w+b");
        if (!file) return;
        // A drawing-like mix: circles, arcs, solids, inserts and four-point
        // polylines, with the numbers of a board in millimetres.
        std::string buf;
        // Gathers record bytes and writes them once they pass 1 MiB (1 << 20 = 1048576), so the
        // file sees about one write per megabyte instead of one per record.
        auto put = [&](const DxrRecord& r) {
            buf.append(reinterpret_cast<const char*>(r.data()), r.size());
            if (buf.size() > (1u << 20)) {
                (void)bfwrite(file, buf.data(), static_cast<int>(buf.size()));
                buf.clear();
            }
        };
        // The precision and the TOP layer go ahead of every entity record.
        DxrRecord p(DXR_PRECISION);
        p.i32(4);
        put(p);
        DxrRecord layer(DXR_LAYER);
        layer.name("TOP").i32(1);
        put(layer);
        for (int k = 0; k < kEntities; ++k) {
            // A grid of 1000 columns: k = 1234 gives x = 10 + 234 * 0.127 = 39.718 and y = 5 + 1 *
            // 0.0635 = 5.0635.
            const double x = 10.0 + (k % 1000) * 0.127;
            const double y = 5.0 + (k / 1000) * 0.0635;
            // k % 5 cycles through five kinds, so each kind is written kEntities / 5 = 1,000,000
            // times.
            switch (k % 5) {
                case 0: {
                    DxrRecord r(DXR_CIRCLE);
                    r.f64(x).f64(y).f64(0.3048);
                    put(r);
                    break;
                }
                case 1: {
                    DxrRecord r(DXR_ARC);
                    r.f64(x).f64(y).f64(0.5).f64(12.5).f64(257.25);
                    put(r);
                    break;
                }
                case 2: {
                    DxrRecord r(DXR_SOLID);
                    // Four corners of a 0.2 by 0.1 rectangle.
                    r.f64(x).f64(y).f64(x + 0.2).f64(y).f64(x).f64(y + 0.1).f64(x + 0.2).f64(y + 0.1);
                    put(r);
                    break;
                }
                case 3: {
                    DxrRecord r(DXR_INSERT);
                    r.name("PAD_R12").f64(x).f64(y).f64(1).f64(1).f64(90);
                    put(r);
                    break;
                }
                default: {
                    DxrRecord w(DXR_START_WIDTH);
                    w.f64(0.254);
                    put(w);
                    DxrRecord e(DXR_END_WIDTH);
                    e.f64(0.254);
                    put(e);
                    DxrRecord r(DXR_POLYLINE);
                    r.i32(0);
                    put(r);
                    // Vertex x steps 0, 1.27, 2.54, 3.81 from x, while y alternates between y and
                    // y + 0.635 as v & 1 flips.
                    for (int v = 0; v < 4; ++v) {
                        DxrRecord vx(DXR_VERTEX);
                        vx.f64(x + v * 1.27).f64(y + (v & 1) * 0.635);
                        put(vx);
                    }
                    // The SEQEND closes the polyline that the vertices belong to.
                    put(DxrRecord(DXR_SEQEND));
                }
            }
        }
        (void)bfwrite(file, buf.data(), static_cast<int>(buf.size()));
    }
    // The error_code overload of remove_all keeps a failed clean-up from throwing out of the
    // destructor.
    ~Fixture() {
        if (file) (void)bfclose(file);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// A function-local static: built on the first call, shared by both benchmarks, destroyed at
// process exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Resets the player's globals before every play, so each iteration starts from the same state
// whatever r14 value ran last.
void play_setup(int r14) {
    DxfPlayerReset();
    g_dxf_r14 = r14;
    g_dxf_quiet = 0;  // progress reports stay on, as in a run
}

// The player's formatting alone: text counted, not stored.
void BM_PlayToSink(benchmark::State& state) {
    // A fixture that failed to build skips the benchmark instead of timing an error path.
    Fixture& f = fixture();
    if (!f.file) {
        state.SkipWithError("no record file");
        return;
    }
    int64_t bytes = 0;
    // Each iteration plays the whole record file; the bytes of every play are added up.
    for (auto _ : state) {
        play_setup(static_cast<int>(state.range(0)));
        CountingSink sink;
        if (DxfPlayRecordsTo(f.file, &sink) != 0) state.SkipWithError("play failed");
        // Summed over iterations, so SetBytesProcessed gets the total and the library divides it
        // by the elapsed time.
        bytes += sink.bytes;
    }
    state.SetBytesProcessed(bytes);
    // The entity count is fixed by the fixture, not by the iteration count.
    state.counters["entities"] = kEntities;
}

// Into a DXF file through BFILE, as the output driver plays it.
void BM_PlayToFile(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.file) {
        state.SkipWithError("no record file");
        return;
    }
    // One output name in the fixture's directory, overwritten by every iteration.
    const std::string out_path = f.dir + "/bench.dxf";
    int64_t bytes = 0;
    for (auto _ : state) {
        play_setup(static_cast<int>(state.range(0)));
        // Opened anew each iteration, so each play writes a fresh file instead of appending.
        BFILE* out = bfopen(out_path.c_str(), "wt");
        if (!out) {
            state.SkipWithError("no output file");
            return;
        }
        if (DxfPlayRecords(f.file, out) != 0) state.SkipWithError("play failed");
        // Size taken before the close, while the handle is still valid.
        bytes += bfsize(out);
        (void)bfclose(out);
    }
    // The output is removed once the loop ends; the directory itself goes when the fixture is
    // destroyed.
    std::remove(out_path.c_str());
    state.SetBytesProcessed(bytes);
    state.counters["entities"] = kEntities;
}

// Each benchmark runs once with r14 = 0 and once with r14 = 1, with exactly two iterations because
// one play of millions of entities is already long.
BENCHMARK(BM_PlayToSink)->Arg(0)->Arg(1)->ArgName("r14")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlayToFile)->Arg(0)->Arg(1)->ArgName("r14")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// A file-size limit met while writing (ulimit -f): the stage fails with its status and leaves no temporary file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// One layer of 20000 flashes: its stream holds a temporary part (the top
// structure) and its DXF stage writes more than the stream, so that limits
// between the sizes meet the write of each stage.
std::vector<E2eFile> job_files() {
    std::string gerber = "G90*\nD11*\n";
    for (int i = 0; i < 20000; ++i)
        gerber += "X" + std::to_string(1000 + (i % 200) * 100) + "Y" + std::to_string(1000 + (i / 200) * 100) + "D03*\n";
    gerber += "M02*\n";
    return {{"job.ini", "[General]\nlayers=Top\n\n[Top]\nlayer=TOP,board.gbr\n"},
            {"board.gbr", gerber},
            {"board.apt", "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nD11 0.060000 d Round\n"}};
}

std::vector<std::string> job_options(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"-silent", "-f", "job.ini", "-cfg:board", "-out:board.dxf"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

struct Sizes {
    uintmax_t stream = 0;  // the .wmk file
    uintmax_t later = 0;   // the largest file of the DXF stage: a record file or the DXF
};

// The sizes of a run that keeps its files (-dbgx), under a limit far above them: it succeeds.
Sizes measure() {
    Sizes s;
    char tmpl[] = "/tmp/vantrel-fsize-XXXXXX";
    if (!mkdtemp(tmpl)) return s;
    const fs::path dir = tmpl;
    for (const E2eFile& f : job_files()) std::ofstream(dir / f.name, std::ios::binary) << f.content;
    if (wait_engine(start_engine(dir.string(), job_options({"-dbgx"}), {}, 64LL << 20)) == 0) {
        std::error_code ec;
        s.stream = fs::file_size(dir / "board.wmk", ec);
        for (const char* name : {"board._T0", "board._T1", "board._T2", "board._T3", "board.dxf"}) {
            const uintmax_t n = fs::file_size(dir / name, ec);
            if (!ec) s.later = std::max(s.later, n);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return s;
}

// Each limit fails the write of one stage: the stream (status 254, no DXF; the
// stream file stays as far as it was written, as after any failed translation)
// or the DXF stage (255: no DXF and no stream file). No record file and no
// temporary file is left in either case, and the run does not die by SIGXFSZ.
TEST(E2eFileSizeLimit, AWriteBeyondTheLimitFailsItsStageAndLeavesNoTemporaryFile) {
    const Sizes s = measure();
    ASSERT_GT(s.stream, 65536u) << "the run under a limit far above its files failed";
    ASSERT_GT(s.later, s.stream) << "the DXF stage must write more than the stream for this test";
    struct Row {
        const char* stage;
        long long limit;
        int status;
    };
    const long long stream = static_cast<long long>(s.stream), later = static_cast<long long>(s.later);
    const Row rows[] = {
        {"stream_at_its_start", 4096, 254},
        {"stream_halfway", stream / 2, 254},
        {"stream_at_its_last_byte", stream - 1, 254},
        {"dxf_stage_halfway", (stream + later) / 2, 255},
        {"dxf_stage_at_its_last_byte", later - 1, 255},
    };
    for (const Row& r : rows) {
        E2eCase row{.name = r.stage,
                    .files = job_files(),
                    .options = job_options(),
                    .exit_status = r.status,
                    .present = {"board.log"},
                    .absent = {"board.dxf"},
                    .file_size_limit = r.limit};
        if (r.status == 254) {
            row.log_file = "board.log";
            row.log_texts = {"error: Error occurred in writing file, board.wmk."};
        } else {
            row.absent.push_back("board.wmk");
            row.stderr_texts = {"Error: Error occurred when generating DXF output (13)."};
        }
        E2eResult res = run_e2e(row);
        for (const std::string& m : res.mismatches) ADD_FAILURE() << m << " (limit " << r.limit << ")";
    }
}

}  // namespace

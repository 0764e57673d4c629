// Where the lines of a rewritten copy stand in the user's layer file: the map
// that the rewrite utility writes beside the copy, so that messages name the
// user's file and line rather than the copy's, which is gone after the run.
#pragma once

#include <cstdio>
#include <string>

namespace kelbrun {

inline constexpr char kRewrittenSuffix[] = "_kvelt_rw.rvx";

struct LineMap {
    std::FILE* f = nullptr;
    std::string source;   // the user's file
    long first_pair = 0;  // offset of the first pair in the map
    long long copy = 1, src = 1;  // the pair in force: copy line copy is line src
    long long next_copy = 0, next_src = 0;
    bool has_next = false;

    LineMap() = default;
    LineMap(const LineMap&) = delete;
    LineMap& operator=(const LineMap&) = delete;
    ~LineMap();
};

// Whether a listed file is a copy that the rewrite utility wrote (its name ends in
// kRewrittenSuffix, in either case).
bool rewritten_copy(const std::string& file);

// Opens the map beside a rewritten copy; 0 when there is one, 1 when the copy's
// own lines are to be named.
[[nodiscard]] int open_line_map(LineMap& m, const std::string& copy_path);

// The user's line of a line of the copy. Lines asked for in rising order read the map once.
long long source_line(LineMap& m, long long line);

}  // namespace kelbrun

// The polygon library's four entries, imported from libzolvex.so at start-up.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Returns a handle for the other calls.
using ZolvexInitFn = int (*)();
// Breaks the outlines (int32 x, y pairs; counts in points, both lists closed by
// a null entry) into pieces of at most `limit` points; returns the piece count
// and hands out two arrays that ZolvexRelease_memory gives back.
using WindowBreakFn = int (*)(int32_t** outlines, int32_t* counts, int outline_count, int limit,
                              int32_t*** pieces, int32_t** piece_counts, int mode, int handle);
using ZolvexReleaseFn = void (*)(int32_t** pieces, int32_t* piece_counts, int piece_count);
using ZolvexCloseFn = void (*)(int handle);

struct PolyLib {
    ZolvexInitFn init = nullptr;
    WindowBreakFn window_break = nullptr;
    ZolvexReleaseFn release = nullptr;
    ZolvexCloseFn close = nullptr;
};

// Opens libzolvex.so in `dir` and imports the four entries. 0 when all four
// are there; otherwise 1 and every entry stays unset.
[[nodiscard]] int polylib_load(const std::string& dir);
// The entries in force (all unset before a successful load).
const PolyLib& polylib();
// True when all four entries are set.
bool polylib_ready();
// Tests put their own entries in place; polylib_reset() drops them and closes the library.
void polylib_set(const PolyLib& entries);
void polylib_reset();

}  // namespace platform

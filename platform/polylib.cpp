// Loads the polygon library with dlopen and keeps its entry points.
#include "platform/polylib.h"

#include <dlfcn.h>

#include "platform/siblings.h"

namespace platform {
namespace {

// handle is non-null only after a successful load; entries set through polylib_set have no handle.
struct PolyLibState {
    void* handle = nullptr;
    PolyLib entries;
};
PolyLibState g_state;

template <typename Fn>
Fn lookup(void* lib, const char* name) {
    // dlsym gives null for a missing name, and that null is checked after the four lookups.
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

}  // namespace

int polylib_load(const std::string& dir) {
    // The previous library is closed and its entries cleared first, so a failed load leaves every
    // entry unset.
    polylib_reset();
    std::string path = dir;
    // "lib" becomes "lib/libzolvex.so"; an empty dir gives "/libzolvex.so".
    if (path.empty() || path.back() != '/') path += '/';
    path += kPolygonLibName;
    // RTLD_NOW resolves all of the library's symbols here, so unresolved dependencies fail the
    // load instead of a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return 1;
    PolyLib e;
    e.init = lookup<ZolvexInitFn>(lib, "ZolvexInit_MT");
    e.window_break = lookup<WindowBreakFn>(lib, "WindowBreak");
    e.release = lookup<ZolvexReleaseFn>(lib, "ZolvexRelease_memory");
    e.close = lookup<ZolvexCloseFn>(lib, "ZolvexClose_MT");
    if (!e.init || !e.window_break || !e.release || !e.close) {
        dlclose(lib);
        return 1;
    }
    g_state.handle = lib;
    g_state.entries = e;
    return 0;
}

const PolyLib& polylib() { return g_state.entries; }

bool polylib_ready() {
    const PolyLib& e = g_state.entries;
    return e.init && e.window_break && e.release && e.close;
}

void polylib_set(const PolyLib& entries) { g_state.entries = entries; }

void polylib_reset() {
    if (g_state.handle != nullptr) dlclose(g_state.handle);
    // Clears the handle and the entries, including any set by polylib_set.
    g_state = {};
}

}  // namespace platform

// Pass one's element state, the single-value record writers and the stroke point buffer.
#include "dxf/pass1/element.h"

#include <new>

#include "services/bfile.h"

DxfElementState g_dxf_el;
DxfStrokeBuffer g_dxf_stroke_buf;

int DxfPutInt(BFILE* f, int32_t value) { return dxr_put_i32(f, value); }

int DxfPutDouble(BFILE* f, double value) { return dxr_put_f64(f, value); }

// Frees any earlier buffer first, so a call that fails leaves no buffer and capacity 0.
int32_t* DxfStrokeAlloc(int n) {
    DxfStrokeFree();
    for (;;) {
        if (n > 0) {
            int32_t* p = new (std::nothrow) int32_t[2 * static_cast<size_t>(n)];
            if (p) {
                g_dxf_stroke_buf.points.reset(p);
                g_dxf_stroke_buf.capacity = n;
                return p;
            }
        }
        // For example, n = 230 tries 230, then 214, then 198, and then gives up; the last try may
        // be below 200.
        if (n < 200) return nullptr;
        n -= 16;
    }
}

// Assigning {} releases the array and sets capacity back to 0.
void DxfStrokeFree() { g_dxf_stroke_buf = {}; }

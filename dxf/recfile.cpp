// DXF record files: writers and readers of the record fields.
#include "dxf/recfile.h"

#include <bit>
#include <cstring>

#include "services/bfile.h"

int g_dxf_r14 = 0;

namespace {

// Fields are written and read as raw host bytes, so a big-endian build fails here rather than
// producing files in the wrong byte order.
static_assert(std::endian::native == std::endian::little,
              "record files are little-endian; add byte swaps for this machine");
static_assert(sizeof(double) == 8);

// Short writes give 1, short reads 2, the player's short-read status.
int put_bytes(BFILE* f, const void* p, int n) { return bfwrite(f, p, n) == n ? 0 : 1; }

int get_bytes(BFILE* f, void* p, int n) { return bfread(f, p, n) == n ? 0 : 2; }

}  // namespace

int dxr_put_i32(BFILE* f, int32_t v) { return put_bytes(f, &v, 4); }

int dxr_put_f64(BFILE* f, double v) { return put_bytes(f, &v, 8); }

int dxr_put_name(BFILE* f, const char* text) {
    // Zero-filled first, so the padding and the last byte stay NUL; a null text writes 32 zeros.
    char field[kDxrNameSize] = {};
    std::strncpy(field, text ? text : "", kDxrNameSize - 1);
    return put_bytes(f, field, kDxrNameSize);
}

int dxr_put_string(BFILE* f, const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text) + 1;
    // A length beyond the int range returns 1 before anything is written.
    if (n > 0x7fffffff) return 1;
    return put_bytes(f, text, static_cast<int>(n));
}

DxrRecord& DxrRecord::str(const char* text) {
    if (!text) text = "";
    // A string that does not fit marks the record failed and adds nothing.
    add(text, std::strlen(text) + 1);
    return *this;
}

int DxrRecord::put(BFILE* f) {
    // An overflowed record writes no byte, so the file never receives part of one.
    if (overflow_) return 1;
    return put_bytes(f, buf_.data(), static_cast<int>(n_));
}

int dxr_get_i32(BFILE* f, int32_t& v) { return get_bytes(f, &v, 4); }

int dxr_get_f64(BFILE* f, double& v) { return get_bytes(f, &v, 8); }

int dxr_get_name(BFILE* f, char (&out)[kDxrNameSize]) {
    int st = get_bytes(f, out, kDxrNameSize);
    out[kDxrNameSize - 1] = '\0';  // a field without its NUL is not trusted
    return st;
}

// Region collection: contours gathered point by point, broken by the polygon library, written back.
#include <algorithm>
#include <cstring>

#include "platform/polylib.h"
#include "rewrite/state.h"

namespace {

// Both terms lie within the cap, so the sum cannot wrap.
void place(int64_t v, int64_t* cur) {
    v = std::clamp(v, -kFkValueCap, kFkValueCap);
    *cur = g_fk.coord_mode == 2 ? std::clamp(*cur + v, -kFkValueCap, kFkValueCap) : v;
}

bool fits32(const int64_t* v, size_t n) {
    return std::all_of(v, v + n, [](int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; });
}

// Leading zeros are left out, trailing ones written only where the zero mode asks.
void put_number(std::string& out, char letter, int64_t v, int width) {
    out.push_back(letter);
    if (g_fk.zero_mode == 1)
        fendrak_append_number(out, v, 0, false);
    else
        fendrak_append_number(out, v, width, g_fk.zero_mode != 4);
}

struct LibResult {
    int32_t** pieces = nullptr;
    int32_t* counts = nullptr;
    int n = 0;
    void release() {
        if ((pieces != nullptr || counts != nullptr) && platform::polylib().release != nullptr)
            platform::polylib().release(pieces, counts, std::max(n, 0));
        pieces = nullptr;
        counts = nullptr;
        n = 0;
    }
    // At least one piece and both arrays, each piece with its points.
    bool usable() const {
        if (n < 1 || pieces == nullptr || counts == nullptr) return false;
        for (int i = 0; i < n; ++i)
            if (counts[i] < 0 || (counts[i] > 0 && pieces[i] == nullptr)) return false;
        return true;
    }
};

// Breaks the contour with limits halved from maxpts down to the smallest one.
LibResult break_contour(std::vector<int32_t>& list, int n) {
    LibResult r;
    const platform::PolyLib& lib = platform::polylib();
    if (!platform::polylib_ready()) return r;
    if (g_fk.poly_handle == -1) g_fk.poly_handle = lib.init();
    int limit = g_fk.maxpts;
    for (;;) {
        int32_t* outlines[2] = {list.data(), nullptr};
        int32_t counts[2] = {n, 0};
        r.n = lib.window_break(outlines, counts, 1, limit, &r.pieces, &r.counts, 1, g_fk.poly_handle);
        if (!r.usable()) {
            // Nothing usable came back: the contour is written unbroken.
            r.release();
            return r;
        }
        bool too_big = false;
        for (int i = 0; i < r.n; ++i) too_big = too_big || r.counts[i] > g_fk.maxpts;
        if (!too_big || limit / 2 < kFkMinBreakLimit) return r;
        r.release();
        limit /= 2;
    }
}

}  // namespace

int fendrak_parse_xy(std::vector<int64_t>* list, int* count, int64_t* x, int64_t* y, FendrakXyRead* read) {
    const std::string& r = g_fk.record;
    FendrakXyRead local;
    FendrakXyRead& xy = read != nullptr ? *read : local;
    xy = {};
    bool found = false;
    xy.x_at = r.find('X');
    if (xy.x_at != std::string::npos) {
        xy.x = fendrak_read_value(r, xy.x_at + 1, g_fk.pow_x, &xy.x_end);
        place(xy.x, x);
        found = true;
    }
    xy.y_at = r.find('Y', xy.x_at != std::string::npos ? xy.x_end : 0);
    if (xy.y_at != std::string::npos) {
        xy.y = fendrak_read_value(r, xy.y_at + 1, g_fk.pow_y, &xy.y_end);
        place(xy.y, y);
        found = true;
    }
    if (list == nullptr || count == nullptr || !found) return 0;
    if (*count <= 0) {
        *count = 0;
        list->clear();
    }
    if (*count > kFkPointMax - 2) return -1;
    list->resize(static_cast<size_t>(*count));
    list->push_back(*x);
    list->push_back(*y);
    *count += 2;
    return 0;
}

// The contour is converted to the target format first and broken afterwards:
// the library takes 32-bit points, which the input units of a fine format
// exceed far inside the converter's range.
void fendrak_write_polygon(std::vector<int64_t>& list, int* count, int close) {
    // Its lines come from where the contour began, whichever record ends it.
    struct SourceLine {
        int64_t own = g_fk.src_line;
        SourceLine() { g_fk.src_line = g_fk.contour_line; }
        ~SourceLine() { g_fk.src_line = own; }
    } source_line;
    const int n = std::max(*count, 0) / 2;
    const size_t values = 2 * static_cast<size_t>(n);
    // Converted where it lies: the list is given up with the contour.
    if (g_fk.target > 0) {
        for (size_t k = 0; k < values; ++k) {
            const bool xa = k % 2 == 0;
            list[k] = fendrak_convert(list[k], xa ? g_fk.factor_x : g_fk.factor_y, xa ? g_fk.addend_x : g_fk.addend_y);
            if ((g_fk.fmt_auto && (list[k] > kFkOverflow || list[k] < -kFkOverflow)) || fendrak_beyond_target(list[k])) {
                fendrak_target_overflow();
                return;
            }
        }
    }
    LibResult lib;
    std::vector<int32_t> narrow;
    if (close == 1 && g_fk.maxpts > 0 && n > g_fk.maxpts) {
        if (!fits32(list.data(), values)) {
            fendrak_abandon("region coordinate beyond 32 bits in a region too large to write unbroken.");
            *count = 0;
            return;
        }
        narrow.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(values));
        // While it is broken the contour lives in `narrow` alone: a large
        // region's memory is then the library's input and its pieces.
        list = std::vector<int64_t>();
        list.reserve(kFkPointStart);
        lib = break_contour(narrow, n);
        if (lib.n >= 2) ++g_fk.reasons;
        if (lib.n >= 1) narrow = std::vector<int32_t>();
    }
    struct Piece {
        const int32_t* narrow;  // a piece of the library's or the unbroken contour, or null for the list
        int n;
    };
    std::vector<Piece> pieces;
    if (lib.n >= 1)
        for (int i = 0; i < lib.n; ++i) pieces.push_back({lib.pieces[i], lib.counts[i]});
    else
        pieces.push_back({narrow.empty() ? nullptr : narrow.data(), n});

    if (n == 0 && close == 0) fendrak_emit("G36*\n");  // an arc right after "G36": keep the region whole
    const int wx = g_fk.x_int + g_fk.x_dec;
    const int wy = g_fk.y_int + g_fk.y_dec;
    std::vector<int64_t> piece;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.n < 1) continue;
        if (i > 0 && g_fk.debug_poly) fendrak_emit("G04 XY BREAK XY *\nG04 XY CONTINUE XY *\n");
        if (p.narrow != nullptr) piece.assign(p.narrow, p.narrow + 2 * static_cast<size_t>(p.n));
        const std::vector<int64_t>& pv = p.narrow != nullptr ? piece : list;
        std::string& text = g_fk.outbuf;
        text.assign("G36*\n");
        for (int k = 0; k < p.n; ++k) {
            const int64_t x = pv[2 * static_cast<size_t>(k)];
            const int64_t y = pv[2 * static_cast<size_t>(k) + 1];
            if (k == 0) {
                text += "G01*";
                put_number(text, 'X', x, wx);
                put_number(text, 'Y', y, wy);
                text += "D02*\n";
            } else {
                const int64_t px = pv[2 * static_cast<size_t>(k) - 2];
                const int64_t py = pv[2 * static_cast<size_t>(k) - 1];
                if (x != px) put_number(text, 'X', x, wx);
                if (y != py || x == px) put_number(text, 'Y', y, wy);
                text += k == 1 ? "D01*\n" : "*\n";
            }
            // A large region goes out in parts, not as one text of its size.
            if (text.size() >= kFkOutputBuffer) {
                fendrak_emit(text);
                text.clear();
            }
        }
        if (close == 1) text += "G37*\n";
        fendrak_emit(text);
    }
    lib.release();
    *count = 0;
}

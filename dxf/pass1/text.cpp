// Text layout of pass one: lines, tab stops, shifts, justification and rotation of a TEXT element.
#include "dxf/pass1/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dxf/dxfout.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/recfile.h"
#include "services/numfmt.h"

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kMinRotation = 0.1;  // degrees; below it the offsets are added unrotated

// Shared by the element writer and the block writer. DxfWriteTextElement notes the origin and the
// width tables. DxfWriteTextBlock and layout set the placement. DxfWriteTextPiece reads px, py and
// height, and keeps the attribute count. The noted origin is used by the next block only, which
// clears has_origin.
struct TextState {
    std::array<DxfWidthTable, kDxfTextFonts> tables{};
    bool has_origin = false;
    double ox = 0.0;  // user units
    double oy = 0.0;
    int attribs = 0;  // attributes since the last DXR_ATTRIBS_BEGIN, 0 when none is open

    // Placement of the block being written.
    bool rotate = false;
    double angle_rad = 0.0;
    double bx = 0.0;  // the origin moved by the justification offsets
    double by = 0.0;
    double height = 0.0;
    // Absolute position of the next piece, set by place just before DxfWriteTextPiece reads it.
    double px = 0.0;  // position of the next piece
    double py = 0.0;
};
TextState g_text;

// One run of characters between control characters; text views the block's text buffer, so a Piece
// must not outlive it.
struct Piece {
    std::string_view text;
    double x;  // before rotation, relative to the justified origin
    double y;
};

// The four characters that cut a line into pieces; the line end is handled earlier, by splitting
// the text into lines.
bool is_control(unsigned char c) {
    return c == kDxfTextTab || c == kDxfTextTabStop || c == kDxfTextSuper || c == kDxfTextSub;
}

// Code 0 and codes above count give {0, 0}, so such characters add neither width nor height.
const std::array<int32_t, 2>& cell_of(const DxfWidthTable& t, unsigned char c) {
    static const std::array<int32_t, 2> kNone{0, 0};
    return c >= 1 && c <= t.count ? t.cell[c] : kNone;
}

// DXF keeps one line per value: a caret starts an escape, so a literal one
// is followed by a blank and a control character becomes its caret form.
std::string encode(const char* text, bool upper) {
    // Example: "a^b" with upper gives "A^ B", and code 9 becomes '^' followed by code 73. A null
    // text gives an empty string.
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        if (c == '^') {
            out += "^ ";
        } else if (c < 32) {
            out += '^';
            out += static_cast<char>(c + 64);
        } else {
            out += static_cast<char>(upper && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    return out;
}

// (x, y) turned by the text's angle where it is turned, then moved by (dx, dy).
void turn_and_move(double& x, double& y, double dx, double dy) {
    // Below kMinRotation degrees the offsets are added as they are, even though the record still
    // carries the element's angle.
    if (g_text.rotate) {
        rotate_point(x, y, dx, dy, g_text.angle_rad);
    } else {
        x += dx;
        y += dy;
    }
}

void place(double lx, double ly) {
    // The piece's offset is turned first and then moved by bx, by, which already hold the origin,
    // so every piece turns about the justified origin.
    TextState& s = g_text;
    s.px = lx;
    s.py = ly;
    turn_and_move(s.px, s.py, s.bx, s.by);
}

int put_pieces(const std::vector<Piece>& pieces, int gen, int font) {
    // Empty pieces are dropped before first and last are decided, so those flags, which open and
    // close an attribute sequence, land on pieces that are really written.
    std::vector<const Piece*> kept;
    for (const Piece& p : pieces) {
        if (!p.text.empty()) kept.push_back(&p);
    }
    // Stops at the first failed write and returns 1.
    for (size_t i = 0; i < kept.size(); ++i) {
        place(kept[i]->x, kept[i]->y);
        if (DxfWriteTextPiece(kept[i]->text, gen, font, i == 0, i + 1 == kept.size())) return 1;
    }
    // An attribute sequence that was to end here ends, even without a piece to carry it.
    if (kept.empty() && (g_dxf_el.elflags & 0x20) && g_text.attribs > 0) {
        if (DxrRecord(DXR_ATTRIBS_END).i32(g_text.attribs).put(g_dxf_el.out_file)) return 1;
        g_text.attribs = 0;
    }
    return 0;
}

int layout(std::string_view text, int gen, int hjust, int vjust, int font) {
    // Splits the text into lines, measures them in table units, and scales by height / cell. It
    // then sets the justified origin and cuts each line into pieces at control characters.
    const DxfParamKeys& k = g_dxf_keys;
    const DxfWidthTable& table = g_text.tables[static_cast<size_t>(font)];
    // Without this, a trailing line end would add an empty last line to the height.
    if (!text.empty() && text.back() == kDxfTextLineEnd) text.remove_suffix(1);

    std::vector<std::string_view> lines;
    // "a", line end, "b" gives two lines; an empty text gives one empty line.
    for (size_t at = 0;;) {
        size_t e = text.find(kDxfTextLineEnd, at);
        lines.push_back(text.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
        if (e == std::string_view::npos) break;
        at = e + 1;
    }
    // A zero cell size would put every piece at infinity.
    const double cell = k.shxsiz[static_cast<size_t>(font)] != 0 ? k.shxsiz[static_cast<size_t>(font)] : 1.0;
    std::vector<double> heights(lines.size());
    double wmax = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        wmax = std::max(wmax, DxfTextLineWidth(lines[i], table));
        double h = DxfTextLineHeight(lines[i], table);
        heights[i] = h != 0.0 ? h : cell;
        // Example: heights 10 and 10 with tspc 1.5 give total 10 + 15 = 25.
        total += i == 0 ? heights[i] : k.tspc * heights[i];
    }

    TextState& s = g_text;
    s.height = g_dxf_el.xscale * k.tscale[static_cast<size_t>(font)];
    // sy turns table units into user units; sx adds the width ratio.
    double sy = s.height / cell;
    // Backward text runs to the left: its advances turn round with its offset.
    double sx = s.height * k.tratio / cell * ((gen & 2) ? -1.0 : 1.0);
    double share = hjust == 1 ? 0.5 : hjust == 2 ? 1.0 : 0.0;
    // Moves left by a share of the widest line. Example: wmax 100, sx 0.1 and hjust 1 give dx =
    // -5.
    double dx = -(share * wmax * sx);
    // With vjust 0 the first line ends up at -h0 * sy, so the block hangs below the origin. With
    // vjust 2 the last line's base sits on the origin. Example: total 25 and sy 0.1 give dy -2.5,
    // or -1.25 for vjust 1.
    double dy = -total * sy;
    if (gen & 4) {
        // With bit 4 the lines stack the other way from the origin.
        sy = -sy;
        dy = -dy;
    }
    if (vjust == 2) {
        dy = 0.0;
    } else if (vjust == 1) {
        dy /= 2.0;
    }
    s.bx = dx;
    s.by = dy;
    turn_and_move(s.bx, s.by, s.ox, s.oy);

    std::vector<Piece> pieces;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        const double h = heights[i];
        total -= h;
        // total now holds what lies below this line, so the last line's base works out to 0.
        double base = total * sy;
        const bool sub = line.find(kDxfTextSub) != std::string_view::npos;
        const bool super = line.find(kDxfTextSuper) != std::string_view::npos;
        double d;
        if (!sub) {
            // d is the shift for super- and subscript and is used only when the line holds one of
            // them. Example: tspc 1, h 10, sy 1 and super alone give d = 0.5 * 10 / 2 = 2.5.
            d = super ? (k.tspc / 2.0) * (h / (k.tspc + 1.0)) * sy : h * sy / 2.0;
        } else {
            double q = super ? k.tspc : k.tspc / 2.0;
            d = (k.tspc / 2.0) * (h / (q + 1.0)) * sy;
            // A line with a subscript is raised by d, so the lowered text stays inside the line's
            // height.
            base += d;
        }
        double y = base;
        double advance = 0.0;
        double tab = 0.0;
        bool tab_set = false;
        size_t start = 0;
        double piece_advance = 0.0;
        double piece_y = y;
        for (size_t j = 0; j < line.size(); ++j) {
            unsigned char c = static_cast<unsigned char>(line[j]);
            if (!is_control(c)) {
                advance += cell_of(table, c)[0];
                continue;
            }
            // Each control character closes the piece before it, at the advance and height where
            // that piece began.
            pieces.push_back({line.substr(start, j - start), piece_advance * sx, piece_y});
            if (c == kDxfTextTab) {
                if (tab_set) {
                    // A tab with no stop set only cuts the piece. Otherwise it goes back to the
                    // stop and drops any shift.
                    advance = tab;
                    y = base;
                }
            } else if (c == kDxfTextTabStop) {
                tab = advance;
                tab_set = true;
                y = base;
            } else if (c == kDxfTextSuper) {
                y += d;
            } else {
                y -= d;
            }
            start = j + 1;
            piece_advance = advance;
            piece_y = y;
        }
        pieces.push_back({line.substr(start), piece_advance * sx, piece_y});
        // Together with the next line's own h, this takes off tspc times that line's height,
        // matching the sum made above.
        if (i + 1 < lines.size()) total -= (k.tspc - 1.0) * heights[i + 1];
    }
    return put_pieces(pieces, gen, font);
}

}  // namespace

int DxfWriteTextElement() {
    DxfElementState& el = g_dxf_el;
    // n counts the values given, capped at the buffer.
    const int n = std::min<int>(el.xy_count, static_cast<int>(el.xy.size()));
    if (el.element == DXF_EL_TEXT) {
        // Only the first XY of a TEXT is kept until a block uses it.
        if (!g_text.has_origin && n >= 2) {
            g_text.ox = dxf_uu(el.xy[0]);
            g_text.oy = dxf_uu(el.xy[1]);
            g_text.has_origin = true;
        }
    } else if (el.element == DXF_EL_FONT_WIDTHS && n >= 2) {
        const int32_t* v = el.xy.data();
        // A font outside 0 to kDxfTextFonts - 1 is skipped and still returns 0.
        if (v[0] < 0 || v[0] >= kDxfTextFonts) return 0;
        DxfWidthTable& t = g_text.tables[static_cast<size_t>(v[0])];
        // Cleared first, so no cell of an older table for this font remains.
        t = {};
        t.present = true;
        // Pair k sits at 2k and 2k + 1: a count beyond the values given is cut to them.
        t.count = std::clamp(v[1], 0, (n - 2) / 2);
        // c < kDxfTextCodes keeps the writes inside cell even for a larger count.
        for (int c = 1; c <= t.count && c < kDxfTextCodes; ++c) {
            t.cell[static_cast<size_t>(c)] = {v[2 * c], v[2 * c + 1]};
        }
    }
    return 0;
}

double DxfTextLineWidth(std::string_view line, const DxfWidthTable& table) {
    // A tab goes back to the stop, so the width is the longest stretch and not the sum. Example: a
    // and b of width 5, a stop, c, a tab, then d: sums run 10, 15, back to 10, then 15, giving 15.
    double sum = 0.0;
    double widest = 0.0;
    double tab = 0.0;
    bool tab_set = false;
    for (char ch : line) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == kDxfTextTabStop) {
            tab = sum;
            tab_set = true;
        } else if (c == kDxfTextTab) {
            if (tab_set) {
                widest = std::max(widest, sum);
                sum = tab;
            }
        } else if (!is_control(c)) {
            sum += cell_of(table, c)[0];
        }
    }
    return std::max(widest, sum);
}

double DxfTextLineHeight(std::string_view line, const DxfWidthTable& table) {
    double h = 0.0;
    bool super = false;
    bool sub = false;
    for (char ch : line) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == kDxfTextSuper) super = true;
        else if (c == kDxfTextSub) sub = true;
        else if (!is_control(c)) h = std::max(h, static_cast<double>(cell_of(table, c)[1]));
    }
    // Room for shifts. Example: h 10 with tspc 1.5 gives 17 with super alone and 25 with both.
    const double tspc = g_dxf_keys.tspc;
    if (super && sub) return h + std::trunc(h * tspc);
    if (super || sub) return h + std::trunc(h * tspc / 2.0);
    return h;
}

int DxfWriteTextBlock(int mirror, int hjust, int vjust, int font) {
    TextState& s = g_text;
    if (font < 0 || font >= kDxfTextFonts) font = 0;
    // STRANS bit 0x8000 gives gen 4 and bit 0x4000 gives gen 2.
    const int gen = ((mirror & 0x8000) ? 4 : 0) + ((mirror & 0x4000) ? 2 : 0);
    const char* buf = g_dxf_files.text_buf ? g_dxf_files.text_buf : "";
    std::string_view text(buf, strnlen(buf, kDxfTextBufSize));
    // Without a noted origin the block starts at 0, 0; clearing the flag lets the next TEXT
    // element note a new one.
    if (!s.has_origin) s.ox = s.oy = 0.0;
    s.has_origin = false;
    const double angle = g_dxf_el.angle;
    s.rotate = std::fabs(angle) >= kMinRotation;
    s.angle_rad = angle * kDegToRad;

    // Without a width table there are no lines or justification: the whole text is one piece at
    // the origin.
    if (!s.tables[static_cast<size_t>(font)].present) {
        s.height = g_dxf_el.xscale;
        s.bx = s.ox;
        s.by = s.oy;
        return put_pieces({{text, 0.0, 0.0}}, gen, font);
    }
    return layout(text, gen, hjust, vjust, font);
}

int DxfWriteTextPiece(std::string_view text, int gen, int font, int first, int last) {
    if (text.empty()) return 0;
    if (font < 0 || font >= kDxfTextFonts) font = 0;
    DxfElementState& el = g_dxf_el;
    const DxfParamKeys& k = g_dxf_keys;
    BFILE* f = el.out_file;
    TextState& s = g_text;
    const std::string piece(text);
    // The tag is tagstr when it is not empty, otherwise the piece; either way it is upper-cased.
    const std::string tag = encode(k.tagstr[0] ? k.tagstr : piece.c_str(), true);
    const int flags = el.elflags;

    DxrRecord r(DXR_TEXT);
    // Bits 0x60 or an open sequence give ATTRIB; otherwise bits 0x81 give ATTDEF, after a block
    // flags record of 2; otherwise TEXT.
    if ((flags & 0x60) || s.attribs > 0) {
        // Bit 0x40 on the first piece restarts the count at 1; the other pieces add to it, capped
        // at INT32_MAX.
        if ((flags & 0x40) && first) {
            s.attribs = 1;
            if (DxrRecord(DXR_ATTRIBS_BEGIN).i32(1).put(f)) return 1;
        } else if (s.attribs < INT32_MAX) {
            ++s.attribs;
        }
        r = DxrRecord(DXR_ATTRIB);
        r.str(tag.c_str()).i32(k.attflag + (flags & 1));
    } else if (flags & 0x81) {
        if (DxrRecord(DXR_BLOCK_FLAGS).i32(2).put(f)) return 1;
        r = DxrRecord(DXR_ATTDEF);
        r.str(encode(piece.c_str(), false).c_str()).str(tag.c_str()).i32((flags & 1) + ((flags & 0x80) ? k.attflag : 0));
    }
    // The order that text_body on the player side reads: six numbers, the text, the style, gen and
    // a justification of 0, so no alignment point follows.
    r.f64(s.px).f64(s.py).f64(s.height).f64(el.angle).f64(k.tratio).f64(k.tslant);
    r.str(encode(piece.c_str(), false).c_str()).name(k.style[static_cast<size_t>(font)]).i32(gen).i32(0);
    if (r.put(f)) return 1;
    // Bit 0x20 on the last piece closes the sequence with its count.
    if ((flags & 0x20) && last) {
        if (DxrRecord(DXR_ATTRIBS_END).i32(s.attribs).put(f)) return 1;
        s.attribs = 0;
    }
    return 0;
}

int DxfPutText(BFILE* f, const char* text) { return dxr_put_string(f, encode(text, false).c_str()); }

int DxfPutTag(BFILE* f, const char* text) { return dxr_put_string(f, encode(text, true).c_str()); }

void DxfSetFontFile(int font, const char* file) {
    if (font < 0 || font >= kDxfTextFonts) return;
    char* dest = g_dxf_keys.font[font];
    if (g_dxf_keys.ptype != 0 || !file) {
        dest[0] = '\0';
        return;
    }
    // strncpy writes no NUL when it cuts the name, hence the line after it.
    std::strncpy(dest, file, kDxfFontFileSize - 1);
    dest[kDxfFontFileSize - 1] = '\0';
}

void DxfTextResetAttributes() { g_text.attribs = 0; }

void DxfTextReset() { g_text = {}; }

const DxfWidthTable* DxfTextWidthTable(int font) {
    return font >= 0 && font < kDxfTextFonts ? &g_text.tables[static_cast<size_t>(font)] : nullptr;
}

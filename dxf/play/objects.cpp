// Objects and groups: the root dictionary, ACAD_GROUP and the GROUP objects from ._T3.
#include <cstdio>
#include <cstring>

#include "dxf/play/lines.h"
#include "dxf/play/player.h"
#include "dxf/play/state.h"
#include "services/bfile.h"

namespace dxfplay {
namespace {

// Appends to the group file behind whatever was read from it last.
bool group_put(const void* data, int n) {
    BFILE* f = g_dxf_group_file;
    if (bfseek(f, 0, 2) != 0) return false;
    return bfwrite(f, data, n) == n;
}

bool group_put_i32(int32_t v) { return group_put(&v, 4); }

// Reads one string of a group record into buf (cut to 511, rest skipped): its
// length, or -1 at the end of the record file.
int read_group_string(BFILE* rec, char (&buf)[kStringPiece]) {
    int r = DxfReadString(buf, kStringPiece, rec);
    // A result of kStringPiece means the string did not end inside the buffer. DxfReadString has
    // already ended buf with a NUL after kStringPiece - 1 bytes, so the rest of the string is
    // skipped to keep the record stream aligned.
    if (r == kStringPiece) {
        if (DxfSkipString(rec) != kDxfPlayOk) return -1;
        return kStringPiece - 1;
    }
    return r;
}

// Reads a count, then the name when the count is at least 1 and also the description when it is 2.
// With a group file it takes a fresh handle and appends tag -1 with the name and tag -2 with the
// description, each as a length plus NUL-ended bytes, then the handle. Member handles follow from
// group_note_member until play_group_end writes 0.
int play_group_begin(BFILE* rec) {
    PlayState& s = g_play;
    int32_t n;
    if (rd_i32(rec, n)) return kDxfPlayShortRead;
    char name[kStringPiece] = "", desc[kStringPiece] = "";
    int name_len = -1, desc_len = -1;
    if (n >= 1 && (name_len = read_group_string(rec, name)) < 0) return kDxfPlayShortRead;
    if (n == 2 && (desc_len = read_group_string(rec, desc)) < 0) return kDxfPlayShortRead;
    // The strings are read before this return, so the record stream stays in step even when no
    // group file collects them.
    if (!g_dxf_group_file) return kDxfPlayOk;
    s.group_handle = s.next_handle;
    // The counter stops at INT32_MAX instead of wrapping, so any later objects would share that
    // handle.
    if (s.next_handle < INT32_MAX) ++s.next_handle;
    // group_count tells play_groups how many group heads to read back.
    ++s.group_count;
    bool ok = true;
    if (name_len >= 0) {
        // The stored length counts the NUL, so it lies in 1 to kStringPiece, the range
        // read_group_head accepts.
        ok = ok && group_put_i32(-1) && group_put_i32(name_len + 1) && group_put(name, name_len + 1);
    }
    if (desc_len >= 0) {
        ok = ok && group_put_i32(-2) && group_put_i32(desc_len + 1) && group_put(desc, desc_len + 1);
    }
    ok = ok && group_put_i32(s.group_handle);
    return ok ? kDxfPlayOk : kDxfPlayShortWrite;
}

int play_group_end(BFILE* rec) {
    int32_t ignored;
    if (rd_i32(rec, ignored)) return kDxfPlayShortRead;
    // group_handle is 0 when no group is open, so an end without a begin writes nothing. Clearing
    // it makes a second end a no-op; the payload word is consumed either way.
    if (g_play.group_handle == 0) return kDxfPlayOk;
    g_play.group_handle = 0;
    if (!g_dxf_group_file) return kDxfPlayOk;
    return group_put_i32(0) ? kDxfPlayOk : kDxfPlayShortWrite;
}

// DxfEmitRootDictionary.
int play_dictionary(BFILE* rec) {
    PlayState& s = g_play;
    int32_t n;
    if (rd_i32(rec, n)) return kDxfPlayShortRead;
    pair_lit(0, "DICTIONARY");
    pair_hex(5, kHandleRootDictionary);
    pair_lit(330, "0");
    pair_lit(100, "AcDbDictionary");
    const int32_t noted = s.next_handle;
    for (int32_t k = 0; k < n; ++k) {
        int32_t kind;
        if (rd_i32(rec, kind)) return kDxfPlayShortRead;
        if (kind == 0) {
            pair_lit(3, "ACAD_GROUP");
            pair_hex(350, s.next_handle);
            if (s.next_handle < INT32_MAX) ++s.next_handle;
        }
    }
    s.group_dict_handle = noted;
    return kDxfPlayOk;
}

struct GroupHead {
    char name[kStringPiece] = "";
    char desc[kStringPiece] = "";
    bool named = false;
    int32_t handle = 0;
};

// Reads the group file directly, not through the record buffer that rd_i32 uses.
int read_i32(BFILE* f, int32_t& v) { return bfread(f, &v, 4) == 4 ? kDxfPlayOk : kDxfPlayShortRead; }

// The optional name and description of one group, then its handle.
int read_group_head(BFILE* f, GroupHead& g) {
    g = {};
    int32_t v;
    if (read_i32(f, v)) return kDxfPlayShortRead;
    for (int32_t tag = -1; tag >= -2; --tag) {
        if (v != tag) continue;
        int32_t len;
        if (read_i32(f, len) || len < 1 || len > kStringPiece) return kDxfPlayShortRead;
        char* into = tag == -1 ? g.name : g.desc;
        if (bfread(f, into, len) != len) return kDxfPlayShortRead;
        // Forces an end even when the stored bytes lack a NUL.
        into[len - 1] = '\0';
        if (tag == -1) g.named = true;
        if (read_i32(f, v)) return kDxfPlayShortRead;
    }
    g.handle = v;
    return kDxfPlayOk;
}

// DxfEmitGroups.
int play_groups() {
    PlayState& s = g_play;
    pair_lit(0, "DICTIONARY");
    pair_hex(5, s.group_dict_handle);
    pair_lit(102, "{ACAD_REACTORS");
    pair_hex(330, kHandleRootDictionary);
    pair_lit(102, "}");
    pair_hex(330, kHandleRootDictionary);
    pair_lit(100, "AcDbDictionary");
    BFILE* f = g_dxf_group_file;
    int unpolled = 0;
    if (f) {
        for (int pass = 0; pass < 2; ++pass) {
            if (bfrewind(f) != 0) return kDxfPlayShortWrite;
            for (int32_t i = 1; i <= s.group_count; ++i) {
                GroupHead g;
                if (read_group_head(f, g)) return kDxfPlayShortRead;
                if (g.handle != 0 && pass == 0) {
                    char anon[24];
                    // An unnamed group is listed as *A followed by its 1-based position in the
                    // file; the third group becomes *A3.
                    std::snprintf(anon, sizeof anon, "*A%d", i);
                    pair_text(3, g.named ? g.name : anon);
                    pair_hex(350, g.handle);
                }
                if (g.handle != 0 && pass == 1) {
                    pair_lit(0, "GROUP");
                    pair_hex(5, g.handle);
                    pair_lit(102, "{ACAD_REACTORS");
                    pair_hex(330, s.group_dict_handle);
                    pair_lit(102, "}");
                    pair_hex(330, s.group_dict_handle);
                    pair_lit(100, "AcDbGroup");
                    pair_text(300, g.desc);
                    pair_int(70, g.named ? 0 : 1);
                    pair_int(71, 1);
                }
                for (;;) {
                    int32_t member;
                    if (read_i32(f, member)) return kDxfPlayShortRead;
                    if (member == 0) break;
                    if (DxfCancelled(unpolled)) return kDxfPlayCancelled;
                    if (g.handle != 0 && pass == 1) pair_hex(340, member);
                }
            }
        }
    }
    ++s.group_dict_handle;
    return kDxfPlayOk;
}

}  // namespace

// Adds one member handle to the list opened by the last play_group_begin. The write's result is
// discarded, and the call does not check that a group is open.
void group_note_member(int32_t handle) {
    if (g_dxf_group_file) (void)group_put_i32(handle);
}

int play_object(BFILE* rec, int32_t op) {
    switch (op) {
        case DXR_GROUP_BEGIN: return play_group_begin(rec);
        case DXR_GROUP_END: return play_group_end(rec);
        case DXR_DICTIONARY: return play_dictionary(rec);
        case DXR_GROUPS: return play_groups();
        default: return kDxfPlayUnsupported;
    }
}

}  // namespace dxfplay

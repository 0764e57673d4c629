// DXF output driver: DXFOUT opens the files, runs pass one, plays the record files and cleans up.
#include "dxf/dxfout.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "dxf/pass1/dispatch.h"
#include "dxf/pass1/element.h"
#include "dxf/pass1/paramkeys.h"
#include "dxf/pass1/structs.h"
#include "dxf/pass1/text.h"
#include "dxf/play/player.h"
#include "platform/files.h"
#include "run/options.h"
#include "run/progress.h"
#include "services/bfile.h"
#include "services/paths.h"
#include "stream/reader.h"

DxfOutState g_dxf_opts;
DxfFiles g_dxf_files;

namespace {

constexpr std::array<const char*, kDxfRecordFiles> kRecordSuffixes{"._T0", "._T1", "._T2", "._T3"};

template <size_t N>
void copy_cut(char (&dst)[N], const char* src) {
    dxf_copy_cut(dst, src, N);
}

std::string record_name(int i) { return change_ext(g_dxf_opts.out_path, kRecordSuffixes[i]); }

void remove_if_there(const std::string& path) {
    if (!path.empty() && file_exists(path)) (void)std::remove(path.c_str());
}

void close_file(BFILE*& f) {
    if (f) (void)bfclose(f);
    f = nullptr;
}

// An earlier drawing that a replacing open would refuse (a read-only file, a
// directory, a name we may not write) is refused here too.
bool target_refused(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    return replace_refused(path, st);
}

// The DXF is complete and closed: it takes the target's name; 0 or 13.
int put_in_place(int result) {
    DxfFiles& f = g_dxf_files;
    if (f.dxf_temp.empty()) return result;
    if (result == 0 && platform::rename_file(f.dxf_temp.c_str(), g_dxf_opts.out_path.c_str()) != 0) result = 13;
    if (result != 0) (void)std::remove(f.dxf_temp.c_str());
    f.dxf_temp.clear();
    return result;
}

}  // namespace

void DxfSetOption(const char* arg) {
    if (!arg || arg[0] != '-') return;
    switch (arg[1]) {
    case 'c':
        if (arg[2] == 'i' && arg[3] == 'r') g_dxf_opts.cir_plus = arg[4] == '+' ? 1 : 0;
        break;
    case 'r':
        if (arg[2] == 'm') g_dxf_opts.remove_input = 1;
        break;
    case 't': copy_cut(g_dxf_opts.top_name, arg + 2); break;
    default: break;
    }
}

void DxfSetOptions(int argc, const char* const* argv) {
    g_dxf_opts = {};
    g_dxf_keys.instlay[0] = '\0';
    g_dxf_keys.instlay_text.clear();
    g_dxf_keys.tagstr[0] = '\0';
    DxfTextResetAttributes();
    for (int i = 0; i < argc && argv; ++i) {
        if (argv[i] && argv[i][0] == '-') DxfSetOption(argv[i]);
    }
}

int DxfOpenFiles() {
    DxfFiles& f = g_dxf_files;
    f = {};
    DxfXrefAbortAll();
    // Read only: a mode that creates the file would turn a missing stream into an empty one.
    f.stream = bfopen(g_dxf_opts.in_path.c_str(), "rb");
    if (!f.stream) return 2;
    // The user's earlier drawing stays whole until the new one is complete.
    if (!target_refused(g_dxf_opts.out_path)) f.dxf = bfopen_temp_beside(g_dxf_opts.out_path, f.dxf_temp);
    if (!f.dxf) {
        close_file(f.stream);
        return 13;
    }
    bool ok = true;
    for (int i = 0; i < kDxfRecordFiles; ++i) {
        f.rec[i] = bfopen_own(record_name(i).c_str(), "w+b");
        ok = ok && f.rec[i];
        if (f.rec[i]) (void)bfbuffer_writes(f.rec[i]);  // records are small: gather them
    }
    f.text_buf = new (std::nothrow) char[kDxfTextBufSize];
    if (ok && f.text_buf) {
        f.text_buf[0] = '\0';
        return 0;
    }
    for (int i = 0; i < kDxfRecordFiles; ++i) {
        if (f.rec[i]) {
            close_file(f.rec[i]);
            remove_if_there(record_name(i));
        }
    }
    delete[] f.text_buf;
    f.text_buf = nullptr;
    close_file(f.dxf);
    close_file(f.stream);
    return put_in_place(13);
}

int DxfCloseFiles(int result) {
    DxfFiles& f = g_dxf_files;
    // A nested output still open failed with the pass: its files go first.
    DxfXrefAbortAll();
    delete[] f.text_buf;
    f.text_buf = nullptr;
    for (int i = kDxfRecordFiles - 1; i >= 0; --i) close_file(f.rec[i]);
    // A failed close may have lost bytes of the drawing.
    if (f.dxf && bfclose(f.dxf) != 0 && result == 0) result = 13;
    f.dxf = nullptr;
    close_file(f.stream);
    g_dxf_group_file = nullptr;
    if (g_debug_level == 0) {
        for (int i = 0; i < kDxfRecordFiles; ++i) remove_if_there(record_name(i));
    }
    if (g_dxf_opts.remove_input) remove_if_there(g_dxf_opts.in_path);
    return put_in_place(result);
}

int DXFOUT(const char* dxf_path, const char* stream_path, const char* top_name) {
    g_dxf_opts.out_path = dxf_path ? dxf_path : "";
    g_dxf_opts.in_path = stream_path ? stream_path : "";
    copy_cut(g_dxf_opts.top_name, top_name);
    g_dxf_opts.renamed_layers.clear();
    g_dxf_quiet = 0;
    g_dxf_progress = progress_show;
    g_dxf_poll = [] { return progress_show(nullptr, nullptr, nullptr); };

    int r = DxfOpenFiles();
    if (r != 0) return r;
    DxfPlayerReset();
    if (StreamAllocReadBuffers() != 0) return DxfCloseFiles(12);
    StreamAttachReader(bfileno(g_dxf_files.stream));
    if (!DxfStrokeAlloc(5000)) {
        StreamFreeReadBuffers();
        return DxfCloseFiles(12);
    }

    DxfLayerFreeAll();
    int pass = DxfTranslatePass();
    if (pass == 0) {
        try {
            g_dxf_opts.renamed_layers = DxfLayerRenames();
        } catch (const std::bad_alloc&) {
            pass = 1;
        }
    }
    DxfLayerFreeAll();
    g_dxf_tools = {};
    DxfStrokeFree();
    StreamFreeReadBuffers();
    if (pass != 0) return DxfCloseFiles(13);

    g_dxf_quiet = 0;
    g_dxf_group_file = g_dxf_files.rec[3];
    for (int i = 0; i < 3; ++i) {
        if (DxfPlayRecords(g_dxf_files.rec[i], g_dxf_files.dxf) != 0) return DxfCloseFiles(13);
    }
    return DxfCloseFiles(0);
}

int DxfOutWithPathType(const char* dxf_path, const char* stream_path, const char* top_name, int path_type) {
    static constexpr std::array<int, 8> kFillOn{1, 1, 1, 1, 0, 0, 0, 0};
    g_dxf_keys.ptype = path_type;
    if (path_type >= 0 && path_type < static_cast<int>(kFillOn.size())) g_dxf_keys.fillon = kFillOn[path_type];
    return DXFOUT(dxf_path, stream_path, top_name);
}

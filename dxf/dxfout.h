// DXF output driver: options, pass one, the plays of the record files, clean-up.
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

struct BFILE;

inline constexpr int kDxfTopNameSize = 34;   // top name up to 33 characters
inline constexpr int kDxfTextBufSize = 8194;
inline constexpr int kDxfRecordFiles = 4;

struct DxfOutState {
    std::string in_path;   // never cut: a cut path would name another file
    std::string out_path;
    char top_name[kDxfTopNameSize] = "";
    int cir_plus = 1;      // circles may become CIRCLE entities
    int remove_input = 0;  // -rm: delete the intermediate file at the end
    // What DXFOUT drew under another DXF layer name than the job layer's own
    // reads as: {job layer name, DXF name}, for the run to tell.
    std::vector<std::pair<std::string, std::string>> renamed_layers;
};
extern DxfOutState g_dxf_opts;

// Files of one conversion, from DxfOpenFiles to DxfCloseFiles.
struct DxfFiles {
    BFILE* stream = nullptr;
    BFILE* dxf = nullptr;
    std::string dxf_temp;  // the DXF is written here and renamed over the target at the end
    std::array<BFILE*, kDxfRecordFiles> rec{};  // ._T0 header and tables, ._T1 blocks, ._T2 entities, ._T3 groups
    char* text_buf = nullptr;                   // kDxfTextBufSize bytes: the string of a text element
};
extern DxfFiles g_dxf_files;

void DxfSetOptions(int argc, const char* const* argv);
void DxfSetOption(const char* arg);
// 0 success, 2 the intermediate file does not open, 12 out of memory, 13 any other failure.
[[nodiscard]] int DXFOUT(const char* dxf_path, const char* stream_path, const char* top_name);
// Sets $PTYPE and FILLON from a path type 0 to 7, then DXFOUT.
[[nodiscard]] int DxfOutWithPathType(const char* dxf_path, const char* stream_path, const char* top_name,
                                     int path_type);
[[nodiscard]] int DxfOpenFiles();
int DxfCloseFiles(int result);

// Per-file translation: the entry point of the Gerber side, the unit factors, rotation, extents, scan report.
#pragma once
#include <cfloat>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

struct Extents {
    double min_x, min_y, max_x, max_y;
};

// Path block: the path buffer, then the copy area of step and repeat.
inline constexpr int kPathBlockInts = 1000000;

struct TranslateState {
    double file_to_db = 10.0;    // database units per file unit
    double file_to_user = 1.0;   // user units per file unit
    int rotation_class = 1;      // -1 a quarter turn, 1 a half or no turn, 0 any other angle
    double rotation_sin = 0.0;
    double rotation_cos = 1.0;
    int rotation_held = 0;       // 1 while a repeat structure is written: its reference turns it
    int held_tool_offset = 0;    // from a tool number to its unswapped twin, drawn in a turned structure
    Extents extents{};           // the run's box, user units after rotation
    Extents file_extents{};      // the box of the entry being translated
    // The run's box of what is drawn, user units after rotation; empty until the first entry.
    Extents drawn{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    std::string stream_path_saved;
    std::unique_ptr<int32_t[]> path_block;
    int32_t* path_copy = nullptr;  // second half of the path block
    // The scan report being written, under a temporary name beside "gbrscan.scn".
    struct ScanCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, ScanCloser> scan_file;
    std::string scan_temp;
};

// Reset by assignment: g_translate = {};
extern TranslateState g_translate;

inline double& g_file_to_db = g_translate.file_to_db;
inline double& g_file_to_user = g_translate.file_to_user;
inline int& g_rotation_class = g_translate.rotation_class;
inline double& g_rotation_sin = g_translate.rotation_sin;
inline double& g_rotation_cos = g_translate.rotation_cos;
inline Extents& g_extents = g_translate.extents;
inline Extents& g_file_extents = g_translate.file_extents;
inline Extents& g_drawn_extents = g_translate.drawn;
inline std::string& g_stream_path_saved = g_translate.stream_path_saved;
inline int32_t*& g_path_copy = g_translate.path_copy;

inline constexpr const char* kScanReportName = "gbrscan.scn";
// Ends the scan report of the run: keep puts the complete report in place of
// the earlier one; otherwise (a failed or cancelled run) it is dropped and the
// earlier one stays. 0, or ERR_WRITE when it could not be completed.
[[nodiscard]] int ScanReportEnd(bool keep);

// One input entry (g_layer_index >= 0) or a closing pass (-2, -3, -4).
// 0; -1 cancelled; 1, 2, 3 the reader's open failures; 11; 21 a stream write failed.
[[nodiscard]] int TranslateGerberFile(const std::string& stream_path, const std::string& gerber_path,
                                      const std::string& layer_text, std::string& error_name);
// InterpretGerber at (0, 0) with orientation 0.
[[nodiscard]] int InterpretGerberFile(const char* layer_text);
// The flash block name of an aperture key (main slot index or keyed record's key), the same
// for the whole run; custom_name, when given and not empty, replaces the "F_..." base.
// The name stays in the run's name table until the aperture table is reset.
[[nodiscard]] const std::string& MakeFlashBlockName(int32_t key, const char* custom_name);

// Sets the minima to the largest double and the maxima to its negative.
void ResetExtents(Extents* e);
// Rotates (x, y) about the origin by the global rotation (not while it is held).
void RotateGlobal(double* x, double* y);
// Rotates (x, y) by the global rotation, held or not.
void RotateAlways(double* x, double* y);
// Holds the global rotation (RotateGlobal leaves points as they are) or gives it back.
void HoldRotation(int held);
// The angle a reference into the current structure carries for the global rotation: 0, or,
// while the rotation is held, minus the rotation (the block itself is turned already).
[[nodiscard]] double HeldRotationAngle();
// True when references can carry the global rotation (their writer keeps the angle).
[[nodiscard]] bool RotationCarried();
// The rotation class of an angle in degrees.
[[nodiscard]] int RotationClass(double degrees);
// The reader's zero mode from the aperture file's zero field.
void RestoreZeroMode();

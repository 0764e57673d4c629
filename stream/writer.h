// Stream writer: everything the Gerber side calls to write the intermediate stream.
#pragma once
#include <cstdint>
#include <ctime>
#include <string_view>

#include "stream/format.h"

// Results of every writer: 0 done, 1 failed (a file, a buffer or a write), and
// 2 from the reference writers: done with a cut name or a replaced magnification.
inline constexpr int kStreamOk = 0;
inline constexpr int kStreamFailed = 1;
inline constexpr int kStreamWarning = 2;

// Mode word, set directly by the Gerber side too. Bit 0: structures are inline
// (beginning one opens no level, ending one merges nothing).
extern int g_stream_mode;

// ---- Library and structures ---------------------------------------------
// Opens the stream file (created or truncated) and writes the library header.
// unit: "MM", "INCH", ... or a number of metres per user unit; dbunit in user units.
[[nodiscard]] int StreamOpenLibrary(const char* path, const char* unit, double dbunit);
// As StreamOpenLibrary with the unit already in metres per user unit.
[[nodiscard]] int StreamLibraryHeader(const char* path, double metres, double dbunit);
// Opens a structure; it stands whole in the file, placed where it ends.
[[nodiscard]] int StreamBeginStructure(std::string_view name);
[[nodiscard]] int StreamEndStructure();
// Code 1: records go straight into the stream file (level 0) until StreamRestore.
[[nodiscard]] int StreamRedirect(int code);
// Records go into the structure that holds the open one (the level below) until StreamRestore.
[[nodiscard]] int StreamRedirectParent();
void StreamRestore();
// ---- Spool: records set aside in a temporary file of their own, outside every structure,
// and copied whole into a structure later.
// Opens the spool (nothing when it is open); 0 or 1.
[[nodiscard]] int StreamSpoolOpen();
// Records go into the spool until StreamRestore; 0 or 1 (no spool, a redirection active, or
// 15 structures open).
[[nodiscard]] int StreamRedirectSpool();
// Bytes written into the spool so far.
int64_t StreamSpoolOffset();
// Appends the spool's bytes from .. to (whole records) to the current level; 0 or 1.
[[nodiscard]] int StreamSpoolCopy(int64_t from, int64_t to);
// Closes the spool and removes its file.
void StreamSpoolClose();
// ENDLIB and the zero padding; closes the stream file.
[[nodiscard]] int StreamEndLibrary();
// Abort: closes everything, removes every temporary file, keeps the stream file.
int StreamCloseAll();
// Offset in the stream file at which the next record of level 0 lands.
int64_t StreamWriteOffset();
// Current output level: -1 none, 0 the stream file, 1 to 15 open structures.
int StreamLevel();

// ---- Geometry elements (points are x, y pairs; doubles in user units) -----
// Closed on its first point; nothing for n < 4. Flag bit 0x0020 is dropped.
[[nodiscard]] int StreamBoundary(const double* points, int n, int layer, int datatype,
                                 int flags, int value);
// count/values: the PROPVALUE list, or (values null or count 0) the one value count.
[[nodiscard]] int StreamBoundaryInt(const int32_t* points, int n, int layer, int datatype,
                                    int flags, int count, const int32_t* values);
// Nothing for n < 2.
[[nodiscard]] int StreamPath(const double* points, int n, int layer, int datatype,
                             double width, int pathtype, int flags, int value);
[[nodiscard]] int StreamPathInt(const int32_t* points, int n, int layer, int datatype,
                                int32_t width, int pathtype, int flags, int count,
                                const int32_t* values);

// ---- Extension elements -------------------------------------------------
// Value types of StreamParameter; value points to a NUL-terminated char array,
// an int (low 16 bits written), a double or an int32_t.
inline constexpr int kParamString = 0;
inline constexpr int kParamInt16 = 1;
inline constexpr int kParamReal = 2;
inline constexpr int kParamInt32 = 3;
[[nodiscard]] int StreamParameter(std::string_view name, int type, const void* value);

// Radius in user units; datatype 0 a filled disc, 1 an outline circle.
[[nodiscard]] int StreamCircle(double cx, double cy, double radius, int datatype, int layer,
                               int pathtype, double width);
[[nodiscard]] int StreamCircleInt(int32_t cx, int32_t cy, double radius, int datatype,
                                  int layer, int pathtype, int32_t width);
// Angles in degrees; sweep signed; points start, end, centre.
[[nodiscard]] int StreamArc(double start, double end, double sweep, double x1, double y1,
                            double x2, double y2, double cx, double cy, double radius,
                            int layer, int pathtype, double width, int flags, int count,
                            const int32_t* values);
[[nodiscard]] int StreamArcInt(double start, double end, double sweep, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2, int32_t cx, int32_t cy, double radius,
                               int layer, int pathtype, int32_t width, int flags, int count,
                               const int32_t* values);
// Opens an outline made of PATH and ArcRecord elements; StreamCompositeEnd closes it.
[[nodiscard]] int StreamCompositeBegin(int layer, int datatype, int pathtype, double width,
                                       double x, double y, int flags, int value);
[[nodiscard]] int StreamCompositeBeginInt(int layer, int datatype, int pathtype, int32_t width,
                                          int32_t x, int32_t y, int flags, int value);
[[nodiscard]] int StreamCompositeEnd();

// ---- References (result 2: name cut to 65530 or magnification replaced) ----
[[nodiscard]] int StreamSref(std::string_view name, double x, double y, double mag,
                             double angle, int reflected, int flags, int value);
[[nodiscard]] int StreamSrefInt(std::string_view name, int32_t x, int32_t y, double mag,
                                double angle, int reflected, int flags, int value);
// Pitches in user units; columns and rows at least 1.
[[nodiscard]] int StreamAref(std::string_view name, double x, double y, double col_pitch,
                             double row_pitch, int columns, int rows, double mag, double angle,
                             int reflected, int flags, int value);

// ---- Definitions --------------------------------------------------------
[[nodiscard]] int StreamApertureDef(int dcode, std::string_view name, int flags, int shape,
                                    double size1, double size2, double size3, int datatype,
                                    double size4);
[[nodiscard]] int StreamLayerDef(int layer, int linetype, int colour, std::string_view name);

// ---- Encoders (also used by tests) --------------------------------------
// GDSII eight-byte real (excess-64, base 16) into out[0..7].
void StreamReal8(double value, uint8_t* out);
inline void StreamPutInt16(int value, uint8_t* out) {
    out[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    out[1] = static_cast<uint8_t>(value & 0xFF);
}
inline void StreamPutInt32(int32_t value, uint8_t* out) {
    const uint32_t u = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(u >> 24);
    out[1] = static_cast<uint8_t>(u >> 16);
    out[2] = static_cast<uint8_t>(u >> 8);
    out[3] = static_cast<uint8_t>(u);
}
// Clock of the time stamps; nullptr restores time().
using StreamClock = std::time_t (*)();
void StreamSetClock(StreamClock clock);

// Stream reader: gives the intermediate stream back one record at a time, its data decoded into typed buffers.
#pragma once
#include <cstdint>

#include "stream/format.h"

// Results of StreamReadRecord besides a record type 0 to 255.
inline constexpr int kStreamEnd = -1;      // no record header could be read
inline constexpr int kStreamDamaged = -2;  // a length below 4 or odd, or data cut short

// Buffer capacities: longer records are cut to these and the rest skipped.
inline constexpr int kStreamBitsMax = 4;        // 16-bit words of data type 1
inline constexpr int kStreamInt16Max = 16;      // values of data type 2
inline constexpr int kStreamInt32Max = 65536;   // values of data type 3
inline constexpr int kStreamRealsMax = 4;       // reals of data types 4 and 5
inline constexpr int kStreamStringMax = 513;    // characters of data type 6

// The record last read, valid until the next StreamReadRecord; native byte order.
extern const uint16_t* g_stream_bits;     // data type 1
extern const int16_t* g_stream_int16;     // data type 2
extern const int32_t* g_stream_int32;     // data type 3; data type 252 leaves raw file bytes here
extern const double* g_stream_reals;      // data types 4 and 5
extern const char* g_stream_string;       // data type 6, NUL-terminated
extern int g_stream_count;                // values (or characters) taken; kept by data type 0
extern int g_stream_datatype;             // data type of the record (252 reads as 2)
extern int64_t g_stream_pos;              // offset of the next unread byte since attaching

// 0, or 1 when a buffer cannot be obtained (nothing stays allocated).
[[nodiscard]] int StreamAllocReadBuffers();
void StreamFreeReadBuffers();
// Reads from the descriptor's current position; the caller keeps and closes it.
void StreamAttachReader(int fd);
// Record type, kStreamEnd or kStreamDamaged.
[[nodiscard]] int StreamReadRecord();

// ---- Offered beside the file reader ---------------------------------------
// Bytes at the end of a memory block that hold a file name.
inline constexpr int kStreamMemoryName = 256;
// Reads a memory block first: its data is all but its last 256 bytes, which
// hold a file name; a name that is not empty makes the stream go on in the
// attached file from its start. -1 for such a name without an attached file.
// A null block leaves no source: the next read ends the stream.
int StreamAttachMemory(const uint8_t* block, int size);
// 0 without a memory block; else keeps n when n > 1 and returns the kept value.
int StreamMemoryLimit(int n);
int64_t StreamTell();
// Moves to a stream offset (as StreamTell gives); 0, or -1 when the seek fails.
int StreamSeek(int64_t offset);

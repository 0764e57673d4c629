// The run's per-entry driver state, shared by the driver and the Gerber side.
#pragma once
#include <cstdint>
#include <string>

struct DriverState {
    std::string job_dir;             // directory of g_job_path, taken before the pre-pass
    int layer_index = 0;             // entry index, or a pass code: -2 limits, -3 per entry, -4 finish
    int first_entry = 0;             // index of the first translated entry: it opens the stream
    std::string current_gerber;      // path of the entry being translated
    std::int32_t entry_offset = 0;   // byte offset where the entry's image starts
    std::int32_t next_entry_offset = 0;  // start of the next entry, 0 for the last
    std::string error_name;          // file name the translation gives back with an error
    std::int32_t pointer_key_base = 1000;  // key base of the pointer D-codes
};

extern DriverState g_driver;

inline std::string& g_job_dir = g_driver.job_dir;
inline int& g_layer_index = g_driver.layer_index;
inline int& g_first_entry = g_driver.first_entry;
inline std::string& g_current_gerber = g_driver.current_gerber;
inline std::int32_t& g_entry_offset = g_driver.entry_offset;
inline std::int32_t& g_next_entry_offset = g_driver.next_entry_offset;
inline std::string& g_error_name = g_driver.error_name;
inline std::int32_t& g_pointer_key_base = g_driver.pointer_key_base;

// Layer pass codes of the closing passes.
inline constexpr int kPassLimits = -2;
inline constexpr int kPassPerEntry = -3;
inline constexpr int kPassFinish = -4;

// Clip-window file: its reader fills the window and box tables.
#pragma once
#include <cstdint>
#include <string>

#include "run/clipwin.h"

// Reads the file into the tables: lines of five words, identifier >= 0 a
// window, < 0 a box. A file that is missing or cannot be opened empties path
// and keeps the box count. Returns 0.
int read_clip_file(std::string& path);

// A decimal whole number with an optional sign (leading blanks skipped, the
// leading part only: "12abc" is 12), held at the int32 limits; 0 for no number.
[[nodiscard]] std::int32_t parse_whole_number(const char* text);

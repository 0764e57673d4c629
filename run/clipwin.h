// Clip-window tables: selection windows and the extent boxes of custom apertures.
#pragma once
#include <array>
#include <cstdint>

// Slots per table; at most kClipTableSlots - 1 of them are filled.
inline constexpr int kClipTableSlots = 10000;

struct ClipRect {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct ClipState {
    std::array<std::int32_t, kClipTableSlots> window_values{};  // identifiers (0 never hits)
    std::array<ClipRect, kClipTableSlots> window_rects{};
    int window_count = 0;
    std::array<std::int32_t, kClipTableSlots> box_keys{};  // identifier + 10
    std::array<ClipRect, kClipTableSlots> box_rects{};
    int box_count = 0;
};

// Reset between runs (tests) by assignment: g_clip = {};
extern ClipState g_clip;

inline auto& g_clip_window_values = g_clip.window_values;
inline auto& g_clip_window_rects = g_clip.window_rects;
inline int& g_clip_window_count = g_clip.window_count;
inline auto& g_custom_box_keys = g_clip.box_keys;
inline auto& g_custom_box_rects = g_clip.box_rects;
inline int& g_custom_box_count = g_clip.box_count;

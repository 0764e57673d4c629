// Gerber codes and parameter blocks: what G, D, M codes and AS, LP, MI, SR do to the reader.
#pragma once
#include <cstdint>

struct StepRepeat {
    int32_t x_count = 0;
    int32_t y_count = 0;
    int32_t i_step = 0;  // file units
    int32_t j_step = 0;
};

// Parameter-change record: the interpreter reads and clears the changed flags.
struct ParamChanges {
    int32_t polarity = 0;  // 1 dark, 0 clear
    int polarity_changed = 0;
    StepRepeat step_repeat;
    int step_repeat_changed = 0;
};
extern ParamChanges g_param_changes;
extern StepRepeat* g_step_repeat;
extern int32_t* g_polarity;

void ResetParamChanges();
// G codes whose text up to the next '*' is a comment, '%' and all.
inline constexpr bool IsCommentCode(int32_t code) { return code == 4 || code == 57; }
// 0 when recognised, 1 otherwise. G36/G37 are passed over here (the block reader handles them).
int ApplyGcode(int32_t code);
// For codes below 10: 0 when recognised, 1 otherwise.
int ApplyDcode(int32_t code);
// 0 for the codes that end the input, else non-zero.
int ApplyMcode(int32_t code);
// One sub-block of a parameter block with its ending character; 1 for an SR applied.
using ParamSubBlockFn = int (*)(const char* text, int len, void* ctx);
// From behind the opening '%' to the closing one, each sub-block through apply
// (ApplyParam when none); 1 when one of them gave 1.
int ReadParamBlock(ParamSubBlockFn apply = nullptr, void* ctx = nullptr);
// One sub-block with its ending character; 1 for SR, else 0.
int ApplyParam(const char* text, int len);
// Signs arc_i and arc_j of a single-quadrant arc from the direction of the move.
void ApplySingleQuadrant();

/*
 * Answers questions about an output code from one constant table indexed by that code, so row
 * order matters. In each row the message box stands at the frame's origin plus (150, 280): code 1
 * has 112 + 150 = 262 and 88 + 280 = 368.
 */
#include "resolution.h"

namespace {

const char kSmallModes[] = "1280x1024";

// clang-format off
const resolution_row kRows[] = {
    //  size           frame       message box  DirectFB mode  layer  own mode
    {{800, 600},    0,   0,    150, 280,    kSmallModes,  "0",   false}, // 0
    {{1024, 768},   112, 88,   262, 368,    kSmallModes,  "1",   false}, // 1
    {{1280, 800},   240, 100,  390, 380,    kSmallModes,  "2",   false}, // 2
    {{1400, 1050},  320, 225,  470, 505,    "1400x1050",  "3",   true},  // 3: the largest the display layer takes
    {{1280, 1024},  240, 212,  390, 492,    kSmallModes,  "0",   false}, // 4
};
// clang-format on
static_assert(sizeof kRows / sizeof kRows[0] == RESOLUTION_CODES, "one row per output code");

} // namespace

const resolution_row *resolution_row_of(int code) {
    return code >= 0 && code < RESOLUTION_CODES ? &kRows[code] : nullptr;
}

bool resolution_size(int code, output_size *size) {
    const resolution_row *row = resolution_row_of(code);
    // `size` stays untouched for an unknown code, so callers must test the result.
    if (!row) return false;
    *size = row->size;
    return true;
}

output_size request_size(int code) {
    const resolution_row *row = resolution_row_of(code);
    return row ? row->size : kRows[0].size;
}

// Both sides must match: 1400 x 1050 gives true, 1280 x 1024 false.
bool own_mode_output(int w, int h) {
    for (const resolution_row &row : kRows)
        if (row.own_mode && (int)row.size.w == w && (int)row.size.h == h) return true;
    return false;
}

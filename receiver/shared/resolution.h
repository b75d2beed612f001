// Output resolution codes: one table, one row per code, with everything the receiver derives from a code.
#ifndef RESOLUTION_H
#define RESOLUTION_H

#include <stdint.h>

#define RESOLUTION_CODES 5

struct output_size {
    uint32_t w, h;
};

struct resolution_row {
    output_size size;       // the output
    int frame_x0, frame_y0; // where the OSD screens' 800 x 600 frame starts on it
    int box_x, box_y;       // where the OSD's message box stands
    const char *dfb_mode;   // the graphics layer's DirectFB mode
    const char *layer_arg;  // the graphics layer's fourth start-up argument
    bool own_mode;          // a DirectFB mode of its own: the layer is made anew to leave it, is fixed at
                            // this size, and the display layer is given the size twice
};

// The row of an output code, or null for a code outside 0-4.
const resolution_row *resolution_row_of(int code);

// The size of an output code, or false for a code outside 0-4.
bool resolution_size(int code, output_size *size);

// The size whole pictures are asked for at: that of the code, 800 x 600 for a code outside 0-4.
output_size request_size(int code);

// Whether an output of w x h is one whose code has a DirectFB mode of its own.
bool own_mode_output(int w, int h);

#endif

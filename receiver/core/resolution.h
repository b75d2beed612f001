// Output resolution codes: the one table the receiver converts codes into output sizes with.
#ifndef RESOLUTION_H
#define RESOLUTION_H

#include <stdint.h>

#define RESOLUTION_CODES 5

struct output_size {
    uint32_t w, h;
};

// The size of an output code, or false for a code outside 0-4.
bool resolution_size(int code, output_size *size);

// The size whole pictures are asked for at: that of the code, 800 x 600 for a code outside 0-4.
output_size request_size(int code);

#endif

/*
 * Looks output codes up in one fixed table, either refusing a bad code or falling back.
 */
#include "resolution.h"

static const output_size kSizes[RESOLUTION_CODES] = {
    {800, 600},   // 0
    {1024, 768},  // 1
    {1280, 800},  // 2
    {1400, 1050}, // 3: the largest the native display layer accepts
    {1280, 1024}, // 4
};

bool resolution_size(int code, output_size *size) {
    if (code < 0 || code >= RESOLUTION_CODES) return false;
    *size = kSizes[code];
    return true;
}

output_size request_size(int code) {
    output_size size = kSizes[0];
    // The result can be ignored: a refused code, such as 5, leaves entry 0 in size.
    resolution_size(code, &size);
    return size;
}

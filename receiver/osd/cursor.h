// The pointer cursor: a raw 32 x 32 picture shown through the graphics layer's cursor. The main loop loads
// it from "/tmp/testcur" on every pass while "/tmp/test" exists.
#ifndef CURSOR_H
#define CURSOR_H

#include <stdint.h>

struct jdec_t; // the display layer's context (nd.h)

#define CURSOR_SIZE 32
#define CURSOR_BYTES (CURSOR_SIZE * CURSOR_SIZE * 4)
#define CURSOR_KEY 0xF0F0F0u // pixels of this colour keep their own alpha

// A pointer picture in memory: 32-bit little-endian 0xAARRGGBB pixels, row-major.
struct raw_cursor_t {
    int32_t width;
    int32_t height;
    uint32_t key;
    int32_t byte_count; // length of the file
    uint8_t *pixels;    // at least CURSOR_BYTES: a shorter file is padded with transparent pixels
};

extern raw_cursor_t raw_cursor;

int nd_gui_set_cursor(jdec_t *ctx, raw_cursor_t *raw, int hot_x, int hot_y);
int init_cursor2(jdec_t *ctx, const char *path, int x, int y);
int cursor_exit(jdec_t *ctx);

// Main thread, on every pass while "/tmp/test" exists: the pointer loaded afresh from "/tmp/testcur" at
// (100, 100). The load re-acquires the layer surface that the remote-control thread's screens draw on, so
// this holds osd_mutex as they do; a caller must not hold it.
int reload_test_cursor(jdec_t *ctx);

#endif

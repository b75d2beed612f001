// The graphics layer: DirectFB's primary display layer, which is the SoC's graphics-engine (GE) plane,
// shown above or instead of the video plane. All drawing goes to the layer surface's back buffer and shows
// when ge_layer_update flips it.
//
// The OSD screens run on the main thread and the remote-control thread and serialise on osd_mutex, which
// also keeps a colour set by ge_set_osdback or ge_draw_text until its drawing is done. Every operation
// relies on its caller's serialisation.
#ifndef GE_LAYER_H
#define GE_LAYER_H

#include <directfb.h>
#include <stdint.h>

#define GE_FONT_SLOTS 4
#define GE_PALETTE_SIZE 11
#define GE_FONT_FILE "/etc/dirave.ttf"
// Shortened texts are at most this many characters of the text followed by "...".
#define GE_SHORT_CHARS 15
#define GE_SHORT_TEXT_SIZE (GE_SHORT_CHARS + 3 + 1) // room a text drawn with a width limit must have

// Palette indices of ge_set_osdback.
enum {
    GE_ORANGE = 0,
    GE_TEAL = 1,
    GE_YELLOW = 2,
    GE_WHITE = 3,
    GE_BLACK = 4,
    GE_TRANSLUCENT_BLUE = 5,
    GE_TRANSLUCENT_DARK_BLUE = 6,
    GE_DARK_BLUE = 7,
    GE_RED = 8,
    GE_GREEN = 9,
    GE_BLUE = 10,
};

// Text colours of ge_draw_text; any other index keeps the colour last set on the surface.
enum {
    GE_TEXT_BLUE = 0,
    GE_TEXT_WHITE = 1,
    GE_TEXT_YELLOW = 2,
    GE_TEXT_BLACK = 4,
    GE_TEXT_RED = 5,
};

struct ge_layer {
    IDirectFB *dfb;
    IDirectFBDisplayLayer *layer;   // primary layer, administrative cooperative level
    IDirectFBSurface *surface;      // the layer's surface: every drawing targets it
    IDirectFBSurface *cursor;       // the current pointer shape, or none
    IDirectFBFont *fonts[GE_FONT_SLOTS]; // 40, 24, 16 and 26 pixels high
    int32_t hot_x, hot_y;           // pointer hot spot
    uint32_t amx;                   // graphics-engine handle
    uint32_t colorkey;              // 0xAARRGGBB; A != 0: key enabled. Also the background and clear colour
    int32_t fixed_size;             // 1: ge_layer_set_mode configures size and format itself
};

ge_layer *ge_layer_init(int argc, char **argv);
int ge_layer_exit(ge_layer *layer);
int ge_layer_set_mode(ge_layer *layer, int width, int height, int bpp);
void ge_layer_set_colorkey(ge_layer *layer, int r, int g, int b, int a);
int ge_layer_set_alpha(ge_layer *layer, int alpha);
int ge_layer_clear(ge_layer *layer);
int ge_layer_update(ge_layer *layer);
void ge_reinit_front(ge_layer *layer);
void ge_set_osdback(ge_layer *layer, int x, int y, int w, int h, int colour);
// Draws `text` with its baseline at y. With max_width != 0 a text wider than that (measured in the 24-px
// font) is shortened in place to at most GE_SHORT_CHARS characters and "...", so its buffer must hold at
// least GE_SHORT_TEXT_SIZE bytes.
void ge_draw_text(ge_layer *layer, char *text, int x, int y, int font, int colour, int max_width);
int ge_layer_load_image(ge_layer *layer, const char *path, IDirectFBSurface **image);
int ge_layer_blit_image(ge_layer *layer, IDirectFBSurface *image, int x, int y);
int ge_layer_free_image(ge_layer *layer, IDirectFBSurface *image);
int ge_layer_load_image_buffer(ge_layer *layer, const void *pixels, IDirectFBSurface **image, int width, int height,
                               int bpp);

// The pointer shape on the layer's cursor.
int ge_layer_set_cursor_hotspot(ge_layer *layer, int x, int y);
int ge_layer_enable_cursor(ge_layer *layer, int on);
int ge_layer_move_cursor(ge_layer *layer, int x, int y);
int ge_layer_unload_cursor(ge_layer *layer);
int ge_layer_load_cursor_buffer(ge_layer *layer, const void *pixels, int width, int height, int bpp);

#endif

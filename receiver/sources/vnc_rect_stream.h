// The rectangle stream: every rectangle a presenter's PC sends, whatever its coding, handed to the session's hooks
// as one stream per rectangle. The session's thread, inside the library's message handling.
#ifndef VNC_RECT_STREAM_H
#define VNC_RECT_STREAM_H

#include <rfb/rfbclient.h>
#include <stdint.h>

// The hook's arguments: the rectangle in the presenter's screen and its JPEG data.
typedef void (*vnc_jpeg_hook)(rfbClient *cl, int x, int y, int w, int h, const uint8_t *data, int len);

// A rectangle of the presenter's screen.
struct vnc_rect {
    int x, y, w, h;
};

// The session's pixels: 4 bytes each, red, green, blue and one unused. (The library hands solid colours over
// in the host's order: the box, like the PC, is little-endian.)
#define VNC_BYTES_PER_PIXEL 4

// A part's columns beside it, left or right, that lie in the same rectangle and arrive later: a 4:2:2 chroma
// pair split between the two is then the later part's to finish.
enum { VNC_LEFT_FOLLOWS = 1, VNC_RIGHT_FOLLOWS = 2 };
// A solid sub-rectangle on its tile's left or right edge, where the tile's background blended its half into a
// pair split with the column beside the tile: the sub-rectangle replaces the background's (`under`) half.
enum { VNC_LEFT_OVER = 4, VNC_RIGHT_OVER = 8 };

// Where the contents of each rectangle that the library decodes itself go. libvncclient hands some of them to
// hooks (solid areas, blocks of pixels, copies) and writes the rest straight into the session's frame buffer
// (Tight's filtered rectangles, ZRLE's and TRLE's palette and run-length tiles); this layer turns both into
// one stream per rectangle the server announced: `begin` (its area is vnc_open_area's), then solid areas, pixels and
// copies, each inside that area. JPEG rectangles go to jpeg_hook instead. The session's thread, inside the
// library's message handling (the session's write lock held).
struct vnc_paint_hooks {
    void (*begin)(rfbClient *cl);
    // `follows`: VNC_LEFT_FOLLOWS, VNC_RIGHT_FOLLOWS. `pixel`: red in the low byte, then green and blue.
    void (*fill)(rfbClient *cl, vnc_rect part, uint32_t pixel, unsigned follows, uint32_t under);
    void (*pixels)(rfbClient *cl, vnc_rect part, const uint8_t *pixels, int stride, unsigned follows);
    void (*copy)(rfbClient *cl, int src_x, int src_y, vnc_rect part);
};

// Routes the library's rectangles of a record made by vnc_get_client to its hooks (jpeg_hook, paint), and drops
// the PC's cursor shapes, which the receiver never draws.
void vnc_stream_to_hooks(rfbClient *cl);

// The codings a session asks for, in its order of preference, as the library's encodingsString names them.
const char *vnc_asked_codings();

// The area of the rectangle whose contents are arriving (until its last parts are delivered); false outside one.
bool vnc_open_area(rfbClient *cl, vnc_rect *area);

// Called before the library reads a server message: see vnc_rect_stream.cpp.
void vnc_read_first_header_ahead(rfbClient *cl);

// Whether the message the library reads next, its first byte already read ahead, is an update of the screen.
bool vnc_update_arriving(const rfbClient *cl);

#endif

// What the receiver adds to each libvncclient session record: the members the session code keeps per
// presenter, and the JPEG hook that receives each JPEG-coded rectangle undecoded.
#ifndef VNC_EXT_H
#define VNC_EXT_H

#include <rfb/rfbclient.h>
#include <stdint.h>

// The hook's arguments: the rectangle in the presenter's screen and its JPEG data.
typedef void (*vnc_jpeg_hook)(rfbClient *cl, int x, int y, int w, int h, const uint8_t *data, int len);

struct vnc_ext {
    int position;      // display position: 0-3 a quarter, 4 the whole screen
    int split;         // 1: shown in a quarter
    int stop_req;      // 1: end the session at its next message
    int video_capture; // set by the session layer; read and cleared by the update hook
    int need_full;     // 1: the next picture must cover the whole width or height of its area
    vnc_jpeg_hook jpeg_hook;
};

// A new session record (rfbGetClient(5, 3, 2): 16-bit pixels) with the added members, all zero, and the
// library's JPEG rectangles routed to jpeg_hook.
rfbClient *vnc_get_client();

// The added members of a record made by vnc_get_client.
vnc_ext *vnc_ext_of(rfbClient *cl);

// Releases the added members; the caller then hands the record back with rfbClientCleanup.
void vnc_free_ext(rfbClient *cl);

#endif

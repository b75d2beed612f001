// What the receiver adds to libvncclient's session record: members the session code keeps per presenter, its
// hooks for the rectangle stream (vnc_rect_stream.h), and what ends or sizes a session from another thread. The
// listen-mode set-up is vnc_listen.h's; the bounded calls on the PC are vnc_bounded_calls.h's.
#ifndef VNC_EXT_H
#define VNC_EXT_H

#include "vnc_rect_stream.h"

#include <atomic>
#include <rfb/rfbclient.h>
#include <stdint.h>

#define VNC_PEER_LEN 64
// The longest the box waits on one presenter's PC: for a server message to be complete once the box has
// started reading it, for a message of the box's to be taken, for the handshake after the connection.
#define VNC_STALL_S 10

struct nd_picture;

struct vnc_ext {
    int position;      // display position: 0-3 a quarter, POSITION_WHOLE (presenters.h)
    int split;         // 1: shown in a quarter
    std::atomic<int> stop_req; // 1: end the session at its next message (set by the main thread)
    int video_capture; // 1: skip showing the next update; Debian's library has no video capture and never sets it
    int need_full;     // 1: the next picture must cover the whole width or height of its area
    // The PC's screen size as the display side knows it: set by the session's thread in the frame buffer's
    // hook under decode_mutex, read under it by any thread (the library's own cl->width and cl->height change
    // under the session's write lock, which the main thread does not take).
    int width, height;
    unsigned moves;    // counts the moves of the layout members, so that a rectangle's parts follow a move
    vnc_jpeg_hook jpeg_hook;
    vnc_paint_hooks paint;
    char peer[VNC_PEER_LEN]; // the only address a listening session accepts, when it is an IP address
    nd_picture *picture; // the presenter's own picture while its screen is shown scaled (vnc_update)
};

// A new session record with the added members, all zero, the library's JPEG rectangles routed to jpeg_hook
// and the rest of its rectangles to the paint hooks. Its pixels are of 32 bits (VNC_BYTES_PER_PIXEL), so that
// flat colours arrive exact. It asks for the codings whose decoders in the library are sound (Tight, CopyRect,
// Hextile, Zlib, CoRRE, RRE, Raw) and ends the session at a rectangle of any other, before the library decodes it.
rfbClient *vnc_get_client();

// The added members of a record made by vnc_get_client.
vnc_ext *vnc_ext_of(rfbClient *cl);

// Releases the added members; the caller then hands the record back with rfbClientCleanup.
void vnc_free_ext(rfbClient *cl);

// Has the session end at its next message handling, and makes that handling due at once: the socket is shut
// down both ways, so that a read or write of the session's thread blocked on the PC returns at once. Any
// thread, while the record is alive.
void vnc_stop(rfbClient *cl);

// The PC's screen size, as the session announced it last. The library changes it only inside the message
// handling, which holds the session's write lock: so does this. Any thread but the session's own.
void vnc_screen_size(rfbClient *cl, int *width, int *height);

#endif

// What the receiver adds to libvncclient: members the session code keeps per presenter, the JPEG hook that
// receives each JPEG-coded rectangle undecoded, a listen mode in which the box waits a bounded time for one
// presenter's PC, and bounds on every wait for the PC. The library's own "-listen" forks and its no-fork
// variant never times out, and its writes wait without end for a PC that stops reading, so the set-up, the
// message handling and the box's own messages go through vncx:: versions under the library's names.
#ifndef VNC_EXT_H
#define VNC_EXT_H

#include <atomic>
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
// one stream per rectangle the server announced: `begin` with the announced area, then solid areas, pixels and
// copies, each inside that area. JPEG rectangles go to jpeg_hook instead. The session's thread, inside the
// library's message handling (the session's write lock held).
struct vnc_paint_hooks {
    void (*begin)(rfbClient *cl, vnc_rect area);
    // `follows`: VNC_LEFT_FOLLOWS, VNC_RIGHT_FOLLOWS. `pixel`: red in the low byte, then green and blue.
    void (*fill)(rfbClient *cl, vnc_rect part, uint32_t pixel, unsigned follows, uint32_t under);
    void (*pixels)(rfbClient *cl, vnc_rect part, const uint8_t *pixels, int stride, unsigned follows);
    void (*copy)(rfbClient *cl, int src_x, int src_y, vnc_rect part);
};

#define VNC_PEER_LEN 64
// The longest the box waits on one presenter's PC: for a server message to be complete once the box has
// started reading it, for a message of the box's to be taken, for the handshake after the connection.
#define VNC_STALL_S 10

struct nd_source;

struct vnc_ext {
    int position;      // display position: 0-3 a quarter, POSITION_WHOLE (presenters.h)
    int split;         // 1: shown in a quarter
    std::atomic<int> stop_req; // 1: end the session at its next message (set by the main thread)
    int video_capture; // 1: skip showing the next update; Debian's library has no video capture and never sets it
    int need_full;     // 1: the next picture must cover the whole width or height of its area
    vnc_jpeg_hook jpeg_hook;
    vnc_paint_hooks paint;
    char peer[VNC_PEER_LEN]; // the only address a listening session accepts, when it is an IP address
    nd_source *picture; // the presenter's own picture while its screen is shown scaled (vnc_update)
};

// Called once a second while a listening session waits for its connection (on the session's thread).
extern std::atomic<int (*)(void)> zelvnc_callback;
// How long, in seconds, a listening session waits for its connection.
extern std::atomic<int> wait_timeout;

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

// Listens on the record's listenPort now, for the listen mode of rfbInitClient to take the presenter's
// connection from: a PC told the port is then never refused. False (reported) when the port cannot be had.
bool vnc_listen(rfbClient *cl);

// A descriptor whose turning readable ends the listen mode's wait for the PC at once, as a failed set-up
// (the session was asked to end before its PC came).
void vnc_wake_on(rfbClient *cl, int fd);

namespace vncx {

// The library's set-up, with "-listen" among the options meaning: wait on listenPort for a connection
// from the record's peer for at most wait_timeout seconds, then shake hands on it. The options are
// otherwise left to the library. On failure the record is released, as the library does itself.
rfbBool rfbInitClient(rfbClient *cl, int *argc, char **argv);

// The library's message handling; FALSE without reading once stop_req is set.
rfbBool HandleRFBServerMessage(rfbClient *cl);
rfbBool SendFramebufferUpdateRequest(rfbClient *cl, int x, int y, int w, int h, rfbBool incremental);
rfbBool SendKeyEvent(rfbClient *cl, uint32_t key, rfbBool down);
rfbBool SendPointerEvent(rfbClient *cl, int x, int y, int buttonMask);

// The calls above, on a record made by vnc_get_client, each hold the session's write lock for the whole
// call (both the session's thread and the input threads write to a session, and a message the socket takes only
// in part is finished by later writes) and end within VNC_STALL_S: when the PC has not taken what is written, or
// has not completed the message being read, by then, the session's socket is shut down and the call
// fails, as every later one on the session does. The listen-mode handshake is bounded the same way.
// The message handling may write (the library asks for the next update itself), so it holds the lock as
// well, and the hooks take decode_mutex inside it: none of these is called with decode_mutex held.

} // namespace vncx

#endif

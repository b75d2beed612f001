// Presenter sessions: the four session slots with their listen ports, the set-up of a session (the box
// listens, the presenter's PC connects to it), one message of a session and its end.
// Everything here runs on the main thread; the input threads only read `client` to send keys and pointer.
#ifndef VNC_SESSION_H
#define VNC_SESSION_H

#include "presenters.h"

#include <atomic>
#include <rfb/rfbclient.h>
#include <sys/select.h>
#include <time.h>

#define LISTEN_PORTS 5          // one per slot, and the port of "slot 4" that get_port yields when all are taken
#define SESSION_SILENCE_S 10    // a session silent for longer is ended
#define SESSION_WAIT_S 10       // how long a slot waits for its presenter's PC to connect

extern const int listenPort[LISTEN_PORTS];
extern std::atomic<rfbClient *> client[SESSION_SLOT_COUNT]; // null while the slot is free
extern int used_port[SESSION_SLOT_COUNT];
extern time_t active_time[SESSION_SLOT_COUNT]; // set-up, or the last data the session delivered
extern int vnc_wait_time;                      // seconds counted by vnc_call_back while waiting

// The number of the first free slot, now taken; 4 (nothing taken) when all four are in use.
int get_port();
// Frees the slot that listens on `port` and empties its position.
void free_used_port(int port);

// Sends READY to the daemon, waits for the presenter's PC on `port` and sets the session up in the slot
// the caller reserved for that port. 0 on success, -1 otherwise (the caller frees the port).
int vnc_new(int ctrl_fd, int split, int position, const char *name, const char *ip, int port);
// Gives a record of vnc_get_client the hooks of a presenter session: the frame buffer, the JPEG rectangles
// and the end of an update.
void set_session_hooks(rfbClient *cl);
// Releases a session record (the slot's bookkeeping is the caller's).
int vnc_exit(rfbClient *cl);
// Called by the VNC library once a second while it waits for a connection.
int vnc_call_back();

// Asks every open session for a whole picture at the output size (after the video was blackened or the
// layout or the output changed); with `set_need_full`, each then drops rectangles until one covers its area's
// width or height, unless it has a picture of its own (its screen is shown scaled): that is shown at once in
// the layout of now, without waiting for the PC. Called with decode_mutex held; a session's traffic may not
// be (vnc_ext.h), so the requests go out at the next send_picture_requests.
void request_whole_pictures(int set_need_full);
// The same for the session in one slot.
void request_whole_picture(int slot, int set_need_full);
// Sends the requests that request_whole_pictures left, at the output size of that moment. Called by the
// event loop before it waits, without decode_mutex.
void send_picture_requests();

// The event loop's one select() cycle a pass, for the sessions: each open session's socket added to
// `readable` (the largest descriptor returned), and `read_ahead` set when a session already holds bytes of its
// next message (select() would not see those: the loop then only looks, and serves it).
int watch_sessions(fd_set &readable, int max_fd, bool &read_ahead);
// Serves each session whose socket is readable or that holds read-ahead bytes, and ends each that has been
// silent for more than SESSION_SILENCE_S by `now`, the moment select() returned.
void serve_sessions(const fd_set &readable, time_t now);

// One message of the session in `slot`, or its end when the message fails or the event loop found the
// session silent (`timed_out` 1): VNCEXIT to the daemon, the video blackened, the other sessions asked
// for a whole picture, and the information screen back when no session is left.
void HandleVNCClient(int slot, int timed_out);

#endif

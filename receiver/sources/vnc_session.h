// Presenter sessions: the four session slots with their listen ports, the start of a session (the box
// listens, tells the daemon, and the presenter's PC connects to it), the session's own thread, and its end.
//
// Each session is served by a thread of its own, from the wait for its PC to the session's end: its PC's
// messages are read, decoded and shown there, so a slow or silent PC holds up nobody else. The main thread
// starts sessions, asks them for pictures and to end, and learns of their outcomes through session events
// (session_events_fd); it owns the slots (`client`, `used_port`, the names) and never waits on a PC. A
// session's record belongs to its thread from the start to the event that ends it; the main thread reaches it
// only as `client[slot]`, between the events that open and end it, and releases it after joining the thread.
#ifndef VNC_SESSION_H
#define VNC_SESSION_H

#include "presenters.h"

#include <atomic>
#include <rfb/rfbclient.h>
#include <time.h>

#define LISTEN_PORTS 5          // one per slot, and the port of "slot 4" that get_port yields when all are taken
#define SESSION_SILENCE_S 10    // a session silent for longer is ended
#define SESSION_WAIT_S 10       // how long a slot waits for its presenter's PC to connect

extern const int listenPort[LISTEN_PORTS];
extern std::atomic<rfbClient *> client[SESSION_SLOT_COUNT]; // null until the session is open; main thread writes
extern int used_port[SESSION_SLOT_COUNT];                    // main thread
extern std::atomic<int> vnc_wait_time;         // seconds counted by vnc_call_back while waiting

// Main thread, like the session events that change them.
extern std::atomic<int> disp_userno; // open sessions: one more at SESSION_OPENED, one fewer at SESSION_ENDED
extern std::atomic<int> forcelogin;  // 1 when the daemon asked for a forced login; used up by a session's end
extern std::atomic<int> tmp_osd;     // 1 (at start, and from a session's end back to the information screen)
                                     // until the first list after a kick-all has redrawn the whole screen

// The number of the first free slot, now taken; 4 (nothing taken) when all four are in use. Main thread.
int get_port();
// Frees the slot that listens on `port` and empties its position. Main thread.
void free_used_port(int port);

// Main thread. Starts the session of a presenter in the slot the caller reserved for `port`: listens on the
// port, sends READY to the daemon, and leaves the wait for the PC, the set-up and the session's messages to a
// thread of the session's own. 0 when it started (what became of it comes as a session event), -1 when it
// could not (the caller frees the port).
int vnc_new(int ctrl_fd, int split, int position, const char *name, const char *ip, int port);
// Gives a record of vnc_get_client the hooks of a presenter session: the frame buffer, the JPEG rectangles
// and the end of an update.
void set_session_hooks(rfbClient *cl);
// Releases a session record (the slot's bookkeeping is the caller's).
int vnc_exit(rfbClient *cl);
// Called by the session's thread once a second while it waits for its PC.
int vnc_call_back();

// Main thread, with decode_mutex held. Asks every open session for a whole picture (after the video was
// blackened or the layout or the output changed); with `set_need_full`, each then drops rectangles until one
// covers its area's width or height, unless it has a picture of its own (its screen is shown scaled): that is
// shown at once in the layout of now, without waiting for the PC. The request itself goes out from the
// session's thread.
void request_whole_pictures(int set_need_full);
// The same for the session in one slot.
void request_whole_picture(int slot, int set_need_full);

// Main thread, with decode_mutex held: the record of the session in `slot` once its PC is connected and set
// up (open, or its SESSION_OPENED not read yet), whose layout members follow the slot's moves; null before
// and after.
rfbClient *session_in_slot(int slot);
// With decode_mutex held: the session paints at `position` (0-3 a quarter, POSITION_WHOLE) from now on; a
// rectangle it is painting is dropped from its next part on (the mover asks for a whole picture).
void set_session_position(rfbClient *cl, int position);

// Main thread: asks the session in `slot`, open or still waiting for its PC, to end. It ends at once whatever
// its PC does; its end comes as a session event.
void stop_session(int slot);

// Main thread: whether a session asked to end has not ended yet (its end, and its slot's freeing, are still
// to come, within moments: its socket is shut down).
bool session_ending();

// What became of a session, as the main thread learns it.
enum session_event_kind {
    SESSION_OPENED, // its PC connected and the set-up succeeded: counted and in its slot now
    SESSION_FAILED, // no PC, or the set-up failed: the slot is the caller's to free, the daemon to be told
    SESSION_ENDED,  // it has ended and is released: the daemon was told, the screens made right
};
struct session_event {
    int slot;
    session_event_kind kind;
    char name[SLOT_NAME_LEN]; // the presenter's, for a session that failed or ended
    char ip[SLOT_IP_LEN];
};

// Readable while session events wait; the main loop watches it.
int session_events_fd();
// Main thread: the next session event, if one waits, with the slot's bookkeeping done (and the thread of a
// session that failed or ended joined).
bool next_session_event(session_event *ev);

// Main thread, at shut-down: ends every session and waits for its thread, telling the daemon nothing.
void stop_all_sessions();

#endif

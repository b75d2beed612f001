// Keys and pointer from the box's own input devices into a presenter's session.
//
// The remote-control and the keyboard-and-mouse threads send into a session that the main thread may end
// at any moment. Both sides hold the slot's session_input_mutex: an input thread from reading `client[slot]`
// to the end of its send, the main thread while it takes a session out of its slot (take_session). A session
// taken out is never sent to again, so the main thread may release it once take_session has returned. Inside
// session_input_mutex a send takes the session's write lock (so the session's own thread, which holds that
// lock while it reads a message, may hold the send up) and ends within VNC_STALL_S (vnc_ext.h). The main
// thread shuts an ended session's socket down before it takes the session: a send still under way then fails
// at once, and take_session never waits on a PC.
#ifndef SESSION_INPUT_H
#define SESSION_INPUT_H

#include "presenters.h"

#include <pthread.h>
#include <rfb/rfbclient.h>
#include <stdint.h>

extern pthread_mutex_t session_input_mutex[SESSION_SLOT_COUNT];

// Main thread: empties `client[slot]` and returns the session that was in it (null when there was none).
rfbClient *take_session(int slot);

// Input threads: each is false, and nothing is sent, when the slot holds no session.
bool session_send_key(int slot, uint32_t keysym, bool down);
bool session_send_pointer(int slot, int x, int y, int buttons);
// The presenter's screen size as the session announced it.
bool session_screen_size(int slot, int *width, int *height);

#endif

// The simulated box's live view: what the projector shows, served over RFB (libvncserver) to any number of
// viewers, and the viewers' keyboard and pointer as the box's remote control or as its USB keyboard and
// mouse (sim_live_input.h). WMT_SIM_VNC=PORT turns it on; it listens on WMT_SIM_VNC_ADDRESS (127.0.0.1
// unless set). A viewer is told the output's size from the server's first message; when the output changes, a
// viewer that takes DesktopSize is told the new size, and one that does not is disconnected.
//
// Keys (X keysyms) and the remote keys they press:
//   Up/Down/Left/Right  the arrows          Enter, KP_Enter  OK
//   m, F1               MENU                space, p          PLAYPAUSE
//   BackSpace, Delete   CLEAR               F12               POWER
//   F10                 MUTE                +/-, F11/F9       volume up/down
//   Page Up/Page Down   the next/previous page of presenters
//   F7                  the switch key: from now on the keyboard and pointer are the box's USB keyboard and
//                       mouse (letters, digits, arrows, F-keys, ...: sim_live_input.cpp; the pointer's motion,
//                       buttons and wheel); F7 again: the remote
#ifndef SIM_LIVE_VIEW_H
#define SIM_LIVE_VIEW_H

#include "sim_screen.h"

namespace sim {

// Starts the server when WMT_SIM_VNC is set; false when it is not set or the server cannot listen (said
// on stderr). Called once, from the output thread.
bool live_view_start();

// Whether a viewer is connected: the output thread composes for the live view only then.
bool live_view_watched();

// Hands the composed output to the viewers. Called by the output thread only; it copies the picture and
// never waits on a viewer. A hand-over thread of the live view's own puts the 32 x 32 tiles that differ
// from the last picture into the viewers' frame buffer and marks them for sending, or announces a new size
// with a fresh buffer; pictures that come while it waits for the viewers are skipped but for the newest.
void live_view_show(const Image &img);

// Ends the server and disconnects the viewers (at exit, from the output thread's owner).
void live_view_stop();

} // namespace sim

#endif

// The simulated box's live view: what the projector shows, served over RFB (libvncserver) to any number of
// viewers, and the viewers' keyboard as the box's remote control. WMT_SIM_VNC=PORT turns it on; it listens
// on WMT_SIM_VNC_ADDRESS (127.0.0.1 unless set).
//
// Keys (X keysyms) and the remote keys they press:
//   Up/Down/Left/Right  the arrows          Enter, KP_Enter  OK
//   m, F1               MENU                space, p          PLAYPAUSE
//   BackSpace, Delete   CLEAR               F12               POWER
//   F10                 MUTE                +/-, F11/F9       volume up/down
//   Page Up/Page Down   the next/previous page of presenters
// The remote is a FIFO input device named "rmtctl" at the first free /dev/input/event0-2 of the box root,
// made when the live view starts, so the receiver finds it as it finds the box's remote.
#ifndef SIM_LIVE_VIEW_H
#define SIM_LIVE_VIEW_H

#include "sim_screen.h"

namespace sim {

// Starts the server when WMT_SIM_VNC is set; false when it is not set or the server cannot listen (said
// on stderr). Called once, from the output thread.
bool live_view_start();

// Whether a viewer is connected: the output thread composes for the live view only then.
bool live_view_watched();

// Hands the composed output to the viewers: the areas that differ from the last picture are marked for
// sending; a new size is announced to the viewers. Called by the output thread only; never waits on a
// viewer.
void live_view_show(const Image &img);

// Ends the server and disconnects the viewers (at exit, from the output thread's owner).
void live_view_stop();

} // namespace sim

#endif

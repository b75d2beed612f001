// A presenter's screen on the video plane: each rectangle of a session checked against the layout and written
// into the current display buffer (JPEG rectangles decoded by the hardware, solid areas filled, pixels
// converted, copies made by the hardware's copy), and the buffer shown at the end of an update. A screen whose
// size is not its area's is written into the presenter's own picture instead, at the PC's size, and what
// changed is scaled into the area by the SoC's scaler at the end of the update. The hooks run on the session's
// thread, inside the library's message handling, each under decode_mutex for one rectangle or one update's
// end; the rest is called by the main thread with decode_mutex held.
#ifndef VNC_UPDATE_H
#define VNC_UPDATE_H

#include <atomic>
#include <rfb/rfbclient.h>
#include <stdint.h>

extern std::atomic<int> copy_for_smooth; // 1 while the last accepted rectangle was a whole-screen one

// The sessions' jpeg_hook; holds decode_mutex for the whole rectangle.
void wm8510_jdecoder(rfbClient *cl, int x, int y, int w, int h, const uint8_t *data, int len);

// Routes a session's rectangles and updates to the video plane; its frame buffer stays the library's.
void show_session_on_video(rfbClient *cl);

// The end of an update: the current display buffer goes to the VPU.
void update(rfbClient *cl);

// Shows the presenter's own picture, when its screen is shown scaled, in its area of the layout now, without
// waiting for the PC (after the buffers were blackened or the layout changed). Called with decode_mutex held;
// false when the session has no own picture or it cannot be shown.
bool show_own_picture(rfbClient *cl);

// A screen shown unscaled on the whole output has no picture of its own, yet the display buffer holds it: it
// becomes its own picture, so that a move into a quarter shows it there at once, scaled. Called with
// decode_mutex held, before the move; nothing is done for a screen not shown so.
void keep_shown_picture(rfbClient *cl);

// Releases the presenter's own picture, if any (its screen changed size, or the session ends, or it is shown
// unscaled). Called with decode_mutex held.
void forget_own_picture(rfbClient *cl);

// Blackens the video plane and all display buffers, under decode_mutex.
void clear_BUFnSCR();
// The same, called with decode_mutex held: for a step that must not let a session's rectangle in between.
void clear_video();

#endif

// The local frame buffer of a presenter session. The receiver never shows it (the rectangles go to the display
// buffers or the presenter's own picture), but the VNC library needs one of the announced size.
#ifndef VNC_FRAMEBUFFER_H
#define VNC_FRAMEBUFFER_H

#include <rfb/rfbclient.h>

// The session's MallocFrameBuffer hook, run by the library on the session's thread at set-up and when the
// presenter's screen size changes; holds decode_mutex. FALSE (the session ends) for a size the box cannot show
// (said on stderr) or when the memory cannot be had.
rfbBool resize(rfbClient *cl);

#endif

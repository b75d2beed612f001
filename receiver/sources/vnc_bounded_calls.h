// Bounds on every wait for a presenter's PC: its writes would otherwise wait without end for a PC that stops
// reading, and a message it starts would be waited for without end. The message handling and the box's own
// messages go through these vncx:: versions under the library's names.
#ifndef VNC_BOUNDED_CALLS_H
#define VNC_BOUNDED_CALLS_H

#include <rfb/rfbclient.h>
#include <stdint.h>

namespace vncx {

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

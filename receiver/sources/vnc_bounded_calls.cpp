#include "vnc_bounded_calls.h"

#include "io_deadline.h"
#include "mutex_lock.h"
#include "vnc_record.h"
#include "vnc_rect_stream.h"

namespace {

// One call's traffic on a session: its write lock held, and its socket shut down should the call outlast
// VNC_STALL_S (or, following arrivals, should nothing arrive for that long). The lock is taken first: time
// spent waiting for another thread's bounded write is not the PC's.
class SessionTraffic {
  public:
    explicit SessionTraffic(rfbClient *cl, IoDeadline::Following following = IoDeadline::whole_stretch)
        : lock_(record_of(cl)->write_mutex), deadline_(cl->sock, VNC_STALL_S, following) {}

  private:
    MutexLock lock_;
    IoDeadline deadline_;
};

// The library asks for the next update at the end of each, once its rectangles are decoded; the box asks
// as soon as an update begins to arrive instead, so that the PC's server codes the next one while this one
// crosses the link and is shown, and the link does not idle for a round trip per frame. One request stays in
// flight: the library's own at the end is held back (it sends none while the PC's server is taken not to
// support requests). A new screen size the update announces has the library ask for the whole screen, which
// is held back too: that request goes out after the update.
class LibraryRequestsHeld {
  public:
    explicit LibraryRequestsHeld(rfbClient *cl) : cl_(cl) { set_supported(false); }
    ~LibraryRequestsHeld() { set_supported(true); } // whatever the PC's server announced meanwhile
    LibraryRequestsHeld(const LibraryRequestsHeld &) = delete;
    LibraryRequestsHeld &operator=(const LibraryRequestsHeld &) = delete;

  private:
    void set_supported(bool supported) {
        uint8_t &bits = cl_->supportedMessages.client2server[rfbFramebufferUpdateRequest / 8];
        const uint8_t bit = 1 << (rfbFramebufferUpdateRequest % 8);
        bits = supported ? (uint8_t)(bits | bit) : (uint8_t)(bits & ~bit);
    }
    rfbClient *cl_;
};

rfbBool handle_update_asking_for_next(rfbClient *cl) {
    if (!::SendIncrementalFramebufferUpdateRequest(cl)) return FALSE;
    const int width = cl->width, height = cl->height;
    rfbBool handled;
    {
        LibraryRequestsHeld held(cl);
        handled = ::HandleRFBServerMessage(cl);
    }
    if (handled && (cl->width != width || cl->height != height))
        handled = ::SendFramebufferUpdateRequest(cl, 0, 0, cl->width, cl->height, FALSE);
    return handled;
}

} // namespace

namespace vncx {

rfbBool HandleRFBServerMessage(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->stop_req) return FALSE;
    // A message of any size is read whole while it keeps arriving, however slow the PC's link.
    SessionTraffic traffic(cl, IoDeadline::arrivals);
    vnc_read_first_header_ahead(cl);
    if (!vnc_update_arriving(cl)) return ::HandleRFBServerMessage(cl);
    return handle_update_asking_for_next(cl);
}

rfbBool SendFramebufferUpdateRequest(rfbClient *cl, int x, int y, int w, int h, rfbBool incremental) {
    SessionTraffic traffic(cl);
    return ::SendFramebufferUpdateRequest(cl, x, y, w, h, incremental);
}

rfbBool SendKeyEvent(rfbClient *cl, uint32_t key, rfbBool down) {
    SessionTraffic traffic(cl);
    return ::SendKeyEvent(cl, key, down);
}

rfbBool SendPointerEvent(rfbClient *cl, int x, int y, int buttonMask) {
    SessionTraffic traffic(cl);
    return ::SendPointerEvent(cl, x, y, buttonMask);
}

} // namespace vncx

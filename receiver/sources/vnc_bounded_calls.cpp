#include "vnc_bounded_calls.h"

#include "io_deadline.h"
#include "mutex_lock.h"
#include "vnc_record.h"
#include "vnc_rect_stream.h"

namespace {

// One call's traffic on a session: its write lock held, and its socket shut down should the call outlast
// VNC_STALL_S. The lock is taken first: time spent waiting for another thread's bounded write is not the PC's.
class SessionTraffic {
  public:
    explicit SessionTraffic(rfbClient *cl) : lock_(record_of(cl)->write_mutex), deadline_(cl->sock, VNC_STALL_S) {}

  private:
    MutexLock lock_;
    IoDeadline deadline_;
};

} // namespace

namespace vncx {

rfbBool HandleRFBServerMessage(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->stop_req) return FALSE;
    SessionTraffic traffic(cl);
    vnc_read_first_header_ahead(cl);
    return ::HandleRFBServerMessage(cl);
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

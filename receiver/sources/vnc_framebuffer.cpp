#include "vnc_framebuffer.h"

#include "mutex_lock.h"
#include "state.h"
#include "vnc_ext.h"

#include <cstdint>
#include <cstdlib>

rfbBool resize(rfbClient *cl) {
    MutexLock lock(decode_mutex);
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    if (cl->width <= 0 || cl->height <= 0) return FALSE;
    // The product is taken in 64 bits: a server announcing 65535 x 65535 would wrap a 32-bit size to a small
    // buffer that the library then writes beyond.
    uint64_t bytes = (uint64_t)cl->width * (uint64_t)cl->height * VNC_BYTES_PER_PIXEL;
    if (bytes > SIZE_MAX) return FALSE;
    cl->frameBuffer = static_cast<uint8_t *>(std::malloc((size_t)bytes));
    return cl->frameBuffer ? TRUE : FALSE;
}

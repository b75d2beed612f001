#include "vnc_framebuffer.h"

#include "mutex_lock.h"
#include "state.h"

#include <cstdlib>

rfbBool resize(rfbClient *cl) {
    MutexLock lock(decode_mutex);
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    if (cl->width <= 0 || cl->height <= 0) return FALSE;
    size_t bytes = (size_t)cl->width * (size_t)cl->height * 2; // 2 bytes a pixel, as the session asks
    cl->frameBuffer = static_cast<uint8_t *>(std::malloc(bytes));
    return cl->frameBuffer ? TRUE : FALSE;
}

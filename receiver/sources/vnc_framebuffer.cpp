#include "vnc_framebuffer.h"

#include "mutex_lock.h"
#include "nd.h"
#include "vnc_ext.h"
#include "vnc_update.h"

#include <cstdint>
#include <cstdlib>

rfbBool resize(rfbClient *cl) {
    MutexLock lock(decode_mutex);
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    forget_own_picture(cl); // made again, at the new size, by the next rectangle
    vnc_ext_of(cl)->width = cl->width;
    vnc_ext_of(cl)->height = cl->height;
    // The library takes the size from two 16-bit fields: never negative.
    if (!nd_picture_size_ok((uint32_t)cl->width, (uint32_t)cl->height)) return FALSE;
    uint64_t bytes = (uint64_t)cl->width * (uint64_t)cl->height * VNC_BYTES_PER_PIXEL;
    cl->frameBuffer = static_cast<uint8_t *>(std::malloc((size_t)bytes));
    return cl->frameBuffer ? TRUE : FALSE;
}

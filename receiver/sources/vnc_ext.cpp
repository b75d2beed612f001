#include "vnc_ext.h"

#include <cstdlib>

namespace {

int ext_tag; // its address tags the added members among the record's client data

// The library hands each JPEG rectangle over undecoded; the buffer is ours to free.
rfbBool got_jpeg(rfbClient *cl, const uint8_t *buffer, int length, int x, int y, int w, int h) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->jpeg_hook) ext->jpeg_hook(cl, x, y, w, h, buffer, length);
    std::free(const_cast<uint8_t *>(buffer));
    return TRUE;
}

} // namespace

rfbClient *vnc_get_client() {
    rfbClient *cl = rfbGetClient(5, 3, 2);
    if (!cl) return nullptr;
    auto *ext = static_cast<vnc_ext *>(std::calloc(1, sizeof(vnc_ext)));
    if (!ext) {
        rfbClientCleanup(cl);
        return nullptr;
    }
    rfbClientSetClientData(cl, &ext_tag, ext);
    cl->GotJpeg = got_jpeg;
    return cl;
}

vnc_ext *vnc_ext_of(rfbClient *cl) { return static_cast<vnc_ext *>(rfbClientGetClientData(cl, &ext_tag)); }

void vnc_free_ext(rfbClient *cl) {
    std::free(vnc_ext_of(cl));
    rfbClientSetClientData(cl, &ext_tag, nullptr);
}

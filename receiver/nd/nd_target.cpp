// Where the layer's writes go: the frame, or a presenter's own picture (nd_target). The pixel path and the
// decoder ask here for the buffer and say here what they wrote; the frame and the picture keep it each their
// own way.
//
// Any thread, under decode_mutex, like every write to the buffers.
#include "nd.h"

jdec_fb *nd_target_buffer(jdec_t *ctx, nd_target to) {
    if (to.picture) return &to.picture->pic;
    return nd_start_due_frame(ctx) ? ctx->cur_fb : nullptr;
}

// Writes into a presenter's own picture are not the frame's: they mark the picture's blocks, which the scaler
// then writes into the frame.
void nd_target_written(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (to.picture) return nd_picture_changed(to.picture, x, y, w, h);
    nd_frame_written(ctx, x, y, w, h);
}

void nd_target_write(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (to.picture) return nd_picture_changed(to.picture, x, y, w, h);
    nd_frame_write(ctx, x, y, w, h);
}

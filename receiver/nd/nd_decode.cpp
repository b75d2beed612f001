// Hardware JPEG decode path: a picture decoded by the SoC's decoder straight into a display buffer.
#include "nd.h"

#include "wmtapi.h"

#include <cstdio>
#include <unistd.h>

static const useconds_t kBusyPollUs = 3000;
static const int kBusyPolls = 10; // the message comes with the 11th busy answer

// Gives up after 11 busy answers rather than block the caller.
void nd_wait_cur_fb_ready(jdec_t *ctx) {
    int wait_cnt = 0;
    while (wmt_jdec_wait_fb_ready(ctx, ctx->cur_fb) != 0) {
        usleep(kBusyPollUs);
        if (++wait_cnt > kBusyPolls) {
            printf("*E* [%s]: wait_cnt over 10 times\n", "nd_jpeg_decode");
            break;
        }
    }
}

int nd_jpeg_decode(jdec_t *ctx, const void *data, int len, int copy, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h) {
    int r = wmt_jdec_header(ctx, data, len, &ctx->jpeg_hdr);
    if (r != 0) {
        printf("*E* [%s]: Error in parsing header\n", "nd_jpeg_decode");
        return r;
    }
    if (w == 0 && h == 0)
        fprintf(stderr, "x %d y %d w %d h %d\n", (int)x, (int)y, (int)ctx->jpeg_hdr.width, (int)ctx->jpeg_hdr.height);
    if (copy && nd_next_frame(ctx) != 0) return -1;
    return nd_decode_jpeg_to(ctx, data, len, x, y);
}

bool nd_region_offset(const jdec_t *ctx, uint32_t &ox, uint32_t &oy) {
    uint32_t i = ctx->region_id - 1;
    switch (ctx->total_regions) {
    case 1: ox = oy = 0; return true;
    case 4: ox = (i % 2) * (ctx->max_w / 2); oy = (i / 2) * (ctx->max_h / 2); return true;
    case 16: ox = (i % 4) * (ctx->max_w / 4); oy = (i / 4) * (ctx->max_h / 4); return true;
    default: return false;
    }
}

namespace {

// Callers guarantee that a picture fits the buffer where they place it; one that does not (a header
// parsed in nd_jpeg_decode tells its size), or a buffer without memory, is refused here and reported, so
// that no decode can run past the buffer's picture.
bool fits_buffer(const jdec_t *ctx, const jdec_fb *buffer, uint32_t x, uint32_t y) {
    if (!nd_fb_has_memory(buffer, "nd_decode_jpeg_to")) return false;
    const vpp_fb_t &fb = buffer->fb;
    uint64_t right = (uint64_t)x + ctx->jpeg_hdr.width, bottom = (uint64_t)y + ctx->jpeg_hdr.height;
    if (right <= fb.fb_width && bottom <= fb.fb_height) return true;
    printf("*E* [%s]: picture (%d, %d) at (%d, %d) is outside the buffer (%d, %d)\n", "nd_decode_jpeg_to",
           (int)ctx->jpeg_hdr.width, (int)ctx->jpeg_hdr.height, (int)x, (int)y, (int)fb.fb_width,
           (int)fb.fb_height);
    return false;
}

int decode_into(jdec_t *ctx, nd_target to, jdec_fb *buffer, const void *data, int len, uint32_t x, uint32_t y) {
    uint32_t ox = 0, oy = 0; // a presenter's own picture has no regions
    if (!to.picture && !nd_region_offset(ctx, ox, oy)) {
        printf("*E* [%s]: Not supported total region(%d)\n", "nd_decode_jpeg_to", (int)ctx->total_regions);
        return 0;
    }
    ctx->dec_info.pitch = buffer->fb.fb_width;
    int r = wmt_jdec_set_decode_info(ctx, &ctx->dec_info);
    if (r != 0) {
        puts("\n wmt_jdec_set_decode_info error!!!!!!!!!!!!");
        return r;
    }
    if (!fits_buffer(ctx, buffer, x + ox, y + oy)) return -1;
    if (!to.picture) nd_frame_edges(ctx, x + ox, y + oy, ctx->jpeg_hdr.width, ctx->jpeg_hdr.height);

    jdec_dec_param param{};
    param.tag = JDEC_TAG;
    param.size = sizeof param;
    param.data = (uint32_t)(uintptr_t)data;
    param.data_len = (uint32_t)len;
    param.y_phys = buffer->fb.y_phys;
    param.y_size = buffer->fb.y_size;
    param.c_phys = buffer->fb.c_phys;
    param.c_size = buffer->fb.c_size;
    param.dst_x = x + ox;
    param.dst_y = y + oy;

    wmt_jdec_attr_ready(ctx);
    wmt_jdec_proc(ctx, &param);
    r = wmt_jdec_finish(ctx, &ctx->fin_fb);
    if (r != 0) return r;
    nd_target_written(ctx, to, x + ox, y + oy, ctx->jpeg_hdr.width, ctx->jpeg_hdr.height);
    if (buffer->fb.color_format != ctx->fin_fb.fb.color_format) buffer->fb.color_format = ctx->fin_fb.fb.color_format;
    return 0;
}

} // namespace

int nd_decode_jpeg_to(jdec_t *ctx, const void *data, int len, uint32_t x, uint32_t y) {
    return decode_into(ctx, ND_FRAME, ctx->cur_fb, data, len, x, y);
}

int nd_decode_jpeg_into(jdec_t *ctx, nd_target to, const void *data, int len, uint32_t x, uint32_t y) {
    jdec_fb *buffer = nd_target_buffer(ctx, to);
    return buffer ? decode_into(ctx, to, buffer, data, len, x, y) : -1;
}

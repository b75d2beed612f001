// The JPEG decoder of the simulated box: decoder sessions, frame-buffer allocation, decoding into display
// buffers, the hardware copy, the busy test, and the output resolution as the decoder library sees it.
#include "sim_box.h"
#include "sim_frame.h"
#include "sim_jpeg.h"
#include "sim_output.h"
#include "wmtapi.h"

#include <cstdio>
#include <cstring>
#include <vector>

using sim::Box;
using sim::Lock;

namespace {

constexpr int kMaxSessions = 8;
constexpr int kMaxPicture = 4096;

// State of one decoder context. The slot at index i is known to callers as session i + 1, which
// leaves 0 in a context to mean no session.
struct Session {
    bool open;
    tjhandle tj;
    const uint8_t *data; // the bitstream last given to wmt_jdec_header
    uint32_t len;
    sim::JpegInfo info;
    dec_info decode;
    int dec_fmt;
    bool ready; // wmt_jdec_attr_ready since the last picture
    int result; // of the last wmt_jdec_proc
    jdec_fb fin;
};

Session sessions[kMaxSessions];

// Reads the session number from the wmt_vd_head at the start of the caller's context. Number 0, a
// number above 8 or a closed slot gives null, which the callers turn into -1.
Session *session_of(void *ctx) {
    if (!ctx) return nullptr;
    uint32_t id = static_cast<wmt_vd_head *>(ctx)->session;
    if (id == 0 || id > kMaxSessions || !sessions[id - 1].open) return nullptr;
    return &sessions[id - 1];
}

// Rounds up to a multiple of 64: 720 gives (720 + 63) / 64 * 64 = 768, while 64 stays 64.
uint32_t pitch_of(int w) { return ((uint32_t)w + 63) / 64 * 64; }

// Plane sizes of a buffer of w x h in a colour format (luma line pitch w rounded up to 64).
bool plane_sizes(int w, int h, int fmt, uint32_t &y_bytes, uint32_t &c_bytes) {
    // For 720 x 480 the pitch is 768, so YUV420 takes 368640 luma and 184320 chroma bytes. An odd
    // height rounds the chroma lines up: 5 rows need 3. At the 4096 x 4096 limit, ARGB comes to 64
    // MiB, well within 32 bits.
    uint32_t p = pitch_of(w), rows = (uint32_t)h;
    switch (fmt) {
    case VDO_COL_FMT_YUV420: y_bytes = p * rows; c_bytes = p * ((rows + 1) / 2); return true;
    case VDO_COL_FMT_YUV422H: y_bytes = c_bytes = p * rows; return true;
    case VDO_COL_FMT_YUV444: y_bytes = p * rows; c_bytes = 2 * p * rows; return true;
    case VDO_COL_FMT_ARGB: y_bytes = 4 * p * rows; c_bytes = 0; return true;
    default: return false;
    }
}

// A descriptor for a frame decoded by `s` into the planes of `param`.
jdec_fb decoded_frame(const Session &s, const jdec_dec_param &param) {
    jdec_fb fb{};
    fb.tag = JDEC_TAG;
    fb.size = sizeof fb;
    fb.fb.y_phys = param.y_phys;
    fb.fb.c_phys = param.c_phys;
    fb.fb.y_size = param.y_size;
    fb.fb.c_size = param.c_size;
    fb.fb.img_width = (uint32_t)s.info.width;
    fb.fb.img_height = (uint32_t)s.info.height;
    fb.fb.fb_width = s.decode.pitch;
    // The height is that of the whole buffer, not of the picture: 368640 luma bytes at pitch 768
    // are 480 lines. Pitch 0, as in a session without decode info, must not reach the division.
    fb.fb.fb_height = s.decode.pitch ? param.y_size / s.decode.pitch : 0;
    fb.fb.bits_per_pixel = 8;
    fb.fb.color_format = (uint32_t)s.dec_fmt;
    fb.y_virt = sim::virt_word(sim::phys_ptr(param.y_phys, 1));
    fb.c_virt = sim::virt_word(sim::phys_ptr(param.c_phys, 1));
    return fb;
}

// The JPEG data a decode-parameter record names. Its address word is the full address on the box; on a
// 64-bit PC it is the low half, resolved against the bitstream the header call saw.
const uint8_t *param_data(const Session &s, const jdec_dec_param &param) {
    // The length may be shorter than what the header call saw but not longer, so the decoder stays
    // within those bytes. On a 64-bit PC a record that names other data ends in null, and decode()
    // fails.
    if (s.data && param.data == sim::virt_word(s.data) && param.data_len <= s.len) return s.data;
    if (sizeof(void *) == sizeof(uint32_t)) return reinterpret_cast<const uint8_t *>((uintptr_t)param.data);
    return nullptr;
}

int decode(Session &s, const jdec_dec_param &param) {
    sim::HardwareTime timing(sim::HardwareUnit::decoder);
    const uint8_t *data = param_data(s, param);
    // A new session has format YUV420 and pitch 0, so wmt_jdec_set_decode_info must come first: it
    // is the one call that sets the pitch. Other output formats can be stored in the session but
    // are refused here.
    if (!data || s.dec_fmt != VDO_COL_FMT_YUV422H || s.decode.pitch == 0) return -1;
    sim::Planes422 dst{sim::block_ptr(param.y_phys, param.y_size, "jpeg decoder"), param.y_size,
                       sim::block_ptr(param.c_phys, param.c_size, "jpeg decoder"), param.c_size, s.decode.pitch};
    return sim::decode_jpeg_422(s.tj, data, param.data_len, dst, param.dst_x, param.dst_y);
}

} // namespace

extern "C" {

// Takes the first closed slot and writes its number into the context. The slot is marked open only
// once it has a TurboJPEG handle, so a failed start leaves it free; with all eight open the call
// fails.
int wmt_vd_init(void *ctx, int) {
    if (!ctx) return -1;
    sim::start_screen_writer();
    for (int i = 0; i < kMaxSessions; ++i) {
        Session &s = sessions[i];
        if (s.open) continue;
        s = Session{};
        s.tj = tjInitDecompress();
        if (!s.tj) return -1;
        s.open = true;
        s.dec_fmt = VDO_COL_FMT_YUV420;
        static_cast<wmt_vd_head *>(ctx)->session = (uint32_t)i + 1;
        return 0;
    }
    return -1;
}

int wmt_vd_exit(void *ctx) {
    Session *s = session_of(ctx);
    if (!s) return -1;
    // The handle goes before the slot is cleared, since the slot holds the pointer to it. Zeroing
    // the context's number then makes later session calls on it return -1.
    tjDestroy(s->tj);
    *s = Session{};
    static_cast<wmt_vd_head *>(ctx)->session = 0;
    return 0;
}

int wmt_jdec_header(void *ctx, const void *data, int len, jpeg_hdr *hdr) {
    Session *s = session_of(ctx);
    if (!s || !data || len <= 0 || !hdr) return -1;
    // Parsed into a local first, so a header that fails leaves the session's earlier bitstream and
    // picture details as they were.
    sim::JpegInfo info;
    if (sim::jpeg_header(s->tj, static_cast<const uint8_t *>(data), (uint32_t)len, info) != 0) return -1;
    // Only the pointer is kept, so the caller's bytes must stay in place until wmt_jdec_proc has
    // decoded them.
    s->data = static_cast<const uint8_t *>(data);
    s->len = (uint32_t)len;
    s->info = info;
    std::memset(hdr, 0, sizeof *hdr);
    hdr->width = (uint32_t)info.width;
    hdr->height = (uint32_t)info.height;
    hdr->sampling = (uint32_t)info.subsamp;
    hdr->components = info.subsamp == TJSAMP_GRAY ? 1 : 3;
    return 0;
}

int wmt_jdec_wait_fb_ready(void *ctx, jdec_fb *fb) {
    if (!session_of(ctx) || !fb) return -1;
    return sim::take_busy_poll(fb->fb.y_phys) ? 1 : 0;
}

int wmt_jdec_bitblt_ex(void *ctx, jdec_fb *dst, int dx, int dy, jdec_fb *src, int sx, int sy, int w, int h) {
    // Negative values must stop here: as uint32_t, -1 would become 4294967295 in copy_area.
    if (!session_of(ctx) || !dst || !src || dx < 0 || dy < 0 || sx < 0 || sy < 0 || w < 0 || h < 0) return -1;
    sim::HardwareTime timing(sim::HardwareUnit::copier);
    int r = sim::copy_area(dst->fb, (uint32_t)dx, (uint32_t)dy, src->fb, (uint32_t)sx, (uint32_t)sy, (uint32_t)w,
                           (uint32_t)h);
    return r;
}

int wmt_jdec_set_decode_info(void *ctx, dec_info *info) {
    Session *s = session_of(ctx);
    // The pitch must be a multiple of 64, as pitch_of makes it: 768 is accepted, 720 is not. The
    // upper limit is the one map_frame sets for a frame's pitch.
    if (!s || !info || info->pitch == 0 || info->pitch % 64 != 0 || info->pitch > 8192) return -1;
    s->decode = *info;
    s->dec_fmt = (int)info->dec_fmt;
    return 0;
}

int wmt_jdec_attr_ready(void *ctx) {
    Session *s = session_of(ctx);
    if (!s) return -1;
    s->ready = true;
    return 0;
}

int wmt_jdec_proc(void *ctx, jdec_dec_param *param) {
    Session *s = session_of(ctx);
    if (!s) return -1;
    // Each picture needs its own wmt_jdec_attr_ready. A malformed record returns before the flag
    // is cleared, so a corrected one can follow without setting it again.
    if (!param || param->tag != JDEC_TAG || param->size != sizeof *param || !s->ready) {
        s->result = -1;
        return -1;
    }
    s->ready = false;
    s->result = decode(*s, *param);
    // Built even when decoding failed; wmt_jdec_finish hands it out only for result 0.
    s->fin = decoded_frame(*s, *param);
    return s->result;
}

// Does not wait, since wmt_jdec_proc has already decoded by the time it returns. After a failure
// the caller's descriptor is left untouched.
int wmt_jdec_finish(void *ctx, jdec_fb *fin_fb) {
    Session *s = session_of(ctx);
    if (!s || !fin_fb) return -1;
    if (s->result == 0) *fin_fb = s->fin;
    return s->result;
}

int wmt_jdec_get_resolution(void *ctx, int *w, int *h) {
    if (!ctx || !w || !h) return -1;
    // The output state belongs to the whole box and is shared with the frame-buffer calls, hence
    // the lock; no open session is needed.
    Lock lock;
    *w = (int)sim::box().var.xres;
    *h = (int)sim::box().var.yres;
    return 0;
}

int wmt_jdec_set_resolution(void *ctx, int w, int h, int fps) {
    if (!ctx || w <= 0 || h <= 0 || w > 2048 || h > 2048 || fps <= 0) return -1;
    Lock lock;
    sim::set_output(sim::box(), (uint32_t)w, (uint32_t)h, (uint32_t)fps);
    return 0;
}

int wmt_jdec_fb_alloc(void *ctx, int w, int h, int fmt, int, jdec_alloc *alloc) {
    uint32_t y_bytes, c_bytes;
    if (!ctx || !alloc || w <= 0 || h <= 0 || w > kMaxPicture || h > kMaxPicture ||
        !plane_sizes(w, h, fmt, y_bytes, c_bytes))
        return -1;
    Lock lock;
    if (sim::take_fb_alloc_failure()) return -1;
    uint32_t y_phys = sim::mem_alloc(y_bytes);
    uint32_t c_phys = c_bytes ? sim::mem_alloc(c_bytes) : 0;
    // Both planes or none: when the chroma allocation fails, the luma block is given back.
    if (!y_phys || (c_bytes && !c_phys)) {
        if (y_phys) sim::mem_free(y_phys);
        return -1;
    }
    alloc->lib[0] = pitch_of(w);
    alloc->lib[1] = (uint32_t)fmt;
    alloc->lib[2] = 0;
    alloc->y_phys = y_phys;
    alloc->y_size = y_bytes;
    alloc->c_phys = c_phys;
    alloc->c_size = c_bytes;
    alloc->y_virt = sim::virt_word(sim::phys_ptr(y_phys, y_bytes));
    alloc->c_virt = c_bytes ? sim::virt_word(sim::phys_ptr(c_phys, c_bytes)) : 0;
    return 0;
}

int wmt_jdec_fb_free(void *ctx, jdec_fb *fb) {
    if (!ctx || !fb) return -1;
    Lock lock;
    int r = sim::mem_free(fb->fb.y_phys);
    // ARGB frames have no chroma block, and planes sharing one address must not be freed twice.
    // The result is that of the luma block alone.
    if (fb->fb.c_phys && fb->fb.c_phys != fb->fb.y_phys) sim::mem_free(fb->fb.c_phys);
    return r;
}

int wmt_jdec_set_dc_format(void *ctx, int fmt) {
    Session *s = session_of(ctx);
    uint32_t y, c;
    // The sizes are thrown away; plane_sizes serves here only to reject an unknown format, and 64
    // x 2 is just a valid size to ask with.
    if (!s || !plane_sizes(64, 2, fmt, y, c)) return -1;
    s->dec_fmt = fmt;
    s->decode.dec_fmt = (uint32_t)fmt;
    return 0;
}

// Does header, allocation and decoding in one call, without wmt_jdec_set_decode_info or
// wmt_jdec_attr_ready. On success the caller owns the frame's planes and releases them with
// wmt_jdec_fb_free.
int wmt_jdec_file(void *ctx, const char *path, jdec_fb *frame) {
    Session *s = session_of(ctx);
    if (!s || !path || !frame) return -1;
    FILE *f = std::fopen(path, "rb");
    if (!f) return -1;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    jpeg_hdr hdr;
    if (data.empty() || wmt_jdec_header(ctx, data.data(), (int)data.size(), &hdr) != 0) return -1;

    jdec_alloc alloc{};
    if (wmt_jdec_fb_alloc(ctx, (int)hdr.width, (int)hdr.height, VDO_COL_FMT_YUV422H, VDO_COL_FMT_YUV422H,
                          &alloc) != 0)
        return -1;
    *frame = jdec_fb{};
    frame->tag = JDEC_TAG;
    frame->size = sizeof *frame;
    frame->fb = vpp_fb_t{alloc.y_phys, alloc.c_phys, alloc.y_size, alloc.c_size, hdr.width, hdr.height,
                         pitch_of((int)hdr.width), hdr.height, 8, VDO_COL_FMT_YUV422H, 0, 0, 0};
    frame->y_virt = alloc.y_virt;
    frame->c_virt = alloc.c_virt;

    sim::Planes422 dst{sim::phys_ptr(alloc.y_phys, alloc.y_size), alloc.y_size,
                       sim::phys_ptr(alloc.c_phys, alloc.c_size), alloc.c_size, pitch_of((int)hdr.width)};
    int r = sim::decode_jpeg_422(s->tj, data.data(), (uint32_t)data.size(), dst, 0, 0);
    s->data = nullptr; // the file's bytes are gone
    // The descriptor still holds the freed addresses, so a caller must not free the frame again
    // after a failure.
    if (r != 0) wmt_jdec_fb_free(ctx, frame);
    return r;
}

int wmt_jdec_show(void *ctx, jdec_fb *frame, vpp_view_t *view) {
    if (!ctx || !frame) return -1;
    return wmt_vpp_vpu_set_fbdisp_info(&frame->fb, view);
}

} // extern "C"

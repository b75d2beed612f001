// Frame buffers, regions and views of the native display layer.
#include "nd.h"

#include "box_root.h"
#include "fb_screen.h"
#include "wmtapi.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

jdec_t jdec;
pthread_mutex_t decode_mutex = PTHREAD_MUTEX_INITIALIZER;

int jdec_init_cnt;
vpp_fb_t back_up_vppfb;
vpp_view_t back_up_view;
vpp_fb_t vpp_fb;

static void give_tag(jdec_fb &fb) {
    fb.tag = JDEC_TAG;
    fb.size = sizeof(jdec_fb);
}

// A buffer descriptor from its allocation, with the geometry every buffer of the context has.
static void fill_from_alloc(jdec_t *ctx, jdec_fb &fb, const jdec_alloc &a, uint32_t bpp, uint32_t fmt) {
    fb.fb.y_phys = a.y_phys;
    fb.fb.c_phys = a.c_phys;
    fb.fb.y_size = a.y_size;
    fb.fb.c_size = a.c_size;
    fb.y_virt = a.y_virt;
    fb.c_virt = a.c_virt;
    fb.fb.img_width = ctx->max_w;
    fb.fb.img_height = ctx->max_h;
    // The pitch is the width rounded up to 64, so a picture 1400 wide gets lines of 1408.
    fb.fb.fb_width = nd_pitch(ctx->max_w);
    fb.fb.fb_height = ctx->max_h;
    fb.fb.bits_per_pixel = bpp;
    fb.fb.color_format = fmt;
    fb.fb.crop_x = fb.fb.crop_y = 0;
}

static int over_the_limit(const char *name, uint32_t w, uint32_t h) {
    if (h <= ND_MAX_H && w <= ND_MAX_W) return 0;
    printf("*E* [%s]: New Reso(%d, %d) is over Max Reso(%d, %d)\n", name, (int)w, (int)h, ND_MAX_W, ND_MAX_H);
    return 1;
}

// Reports a luma plane too small for pitch times height and changes nothing; the test that keeps
// writes out of such a buffer is nd_fb_has_memory. At 8 bits a pixel, 1000 x 700 needs 1024 * 700
// = 716800 bytes.
void CHECK_FB_SIZE(const jdec_fb *fb) {
    uint32_t needed = fb->fb.bits_per_pixel * fb->fb.fb_width * fb->fb.fb_height / 8;
    if (needed <= fb->fb.y_size) return;
    printf("*E* [%s]: Y Plane memory size is not enough\n", "CHECK_FB_SIZE");
    printf("*E* [%s]: y_plane_size: %d > fb.y_size: %d\n", "CHECK_FB_SIZE", (int)needed, (int)fb->fb.y_size);
}

// A freed buffer keeps only its tag and size, so that nothing frees or uses its memory again.
static void free_fb(jdec_t *ctx, jdec_fb &fb) {
    if (fb.fb.y_phys != 0) wmt_jdec_fb_free(ctx, &fb);
    fb = jdec_fb{};
    give_tag(fb);
}

void disp_fb_free(jdec_t *ctx) {
    for (jdec_fb &fb : ctx->disp_fb) free_fb(ctx, fb);
}

// Gives back the old buffers, then allocates the decoder buffer and the display buffers at max_w x
// max_h in the decode format, so the old pictures are lost. A failure part-way returns -1 and
// leaves the buffer that failed and those after it without memory.
int nd_disp_fb_init(jdec_t *ctx) {
    uint32_t fmt = ctx->dec_info.dec_fmt;
    nd_frame_cover_alloc(ctx); // a frame being built goes with its buffers
    free_fb(ctx, ctx->dec_fb); // also the buffers a failed allocation left behind
    disp_fb_free(ctx);
    if (wmt_jdec_fb_alloc(ctx, (int)ctx->max_w, (int)ctx->max_h, (int)fmt, (int)fmt, &ctx->dec_alloc) != 0) return -1;
    fill_from_alloc(ctx, ctx->dec_fb, ctx->dec_alloc, fmt == VDO_COL_FMT_ARGB ? 32 : 8, fmt);
    ctx->cur_idx = 0;
    for (jdec_fb &fb : ctx->disp_fb) {
        fb = jdec_fb{};
        give_tag(fb);
        jdec_alloc scratch{JDEC_TAG, sizeof(jdec_alloc)};
        if (wmt_jdec_fb_alloc(ctx, (int)ctx->max_w, (int)ctx->max_h, (int)fmt, (int)fmt, &scratch) != 0) return -1;
        fill_from_alloc(ctx, fb, scratch, 8, VDO_COL_FMT_YUV422H);
        CHECK_FB_SIZE(&fb);
    }
    // cur_idx was set to 0 above, so the first current buffer is disp_fb[1].
    ctx->cur_fb = get_next_disp_fb(ctx);
    return 0;
}

// The allocation depends on the decode format, so a new format replaces the buffers. The VPU's own
// format is compared separately: a difference is noted in vpp_fb and vpp_fb_dirty, and
// nd_show_frame sends it before its next frame.
int nd_set_decode_color(jdec_t *ctx, uint32_t fmt) {
    if (fmt != ctx->dec_info.dec_fmt) {
        ctx->dec_info.dec_fmt = fmt;
        nd_disp_fb_init(ctx);
        wmt_jdec_set_dc_format(ctx, (int)fmt);
    }
    wmt_vpp_vpu_get_fbinfo(&vpp_fb);
    if (vpp_fb.color_format != fmt) {
        vpp_fb.color_format = fmt;
        ctx->vpp_fb_dirty = 1;
    }
    return 0;
}

bool nd_fb_has_memory(const jdec_fb *fb, const char *step) {
    const vpp_fb_t &f = fb->fb;
    // Widened to 64 bits before multiplying, so that a large size cannot wrap round to a small
    // product and pass.
    uint64_t plane = (uint64_t)f.fb_width * f.fb_height;
    if (f.y_phys != 0 && f.c_phys != 0 && fb->y_virt != 0 && fb->c_virt != 0 && plane <= f.y_size && plane <= f.c_size)
        return true;
    printf("*E* [%s]: buffer at 0x%x has no memory for its picture (%d, %d)\n", step, (unsigned)f.y_phys,
           (int)f.fb_width, (int)f.fb_height);
    return false;
}

void nd_fill_black(const jdec_fb *fb) {
    if (!nd_fb_has_memory(fb, "nd_fill_black")) return;
    std::memset(reinterpret_cast<void *>((uintptr_t)fb->y_virt), 0, fb->fb.y_size);
    std::memset(reinterpret_cast<void *>((uintptr_t)fb->c_virt), 0x80, fb->fb.c_size);
}

void nd_show_black(jdec_t *ctx) {
    // Must come before the queueing: nd_put_fb_queue completes a frame being built, which would
    // copy parts of the old picture over the black.
    nd_drop_frame(ctx);
    nd_fill_black(ctx->cur_fb);
    nd_put_fb_queue(ctx, ctx->cur_fb);
}

// The largest w x h of the same aspect ratio as src_w x src_h that fits area_w x area_h, the rule of the view.
static void nd_fit(uint32_t src_w, uint32_t src_h, uint32_t area_w, uint32_t area_h, uint32_t &w, uint32_t &h) {
    if (src_w == area_w && src_h == area_h) {
        w = area_w;
        h = area_h;
        return;
    }
    // Ratios in steps of 1/256, so both area sides must be nonzero. 1280 x 1024 into 1280 x 720
    // gives 256 and 364: the height limits, and the width becomes 1280 * 720 / 1024 = 900.
    uint32_t rx = src_w * 256 / area_w, ry = src_h * 256 / area_h;
    if (rx < ry) { // the height limits
        h = area_h;
        w = src_w * area_h / src_h;
    } else { // the width limits, also for equal ratios
        w = area_w;
        h = src_h * area_w / src_w;
    }
}

void set_main_region_view(jdec_t *ctx) {
    vpp_view_t &v = ctx->view;
    v.src_width = nd_pitch(ctx->max_w);
    v.src_height = ctx->max_h;
    v.vir_width = ctx->win_w;
    v.vir_height = ctx->win_h;
    v.off_x = v.off_y = 0;
    nd_fit(ctx->win_w, ctx->win_h, ctx->out_w, ctx->out_h, v.vis_width, v.vis_height);
    // Centres the fitted picture: 1024 x 768 on a 1280 x 720 output is fitted to 960 x 720 and
    // starts at x = (1280 - 960) / 2 = 160, y = 0.
    v.pos_x = (ctx->out_w - v.vis_width) / 2;
    v.pos_y = (ctx->out_h - v.vis_height) / 2;
    wmt_vpp_vpu_set_view(&v);
}

// Brings the graphics plane back into sight and returns the VPU to the frame information and view
// that nd_init saved. A failed nd_init uses it, and so does the nd_exit that ends the last
// context. wmt_vpp_exit comes after the calls that restore the planes.
void release_drivers(jdec_t *ctx) {
    wmt_vd_exit(ctx);
    wmt_vpp_govw_set_ge_visible(1);
    wmt_vpp_govw_set_vpu_visible(0);
    wmt_vpp_vpu_set_fbinfo(&back_up_vppfb);
    wmt_vpp_vpu_set_view(&back_up_view);
    wmt_vpp_vpu_clr_fbdisp();
    wmt_vpp_exit();
}

int nd_init(jdec_t *ctx, int, char **) { // the layer takes no options of its own
    printf("ND SDK Version: %s (built: %s %s)\n", ND_VERSION, __DATE__, __TIME__);
    if (wmt_api_ver_require("4.3.0") != 0) return -1;
    if (!ctx) {
        printf("*E* [%s]: NULL input address!\n", "nd_init");
        return -1;
    }
    // The zeroed record holds no buffer addresses, so the first allocation below finds nothing to
    // free. A context still in use has to go through nd_exit first, or its buffers are lost.
    std::memset(static_cast<void *>(ctx), 0, sizeof *ctx);

    wmt_vpp_init();
    wmt_vpp_vpu_get_fbinfo(&back_up_vppfb);
    wmt_vpp_vpu_get_view(&back_up_view);
    wmt_vd_init(ctx, 1);

    int w = 0, h = 0;
    wmt_jdec_get_resolution(ctx, &w, &h);
    ctx->out_w = ctx->win_w = ctx->max_w = (uint32_t)w;
    ctx->out_h = ctx->win_h = ctx->max_h = (uint32_t)h;

    give_tag(ctx->fin_fb);
    give_tag(ctx->dec_fb);
    ctx->dec_alloc.tag = JDEC_TAG;
    ctx->dec_alloc.size = sizeof(jdec_alloc);

    if (nd_disp_fb_init(ctx) != 0) { // decode format 0, from the zeroed record
        release_drivers(ctx);
        return -1;
    }
    if (jdec_init_cnt == 0) wmt_vpp_govw_set_ge_visible(0);

    ctx->dec_info.option = 0;
    nd_set_decode_color(ctx, VDO_COL_FMT_YUV422H);

    ctx->total_regions = 1;
    ctx->region_id = 1;

    // Blackened before the buffer is queued and the plane made visible, so that leftover memory
    // contents do not show.
    nd_fill_black(ctx->cur_fb);
    set_main_region_view(ctx);
    wmt_vpp_set_framerate(VPP_MOD_SCL, 30);

    if (jdec_init_cnt == 0) {
        nd_put_fb_queue(ctx, ctx->cur_fb);
        wmt_vpp_govw_set_vpu_visible(1);
    }
    ++jdec_init_cnt;
    return 0;
}

// The buffers are freed while the drivers are still up, as freeing goes through the decoder
// library. The count still includes this context when it is tested, so 1 means the last one.
int nd_exit(jdec_t *ctx) {
    nd_frame_cover_free(ctx);
    free_fb(ctx, ctx->dec_fb);
    disp_fb_free(ctx);
    nd_set_regions(ctx, 1);
    if (jdec_init_cnt == 1) release_drivers(ctx);
    --jdec_init_cnt;
    return 0;
}

void fb_set_resolution(uint32_t w, uint32_t h) {
    int fd = open(box_path("/dev/fb0").c_str(), O_RDWR);
    if (fd < 0) {
        printf("*E* [%s]: Open /dev/fb0 FAIL!\n", "fb_set_resolution");
        return;
    }
    struct fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    fb_get_vscreeninfo(fd, &var);
    var.xres = w;
    var.yres = h;
    fb_put_vscreeninfo(fd, &var);
    close(fd);
}

// Changes the output alone: the buffers and ctx->view stay as they are, and the picture is fitted
// to the new output once set_main_region_view runs again.
int nd_set_resolution(jdec_t *ctx, uint32_t w, uint32_t h) {
    if (over_the_limit("nd_set_resolution", w, h)) return -1;
    wmt_jdec_set_resolution(ctx, (int)w, (int)h, 60);
    printf("Change resolution from (%d, %d) to (%d, %d)\n", (int)ctx->out_w, (int)ctx->out_h, (int)w, (int)h);
    ctx->out_w = w;
    ctx->out_h = h;
    fb_set_resolution(w, h);
    return 0;
}

void dimension_changed_notify(jdec_t *ctx) {
    // The whole new source size becomes the shown area; it is set before the view, which is fitted
    // from it.
    ctx->win_w = ctx->max_w;
    ctx->win_h = ctx->max_h;
    set_main_region_view(ctx);
    for (jdec_fb &fb : ctx->disp_fb) {
        fb.fb.img_width = ctx->max_w;
        fb.fb.img_height = ctx->max_h;
        fb.fb.fb_width = nd_pitch(ctx->max_w);
        fb.fb.fb_height = ctx->max_h;
        CHECK_FB_SIZE(&fb);
    }
    if (ctx->total_regions != 1) printf("*E* [%s]: Not Implemented now!\n", "dimension_changed_notify");
}

int nd_set_max_src_dim(jdec_t *ctx, uint32_t w, uint32_t h) {
    if (over_the_limit("nd_set_max_src_dim", w, h)) return -1;
    if (w == ctx->max_w && h == ctx->max_h) return 0;
    printf("Change max. source size from (%d, %d) to (%d, %d)\n", (int)ctx->max_w, (int)ctx->max_h, (int)w, (int)h);
    // Stored first, because nd_disp_fb_init and dimension_changed_notify both read the size from
    // the context.
    ctx->max_w = w;
    ctx->max_h = h;
    nd_disp_fb_init(ctx);
    dimension_changed_notify(ctx);
    // The VPU still names the buffer it showed, which is freed now: anything that writes its picture (cleaning
    // the video plane) would write into memory that may hold a smaller buffer or nothing. It shows a new one.
    nd_show_black(ctx);
    return 0;
}

// Advances cur_idx itself, so the caller has to store the result in cur_fb to keep the two in
// step; after 3 comes (3 + 1) % 4 = 0.
jdec_fb *get_next_disp_fb(jdec_t *ctx) {
    ctx->cur_idx = (ctx->cur_idx + 1) % ND_DISP_FB_NUM;
    return &ctx->disp_fb[ctx->cur_idx];
}

// The VPU is only ever handed a complete frame, and never a buffer without memory.
void nd_put_fb_queue(jdec_t *ctx, jdec_fb *fb) {
    nd_finish_frame(ctx);
    if (nd_fb_has_memory(fb, "nd_put_fb_queue")) wmt_vpp_vpu_set_fbdisp_info(&fb->fb, &ctx->view);
}

int nd_show_frame(jdec_t *ctx, jdec_fb *fb, const vpp_view_t *view) {
    if (!nd_fb_has_memory(fb, "nd_show_frame")) return -1;
    if (ctx->vpp_fb_dirty) {
        wmt_vpp_vpu_set_fbinfo(&vpp_fb);
        ctx->vpp_fb_dirty = 0;
    }
    // A null view keeps the one in force.
    if (view) ctx->view = *view;
    nd_put_fb_queue(ctx, fb);
    return 0;
}

// Blackens n buffers, starting with the current one, while the plane is hidden, and leaves the
// last of them current: from buffer 1 with n = 4 it goes 1, 2, 3, 0. It queues nothing itself.
void clear_screen(jdec_t *ctx, int n) {
    nd_drop_frame(ctx);
    wmt_vpp_govw_set_vpu_visible(0);
    for (int i = 0; i < n; ++i) {
        if (i > 0) ctx->cur_fb = get_next_disp_fb(ctx);
        nd_fill_black(ctx->cur_fb);
    }
    wmt_vpp_govw_set_vpu_visible(1);
}

// The receiver itself only ever sets one region (at nd_exit); 4 and 16 are the layer's for its other users.
int nd_set_regions(jdec_t *ctx, int n) {
    if (n != 4 && n != 16) {
        if (n != 1) printf("*E* [%s]: Illegal regions(%d), set total regions as 1 forcely!\n", "nd_set_regions", n);
        ctx->total_regions = 1;
        ctx->region_w = ctx->max_w;
        ctx->region_h = ctx->max_h;
        return 0;
    }
    if ((uint32_t)n == ctx->total_regions) return 0;
    switch (ctx->total_regions) {
    case 1:
    case 4: {
        // Halves each side for 4 regions and quarters it for 16: a width of 1400 gives regions 700
        // or 350 wide.
        int shift = n == 4 ? 1 : 2;
        ctx->total_regions = (uint32_t)n;
        ctx->region_w = ctx->max_w >> shift;
        ctx->region_h = ctx->max_h >> shift;
        return 0;
    }
    case 16:
        ctx->total_regions = (uint32_t)n;
        return 0;
    default:
        printf("*E* [%s]: Unexcepted total regions(%d)\n", "nd_set_regions", (int)ctx->total_regions);
        return 0;
    }
}

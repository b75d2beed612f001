// The "vpu module" test-menu item: the video plane's colour formats, memory blocks and views. The frame
// queue, direct path, user-frame timing and the scale and position sweeps are in wm8510_vpu_sweep.cpp.
#include "vpputil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

// Puts the video plane through interactive checks: an operator picks a test, a colour format and
// sizes, and judges the picture by eye. The top menu calls a test through a table. The tests read
// the VPU frame record from the library, change their copy and apply it, then set views that say
// how much of the buffer is shown, how large and where. That record outlives a test, so the format
// test, the memory-block test and the custom view keep an untouched copy and write it back at the
// end.
constexpr uint32_t kMbBytes = 786432; // a 1024 x 768 plane
// At the 32-times limit of wm8510_check_scale this base reaches 32 x 32 = 1024 pixels.
constexpr int kBaseSmall = 32;         // the small picture's size, the base of the scale-up modes
constexpr int kNumberPictureW = 1024;  // the width of the "1024x768_n1" pictures

// The colour-format menu's entries.
struct vpp_col_fmt_entry {
    const char *menu;
    int color_format;
    const char *name;
};
// Choice n of the menu picks entry n - 1, so the order here must follow the numbers printed in the
// menu texts.
const vpp_col_fmt_entry kColFmts[] = {
    {" 1 - YUV420", VDO_COL_FMT_YUV420, "YUV420"},
    {" 2 - YUV422H", VDO_COL_FMT_YUV422H, "YUV422H"},
    {" 3 - YUV444", VDO_COL_FMT_YUV444, "YUV444"},
    {" 4 - ARGB", VDO_COL_FMT_ARGB, "ARGB"},
};

// Views of the memory-block test, each shown until a key.
const vpp_view_t kMbViews[] = {
    {1024, 768, 1024, 768, 512, 384, 100, 100, 0, 0},
    {1024, 768, 1024, 768, 256, 192, 200, 200, 0, 0},
    {1024, 768, 512, 384, 1024, 768, 0, 0, 0, 0},
    {1024, 768, 256, 192, 1024, 768, 0, 0, 0, 0},
};

// Blocks of the temporary 1920 x 1080 frame of the view test: its ARGB frame carries a small C block.
uint32_t view_c_bytes(int color_format, uint32_t c_bytes) {
    // An ARGB pixel lies whole in the Y block, so the C block needs no room for picture data and
    // the computed size is dropped.
    return color_format == VDO_COL_FMT_ARGB ? 1024 : c_bytes;
}

// Takes the view from the caller and does not read it back from the library, so it prints what was
// asked for. The casts make each argument match %d.
void print_view_lines(const char *routine, const vpp_view_t &v) {
    std::printf("[VPPUT] %s: src(%d,%d),vir(%d,%d),vis(%d,%d)\n", routine, (int)v.src_width, (int)v.src_height,
                (int)v.vir_width, (int)v.vir_height, (int)v.vis_width, (int)v.vis_height);
    std::printf("[VPPUT] %s: pos(%d,%d),offset(%d,%d)\n", routine, (int)v.pos_x, (int)v.pos_y, (int)v.off_x,
                (int)v.off_y);
}

// The default picture through a temporary frame in `color_format`; -1 after an allocation failure.
int show_view_picture(const vpp_fb_t &vpu, int color_format) {
    // The image size is the VPU's buffer size, but the buffer behind it has the maximum size,
    // because the picture loaded below is written in lines of that full width.
    vpp_fb_t frame = vpp_frame(vpu, vpu.fb_width, vpu.fb_height, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX,
                               (uint32_t)color_format);
    uint32_t y_bytes, c_bytes;
    vpp_plane_bytes(frame.color_format, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, &y_bytes, &c_bytes);
    void *y, *c;
    char failed;
    // The load below writes through the frame's physical addresses, so the blocks must exist
    // before it. On failure the memory list is printed and the VPU has not been touched.
    if (vpp_alloc_planes(&frame, y_bytes, view_c_bytes(color_format, c_bytes), &y, &c, &failed) != 0) {
        std::fprintf(stderr, "allocate mb %c buffer fail.\n", failed);
        vpp_show_mbinfo();
        return -1;
    }
    vpp_load_picture("1920x1080_p2", color_format, frame.y_phys, frame.c_phys, VPP_FB_WIDTH_MAX, VPP_FB_WIDTH_MAX);
    wmt_vpp_show_fb(&frame, y, c);
    // The blocks go as soon as the show call returns, so nothing may count on this frame's
    // addresses afterwards.
    vpp_free_planes(y, c);
    return 0;
}

// The bounds are passed straight to the reader, which lets a caller use one answer as the upper
// bound of a later one, as custom_view does for the virtual size.
int read_echoed(const char *routine, const char *prompt, int min, int max) {
    std::printf("[VPPUT] %s: input %s :\n", routine, prompt);
    int v = kbd_getnum(min, max, 5);
    std::printf("[VPPUT] %s: get num : %d\n", routine, v);
    return v;
}

// Mode 5 of the view test: a frame and view of the engineer's sizes; everything is put back afterwards.
// Sizes start at 1, so that the frame has memory, and the picture lies within the frame's buffer; a value
// outside its range is read again.
int custom_view(const char *routine) {
    vpp_fb_t kept;
    vpp_view_t kept_view;
    // Both the record and the view are read before anything is changed; the two calls at the end
    // need them to bring back the earlier picture.
    wmt_vpp_vpu_get_fbinfo(&kept);
    wmt_vpp_vpu_get_view(&kept_view);
    int x = read_echoed(routine, "x pos", 0, VPP_FB_WIDTH_MAX);
    int y = read_echoed(routine, "y pos", 0, VPP_FB_HEIGHT_MAX);
    int src_w = read_echoed(routine, "src width", 1, VPP_FB_WIDTH_MAX);
    int src_h = read_echoed(routine, "src height", 1, VPP_FB_HEIGHT_MAX);
    // The source size just entered is the upper bound here: with a source width of 800, a virtual
    // width above 800 is not accepted, so the part shown cannot be wider than a buffer line.
    int vir_w = read_echoed(routine, "virtual width", 1, src_w);
    int vir_h = read_echoed(routine, "virtual height", 1, src_h);
    int vis_w = read_echoed(routine, "visual width", 1, VPP_FB_WIDTH_MAX);
    int vis_h = read_echoed(routine, "visual height", 1, VPP_FB_HEIGHT_MAX);

    // The virtual size becomes the image size and the source size the buffer size, matching the
    // view built below from the same numbers. The colour format stays that of the kept record.
    vpp_fb_t fb = vpp_frame(kept, (uint32_t)vir_w, (uint32_t)vir_h, (uint32_t)src_w, (uint32_t)src_h,
                            kept.color_format);
    void *y_block, *c_block;
    // Allocation comes before the first change to the VPU, so a failure can return at once with
    // nothing to put back.
    if (vpp_alloc_framebuf(&fb, &y_block, &c_block) != 0) return -1;
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);
    vpp_view_t view = vpp_view((uint32_t)src_w, (uint32_t)src_h, (uint32_t)vir_w, (uint32_t)vir_h, (uint32_t)vis_w,
                               (uint32_t)vis_h, (uint32_t)x, (uint32_t)y);
    wmt_vpp_vpu_set_view(&view);
    vpp_load_vpu_default_pattern(&fb);
    std::printf("[VPPUT] %s: src(%d,%d) vir(%d,%d) vis (%d,%d)\n", routine, src_w, src_h, vir_w, vir_h, vis_w, vis_h);
    std::printf("[VPPUT] %s: Press a key to conti\n", routine);
    kbd_getch();
    // The old record goes back before the blocks are freed; in the other order the VPU would still
    // be set to memory that had been given up.
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &kept);
    wmt_vpp_vpu_set_view(&kept_view);
    vpp_free_planes(y_block, c_block);
    return 0;
}

// Modes 1 and 2: the visible size grows or shrinks by `sign` x step, once a second, within the limits.
void step_scale(const char *routine, const vpp_fb_t &vpu, vpp_view_t &view, int base_w, int base_h, int sign) {
    std::printf("[VPPUT] %s: input scale %s step(0-Quit):\n", routine, sign > 0 ? "up" : "down");
    int step = kbd_getnum(0, 2000, 5);
    if (step == 0) return;
    int dst_w = base_w, dst_h = base_h;
    // The number of views is the buffer width divided by the step: a width of 1024 and a step of
    // 100 give 10 views. A step larger than the width gives none.
    for (int i = 0; i < (int)vpu.fb_width / step; ++i) {
        int src_w = base_w, src_h = base_h;
        // The limiter corrects dst_w and dst_h in place and the next step starts from the
        // corrected values. Shrinking from 1024 x 768 by 100, the ninth height would be -32 and is
        // raised to 48, so no negative size reaches the view.
        wm8510_check_scale(&src_w, &src_h, &dst_w, &dst_h, &vpu);
        std::printf("scale %s (%d,%d)->(%d,%d)\n", sign > 0 ? "up" : "dn", base_w, base_h, dst_w, dst_h);
        view.vis_width = (uint32_t)dst_w;
        view.vis_height = (uint32_t)dst_h;
        wmt_vpp_vpu_set_view(&view);
        sleep(1);
        dst_w += sign * step;
        dst_h += sign * step;
    }
}

// Modes 3 and 4: the visible size is the base size times or divided by each ratio entered, until 0.
void ratio_scale(const char *routine, vpp_view_t &view, int base_w, int base_h, bool up) {
    for (;;) {
        std::printf("[VPPUT] %s: input scale %s ratio(0-Quit):\n", routine, up ? "up" : "down");
        int r = kbd_getnum(0, 40, 5);
        if (r == 0) return;
        // Each ratio applies to the base size and not to the previous result: from a base of 32,
        // entering 2 and then 3 shows 64 and then 96. Reductions drop the remainder, so 1024 / 3
        // gives 341.
        view.vis_width = (uint32_t)(up ? base_w * r : base_w / r);
        view.vis_height = (uint32_t)(up ? base_h * r : base_h / r);
        // Both format strings must take the same five integers in the same order, since they share
        // one argument list.
        std::printf(up ? "scale up x%d (%d,%d)->(%d,%d)\n" : "scale dn /%d (%d,%d)->(%d,%d)\n", r, base_w, base_h,
                    (int)view.vis_width, (int)view.vis_height);
        wmt_vpp_vpu_set_view(&view);
    }
}

} // namespace

int wm8510_test_vpu(void) {
    std::puts(VPP_LINE);
    for (const char *e : {" 0 - quit", " 1 - color format", " 2 - mem block", " 3 - view", " 4 - User fb to vpu fb",
                          " 5 - display frame queue", " 6 - direct path display", " 7 - view scale full test",
                          " 8 - view pos full test"})
        std::puts(e);
    std::puts(VPP_LINE);
    // Indexed by the menu number less one, so a new test needs its menu text and its table entry
    // at the same place.
    static int (*const tests[])(void) = {wm8510_test_vpu_col_format, wm8510_test_vpu_mb,    wm8510_test_vpu_view,
                                         wm8510_test_vpu_dma,        wm8510_test_disp_fb,   wm8510_test_direct_path,
                                         wm8510_test_vpu_scale,      wm8510_test_vpu_pos};
    int n = kbd_getnum(0, 10, 5);
    // The reader accepts numbers up to 10 but the table holds eight tests; the bound taken from
    // the table makes 9 and 10 do nothing.
    if (n >= 1 && n <= (int)(sizeof tests / sizeof tests[0])) tests[n - 1]();
    return 0;
}

int wm8510_test_col_fmt_menu(void) {
    std::puts(" Please select color format");
    std::puts(VPP_LINE);
    std::puts(" 0 - Quit");
    for (const vpp_col_fmt_entry &e : kColFmts) std::puts(e.menu);
    std::puts(VPP_LINE);
    int n = kbd_getnum(0, 5, 5);
    // A 5 passes the reader's range but has no entry, so it counts as quit, just like 0.
    if (n < 1 || n > 4) return VPP_COL_FMT_QUIT;
    std::printf("[VPPUT] %s: col fmt (%s)\n", __func__, kColFmts[n - 1].name);
    return kColFmts[n - 1].color_format;
}

// Enlarging goes up to 32 times; shrinking down to 1/31 across and 1/16 down; never past the buffer.
void wm8510_check_scale(int *src_w, int *src_h, int *dst_w, int *dst_h, const vpp_fb_t *fb) {
    struct {
        int src;
        int *dst;
        int shrink_max;
        int limit;
    } axes[] = {{*src_w, dst_w, 31, (int)fb->fb_width}, {*src_h, dst_h, 16, (int)fb->fb_height}};
    for (auto &a : axes) {
        if (a.src < *a.dst) {
            if (*a.dst > 32 * a.src) *a.dst = 32 * a.src;
        } else {
            // Rounded up, so that the reduction never exceeds the limit: a width of 1024 gives
            // (1024 + 30) / 31 = 34, where plain division would give 33 and a ratio just above 31.
            // A height of 768 gives 48.
            int least = (a.src + a.shrink_max - 1) / a.shrink_max;
            if (*a.dst < least) *a.dst = least;
        }
        // The buffer limit comes last and therefore wins over the scale limits when they disagree.
        if (*a.dst > a.limit) *a.dst = a.limit;
    }
}

int wm8510_test_vpu_col_format(void) {
    std::printf("[VPPUT] %s: test format\n", __func__);
    vpp_fb_t kept, fb;
    // The record is read twice: kept stays as it was for the final restore, while fb takes each
    // chosen format.
    wmt_vpp_vpu_get_fbinfo(&kept);
    wmt_vpp_vpu_get_fbinfo(&fb);
    std::printf("[VPPUT] %s: img(%d,%d),fb(%d,%d)\n", __func__, (int)fb.img_width, (int)fb.img_height,
                (int)fb.fb_width, (int)fb.fb_height);
    for (int format; (format = wm8510_test_col_fmt_menu()) != VPP_COL_FMT_QUIT;) {
        fb.color_format = (uint32_t)format;
        // The format is applied before the picture is loaded, so the new data is written to a
        // plane already set to read it that way.
        wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);
        // Lines of the picture's own width: lines of a narrower output would stretch its 768 lines past the
        // working buffer.
        int line = std::min(kNumberPictureW, (int)fb.fb_width);
        vpp_load_picture("1024x768_n1", format, fb.y_phys, fb.c_phys, (int)fb.fb_width, line);
    }
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &kept);
    return 0;
}

int wm8510_test_vpu_mb(void) {
    vpp_fb_t kept, fb;
    wmt_vpp_vpu_get_fbinfo(&kept);
    wmt_vpp_vpu_get_fbinfo(&fb);
    // The test blocks are filled without gaps between lines, so the buffer size is set to the
    // image size and no line padding is assumed.
    fb.fb_width = fb.img_width;
    fb.fb_height = fb.img_height;

    // Black Y, black C, white Y, white C.
    const int fills[] = {0x00, 0x80, 0xFF, 0x80};
    void *blocks[4] = {};
    uint32_t phys[4];
    for (int i = 0; i < 4; ++i) {
        if (!(blocks[i] = wmt_mb_alloc(mfd, kMbBytes))) {
            std::fputs("allocate mb buffer fail.\n", stderr);
            // Frees just the blocks obtained so far, 0 to i - 1. The VPU still has its old record
            // here, so there is nothing to restore.
            for (int k = 0; k < i; ++k) wmt_mb_free(mfd, blocks[k]);
            return -1;
        }
        std::memset(blocks[i], fills[i], kMbBytes);
        // The processor fills a block through its pointer, while the frame record takes the
        // physical address, so both are kept.
        phys[i] = wmt_mb_user2phys(mfd, blocks[i]);
    }

    std::printf("[VPPUT] %s: col fmt (YUV420)\n", __func__);
    fb.color_format = VDO_COL_FMT_YUV420;
    for (int white : {1, 0}) {
        std::printf("[VPPUT] %s: show %s pattern\n", __func__, white ? "white" : "black");
        // The pairs lie one after the other in phys: white = 1 picks entries 2 and 3, white = 0
        // picks 0 and 1. The C value 0x80 is neutral, which leaves pure white or black.
        fb.y_phys = phys[2 * white];
        fb.c_phys = phys[2 * white + 1];
        wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);
        kbd_getch();
    }

    std::printf("[VPPUT] %s: fill gray pattern\n", __func__);
    uint32_t y_phys, c_phys;
    wmt_vpp_get_fbaddr(VPP_MOD_VPU, &y_phys, &c_phys);
    for (uint32_t plane : {y_phys, c_phys}) {
        // The library reports physical addresses, which must be mapped before the processor can
        // write to them. A plane that cannot be mapped is passed over and the test goes on.
        void *p = wmt_mb_map(mfd, plane);
        if (!p) continue;
        std::memset(p, 0x80, kMbBytes);
        wmt_mb_unmap(mfd, p);
    }
    kbd_getch();

    std::printf("[VPPUT] %s: show white pattern\n", __func__);
    // Changes the addresses alone; the YUV420 format and the sizes stay as the last full record
    // set them.
    wmt_vpp_set_fbaddr(VPP_MOD_VPU, phys[2], phys[3]);
    kbd_getch();
    uint8_t *white_y = static_cast<uint8_t *>(blocks[2]);
    // A quarter of the block is 196608 bytes, or 192 lines of 1024. Turning the second and fourth
    // quarters gray leaves white and gray bands, which make scaling and position visible in the
    // views below.
    std::memset(white_y + kMbBytes / 4, 0x80, kMbBytes / 4);
    std::memset(white_y + 3 * kMbBytes / 4, 0x80, kMbBytes / 4);

    vpp_view_t view;
    wmt_vpp_vpu_get_view(&view);
    print_view_lines(__func__, view);
    kbd_getch();
    // The first two views shrink the whole picture to a half and a quarter; the last two enlarge a
    // part of it two and four times.
    for (vpp_view_t v : kMbViews) {
        wmt_vpp_vpu_set_view(&v);
        print_view_lines(__func__, v);
        kbd_getch();
    }
    // The VPU must leave the test blocks before they are freed on the next line.
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &kept);
    for (void *b : blocks) wmt_mb_free(mfd, b);
    return 0;
}

// Each pass: a colour format, a mode, a picture, the original view, then the mode's scaling. After a
// scale-up mode with the small picture the base size stays 32 x 32.
int wm8510_test_vpu_view(void) {
    const char *routine = __func__;
    vpp_fb_t govw, fb;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &govw);
    wmt_vpp_vpu_get_fbinfo(&fb);
    // Set once, outside the loop, so a base changed by a scale-up mode carries over into later
    // passes.
    int base_w = (int)govw.img_width, base_h = (int)govw.img_height;
    for (;;) {
        int format = wm8510_test_col_fmt_menu();
        if (format == VPP_COL_FMT_QUIT) return 0;
        fb.color_format = (uint32_t)format;
        wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);

        for (const char *line : {"Please input test mode", "-----------------", "0 - Quit", "1 - scale up step",
                                 "2 - scale down step", "3 - scale up", "4 - scale down", "5 - custom view",
                                 "6 - debug show fb view", "7 - scale ratio full test", "8 - view pos test",
                                 "-----------------"})
            std::printf("[VPPUT] %s: %s\n", routine, line);
        int mode = kbd_getnum(0, 10, 5);
        if (mode == 0) return 0;
        // The custom view restores the record and view it found, and its result ends the whole
        // test instead of starting another pass.
        if (mode == 5) return custom_view(routine);

        if (mode == 1 || mode == 3) {
            base_w = base_h = kBaseSmall;
            vpp_load_picture("32x32_p1", format, fb.y_phys, fb.c_phys, (int)fb.fb_width, kBaseSmall);
        } else if (mode == 2 || mode == 4 || mode == 6) {
            std::printf("[VPPUT] %s: Do you skip load pattern (1:skip)\n", routine);
            // A 1 keeps whatever picture is already in the buffer. With other answers a failed
            // allocation ends the test.
            if (kbd_getnum(0, 10, 5) != 1 && show_view_picture(fb, format) != 0) return -1;
        }

        vpp_fb_t now;
        // Read again after the picture step, so that the source size of the view and the limits of
        // step_scale come from the record now in force.
        wmt_vpp_vpu_get_fbinfo(&now);
        // Virtual and visible size both start at the base size, which shows the picture unscaled
        // for comparison before the mode changes the visible size.
        vpp_view_t view = vpp_view(now.fb_width, now.fb_height, (uint32_t)base_w, (uint32_t)base_h, (uint32_t)base_w,
                                   (uint32_t)base_h);
        wmt_vpp_vpu_set_view(&view);
        std::printf("[VPPUT] %s: Original frame, Press a key to conti\n", routine);
        kbd_getch();

        switch (mode) {
        case 1: step_scale(routine, now, view, base_w, base_h, 1); break;
        case 2: step_scale(routine, now, view, base_w, base_h, -1); break;
        case 3: ratio_scale(routine, view, base_w, base_h, true); break;
        case 4: ratio_scale(routine, view, base_w, base_h, false); break;
        case 6:
            view.vir_width = 1280;
            view.vir_height = 720;
            view.vis_width = 1024;
            view.vis_height = 576;
            view.pos_y = 96;
            wmt_vpp_vpu_set_view(&view);
            kbd_getch();
            break;
        default: break;
        }
    }
}

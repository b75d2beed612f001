// VPU tests that run frame after frame: user frames handed to the VPU with their timing, the display
// frame queue, the direct path to GOVRH, and the full scale and position sweeps. The loops that run until
// a key look for it once per pass; the key that ends them is read here, so that it is not taken as the
// next menu choice.
#include "vpputil.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sys/time.h>

namespace {

// Feeds the VPU and GOVRH with frames from freshly allocated blocks and paces itself by frame
// waits or by the clock. A test typically saves the VPU record and view, builds a frame record,
// allocates its blocks, fills them with a pattern or picture, and then changes frames or views
// until a count runs out or a key is pressed. Neither the saved state nor the blocks clean up by
// themselves, so every way out of a test has to release and restore explicitly. The two sweeps
// share one routine that asks for the format and sets up the frame.
constexpr int kDmaW = 1024, kDmaH = 768;
constexpr uint32_t kPlane1024 = 786432; // a 1024 x 768 luma plane
constexpr int kRatioMax = 32;            // the terms of the swept scale ratios
// Each scale ratio stays on the screen this many frames, and the key is looked for once after that
// wait.
constexpr int kScaleWaitFrames = 30;
constexpr int kFlipWaitFrames = 10;

long long now_us() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Widened before the multiplication, because the seconds times a million do not fit in 32
    // bits.
    return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

// True, with the key read, when a key is waiting.
bool key_pressed() {
    // Asking first keeps the loops running: the read is made only when a key is there to be taken.
    if (!kbd_hit()) return false;
    kbd_getch();
    return true;
}

// A frame of its own blocks.
struct vpp_frame_blocks {
    vpp_fb_t fb;
    void *y = nullptr, *c = nullptr;
    void release() {
        vpp_free_planes(y, c);
        // Cleared so that a second release passes null pointers instead of freeing the same blocks
        // twice.
        y = c = nullptr;
    }
};

bool alloc_blocks(vpp_frame_blocks &f, uint32_t y_bytes, uint32_t c_bytes) {
    char failed;
    if (vpp_alloc_planes(&f.fb, y_bytes, c_bytes, &f.y, &f.c, &failed) == 0) return true;
    std::fputs("allocate mb buffer fail.\n", stderr);
    return false;
}

// Frame and blocks of each mode of the user-frame test.
struct vpp_dma_mode {
    int mode;
    int color_format;
    uint32_t y_bytes, c_bytes;
};
// With 786432 luma bytes, YUV420 needs half as much C data (393216) and YUV444 twice as much
// (1572864). ARGB takes four bytes a pixel in the Y block, 3145728 in total, and a token C block.
const vpp_dma_mode kDmaModes[] = {
    {5, VDO_COL_FMT_YUV420, kPlane1024, kPlane1024 / 2},
    {6, VDO_COL_FMT_ARGB, 4 * kPlane1024, 1024},
    {3, VDO_COL_FMT_YUV444, kPlane1024, 2 * kPlane1024},
};
// Serves the modes not in the table, among them 1, 2, 4 and 7. In YUV422H the C block is as large
// as the Y block.
const vpp_dma_mode kDmaDefault = {0, VDO_COL_FMT_YUV422H, kPlane1024, kPlane1024};

const vpp_dma_mode &dma_mode(int mode) {
    for (const vpp_dma_mode &m : kDmaModes)
        if (m.mode == mode) return m;
    return kDmaDefault;
}

// What a pass of the user-frame test puts into the frame before it is shown.
void prepare_dma_frame(int mode, int pass, vpp_frame_blocks &f) {
    switch (mode) {
    case 2:
    case 7:
        // Even passes are black and odd ones white, so pass 0 starts with black. The neutral C
        // value 0x80 keeps both free of colour.
        std::memset(f.y, pass % 2 ? 0xFF : 0x00, f.fb.y_size);
        std::memset(f.c, 0x80, f.fb.c_size);
        break;
    case 3: vpp_load_picture("1024x768_n1", VDO_COL_FMT_YUV444, f.fb.y_phys, f.fb.c_phys, kDmaW, kDmaW); break;
    case 4: {
        char stem[32];
        // Cycles through five pictures: passes 0 to 4 load n1 to n5 and pass 5 starts again with
        // n1.
        std::snprintf(stem, sizeof stem, "1024x768_n%d", pass % 5 + 1);
        vpp_load_picture(stem, VDO_COL_FMT_YUV422H, f.fb.y_phys, f.fb.c_phys, kDmaW, kDmaW);
        break;
    }
    case 5: vpp_load_picture("1024x768_n1", VDO_COL_FMT_YUV420, f.fb.y_phys, f.fb.c_phys, kDmaW, kDmaW); break;
    case 6: vpp_load_picture("1024x768_n1", VDO_COL_FMT_ARGB, f.fb.y_phys, f.fb.c_phys, kDmaW, kDmaW); break;
    default: break;
    }
}

// The held-back VPU record and view, written back when a sweep test ends.
struct vpp_vpu_saved {
    vpp_fb_t fb;
    vpp_view_t view;
    vpp_vpu_saved() {
        wmt_vpp_vpu_get_fbinfo(&fb);
        wmt_vpp_vpu_get_view(&view);
    }
    // The record goes back before the view, so the view is applied to the frame it was read with.
    void restore() {
        wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);
        wmt_vpp_vpu_set_view(&view);
    }
};

// The size comes from the GOVW image, not from the VPU buffer, which may be larger than what is
// shown.
void output_size(int &w, int &h) {
    vpp_fb_t govw;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &govw);
    w = (int)govw.img_width;
    h = (int)govw.img_height;
}

// A frame of `fb_w` x `fb_h` showing `img_w` x `img_h` in a chosen colour format, applied to the VPU with the
// default picture shown in it; false when the menu says quit or the blocks cannot be had.
bool sweep_frame(vpp_frame_blocks &f, int img_w, int img_h, int fb_w, int fb_h, bool &quit) {
    vpp_fb_t vpu;
    wmt_vpp_vpu_get_fbinfo(&vpu);
    int format = wm8510_test_col_fmt_menu();
    // Set before the first return, so the caller can tell a quit, which ends its test with 0, from
    // a failed allocation, which ends it with -1.
    quit = format == VPP_COL_FMT_QUIT;
    if (quit) return false;
    vpu.color_format = (uint32_t)format;
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &vpu);
    f.fb = vpp_frame(vpu, (uint32_t)img_w, (uint32_t)img_h, (uint32_t)fb_w, (uint32_t)fb_h, (uint32_t)format);
    if (vpp_alloc_framebuf(&f.fb, &f.y, &f.c) != 0) return false;
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &f.fb);
    return true;
}

// One term pair of a scale ratio: the virtual size shrinks for an enlargement, the visible one for a
// reduction.
void ratio_axis(int size, int num, int den, uint32_t &vir, uint32_t &vis) {
    vir = (uint32_t)(num >= den ? size * den / num : size);
    vis = (uint32_t)(num >= den ? size : size * num / den);
}

// Positions of one pass of the position sweep; false when a key stopped it.
bool sweep_positions(const char *routine, vpp_view_t &view, int x_end, int y_end, bool x_moves, bool y_moves) {
    // An axis that does not move runs once, at 0. The end positions are included, so the window
    // also reaches the far edge.
    for (int y = 0; y <= (y_moves ? y_end : 0); ++y) {
        for (int x = 0; x <= (x_moves ? x_end : 0); ++x) {
            std::printf("[VPPUT] %s: pos(%d,%d)\n", routine, x, y);
            view.pos_x = (uint32_t)x;
            view.pos_y = (uint32_t)y;
            wmt_vpp_vpu_set_view(&view);
            // One frame per position lets each one be displayed before the next replaces it, and
            // the key check after it stops the sweep within a frame.
            wmt_vpp_wait_frame(1);
            if (key_pressed()) return false;
        }
    }
    return true;
}

} // namespace

int wm8510_test_vpu_dma(void) {
    for (;;) {
        std::puts("---------------------------------------------");
        for (const char *e : {" 0 - Quit", " 1 - no pattern(dma performance)", " 2 - black & white",
                              " 3 - number pattern (444)", " 4 - number pattern (422H)", " 5 - number pattern (420)",
                              " 6 - number pattern (ARGB)", " 7 - partition dma"})
            std::puts(e);
        std::puts("---------------------------------------------");
        std::puts("Please input test mode : (0-Quit)");
        int mode = kbd_getnum(0, 10, 5);
        if (mode == 0) return 0;

        const vpp_dma_mode &m = dma_mode(mode);
        vpp_frame_blocks f;
        vpp_fb_t vpu;
        wmt_vpp_vpu_get_fbinfo(&vpu);
        f.fb = vpp_frame(vpu, kDmaW, kDmaH, kDmaW, kDmaH, (uint32_t)m.color_format);
        std::puts("Please input loop count : (0-Quit)");
        int n = kbd_getnum(0, 5000, 5);
        // Leaves before any block is allocated, and also ensures that the division by n further
        // down has a divisor of at least 1.
        if (n == 0) return 0;
        if (!alloc_blocks(f, m.y_bytes, m.c_bytes)) return -1;
        if (mode == 7) {
            // Shows a 500 x 300 part starting at (100,100), which ends at (600,400), well inside
            // the 1024 x 768 frame.
            f.fb.crop_x = f.fb.crop_y = 100;
            f.fb.img_width = 500;
            f.fb.img_height = 300;
        }

        long long prepare_us = 0, show_us = 0, start = now_us();
        for (int pass = 0; pass < n; ++pass) {
            // This mode times the bare show call with nothing in between, so the two partial sums
            // stay 0 and the total alone counts.
            if (mode == 1) {
                wmt_vpp_show_fb(&f.fb, f.y, f.c);
                continue;
            }
            long long t0 = now_us();
            prepare_dma_frame(mode, pass, f);
            long long t1 = now_us();
            wmt_vpp_show_fb(&f.fb, f.y, f.c);
            // The partial times are summed over all passes, unlike the per-frame figure printed
            // below.
            prepare_us += t1 - t0;
            show_us += now_us() - t1;
        }
        long long total = now_us() - start;
        long long one_frame = total / n;
        std::puts(" ---------------------------------------- ");
        std::printf(" loop cnt %d, total time %d usec\n", n, (int)total);
        // 100 passes in 2000000 usec make 20000 usec a frame and 50 fps. An average under one
        // microsecond rounds to 0, and the check avoids dividing by it.
        std::printf(" one frame : %d usec,fps %d\n", (int)one_frame, one_frame ? (int)(1000000 / one_frame) : 0);
        std::printf(" read file : %d usec,dma %d\n", (int)prepare_us, (int)show_us);
        std::puts(" ---------------------------------------- ");
        f.release();
    }
}

int wm8510_test_disp_fb(void) {
    vpp_vpu_saved saved;
    vpp_frame_blocks a, b;
    // The two frames share one description and differ only in the blocks allocated for each below.
    a.fb = b.fb = vpp_frame(saved.fb, saved.fb.img_width, saved.fb.img_height, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX,
                            VDO_COL_FMT_YUV422H);
    if (vpp_alloc_framebuf(&a.fb, &a.y, &a.c) != 0) return -1;
    if (vpp_alloc_framebuf(&b.fb, &b.y, &b.c) != 0) {
        a.release();
        return -1;
    }
    // Frame a becomes black and frame b white, with neutral C data in both, so every change of
    // frame is plain to see.
    vpp_mu_fill(a.fb.y_phys, a.fb.y_size, 0);
    vpp_mu_fill(b.fb.y_phys, b.fb.y_size, 0xffffffff);
    vpp_mu_fill(a.fb.c_phys, a.fb.c_size, 0x80808080);
    vpp_mu_fill(b.fb.c_phys, b.fb.c_size, 0x80808080);

    vpp_view_t view = saved.view;
    while (!key_pressed()) {
        // Queues the black and the white frame together, then waits two frames, one for each,
        // before queueing the next pair.
        wmt_vpp_vpu_set_fbdisp_info(&a.fb, &view);
        wmt_vpp_vpu_set_fbdisp_info(&b.fb, &view);
        wmt_vpp_wait_frame(2);
    }
    a.release();
    b.release();

    wmt_vpp_govw_enable(0);
    vpp_show_mbinfo();
    kbd_getch();
    for (int i = 0; i < 2; ++i) {
        // The C block is requested only if the Y block was obtained, so a null c covers either
        // failure and y may be null as well when it is freed.
        void *y = wmt_mb_alloc(mfd, kPlane1024), *c = y ? wmt_mb_alloc(mfd, kPlane1024) : nullptr;
        if (!c) {
            std::fputs("allocate mb buffer fail.\n", stderr);
            vpp_free_planes(y, nullptr);
            // GOVW was switched off for this part, so the error path must switch it on again
            // before returning.
            wmt_vpp_govw_enable(1);
            saved.restore();
            return -1;
        }
        wmt_vpp_vpu_set_fbdisp(wmt_mb_user2phys(mfd, y), wmt_mb_user2phys(mfd, c));
        // The test drops its own hold while the addresses are still queued. The memory lists
        // printed before the queueing, after it and after the queue is cleared can then be
        // compared.
        vpp_free_planes(y, c);
    }
    vpp_show_mbinfo();
    kbd_getch();
    wmt_vpp_vpu_clr_fbdisp();
    vpp_show_mbinfo();
    kbd_getch();
    wmt_vpp_govw_enable(1);
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &saved.fb);
    return 0;
}

int wm8510_test_direct_path(void) {
    vpp_vpu_saved saved;
    vpp_frame_blocks vpu, frames[2];
    // The VPU shows its own frame first, so there is a reference picture before the direct path
    // takes over.
    vpu.fb = vpp_frame(saved.fb, kDmaW, kDmaH, kDmaW, kDmaH, VDO_COL_FMT_YUV422H);
    if (vpp_alloc_framebuf(&vpu.fb, &vpu.y, &vpu.c) != 0) return -1;
    vpp_load_vpu_default_pattern(&vpu.fb);
    std::puts("show vpu frame");
    kbd_getch();

    wmt_vpp_set_direct_path(1);
    std::puts("enable direct path");
    wmt_vpp_vout_set_resolution(kDmaW, kDmaH, 60);
    kbd_getch();

    const uint32_t fills[] = {0, 0xffffffff};
    for (int i = 0; i < 2; ++i) {
        frames[i].fb = vpp_frame(saved.fb, kDmaW, kDmaH, kDmaW, kDmaH, VDO_COL_FMT_ARGB);
        if (vpp_alloc_framebuf(&frames[i].fb, &frames[i].y, &frames[i].c) != 0) {
            wmt_vpp_set_direct_path(0);
            // Covers the frames that never got blocks too; their pointers are null, or as the
            // failed allocation left them.
            for (vpp_frame_blocks *f : {&vpu, &frames[0], &frames[1]}) f->release();
            saved.restore();
            return -1;
        }
        vpp_mu_fill(frames[i].fb.y_phys, frames[i].fb.y_size, fills[i]);
        wmt_vpp_set_fbdisp(&frames[i].fb, 0);
        std::printf("show govr fb %d\n", i + 1);
        kbd_getch();
    }

    for (int count = 0; !key_pressed();) {
        // The count advances only when the call returns 0, so a frame that was not accepted is
        // offered again on the next pass and the black and white order is kept.
        if (wmt_vpp_set_fbdisp(&frames[count % 2].fb, 0) == 0) ++count;
        wmt_vpp_wait_frame(kFlipWaitFrames);
    }
    // The direct path is switched off before the ARGB blocks it displays are released.
    wmt_vpp_set_direct_path(0);
    std::puts("disable direct path");
    kbd_getch();
    for (vpp_frame_blocks *f : {&vpu, &frames[0], &frames[1]}) f->release();
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &saved.fb);
    std::puts("test complete");
    kbd_getch();
    return 0;
}

// Every ratio P/Q across and R/S down with terms up to 32 and no common factor, the last term fastest.
int wm8510_test_vpu_scale(void) {
    vpp_vpu_saved saved;
    int w, h;
    output_size(w, h);
    for (;;) {
        vpp_frame_blocks f;
        bool quit;
        if (!sweep_frame(f, w, h, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, quit)) {
            saved.restore();
            return quit ? 0 : -1;
        }
        vpp_load_vpu_default_pattern(&f.fb);
        vpp_view_t view = vpp_view(VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, (uint32_t)w, (uint32_t)h, (uint32_t)w,
                                   (uint32_t)h);
        wmt_vpp_vpu_set_view(&view);

        bool stopped = false;
        // Each loop tests the flag, so one key ends all four and returns to the format menu. There
        // are 647 ratios per axis, making 418609 combinations for a full run.
        for (int p = 1; p <= kRatioMax && !stopped; ++p)
            for (int q = 1; q <= kRatioMax && !stopped; ++q) {
                // Skips terms with a common factor, since 2/4 would only repeat 1/2.
                if (get_gcd(p, q) != 1) continue;
                for (int r = 1; r <= kRatioMax && !stopped; ++r)
                    for (int s = 1; s <= kRatioMax && !stopped; ++s) {
                        if (get_gcd(r, s) != 1) continue;
                        ratio_axis(w, p, q, view.vir_width, view.vis_width);
                        ratio_axis(h, r, s, view.vir_height, view.vis_height);
                        std::printf("[VPPUT] %s: H %d/%d, V %d/%d\n", __func__, p, q, r, s);
                        wmt_vpp_vpu_set_view(&view);
                        std::printf("[VPPUT] %s: (%d,%d)->(%d,%d) Press a key to quit\n", __func__,
                                    (int)view.vir_width, (int)view.vir_height, (int)view.vis_width,
                                    (int)view.vis_height);
                        wmt_vpp_wait_frame(kScaleWaitFrames);
                        stopped = key_pressed();
                    }
            }
        f.release();
    }
}

// A half-size window moved across the output, then down, then over every position; a key stops all.
int wm8510_test_vpu_pos(void) {
    vpp_vpu_saved saved;
    int w, h;
    output_size(w, h);
    for (;;) {
        // With an output of 1024 x 768 the virtual size is 256 x 384 and the visible one 512 x
        // 384: doubled across, unscaled down.
        vpp_view_t view = vpp_view((uint32_t)w, (uint32_t)h, (uint32_t)(w / 4), (uint32_t)(h / 2), (uint32_t)(w / 2),
                                   (uint32_t)(h / 2));
        vpp_frame_blocks f;
        bool quit;
        if (!sweep_frame(f, (int)view.vir_width, (int)view.vir_height, w, h, quit)) {
            saved.restore();
            return quit ? 0 : -1;
        }
        wmt_vpp_vpu_set_view(&view);
        vpp_load_vpu_default_pattern(&f.fb);
        std::printf("[VPPUT] %s: src(%d,%d) vir(%d,%d) vis (%d,%d)\n", __func__, (int)view.src_width,
                    (int)view.src_height, (int)view.vir_width, (int)view.vir_height, (int)view.vis_width,
                    (int)view.vis_height);
        // The last positions at which the window still lies inside the output: 512 and 384 for
        // 1024 x 768, which makes 513 x 385 = 197505 steps in the full pass.
        int x_end = w - (int)view.vis_width, y_end = h - (int)view.vis_height;
        // The passes are chained, so a key in one skips those after it; the frame is then released
        // and the format menu comes up again.
        if (sweep_positions(__func__, view, x_end, y_end, true, false) &&
            sweep_positions(__func__, view, x_end, y_end, false, true))
            sweep_positions(__func__, view, x_end, y_end, true, true);
        f.release();
    }
}

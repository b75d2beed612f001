// The wm8435's own test-menu items: the picture-in-picture layer, the TV outputs and de-interlacing.
#include "vpputil.h"

#include "fb_screen.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

#define VPP_TV_LINE "-----------------" // 17 dashes: frame of the TV menus

// The ARGB frame is 512 x 240 with 4 bytes a pixel, so each one takes 491520 bytes in a single
// block.
constexpr int kPipW = 512, kPipH = 240;
constexpr int kFlipWaitFrames = 10;
constexpr int kFlickerW = 720; // the flicker picture's lines
constexpr int kTvW = 720;

// Prints a TV menu and reads a choice up to `max`.
int tv_menu(const char *title, std::initializer_list<const char *> entries, int max) {
    std::puts(title);
    std::puts(VPP_TV_LINE);
    std::puts("0 - Quit");
    for (const char *e : entries) std::puts(e);
    std::puts(VPP_TV_LINE);
    // Entry numbers must run from 1 to `max`, because 0 is the Quit line printed for every menu.
    return kbd_getnum(0, max, 5);
}

} // namespace

// The key that ends the flipping is left waiting: it is the next menu choice.
int wm8435_test_pip(void) {
    wmt_vpp_govw_set_visible(VPP_MOD_PIP, 1);
    vpp_fb_t vpu;
    wmt_vpp_vpu_get_fbinfo(&vpu);
    vpp_fb_t frames[2];
    // Starts null so that the cleanup can free all four entries even when an allocation fails
    // early; the second of each pair stays null, since ARGB has no chroma plane.
    void *blocks[2][2] = {};
    const uint32_t fills[] = {0, 0xffffffff};
    int status = 0;
    for (int i = 0; i < 2 && status == 0; ++i) {
        frames[i] = vpp_frame(vpu, kPipW, kPipH, kPipW, kPipH, VDO_COL_FMT_ARGB);
        if (vpp_alloc_framebuf(&frames[i], &blocks[i][0], &blocks[i][1]) != 0) {
            status = -1;
            break;
        }
        // The count is in 32-bit words, one per ARGB pixel: 512 * 240 = 122880. The first frame is
        // filled with 0, the second with all bits set.
        vpp_mu("./mu.v5t f 0x%x %d 0x%x\n", frames[i].y_phys, kPipW * kPipH, fills[i]);
        wmt_vpp_display_pip(&frames[i], 0);
        std::printf("show pip fb %d\n", i + 1);
        kbd_getch();
    }
    for (int count = 0; status == 0 && !kbd_hit();) {
        // Only a successful call moves on to the other frame; a refused one is tried again after
        // the wait.
        if (wmt_vpp_display_pip(&frames[count % 2], 0) == 0) ++count;
        wmt_vpp_wait_frame(kFlipWaitFrames);
    }
    // Hide the layer before freeing, so that it does not go on showing memory that has been given
    // back.
    wmt_vpp_govw_set_visible(VPP_MOD_PIP, 0);
    for (auto &b : blocks) vpp_free_planes(b[0], b[1]);
    return status;
}

// The outputs are not checked: one the box lacks makes the calls receive 8.
int wm8435_test_disp(void) {
    for (;;) {
        int output = tv_menu("Please select TV output", {"1 - Analog TV", "2 - Digital TV"}, 2);
        if (output != 1 && output != 2) return 0;
        int vo = wm8510_get_vout_num(output == 1 ? "SD_ANALOG" : "SD_DIGITAL");
        int system = tv_menu("Please select TV system", {"1 - NTSC", "2 - PAL"}, 2);
        if (system == 0) return 0;
        // op1 selects the system: 0 for NTSC, 3 for PAL. wm8510_cmd_connect likewise takes 0 as
        // 480 lines and anything else as 576.
        vout_option_t option{system == 2 ? 3 : 0, 0};
        int height = system == 2 ? 576 : 480;
        int connector = tv_menu("Please select TV connector",
                                {"1 - YCbCr", "2 - SCART", "3 - YPbPr", "4 - VGA", "5 - SVideo", "6 - CVBS"}, 6);
        if (connector == 0) return 0;
        // The menu counts from 1 and the option from 0, so CVBS, choice 6, is passed as 5.
        option.op2 = connector - 1;

        // The output is off while its option changes and comes back on with the new one.
        wmt_vpp_vout_enable_mode(vo, 0);
        wmt_vpp_vout_set_option(vo, &option);
        wmt_vpp_vout_enable_mode(vo, 1);
        struct fb_var_screeninfo var;
        std::memset(&var, 0, sizeof var);
        fb_get_vscreeninfo(fd_vpp, &var);
        std::printf("set %d x %d \n", (int)var.xres, (int)var.yres);
        var.xres = kTvW;
        var.yres = (uint32_t)height;
        // Forces the mode to be set even when the size is unchanged, as when only the connector
        // differs.
        var.activate = FB_ACTIVATE_FORCE;
        fb_put_vscreeninfo(fd_vpp, &var);
        std::printf("%dx%d\n", (int)var.xres, (int)var.yres);
    }
}

int wm8435_test_deinterlace(void) {
    vpp_fb_t vpu;
    wmt_vpp_vpu_get_fbinfo(&vpu);
    vpu.color_format = VDO_COL_FMT_YUV444;
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &vpu);

    // The picture keeps the VPU's image size, but the buffer has the maximum pitch and height; the
    // file copy below must use that same pitch.
    vpp_fb_t frame = vpp_frame(vpu, vpu.img_width, vpu.img_height, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX,
                               VDO_COL_FMT_YUV444);
    uint32_t y_bytes, c_bytes;
    vpp_plane_bytes(VDO_COL_FMT_YUV444, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, &y_bytes, &c_bytes);
    void *y, *c;
    char failed;
    // `failed` is set only on failure, and a Y block is already released if C fails, so returning
    // here leaks nothing.
    if (vpp_alloc_planes(&frame, y_bytes, c_bytes, &y, &c, &failed) != 0) {
        std::fprintf(stderr, "allocate mb %c buffer fail.\n", failed);
        vpp_show_mbinfo();
        return -1;
    }
    wm8510_file_to_mem("flicker.444y", "flicker.444c", frame.y_phys, frame.c_phys, VPP_FB_WIDTH_MAX, kFlickerW,
                       VDO_COL_FMT_YUV444);
    wmt_vpp_show_fb(&frame, y, c);
    // Virtual and visible sizes are both 720 x 480, so the picture is not scaled between them.
    vpp_view_t view = vpp_view(vpu.img_width, vpu.img_height, kFlickerW, 480, kFlickerW, 480);
    wmt_vpp_vpu_set_view(&view);
    // The blocks can go before the key wait because showing the frame copied it to the video
    // plane.
    vpp_free_planes(y, c);
    kbd_getch();
    return 0;
}

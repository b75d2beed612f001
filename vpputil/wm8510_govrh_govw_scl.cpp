// The "govrh module", "govw module" and "scl module" test-menu items: the output frame buffer in each
// colour format, the GOVW mixer's enable, frame rate, alpha, gamma and clamping, and the scaler. Each test
// works on copies of the library's records and asks the engineer to judge the screen or a memory dump.
#include "vpputil.h"

#include <cstdio>
#include <initializer_list>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr uint32_t kGrey = 0x80808080;       // mid grey in YUV, a word of it
constexpr int kFrameRateTolerance = 2;        // frames per second
constexpr int kTxtSrcW = 288, kTxtSrcH = 384; // the text picture, in a buffer 320 wide
constexpr int kTxtPitch = 320;
// The width entered for the text test is rounded up to this multiple to get the line pitch; the
// picture width itself stays as entered.
constexpr int kTxtAlign = 64; // destination lines of the text test are a multiple of this many pixels

// Microseconds of the system clock. Only the difference between two readings is used here. The
// cast to long long comes before the multiplication, so seconds times 1000000 cannot overflow a
// 32-bit type.
long long now_us() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

void menu(std::initializer_list<const char *> entries) {
    std::puts(VPP_LINE);
    for (const char *e : entries) std::puts(e);
    std::puts(VPP_LINE);
}

// The GOVRH picture in each colour format, in this order.
struct vpp_govr_format {
    int color_format;
    const char *banner;
};
const vpp_govr_format kGovrFormats[] = {
    {VDO_COL_FMT_YUV422H, "===== GOVRH color format (YUV422) ====="},
    {VDO_COL_FMT_YUV420, "===== GOVRH color format (YUV420) ====="},
    {VDO_COL_FMT_YUV444, "===== GOVRH color format (YUV444) ====="},
    {VDO_COL_FMT_ARGB, "===== GOVRH color format (ARGB) ====="},
};

// A mixer setting shown with its message, then a key.
struct vpp_govm_step {
    const char *message;
    int enable, mode, a, b; // alpha; for gamma only `enable` (the level)
};
// Where the mode is 1, a and b add up to 256 (100 + 156, 200 + 56), so the two weights share the
// full range. The disabling row has to stay last, because the mixer keeps whatever the final row
// sets.
const vpp_govm_step kAlphaSteps[] = {
    {"set alpha (mode 0:VPU*A+(256-A)*Blink)(100,0)", 1, 0, 100, 0},
    {"set alpha (mode 0:VPU*A+(256-A)*Blink)(200,0)", 1, 0, 200, 0},
    {"set alpha (mode 0:VPU*A+GE*B)(100,156)", 1, 1, 100, 156},
    {"set alpha (mode 0:VPU*A+GE*B)(200,56)", 1, 1, 200, 56},
    {"set alpha disable", 0, 0, 0, 0},
};
// Members left out of a row are zero. Level 0 comes last, so the test ends with gamma switched
// off.
const vpp_govm_step kGammaSteps[] = {
    {"set gamma (2.2)", 1}, {"set gamma (2.4)", 2}, {"set gamma (2.8)", 3}, {"set gamma disable", 0}};

// Only the two plane addresses of the record are used. The count is fixed, so the filled area does
// not follow the frame's size or colour format.
void fill_grey(const vpp_fb_t &fb) {
    vpp_mu("./mu.v5t f 0x%x 196608 0x80808080\n", fb.y_phys);
    vpp_mu("./mu.v5t f 0x%x 196608 0x80808080\n", fb.c_phys);
}

// The grey goes into the output's own buffer while the mixer is off, and the key waits let the
// engineer compare three states: mixer off, grey filled, mixer on again.
int govw_enable_step(const char *routine) {
    std::printf("[VPPUT] %s: govw disable\n", routine);
    wmt_vpp_govw_enable(0);
    kbd_getch();
    // The wm8425 feeds its outputs from module 11, the others from GOVRH.
    int module = platform->chip_id == 0x84250000 ? VPP_MOD_GOVRH2 : VPP_MOD_GOVRH;
    vpp_fb_t fb;
    wmt_vpp_get_fbinfo(module, &fb);
    fill_grey(fb);
    kbd_getch();
    std::printf("[VPPUT] %s: govw enable\n", routine);
    wmt_vpp_govw_enable(1);
    kbd_getch();
    return 0;
}

// Writes the record back exactly as it was read, so the get and set calls are both exercised
// without a different setting being requested.
int govw_fbinfo_step(const char *routine) {
    std::printf("[VPPUT] %s: set frame buffer info\n", routine);
    vpp_fb_t fb;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &fb);
    wmt_vpp_set_fbinfo(VPP_MOD_GOVW, &fb);
    kbd_getch();
    return 0;
}

// Walks a table row by row, holding each setting until a key is pressed. N is deduced from the
// table, so rows can be added without touching a count. The alpha flag picks the setter: without
// it only the enable member is used, and mode, a and b are ignored.
template <size_t N> void govm_steps(const char *routine, const vpp_govm_step (&steps)[N], bool alpha) {
    for (const vpp_govm_step &s : steps) {
        std::printf("[VPPUT] %s: %s\n", routine, s.message);
        if (alpha)
            wmt_vpp_govm_set_alpha(s.enable, s.mode, s.a, s.b);
        else
            wmt_vpp_govm_set_gamma(s.enable);
        kbd_getch();
    }
}

void dump_govw() {
    std::puts("dump govw frame buffer");
    vpp_fb_t fb;
    // The record is fetched anew for every dump, so the addresses are those the mixer reports at
    // that moment.
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &fb);
    vpp_mu("./mu.v5t d 0x%x 10\n", fb.y_phys);
    vpp_mu("./mu.v5t d 0x%x 10\n", fb.c_phys);
}

// Clamping on or off, given a second to take effect, then the mixer's output dumped for the engineer.
void clamping_step(int on, const char *verdict) {
    std::puts(on ? "set clamping enable" : "set clamping disable");
    wmt_vpp_govm_set_clamping(on);
    sleep(1);
    dump_govw();
    std::puts(verdict);
    std::puts("Press a key to conti");
    kbd_getch();
}

// The scaler's source: the default picture at 1920 x 1080 in `format`, shown on the video plane.
struct vpp_scl_frame {
    // The frame record has to be filled in before alloc_frame, which gets a pointer to it. The
    // plane addresses are read from it afterwards, so assigning a new record later would lose
    // them.
    vpp_fb_t fb;
    // Plane pointers filled by the allocation and handed back to vpp_free_planes. There is no
    // destructor, so each exit path after a successful allocation must free them itself. The
    // second one may stay null, which is why its uses are guarded.
    void *y = nullptr, *c = nullptr;
};

// Turns the library's 0 for success into true. When it returns false the caller frees only the
// frames it allocated earlier, not this one. The `failed` character is demanded by the call but
// not used here.
bool alloc_frame(vpp_scl_frame &f, uint32_t y_bytes, uint32_t c_bytes) {
    char failed;
    if (vpp_alloc_planes(&f.fb, y_bytes, c_bytes, &f.y, &f.c, &failed) == 0) return true;
    std::fputs("allocate mb buffer fail.\n", stderr);
    return false;
}

void key_prompt(const char *routine, const char *what) {
    std::printf("[VPPUT] %s: %s. Press a key to conti\n", routine, what);
    kbd_getch();
}

// Source and destination picture sizes of a scale by P/Q of the output size W x H: the smaller side is
// the larger one scaled by the ratio.
void ratio_sizes(int w, int h, int p, int q, vpp_fb_t &src, vpp_fb_t &dst) {
    // With 1024 x 768 and 1/2 the source stays 1024 x 768 and the destination becomes 512 x 384;
    // with 2/1 the source is 512 x 384 and the destination full size. Equal p and q count as not
    // shrinking and leave both at full size.
    bool shrink = p < q;
    // Multiplying before dividing keeps the precision: 1024 by 2/3 gives 2048 / 3 = 682, whereas 2
    // / 3 on its own would be 0. Both p and q must be nonzero.
    src.img_width = (uint32_t)(shrink ? w : w * q / p);
    src.img_height = (uint32_t)(shrink ? h : h * q / p);
    dst.img_width = (uint32_t)(shrink ? w * p / q : w);
    dst.img_height = (uint32_t)(shrink ? h * p / q : h);
}

} // namespace

int wm8510_test_govrh(void) {
    menu({" 0 - quit", " 1 - color format"});
    if (kbd_getnum(0, 6, 5) == 1) wm8510_test_govr_col_format();
    return 0;
}

// GOVW is switched off so that the outputs show the GOVRH frame buffer itself.
int wm8510_test_govr_col_format(void) {
    std::printf("[VPPUT] %s: test format\n", __func__);
    wmt_vpp_govw_enable(0);
    vpp_fb_t kept, fb;
    // The record is read twice: `kept` stays untouched for restoring at the end, while `fb` is
    // altered for each format.
    wmt_vpp_get_fbinfo(VPP_MOD_GOVRH, &kept);
    wmt_vpp_get_fbinfo(VPP_MOD_GOVRH, &fb);
    std::printf("[VPPUT] %s: img(%d,%d),fb(%d,%d)\n", __func__, (int)fb.img_width, (int)fb.img_height,
                (int)fb.fb_width, (int)fb.fb_height);
    // The buffer is made exactly as large as the picture, so lines follow each other without
    // padding. This matches the load below, which passes the picture width for both of its width
    // arguments.
    fb.fb_width = fb.img_width;
    fb.fb_height = fb.img_height;
    for (const vpp_govr_format &f : kGovrFormats) {
        std::puts(f.banner);
        // Only the format changes from round to round; each picture is loaded over the previous
        // one at the same two plane addresses.
        fb.color_format = (uint32_t)f.color_format;
        wmt_vpp_set_fbinfo(VPP_MOD_GOVRH, &fb);
        vpp_load_picture("1024x768_c1", f.color_format, fb.y_phys, fb.c_phys, (int)fb.img_width, (int)fb.img_width);
        std::puts("Press press a key to conti");
        kbd_getch();
    }
    // The original record goes back before the mixer is switched on again, so the mixer does not
    // restart on the test's last format.
    wmt_vpp_set_fbinfo(VPP_MOD_GOVRH, &kept);
    wmt_vpp_govw_enable(1);
    return 0;
}

int wm8510_test_govw(void) {
    // Kept in a variable so that the helpers print this function's name in their messages instead
    // of their own.
    const char *routine = __func__;
    for (;;) {
        menu({" 0 - quit", " 1 - govw enable", " 2 - frame rate", " 3 - frame buffer info", " 4 - alpha mode",
              " 5 - gamma", " 6 - clamping"});
        switch (kbd_getnum(0, 10, 5)) {
        case 0: return 0;
        case 1: govw_enable_step(routine); break;
        case 2: wm8510_test_govw_framerate(); break;
        case 3: govw_fbinfo_step(routine); break;
        case 4: govm_steps(routine, kAlphaSteps, true); break;
        case 5: govm_steps(routine, kGammaSteps, false); break;
        case 6: wm8510_test_govw_clamping(); break;
        default: break;
        }
    }
}

// Each rate is measured over two seconds of frames; the rate is left at the last one, 30.
int wm8510_test_govw_framerate(void) {
    int errors = 0;
    for (int rate : {10, 20, 30}) {
        std::puts(" ---------------------------- ");
        std::printf("set frame rate %d\n", rate);
        wmt_vpp_set_framerate(VPP_MOD_GOVW, rate);
        long long start = now_us();
        wmt_vpp_wait_frame(2 * rate);
        long long elapsed = now_us() - start;
        // Integer arithmetic: at rate 30, 60 frames in 2000000 usec give 33333 usec a frame, and
        // 1000000 / 33333 is 30 again.
        int one_frame = (int)(elapsed / (2 * rate));
        // The guard avoids a division by zero when the wait returns almost at once. The rate then
        // counts as 0, which is outside the tolerance for all three rates and is reported as an
        // error.
        int fps = one_frame > 0 ? 1000000 / one_frame : 0;
        std::printf("time one frame %d usec, fps %d \n", one_frame, fps);
        // The limits are inclusive: for 30, results from 28 to 32 pass.
        if (fps - rate > kFrameRateTolerance || rate - fps > kFrameRateTolerance) ++errors;
    }
    std::puts(" ---------------------------- ");
    std::puts(errors ? "GOVW frame rate test NG" : "GOVW frame rate test OK");
    std::puts("Press a key to conti");
    kbd_getch();
    return 0;
}

int wm8510_test_govw_clamping(void) {
    vpp_fb_t vpu;
    wmt_vpp_vpu_get_fbinfo(&vpu);
    std::puts("fill test pattern to vpu framebuf");
    // Both patterns are made of 0xff and 0x00 bytes, the extremes that clamping should remove, so
    // their presence in the mixer's output tells the two settings apart.
    vpp_mu("./mu.v5t f 0x%x 100 0xff00ff00\n", vpu.y_phys);
    vpp_mu("./mu.v5t f 0x%x 100 0xffff0000\n", vpu.c_phys);
    sleep(1);

    clamping_step(1, "\n Please check value, if any 0xff and 0x00 exist, test NG");
    // Clamping off comes second, so the mixer is left unclamped when the test returns.
    clamping_step(0, "\n Please check value, if 0xff and 0x00 exist, test OK");
    return 0;
}

// Runs one choice and returns, unlike the govw menu, which repeats until 0 is entered.
int wm8510_test_scl(void) {
    menu({" 0 - quit", " 1 - enable", " 2 - scale", " 3 - scale text"});
    switch (kbd_getnum(0, 10, 5)) {
    case 1: wm8510_test_scl_enable(); break;
    case 2: wm8510_test_scl_scale(); break;
    case 3: wm8510_test_scl_scale_txt(); break;
    default: break;
    }
    return 0;
}

int wm8510_test_scl_enable(void) {
    std::printf("[VPPUT] %s: scl disable\n", __func__);
    wmt_vpp_set_enable(VPP_MOD_SCL, 0);
    kbd_getch();
    std::printf("[VPPUT] %s: fill govw frame buffer\n", __func__);
    vpp_fb_t fb;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &fb);
    // The grey is written while the scaler is off, so the engineer can tell it from what appears
    // once the scaler is enabled.
    fill_grey(fb);
    kbd_getch();
    std::printf("[VPPUT] %s: scl enable\n", __func__);
    wmt_vpp_set_enable(VPP_MOD_SCL, 1);
    kbd_getch();
    return 0;
}

// "scale full test" scales by the ratio last entered in this run; before any, by 1/1.
int wm8510_test_scl_scale(void) {
    const char *routine = __func__;
    vpp_fb_t vpu;
    wmt_vpp_vpu_get_fbinfo(&vpu);
    // Read once, ahead of the loop: later rounds show other frames on the video plane, yet the
    // output size must stay the one found at the start.
    int w = (int)vpu.img_width, h = (int)vpu.img_height;
    int p = 1, q = 1;
    for (;;) {
        std::printf("[VPPUT] %s: ----- Source color format -----\n", routine);
        int src_format = wm8510_test_col_fmt_menu();
        if (src_format == VPP_COL_FMT_QUIT) return 0;
        std::printf("[VPPUT] %s: ----- Destination color format -----\n", routine);
        int dst_format = wm8510_test_col_fmt_menu();
        if (dst_format == VPP_COL_FMT_QUIT) return 0;

        std::printf("[VPPUT] %s: ----- frame rate -----\n", routine);
        int rate = kbd_getnum(0, 200, 5);
        // Entering 0 leaves the scaler's frame rate as it is.
        if (rate) wmt_vpp_set_framerate(VPP_MOD_SCL, rate);

        std::printf("[VPPUT] %s: ----- Scale Ratio -----\n", routine);
        std::printf("[VPPUT] %s:  0 - Quit\n", routine);
        std::printf("[VPPUT] %s:  1 - scale ratio\n", routine);
        std::printf("[VPPUT] %s:  2 - scale full test\n", routine);
        std::printf("[VPPUT] %s:  3 - customer\n", routine);
        std::printf("[VPPUT] %s: -----------------------\n", routine);
        int mode = kbd_getnum(0, 5, 5);
        if (mode == 0) return 0;
        if (mode == 1) {
            std::printf("[VPPUT] %s:  Please input scale ratio P (1-32)\n", routine);
            // The lower limit of 1 matters because ratio_sizes divides by p or by q.
            p = kbd_getnum(1, 32, 5);
            std::printf("[VPPUT] %s:  Please input scale ratio Q (1-32)\n", routine);
            q = kbd_getnum(1, 32, 5);
        }

        // Declared inside the loop, so the plane pointers start out null in every round.
        vpp_scl_frame src, dst;
        src.fb = vpp_frame(vpu, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX,
                           (uint32_t)src_format);
        uint32_t y_bytes, c_bytes;
        // The source buffer is sized for the largest frame whatever the ratio; the sizes chosen
        // further down only narrow the part of it that is scaled.
        vpp_plane_bytes(src.fb.color_format, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, &y_bytes, &c_bytes);
        if (!alloc_frame(src, y_bytes, c_bytes)) return -1;
        vpp_load_picture("1920x1080_p2", src_format, src.fb.y_phys, src.fb.c_phys, VPP_FB_WIDTH_MAX,
                         VPP_FB_WIDTH_MAX);
        wmt_vpp_show_fb(&src.fb, src.y, src.c);
        key_prompt(routine, "source frame buffer");

        // The scaler does not write YUV420: such a destination gets the planes of YUV422H.
        dst.fb = vpp_frame(vpu, (uint32_t)w, (uint32_t)h, (uint32_t)w, (uint32_t)h, (uint32_t)dst_format);
        if (dst_format == VDO_COL_FMT_YUV420) std::fputs("*E* SCLW not support YUV420\n", stderr);
        vpp_plane_bytes(dst_format == VDO_COL_FMT_YUV420 ? (uint32_t)VDO_COL_FMT_YUV422H : dst.fb.color_format, (uint32_t)w,
                        (uint32_t)h, &y_bytes, &c_bytes);
        if (!alloc_frame(dst, y_bytes, c_bytes)) {
            // The source planes already exist at this point and would leak if only the error were
            // returned.
            vpp_free_planes(src.y, src.c);
            return -1;
        }

        if (mode == 3) {
            // The sizes are in bytes and the fill counts 32-bit words, hence the division by 4.
            // The typed destination picture may be smaller than its frame; in a YUV format, zero
            // luma with mid-grey chroma leaves the rest black.
            vpp_mu("./mu.v5t f 0x%x %d 0x%x", dst.fb.y_phys, (int)(dst.fb.y_size / 4), 0u);
            if (dst.c) vpp_mu("./mu.v5t f 0x%x %d 0x%x", dst.fb.c_phys, (int)(dst.fb.c_size / 4), kGrey);
            // Each picture lies within its frame's buffer; a size outside it is read again.
            const struct {
                const char *prompt;
                uint32_t *size;
                uint32_t max;
            } sizes[] = {
                {"Input source width", &src.fb.img_width, src.fb.fb_width},
                {"Input source height", &src.fb.img_height, src.fb.fb_height},
                {"Input destination width", &dst.fb.img_width, dst.fb.fb_width},
                {"Input destination height", &dst.fb.img_height, dst.fb.fb_height},
            };
            for (const auto &s : sizes) {
                // Each answer is written straight into the frame record through the row's pointer,
                // so the scale call below sees it without further copying.
                std::printf("[VPPUT] %s:  %s\n", routine, s.prompt);
                *s.size = (uint32_t)kbd_getnum(1, (int)s.max, 5);
            }
        } else {
            // Changes only the picture sizes; the buffer sizes, and with them the line pitch, stay
            // as allocated.
            ratio_sizes(w, h, p, q, src.fb, dst.fb);
        }

        std::printf("[VPPUT] %s: src fb(%d,%d),img(%d,%d)\n", routine, (int)src.fb.fb_width, (int)src.fb.fb_height,
                    (int)src.fb.img_width, (int)src.fb.img_height);
        std::printf("[VPPUT] %s: dst fb(%d,%d),img(%d,%d)\n", routine, (int)dst.fb.fb_width, (int)dst.fb.fb_height,
                    (int)dst.fb.img_width, (int)dst.fb.img_height);
        // P and Q are printed in every mode, but with mode 3 the typed sizes apply and the ratio
        // has no part in them.
        std::printf("[VPPUT] %s: before src(%d,%d),dst(%d,%d),PQ %d/%d\n", routine, (int)src.fb.img_width,
                    (int)src.fb.img_height, (int)dst.fb.img_width, (int)dst.fb.img_height, p, q);
        long long start = now_us();
        wmt_vpp_scl_scale(&src.fb, &dst.fb);
        std::printf("[VPPUT] %s: scale time %d usec\n", routine, (int)(now_us() - start));
        // The sizes are printed again because the scaler receives both records by pointer and may
        // adjust them.
        std::printf("[VPPUT] %s: after src(%d,%d),dst(%d,%d)\n", routine, (int)src.fb.img_width,
                    (int)src.fb.img_height, (int)dst.fb.img_width, (int)dst.fb.img_height);

        std::printf("[VPPUT] %s: scale complete. Press a key to conti (s:save to file)\n", routine);
        if (kbd_getch() == 's') {
            // The file names carry the buffer size, not the picture size, because whole planes are
            // saved, including any area outside the picture.
            vpp_mu("./mu.v5t r 0x%x %d sclw_%dx%d.yb", dst.fb.y_phys, (int)dst.fb.y_size, (int)dst.fb.fb_width,
                   (int)dst.fb.fb_height);
            if (dst.c)
                vpp_mu("./mu.v5t r 0x%x %d sclw_%dx%d.cb", dst.fb.c_phys, (int)dst.fb.c_size, (int)dst.fb.fb_width,
                       (int)dst.fb.fb_height);
        }
        wmt_vpp_vpu_clean_fb();
        key_prompt(routine, "clean frame");
        wmt_vpp_show_fb(&dst.fb, dst.y, dst.c);
        key_prompt(routine, "check scale frame");
        // Both frames are released only after the last key press, since the destination is on the
        // screen until then.
        vpp_free_planes(src.y, src.c);
        vpp_free_planes(dst.y, dst.c);
    }
}

int wm8510_test_scl_scale_txt(void) {
    vpp_fb_t govw;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &govw);
    vpp_scl_frame src, dst;
    src.fb = vpp_frame(govw, kTxtSrcW, kTxtSrcH, kTxtPitch, kTxtSrcH, VDO_COL_FMT_YUV444);
    std::printf("Source : %dx%d\n", kTxtSrcW, kTxtSrcH);
    std::printf("Plase input x resolution: (max %d)\n", (int)govw.img_width);
    // The mixer's current picture size is the upper limit, so the scaled text fits the output.
    int x = kbd_getnum(1, (int)govw.img_width, 5);
    std::printf("Plase input y resolution: (max %d)\n", (int)govw.img_height);
    int y = kbd_getnum(1, (int)govw.img_height, 5);
    // Rounds up to the next multiple of 64: x = 100 gives 163 / 64 = 2, so 128, while x = 128
    // gives 191 / 64 = 2 and stays 128.
    int pitch = (x + kTxtAlign - 1) / kTxtAlign * kTxtAlign;
    dst.fb = vpp_frame(govw, (uint32_t)x, (uint32_t)y, (uint32_t)pitch, (uint32_t)y, VDO_COL_FMT_YUV444);

    // In this YUV444 layout the chroma plane takes two bytes per pixel and luma one: 320 x 384 =
    // 122880 bytes and 245760 bytes. Sizes use the pitch of 320, not the picture width of 288.
    if (!alloc_frame(src, kTxtPitch * kTxtSrcH, 2 * kTxtPitch * kTxtSrcH)) return -1;
    if (!alloc_frame(dst, (uint32_t)(pitch * y), (uint32_t)(2 * pitch * y))) {
        vpp_free_planes(src.y, src.c);
        return -1;
    }
    std::printf("src(%dx%d) --> dst(%dx%d)\n", kTxtSrcW, kTxtSrcH, x, y);
    wm8510_file_to_mem("JT_6002_0288x0384.444y", "JT_6002_0288x0384.444c", src.fb.y_phys, src.fb.c_phys, kTxtPitch,
                       kTxtSrcW, VDO_COL_FMT_YUV444);
    wmt_vpp_scl_scale(&src.fb, &dst.fb);
    wmt_vpp_vpu_clean_fb();
    wmt_vpp_show_fb(&dst.fb, dst.y, dst.c);
    vpp_free_planes(src.y, src.c);
    vpp_free_planes(dst.y, dst.c);
    return 0;
}

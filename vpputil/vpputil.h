// vpputil: the engineer's console tool for the display pipeline (VPP) of the wm8510, wm8435 and wm8425.
// The frame holds one platform record per chip with its option, handler and test-menu tables; everything
// runs on the main thread, one option at a time.
//
// Output: progress lines on standard output (line-buffered, so that they keep their order with the
// shell commands the utility runs); lines that report a failure ("*E*", "fail", "not support") on standard
// error.
#ifndef VPPUTIL_H
#define VPPUTIL_H

#include "wmtapi.h"

#include <getopt.h>
#include <linux/fb.h>

// A handler of an option: reads its argument from getopt's optarg; its result is ignored.
typedef struct vpp_func_t {
    int (*func)(void); // null for the options the dispatcher handles itself (help, test)
    const char *help;  // shown by the help screen
    int example;       // listed again under EXAMPLE
} vpp_func_t;

// A test-menu item.
typedef struct vpp_test_item_t {
    const char *name;
    int (*func)(void);
} vpp_test_item_t;

// One supported chip.
typedef struct vpp_platform_info_t {
    int index;          // slot in vpp_platform_info_array
    uint32_t chip_id;   // low 16 bits zero
    const char *name;   // six characters, also searched for in /proc/version
    int (*init)(void);  // opens the vendor library; 0 on success
    int (*exit)(void);  // closes it; result ignored
    const struct option *options; // getopt_long's table, ended by a null name
    const vpp_func_t *funcs;      // one per option, in the same order
    int (*test_proc)(int enter);  // set-up (1) and tear-down (0) around the test menu
    const vpp_test_item_t *test_items; // ended by a null name
} vpp_platform_info_t;

#define VPP_PLATFORM_SLOTS 5
#define VPP_LINE "------------------------------------------------" // 48 dashes: frame of the menus

// A row of the video-mode table.
typedef struct vpp_vmode_t {
    int resx;
    int resy;
    int fps;
    int pixclk; // Hz; some CEA-861 rows carry the rate in the last digits, written to the driver as they are
    const char *name;
    int vout_mask; // VPP_VOUT_CLASS_* bits: the outputs the row is listed for
} vpp_vmode_t;

// Output classes of the mode table.
enum {
    VPP_VOUT_CLASS_VGA = 1,
    VPP_VOUT_CLASS_DVI = 2,
    VPP_VOUT_CLASS_HDMI = 4,
    VPP_VOUT_CLASS_LCD = 8,
    VPP_VOUT_CLASS_HDMI_EMBSYNC = 16,
};

// The frame's globals.
extern vpp_platform_info_t vpp_platform_info_array[VPP_PLATFORM_SLOTS];
extern vpp_platform_info_t *platform; // the detected chip
extern int mfd;                       // memory-block driver while the test menu runs, -1 when it failed
extern void *mb_vpu;                  // the VPU working buffer of the test menu
extern int vpp_path_bk;               // GOVW visibility before the test menu
extern vout_info_t vout_info[VOUT_MAX];
extern int vout_cnt;

// Frame.
vpp_platform_info_t *vpp_platform_register(int slot);
vpp_platform_info_t *vpp_check_platform(void);
int vpp_cmdline_proc(int argc, char **argv);
void vpp_help(void);
void vpp_test(void);

// Chips.
void wm8510_init(void);
void wm8435_init(void);
void wm8425_init(void);
int wm8510_test_proc(int enter);
int wm8510_cmd_info(void);
int wm8510_get_vout_info(void);

// Video modes and outputs.
extern const vpp_vmode_t wm8510_vmode_table[];
extern const char *const vout_name[VOUT_MAX];
int wm8510_get_vout_num(const char *name);
const vpp_vmode_t *wm8510_get_vmode(int resx, int resy, int fps);
void wm8510_set_video_mode(int vo, vout_option_t *option, const vpp_vmode_t *mode);
int wm8510_test_video_mode(void);
int wm8510_test_vout(void);
int wm8510_test_enable(void);
int wm8510_test_blank(void);
int wm8510_test_dac_sense(void);
int wm8510_test_brightness(void);
int wm8510_test_contrast(void);

// Writes a picture size (and, when pixclk is not negative, a pixel clock) to the screen information of
// fd_vpp with a forced activation, printing the size before and after and `fps`.
void vpp_apply_screen(int resx, int resy, long long pixclk, int fps);

// Direct commands: handlers of the options that take an argument.
int wm8510_cmd_timing(void);
int wm8510_cmd_framerate(void);
int wm8510_cmd_dvi(void);
int wm8510_cmd_i2c(void);
int wm8510_cmd_vout(void);
int wm8510_cmd_enable(void);
int wm8510_cmd_win(void);
int wm8510_cmd_connect(void);
int wm8510_cmd_pwm(void);
int get_gcd(int a, int b);

// Frame buffers, picture files and patterns. They run inside the test menu, where mfd is open.
#define VPP_FB_WIDTH_MAX 1920 // the largest frame the utility allocates and the size of its pictures
#define VPP_FB_HEIGHT_MAX 1080

// Allocates a Y block of y_bytes and, when c_bytes is not 0, a C block, and points the record at them
// (c_phys = y_phys without a C block). On failure frees what it got, tells which block failed ('Y' or
// 'C') and returns -1; nothing is printed.
int vpp_alloc_planes(vpp_fb_t *fb, uint32_t y_bytes, uint32_t c_bytes, void **y_block, void **c_block,
                     char *failed);
// Frees the blocks that are not null.
void vpp_free_planes(void *y_block, void *c_block);
// Plane sizes of a w x h frame in a colour format; false for a format without support (then the sizes of
// YUV422H).
bool vpp_plane_bytes(uint32_t color_format, uint32_t w, uint32_t h, uint32_t *y_bytes, uint32_t *c_bytes);
int vpp_alloc_framebuf(vpp_fb_t *fb, void **y_block, void **c_block);
void vpp_fill_framebuffer(vpp_fb_t *fb, int x, int y, int width, int height, uint32_t colour);
int wm8510_file_to_mem(const char *y_file, const char *c_file, uint32_t y_phys, uint32_t c_phys, int fb_width,
                       int img_width, int color_format);
// Loads the picture `stem` in the layout of `color_format` (stem.420y/.420c, .422y/.422c, .444y/.444c or
// stem_ARGB.raw) with lines of img_width pixels at a pitch of fb_width; other formats load nothing.
void vpp_load_picture(const char *stem, int color_format, uint32_t y_phys, uint32_t c_phys, int fb_width,
                      int img_width);
int vpp_load_vpu_default_pattern(vpp_fb_t *fb);
// Runs one of the memory tool's commands (printf-style) through the shell, from the current directory.
void vpp_mu(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Fills a plane of `bytes` at `phys` with a 32-bit value through the memory tool.
void vpp_mu_fill(uint32_t phys, uint32_t bytes, uint32_t value);
// Shows the memory-block driver's own account of its blocks.
void vpp_show_mbinfo(void);
// A view record from its sizes and position (offset 0).
vpp_view_t vpp_view(uint32_t src_w, uint32_t src_h, uint32_t vir_w, uint32_t vir_h, uint32_t vis_w, uint32_t vis_h,
                    uint32_t pos_x = 0, uint32_t pos_y = 0);
// A frame record like `base` (its library fields kept) with a picture and buffer size, a colour format,
// 8 bits per pixel and no crop.
vpp_fb_t vpp_frame(const vpp_fb_t &base, uint32_t img_w, uint32_t img_h, uint32_t fb_w, uint32_t fb_h,
                   uint32_t color_format);
int wm8510_load_pattern(void);

// GOVRH, GOVW and scaler tests.
int wm8510_test_govrh(void);
int wm8510_test_govw(void);
int wm8510_test_scl(void);
int wm8510_test_govr_col_format(void);
int wm8510_test_govw_framerate(void);
int wm8510_test_govw_clamping(void);
int wm8510_test_scl_enable(void);
int wm8510_test_scl_scale(void);
int wm8510_test_scl_scale_txt(void);

// VPU tests.
#define VPP_COL_FMT_QUIT 8 // what the colour-format menu gives for "quit"
int wm8510_test_vpu(void);
int wm8510_test_col_fmt_menu(void);
void wm8510_check_scale(int *src_w, int *src_h, int *dst_w, int *dst_h, const vpp_fb_t *fb);
int wm8510_test_vpu_col_format(void);
int wm8510_test_vpu_mb(void);
int wm8510_test_vpu_view(void);
int wm8510_test_vpu_dma(void);
int wm8510_test_disp_fb(void);
int wm8510_test_direct_path(void);
int wm8510_test_vpu_scale(void);
int wm8510_test_vpu_pos(void);

// "test all" and the items of the sibling chips.
int wm8510_test_all(void);
int wm8425_test_all(void);
int wm8435_test_pip(void);
int wm8435_test_disp(void);
int wm8435_test_deinterlace(void);

#endif

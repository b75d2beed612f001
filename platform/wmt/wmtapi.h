// The calls of the SoC vendor's display library libwmtapi: display pipeline (VPP), JPEG decoder, memory
// blocks and console keyboard. Results are 0 for success unless a call says otherwise. The library is not
// thread-safe; callers serialise (the receiver under decode_mutex, the utility on one thread).
#ifndef WMTAPI_H
#define WMTAPI_H

#include "wmt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A descriptor of the display device, valid after wmt_vpp_init: frame-buffer screen-information ioctls
// and mmap of physical frame memory at its physical address.
extern int fd_vpp;

// Library.
int wmt_api_ver_require(const char *version); // 0 when the library is at least that version
int wmt_vpp_init(void);
int wmt_vpp_exit(void);
int wmt_vpp_get_capability(vpp_cap_t *cap);

// Plane visibility on the GOVW mixer.
int wmt_vpp_govw_set_ge_visible(int on);
int wmt_vpp_govw_set_vpu_visible(int on);
int wmt_vpp_govw_get_visible(void); // mask of VPP_VISIBLE_* bits
int wmt_vpp_govw_set_visible(int module, int on);
int wmt_vpp_govw_enable(int on);

// VPU frame and view.
int wmt_vpp_vpu_get_fbinfo(vpp_fb_t *fb);
int wmt_vpp_vpu_set_fbinfo(vpp_fb_t *fb);
int wmt_vpp_vpu_get_view(vpp_view_t *view);
int wmt_vpp_vpu_set_view(vpp_view_t *view);
int wmt_vpp_vpu_set_fbdisp_info(vpp_fb_t *fb, vpp_view_t *view); // queue a frame with its view
int wmt_vpp_vpu_set_fbdisp(uint32_t y_phys, uint32_t c_phys);   // queue a frame by plane addresses
int wmt_vpp_vpu_clr_fbdisp(void);                                // drop what is queued
int wmt_vpp_vpu_clean_fb(void);                                  // clear the video plane

// Modules, timing, scaler, outputs.
int wmt_vpp_get_fbinfo(int module, vpp_fb_t *fb);
int wmt_vpp_set_fbinfo(int module, vpp_fb_t *fb);
int wmt_vpp_get_fbaddr(int module, uint32_t *y_phys, uint32_t *c_phys);
int wmt_vpp_set_fbaddr(int module, uint32_t y_phys, uint32_t c_phys);
int wmt_vpp_set_framerate(int module, int fps);
int wmt_vpp_wait_frame(int count); // returns after that many output frames
int wmt_vpp_set_timing(int module, vpp_timing_t *timing);
int wmt_vpp_set_enable(int module, int on);
int wmt_vpp_scl_scale(vpp_fb_t *src, vpp_fb_t *dst); // returns when the destination is complete
int wmt_vpp_show_fb(vpp_fb_t *fb, void *y_block, void *c_block);
int wmt_vpp_set_direct_path(int on);
int wmt_vpp_set_fbdisp(vpp_fb_t *fb, int wait); // 0 when the frame was taken
int wmt_vpp_display_pip(vpp_fb_t *fb, int wait); // 0 when the frame was taken
int wmt_vpp_govm_set_alpha(int enable, int mode, int a, int b);
int wmt_vpp_govm_set_gamma(int level);
int wmt_vpp_govm_set_clamping(int on);
int wmt_vpp_govr_set_dvo(vpp_dvo_t *dvo);
int wmt_vpp_get_i2c_byte(int addr, int index, uint8_t *byte);
int wmt_vpp_set_i2c_byte(int addr, int index, uint8_t byte);

int wmt_vpp_vout_get_info(vout_info_t *info); // non-zero past the last output number
int wmt_vpp_vout_enable_mode(int vo, int on);
int wmt_vpp_vout_set_option(int vo, vout_option_t *option);
int wmt_vpp_vout_set_blank(int vo, int on);
int wmt_vpp_vout_DAC_sense_enable(int vo, int on);
int wmt_vpp_vout_get_brightness(int vo, int *value);
int wmt_vpp_vout_set_brightness(int vo, int value);
int wmt_vpp_vout_get_contrast(int vo, int *value);
int wmt_vpp_vout_set_contrast(int vo, int value);
int wmt_vpp_vout_set_resolution(int resx, int resy, int fps);

// JPEG decoder. `ctx` is the caller's decoder context; its first 16 bytes are a wmt_vd_head.
int wmt_vd_init(void *ctx, int mode);
int wmt_vd_exit(void *ctx);
int wmt_jdec_header(void *ctx, const void *data, int len, jpeg_hdr *hdr);
int wmt_jdec_wait_fb_ready(void *ctx, jdec_fb *fb); // non-zero while the buffer is in use
int wmt_jdec_bitblt_ex(void *ctx, jdec_fb *dst, int dx, int dy, jdec_fb *src, int sx, int sy, int w, int h);
int wmt_jdec_set_decode_info(void *ctx, dec_info *info);
int wmt_jdec_attr_ready(void *ctx);
int wmt_jdec_proc(void *ctx, jdec_dec_param *param);
int wmt_jdec_finish(void *ctx, jdec_fb *fin_fb);
int wmt_jdec_get_resolution(void *ctx, int *w, int *h);
int wmt_jdec_set_resolution(void *ctx, int w, int h, int fps);
int wmt_jdec_fb_alloc(void *ctx, int w, int h, int fmt, int fmt2, jdec_alloc *alloc);
int wmt_jdec_fb_free(void *ctx, jdec_fb *fb);
int wmt_jdec_set_dc_format(void *ctx, int fmt);
int wmt_jdec_file(void *ctx, const char *path, jdec_fb *frame); // allocates the frame; free it with wmt_jdec_fb_free
int wmt_jdec_show(void *ctx, jdec_fb *frame, vpp_view_t *view);

// Memory blocks usable by the VPP hardware.
int wmt_mb_init(void); // handle, or -1
int wmt_mb_exit(int handle);
void *wmt_mb_alloc(int handle, uint32_t bytes); // user address, or 0
int wmt_mb_free(int handle, void *block);
uint32_t wmt_mb_user2phys(int handle, void *block);
void *wmt_mb_map(int handle, uint32_t phys);
int wmt_mb_unmap(int handle, void *block);

// Console keyboard.
int kbd_init(void);
int kbd_close(void);
int kbd_getnum(int min, int max, int digits); // a number in [min, max] typed by the user
int kbd_getch(void);                          // waits for one key
int kbd_hit(void);                            // non-zero when a key is waiting

#ifdef __cplusplus
}
#endif

#endif

// Screen information of a Linux frame buffer (FBIOGET_VSCREENINFO / FBIOPUT_VSCREENINFO), for "/dev/fb0"
// and for the display library's fd_vpp. On the box these are the kernel's ioctls; the simulated box answers
// them itself for descriptors that are not frame-buffer devices. Both return 0 or -1 with errno.
#ifndef FB_SCREEN_H
#define FB_SCREEN_H

#include <linux/fb.h>

int fb_get_vscreeninfo(int fd, struct fb_var_screeninfo *var);
int fb_put_vscreeninfo(int fd, const struct fb_var_screeninfo *var);

#endif

/*
 * Passes both calls straight to the frame-buffer ioctls and returns their results unchanged.
 */
#include "fb_screen.h"

#include <sys/ioctl.h>

int fb_get_vscreeninfo(int fd, struct fb_var_screeninfo *var) { return ioctl(fd, FBIOGET_VSCREENINFO, var); }

int fb_put_vscreeninfo(int fd, const struct fb_var_screeninfo *var) {
    return ioctl(fd, FBIOPUT_VSCREENINFO, var);
}

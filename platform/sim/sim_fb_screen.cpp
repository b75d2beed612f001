// Screen information in the simulated box: a real frame-buffer device answers for itself; the stand-ins
// ("/dev/fb0" under the box root, fd_vpp) are answered from the box's output state.
#include "fb_screen.h"
#include "sim_box.h"

#include <cerrno>
#include <sys/ioctl.h>

int fb_get_vscreeninfo(int fd, struct fb_var_screeninfo *var) {
    if (!var) return -1;
    if (ioctl(fd, FBIOGET_VSCREENINFO, var) == 0) return 0;
    if (errno != ENOTTY) return -1;
    sim::Lock lock;
    *var = sim::box().var;
    return 0;
}

int fb_put_vscreeninfo(int fd, const struct fb_var_screeninfo *var) {
    if (!var) return -1;
    struct fb_var_screeninfo copy = *var;
    if (ioctl(fd, FBIOPUT_VSCREENINFO, &copy) == 0) return 0;
    if (errno != ENOTTY) return -1;
    if (var->xres == 0 || var->yres == 0 || var->xres > 2048 || var->yres > 2048) {
        errno = EINVAL;
        return -1;
    }
    sim::Lock lock;
    sim::Box &b = sim::box();
    b.var = *var;
    sim::set_output(b, var->xres, var->yres, b.fps);
    return 0;
}

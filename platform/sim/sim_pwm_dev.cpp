// The PWM device in the simulated box: a device node answers for itself; a stand-in node (a plain file
// made where the box's mknod would put the device) is answered from the box's PWM channels. A channel past
// the box's last one is refused with EINVAL, as the driver refuses it.
#include "pwm_dev.h"
#include "sim_box.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {

enum class Pwm { freq, level };

int32_t &channel_word(sim::Box &b, Pwm what, int no) {
    return what == Pwm::freq ? b.pwm_freq[no] : b.pwm_level[no];
}

int pwm_request(int fd, unsigned long request, pwm_arg_t *arg, Pwm what, bool set) {
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    // Told apart by the kind of file rather than by the ioctl's ENOTTY, which an emulator that does not
    // know the driver's requests answers with ENOSYS instead.
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    if (S_ISCHR(st.st_mode)) return ioctl(fd, request, arg);
    if (arg->no < 0 || arg->no >= sim::kPwmChannels) {
        errno = EINVAL;
        return -1;
    }
    sim::Lock lock;
    int32_t &word = channel_word(sim::box(), what, arg->no);
    if (set)
        word = arg->value;
    else
        arg->value = word;
    return 0;
}

} // namespace

int pwm_set_freq(int fd, pwm_arg_t *arg) { return pwm_request(fd, PWMIOSET_FREQ, arg, Pwm::freq, true); }
int pwm_get_freq(int fd, pwm_arg_t *arg) { return pwm_request(fd, PWMIOGET_FREQ, arg, Pwm::freq, false); }
int pwm_set_level(int fd, pwm_arg_t *arg) { return pwm_request(fd, PWMIOSET_LEVEL, arg, Pwm::level, true); }
int pwm_get_level(int fd, pwm_arg_t *arg) { return pwm_request(fd, PWMIOGET_LEVEL, arg, Pwm::level, false); }

// OSS audio in the simulated box: a real sound device answers for itself; a stand-in file is answered
// as a 16-bit stereo codec of up to 48 kHz would.
#include "oss_audio.h"
#include "sim_box.h"

#include <cerrno>
#include <linux/soundcard.h>
#include <sys/ioctl.h>

namespace {

// Runs the ioctl; true when the device answered (ok says whether it succeeded).
bool device_answers(int fd, unsigned long request, int *value, int &result) {
    if (!value) {
        result = -1;
        return true;
    }
    result = ioctl(fd, request, value);
    return result == 0 || errno != ENOTTY;
}

} // namespace

int dsp_set_format(int fd, int *format) {
    int r;
    if (device_answers(fd, SNDCTL_DSP_SETFMT, format, r)) return r;
    if (*format != AFMT_U8 && *format != AFMT_S16_LE) *format = AFMT_S16_LE;
    sim::Lock lock;
    sim::box().dsp_format = *format;
    return 0;
}

int dsp_set_channels(int fd, int *channels) {
    int r;
    if (device_answers(fd, SNDCTL_DSP_CHANNELS, channels, r)) return r;
    if (*channels != 1) *channels = 2;
    sim::Lock lock;
    sim::box().dsp_channels = *channels;
    return 0;
}

int dsp_set_speed(int fd, int *speed) {
    int r;
    if (device_answers(fd, SNDCTL_DSP_SPEED, speed, r)) return r;
    if (*speed < 8000) *speed = 8000;
    if (*speed > 48000) *speed = 48000;
    sim::Lock lock;
    sim::box().dsp_speed = *speed;
    return 0;
}

int mixer_write_volume(int fd, int *value) {
    int r;
    if (device_answers(fd, SOUND_MIXER_WRITE_VOLUME, value, r)) return r;
    sim::Lock lock;
    sim::box().mixer_volume = *value;
    return 0;
}

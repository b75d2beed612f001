/*
 * Passes each request to the sound driver by pointer, since the driver may write back a value
 * other than the one asked for.
 */
#include "oss_audio.h"

#include <linux/soundcard.h>
#include <sys/ioctl.h>

int dsp_set_format(int fd, int *format) { return ioctl(fd, SNDCTL_DSP_SETFMT, format); }
int dsp_set_channels(int fd, int *channels) { return ioctl(fd, SNDCTL_DSP_CHANNELS, channels); }
int dsp_set_speed(int fd, int *speed) { return ioctl(fd, SNDCTL_DSP_SPEED, speed); }
int mixer_write_volume(int fd, int *value) { return ioctl(fd, SOUND_MIXER_WRITE_VOLUME, value); }

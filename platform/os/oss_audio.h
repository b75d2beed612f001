// OSS audio: "/dev/dsp" for playback and "/dev/mixer" for the volume. On the box these are the kernel's
// ioctls; the simulated box answers them for descriptors that are not sound devices. Each returns 0 or -1
// with errno, like the ioctl.
#ifndef OSS_AUDIO_H
#define OSS_AUDIO_H

int dsp_set_format(int fd, int *format);     // SNDCTL_DSP_SETFMT
int dsp_set_channels(int fd, int *channels); // SNDCTL_DSP_CHANNELS
int dsp_set_speed(int fd, int *speed);       // SNDCTL_DSP_SPEED; *speed receives the rate taken
int mixer_write_volume(int fd, int *value);  // SOUND_MIXER_WRITE_VOLUME: left in byte 0, right in byte 1

#endif

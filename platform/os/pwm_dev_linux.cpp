/*
 * Hands each request to the PWM driver; arg->no must be set even for a get, which overwrites
 * arg->value.
 */
#include "pwm_dev.h"

#include <sys/ioctl.h>

int pwm_set_freq(int fd, pwm_arg_t *arg) { return ioctl(fd, PWMIOSET_FREQ, arg); }
int pwm_get_freq(int fd, pwm_arg_t *arg) { return ioctl(fd, PWMIOGET_FREQ, arg); }
int pwm_set_level(int fd, pwm_arg_t *arg) { return ioctl(fd, PWMIOSET_LEVEL, arg); }
int pwm_get_level(int fd, pwm_arg_t *arg) { return ioctl(fd, PWMIOGET_LEVEL, arg); }

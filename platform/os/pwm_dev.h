// The PWM unit's character device "/dev/pwm": frequency and level of a channel. On the box these are the
// kernel driver's ioctls; the simulated box answers them for descriptors that are not the PWM device. Each
// returns 0 or -1 with errno, like the ioctl.
#ifndef PWM_DEV_H
#define PWM_DEV_H

#include <linux/ioctl.h>
#include <stdint.h>

// The argument of every PWM request: a channel and a frequency or level.
typedef struct pwm_arg_t {
    int32_t no;    // PWM channel
    int32_t value; // frequency or level
} pwm_arg_t;

#define PWMIOSET_FREQ _IOW('p', 1, pwm_arg_t)
#define PWMIOGET_FREQ _IOWR('p', 1, pwm_arg_t)
#define PWMIOSET_LEVEL _IOW('p', 2, pwm_arg_t)
#define PWMIOGET_LEVEL _IOWR('p', 2, pwm_arg_t)
static_assert(PWMIOSET_FREQ == 0x40087001 && PWMIOGET_FREQ == 0xC0087001, "the driver's frequency requests");
static_assert(PWMIOSET_LEVEL == 0x40087002 && PWMIOGET_LEVEL == 0xC0087002, "the driver's level requests");

int pwm_set_freq(int fd, pwm_arg_t *arg);  // PWMIOSET_FREQ: arg->value becomes channel arg->no's frequency
int pwm_get_freq(int fd, pwm_arg_t *arg);  // PWMIOGET_FREQ: arg->value receives it
int pwm_set_level(int fd, pwm_arg_t *arg); // PWMIOSET_LEVEL
int pwm_get_level(int fd, pwm_arg_t *arg); // PWMIOGET_LEVEL

#endif

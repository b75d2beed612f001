// Linux input event devices "/dev/input/event%d" under the box root. Where a device answers no evdev
// ioctls (a FIFO standing in for a device), its facts are read from the sysfs files that real Linux also
// has under "/sys/class/input/event%d/device/", so that a test can stand in for a remote or a mouse.
#ifndef INPUT_DEV_H
#define INPUT_DEV_H

#include <linux/input.h>
#include <stddef.h>

// Opens device number n read-only (with extra open flags); returns the descriptor or -1 with errno.
int input_open(int n, int flags);

// The device's name (EVIOCGNAME) into buf; 0, or -1 with errno when neither the ioctl nor the sysfs name
// file answers. buf keeps its content on failure.
int input_get_name(int fd, int n, char *buf, size_t len);

// The evdev protocol version (EVIOCGVERSION); 0, or -1 with errno.
int input_get_version(int fd, int n, int *version);

// Reads one event record of this platform's struct input_event; returns read()'s result.
long input_read_event(int fd, struct input_event *event);

#endif

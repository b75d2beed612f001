// Seconds on the monotonic clock, for every bound on waiting: the box's wall clock may be set at any time
// (NTP does so at boot, by years), and a bound counted on it would then end at once or never.
#ifndef MONOTONIC_H
#define MONOTONIC_H

#include <time.h>

inline double monotonic_s() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

#endif

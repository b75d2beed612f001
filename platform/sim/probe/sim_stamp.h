// A moment drawn into a picture, read back wherever the picture is shown: the steady clock's milliseconds
// (32 bits) and a check byte, as 40 black or white blocks of 8 x 8 pixels, 8 to a row, 5 rows (64 x 40
// pixels). With its corner on the 8-pixel grid each block is one JPEG block of one value (a DC coefficient
// alone), which JPEG at any quality keeps; scaled down to half, a block is still 4 x 4 pixels of one value.
// The presenters' PCs of the benchmarks draw it, the simulated box reads it from each frame it shows.
#ifndef SIM_STAMP_H
#define SIM_STAMP_H

#include <stdint.h>
#include <time.h>

namespace sim {

constexpr int kStampBlock = 8, kStampCols = 8, kStampRows = 5;
constexpr int kStampW = kStampBlock * kStampCols, kStampH = kStampBlock * kStampRows;

// The steady clock (CLOCK_MONOTONIC, the same in every process) in milliseconds.
inline double stamp_clock_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

// The 40 blocks of a stamp, block i (row by row) white when bit i is set.
inline uint64_t stamp_bits(uint32_t ms) {
    uint8_t check = (uint8_t)(0xA5 ^ ms ^ (ms >> 8) ^ (ms >> 16) ^ (ms >> 24));
    return (uint64_t)ms | (uint64_t)check << 32;
}

// Reads a stamp drawn with blocks `block` pixels wide with its corner at (x, y), through luma(x, y) (0-255):
// false when none is there (a block neither dark nor light, or the check does not hold).
template <class Luma> bool read_stamp(Luma luma, int x, int y, int block, uint32_t *ms) {
    uint64_t bits = 0;
    for (int i = 0; i < kStampCols * kStampRows; ++i) {
        int cx = x + (i % kStampCols) * block + block / 2, cy = y + (i / kStampCols) * block + block / 2;
        int v = (luma(cx - 1, cy - 1) + luma(cx, cy - 1) + luma(cx - 1, cy) + luma(cx, cy)) / 4;
        if (v > 64 && v < 192) return false;
        if (v >= 192) bits |= (uint64_t)1 << i;
    }
    if (stamp_bits((uint32_t)bits) != bits) return false;
    *ms = (uint32_t)bits;
    return true;
}

// Milliseconds from a stamp's moment to `now_ms` (stamp_clock_ms), across the 32-bit wrap.
inline double stamp_age_ms(uint32_t stamp, double now_ms) {
    return (double)(uint32_t)((uint64_t)now_ms - stamp) + (now_ms - (double)(uint64_t)now_ms);
}

} // namespace sim

#endif

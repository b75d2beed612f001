// The simulated box's face for tests: inspect and steer the hardware state. Only tests include this.
#ifndef SIM_PROBE_H
#define SIM_PROBE_H

#include "sim_box.h"
#include "sim_screen.h"

namespace sim_probe {

// A copy of the whole hardware state.
sim::Box snapshot();

// Back to the power-on state with all memory free.
void reset();

// Makes wmt_jdec_wait_fb_ready answer busy `polls` more times for the buffer at y_phys.
void set_fb_busy(uint32_t y_phys, int polls);

// Makes the n-th frame-buffer allocation from now (wmt_jdec_fb_alloc) fail, as on a box whose memory runs
// out in the middle of a reallocation; 0 takes that back.
void fail_fb_alloc(int n);

// Process address of box memory, or null outside it.
uint8_t *phys(uint32_t addr, uint32_t len);

// The CPU time, in seconds, that this process has spent in the simulated scaler, all threads together (the
// box's scaler is hardware: benchmarks report the receiver's CPU with and without it).
double scaler_cpu_s();

} // namespace sim_probe

#endif

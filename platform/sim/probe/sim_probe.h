// The simulated box's face for tests: narrow questions about what its hardware holds, and a few ways to steer
// it. Only tests and benchmarks include this; the layout of the hardware state stays inside the sim, so that
// it can change without them. Every question takes the box lock and answers from one moment.
#ifndef SIM_PROBE_H
#define SIM_PROBE_H

#include "sim_screen.h"
#include "wmt_types.h"

#include <linux/fb.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace sim_probe {

// The video post-processor: the VPU's record and view are what it scans out now (a queued frame takes effect
// at once).
vpp_fb_t module_frame(int module);
vpp_fb_t pip_frame(); // the picture-in-picture layer's frame
vpp_view_t view();
uint32_t visible(); // the GOVW visibility mask, VPP_VISIBLE_* bits
int framerate(int module);
bool govw_enabled();
bool direct_path();
bool alpha_enabled();
int gamma();
vpp_dvo_t dvo();

// The output: its screen information (xres, yres: the output size), rate and timing, and each video output.
fb_var_screeninfo screen_info();
uint32_t output_fps();
vpp_timing_t timing();

// A video output's settings, as the box keeps them.
struct VideoOutput {
    int32_t enabled;
    int32_t blank;
    int32_t dac_sense;
    int32_t brightness;
    int32_t contrast;
    vout_option_t option;
};
VideoOutput video_output(int vo);

// Everything a display command sets (screen information, timing, view, DVO, frame rates, the outputs, the
// count of I2C writes), one line of words each: equal texts before and after a command mean it set nothing,
// and where they differ the line says what it set.
std::string display_settings();

// Registers: I2C devices, the register tool's writes, PWM channels.
uint8_t i2c(int addr, int index);
uint32_t i2c_writes();

struct RegWrite {
    uint32_t addr;
    uint32_t value;
};
std::vector<RegWrite> register_writes(); // in order, as many as the box keeps

int pwm_channels();
int pwm_freq(int channel);
int pwm_level(int channel);

// The graphics plane's global alpha, and the volume the sound driver's mixer was given.
int ge_alpha();
int mixer_volume();

// Memory: blocks handed out (the hardware's own included), and the decoder's busy buffers.
int block_count();
bool block_at(uint32_t phys); // whether a block starts at phys
int busy_polls(uint32_t y_phys); // busy answers left for the buffer at y_phys

// Process address of box memory, or null outside it.
uint8_t *phys(uint32_t addr, uint32_t len);

// Back to the power-on state with all memory free.
void reset();

// Makes wmt_jdec_wait_fb_ready answer busy `polls` more times for the buffer at y_phys.
void set_fb_busy(uint32_t y_phys, int polls);

// Makes the n-th frame-buffer allocation from now (wmt_jdec_fb_alloc) fail, as on a box whose memory runs
// out in the middle of a reallocation; 0 takes that back.
void fail_fb_alloc(int n);

// The CPU time, in seconds, that this process has spent in the simulated scaler and in the simulated JPEG
// decoder's decodes, all threads together (both are hardware on the box: benchmarks report the receiver's CPU
// with and without them).
double scaler_cpu_s();
double decoder_cpu_s();

} // namespace sim_probe

#endif

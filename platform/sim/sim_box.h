// The simulated box: the state of the SoC's display hardware and its RAM, shared by every process of one
// box through one sparse file (WMT_SIM_MEM). Physical addresses are offsets in that file; the first MiB
// holds the hardware state below and is never handed out as memory. Every process maps the file once,
// below 4 GiB, so that process addresses of frame memory fit the library's 32-bit address words.
#ifndef SIM_BOX_H
#define SIM_BOX_H

#include "sim_bus.h"
#include "sim_probe.h"
#include "wmt_types.h"

#include <linux/fb.h>
#include <pthread.h>
#include <stdint.h>

namespace sim {

constexpr uint32_t kMemBytes = 256u << 20; // physical addresses stay below 0x10000000
constexpr uint32_t kStateBytes = 1u << 20; // the hardware state; memory blocks start above it
constexpr uint32_t kBlockAlign = 4096;
constexpr int kMaxBlocks = 512;
constexpr int kMaxRegWrites = 256;
constexpr int kMaxBusy = 8;
constexpr int kI2cDevices = 128;
constexpr int kPwmChannels = 4;
constexpr uint32_t kShowYBytes = 1920 * 1080 * 4;
constexpr uint32_t kShowCBytes = 1920 * 1080 * 2;
constexpr uint32_t kMagic = 0x57534D42; // "WSMB"
constexpr uint32_t kVersion = 3;

struct Block {
    uint32_t phys;
    uint32_t size;
    int32_t pid; // the allocating process; blocks of ended processes are reclaimed when memory runs out
};

struct Output {
    vout_info_t info; // empty name: no output under this number
    // Kept in the record the probe hands to tests, so that the two cannot drift apart.
    sim_probe::VideoOutput settings;
};

using sim_probe::RegWrite;

struct BusyFb {
    uint32_t y_phys;
    int32_t polls; // wmt_jdec_wait_fb_ready answers busy this many more times
};

struct Box {
    uint32_t magic;
    uint32_t version;
    pthread_mutex_t lock; // process-shared, robust; guards everything below

    // The output: timing and the frame buffer's screen information (xres, yres: the output size).
    struct fb_var_screeninfo var;
    uint32_t fps;
    vpp_timing_t timing;

    // Modules. The VPU's record and view are what it scans out now: a queued frame takes effect at once.
    vpp_fb_t module_fb[VPP_MOD_MAX];
    int32_t module_enable[VPP_MOD_MAX];
    int32_t framerate[VPP_MOD_MAX];
    vpp_view_t vpu_view;
    uint32_t vpu_queued; // frames queued since the last wmt_vpp_vpu_clr_fbdisp
    uint32_t visible;    // VPP_VISIBLE_* bits
    int32_t govw_enabled;
    int32_t direct_path;
    int32_t direct_valid;
    vpp_fb_t direct_fb;
    int32_t pip_valid;
    vpp_fb_t pip_fb;
    vpp_dvo_t dvo;
    int32_t alpha_enable, alpha_mode, alpha_a, alpha_b;
    int32_t gamma;
    int32_t clamping;

    Output outputs[VOUT_MAX];
    uint8_t i2c[kI2cDevices][256];
    uint32_t i2c_writes;
    RegWrite regs[kMaxRegWrites]; // register writes in order (the first kMaxRegWrites)
    uint32_t reg_count;
    int32_t pwm_freq[kPwmChannels];
    int32_t pwm_level[kPwmChannels];

    // The graphics-engine plane (libwmtGL).
    int32_t ge_key_enable;
    uint8_t ge_key_r, ge_key_g, ge_key_b;
    int32_t ge_alpha;
    uint32_t ge_syncs;

    // OSS audio as the simulated sound driver took it.
    int32_t dsp_format, dsp_channels, dsp_speed;
    int32_t mixer_volume;

    BusyFb busy[kMaxBusy];
    int32_t fb_alloc_fails_at; // 0: none; n: the n-th frame-buffer allocation from now fails, once

    // The VPU's own display memory, where wmt_vpp_show_fb copies a frame.
    uint32_t show_y_phys, show_c_phys;

    int32_t block_count; // sorted by phys
    Block blocks[kMaxBlocks];
};
static_assert(sizeof(Box) <= kStateBytes, "the hardware state fits below the first memory block");

// The box of this process, mapped on first use (never null: failing to map the box ends the process).
Box &box();

// Holds the box lock for a scope; a thread may nest them.
class Lock {
  public:
    Lock();
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

// Whether this frame-buffer allocation is the one set to fail (callers hold the lock).
bool take_fb_alloc_failure();

// Memory blocks (callers hold the lock). alloc returns 0 when no room is left.
uint32_t mem_alloc(uint32_t bytes);
int mem_free(uint32_t phys); // 0, or -1 when no block of this process (or of an ended one) starts there
const Block *mem_block(uint32_t phys);

// Busy answers of wmt_jdec_wait_fb_ready: true (and one poll fewer) while the buffer at y_phys is marked
// busy. The sim's VPU takes a queued frame at once, so only tests make a buffer busy.
bool take_busy_poll(uint32_t y_phys);
void set_busy_polls(uint32_t y_phys, int polls);

// Units whose work the box's hardware does and the simulated box does on the CPU: the scaler
// (wmt_vpp_scl_scale), the JPEG decoder (wmt_jdec_proc) and its copy engine (wmt_jdec_bitblt_ex).
enum class HardwareUnit { scaler, decoder, copier };

// The CPU time, in nanoseconds, that this process's threads have spent in a unit's work.
uint64_t hardware_cpu_ns(HardwareUnit unit);

// Counts the calling thread's CPU time from construction to destruction against a unit.
class HardwareTime {
  public:
    explicit HardwareTime(HardwareUnit unit);
    ~HardwareTime();
    HardwareTime(const HardwareTime &) = delete;
    HardwareTime &operator=(const HardwareTime &) = delete;

  private:
    HardwareUnit unit_;
    uint64_t start_;
};

// Puts the box back into its power-on state, all memory free (callers hold the lock).
void power_on(Box &b);

// Applies an output size and rate: screen information, GOVRH and GOVW picture size (callers hold the lock).
void set_output(Box &b, uint32_t w, uint32_t h, uint32_t fps);

} // namespace sim

#endif

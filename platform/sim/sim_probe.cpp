/*
 * Lets tests read and steer the simulated box. Readers pass read_box a small function that picks
 * fields from the box while its lock is held, and the result comes back by value, so a test keeps
 * a copy that later changes do not touch. Functions that take a module, output, device or channel
 * number run it through check_unit first, because that number becomes an array index. Address
 * lookup and the steering calls go to the box's own helpers instead.
 */
#include "sim_probe.h"

#include "sim_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim_probe {

// One reading of the box, under its lock.
template <class Read> static auto read_box(Read field) {
    sim::Lock lock;
    // The deduced return type drops references, so the copy is finished before the lock is
    // released.
    return field(static_cast<const sim::Box &>(sim::box()));
}

// A test asking about a unit the box does not have is a fault of the test: it ends the run, where reading
// past the state would answer with a neighbour's value.
static void check_unit(int i, int count, const char *what) {
    if (i < 0 || i >= count) {
        std::fprintf(stderr, "sim_probe: the box has no %s %d\n", what, i);
        std::abort();
    }
}

vpp_fb_t module_frame(int module) {
    check_unit(module, VPP_MOD_MAX, "module");
    return read_box([=](const sim::Box &b) { return b.module_fb[module]; });
}

vpp_fb_t pip_frame() {
    return read_box([](const sim::Box &b) { return b.pip_fb; });
}

vpp_view_t view() {
    return read_box([](const sim::Box &b) { return b.vpu_view; });
}

uint32_t visible() {
    return read_box([](const sim::Box &b) { return b.visible; });
}

int framerate(int module) {
    check_unit(module, VPP_MOD_MAX, "module");
    return read_box([=](const sim::Box &b) { return b.framerate[module]; });
}

bool govw_enabled() {
    return read_box([](const sim::Box &b) { return b.govw_enabled != 0; });
}

bool direct_path() {
    return read_box([](const sim::Box &b) { return b.direct_path != 0; });
}

bool alpha_enabled() {
    return read_box([](const sim::Box &b) { return b.alpha_enable != 0; });
}

int gamma() {
    return read_box([](const sim::Box &b) { return b.gamma; });
}

vpp_dvo_t dvo() {
    return read_box([](const sim::Box &b) { return b.dvo; });
}

fb_var_screeninfo screen_info() {
    return read_box([](const sim::Box &b) { return b.var; });
}

uint32_t output_fps() {
    return read_box([](const sim::Box &b) { return b.fps; });
}

vpp_timing_t timing() {
    return read_box([](const sim::Box &b) { return b.timing; });
}

VideoOutput video_output(int vo) {
    check_unit(vo, VOUT_MAX, "video output");
    return read_box([=](const sim::Box &b) {
        return b.outputs[vo].settings;
    });
}

// A line of `text` with the 32-bit words of `record` in hexadecimal.
template <class Record> static void add_words(std::string &text, const char *name, const Record &record) {
    // Whole words only, so the last memcpy in the loop below ends exactly at the end of the
    // record.
    static_assert(sizeof record % 4 == 0, "records of the box are made of words");
    text += name;
    for (size_t at = 0; at < sizeof record; at += 4) {
        // Copied rather than read through a cast pointer, which would break the aliasing rules for
        // these structs.
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t *>(&record) + at, 4);
        // Ten bytes fit the longest case: a space, eight digits as in " ffffffff", and the
        // terminating null.
        char hex[10];
        std::snprintf(hex, sizeof hex, " %x", w);
        text += hex;
    }
    text += "\n";
}

// All records are read under one lock, so the text describes a single moment and two texts can be
// compared to see whether anything changed. The I2C write count is included because writing the
// same byte again changes no register but still raises the count.
std::string display_settings() {
    return read_box([](const sim::Box &b) {
        std::string text;
        add_words(text, "screen", b.var);
        add_words(text, "timing", b.timing);
        add_words(text, "view", b.vpu_view);
        add_words(text, "dvo", b.dvo);
        add_words(text, "framerates", b.framerate);
        // The temporary string holding the label lives until the call ends, so its c_str() stays
        // valid inside add_words.
        for (int vo = 0; vo < VOUT_MAX; ++vo) add_words(text, ("output " + std::to_string(vo)).c_str(), b.outputs[vo]);
        add_words(text, "i2c writes", b.i2c_writes);
        return text;
    });
}

uint8_t i2c(int addr, int index) {
    check_unit(addr, sim::kI2cDevices, "I2C device");
    check_unit(index, 256, "I2C register");
    return read_box([=](const sim::Box &b) { return b.i2c[addr][index]; });
}

uint32_t i2c_writes() {
    return read_box([](const sim::Box &b) { return b.i2c_writes; });
}

std::vector<RegWrite> register_writes() {
    return read_box([](const sim::Box &b) {
        std::vector<RegWrite> writes;
        // Bounded by the capacity as well as the count: a reg_count above kMaxRegWrites yields
        // kMaxRegWrites entries.
        for (uint32_t i = 0; i < b.reg_count && i < (uint32_t)sim::kMaxRegWrites; ++i)
            writes.push_back(b.regs[i]);
        return writes;
    });
}

int pwm_channels() { return sim::kPwmChannels; }

int pwm_freq(int channel) {
    check_unit(channel, sim::kPwmChannels, "PWM channel");
    return read_box([=](const sim::Box &b) { return b.pwm_freq[channel]; });
}

int pwm_level(int channel) {
    check_unit(channel, sim::kPwmChannels, "PWM channel");
    return read_box([=](const sim::Box &b) { return b.pwm_level[channel]; });
}

int ge_alpha() {
    return read_box([](const sim::Box &b) { return b.ge_alpha; });
}

int mixer_volume() {
    return read_box([](const sim::Box &b) { return b.mixer_volume; });
}

int block_count() {
    return read_box([](const sim::Box &b) { return b.block_count; });
}

bool block_at(uint32_t phys) {
    sim::Lock lock;
    return sim::mem_block(phys) != nullptr;
}

int busy_polls(uint32_t y_phys) {
    return read_box([=](const sim::Box &b) {
        // Stays 0 when no entry names this buffer; if several do, the last one counts.
        int polls = 0;
        for (const sim::BusyFb &f : b.busy)
            if (f.y_phys == y_phys) polls = f.polls;
        return polls;
    });
}

uint8_t *phys(uint32_t addr, uint32_t len) { return sim::phys_ptr(addr, len); }

void reset() {
    // Held across the whole power-on, so no thread that takes the lock sees a half-reset box.
    sim::Lock lock;
    sim::power_on(sim::box());
}

void set_fb_busy(uint32_t y_phys, int polls) { sim::set_busy_polls(y_phys, polls); }

void fail_fb_alloc(int n) {
    sim::Lock lock;
    sim::box().fb_alloc_fails_at = n;
}

// CPU time is kept in nanoseconds: 2500000000 reads as 2.5 seconds.
double scaler_cpu_s() { return (double)sim::hardware_cpu_ns(sim::HardwareUnit::scaler) / 1e9; }

double decoder_cpu_s() { return (double)sim::hardware_cpu_ns(sim::HardwareUnit::decoder) / 1e9; }

} // namespace sim_probe

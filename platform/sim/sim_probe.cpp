#include "sim_probe.h"

namespace sim_probe {

sim::Box snapshot() {
    sim::Lock lock;
    return sim::box();
}

void reset() {
    sim::Lock lock;
    sim::power_on(sim::box());
}

void set_fb_busy(uint32_t y_phys, int polls) { sim::set_busy_polls(y_phys, polls); }

void fail_fb_alloc(int n) {
    sim::Lock lock;
    sim::box().fb_alloc_fails_at = n;
}

uint8_t *phys(uint32_t addr, uint32_t len) { return sim::phys_ptr(addr, len); }

double scaler_cpu_s() { return (double)sim::scaler_cpu_ns() / 1e9; }

} // namespace sim_probe

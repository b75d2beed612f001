// The memory-block driver of the simulated box: blocks of the box's RAM that the VPP can use.
#include "sim_box.h"
#include "wmtapi.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {

// WMT_SIM_MB_FAIL=1 makes the driver fail to open, as on a box without it.
int wmt_mb_init(void) {
    const char *fail = std::getenv("WMT_SIM_MB_FAIL");
    if (fail && std::strcmp(fail, "1") == 0) return -1;
    sim::box();
    return open(std::getenv("WMT_SIM_MEM"), O_RDWR | O_CLOEXEC);
}

int wmt_mb_exit(int handle) { return handle >= 0 ? close(handle) : -1; }

// WMT_SIM_MB_FAIL_AFTER=N makes the (N+1)-th allocation of this process fail, as on a box whose memory
// runs out in the middle of a test; the allocations before and after it succeed.
static bool planned_failure() {
    static long calls = 0;
    const char *after = std::getenv("WMT_SIM_MB_FAIL_AFTER");
    return after && *after && calls++ == std::strtol(after, nullptr, 10);
}

void *wmt_mb_alloc(int handle, uint32_t bytes) {
    if (handle < 0 || planned_failure()) return nullptr;
    sim::Lock lock;
    uint32_t phys = sim::mem_alloc(bytes);
    return phys ? sim::phys_ptr(phys, bytes) : nullptr;
}

int wmt_mb_free(int handle, void *block) {
    if (handle < 0 || !block) return -1;
    sim::Lock lock;
    return sim::mem_free(sim::virt_to_phys(block));
}

uint32_t wmt_mb_user2phys(int handle, void *block) { return handle >= 0 && block ? sim::virt_to_phys(block) : 0; }

void *wmt_mb_map(int handle, uint32_t phys) { return handle >= 0 ? sim::phys_ptr(phys, 1) : nullptr; }

int wmt_mb_unmap(int handle, void *block) { return handle >= 0 && sim::virt_to_phys(block) ? 0 : -1; }

} // extern "C"

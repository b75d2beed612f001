/*
 * Logs each frame passed to note_vpu_frame as one line of times and stamps. The first call sets up
 * the log from the environment; its places do not change afterwards, so the mutex guards only the
 * writing. Without an open file a call returns at once.
 */
#include "sim_visible.h"

#include "sim_box.h"
#include "sim_frame.h"
#include "sim_stamp.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

namespace {

struct stamp_place {
    int x, y, block;
};

struct visible_log {
    FILE *file = nullptr;
    std::vector<stamp_place> places;
    std::mutex mutex;
};

visible_log &log_of_process() {
    static visible_log *log = [] {
        auto *l = new visible_log; // kept to the end: frames may be shown while the process exits
        const char *path = std::getenv("WMT_SIM_VISIBLE");
        if (path && *path) l->file = std::fopen(path, "a");
        const char *places = std::getenv("WMT_SIM_STAMPS");
        // Entries that do not parse, or whose block is not positive, are skipped:
        // "10,20,4;bad;30,40,4" gives two places.
        for (std::string rest = places ? places : ""; !rest.empty();) {
            stamp_place p{};
            if (std::sscanf(rest.c_str(), "%d,%d,%d", &p.x, &p.y, &p.block) == 3 && p.block > 0) l->places.push_back(p);
            size_t next = rest.find(';');
            rest = next == std::string::npos ? "" : rest.substr(next + 1);
        }
        return l;
    }();
    return *log;
}

} // namespace

void note_vpu_frame(const vpp_fb_t &fb) {
    visible_log &log = log_of_process();
    if (!log.file) return;
    // Read first, so that mapping the frame and reading stamps do not delay the logged time.
    double now = stamp_clock_ms();
    Frame f;
    // An ARGB frame is treated as unmapped: each place logs -1.
    bool mapped = map_frame(fb, f) && f.format != VDO_COL_FMT_ARGB;
    // Pixels outside the frame read as 128.
    auto luma = [&](int x, int y) {
        return x >= 0 && y >= 0 && (uint32_t)x < f.pitch && (uint32_t)y < f.rows ? (int)read_yuv(f, x, y).y : 128;
    };
    double hardware_ms =
        (double)(hardware_cpu_ns(HardwareUnit::decoder) + hardware_cpu_ns(HardwareUnit::scaler) +
                 hardware_cpu_ns(HardwareUnit::copier)) /
        1e6;
    std::string line = std::to_string(now) + " " + std::to_string(hardware_ms);
    for (const stamp_place &p : log.places) {
        uint32_t ms;
        line += mapped && read_stamp(luma, p.x, p.y, p.block, &ms) ? " " + std::to_string(ms) : " -1";
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    std::fprintf(log.file, "%s\n", line.c_str());
    std::fflush(log.file);
}

} // namespace sim

// The simulated box's output thread and its scan-out: the box's own side of what sim_screen.h composes, which
// display programs start through the display library; nothing outside the simulated box calls these.
#ifndef SIM_OUTPUT_H
#define SIM_OUTPUT_H

#include <stdint.h>
#include <vector>

namespace sim {

// Starts, once per process, the output thread: it rewrites WMT_SIM_SCREEN whenever the output changes (at
// most five times a second) and serves the live view (WMT_SIM_VNC, see sim_live_view.h); nothing when
// neither is asked for. Display programs start it when they open the display library.
void start_screen_writer();

// A viewer of the live view connected (any thread): the output thread, idle while nothing was wanted of it,
// composes again.
void wake_screen_writer();

// Stops that thread and the live view (at exit: before the graphics plane goes, so that the last picture
// written shows it).
void stop_screen_writer();

// While alive, this thread's reads are the display's scan-out: hardware reading frame memory that the CPU
// writes, never synchronised with it, so ThreadSanitizer is told not to see them (nothing otherwise). A
// suppression cannot do this: a picture is millions of reads, more than the sanitizer's history keeps, so the
// reader's stack is gone when a receiver thread writes the frame; and checking each racing read makes the
// receiver crawl.
struct ScanOut {
    ScanOut();
    ~ScanOut();
    ScanOut(const ScanOut &) = delete;
    ScanOut &operator=(const ScanOut &) = delete;
};

// The graphics plane as last flipped: 0x00RRGGBB pixels; false while no graphics layer exists in this
// process.
bool ge_plane_capture(std::vector<uint32_t> &pixels, uint32_t &width, uint32_t &height);

} // namespace sim

#endif

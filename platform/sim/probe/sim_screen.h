// What the projector shows: the compositor of the simulated box and its PNG output (WMT_SIM_SCREEN).
#ifndef SIM_SCREEN_H
#define SIM_SCREEN_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace sim {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom
    uint32_t at(uint32_t x, uint32_t y) const {
        const uint8_t *p = &rgb[3 * ((size_t)y * width + x)];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

// Builds the output picture at the output size: the VPU plane (its frame scaled through its view) under
// the graphics plane (key colour transparent, global alpha), as the GOVW visibility selects; with GOVW off
// the GOVRH frame buffer, with the direct path on the frame handed to it. Frame memory is read as it is,
// without a lock: a picture composed while a decode writes may show part of each, as a scan-out would.
void compose(Image &out);

// Writes the picture as an RGB PNG, atomically (a temporary file renamed over the path); 0 or -1.
int write_png(const char *path, const Image &img);

// Reads an 8-bit RGB PNG such as write_png writes; false when the file is missing or another kind.
bool read_png(const char *path, Image &img);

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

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
} // namespace sim

#endif

// Generated photo-like pictures for demonstrations and benchmarks: soft gradients, rings and edges, so
// that JPEG coding costs what a real screen or photograph costs.
#ifndef TOOLS_PICTURE_H
#define TOOLS_PICTURE_H

#include <cmath>
#include <cstdint>
#include <vector>

// RGB pixels (3 bytes each); `seed` varies the picture.
inline std::vector<uint8_t> photo_rgb(int w, int h, int seed) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    double cx = w * (0.3 + 0.1 * (seed % 5)), cy = h * (0.4 + 0.05 * (seed % 7));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double d = std::hypot(x - cx, y - cy);
            double ring = 0.5 + 0.5 * std::sin(d / (9.0 + seed));
            double sky = (double)y / h;
            bool stripe = ((x / 37 + y / 53 + seed) % 9) == 0;
            uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
            p[0] = (uint8_t)(40 + 150 * ring * (1 - sky) + (stripe ? 50 : 0));
            p[1] = (uint8_t)(60 + 120 * sky + 40 * std::sin(x / 23.0 + seed));
            p[2] = (uint8_t)(90 + 100 * (1 - ring) * sky + (stripe ? 40 : 0));
        }
    return rgb;
}

#endif

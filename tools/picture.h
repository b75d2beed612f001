// Generated pictures for demonstrations, tests and benchmarks: photo-like ones (soft gradients, rings and
// edges, so that JPEG coding costs what a real screen or photograph costs), detailed photos (the same under
// fine grain everywhere, as a sharp photograph or a dense screenshot has) and slides (a white page, crisp
// dark text, a bar chart in flat colours and one small photo), which a VNC server codes as fills, palettes
// and bitmaps rather than JPEG.
#ifndef TOOLS_PICTURE_H
#define TOOLS_PICTURE_H

#include <algorithm>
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

// A detailed photo (RGB, 3 bytes a pixel): the photo-like picture of `seed` under a grain of brightness in
// cells of 2 x 2 pixels. A VNC server's JPEG costs about four times the smooth picture's for it (a quarter of a
// megabyte for 1024 x 768), as a sharp photograph's does, while the grain stays coarse enough for JPEG at the
// quality receivers ask for to keep it (a shown copy stays above 30 dB PSNR).
inline std::vector<uint8_t> detailed_rgb(int w, int h, int seed) {
    constexpr double kGrain = 80; // peak to peak, in levels of 255
    std::vector<uint8_t> rgb = photo_rgb(w, h, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A number in [-0.5, 0.5) for each cell, the same for every run.
            uint32_t v = (uint32_t)(y / 2) * 7919u + (uint32_t)(x / 2) + (uint32_t)seed * 1299709u;
            v ^= v >> 16, v *= 0x7feb352du, v ^= v >> 15, v *= 0x846ca68bu, v ^= v >> 16;
            double grain = kGrain * ((double)(v & 255) / 256 - 0.5);
            uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
            for (int c = 0; c < 3; ++c) p[c] = (uint8_t)std::clamp(p[c] + grain, 0.0, 255.0);
        }
    return rgb;
}

namespace slide_detail {

// The layout's fixed margins and strokes reach past a picture of a few rows or columns: what lies outside is
// left out.
inline void fill(std::vector<uint8_t> &rgb, int w, int x0, int y0, int rw, int rh, uint32_t colour) {
    int h = w > 0 ? (int)(rgb.size() / 3 / (size_t)w) : 0;
    for (int y = std::max(y0, 0); y < std::min(y0 + rh, h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + rw, w); ++x) {
            uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
            p[0] = (uint8_t)(colour >> 16), p[1] = (uint8_t)(colour >> 8), p[2] = (uint8_t)colour;
        }
}

// A line of text-like glyphs, `size` pixels high, strokes of `stroke` pixels, from (x, y) to at most `right`.
inline void text_line(std::vector<uint8_t> &rgb, int w, int x, int y, int right, int size, int stroke,
                      uint32_t colour, unsigned seed) {
    while (x + size < right) {
        unsigned letters = 2 + seed % 6;
        for (unsigned l = 0; l < letters && x + size < right; ++l, seed = seed * 1103515245u + 12345u) {
            int gw = size / 2 + (int)(seed >> 8) % (size / 3 + 1);
            unsigned shape = seed >> 16;
            if (shape & 1) fill(rgb, w, x, y, stroke, size, colour);                    // left stem
            if (shape & 2) fill(rgb, w, x + gw - stroke, y, stroke, size, colour);      // right stem
            if (shape & 4) fill(rgb, w, x, y, gw, stroke, colour);                      // top bar
            if (shape & 8) fill(rgb, w, x, y + size / 2, gw, stroke, colour);           // middle bar
            if ((shape & 16) || !(shape & 15)) fill(rgb, w, x, y + size - stroke, gw, stroke, colour);
            x += gw + stroke + 1;
        }
        x += size / 2; // a space between words
    }
}

} // namespace slide_detail

// A slide (RGB, 3 bytes a pixel): a title bar, lines of dark text on a white page, a bar chart in flat
// colours and a small photo; `seed` varies the text and the bars.
inline std::vector<uint8_t> slide_rgb(int w, int h, int seed) {
    using namespace slide_detail;
    std::vector<uint8_t> rgb((size_t)w * h * 3, 255);
    int title = h / 8, margin = w / 16, size = h / 40 + 4, stroke = size > 14 ? 3 : 2;
    fill(rgb, w, 0, 0, w, title, 0x1F3864);
    text_line(rgb, w, margin, title / 3, w / 2, size + 4, stroke + 1, 0xFFFFFF, (unsigned)seed + 1);
    int lines_bottom = h / 2;
    for (int y = title + size; y + size < lines_bottom; y += 2 * size)
        text_line(rgb, w, margin + (y / size % 3 == 0 ? 0 : size), y, w - margin, size, stroke, 0x1E1E1E,
                  (unsigned)(seed * 31 + y));
    // The chart: an axis and five bars on the left half of the lower part.
    static const uint32_t bars[] = {0xC00000, 0x00965A, 0x005AC8, 0xF09600, 0x783CA0};
    int base = h - h / 12, chart_w = w / 2 - margin, bar_w = chart_w / 8, top = lines_bottom + size;
    fill(rgb, w, margin, top, 2, base - top, 0x000000);
    fill(rgb, w, margin, base, chart_w, 2, 0x000000);
    for (int i = 0; i < 5; ++i) {
        int bh = (base - top) * (30 + (seed * 17 + i * 23) % 70) / 100;
        fill(rgb, w, margin + bar_w / 2 + i * (bar_w + bar_w / 2) + 3, base - bh, bar_w, bh, bars[i]);
    }
    // The photo on the right half of the lower part.
    int pw = w / 3, ph = std::max(base - top, 0);
    std::vector<uint8_t> photo = photo_rgb(pw, ph, seed);
    for (int y = 0; y < ph; ++y)
        std::copy_n(&photo[3 * (size_t)y * pw], 3 * (size_t)pw, &rgb[3 * ((size_t)(top + y) * w + w - margin - pw)]);
    return rgb;
}

#endif

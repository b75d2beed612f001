// Writes the raw picture files that vpputil loads into a directory, each in the plane layouts the
// utility asks for: STEM.420y/.420c, .422y/.422c, .444y/.444c (luma plane, then Cb/Cr pairs) and
// STEM_ARGB.raw (little-endian 0x00RRGGBB pixels).
//   make_test_pictures DIR [STEM ...]      all pictures, or only those named
// Every picture is recognisable on the screen: colour bars, a colour ladder, a large digit, quadrants,
// lines of "text", or alternating lines.
#include "sim_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Rgb = uint32_t; // 0x00RRGGBB

enum Layouts { k420 = 1, k422 = 2, k444 = 4, kArgb = 8, kAll = 15 };

struct Picture {
    const char *stem;
    int width, height;
    int layouts;
    Rgb (*pixel)(int x, int y, int w, int h, int arg);
    int arg;
};

const Rgb kBars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

// Eight vertical colour bars over a grey ramp in the bottom quarter.
Rgb colour_bars(int x, int y, int w, int h, int) {
    if (y >= h * 3 / 4) return (Rgb)(x * 255 / (w - 1)) * 0x010101u;
    return kBars[x * 8 / w];
}

// Eight horizontal bars, black at the top, crossed by a white diagonal.
Rgb colour_ladder(int x, int y, int w, int h, int) {
    if (std::abs(x * h - y * w) < 4 * w) return 0xFFFFFF;
    return kBars[7 - y * 8 / h];
}

// A seven-segment digit in white on a background of its own colour.
Rgb digit(int x, int y, int w, int h, int n) {
    static const uint8_t kSegments[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D}; // a b c d e f g, bit 0 = a
    static const Rgb kBackground[] = {0, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080};
    int cw = w / 3, ch = h * 2 / 3, left = (w - cw) / 2, top = (h - ch) / 2, t = cw / 6;
    int u = x - left, v = y - top;
    bool on = false;
    if (u >= 0 && u < cw && v >= 0 && v < ch) {
        bool top_row = v < t, mid_row = std::abs(v - ch / 2) < t / 2, bottom_row = v >= ch - t;
        bool left_col = u < t, right_col = u >= cw - t, upper = v < ch / 2;
        const bool segment[7] = {top_row, right_col && upper, right_col && !upper, bottom_row, left_col && !upper,
                                 left_col && upper, mid_row};
        for (int s = 0; s < 7; ++s) on = on || (segment[s] && (kSegments[n] >> s & 1));
    }
    return on ? 0xFFFFFF : kBackground[n];
}

// Red, green, blue and white quadrants.
Rgb quadrants(int x, int y, int w, int h, int) {
    static const Rgb kQuarters[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    return kQuarters[(y * 2 / h) * 2 + x * 2 / w];
}

// Dark "words" on white: lines 16 high every 24, words of varying length.
Rgb text_lines(int x, int y, int, int, int) {
    int line = y / 24, word = (x + line * 13) / 40;
    bool ink = y % 24 >= 4 && y % 24 < 20 && x >= 8 && (x + line * 13) % 40 < 20 + (word * 7 + line) % 17;
    return ink ? 0x101010 : 0xFFFFFF;
}

// Alternating white and black lines in a centred box on grey: what an interlaced output makes flicker.
Rgb flicker_lines(int x, int y, int w, int h, int) {
    bool inside = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
    if (!inside) return 0x808080;
    return y % 2 ? 0x000000 : 0xFFFFFF;
}

const Picture kPictures[] = {
    {"1920x1080_p2", 1920, 1080, kAll, colour_bars, 0},
    {"1024x768_c1", 1024, 768, kAll, colour_ladder, 0},
    {"1024x768_n1", 1024, 768, kAll, digit, 1},
    {"1024x768_n2", 1024, 768, k422, digit, 2},
    {"1024x768_n3", 1024, 768, k422, digit, 3},
    {"1024x768_n4", 1024, 768, k422, digit, 4},
    {"1024x768_n5", 1024, 768, k422, digit, 5},
    {"32x32_p1", 32, 32, kAll, quadrants, 0},
    {"JT_6002_0288x0384", 288, 384, k444, text_lines, 0},
    {"flicker", 720, 480, k444, flicker_lines, 0},
};

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::perror(path.c_str());
    return ok;
}

// The chroma plane of a layout: a Cb/Cr pair per pixel (444), per two pixels of a line (422), per two
// pixels of two lines (420, from the upper line).
std::vector<uint8_t> chroma_plane(const std::vector<sim::Yuv> &yuv, int w, int h, int layout) {
    std::vector<uint8_t> c;
    int x_step = layout == k444 ? 1 : 2, y_step = layout == k420 ? 2 : 1;
    for (int y = 0; y < h; y += y_step)
        for (int x = 0; x < w; x += x_step) {
            const sim::Yuv &p = yuv[(size_t)y * w + x];
            c.push_back(p.cb);
            c.push_back(p.cr);
        }
    return c;
}

bool write_picture(const std::string &dir, const Picture &pic) {
    int w = pic.width, h = pic.height;
    std::vector<Rgb> rgb((size_t)w * h);
    std::vector<sim::Yuv> yuv(rgb.size());
    std::vector<uint8_t> luma(rgb.size()), argb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t i = (size_t)y * w + x;
            rgb[i] = pic.pixel(x, y, w, h, pic.arg);
            yuv[i] = sim::rgb_to_yuv(rgb[i]);
            luma[i] = yuv[i].y;
        }
    std::string base = dir + "/" + pic.stem;
    bool ok = true;
    const struct {
        int layout;
        const char *name;
    } kYuvLayouts[] = {{k420, ".420"}, {k422, ".422"}, {k444, ".444"}};
    for (const auto &l : kYuvLayouts) {
        if (!(pic.layouts & l.layout)) continue;
        ok = write_file(base + l.name + "y", luma) && ok;
        ok = write_file(base + l.name + "c", chroma_plane(yuv, w, h, l.layout)) && ok;
    }
    if (pic.layouts & kArgb) {
        for (Rgb p : rgb)
            for (int shift : {0, 8, 16, 24}) argb.push_back((uint8_t)(p >> shift));
        ok = write_file(base + "_ARGB.raw", argb) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_test_pictures DIR [STEM ...]\n");
        return 1;
    }
    bool ok = true;
    for (const Picture &pic : kPictures) {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], pic.stem) == 0;
        if (wanted) ok = write_picture(argv[1], pic) && ok;
    }
    return ok ? 0 : 1;
}

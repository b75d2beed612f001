#include "sim_frame.h"

#include "sim_box.h"
#include "wmtapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

uint8_t clamp255(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Bytes per line and lines of the chroma plane for a format, or false for a format without support.
bool chroma_geometry(uint32_t format, uint32_t pitch, uint32_t rows, uint32_t &line, uint32_t &lines) {
    switch (format) {
    case VDO_COL_FMT_YUV420: line = pitch; lines = (rows + 1) / 2; return true;
    case VDO_COL_FMT_YUV422H: line = pitch; lines = rows; return true;
    case VDO_COL_FMT_YUV444: line = 2 * pitch; lines = rows; return true;
    case VDO_COL_FMT_ARGB: line = 0; lines = 0; return true;
    default: return false;
    }
}

// Byte offset of pixel (x, y)'s Cb/Cr pair in the chroma plane.
uint32_t chroma_offset(const Frame &f, uint32_t x, uint32_t y) {
    switch (f.format) {
    case VDO_COL_FMT_YUV420: return (y / 2) * f.c_line + (x & ~1u);
    case VDO_COL_FMT_YUV444: return y * f.c_line + 2 * x;
    default: return y * f.c_line + (x & ~1u);
    }
}

} // namespace

bool map_frame(const vpp_fb_t &fb, Frame &f, const char *who) {
    f = Frame{};
    f.format = fb.color_format;
    f.width = fb.img_width;
    f.height = fb.img_height;
    f.pitch = fb.fb_width;
    f.rows = fb.fb_height;
    f.crop_x = fb.crop_x;
    f.crop_y = fb.crop_y;
    if (f.pitch == 0 || f.rows == 0 || f.pitch > 8192 || f.rows > 8192) return false;
    uint32_t c_lines;
    if (!chroma_geometry(f.format, f.pitch, f.rows, f.c_line, c_lines)) return false;
    f.y_line = f.format == VDO_COL_FMT_ARGB ? 4 * f.pitch : f.pitch;
    f.y_bytes = f.y_line * f.rows;
    f.c_bytes = f.c_line * c_lines;
    f.y = who ? block_ptr(fb.y_phys, f.y_bytes, who) : phys_ptr(fb.y_phys, f.y_bytes);
    if (!f.y) return false;
    if (f.c_bytes) {
        f.c = who ? block_ptr(fb.c_phys, f.c_bytes, who) : phys_ptr(fb.c_phys, f.c_bytes);
        if (!f.c) return false;
    }
    return true;
}

uint32_t yuv_to_rgb(Yuv v) {
    int y = v.y << 16, cb = v.cb - 128, cr = v.cr - 128;
    int r = (y + 91881 * cr + 32768) >> 16;
    int g = (y - 22554 * cb - 46802 * cr + 32768) >> 16;
    int b = (y + 116130 * cb + 32768) >> 16;
    return (uint32_t)clamp255(r) << 16 | (uint32_t)clamp255(g) << 8 | clamp255(b);
}

Yuv rgb_to_yuv(uint32_t rgb) {
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int y = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
    int cb = ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128;
    int cr = ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128;
    return Yuv{clamp255(y), clamp255(cb), clamp255(cr)};
}

Yuv read_yuv(const Frame &f, uint32_t x, uint32_t y) {
    if (f.format == VDO_COL_FMT_ARGB) return rgb_to_yuv(read_rgb(f, x, y));
    const uint8_t *c = f.c + chroma_offset(f, x, y);
    return Yuv{f.y[y * f.y_line + x], c[0], c[1]};
}

uint32_t read_rgb(const Frame &f, uint32_t x, uint32_t y) {
    if (f.format != VDO_COL_FMT_ARGB) return yuv_to_rgb(read_yuv(f, x, y));
    const uint8_t *p = f.y + y * f.y_line + 4 * x;
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

void write_yuv(Frame &f, uint32_t x, uint32_t y, Yuv v) {
    if (f.format == VDO_COL_FMT_ARGB) {
        uint32_t rgb = yuv_to_rgb(v);
        uint8_t *p = f.y + y * f.y_line + 4 * x;
        p[0] = rgb & 255;
        p[1] = (rgb >> 8) & 255;
        p[2] = (rgb >> 16) & 255;
        p[3] = 0;
        return;
    }
    f.y[y * f.y_line + x] = v.y;
    uint8_t *c = f.c + chroma_offset(f, x, y);
    c[0] = v.cb;
    c[1] = v.cr;
}

void fill_black(const vpp_fb_t &fb, const char *who) {
    Frame f;
    if (!map_frame(fb, f, who)) return;
    std::memset(f.y, 0, f.y_bytes);
    if (f.c) std::memset(f.c, 0x80, f.c_bytes);
}

// Whether the frame's picture, at its crop position, lies within its buffer; reported when not.
static bool picture_in_buffer(const Frame &f, const char *who) {
    if ((uint64_t)f.crop_x + f.width <= f.pitch && (uint64_t)f.crop_y + f.height <= f.rows) return true;
    std::fprintf(stderr, "wmt sim: %s: picture (%u, %u) at (%u, %u) is outside its buffer (%u, %u)\n", who, f.width,
                 f.height, f.crop_x, f.crop_y, f.pitch, f.rows);
    return false;
}

namespace {

// Filter weights are in 1/256; a horizontal pass keeps its sums unrounded (16 bits), and the vertical pass
// rounds once, so the fast path and the pixel path give the same value for the same samples.
constexpr int64_t kWeightOne = 256;

uint32_t lerp(uint32_t a, uint32_t b, uint32_t w) { return a * (uint32_t)(kWeightOne - w) + b * w; }
uint8_t round_twice_weighted(uint32_t v) { return (uint8_t)((v + kWeightOne * kWeightOne / 2) >> 16); }

int64_t floor_div(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// A destination sample's two source taps (sample numbers in the plane's line, the picture's edge sample
// repeated beyond it) and the weight of the second tap.
struct Tap {
    uint32_t a, b, w;
};

// Taps of d destination samples over the s source samples from `first` on. Sample i sits at source position
// (i + 0.5) * s / d - 0.5, rounded to 1/256 from the exact fraction: a block cut on the ratio's grid then
// gets the same weights as the whole picture has there.
std::vector<Tap> taps(uint32_t s, uint32_t d, uint32_t first) {
    std::vector<Tap> t(d);
    auto edge = [&](int64_t x) { return first + (uint32_t)std::clamp<int64_t>(x, 0, s - 1); };
    for (uint32_t i = 0; i < d; ++i) {
        int64_t twice_d_pos = (2 * (int64_t)i + 1) * s - d;
        int64_t pos = floor_div(twice_d_pos * kWeightOne + d, 2 * (int64_t)d);
        int64_t x0 = floor_div(pos, kWeightOne);
        t[i] = Tap{edge(x0), edge(x0 + 1), (uint32_t)(pos - x0 * kWeightOne)};
    }
    return t;
}

// A picture's samples in one plane; a sample is `comps` interleaved bytes (a Cb/Cr pair, a B/G/R/A pixel),
// each filtered on its own.
struct Plane {
    uint8_t *base;
    uint32_t line; // bytes
    uint32_t comps;
    uint32_t x, y, w, h; // in samples
};

// Row by row: each source row the taps need is filtered horizontally once, and kept while the next
// destination rows still use it.
void scale_plane(const Plane &s, const Plane &d) {
    const std::vector<Tap> hx = taps(s.w, d.w, s.x), vy = taps(s.h, d.h, s.y);
    const uint32_t n = d.w * d.comps;
    std::vector<uint32_t> rows[2] = {std::vector<uint32_t>(n), std::vector<uint32_t>(n)};
    int64_t held[2] = {-1, -1};
    auto filter_row = [&](uint32_t r, std::vector<uint32_t> &out) {
        const uint8_t *line = s.base + (size_t)r * s.line;
        uint32_t *o = out.data();
        for (const Tap &h : hx) {
            const uint8_t *pa = line + h.a * s.comps, *pb = line + h.b * s.comps;
            for (uint32_t c = 0; c < s.comps; ++c) *o++ = lerp(pa[c], pb[c], h.w);
        }
    };
    for (uint32_t j = 0; j < d.h; ++j) {
        const Tap &v = vy[j];
        if (held[0] != v.a) {
            if (held[1] == v.a) {
                std::swap(rows[0], rows[1]);
                std::swap(held[0], held[1]);
            } else {
                filter_row(v.a, rows[0]);
                held[0] = v.a;
            }
        }
        if (held[1] != v.b) {
            filter_row(v.b, rows[1]);
            held[1] = v.b;
        }
        uint8_t *out = d.base + (size_t)(d.y + j) * d.line + d.x * d.comps;
        const uint32_t *r0 = rows[0].data(), *r1 = rows[1].data();
        for (uint32_t k = 0; k < n; ++k) out[k] = round_twice_weighted(lerp(r0[k], r1[k], v.w));
    }
}

// The frame's picture in its first plane, and in its chroma plane: for YUV422H the pairs its columns touch.
Plane picture_plane(const Frame &f) {
    return Plane{f.y, f.y_line, f.format == VDO_COL_FMT_ARGB ? 4u : 1u, f.crop_x, f.crop_y, f.width, f.height};
}
Plane chroma_plane(const Frame &f) {
    if (f.format == VDO_COL_FMT_YUV444) return Plane{f.c, f.c_line, 2, f.crop_x, f.crop_y, f.width, f.height};
    uint32_t first = f.crop_x / 2, last = (f.crop_x + f.width - 1) / 2;
    return Plane{f.c, f.c_line, 2, first, f.crop_y, last - first + 1, f.height};
}

// Any formats, pixel by pixel, with the planes' filter on each of Y, Cb and Cr at pixel resolution.
void scale_pixels(const Frame &s, Frame &d) {
    const std::vector<Tap> hx = taps(s.width, d.width, s.crop_x), vy = taps(s.height, d.height, s.crop_y);
    std::vector<Yuv> row(d.width);
    for (uint32_t j = 0; j < d.height; ++j) {
        const Tap &v = vy[j];
        for (uint32_t i = 0; i < d.width; ++i) {
            const Tap &h = hx[i];
            const Yuv p[4] = {read_yuv(s, h.a, v.a), read_yuv(s, h.b, v.a), read_yuv(s, h.a, v.b),
                              read_yuv(s, h.b, v.b)};
            auto mix = [&](uint8_t Yuv::*c) {
                return round_twice_weighted(lerp(lerp(p[0].*c, p[1].*c, h.w), lerp(p[2].*c, p[3].*c, h.w), v.w));
            };
            row[i] = Yuv{mix(&Yuv::y), mix(&Yuv::cb), mix(&Yuv::cr)};
        }
        // A YUV422H pair holds the chroma of two pixels: it gets their mean when both are in the picture,
        // else the one pixel's own, so that the colour does not shift by half a pair.
        for (uint32_t i = 0; i < d.width; ++i) {
            Yuv out = row[i];
            uint32_t partner = ((d.crop_x + i) ^ 1u) - d.crop_x; // wraps past the width on the left
            if (d.format == VDO_COL_FMT_YUV422H && partner < d.width) {
                out.cb = (uint8_t)((out.cb + row[partner].cb + 1) / 2);
                out.cr = (uint8_t)((out.cr + row[partner].cr + 1) / 2);
            }
            write_yuv(d, d.crop_x + i, d.crop_y + j, out);
        }
    }
}

// The scaler's own limits on a request; reported when it is beyond them.
bool within_scaler_limits(const vpp_fb_t &src, const vpp_fb_t &dst) {
    const uint32_t sw = src.img_width, sh = src.img_height, dw = dst.img_width, dh = dst.img_height;
    // On the ratio's whole part: P/Q = 32/1 of a 1080-line output enlarges 33 lines, 32.7x (sides are not 0 here).
    auto ratio_ok = [](uint32_t s, uint32_t d) { return d / s <= kSclMaxRatio && s / d <= kSclMaxRatio; };
    const char *why = nullptr;
    if (dst.color_format == VDO_COL_FMT_YUV420)
        why = "its write-back cannot write YUV420";
    else if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        why = "a picture without pixels";
    else if (std::max({sw, sh, dw, dh}) > kSclMaxSize)
        why = "a picture larger than the scaler's";
    else if (!ratio_ok(sw, dw) || !ratio_ok(sh, dh))
        why = "a ratio beyond the scaler's";
    if (!why) return true;
    std::fprintf(stderr, "wmt sim: scaler: (%u, %u) -> (%u, %u): %s (at most %u x %u, less than %ux to 1/%u)\n",
                 sw, sh, dw, dh, why, kSclMaxSize, kSclMaxSize, kSclMaxRatio + 1, kSclMaxRatio + 1);
    return false;
}

} // namespace

int scale_frame(const vpp_fb_t &src, const vpp_fb_t &dst) {
    if (!within_scaler_limits(src, dst)) return -1;
    Frame s, d;
    if (!map_frame(src, s, "scaler") || !map_frame(dst, d, "scaler")) return -1;
    if (!picture_in_buffer(s, "scaler") || !picture_in_buffer(d, "scaler")) return -1;
    if (s.format != d.format) {
        scale_pixels(s, d);
        return 0;
    }
    scale_plane(picture_plane(s), picture_plane(d));
    if (s.c) scale_plane(chroma_plane(s), chroma_plane(d));
    return 0;
}

int copy_area(const vpp_fb_t &dst, uint32_t dx, uint32_t dy, const vpp_fb_t &src, uint32_t sx, uint32_t sy,
              uint32_t w, uint32_t h) {
    Frame d, s;
    if (!map_frame(dst, d, "bitblt") || !map_frame(src, s, "bitblt") || d.format != s.format) return -1;
    if (w == 0 || h == 0) return 0;
    if ((uint64_t)dx + w > d.pitch || (uint64_t)dy + h > d.rows || (uint64_t)sx + w > s.pitch ||
        (uint64_t)sy + h > s.rows)
        return -1;
    // Like the hardware, a copy within one frame is right however the areas overlap: rows go bottom up when
    // the destination lies below the source (a page scrolled down), so no row is read after it was written.
    bool bottom_up = d.y == s.y && dy > sy;
    auto row = [&](uint32_t i) { return bottom_up ? h - 1 - i : i; };
    uint32_t bpp = d.format == VDO_COL_FMT_ARGB ? 4 : 1;
    for (uint32_t i = 0; i < h; ++i) {
        uint32_t r = row(i);
        std::memmove(d.y + (dy + r) * d.y_line + dx * bpp, s.y + (sy + r) * s.y_line + sx * bpp, w * bpp);
    }
    if (!d.c) return 0;
    // Chroma by pairs: an area that starts on an odd column takes its whole first pair along.
    uint32_t cx_d = chroma_offset(d, dx, 0), cx_s = chroma_offset(s, sx, 0);
    uint32_t c_w = chroma_offset(d, dx + w - 1, 0) + 2 - cx_d;
    c_w = std::min({c_w, d.c_line - cx_d, s.c_line - cx_s});
    uint32_t step = d.format == VDO_COL_FMT_YUV420 ? 2 : 1;
    for (uint32_t i = 0; i < h; i += step) {
        uint32_t r = row(i);
        uint32_t row_d = chroma_offset(d, 0, dy + r), row_s = chroma_offset(s, 0, sy + r);
        std::memmove(d.c + row_d + cx_d, s.c + row_s + cx_s, c_w);
    }
    return 0;
}

} // namespace sim

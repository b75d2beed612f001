#include "sim_frame.h"

#include "sim_box.h"
#include "wmtapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The scaler's own limits on a request; reported when it is beyond them.
bool within_scaler_limits(const vpp_fb_t &src, const vpp_fb_t &dst) {
    const uint32_t sw = src.img_width, sh = src.img_height, dw = dst.img_width, dh = dst.img_height;
    auto ratio_ok = [](uint64_t s, uint64_t d) { return d <= s * kSclMaxRatio && s <= d * kSclMaxRatio; };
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
    std::fprintf(stderr, "wmt sim: scaler: (%u, %u) -> (%u, %u): %s (at most %u x %u, %ux to 1/%u)\n", sw, sh,
                 dw, dh, why, kSclMaxSize, kSclMaxSize, kSclMaxRatio, kSclMaxRatio);
    return false;
}

} // namespace

int scale_frame(const vpp_fb_t &src, const vpp_fb_t &dst) {
    if (!within_scaler_limits(src, dst)) return -1;
    Frame s, d;
    if (!map_frame(src, s, "scaler") || !map_frame(dst, d, "scaler")) return -1;
    if (!picture_in_buffer(s, "scaler") || !picture_in_buffer(d, "scaler")) return -1;
    uint32_t sw = s.width, sh = s.height, dw = d.width, dh = d.height;
    for (uint32_t y = 0; y < dh; ++y) {
        uint32_t sy = s.crop_y + (uint32_t)((uint64_t)y * sh / dh);
        for (uint32_t x = 0; x < dw; ++x) {
            uint32_t sx = s.crop_x + (uint32_t)((uint64_t)x * sw / dw);
            write_yuv(d, d.crop_x + x, d.crop_y + y, read_yuv(s, sx, sy));
        }
    }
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

// The pixel path of the display layer: solid areas, true-colour pixels and copies written into the current
// display buffer in its own YUV 4:2:2 layout (a luma byte a pixel; one Cb, Cr pair for each two columns,
// counted from column 0), the layout the JPEG decoder writes.
//
// This is the box's CPU's work (ARM926, no SIMD): each row is one tight loop, two pixels a step, with no
// call and no allocation inside.
#include "nd.h"

#include "wmtapi.h"

#include <cstdio>
#include <cstring>

namespace {

// Full-range BT.601, the YCbCr of JPEG pictures, in 16-bit fixed point; the VPU turns it back into RGB.
inline uint8_t luma_of(int r, int g, int b) { return (uint8_t)((19595 * r + 38470 * g + 7471 * b + 32768) >> 16); }

// Chroma of the sums of `n` pixels' channels (shift 16: one pixel, 17: two): a pair's chroma is the average of
// its two pixels. Rounding half down keeps the extremes (255.5 for pure blue's Cb) inside a byte.
inline uint8_t cb_of(int r, int g, int b, int shift) {
    return (uint8_t)(((-11059 * r - 21709 * g + 32768 * b + (1 << (shift - 1)) - 1) >> shift) + 128);
}
inline uint8_t cr_of(int r, int g, int b, int shift) {
    return (uint8_t)(((32768 * r - 27439 * g - 5329 * b + (1 << (shift - 1)) - 1) >> shift) + 128);
}

// A pair of which only one pixel is written keeps half of what it showed (exact when the pair was one colour
// before, as flat areas are), unless the other pixel is written next and blends its own half in.
inline void half_pair(uint8_t *c, uint8_t cb, uint8_t cr, bool other_follows) {
    c[0] = other_follows ? cb : (uint8_t)((c[0] + cb + 1) >> 1);
    c[1] = other_follows ? cr : (uint8_t)((c[1] + cr + 1) >> 1);
}

struct Planes {
    jdec_fb *buffer;
    uint8_t *y, *c;  // the area's first row
    uint32_t pitch;  // bytes a row, in both planes
    uint32_t bx, by; // the area's place in the buffer
};

// The area in `to`'s buffer (the current display buffer, with the selected region's offset, or a presenter's
// own picture), or false (reported) when it does not lie inside the buffer: no write may leave the buffer,
// whatever a caller computed.
bool area_in_buffer(jdec_t *ctx, nd_target to, const char *step, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    Planes &p) {
    uint32_t ox = 0, oy = 0;
    jdec_fb *buffer = nd_target_buffer(ctx, to);
    if (!buffer || !nd_fb_has_memory(buffer, step)) return false;
    const vpp_fb_t &fb = buffer->fb;
    if ((!to.picture && !nd_region_offset(ctx, ox, oy)) || fb.color_format != VDO_COL_FMT_YUV422H) {
        printf("*E* [%s]: the buffer takes no pixels (format %d, regions %d)\n", step, (int)fb.color_format,
               (int)ctx->total_regions);
        return false;
    }
    uint64_t right = (uint64_t)ox + x + w, bottom = (uint64_t)oy + y + h;
    if (right > fb.fb_width || bottom > fb.fb_height) {
        printf("*E* [%s]: area (%d, %d) at (%d, %d) is outside the buffer (%d, %d)\n", step, (int)w, (int)h,
               (int)x, (int)y, (int)fb.fb_width, (int)fb.fb_height);
        return false;
    }
    p.buffer = buffer;
    p.pitch = fb.fb_width;
    p.bx = ox + x;
    p.by = oy + y;
    size_t first = (size_t)p.by * p.pitch + p.bx;
    p.y = reinterpret_cast<uint8_t *>((uintptr_t)buffer->y_virt) + first;
    p.c = reinterpret_cast<uint8_t *>((uintptr_t)buffer->c_virt) + (first & ~(size_t)1);
    return true;
}

// Whether the area's first column is the second of its pair, counted in the buffer.
bool starts_odd(const Planes &p) { return (p.bx & 1) != 0; }

// One row of 4-byte pixels (red, green, blue, unused) into luma and chroma.
void convert_row(uint8_t *y, uint8_t *c, const uint8_t *src, uint32_t w, bool odd, unsigned follows) {
    uint32_t i = 0;
    if (odd) { // the area's first pixel shares its pair with the column left of the area
        y[0] = luma_of(src[0], src[1], src[2]);
        half_pair(c, cb_of(src[0], src[1], src[2], 16), cr_of(src[0], src[1], src[2], 16), follows & ND_LEFT_FOLLOWS);
        i = 1;
        c += 2;
    }
    // Screens are mostly runs of one colour (a page, text on it, a chart): a pair like the one before it
    // takes that one's values.
    uint64_t last = 0;
    uint8_t y0 = 0, y1 = 0, cb = 0, cr = 0;
    bool known = false;
    for (; i + 1 < w; i += 2, c += 2) {
        const uint8_t *p = src + 4 * i;
        uint64_t pair;
        std::memcpy(&pair, p, sizeof pair);
        if (!known || pair != last) {
            int r0 = p[0], g0 = p[1], b0 = p[2], r1 = p[4], g1 = p[5], b1 = p[6];
            y0 = luma_of(r0, g0, b0);
            y1 = luma_of(r1, g1, b1);
            cb = cb_of(r0 + r1, g0 + g1, b0 + b1, 17);
            cr = cr_of(r0 + r1, g0 + g1, b0 + b1, 17);
            last = pair;
            known = true;
        }
        y[i] = y0;
        y[i + 1] = y1;
        c[0] = cb;
        c[1] = cr;
    }
    if (i < w) { // the last pixel shares its pair with the column right of the area
        const uint8_t *p = src + 4 * i;
        y[i] = luma_of(p[0], p[1], p[2]);
        half_pair(c, cb_of(p[0], p[1], p[2], 16), cr_of(p[0], p[1], p[2], 16), follows & ND_RIGHT_FOLLOWS);
    }
}

} // namespace

// An edge pair whose near half a fill of colour (ucb, ucr) blended in, given this area's half instead.
inline void replace_half(uint8_t *c, uint8_t cb, uint8_t cr, uint8_t ucb, uint8_t ucr) {
    auto byte = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
    c[0] = byte(c[0] + (cb - ucb) / 2);
    c[1] = byte(c[1] + (cr - ucr) / 2);
}

int nd_fill_rect(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t pixel,
                 unsigned follows, uint32_t under) {
    Planes p;
    if (w == 0 || h == 0) return 0;
    if (!area_in_buffer(ctx, to, "nd_fill_rect", x, y, w, h, p)) return -1;
    nd_target_write(ctx, to, p.bx, p.by, w, h);
    int r = (int)(pixel & 0xFF), g = (int)((pixel >> 8) & 0xFF), b = (int)((pixel >> 16) & 0xFF);
    uint8_t lum = luma_of(r, g, b), cb = cb_of(r, g, b, 16), cr = cr_of(r, g, b, 16);
    int ur = (int)(under & 0xFF), ug = (int)((under >> 8) & 0xFF), ub = (int)((under >> 16) & 0xFF);
    uint8_t ucb = cb_of(ur, ug, ub, 16), ucr = cr_of(ur, ug, ub, 16);
    bool odd = starts_odd(p);
    bool odd_end = ((odd ? 1 : 0) + w) % 2 != 0; // the last column is the first of its pair
    uint32_t whole_pairs = (w - (odd ? 1 : 0)) / 2;
    for (uint32_t row = 0; row < h; ++row, p.y += p.pitch, p.c += p.pitch) {
        std::memset(p.y, lum, w);
        uint8_t *c = p.c;
        if (odd) {
            if (follows & ND_LEFT_OVER) replace_half(c, cb, cr, ucb, ucr);
            else half_pair(c, cb, cr, follows & ND_LEFT_FOLLOWS);
            c += 2;
        }
        for (uint32_t i = 0; i < whole_pairs; ++i, c += 2) {
            c[0] = cb;
            c[1] = cr;
        }
        if (odd_end && (follows & ND_RIGHT_OVER)) replace_half(c, cb, cr, ucb, ucr);
        else if (odd_end) half_pair(c, cb, cr, follows & ND_RIGHT_FOLLOWS);
    }
    return 0;
}

int nd_put_pixels(jdec_t *ctx, nd_target to, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t *pixels,
                  size_t stride, unsigned follows) {
    Planes p;
    if (w == 0 || h == 0) return 0;
    if (!area_in_buffer(ctx, to, "nd_put_pixels", x, y, w, h, p)) return -1;
    nd_target_write(ctx, to, p.bx, p.by, w, h);
    bool odd = starts_odd(p);
    for (uint32_t row = 0; row < h; ++row, p.y += p.pitch, p.c += p.pitch, pixels += stride)
        convert_row(p.y, p.c, pixels, w, odd, follows);
    return 0;
}

int nd_copy_rect(jdec_t *ctx, nd_target to, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w,
                 uint32_t h) {
    Planes src, dst;
    if (w == 0 || h == 0) return 0;
    if (!area_in_buffer(ctx, to, "nd_copy_rect", sx, sy, w, h, src) ||
        !area_in_buffer(ctx, to, "nd_copy_rect", dx, dy, w, h, dst))
        return -1;
    // The copy takes chroma by the destination's pairs: from a source that starts in the other column of its
    // pair, one pair past its end.
    if (!to.picture) nd_frame_read(ctx, src.bx, src.by, w + 2, h);
    nd_target_write(ctx, to, dst.bx, dst.by, w, h);
    return wmt_jdec_bitblt_ex(ctx, dst.buffer, (int)dst.bx, (int)dst.by, src.buffer, (int)src.bx, (int)src.by, (int)w,
                              (int)h);
}

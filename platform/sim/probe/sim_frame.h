// Frames in the simulated box's memory: plane geometry per colour format, pixel access, and the frame
// operations the hardware does (clear, copy, scale, show).
#ifndef SIM_FRAME_H
#define SIM_FRAME_H

#include "wmt_types.h"

#include <stdint.h>

namespace sim {

struct Yuv {
    uint8_t y, cb, cr;
};

// A frame's planes as mapped in this process. The chroma plane holds Cb/Cr pairs, one pair for two
// pixels of a line (YUV420: of two lines), or for each pixel (YUV444); ARGB has one plane of 32-bit
// little-endian 0xAARRGGBB pixels.
struct Frame {
    uint32_t format;
    uint32_t width, height; // the picture (img_*)
    uint32_t pitch;         // pixels per buffer line (fb_width)
    uint32_t rows;          // buffer lines (fb_height)
    uint32_t crop_x, crop_y;
    uint8_t *y;
    uint8_t *c;             // null for ARGB
    uint32_t y_line, c_line; // bytes per plane line
    uint32_t y_bytes, c_bytes;
};

// Maps a frame record's planes for the unit `who`: false when the format is unknown or a plane does not lie
// inside the memory block its address is in, which `who` reports. A null `who` is the display's scan-out,
// which reads whatever memory the record names, as the hardware keeps showing a frame after its blocks are
// freed; it is refused only outside memory.
bool map_frame(const vpp_fb_t &fb, Frame &out, const char *who = nullptr);

// Pixel (x, y) of the buffer (not offset by the crop); callers keep x < pitch and y < rows.
Yuv read_yuv(const Frame &f, uint32_t x, uint32_t y);
uint32_t read_rgb(const Frame &f, uint32_t x, uint32_t y); // 0x00RRGGBB
void write_yuv(Frame &f, uint32_t x, uint32_t y, Yuv v);

uint32_t yuv_to_rgb(Yuv v);
Yuv rgb_to_yuv(uint32_t rgb);

// Fills a frame's planes with black (luma 0, chroma 0x80, ARGB 0), for the unit `who`.
void fill_black(const vpp_fb_t &fb, const char *who);

// The scaler's limits: picture sides, and the whole part of the ratio of a side in either direction.
constexpr uint32_t kSclMaxSize = 2048;
constexpr uint32_t kSclMaxRatio = 32;

// Scales src's picture (img_* at crop_*) into dst's picture, writing nothing else of dst's luma; returns when
// done. The filter is bilinear and separable: destination pixel i of D takes source position
// (i + 0.5) * S / D - 0.5 of the S-pixel source picture, the picture's edge pixels repeated beyond it, so no
// tap reads outside it (for YUV422H chroma: outside the pairs its columns touch); weights in 1/256, the
// value rounded once.
// - Same formats scale plane by plane (ARGB as B/G/R/A bytes). A YUV422H chroma plane scales at its own
//   resolution: the pairs the source picture's columns touch onto the pairs the destination's touch. An odd
//   destination edge's pair, shared with a column outside the picture, takes the picture's chroma.
// - Other pairs of formats go pixel by pixel through YUV, chroma read per pixel; a YUV422H destination pair
//   gets the mean of its two pixels. From a YUV source, luma is the one the same-format path gives.
// - Cutting a downscale into blocks on the ratio's grid (source edges at multiples of q, destination at
//   multiples of p, for S / D = q / p in lowest terms; on even columns for YUV422H chroma) gives the whole
//   picture's bytes. An enlargement's blocks differ from it where a destination pixel lies within half a
//   source pixel of an inner block edge, as each block repeats its own edge.
// Refused with -1 and reported, nothing written: a picture side of 0 or above kSclMaxSize, a side enlarged or
// reduced kSclMaxRatio + 1 times or more, a YUV420 destination (the write-back has no 4:2:0), a frame outside
// its blocks, a picture outside its buffer.
int scale_frame(const vpp_fb_t &src, const vpp_fb_t &dst);

// Copies a w x h area between two frames of the same format; -1 when it does not fit either, or a frame lies
// outside its blocks.
int copy_area(const vpp_fb_t &dst, uint32_t dx, uint32_t dy, const vpp_fb_t &src, uint32_t sx, uint32_t sy,
              uint32_t w, uint32_t h);

} // namespace sim

#endif

// Pictures for the receiver's still-picture screens (USB pictures, broadcast pictures) and checks of the
// composed screen that tell them apart.
#ifndef SCREEN_PICTURES_H
#define SCREEN_PICTURES_H

#include "sim_screen.h"

#include <cstdint>
#include <string>
#include <vector>

// A JPEG of one colour (0xRRGGBB).
std::vector<uint8_t> solid_jpeg(uint32_t rgb, int w, int h);

// Writes the bytes to `path`, whole, before the call returns.
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);

// Whether the pixel is within `tolerance` of the colour in each channel (decoding and YUV round trips move
// a solid colour by a few units).
bool near_colour(uint32_t pixel, uint32_t rgb, int tolerance = 24);

// Whether the screen is 1024 x 768 and shows the colour at its centre and near its top-left corner.
bool shows_colour_1024x768(const sim::Image &img, uint32_t rgb);

// The message box of output code 1 (1024 x 768): its place and size, and its teal.
constexpr int kNoticeX = 262, kNoticeY = 368, kNoticeW = 500, kNoticeH = 40;
constexpr uint32_t kNoticeTeal = 0x007FA4;

// Whether a 1024 x 768 screen shows a message box's teal at (x, y), told by two of its inner corners.
bool message_box_at(const sim::Image &img, int x, int y);

// Pixels in the rectangle that are dark (all channels below 0x60): text drawn in black.
int dark_pixels(const sim::Image &img, int x, int y, int w, int h);

#endif

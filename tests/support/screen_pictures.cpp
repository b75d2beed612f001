/*
 * Builds solid-colour JPEGs and puts them on disk for the receiver to show, then samples a few
 * points or counts pixels on the captured screen to tell which picture or message box is up.
 */
#include "screen_pictures.h"

#include "jpeg_fixture.h"

#include <cstdlib>
#include <fstream>
#include <turbojpeg.h>

std::vector<uint8_t> solid_jpeg(uint32_t rgb, int w, int h) {
    std::vector<uint8_t> pixels((size_t)w * h * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = (uint8_t)(rgb >> 16);
        pixels[i + 1] = (uint8_t)(rgb >> 8);
        pixels[i + 2] = (uint8_t)rgb;
    }
    return encode_jpeg(pixels, w, h, TJSAMP_422, 90);
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// The limit is inclusive: with the default tolerance a channel may be off by 24 but not by 25.
bool near_colour(uint32_t pixel, uint32_t rgb, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs((int)((pixel >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

bool shows_colour_1024x768(const sim::Image &img, uint32_t rgb) {
    // The size is tested first so that neither sample is read from a smaller screen.
    return img.width == 1024 && img.height == 768 && near_colour(img.at(512, 384), rgb) && near_colour(img.at(8, 8), rgb);
}

int dark_pixels(const sim::Image &img, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h && j < (int)img.height; ++j)
        for (int i = x; i < x + w && i < (int)img.width; ++i) {
            uint32_t p = img.at((uint32_t)i, (uint32_t)j);
            // The box's teal has green at 0x7F, above the limit, so its background is not counted
            // as text.
            if ((p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60) ++n;
        }
    return n;
}

// The match is exact, without near_colour's tolerance. The corners lie at (2, 2) and (497, 37)
// inside the 500 x 40 box.
bool message_box_at(const sim::Image &img, int x, int y) {
    return img.width == 1024 && img.at(x + 2, y + 2) == kNoticeTeal &&
           img.at(x + kNoticeW - 3, y + kNoticeH - 3) == kNoticeTeal;
}

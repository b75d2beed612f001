// RFB rectangles coded the way a VNC server codes them, from a picture the caller holds: one row per encoding
// that libvncclient decodes, so that tests and benchmarks can send any part of a screen in any of them.
#ifndef RFB_ENCODE_H
#define RFB_ENCODE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An RGB picture, 3 bytes a pixel.
struct RgbPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const; // 0xRRGGBB
};

// The pixel format the client asked for (its SetPixelFormat).
struct RfbPixelFormat {
    int bits_per_pixel = 32, depth = 24;
    bool big_endian = false;
    int red_max = 255, green_max = 255, blue_max = 255;
    int red_shift = 16, green_shift = 8, blue_shift = 0;
};

enum class RfbCoding {
    raw,
    rre,
    corre,
    hextile,
    zlib,
    tight_fill,     // the rectangle's top-left colour over all of it
    tight_mono,     // two colours, a bit a pixel
    tight_palette,  // up to 256 colours, a byte a pixel
    tight_gradient, // the gradient filter
    tight_full,     // full colour, no filter
    zrle,           // 64 x 64 tiles: solid, packed palette, run-length or raw, as each tile suits
};

class RfbEncoder {
  public:
    explicit RfbEncoder(const RfbPixelFormat &format);
    ~RfbEncoder();
    RfbEncoder(const RfbEncoder &) = delete;
    RfbEncoder &operator=(const RfbEncoder &) = delete;

    // The rectangle (x, y, w, h) of `pic`, coded, with its header, announced at (x + dx, y + dy). The zlib
    // streams of Zlib, Tight and ZRLE carry on from one rectangle to the next, as a server's do.
    std::string encode(RfbCoding coding, const RgbPicture &pic, int x, int y, int w, int h, int dx = 0, int dy = 0);
    // A Tight rectangle of JPEG data, whatever the data holds.
    static std::string tight_jpeg(int x, int y, int w, int h, const std::vector<uint8_t> &data);
    // A CopyRect rectangle: (src_x, src_y) copied to (x, y).
    static std::string copy_rect(int src_x, int src_y, int x, int y, int w, int h);
    // The header of a rectangle.
    static std::string rect_header(int x, int y, int w, int h, int32_t encoding);
    // The header of a frame-buffer update of `rects` rectangles.
    static std::string update_header(int rects);
    // A Tight rectangle of the palette filter whose pixel data is given as it is (indices, possibly bad).
    std::string tight_palette_indices(int x, int y, int w, int h, const std::vector<uint32_t> &palette,
                                      const std::vector<uint8_t> &indices);

    // A pixel in the client's format, as sent in full.
    std::string pixel(uint32_t rgb) const;

  private:
    std::string tpixel(uint32_t rgb) const; // Tight's and ZRLE's 3-byte pixel
    std::string deflate(int stream, const std::string &data);
    std::string raw_pixels(const RgbPicture &pic, int x, int y, int w, int h) const;
    std::string rre_body(const RgbPicture &pic, int x, int y, int w, int h, bool compact) const;
    std::string hextile_body(const RgbPicture &pic, int x, int y, int w, int h) const;
    std::string tight_basic(int stream, int filter, const std::string &filter_data, const std::string &data,
                            size_t raw_size);
    std::string tight_body(RfbCoding coding, const RgbPicture &pic, int x, int y, int w, int h);
    std::string zrle_tile(const RgbPicture &pic, int x, int y, int w, int h) const;

    RfbPixelFormat format_;
    struct Streams;
    std::unique_ptr<Streams> streams_;
};

#endif

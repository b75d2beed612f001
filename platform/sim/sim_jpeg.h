// The simulated box's JPEG decoder: libjpeg-turbo decoding straight into the planes of a YUV 4:2:2 display
// buffer.
#ifndef SIM_JPEG_H
#define SIM_JPEG_H

#include <stdint.h>
#include <turbojpeg.h>

namespace sim {

struct JpegInfo {
    int width, height;
    int subsamp;    // TJSAMP_*
    int colorspace; // TJCS_*
};

// Parses the header; 0, or -1 for data that is not a JPEG libjpeg-turbo accepts.
int jpeg_header(tjhandle tj, const uint8_t *data, uint32_t len, JpegInfo &info);

// Destination: a YUV 4:2:2 buffer, luma one byte a pixel with `pitch` bytes a line, chroma the same size
// with Cb/Cr interleaved (Cb at even bytes).
struct Planes422 {
    uint8_t *y;
    uint32_t y_size;
    uint8_t *c;
    uint32_t c_size;
    uint32_t pitch;
};

// Decodes the picture with its top-left corner at (x, y). Luma is decoded in place; chroma is converted
// from the picture's own subsampling. Exactly the bytes of columns [x, x + w) and lines [y, y + h) of
// each plane are written. Returns 0, or -1 when the data does not decode or the picture does not fit.
int decode_jpeg_422(tjhandle tj, const uint8_t *data, uint32_t len, const Planes422 &dst, uint32_t x, uint32_t y);

} // namespace sim

#endif

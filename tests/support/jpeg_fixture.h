// Generated test pictures: smooth colour gradients (R across, B down, G steady) away from the clamp limits,
// so that any sound decode and chroma resampling stays within a unit or two of the exact colour.
#ifndef JPEG_FIXTURE_H
#define JPEG_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// RGB pixels (3 bytes each) of the gradient picture.
std::vector<uint8_t> gradient_rgb(int w, int h);

// The gradient picture as a JPEG with the given TurboJPEG subsampling (TJSAMP_*) and quality.
std::vector<uint8_t> gradient_jpeg(int w, int h, int subsamp, int quality = 95);

// A JPEG of arbitrary RGB pixels.
std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t> &rgb, int w, int h, int subsamp, int quality);

#endif

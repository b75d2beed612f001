/*
 * Builds gradient pixels and compresses them with TurboJPEG; a failed compression gives an empty
 * vector.
 */
#include "jpeg_fixture.h"

#include <turbojpeg.h>

std::vector<uint8_t> gradient_rgb(int w, int h) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
            // The divisor is at least 150, so red rises by at most one a pixel: a width of 24 ends
            // at 73, one of 1024 at 199.
            p[0] = (uint8_t)(50 + x * 150 / (w > 150 ? w : 150));
            p[1] = 110;
            p[2] = (uint8_t)(190 - y * 140 / (h > 140 ? h : 140));
        }
    return rgb;
}

std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t> &rgb, int w, int h, int subsamp, int quality) {
    tjhandle tj = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    std::vector<uint8_t> out;
    if (subsamp == TJSAMP_GRAY) {
        std::vector<uint8_t> grey((size_t)w * h);
        // The weights add up to 256, so the shift by 8 keeps white at 255.
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = (uint8_t)((rgb[3 * i] * 77 + rgb[3 * i + 1] * 150 + rgb[3 * i + 2] * 29) >> 8);
        if (tjCompress2(tj, grey.data(), w, 0, h, TJPF_GRAY, &buf, &len, TJSAMP_GRAY, quality, 0) == 0)
            out.assign(buf, buf + len);
    } else if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &buf, &len, subsamp, quality, 0) == 0) {
        out.assign(buf, buf + len);
    }
    // TurboJPEG allocated the buffer, so it must free it, after the bytes are copied out.
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

std::vector<uint8_t> gradient_jpeg(int w, int h, int subsamp, int quality) {
    return encode_jpeg(gradient_rgb(w, h), w, h, subsamp, quality);
}

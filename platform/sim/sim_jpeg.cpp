#include "sim_jpeg.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Decode scratch kept per thread so that a stream of rectangles allocates nothing.
struct Scratch {
    std::vector<uint8_t> y, cb, cr;
};
thread_local Scratch scratch;

uint8_t *sized(std::vector<uint8_t> &v, size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

// One destination chroma line from one line of each source plane, for a picture at an even column whose
// chroma is already one sample per two pixels (4:2:2, 4:2:0): a plain interleave.
void interleave_line(uint8_t *__restrict out, const uint8_t *__restrict cb, const uint8_t *__restrict cr, int w) {
    int pairs = w / 2;
    for (int k = 0; k < pairs; ++k) {
        out[2 * k] = cb[k];
        out[2 * k + 1] = cr[k];
    }
    if (w & 1) out[w - 1] = cb[pairs];
}

// The same for full-width chroma (4:4:4, 4:4:0): each pair is the mean of its two pixels.
void average_line(uint8_t *__restrict out, const uint8_t *__restrict cb, const uint8_t *__restrict cr, int w) {
    int k = 0;
    for (; k + 1 < w; k += 2) {
        out[k] = (uint8_t)((cb[k] + cb[k + 1] + 1) >> 1);
        out[k + 1] = (uint8_t)((cr[k] + cr[k + 1] + 1) >> 1);
    }
    if (k < w) out[k] = cb[k];
}

// Any subsampling at any column: each buffer pair takes the picture's chroma at the pair's first pixel
// (clamped into the picture), and only the bytes of the picture's columns are written.
void resample_line(uint8_t *line, uint32_t x, const uint8_t *cb, const uint8_t *cr, int w, int hf) {
    for (uint32_t X = x; X < x + (uint32_t)w; ++X) {
        int c = (int)(X & ~1u) - (int)x;
        if (c < 0) c = 0;
        const uint8_t *plane = (X & 1) ? cr : cb;
        int s = c / hf;
        line[X] = (hf == 1 && c + 1 < w) ? (uint8_t)((plane[s] + plane[s + 1] + 1) >> 1) : plane[s];
    }
}

void put_chroma(const Planes422 &dst, uint32_t x, uint32_t y, int w, int h, const uint8_t *cb,
                const uint8_t *cr, int stride, int hf, int vf) {
    for (int r = 0; r < h; ++r) {
        uint8_t *line = dst.c + (size_t)(y + r) * dst.pitch;
        if (r % vf != 0) { // a line of 4:2:0 chroma serves two buffer lines
            std::memcpy(line + x, line + x - dst.pitch, w);
            continue;
        }
        const uint8_t *b = cb + (size_t)(r / vf) * stride, *c = cr + (size_t)(r / vf) * stride;
        if ((x & 1) == 0 && hf == 2)
            interleave_line(line + x, b, c, w);
        else if ((x & 1) == 0 && hf == 1)
            average_line(line + x, b, c, w);
        else
            resample_line(line, x, b, c, w, hf);
    }
}

void put_grey_chroma(const Planes422 &dst, uint32_t x, uint32_t y, int w, int h) {
    for (int r = 0; r < h; ++r) std::memset(dst.c + (size_t)(y + r) * dst.pitch + x, 0x80, w);
}

bool fits(const Planes422 &dst, uint32_t x, uint32_t y, int w, int h) {
    uint64_t end = (uint64_t)(y + (uint64_t)h) * dst.pitch;
    return dst.y && dst.c && (uint64_t)x + w <= dst.pitch && end <= dst.y_size && end <= dst.c_size;
}

} // namespace

int jpeg_header(tjhandle tj, const uint8_t *data, uint32_t len, JpegInfo &info) {
    if (!tj || !data || len == 0) return -1;
    if (tjDecompressHeader3(tj, data, len, &info.width, &info.height, &info.subsamp, &info.colorspace) != 0)
        return -1;
    if (info.width <= 0 || info.height <= 0 || info.subsamp < 0 || info.subsamp >= TJ_NUMSAMP) return -1;
    if (info.colorspace != TJCS_YCbCr && info.colorspace != TJCS_GRAY) return -1;
    return 0;
}

int decode_jpeg_422(tjhandle tj, const uint8_t *data, uint32_t len, const Planes422 &dst, uint32_t x,
                    uint32_t y) {
    JpegInfo info;
    if (jpeg_header(tj, data, len, info) != 0) return -1;
    int w = info.width, h = info.height, ss = info.subsamp;
    if (!fits(dst, x, y, w, h)) {
        if (dst.y && dst.c) // a plane outside its block was reported already
            std::fprintf(stderr, "wmt sim: jpeg decoder: picture (%d, %d) at (%u, %u) is outside the buffer\n", w, h,
                         x, y);
        return -1;
    }

    // Luma goes straight into the buffer unless libjpeg-turbo would pad it past the picture (odd sizes
    // with subsampled chroma).
    bool in_place = tjPlaneWidth(0, w, ss) == w && tjPlaneHeight(0, h, ss) == h;
    int y_stride = in_place ? (int)dst.pitch : tjPlaneWidth(0, w, ss);
    uint8_t *y_plane = in_place ? dst.y + (size_t)y * dst.pitch + x
                                : sized(scratch.y, (size_t)y_stride * tjPlaneHeight(0, h, ss));
    int c_stride = ss == TJSAMP_GRAY ? 0 : tjPlaneWidth(1, w, ss);
    size_t c_bytes = ss == TJSAMP_GRAY ? 0 : (size_t)c_stride * tjPlaneHeight(1, h, ss);
    uint8_t *planes[3] = {y_plane, sized(scratch.cb, c_bytes + 1), sized(scratch.cr, c_bytes + 1)};
    int strides[3] = {y_stride, c_stride, c_stride};
    if (tjDecompressToYUVPlanes(tj, data, len, planes, w, strides, h, 0) != 0) return -1;

    if (!in_place)
        for (int r = 0; r < h; ++r)
            std::memcpy(dst.y + (size_t)(y + r) * dst.pitch + x, y_plane + (size_t)r * y_stride, w);
    if (ss == TJSAMP_GRAY)
        put_grey_chroma(dst, x, y, w, h);
    else
        put_chroma(dst, x, y, w, h, planes[1], planes[2], c_stride, tjMCUWidth[ss] / 8, tjMCUHeight[ss] / 8);
    return 0;
}

} // namespace sim

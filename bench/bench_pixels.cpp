// Cost of the receiver's path for everything that is not JPEG, on the box's CPU, as ratios in one run:
//  1. a slide (white page, text, a bar chart in flat colours, a small photo) coded as a VNC server codes a
//     desktop (Tight: one-colour areas as fills, two-colour and few-colour tiles as mono and palette
//     rectangles, the rest as JPEG), replayed through the receiver's own session code, against the same
//     screen coded all as JPEG strips and replayed the same way (target: at most 1.0);
//  2. the pixel conversion of a whole 1024 x 768 and 1400 x 1050 screen into a display buffer against
//     libjpeg-turbo's raw decode of the same screen to YUV planes (JPEG quality 77, 4:2:0).
// The streams and pictures are generated, so every run measures the same bytes. Reports ratios of thread
// CPU time; not a test.
//
//   bench_pixels [UPDATES]
#include "nd.h"
#include "picture.h"
#include "replay.h"
#include "rfb_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <turbojpeg.h>

namespace {

constexpr int kW = 1024, kH = 768, kTile = 64, kQuality = 77;

std::vector<uint8_t> jpeg_of(const RgbPicture &pic, int x, int y, int w, int h) {
    tjhandle tj = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    tjCompress2(tj, &pic.rgb[3 * ((size_t)y * pic.w + x)], w, pic.w * 3, h, TJPF_RGB, &buf, &len, TJSAMP_420,
                kQuality, 0);
    std::vector<uint8_t> jpeg(buf, buf + len);
    tjFree(buf);
    tjDestroy(tj);
    return jpeg;
}

size_t colours(const RgbPicture &pic, int x, int y, int w, int h) {
    std::set<uint32_t> seen;
    for (int j = y; j < y + h && seen.size() <= 64; ++j)
        for (int i = x; i < x + w; ++i) seen.insert(pic.at(i, j));
    return seen.size();
}

// One update of the slide as a desktop server codes it: in each band of 64 lines, runs of one-colour tiles
// merged into fills, and the runs of tiles between them as one rectangle each: mono for two colours, a
// palette for up to 64, JPEG for more.
std::string desktop_update(RfbEncoder &enc, const RgbPicture &pic) {
    std::vector<std::string> rects;
    auto solid = [&](int x, int y) { return colours(pic, x, y, kTile, kTile) == 1; };
    for (int y = 0; y < kH; y += kTile)
        for (int x = 0; x < kW;) {
            int run = kTile;
            if (solid(x, y)) {
                while (x + run < kW && solid(x + run, y) && pic.at(x + run, y) == pic.at(x, y)) run += kTile;
                rects.push_back(enc.encode(RfbCoding::tight_fill, pic, x, y, run, kTile));
            } else {
                while (x + run < kW && !solid(x + run, y)) run += kTile;
                size_t n = colours(pic, x, y, run, kTile);
                if (n == 2) rects.push_back(enc.encode(RfbCoding::tight_mono, pic, x, y, run, kTile));
                else if (n <= 64) rects.push_back(enc.encode(RfbCoding::tight_palette, pic, x, y, run, kTile));
                else rects.push_back(RfbEncoder::tight_jpeg(x, y, run, kTile, jpeg_of(pic, x, y, run, kTile)));
            }
            x += run;
        }
    return update_message(rects);
}

// The same screen as JPEG strips of 64 lines, as x11vnc sends a photo.
std::string jpeg_update(const RgbPicture &pic) {
    std::vector<std::string> rects;
    for (int y = 0; y < kH; y += kTile)
        rects.push_back(RfbEncoder::tight_jpeg(0, y, kW, kTile, jpeg_of(pic, 0, y, kW, kTile)));
    return update_message(rects);
}

// The receiver's session pixels: red, green, blue and an unused byte.
RfbPixelFormat session_format() {
    RfbPixelFormat f;
    f.red_shift = 0;
    f.green_shift = 8;
    f.blue_shift = 16;
    return f;
}

void slide_against_jpeg(size_t updates) {
    BenchBox box(kW, kH);
    if (!box.ok()) std::exit(1);
    RfbEncoder enc(session_format());
    std::string desktop = server_handshake(kW, kH), jpeg = server_handshake(kW, kH);
    for (size_t i = 0; i < updates; ++i) {
        RgbPicture slide{kW, kH, slide_rgb(kW, kH, (int)(i % 6))};
        desktop += desktop_update(enc, slide);
        jpeg += jpeg_update(slide);
    }
    double best_desktop = 1e9, best_jpeg = 1e9;
    for (int run = 0; run < 5; ++run) { // interleaved, so that both see the same machine
        best_desktop = std::min(best_desktop, receiver_session(desktop, updates));
        best_jpeg = std::min(best_jpeg, receiver_session(jpeg, updates));
    }
    double n = (double)updates;
    std::printf("a %dx%d slide, %zu full-screen updates through the receiver's session, best of 5 (CPU ms per update)\n",
                kW, kH, updates);
    std::printf("  coded as a desktop    %8.3f   (%zu bytes an update)\n", best_desktop * 1e3 / n,
                (desktop.size() - server_handshake(kW, kH).size()) / updates);
    std::printf("  coded all as JPEG     %8.3f   desktop / JPEG = %.2f (target at most 1.0)\n", best_jpeg * 1e3 / n,
                best_desktop / best_jpeg);
}

void conversion_against_decode(int w, int h, int repeats) {
    BenchBox box(w, h);
    if (!box.ok()) std::exit(1);
    RgbPicture photo{w, h, photo_rgb(w, h, 5)};
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; ++i) std::copy_n(&photo.rgb[3 * i], 3, &pixels[4 * i]);
    std::vector<uint8_t> jpeg = jpeg_of(photo, 0, 0, w, h);
    std::vector<uint8_t> planes((size_t)w * h * 2);
    int strides[3] = {w, w / 2, w / 2};
    unsigned char *plane[3] = {planes.data(), planes.data() + (size_t)w * h, planes.data() + (size_t)w * h * 5 / 4};
    tjhandle tj = tjInitDecompress();
    double best_convert = 1e9, best_decode = 1e9;
    for (int run = 0; run < 5; ++run) {
        double t0 = thread_cpu_s();
        for (int i = 0; i < repeats; ++i)
            if (nd_put_pixels(&jdec, ND_FRAME, 0, 0, (uint32_t)w, (uint32_t)h, pixels.data(), (size_t)w * 4, 0) != 0)
                std::exit(1);
        double t1 = thread_cpu_s();
        for (int i = 0; i < repeats; ++i)
            if (tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), plane, w, strides, h, 0) != 0) std::exit(1);
        double t2 = thread_cpu_s();
        best_convert = std::min(best_convert, t1 - t0);
        best_decode = std::min(best_decode, t2 - t1);
    }
    tjDestroy(tj);
    std::printf("  %4dx%-4d  conversion %7.3f ms  raw JPEG decode %7.3f ms   conversion / decode = %.2f\n", w, h,
                best_convert * 1e3 / repeats, best_decode * 1e3 / repeats, best_convert / best_decode);
}

} // namespace

int main(int argc, char **argv) {
    size_t updates = argc > 1 ? (size_t)std::max(1, std::atoi(argv[1])) : 24;
    slide_against_jpeg(updates);
    std::printf("a whole screen of pixels into a display buffer against libjpeg-turbo's decode of it, best of 5\n");
    conversion_against_decode(1024, 768, 20);
    conversion_against_decode(1400, 1050, 20);
    return 0;
}

// CPU cost of a presenter's full-screen updates on the box: a stream of the updates a VNC server sends
// (tight encoding, JPEG quality 77 at 4:2:0, in the 1024 x 64 strips of a 1024 x 768 screen, as x11vnc
// sends them) replayed through the receiver's own session code (the library's message handling, the JPEG
// hook, the decode into the display buffer, the end-of-update show). Compared, in one run, with
// libjpeg-turbo decoding the same rectangles to YUV planes, and with an unmodified libvncclient viewer
// consuming the same stream into a 16-bit frame buffer. The stream is generated, so every run replays
// the same bytes. Reports ratios of thread CPU time; not a test.
//
//   bench_session [FRAMES]
#include "picture.h"
#include "replay.h"
#include "rfb_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <turbojpeg.h>

namespace {

constexpr int kW = 1024, kH = 768, kStrip = 64, kQuality = 77;

struct Rect {
    int x, y, w, h;
    std::vector<uint8_t> jpeg;
};

std::vector<Rect> screen_strips(int seed) {
    std::vector<uint8_t> rgb = photo_rgb(kW, kH, seed);
    tjhandle tj = tjInitCompress();
    std::vector<Rect> rects;
    for (int y = 0; y < kH; y += kStrip) {
        unsigned char *buf = nullptr;
        unsigned long len = 0;
        tjCompress2(tj, &rgb[3 * (size_t)y * kW], kW, kW * 3, kStrip, TJPF_RGB, &buf, &len, TJSAMP_420, kQuality, 0);
        rects.push_back({0, y, kW, kStrip, std::vector<uint8_t>(buf, buf + len)});
        tjFree(buf);
    }
    tjDestroy(tj);
    return rects;
}

// What the server sends: its handshake for a kW x kH screen, then one update per frame.
std::string server_stream(const std::vector<std::vector<Rect>> &frames) {
    std::string s = server_handshake(kW, kH);
    for (const auto &rects : frames) {
        std::vector<std::string> coded;
        for (const Rect &r : rects) coded.push_back(RfbEncoder::tight_jpeg(r.x, r.y, r.w, r.h, r.jpeg));
        s += update_message(coded);
    }
    return s;
}

double plain_viewer(const std::string &stream, size_t frames) {
    rfbClient *cl = rfbGetClient(5, 3, 2);
    double spent = replay(stream, frames, cl);
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    rfbClientCleanup(cl);
    return spent;
}

double turbojpeg_alone(const std::vector<std::vector<Rect>> &frames) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> planes_mem((size_t)kW * kStrip * 2);
    double t0 = thread_cpu_s();
    for (const auto &rects : frames)
        for (const Rect &r : rects) {
            int strides[3] = {kW, kW / 2, kW / 2};
            unsigned char *planes[3] = {planes_mem.data(), planes_mem.data() + kW * kStrip,
                                        planes_mem.data() + kW * kStrip * 5 / 4};
            if (tjDecompressToYUVPlanes(tj, r.jpeg.data(), r.jpeg.size(), planes, r.w, strides, r.h, 0) != 0)
                std::abort();
        }
    double spent = thread_cpu_s() - t0;
    tjDestroy(tj);
    return spent;
}

} // namespace

int main(int argc, char **argv) {
    size_t frames = argc > 1 ? (size_t)std::max(1, std::atoi(argv[1])) : 40;
    BenchBox box(kW, kH);
    if (!box.ok()) return 1;

    std::vector<std::vector<Rect>> frames_rects;
    for (size_t i = 0; i < frames; ++i) frames_rects.push_back(screen_strips((int)(i % 8)));
    std::string stream = server_stream(frames_rects);

    double best_rx = 1e9, best_tj = 1e9, best_viewer = 1e9;
    for (int run = 0; run < 5; ++run) { // interleaved, so that all three see the same machine
        best_rx = std::min(best_rx, receiver_session(stream, frames));
        best_tj = std::min(best_tj, turbojpeg_alone(frames_rects));
        best_viewer = std::min(best_viewer, plain_viewer(stream, frames));
    }
    double n = (double)frames;
    std::printf("full-screen updates of %dx%d, %zu strips each, %zu updates, best of 5 runs (CPU ms per update)\n",
                kW, kH, frames_rects[0].size(), frames);
    std::printf("  receiver session      %8.3f\n", best_rx * 1e3 / n);
    std::printf("  turbojpeg to planes   %8.3f   receiver / turbojpeg = %.2f (target at most 1.2)\n", best_tj * 1e3 / n,
                best_rx / best_tj);
    std::printf("  plain libvncclient    %8.3f   viewer / receiver    = %.2f (target at least 1.6)\n",
                best_viewer * 1e3 / n, best_viewer / best_rx);
    return 0;
}

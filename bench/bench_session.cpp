// CPU cost of a presenter's full-screen updates on the box: a stream of the updates a VNC server sends
// (tight encoding, JPEG quality 77 at 4:2:0, in the 1024 x 64 strips of a 1024 x 768 screen, as x11vnc
// sends them) replayed through the receiver's own session code (the library's message handling, the JPEG
// hook, the decode into the display buffer, the end-of-update show). Compared, in one run, with
// libjpeg-turbo decoding the same rectangles to YUV planes, and with an unmodified libvncclient viewer
// consuming the same stream into its 16-bit frame buffer. The stream is generated, so every run replays
// the same bytes. Reports ratios of thread CPU time; not a test.
//
//   bench_session [FRAMES]
#include "nd.h"
#include "picture.h"
#include "state.h"
#include "vnc_ext.h"
#include "vnc_framebuffer.h"
#include "vnc_update.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

constexpr int kW = 1024, kH = 768, kStrip = 64, kQuality = 77;

struct Rect {
    int x, y, w, h;
    std::vector<uint8_t> jpeg;
};

void put16(std::string &s, int v) {
    s += (char)((v >> 8) & 0xFF);
    s += (char)(v & 0xFF);
}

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
    std::string s = "RFB 003.008\n";
    s += std::string("\x01\x01\0\0\0\0", 6); // security "None", then its result: OK
    put16(s, kW);
    put16(s, kH);
    s += std::string("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00", 16);
    s += std::string("\0\0\0\x02pc", 6);
    for (const auto &rects : frames) {
        s += std::string("\0\0", 2);
        put16(s, (int)rects.size());
        for (const Rect &r : rects) {
            put16(s, r.x);
            put16(s, r.y);
            put16(s, r.w);
            put16(s, r.h);
            s += std::string("\0\0\0\x07\x90", 5); // tight, JPEG
            size_t n = r.jpeg.size();
            s += (char)((n & 0x7F) | 0x80);
            s += (char)(((n >> 7) & 0x7F) | (n > 0x3FFF ? 0x80 : 0));
            if (n > 0x3FFF) s += (char)((n >> 14) & 0xFF);
            s.append(r.jpeg.begin(), r.jpeg.end());
        }
    }
    return s;
}

double thread_cpu_s() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

// Replays the stream into a session record set up by `prepare`; the CPU time of handling the updates.
double replay(const std::string &stream, size_t frames, rfbClient *cl) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    std::thread server([&] {
        for (size_t off = 0; off < stream.size();) {
            ssize_t n = write(fds[1], stream.data() + off, stream.size() - off);
            if (n <= 0) break;
            off += (size_t)n;
        }
        char sink[4096]; // what the viewer sends back is read and dropped
        while (read(fds[1], sink, sizeof sink) > 0) {
        }
    });
    cl->sock = fds[0];
    cl->listenSpecified = TRUE;
    if (!rfbInitClient(cl, nullptr, nullptr)) std::abort(); // releases the record on failure
    double t0 = thread_cpu_s();
    for (size_t i = 0; i < frames; ++i)
        if (!HandleRFBServerMessage(cl)) std::abort();
    double spent = thread_cpu_s() - t0;
    shutdown(fds[0], SHUT_RDWR);
    server.join();
    close(fds[1]);
    return spent;
}

double receiver_session(const std::string &stream, size_t frames) {
    rfbClient *cl = vnc_get_client();
    cl->MallocFrameBuffer = resize;
    cl->FinishedFrameBufferUpdate = update;
    vnc_ext_of(cl)->jpeg_hook = wm8510_jdecoder;
    vnc_ext_of(cl)->position = 4;
    double spent = replay(stream, frames, cl);
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
    return spent;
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
    char root[] = "/tmp/bench_box.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("BOX_ROOT", root, 1);
    setenv("WMT_SIM_MEM", (std::string(root) + "/wmt_sim_mem").c_str(), 1);
    unsetenv("WMT_SIM_SCREEN");
    rfbEnableClientLogging = FALSE;
    static char *nd_argv[4] = {const_cast<char *>("bench"), const_cast<char *>("-"), const_cast<char *>("1"),
                               const_cast<char *>("1")};
    if (nd_init(&jdec, 4, nd_argv) != 0) return 1;
    nd_set_resolution(&jdec, kW, kH);
    nd_set_max_src_dim(&jdec, kW, kH);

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
    nd_exit(&jdec);
    unlink((std::string(root) + "/wmt_sim_mem").c_str());
    rmdir(root);
    return 0;
}

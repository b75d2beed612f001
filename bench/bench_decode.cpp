// Cost of the simulated decoder's straight-into-the-buffer decode against libjpeg-turbo's own decode to
// YUV planes, for whole screens of JPEG rectangles such as a VNC session sends (tight encoding, quality
// level 5 = JPEG quality 77, 4:2:0). Reports the ratio; not a test.
//
//   bench_decode [REPEATS]
#include "picture.h"
#include "wmtapi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

// Also the size the scratch planes in decode_raw are laid out for, so a rectangle may not be
// larger than this in either direction.
constexpr int kTile = 256;
constexpr int kQuality = 77;

struct Rect {
    int x, y, w, h;
    std::vector<uint8_t> jpeg;
};

// Cuts one synthetic picture into tiles, row by row, and compresses each on its own. Tiles at the
// right and bottom edges are cut short: 1400 x 1050 gives 6 x 5 = 30 rectangles, the last column
// 120 wide and the last row 26 high.
std::vector<Rect> screen_rects(int w, int h) {
    std::vector<uint8_t> rgb = photo_rgb(w, h, 3);
    tjhandle tj = tjInitCompress();
    std::vector<Rect> rects;
    for (int y = 0; y < h; y += kTile)
        for (int x = 0; x < w; x += kTile) {
            Rect r{x, y, std::min(kTile, w - x), std::min(kTile, h - y), {}};
            unsigned char *buf = nullptr;
            unsigned long len = 0;
            // The pitch is that of the whole picture, so a tile is read in place without copying
            // it out first. With buf null the library allocates the output, which is why tjFree
            // has to release it once the bytes are copied.
            tjCompress2(tj, &rgb[3 * ((size_t)y * w + x)], r.w, w * 3, r.h, TJPF_RGB, &buf, &len, TJSAMP_420, kQuality,
                        0);
            r.jpeg.assign(buf, buf + len);
            tjFree(buf);
            rects.push_back(std::move(r));
        }
    tjDestroy(tj);
    return rects;
}

struct Context {
    wmt_vd_head head;
    uint32_t rest[32];
};

double seconds_of(const std::chrono::steady_clock::time_point &t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The receiver's path: every rectangle decoded by the box's decoder into a 4:2:2 display buffer.
double decode_into_buffer(Context &ctx, const jdec_alloc &a, int pitch, const std::vector<Rect> &rects) {
    // The clock covers the header parsing and the parameter set-up of each rectangle too, not the
    // decoding alone.
    auto t0 = std::chrono::steady_clock::now();
    for (const Rect &r : rects) {
        jpeg_hdr hdr;
        wmt_jdec_header(&ctx, r.jpeg.data(), (int)r.jpeg.size(), &hdr);
        dec_info info{};
        info.pitch = (uint32_t)pitch;
        info.dec_fmt = VDO_COL_FMT_YUV422H;
        wmt_jdec_set_decode_info(&ctx, &info);
        jdec_dec_param p{JDEC_TAG, sizeof(jdec_dec_param)};
        p.data = (uint32_t)(uintptr_t)r.jpeg.data();
        p.data_len = (uint32_t)r.jpeg.size();
        p.y_phys = a.y_phys;
        p.y_size = a.y_size;
        p.c_phys = a.c_phys;
        p.c_size = a.c_size;
        // The rectangle's place on the screen, so the tiles together fill one shared buffer.
        p.dst_x = (uint32_t)r.x;
        p.dst_y = (uint32_t)r.y;
        wmt_jdec_attr_ready(&ctx);
        wmt_jdec_proc(&ctx, &p);
        jdec_fb fin;
        if (wmt_jdec_finish(&ctx, &fin) != 0) std::abort();
    }
    return seconds_of(t0);
}

// libjpeg-turbo alone: the same rectangles to planes in their own subsampling.
double decode_raw(tjhandle tj, std::vector<uint8_t> &scratch, const std::vector<Rect> &rects) {
    auto t0 = std::chrono::steady_clock::now();
    for (const Rect &r : rects) {
        int strides[3] = {tjPlaneWidth(0, r.w, TJSAMP_420), tjPlaneWidth(1, r.w, TJSAMP_420),
                          tjPlaneWidth(2, r.w, TJSAMP_420)};
        // Y takes the first 65536 bytes, the two chroma planes 16384 each from 65536 and 81920,
        // ending at 98304 of the 131072 that main allocates.
        unsigned char *planes[3] = {scratch.data(), scratch.data() + kTile * kTile,
                                    scratch.data() + kTile * kTile * 5 / 4};
        if (tjDecompressToYUVPlanes(tj, r.jpeg.data(), r.jpeg.size(), planes, r.w, strides, r.h, 0) != 0) std::abort();
    }
    return seconds_of(t0);
}

} // namespace

int main(int argc, char **argv) {
    // Text that is no number reads as 0 and is raised to 1, so the minima below are always taken
    // over at least one run.
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    char root[] = "/tmp/bench_box.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("BOX_ROOT", root, 1);
    // The environment is set before wmt_vd_init, the first call into the simulated driver.
    setenv("WMT_SIM_MEM", (std::string(root) + "/wmt_sim_mem").c_str(), 1);
    unsetenv("WMT_SIM_SCREEN");

    Context ctx{};
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> scratch(kTile * kTile * 2);
    if (wmt_vd_init(&ctx, 1) != 0) return 1;
    std::printf("%-10s %8s %12s %12s %7s\n", "screen", "rects", "buffer ms", "raw ms", "ratio");
    for (auto [w, h] : {std::pair<int, int>{1024, 768}, {1400, 1050}}) {
        std::vector<Rect> rects = screen_rects(w, h);
        jdec_alloc a{JDEC_TAG, sizeof(jdec_alloc)};
        if (wmt_jdec_fb_alloc(&ctx, w, h, VDO_COL_FMT_YUV422H, VDO_COL_FMT_YUV422H, &a) != 0) return 1;
        // Rounded up to a multiple of 64: 1024 stays 1024, 1400 becomes 1408.
        int pitch = (w + 63) / 64 * 64;
        // The fastest run counts, being the one least disturbed by other load.
        double best_buffer = 1e9, best_raw = 1e9;
        for (int i = 0; i < repeats; ++i) { // interleaved, so that both see the same machine
            best_buffer = std::min(best_buffer, decode_into_buffer(ctx, a, pitch, rects));
            best_raw = std::min(best_raw, decode_raw(tj, scratch, rects));
        }
        // A ratio above 1 means the buffer path is the slower one.
        std::printf("%4dx%-5d %8zu %12.3f %12.3f %7.3f\n", w, h, rects.size(), best_buffer * 1e3, best_raw * 1e3,
                    best_buffer / best_raw);
        jdec_fb fb{JDEC_TAG, sizeof(jdec_fb)};
        fb.fb.y_phys = a.y_phys;
        fb.fb.c_phys = a.c_phys;
        wmt_jdec_fb_free(&ctx, &fb);
    }
    wmt_vd_exit(&ctx);
    tjDestroy(tj);
    // The file goes first, as rmdir removes only an empty directory.
    unlink((std::string(root) + "/wmt_sim_mem").c_str());
    rmdir(root);
    return 0;
}

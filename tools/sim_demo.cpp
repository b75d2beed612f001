// The simulated box on its own: JPEG pictures decoded by its decoder into a display buffer, shown by its
// VPU through a scaling view, composed into the picture a projector would show, and written as PNG.
//
//   sim_demo [OUTPUT_DIR]     (default: sim_demo_out)
//
// Each step prints what it expected and what the composed screen showed; the exit status is non-zero when
// a step did not show what it should.
#include "picture.h"
#include "sim_screen.h"
#include "wmtapi.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

// The source is 4:3 and the projector 16:10, so the height decides: 800 * 1024 / 768 gives a width
// of 1066, and (1280 - 1066) / 2 leaves 107 black columns on each side. The view in main holds
// these results as literals and has to change with the sizes.
constexpr uint32_t kSrcW = 1024, kSrcH = 768; // the presenter's screen
constexpr uint32_t kOutW = 1280, kOutH = 800; // the projector
// In dB, inclusive. 30 dB is a mean squared error of 65025 / 1000, about 65, or roughly 8 levels
// of 255 per sample, which leaves room for the loss of the JPEG coding.
constexpr double kMinPsnr = 30.0;

// The address of the whole record goes to the wmt_vd and wmt_jdec calls, so head has to stay the
// first member; rest keeps 128 bytes behind it.
struct Context {
    wmt_vd_head head;
    uint32_t rest[32];
};

// Rows are packed without padding, so rgb holds 3 * w * h bytes and pixel (x, y) starts at 3 * (y
// * w + x). The compressor and the comparison both count on this.
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> rgb;
};

// Gives an empty vector when the compression fails. TurboJPEG allocates the output itself because
// buf starts null, so the bytes are copied out before tjFree releases them.
std::vector<uint8_t> to_jpeg(const Picture &p) {
    tjhandle tj = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    std::vector<uint8_t> out;
    if (tjCompress2(tj, p.rgb.data(), (int)p.w, 0, (int)p.h, TJPF_RGB, &buf, &len, TJSAMP_420, 85, 0) == 0)
        out.assign(buf, buf + len);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// Decodes a JPEG into the display buffer at (x, y), as the receiver's decode path does.
int decode_at(Context &ctx, const jdec_fb &fb, const std::vector<uint8_t> &jpeg, uint32_t x, uint32_t y) {
    jpeg_hdr hdr;
    if (wmt_jdec_header(&ctx, jpeg.data(), (int)jpeg.size(), &hdr) != 0) return -1;
    dec_info info{};
    // The pitch is the width of the display buffer, not that of the JPEG: a quarter 512 pixels
    // wide has to step 1024 pixels from row to row to land beside its neighbour.
    info.pitch = fb.fb.fb_width;
    info.dec_fmt = VDO_COL_FMT_YUV422H;
    if (wmt_jdec_set_decode_info(&ctx, &info) != 0) return -1;
    jdec_dec_param p{JDEC_TAG, sizeof(jdec_dec_param)};
    p.data = (uint32_t)(uintptr_t)jpeg.data();
    p.data_len = (uint32_t)jpeg.size();
    // The planes are those of the whole buffer; the place of the picture travels separately in
    // dst_x and dst_y and is not added to the addresses.
    p.y_phys = fb.fb.y_phys;
    p.y_size = fb.fb.y_size;
    p.c_phys = fb.fb.c_phys;
    p.c_size = fb.fb.c_size;
    p.dst_x = x;
    p.dst_y = y;
    wmt_jdec_attr_ready(&ctx);
    wmt_jdec_proc(&ctx, &p);
    jdec_fb fin;
    return wmt_jdec_finish(&ctx, &fin);
}

// What the projector should show: the source screen scaled into the view's window, black around it.
sim::Image expected_screen(const Picture &src, const vpp_view_t &v) {
    sim::Image img;
    img.width = kOutW;
    img.height = kOutH;
    img.rgb.assign((size_t)kOutW * kOutH * 3, 0);
    // Both loops also stop at the screen's edge, so a window reaching past it is clipped instead
    // of written outside the image.
    for (uint32_t y = v.pos_y; y < v.pos_y + v.vis_height && y < kOutH; ++y)
        for (uint32_t x = v.pos_x; x < v.pos_x + v.vis_width && x < kOutW; ++x) {
            // Nearest-neighbour mapping, multiplied before dividing to keep the fraction. With the
            // view of main, x = 107 reads column 0 and the last one, x = 1172, reads 1065 * 1024 /
            // 1066 = 1023. The source must be at least vir_width by vir_height.
            uint32_t sx = (x - v.pos_x) * v.vir_width / v.vis_width, sy = (y - v.pos_y) * v.vir_height / v.vis_height;
            std::memcpy(&img.rgb[3 * ((size_t)y * kOutW + x)], &src.rgb[3 * ((size_t)sy * src.w + sx)], 3);
        }
    return img;
}

double psnr(const sim::Image &a, const sim::Image &b) {
    if (a.width != b.width || a.height != b.height) return 0;
    double se = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = (double)a.rgb[i] - b.rgb[i];
        se += d * d;
    }
    double mse = se / (double)a.rgb.size();
    // Identical pictures would divide by zero, so they get 99; a mean squared error of 1 gives
    // 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Step {
    const char *name;
    bool ok;
};

bool report(std::vector<Step> &steps, const char *name, const char *expected, double got, const std::string &png) {
    bool ok = got >= kMinPsnr;
    std::printf("%-16s expected %s; screen shows it at %.1f dB PSNR (%s) -> %s\n", name, expected, got, png.c_str(),
                ok ? "ok" : "FAILED");
    steps.push_back({name, ok});
    return ok;
}

// Waits (at most `seconds`, woken by each file renamed into the watched folder) until `screen` reads back
// equal to `want`.
bool await_screen_file(int inotify, const std::string &screen, const sim::Image &want, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    sim::Image got;
    // The file is read before the first wait and again after each wake-up, so a rename that came
    // before the call still counts. A file that is absent or unreadable just means another round
    // until the deadline.
    while (!(sim::read_png(screen.c_str(), got) && psnr(got, want) >= 99.0)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(inotify, &set);
        // Built anew each round, since Linux select changes it: 2350 ms left becomes 2 s and
        // 350000 us.
        struct timeval tv = {(time_t)(left.count() / 1000), (suseconds_t)(left.count() % 1000) * 1000};
        if (select(inotify + 1, &set, nullptr, nullptr, &tv) > 0) {
            char events[4096];
            // The events are read only to empty the queue, or the next select would return at
            // once; which file was renamed does not matter, as the loop looks at the screen file
            // itself.
            if (read(inotify, events, sizeof events) < 0) return false;
        }
    }
    return true;
}

} // namespace

// Decoder and VPU share one display buffer: each step decodes into it, hands it to the VPU with
// the view, composes the screen and compares that with a picture computed here. The results gather
// in steps, which decides the exit status.
int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    fs::path out = fs::absolute(argc > 1 ? argv[1] : "sim_demo_out");
    fs::remove_all(out / "box");
    fs::create_directories(out / "box" / "tmp");
    std::string screen = (out / "screen.png").string();
    // The three variables are set before the first library call, so that they are in place when
    // the library opens.
    setenv("BOX_ROOT", (out / "box").c_str(), 1);
    setenv("WMT_SIM_MEM", (out / "box" / "tmp" / "wmt_sim_mem").c_str(), 1);
    setenv("WMT_SIM_SCREEN", screen.c_str(), 1);
    // The folder is watched, not the file, because a rename puts a new file under the name. The
    // watch starts before anything is displayed, and events queue up until they are read.
    int inotify = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(inotify, out.c_str(), IN_MOVED_TO);

    Context ctx{};
    if (wmt_vpp_init() != 0 || wmt_vd_init(&ctx, 1) != 0) {
        std::fprintf(stderr, "sim_demo: the display library does not open\n");
        return 1;
    }
    wmt_jdec_set_resolution(&ctx, kOutW, kOutH, 60);
    jdec_alloc a{JDEC_TAG, sizeof(jdec_alloc)};
    if (wmt_jdec_fb_alloc(&ctx, kSrcW, kSrcH, VDO_COL_FMT_YUV422H, VDO_COL_FMT_YUV422H, &a) != 0) return 1;
    jdec_fb fb{JDEC_TAG, sizeof(jdec_fb)};
    fb.fb = vpp_fb_t{a.y_phys, a.c_phys, a.y_size, a.c_size, kSrcW, kSrcH, kSrcW, kSrcH, 8, VDO_COL_FMT_YUV422H,
                     0, 0, 0};
    // A 4:3 screen on a 16:10 projector: full height, centred.
    vpp_view_t view{kSrcW, kSrcH, kSrcW, kSrcH, 1066, 800, 107, 0, 0, 0};
    wmt_vpp_govw_set_ge_visible(0);
    wmt_vpp_govw_set_vpu_visible(1);
    std::vector<Step> steps;
    sim::Image shown;

    Picture full{kSrcW, kSrcH, photo_rgb(kSrcW, kSrcH, 1)};
    decode_at(ctx, fb, to_jpeg(full), 0, 0);
    wmt_vpp_vpu_set_fbdisp_info(&fb.fb, &view);
    sim::compose(shown);
    std::string png = (out / "step1_full_screen.png").string();
    sim::write_png(png.c_str(), shown);
    report(steps, "full screen", "one 1024x768 screen scaled to 1066x800 at (107, 0)",
           psnr(shown, expected_screen(full, view)), png);

    Picture quarters{kSrcW, kSrcH, std::vector<uint8_t>((size_t)kSrcW * kSrcH * 3)};
    wmt_vpp_vpu_clean_fb();
    for (int q = 0; q < 4; ++q) {
        Picture part{kSrcW / 2, kSrcH / 2, photo_rgb(kSrcW / 2, kSrcH / 2, 2 + q)};
        // q counts row by row: 0 is (0, 0), 1 is (512, 0), 2 is (0, 384) and 3 is (512, 384).
        uint32_t qx = (q % 2) * kSrcW / 2, qy = (q / 2) * kSrcH / 2;
        decode_at(ctx, fb, to_jpeg(part), qx, qy);
        for (uint32_t y = 0; y < part.h; ++y)
            std::memcpy(&quarters.rgb[3 * ((size_t)(qy + y) * kSrcW + qx)], &part.rgb[3 * (size_t)y * part.w],
                        3 * part.w);
    }
    wmt_vpp_vpu_set_fbdisp_info(&fb.fb, &view);
    sim::compose(shown);
    png = (out / "step2_four_quarters.png").string();
    sim::write_png(png.c_str(), shown);
    report(steps, "four quarters", "four 512x384 screens, one per quarter",
           psnr(shown, expected_screen(quarters, view)), png);

    // Compares with the screen composed last, so it has to run before shown is used for anything
    // else.
    bool written = await_screen_file(inotify, screen, shown, 10.0);
    std::printf("%-16s expected WMT_SIM_SCREEN to follow the output; %s (%s) -> %s\n", "screen file",
                written ? "it shows the four quarters" : "it did not", screen.c_str(), written ? "ok" : "FAILED");
    steps.push_back({"screen file", written});

    wmt_jdec_fb_free(&ctx, &fb);
    wmt_vd_exit(&ctx);
    wmt_vpp_exit();
    int failed = 0;
    for (const Step &s : steps) failed += !s.ok;
    std::printf("%d passed, %d failed\n", (int)steps.size() - failed, failed);
    return failed ? 1 : 0;
}

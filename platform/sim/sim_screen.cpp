#include "sim_screen.h"

#include "sim_output.h"

#include "sim_box.h"
#include "sim_frame.h"
#include "sim_live_view.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <png.h>
#include <pthread.h>
#include <string>
#include <thread>

// ThreadSanitizer's run-time annotations, present only in a program built with it (weak: null otherwise).
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line) __attribute__((weak));
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line) __attribute__((weak));

namespace sim {

namespace {

constexpr uint32_t kMaxOutput = 4096;

// What the compositor needs of the hardware state, taken under the lock in one go.
struct Scene {
    uint32_t width, height;
    uint32_t visible;
    bool govw_enabled, direct;
    vpp_fb_t vpu, govrh, pip, direct_fb;
    vpp_view_t view;
    bool pip_valid;
    bool key_enable;
    uint32_t key;
    uint32_t alpha;
};

Scene take_scene() {
    Lock lock;
    const Box &b = box();
    Scene s{};
    s.width = b.var.xres < kMaxOutput ? b.var.xres : kMaxOutput;
    s.height = b.var.yres < kMaxOutput ? b.var.yres : kMaxOutput;
    s.visible = b.visible;
    s.govw_enabled = b.govw_enabled != 0;
    s.direct = b.direct_path && b.direct_valid;
    s.vpu = b.module_fb[VPP_MOD_VPU];
    s.govrh = b.module_fb[VPP_MOD_GOVRH];
    s.pip = b.pip_fb;
    s.pip_valid = b.pip_valid != 0;
    s.direct_fb = b.direct_fb;
    s.view = b.vpu_view;
    s.key_enable = b.ge_key_enable != 0;
    s.key = (uint32_t)b.ge_key_r << 16 | (uint32_t)b.ge_key_g << 8 | b.ge_key_b;
    s.alpha = b.ge_alpha < 0 ? 0 : b.ge_alpha > 255 ? 255 : (uint32_t)b.ge_alpha;
    return s;
}

// A frame shown unscaled from its crop origin at the output's top left.
void draw_plain(std::vector<uint32_t> &out, const Scene &s, const vpp_fb_t &fb) {
    ScanOut scan_out;
    Frame f;
    if (!map_frame(fb, f)) return;
    for (uint32_t y = 0; y < s.height && f.crop_y + y < f.rows; ++y)
        for (uint32_t x = 0; x < s.width && f.crop_x + x < f.pitch; ++x)
            out[y * s.width + x] = read_rgb(f, f.crop_x + x, f.crop_y + y);
}

// The VPU plane: the vir-sized window at off of the frame, scaled to vis at pos.
void draw_view(std::vector<uint32_t> &out, const Scene &s) {
    ScanOut scan_out;
    Frame f;
    const vpp_view_t &v = s.view;
    if (!map_frame(s.vpu, f) || v.vis_width == 0 || v.vis_height == 0) return;
    for (uint32_t vy = 0; vy < v.vis_height && v.pos_y + vy < s.height; ++vy) {
        uint64_t sy = f.crop_y + v.off_y + (uint64_t)vy * v.vir_height / v.vis_height;
        if (sy >= f.rows) break;
        uint32_t *row = &out[(size_t)(v.pos_y + vy) * s.width];
        for (uint32_t vx = 0; vx < v.vis_width && v.pos_x + vx < s.width; ++vx) {
            uint64_t sx = f.crop_x + v.off_x + (uint64_t)vx * v.vir_width / v.vis_width;
            if (sx >= f.pitch) break;
            row[v.pos_x + vx] = read_rgb(f, (uint32_t)sx, (uint32_t)sy);
        }
    }
}

uint32_t blend(uint32_t over, uint32_t under, uint32_t alpha) {
    uint32_t r = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t o = (over >> shift) & 255, u = (under >> shift) & 255;
        r |= ((o * alpha + u * (255 - alpha) + 127) / 255) << shift;
    }
    return r;
}

// The graphics plane is read under DirectFB's own buffer lock; its pixels are scan-out reads too (DirectFB's
// lock of a buffer is a count, not a mutex held while it is read, so the sanitizer saw a write of the OSD race
// them).
void draw_graphics(std::vector<uint32_t> &out, const Scene &s) {
    std::vector<uint32_t> ge;
    uint32_t gw, gh;
    if (!ge_plane_capture(ge, gw, gh)) return;
    for (uint32_t y = 0; y < s.height && y < gh; ++y)
        for (uint32_t x = 0; x < s.width && x < gw; ++x) {
            uint32_t p = ge[(size_t)y * gw + x] & 0xFFFFFF;
            if (s.key_enable && p == s.key) continue;
            uint32_t &o = out[(size_t)y * s.width + x];
            o = blend(p, o, s.alpha);
        }
}

std::atomic<bool> writer_stop{false};
std::mutex writer_mutex;
std::condition_variable writer_wake;
std::thread writer;

// The PNG is rewritten at most this often; the live view is sent at most 25 times a second.
constexpr auto kPngPeriod = std::chrono::milliseconds(200);
constexpr auto kLivePeriod = std::chrono::milliseconds(40);

// The output thread: one composition serves the PNG and the live view's viewers, and none is made while
// neither wants one (no PNG asked for, no viewer connected).
void show_output(std::string path, bool live) {
    pthread_setname_np(pthread_self(), "sim output"); // for top -H and bench_live_view
    Image last, now;
    auto png_due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(writer_mutex);
    while (!writer_stop) {
        lock.unlock();
        bool watched = live && live_view_watched();
        if (!path.empty() || watched) compose(now);
        if (watched) live_view_show(now);
        auto t = std::chrono::steady_clock::now();
        if (!path.empty() && t >= png_due &&
            (now.width != last.width || now.height != last.height || now.rgb != last.rgb)) {
            if (write_png(path.c_str(), now) == 0) std::swap(last, now);
            png_due = t + kPngPeriod;
        }
        lock.lock();
        if (path.empty() && !live_view_watched()) // nothing to do until a viewer comes: no wake-ups either
            writer_wake.wait(lock, [] { return writer_stop || live_view_watched(); });
        else
            writer_wake.wait_for(lock, live ? kLivePeriod : kPngPeriod, [] { return writer_stop.load(); });
    }
    if (live) live_view_stop();
}

} // namespace

void wake_screen_writer() {
    { std::lock_guard<std::mutex> lock(writer_mutex); } // the output thread is waiting or has yet to look
    writer_wake.notify_all();
}

void stop_screen_writer() {
    {
        std::lock_guard<std::mutex> lock(writer_mutex);
        writer_stop = true;
    }
    writer_wake.notify_all();
    if (writer.joinable()) writer.join();
}

ScanOut::ScanOut() {
    if (AnnotateIgnoreReadsBegin) AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
}

ScanOut::~ScanOut() {
    if (AnnotateIgnoreReadsEnd) AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}

void compose(Image &img) {
    Scene s = take_scene();
    std::vector<uint32_t> out((size_t)s.width * s.height, 0);
    if (s.direct) {
        draw_plain(out, s, s.direct_fb);
    } else if (!s.govw_enabled) {
        draw_plain(out, s, s.govrh);
    } else {
        if (s.visible & VPP_VISIBLE_VPU) draw_view(out, s);
        if ((s.visible & VPP_VISIBLE_PIP) && s.pip_valid) draw_plain(out, s, s.pip);
        if (s.visible & VPP_VISIBLE_GE) draw_graphics(out, s);
    }
    img.width = s.width;
    img.height = s.height;
    img.rgb.resize(out.size() * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        img.rgb[3 * i] = (uint8_t)(out[i] >> 16);
        img.rgb[3 * i + 1] = (uint8_t)(out[i] >> 8);
        img.rgb[3 * i + 2] = (uint8_t)out[i];
    }
}

int write_png(const char *path, const Image &img) {
    if (img.width == 0 || img.height == 0) return -1;
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(tmp.c_str());
        return -1;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < img.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&img.rgb[(size_t)y * img.width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}

bool read_png(const char *path, Image &img) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
    if (ok) {
        img.width = png_get_image_width(png, info);
        img.height = png_get_image_height(png, info);
        img.rgb.resize((size_t)img.width * img.height * 3);
        for (uint32_t y = 0; y < img.height; ++y) png_read_row(png, &img.rgb[(size_t)y * img.width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

void start_screen_writer() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char *path = std::getenv("WMT_SIM_SCREEN");
        bool live = live_view_start();
        if (!live && (!path || !*path)) return;
        writer = std::thread(show_output, std::string(path ? path : ""), live);
        std::atexit(stop_screen_writer);
    });
}

} // namespace sim

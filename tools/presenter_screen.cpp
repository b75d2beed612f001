// A presenter's PC for demonstrations, tests and benchmarks: fills the X display's root window with a generated
// photo-like picture, detailed photo or slide and, while it runs, keeps a small tick in the top-left corner
// changing twice a second, as a clock or a blinking caret keeps a real desktop sending updates. With --animate
// it cycles instead through kFrames photo-like pictures (seeds SEED, SEED + 1, ...), one every kFrameMs, so
// that every update the VNC server sends covers the whole screen, as a video or a slide show does. With
// --stamps it draws, every MS milliseconds, the moment of drawing as a stamp (sim_stamp.h) in the top-left
// corner: alone (small, a pointer-sized change) or over a new whole picture (whole, a new slide or photo each
// time), for the latency benchmark.
//   presenter_screen [--slide|--detailed] SEED [--once]      DISPLAY names the X server; --once draws and exits
//   presenter_screen --animate SEED
//   presenter_screen --stamps small|whole SEED [MS]
// It prints "ready" once the (first) picture is on the screen.
#include "picture.h"
#include "sim_stamp.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kTick = 8; // pixels: small enough to leave any comparison of the picture unaffected
constexpr int kFrames = 8, kFrameMs = 100;

enum Kind { photo, slide, detailed };

XImage *picture_image(Display *dpy, int screen, int w, int h, int seed, Kind kind) {
    std::vector<uint8_t> rgb = kind == slide ? slide_rgb(w, h, seed)
                               : kind == detailed ? detailed_rgb(w, h, seed)
                                                  : photo_rgb(w, h, seed);
    Visual *visual = DefaultVisual(dpy, screen);
    int depth = DefaultDepth(dpy, screen);
    auto *pixels = static_cast<char *>(std::malloc((size_t)w * h * 4));
    XImage *img = XCreateImage(dpy, visual, depth, ZPixmap, 0, pixels, w, h, 32, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
            XPutPixel(img, x, y, ((unsigned long)p[0] << 16) | ((unsigned long)p[1] << 8) | p[2]);
        }
    return img;
}

Pixmap picture_pixmap(Display *dpy, int screen, Window root, int seed, Kind kind) {
    int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
    XImage *img = picture_image(dpy, screen, w, h, seed, kind);
    Pixmap pm = XCreatePixmap(dpy, root, (unsigned)w, (unsigned)h, (unsigned)DefaultDepth(dpy, screen));
    XPutImage(dpy, pm, DefaultGC(dpy, screen), img, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
    XDestroyImage(img);
    return pm;
}

// Never returns: the benchmark's recording ends it.
[[noreturn]] void animate(Display *dpy, int screen, Window root, int seed) {
    Pixmap frames[kFrames];
    for (int i = 0; i < kFrames; ++i) frames[i] = picture_pixmap(dpy, screen, root, seed + i, photo);
    unsigned w = (unsigned)DisplayWidth(dpy, screen), h = (unsigned)DisplayHeight(dpy, screen);
    for (unsigned long n = 0;; ++n) {
        XCopyArea(dpy, frames[n % kFrames], root, DefaultGC(dpy, screen), 0, 0, w, h, 0, 0);
        XSync(dpy, False);
        if (n == 0) {
            printf("ready\n");
            fflush(stdout);
        }
        usleep(kFrameMs * 1000);
    }
}

} // namespace

void draw_stamp(Display *dpy, int screen, Window root, uint32_t ms) {
    GC gc = DefaultGC(dpy, screen);
    uint64_t bits = sim::stamp_bits(ms);
    for (int i = 0; i < sim::kStampCols * sim::kStampRows; ++i) {
        XSetForeground(dpy, gc, bits >> i & 1 ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen));
        XFillRectangle(dpy, root, gc, i % sim::kStampCols * sim::kStampBlock, i / sim::kStampCols * sim::kStampBlock,
                       sim::kStampBlock, sim::kStampBlock);
    }
}

// Never returns: the benchmark ends it.
[[noreturn]] void stamps(Display *dpy, int screen, Window root, bool whole, int seed, int period_ms) {
    Pixmap frames[2] = {picture_pixmap(dpy, screen, root, seed, photo), picture_pixmap(dpy, screen, root, seed + 1, slide)};
    unsigned w = (unsigned)DisplayWidth(dpy, screen), h = (unsigned)DisplayHeight(dpy, screen);
    XCopyArea(dpy, frames[0], root, DefaultGC(dpy, screen), 0, 0, w, h, 0, 0);
    for (unsigned long n = 0;; ++n) {
        uint32_t drawn = (uint32_t)sim::stamp_clock_ms();
        if (whole) XCopyArea(dpy, frames[n % 2], root, DefaultGC(dpy, screen), 0, 0, w, h, 0, 0);
        draw_stamp(dpy, screen, root, drawn);
        XSync(dpy, False);
        if (n == 0) {
            printf("ready\n");
            fflush(stdout);
        }
        usleep((useconds_t)period_ms * 1000);
    }
}

int main(int argc, char **argv) {
    Kind kind = argc > 1 && std::strcmp(argv[1], "--slide") == 0      ? slide
                : argc > 1 && std::strcmp(argv[1], "--detailed") == 0 ? detailed
                                                                      : photo;
    bool animated = argc > 1 && std::strcmp(argv[1], "--animate") == 0;
    bool stamped = argc > 2 && std::strcmp(argv[1], "--stamps") == 0;
    bool whole = stamped && std::strcmp(argv[2], "whole") == 0;
    if (stamped && !whole && std::strcmp(argv[2], "small") != 0) stamped = false, argc = 0;
    if (kind != photo || animated) --argc, ++argv;
    if (stamped) argc -= 2, argv += 2;
    if (argc < 2) {
        fprintf(stderr, "usage: presenter_screen [--slide|--detailed] SEED [--once]\n       presenter_screen --animate SEED\n"
                        "       presenter_screen --stamps small|whole SEED [MS]\n");
        return 2;
    }
    int seed = atoi(argv[1]);
    bool once = argc > 2 && std::strcmp(argv[2], "--once") == 0;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "presenter_screen: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(dpy);
    Window root = RootWindow(dpy, screen);
    if (animated) animate(dpy, screen, root, seed);
    if (stamped) stamps(dpy, screen, root, whole, seed, argc > 2 ? std::max(1, atoi(argv[2])) : 50);
    GC gc = DefaultGC(dpy, screen);
    Pixmap pm = picture_pixmap(dpy, screen, root, seed, kind);
    XSetWindowBackgroundPixmap(dpy, root, pm);
    XClearWindow(dpy, root);
    if (once) XSetCloseDownMode(dpy, RetainPermanent); // the picture outlives this client
    XSync(dpy, False);
    printf("ready\n");
    fflush(stdout);
    for (unsigned long n = 0; !once; ++n) {
        usleep(500 * 1000);
        XSetForeground(dpy, gc, n % 2 ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen));
        XFillRectangle(dpy, root, gc, 0, 0, kTick, kTick);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return 0;
}

// Draws the information screen's two background pictures (800 x 600 JPEG): "background.jpg" and
// "background_admin.jpg". They leave light fields where the receiver draws the login code, the network name
// and the two addresses in black, and a dark area where it puts the presenter list.
//
//   make_backgrounds FONT.ttf OUTPUT_DIR
#include <directfb.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

constexpr int kW = 800, kH = 600;

struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>((size_t)kW * kH); // 0x00RRGGBB

    void blend(int x, int y, uint32_t rgb, double a) {
        if (x < 0 || y < 0 || x >= kW || y >= kH || a <= 0) return;
        uint32_t &p = px[(size_t)y * kW + x];
        uint32_t out = 0;
        for (int s = 0; s <= 16; s += 8) {
            double v = ((p >> s) & 255) * (1 - a) + ((rgb >> s) & 255) * a;
            out |= (uint32_t)std::lround(v) << s;
        }
        p = out;
    }

    // A rounded rectangle, edges smoothed by the pixel's coverage.
    void round_rect(int x0, int y0, int x1, int y1, int r, uint32_t rgb, double a = 1.0) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                double cx = x < x0 + r ? x0 + r : x >= x1 - r ? x1 - r - 1 : x;
                double cy = y < y0 + r ? y0 + r : y >= y1 - r ? y1 - r - 1 : y;
                double d = std::hypot(x - cx, y - cy);
                blend(x, y, rgb, a * std::fmin(1.0, std::fmax(0.0, r + 0.5 - d)));
            }
    }

    // A ring of the given width around (cx, cy), drawn only inside the angle range (radians, 0 = right).
    void arc(double cx, double cy, double radius, double width, double from, double to, uint32_t rgb, double a) {
        for (int y = (int)(cy - radius - width); y <= (int)(cy + radius + width); ++y)
            for (int x = (int)(cx - radius - width); x <= (int)(cx + radius + width); ++x) {
                double ang = std::atan2(cy - y, x - cx);
                if (ang < from || ang > to) continue;
                double d = std::fabs(std::hypot(x - cx, y - cy) - radius);
                blend(x, y, rgb, a * std::fmin(1.0, std::fmax(0.0, width / 2 + 0.5 - d)));
            }
    }

    void disc(double cx, double cy, double r, uint32_t rgb, double a) {
        for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); ++y)
            for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); ++x)
                blend(x, y, rgb, a * std::fmin(1.0, std::fmax(0.0, r + 0.5 - std::hypot(x - cx, y - cy))));
    }
};

// Deep blue at the top to blue-green at the bottom, with a soft light in the upper left.
void backdrop(Canvas &c) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double t = (double)y / kH, glow = std::exp(-std::pow(std::hypot(x - 180.0, y - 120.0) / 420.0, 2));
            int r = (int)(12 + 10 * t + 30 * glow), g = (int)(34 + 48 * t + 40 * glow), b = (int)(74 + 24 * t + 50 * glow);
            c.px[(size_t)y * kW + x] = (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
        }
}

// A projector screen receiving a wireless picture: the centre of the picture.
void illustration(Canvas &c) {
    const uint32_t light = 0xDDEEF8, accent = 0x3FC1C9;
    c.round_rect(430, 150, 730, 330, 14, 0x0A1E36, 0.55);
    c.round_rect(442, 162, 718, 318, 8, 0x1C4E78, 1.0);
    for (int i = 0; i < 5; ++i) c.round_rect(462, 182 + 24 * i, 462 + 180 - 28 * i, 194 + 24 * i, 6, light, 0.18 + 0.05 * i);
    c.disc(650, 240, 34, accent, 0.85);
    for (int i = 0; i < 3; ++i) c.arc(650, 240, 12 + 10 * i, 4, -0.9, 0.9, 0x0A1E36, 0.9);
    c.round_rect(560, 330, 600, 352, 4, 0x0A1E36, 0.7);
    c.round_rect(520, 350, 640, 358, 4, 0x0A1E36, 0.7);
    for (int i = 0; i < 3; ++i) c.arc(345, 240, 30 + 22 * i, 6, -0.7, 0.7, accent, 0.75 - 0.18 * i);
    c.disc(345, 240, 10, accent, 0.9);
}

struct Text {
    const char *text;
    int x, y; // baseline
    int font;  // index into the font sizes
    uint32_t rgb;
};

void draw_texts(IDirectFB *dfb, const char *font_file, std::vector<uint32_t> &px, const std::vector<Text> &texts) {
    DFBSurfaceDescription desc;
    desc.flags = (DFBSurfaceDescriptionFlags)(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    desc.width = kW;
    desc.height = kH;
    desc.pixelformat = DSPF_RGB32;
    IDirectFBSurface *s;
    dfb->CreateSurface(dfb, &desc, &s);
    void *data;
    int pitch;
    s->Lock(s, DSLF_WRITE, &data, &pitch);
    for (int y = 0; y < kH; ++y) std::memcpy((uint8_t *)data + (size_t)y * pitch, &px[(size_t)y * kW], 4 * kW);
    s->Unlock(s);
    const int sizes[] = {34, 18, 15, 13};
    IDirectFBFont *fonts[4];
    for (int i = 0; i < 4; ++i) {
        DFBFontDescription fd;
        fd.flags = DFDESC_HEIGHT;
        fd.height = sizes[i];
        dfb->CreateFont(dfb, font_file, &fd, &fonts[i]);
    }
    for (const Text &t : texts) {
        s->SetFont(s, fonts[t.font]);
        s->SetColor(s, (t.rgb >> 16) & 255, (t.rgb >> 8) & 255, t.rgb & 255, 255);
        s->DrawString(s, t.text, -1, t.x, t.y, DSTF_LEFT);
    }
    s->Lock(s, DSLF_READ, &data, &pitch);
    for (int y = 0; y < kH; ++y) std::memcpy(&px[(size_t)y * kW], (uint8_t *)data + (size_t)y * pitch, 4 * kW);
    s->Unlock(s);
    for (IDirectFBFont *f : fonts) f->Release(f);
    s->Release(s);
}

bool save_jpeg(const std::vector<uint32_t> &px, const std::string &path) {
    std::vector<uint8_t> rgb((size_t)kW * kH * 3);
    for (size_t i = 0; i < px.size(); ++i) {
        rgb[3 * i] = (uint8_t)(px[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)px[i];
    }
    tjhandle tj = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    bool ok = tjCompress2(tj, rgb.data(), kW, 0, kH, TJPF_RGB, &buf, &len, TJSAMP_444, 92, 0) == 0;
    FILE *f = ok ? std::fopen(path.c_str(), "wb") : nullptr;
    ok = f && std::fwrite(buf, 1, len, f) == len;
    if (f) std::fclose(f);
    tjFree(buf);
    tjDestroy(tj);
    return ok;
}

// The fields the receiver writes into, with their labels: the code (upper right, 40-px text with its
// baseline at (615, 85)) and the network card (lower left, 24-px texts at x 100 on baselines 445, 506, 562).
void fields(Canvas &c, bool admin) {
    const uint32_t card = 0xF4F7FA;
    if (!admin) c.round_rect(596, 40, 776, 102, 12, card);
    c.round_rect(70, 392, 330, 584, 14, card);
    for (int y : {455, 516}) c.round_rect(90, y, 310, y + 1, 0, 0xC9D3DC);
    c.round_rect(345, 420, 742, 594, 14, 0x0A1E36, 0.45); // behind the presenter list
}

std::vector<Text> texts(bool admin) {
    const uint32_t white = 0xFFFFFF, soft = 0xA9C4DA, label = 0x5B7288;
    std::vector<Text> t = {
        {"Wireless Presentation", 40, 72, 0, white},
        {admin ? "Administrator mode" : "Show your screen on the big screen", 42, 102, 1, soft},
        {"1  Join the wireless network below", 42, 186, 2, white},
        {"2  Start the presenter software", 42, 216, 2, white},
        {admin ? "3  Change the settings from your PC" : "3  Type the login code shown above", 42, 246, 2, white},
        {"Network", 100, 418, 3, label},
        {"Fixed address", 100, 479, 3, label},
        {"Address", 100, 535, 3, label},
        {"Presenters", 360, 441, 3, soft},
    };
    if (!admin) t.push_back({"Login code", 598, 32, 3, soft});
    return t;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_backgrounds FONT.ttf OUTPUT_DIR\n");
        return 2;
    }
    int dfb_argc = 1;
    char *dfb_argv0[] = {argv[0], nullptr};
    char **dfb_args = dfb_argv0;
    setenv("DFBARGS", "system=dummy,quiet,no-sighandler", 0);
    DirectFBInit(&dfb_argc, &dfb_args);
    IDirectFB *dfb;
    if (DirectFBCreate(&dfb) != DFB_OK) return 1;
    int failed = 0;
    for (bool admin : {false, true}) {
        Canvas c;
        backdrop(c);
        illustration(c);
        fields(c, admin);
        draw_texts(dfb, argv[1], c.px, texts(admin));
        std::string path = std::string(argv[2]) + (admin ? "/background_admin.jpg" : "/background.jpg");
        if (!save_jpeg(c.px, path)) {
            std::fprintf(stderr, "make_backgrounds: cannot write %s\n", path.c_str());
            failed = 1;
        }
    }
    dfb->Release(dfb);
    return failed;
}

// Frame buffers and picture content: memory blocks for a frame, raw picture files copied into physical
// memory by the box's memory tool, rectangles filled with a colour, the default 1920 x 1080 picture on the
// video plane, and the "load pattern" test-menu item.
#include "vpputil.h"

#include "box_root.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

#define VPP_PATTERN_LINE "=========================================" // 41 signs: frame of the pattern menu
#define VPP_INFO_LINE "====================================="        // 37 signs: frame of the frame information

constexpr uint32_t kWhite = 0xff8080; // YUV: Y in bits 16-23, the chroma pair below
constexpr uint32_t kBlack = 0x008080;
constexpr int kStripe = 100;          // width of the white/black stripes
constexpr int kPatternChoiceMax = 36; // choices above 5 draw the colour bar on a YUV422H buffer

// File names of a picture in each plane layout.
struct vpp_picture_layout {
    int color_format;
    const char *y_suffix;
    const char *c_suffix; // null: one plane
};
const vpp_picture_layout kLayouts[] = {
    {VDO_COL_FMT_YUV420, ".420y", ".420c"},
    {VDO_COL_FMT_YUV422H, ".422y", ".422c"},
    {VDO_COL_FMT_YUV444, ".444y", ".444c"},
    {VDO_COL_FMT_ARGB, "_ARGB.raw", nullptr},
};

// A plane of physical memory mapped through the display device; the mapping starts on the page that
// holds `phys`.
class vpp_mapping {
  public:
    vpp_mapping(uint32_t phys, uint32_t bytes) {
        uint32_t page = (uint32_t)sysconf(_SC_PAGESIZE);
        lead_ = phys % page;
        length_ = (size_t)bytes + lead_;
        void *p = bytes ? mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_vpp, (off_t)(phys - lead_))
                        : MAP_FAILED;
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        bytes_ = base_ ? bytes : 0;
    }
    ~vpp_mapping() {
        if (base_) munmap(base_, length_);
    }
    vpp_mapping(const vpp_mapping &) = delete;
    vpp_mapping &operator=(const vpp_mapping &) = delete;

    // `len` bytes at `offset` of the plane, or null when they do not lie inside it.
    uint8_t *at(uint64_t offset, uint64_t len) const {
        return base_ && offset + len <= bytes_ ? base_ + lead_ + offset : nullptr;
    }

  private:
    uint8_t *base_ = nullptr;
    size_t length_ = 0;
    uint32_t lead_ = 0;
    uint32_t bytes_ = 0;
};

void store_le(uint8_t *p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(value >> (8 * i));
}

// The rectangle cut to the buffer's lines and pitch: lines that would run into the next line or past the
// buffer are not drawn.
bool clip(const vpp_fb_t &fb, int &x, int &y, int &width, int &height) {
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    int w = (int)fb.fb_width - (int)fb.crop_x, h = (int)fb.fb_height - (int)fb.crop_y;
    if (x + width > w) width = w - x;
    if (y + height > h) height = h - y;
    return width > 0 && height > 0;
}

} // namespace

bool vpp_plane_bytes(uint32_t color_format, uint32_t w, uint32_t h, uint32_t *y_bytes, uint32_t *c_bytes) {
    *y_bytes = *c_bytes = w * h;
    switch (color_format) {
    case VDO_COL_FMT_YUV420: *c_bytes /= 2; return true;
    case VDO_COL_FMT_YUV422H: return true;
    case VDO_COL_FMT_YUV444: *c_bytes *= 2; return true;
    case VDO_COL_FMT_ARGB: *y_bytes *= 4; *c_bytes = 0; return true;
    default: return false;
    }
}

int vpp_alloc_planes(vpp_fb_t *fb, uint32_t y_bytes, uint32_t c_bytes, void **y_block, void **c_block,
                     char *failed) {
    *y_block = *c_block = nullptr;
    if (y_bytes && !(*y_block = wmt_mb_alloc(mfd, y_bytes))) {
        *failed = 'Y';
        return -1;
    }
    if (c_bytes && !(*c_block = wmt_mb_alloc(mfd, c_bytes))) {
        vpp_free_planes(*y_block, nullptr);
        *y_block = nullptr;
        *failed = 'C';
        return -1;
    }
    fb->y_phys = *y_block ? wmt_mb_user2phys(mfd, *y_block) : 0;
    fb->c_phys = *c_block ? wmt_mb_user2phys(mfd, *c_block) : fb->y_phys;
    fb->y_size = y_bytes;
    fb->c_size = c_bytes;
    return 0;
}

void vpp_free_planes(void *y_block, void *c_block) {
    if (y_block) wmt_mb_free(mfd, y_block);
    if (c_block) wmt_mb_free(mfd, c_block);
}

int vpp_alloc_framebuf(vpp_fb_t *fb, void **y_block, void **c_block) {
    uint32_t y_bytes, c_bytes;
    if (!vpp_plane_bytes(fb->color_format, fb->fb_width, fb->fb_height, &y_bytes, &c_bytes))
        std::fprintf(stderr, "[VPPUT] %s: *E* no support\n", __func__);
    char failed;
    if (vpp_alloc_planes(fb, y_bytes, c_bytes, y_block, c_block, &failed) != 0) {
        std::fputs("allocate mb buffer fail.\n", stderr);
        return -1;
    }
    return 0;
}

// Used on YUV422H and ARGB buffers; any other format is drawn as YUV422H.
void vpp_fill_framebuffer(vpp_fb_t *fb, int x, int y, int width, int height, uint32_t colour) {
    if (!clip(*fb, x, y, width, height)) return;
    uint64_t left = (uint64_t)x + fb->crop_x, top = (uint64_t)y + fb->crop_y, pitch = fb->fb_width;
    if (fb->color_format == VDO_COL_FMT_ARGB) {
        vpp_mapping plane(fb->y_phys, fb->y_size);
        for (int line = 0; line < height; ++line)
            if (uint8_t *p = plane.at(4 * ((top + line) * pitch + left), 4ull * width))
                for (int i = 0; i < width; ++i) store_le(p + 4 * i, colour, 4);
        return;
    }
    vpp_mapping luma(fb->y_phys, fb->y_size), chroma(fb->c_phys, fb->c_size);
    for (int line = 0; line < height; ++line) {
        if (uint8_t *p = luma.at((top + line) * pitch + left, (uint64_t)width))
            std::memset(p, (int)((colour >> 16) & 0xff), (size_t)width);
        if (uint8_t *p = chroma.at((top + line) * pitch + left, 2ull * (width / 2)))
            for (int i = 0; i < width / 2; ++i) store_le(p + 2 * i, colour, 2);
    }
}

void vpp_mu(const char *format, ...) {
    char command[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(command, sizeof command, format, ap);
    va_end(ap);
    std::fflush(stdout);
    box_system(command);
}

void vpp_mu_fill(uint32_t phys, uint32_t bytes, uint32_t value) {
    vpp_mu("./mu.v5t f 0x%x %d 0x%x\n", phys, (int)(bytes / 4), value);
}

void vpp_show_mbinfo(void) {
    std::fflush(stdout);
    box_system("cat /proc/mbinfo");
}

vpp_view_t vpp_view(uint32_t src_w, uint32_t src_h, uint32_t vir_w, uint32_t vir_h, uint32_t vis_w, uint32_t vis_h,
                    uint32_t pos_x, uint32_t pos_y) {
    return vpp_view_t{src_w, src_h, vir_w, vir_h, vis_w, vis_h, pos_x, pos_y, 0, 0};
}

vpp_fb_t vpp_frame(const vpp_fb_t &base, uint32_t img_w, uint32_t img_h, uint32_t fb_w, uint32_t fb_h,
                   uint32_t color_format) {
    vpp_fb_t fb = base;
    fb.img_width = img_w;
    fb.img_height = img_h;
    fb.fb_width = fb_w;
    fb.fb_height = fb_h;
    fb.bits_per_pixel = 8;
    fb.color_format = color_format;
    fb.crop_x = fb.crop_y = 0;
    return fb;
}

// The memory tool takes physical addresses without the top four bits (the bus's window).
int wm8510_file_to_mem(const char *y_file, const char *c_file, uint32_t y_phys, uint32_t c_phys, int fb_width,
                       int img_width, int color_format) {
    int y_factor = color_format == VDO_COL_FMT_ARGB ? 4 : 1;
    int c_factor = color_format == VDO_COL_FMT_YUV444 ? 2 : 1;
    const struct {
        const char *file;
        uint32_t phys;
        int factor;
    } planes[] = {{y_file, y_phys, y_factor}, {c_file, c_phys, c_factor}};
    for (const auto &plane : planes) {
        if (!plane.file) continue;
        char command[256];
        std::snprintf(command, sizeof command, "./mu.v5t b 0x%x %s %d %d\n", plane.phys & 0x0FFFFFFF, plane.file,
                      img_width * plane.factor, fb_width * plane.factor);
        std::printf("%s", command);
        std::fflush(stdout);
        box_system(command);
    }
    return 0;
}

void vpp_load_picture(const char *stem, int color_format, uint32_t y_phys, uint32_t c_phys, int fb_width,
                      int img_width) {
    for (const vpp_picture_layout &l : kLayouts) {
        if (l.color_format != color_format) continue;
        char y_file[64], c_file[64];
        std::snprintf(y_file, sizeof y_file, "%s%s", stem, l.y_suffix);
        if (l.c_suffix) std::snprintf(c_file, sizeof c_file, "%s%s", stem, l.c_suffix);
        wm8510_file_to_mem(y_file, l.c_suffix ? c_file : nullptr, y_phys, c_phys, fb_width, img_width, color_format);
    }
}

// The library copies the frame to the video plane, so the blocks go right after it is shown.
int vpp_load_vpu_default_pattern(vpp_fb_t *fb) {
    vpp_fb_t frame = vpp_frame(*fb, fb->fb_width, fb->fb_height, VPP_FB_WIDTH_MAX, VPP_FB_HEIGHT_MAX, fb->color_format);
    void *y_block, *c_block;
    if (vpp_alloc_framebuf(&frame, &y_block, &c_block) != 0) return -1;
    vpp_load_picture("1920x1080_p2", (int)frame.color_format, frame.y_phys, frame.c_phys, VPP_FB_WIDTH_MAX,
                     VPP_FB_WIDTH_MAX);
    wmt_vpp_show_fb(&frame, y_block, c_block);
    vpp_free_planes(y_block, c_block);
    return 0;
}

namespace {

void print_vpu_frame() {
    vpp_fb_t fb;
    vpp_view_t view;
    wmt_vpp_vpu_get_fbinfo(&fb);
    wmt_vpp_vpu_get_view(&view);
    std::puts(VPP_INFO_LINE);
    std::printf("img(%d,%d),fb(%d,%d),col fmt %d\n", (int)fb.img_width, (int)fb.img_height, (int)fb.fb_width,
                (int)fb.fb_height, (int)fb.color_format);
    std::printf("y(0x%x,%d),c(0x%x,%d),crop(%d,%d)\n", fb.y_phys, (int)fb.y_size, fb.c_phys, (int)fb.c_size,
                (int)fb.crop_x, (int)fb.crop_y);
    std::printf("view src(%d,%d),vit(%d,%d),vis(%d,%d)\n", (int)view.src_width, (int)view.src_height,
                (int)view.vir_width, (int)view.vir_height, (int)view.vis_width, (int)view.vis_height);
    std::printf("view pos(%d,%d),offset(%d,%d)\n", (int)view.pos_x, (int)view.pos_y, (int)view.off_x,
                (int)view.off_y);
    std::puts(VPP_INFO_LINE);
}

int read_level(const char *name) {
    std::printf("Please input %s value :\n", name);
    int v = kbd_getnum(0, 255, 5);
    std::printf(" %s : %d, 0x%x\n", name, v, v);
    return v;
}

// Four bands of n steps from black up: grey, red, green and blue, each a quarter of the output high.
void gradient_bars(int w, int h) {
    vpp_fb_t fb;
    wmt_vpp_vpu_get_fbinfo(&fb);
    std::puts("Please input Gradient level (1-256):");
    int n = kbd_getnum(1, 256, 5);
    const int shifts[] = {-1, 16, 8, 0}; // -1: all three components
    for (int band = 0; band < 4; ++band) {
        for (int i = 0; i < n; ++i) {
            uint32_t level = (uint32_t)(i * 256 / n);
            uint32_t colour = shifts[band] < 0 ? level * 0x010101u : level << shifts[band];
            vpp_fill_framebuffer(&fb, i * w / n, band * h / 4, w / n + 1, h / 4, colour);
        }
    }
}

} // namespace

// The VPU working frame of the test menu becomes the pattern's: ARGB for the input colour and the colour
// bar, YUV422H in the working planes otherwise, shown unscaled at the output size.
int wm8510_load_pattern(void) {
    vpp_fb_t govw;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &govw);
    int w = (int)govw.img_width, h = (int)govw.img_height;

    std::puts("Please input pattern");
    std::puts(VPP_PATTERN_LINE);
    for (const char *entry : {"0-Quit", "1-All White", "2-All Black", "3-White/Black 100", "4-Input value",
                              "5-Gradient color bar"})
        std::puts(entry);
    std::puts(VPP_PATTERN_LINE);
    int choice = kbd_getnum(0, kPatternChoiceMax, 5);
    if (!mb_vpu) {
        // Without the working frame the VPU record is not ours to draw into.
        std::fprintf(stderr, "[VPPUT] %s: *E* no VPU working frame\n", __func__);
        return -1;
    }

    vpp_fb_t fb;
    wmt_vpp_vpu_get_fbinfo(&fb);
    if (choice == 4 || choice == 5) {
        fb.color_format = VDO_COL_FMT_ARGB;
        fb.y_size = 4 * fb.fb_width * fb.fb_height;
    } else {
        uint32_t plane = ((fb.fb_width * fb.fb_height) & ~0xFFFu) + 4096;
        wmt_vpp_vpu_get_fbinfo(&fb);
        fb.c_phys = fb.y_phys + plane;
        fb.y_size = plane;
        fb.c_size = 3 * plane;
        fb.color_format = VDO_COL_FMT_YUV422H;
        fb.crop_x = fb.crop_y = 0;
    }
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);

    vpp_view_t view;
    wmt_vpp_vpu_get_view(&view);
    view.vir_width = view.vis_width = (uint32_t)w;
    view.vir_height = view.vis_height = (uint32_t)h;
    wmt_vpp_vpu_set_view(&view);
    print_vpu_frame();

    int fb_w = (int)fb.fb_width, fb_h = (int)fb.fb_height;
    switch (choice) {
    case 0: break;
    case 1: vpp_fill_framebuffer(&fb, 0, 0, fb_w, fb_h, kWhite); break;
    case 2: vpp_fill_framebuffer(&fb, 0, 0, fb_w, fb_h, kBlack); break;
    case 3:
        vpp_fill_framebuffer(&fb, 0, 0, fb_w, fb_h, kWhite);
        for (int x = 0; x < fb_w - kStripe; x += kStripe)
            vpp_fill_framebuffer(&fb, x, 0, kStripe, fb_h, x % (2 * kStripe) == 0 ? kWhite : kBlack);
        break;
    case 4: {
        uint32_t r = (uint32_t)read_level("R"), g = (uint32_t)read_level("G"), b = (uint32_t)read_level("B");
        vpp_fill_framebuffer(&fb, 0, 0, fb_w, fb_h, r << 16 | g << 8 | b);
        break;
    }
    default: gradient_bars(w, h); break;
    }
    return 0;
}

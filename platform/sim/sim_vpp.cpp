// The display pipeline of the simulated box: modules, VPU frame and view, plane visibility, outputs,
// timing, I2C, and the library's version and capability.
#include "sim_box.h"
#include "sim_frame.h"
#include "sim_output.h"
#include "sim_visible.h"
#include "wmtapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using sim::Box;
using sim::Lock;

// Open from the first wmt_vpp_init to the matching last wmt_vpp_exit, and -1 otherwise.
int fd_vpp = -1;

namespace {

int vpp_users; // wmt_vpp_init calls not yet ended

// The version this library reports; tests can make it older with WMT_SIM_API_VERSION.
const char *api_version() {
    const char *env = std::getenv("WMT_SIM_API_VERSION");
    return env && *env ? env : "4.3.0";
}

// Compares dotted version texts number by number; missing numbers count as 0.
int compare_versions(const char *a, const char *b) {
    // Numbers are compared by value, so "4.10" is newer than "4.9". For "4.3" against "4.3.0", the
    // third round leaves the first text at its end, where strtol gives 0 without advancing, and
    // the two come out equal. The loop ends at a difference or once neither text has a dot left.
    for (;;) {
        char *ea, *eb;
        long na = std::strtol(a, &ea, 10), nb = std::strtol(b, &eb, 10);
        if (na != nb) return na < nb ? -1 : 1;
        if (*ea != '.' && *eb != '.') return 0;
        a = *ea == '.' ? ea + 1 : ea;
        b = *eb == '.' ? eb + 1 : eb;
    }
}

struct Chip {
    const char *name;
    // The low 16 bits are zero here; chip_word puts the revision into them.
    uint32_t id;
};
const Chip kChips[] = {
    {"wm8510", 0x85100000},
    {"wm8435", 0x84350000},
    {"wm8425", 0x84250000},
};
constexpr uint32_t kChipRevision = 0x0002;

// The capability word of the chip named by WMT_SIM_CHIP: a chip name, or a raw word in hexadecimal.
uint32_t chip_word() {
    const char *env = std::getenv("WMT_SIM_CHIP");
    if (!env || !*env) env = "wm8510";
    for (const Chip &c : kChips)
        if (std::strcmp(env, c.name) == 0) return c.id | kChipRevision;
    // A raw word is used as given, without the revision added: "wm8435" yields 0x84350002, while
    // "84350000" yields 0x84350000. Text that is not hexadecimal yields 0.
    return (uint32_t)std::strtoul(env, nullptr, 16);
}

// Callers check a module number here before using it as an index into the box's per-module arrays.
bool valid_module(int module) {
    switch (module) {
    case VPP_MOD_GOVRH: case VPP_MOD_GOVW: case VPP_MOD_SCL: case VPP_MOD_VPU: case VPP_MOD_PIP:
    case VPP_MOD_GOVRH2:
        return true;
    default:
        return false;
    }
}

// An empty name marks an index that has no output behind it. The pointer leads into the shared
// box, so the caller must hold the lock for as long as it uses it.
sim::Output *output(Box &b, int vo) {
    if (vo < 0 || vo >= VOUT_MAX || b.outputs[vo].info.name[0] == '\0') return nullptr;
    return &b.outputs[vo];
}

int set_visible_bit(uint32_t bit, int on) {
    Lock lock;
    Box &b = sim::box();
    // All planes share this word, so the read, change and write must happen under one lock, or two
    // threads switching different planes could lose one of the changes.
    b.visible = on ? (b.visible | bit) : (b.visible & ~bit);
    return 0;
}

// Applies `set` to output `vo` under the lock; -1 for an output the box does not have.
template <typename F> int with_output(int vo, F set) {
    Lock lock;
    Box &b = sim::box();
    sim::Output *o = output(b, vo);
    if (!o) return -1;
    set(*o);
    return 0;
}

} // namespace

extern "C" {

// Returns 0 when the reported version is the required one or newer: with 4.3.0 reported, "4.2"
// passes and "4.4" gives -1.
int wmt_api_ver_require(const char *version) {
    if (!version) return -1;
    return compare_versions(api_version(), version) >= 0 ? 0 : -1;
}

int wmt_vpp_init(void) {
    sim::box();
    sim::start_screen_writer();
    if (vpp_users++ == 0) {
        fd_vpp = open(std::getenv("WMT_SIM_MEM"), O_RDWR | O_CLOEXEC);
        if (fd_vpp < 0) {
            // Forgets this user again, so the next wmt_vpp_init retries the open instead of
            // counting on a descriptor that does not exist.
            vpp_users = 0;
            return -1;
        }
    }
    return 0;
}

int wmt_vpp_exit(void) {
    // Surplus calls leave the count at 0 and still succeed, so they cannot close a descriptor
    // opened later by another user.
    if (vpp_users > 0 && --vpp_users == 0) {
        close(fd_vpp);
        fd_vpp = -1;
    }
    return 0;
}

int wmt_vpp_get_capability(vpp_cap_t *cap) {
    const char *fail = std::getenv("WMT_SIM_CAP_FAIL");
    if (!cap || (fail && std::strcmp(fail, "1") == 0)) return -1;
    // Clears the fields that are not set below, so the caller never reads its own leftovers in
    // them.
    std::memset(cap, 0, sizeof *cap);
    cap->chip_id = chip_word();
    cap->version = 0x00040300;
    cap->resx_max = 1920;
    cap->resy_max = 1080;
    cap->pixel_clk = 200000000;
    return 0;
}

int wmt_vpp_govw_set_ge_visible(int on) { return set_visible_bit(VPP_VISIBLE_GE, on); }
int wmt_vpp_govw_set_vpu_visible(int on) { return set_visible_bit(VPP_VISIBLE_VPU, on); }

int wmt_vpp_govw_get_visible(void) {
    Lock lock;
    return (int)sim::box().visible;
}

// Takes only the modules that have a plane here; the graphics plane is switched through
// wmt_vpp_govw_set_ge_visible.
int wmt_vpp_govw_set_visible(int module, int on) {
    if (module == VPP_MOD_VPU) return set_visible_bit(VPP_VISIBLE_VPU, on);
    if (module == VPP_MOD_PIP) return set_visible_bit(VPP_VISIBLE_PIP, on);
    return -1;
}

int wmt_vpp_govw_enable(int on) {
    Lock lock;
    Box &b = sim::box();
    b.govw_enabled = on != 0;
    return 0;
}

int wmt_vpp_vpu_get_fbinfo(vpp_fb_t *fb) { return wmt_vpp_get_fbinfo(VPP_MOD_VPU, fb); }
int wmt_vpp_vpu_set_fbinfo(vpp_fb_t *fb) { return wmt_vpp_set_fbinfo(VPP_MOD_VPU, fb); }

int wmt_vpp_vpu_get_view(vpp_view_t *view) {
    if (!view) return -1;
    Lock lock;
    *view = sim::box().vpu_view;
    return 0;
}

int wmt_vpp_vpu_set_view(vpp_view_t *view) {
    if (!view) return -1;
    Lock lock;
    Box &b = sim::box();
    b.vpu_view = *view;
    return 0;
}

int wmt_vpp_vpu_set_fbdisp_info(vpp_fb_t *fb, vpp_view_t *view) {
    sim::Frame f;
    // Checked before any state changes, so a refused frame leaves the previous one on display.
    if (!fb || !sim::map_frame(*fb, f, "vpu")) return -1; // the VPU would scan out beyond the frame's blocks
    {
        Lock lock;
        Box &b = sim::box();
        b.module_fb[VPP_MOD_VPU] = *fb;
        // A null view keeps the current one; otherwise frame and view change under the same lock,
        // and the compositor never pairs a new frame with an old view.
        if (view) b.vpu_view = *view;
        ++b.vpu_queued;
    }
    // Called after the lock is released, so that reading stamps and writing the log do not hold up
    // other users of the box.
    sim::note_vpu_frame(*fb);
    return 0;
}

// Flips to another buffer: only the addresses change, while size, format and crop stay as last set
// for the VPU.
int wmt_vpp_vpu_set_fbdisp(uint32_t y_phys, uint32_t c_phys) {
    vpp_fb_t queued;
    {
        Lock lock;
        Box &b = sim::box();
        b.module_fb[VPP_MOD_VPU].y_phys = y_phys;
        b.module_fb[VPP_MOD_VPU].c_phys = c_phys;
        ++b.vpu_queued;
        // Copied under the lock, so the log describes the frame queued here even if another thread
        // queues the next one straight away.
        queued = b.module_fb[VPP_MOD_VPU];
    }
    sim::note_vpu_frame(queued);
    return 0;
}

int wmt_vpp_vpu_clr_fbdisp(void) {
    Lock lock;
    // Resets only the count; the VPU keeps its current frame.
    sim::box().vpu_queued = 0;
    return 0;
}

int wmt_vpp_vpu_clean_fb(void) {
    Lock lock;
    Box &b = sim::box();
    if (b.module_fb[VPP_MOD_VPU].y_phys != 0) sim::fill_black(b.module_fb[VPP_MOD_VPU], "vpu"); // 0: none yet
    return 0;
}

int wmt_vpp_get_fbinfo(int module, vpp_fb_t *fb) {
    if (!fb || !valid_module(module)) return -1;
    Lock lock;
    *fb = sim::box().module_fb[module];
    return 0;
}

int wmt_vpp_set_fbinfo(int module, vpp_fb_t *fb) {
    if (!fb || !valid_module(module)) return -1;
    Lock lock;
    Box &b = sim::box();
    // Describes the frame only: unlike wmt_vpp_vpu_set_fbdisp_info, this neither raises vpu_queued
    // nor logs a visible frame.
    b.module_fb[module] = *fb;
    return 0;
}

int wmt_vpp_get_fbaddr(int module, uint32_t *y_phys, uint32_t *c_phys) {
    if (!y_phys || !c_phys || !valid_module(module)) return -1;
    // One lock covers both reads, so the two addresses belong to the same frame.
    Lock lock;
    *y_phys = sim::box().module_fb[module].y_phys;
    *c_phys = sim::box().module_fb[module].c_phys;
    return 0;
}

int wmt_vpp_set_fbaddr(int module, uint32_t y_phys, uint32_t c_phys) {
    if (!valid_module(module)) return -1;
    Lock lock;
    Box &b = sim::box();
    b.module_fb[module].y_phys = y_phys;
    b.module_fb[module].c_phys = c_phys;
    return 0;
}

int wmt_vpp_set_framerate(int module, int fps) {
    // Zero must be refused, since wmt_vpp_wait_frame divides by the GOVW rate.
    if (!valid_module(module) || fps <= 0) return -1;
    Lock lock;
    sim::box().framerate[module] = fps;
    return 0;
}

int wmt_vpp_wait_frame(int count) {
    int fps;
    {
        // Only the rate is read under the lock; sleeping with it held would stall every other
        // caller.
        Lock lock;
        fps = sim::box().framerate[VPP_MOD_GOVW];
    }
    if (count <= 0) return 0;
    // Three frames at 60 fps make 50000000 ns, or 50 ms. The 64-bit constant keeps the product
    // from overflowing an int.
    long long ns = 1000000000LL * count / fps;
    struct timespec t = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
    // On a signal, nanosleep stores the time left in t, so the next round sleeps only the
    // remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return 0;
}

int wmt_vpp_set_timing(int module, vpp_timing_t *timing) {
    if (!timing || !valid_module(module)) return -1;
    Lock lock;
    Box &b = sim::box();
    b.timing = *timing;
    // Pixel clocks per frame, blanking included: 2200 across by 1125 down is 2475000, and a pixclk
    // of 148500000 then gives 60 fps. A total of 0 keeps the current rate.
    uint64_t total = (uint64_t)(timing->hsync + timing->hbp + timing->hpixel + timing->hfp) *
                     (timing->vsync + timing->vbp + timing->vpixel + timing->vfp);
    uint32_t fps = total ? (uint32_t)(timing->pixclk / total) : b.fps;
    // The timing is stored in any case; the output is resized only when both active sizes lie
    // between 1 and 2048.
    if (timing->hpixel && timing->vpixel && timing->hpixel <= 2048 && timing->vpixel <= 2048)
        sim::set_output(b, timing->hpixel, timing->vpixel, fps);
    return 0;
}

int wmt_vpp_set_enable(int module, int on) {
    if (!valid_module(module)) return -1;
    Lock lock;
    Box &b = sim::box();
    b.module_enable[module] = on != 0;
    return 0;
}

int wmt_vpp_scl_scale(vpp_fb_t *src, vpp_fb_t *dst) {
    if (!src || !dst) return -1;
    // Lives until the function returns, so the whole scaling is booked as scaler time, which
    // benchmarks can tell apart from the receiver's own.
    sim::HardwareTime timing(sim::HardwareUnit::scaler);
    return sim::scale_frame(*src, *dst);
}

// The library copies the frame into the VPU's own display memory, so the caller may free its blocks.
int wmt_vpp_show_fb(vpp_fb_t *fb, void *, void *) {
    sim::Frame f;
    // The sizes are checked against the display memory before copying, so an oversized frame is
    // refused with nothing overwritten.
    if (!fb || !sim::map_frame(*fb, f, "vpu") || f.y_bytes > sim::kShowYBytes || f.c_bytes > sim::kShowCBytes)
        return -1;
    {
        Lock lock;
        Box &b = sim::box();
        std::memcpy(sim::phys_ptr(b.show_y_phys, f.y_bytes), f.y, f.y_bytes);
        if (f.c_bytes) std::memcpy(sim::phys_ptr(b.show_c_phys, f.c_bytes), f.c, f.c_bytes);
        // Keeps the caller's geometry and format but points at the copies, so the display no
        // longer depends on the caller's blocks.
        vpp_fb_t shown = *fb;
        shown.y_phys = b.show_y_phys;
        shown.c_phys = b.show_c_phys;
        b.module_fb[VPP_MOD_VPU] = shown;
    }
    // Reads the stamps from the caller's frame, which must therefore stay allocated until this
    // call returns.
    sim::note_vpu_frame(*fb);
    return 0;
}

int wmt_vpp_set_direct_path(int on) {
    Lock lock;
    Box &b = sim::box();
    // The compositor follows this switch only once wmt_vpp_set_fbdisp has supplied a frame; until
    // then the normal planes stay on.
    b.direct_path = on != 0;
    return 0;
}

int wmt_vpp_set_fbdisp(vpp_fb_t *fb, int) {
    if (!fb) return -1;
    Lock lock;
    Box &b = sim::box();
    b.direct_fb = *fb;
    b.direct_valid = 1;
    return 0;
}

int wmt_vpp_display_pip(vpp_fb_t *fb, int) {
    if (!fb) return -1;
    Lock lock;
    Box &b = sim::box();
    b.pip_fb = *fb;
    // Shown only while the PIP plane's visibility bit is set as well.
    b.pip_valid = 1;
    return 0;
}

int wmt_vpp_govm_set_alpha(int enable, int mode, int a, int b_value) {
    Lock lock;
    Box &b = sim::box();
    b.alpha_enable = enable;
    b.alpha_mode = mode;
    b.alpha_a = a;
    b.alpha_b = b_value;
    return 0;
}

int wmt_vpp_govm_set_gamma(int level) {
    if (level < 0 || level > 3) return -1;
    Lock lock;
    sim::box().gamma = level;
    return 0;
}

int wmt_vpp_govm_set_clamping(int on) {
    Lock lock;
    sim::box().clamping = on != 0;
    return 0;
}

int wmt_vpp_govr_set_dvo(vpp_dvo_t *dvo) {
    if (!dvo) return -1;
    Lock lock;
    sim::box().dvo = *dvo;
    return 0;
}

int wmt_vpp_get_i2c_byte(int addr, int index, uint8_t *byte) {
    if (!byte || addr < 0 || addr >= sim::kI2cDevices || index < 0 || index > 255) return -1;
    Lock lock;
    *byte = sim::box().i2c[addr][index];
    return 0;
}

int wmt_vpp_set_i2c_byte(int addr, int index, uint8_t byte) {
    if (addr < 0 || addr >= sim::kI2cDevices || index < 0 || index > 255) return -1;
    Lock lock;
    Box &b = sim::box();
    b.i2c[addr][index] = byte;
    // Counts accepted writes, including those that store the value already there.
    ++b.i2c_writes;
    return 0;
}

// The caller chooses the output through info->num, which is read before the whole structure is
// overwritten. Unlike the calls built on with_output, this one also answers for an index with an
// empty name.
int wmt_vpp_vout_get_info(vout_info_t *info) {
    if (!info || info->num < 0 || info->num >= VOUT_MAX) return -1;
    Lock lock;
    *info = sim::box().outputs[info->num].info;
    return 0;
}

int wmt_vpp_vout_enable_mode(int vo, int on) {
    return with_output(vo, [on](sim::Output &o) { o.settings.enabled = on != 0; });
}

int wmt_vpp_vout_set_option(int vo, vout_option_t *option) {
    if (!option) return -1;
    return with_output(vo, [option](sim::Output &o) {
        o.settings.option = *option;
        // Packs both options into one word: op1 = 2 and op2 = 0x18 give 0x218. Only the low byte
        // of op2 fits here; the settings above keep both in full.
        o.info.option = (option->op1 << 8) | (option->op2 & 0xff);
    });
}

int wmt_vpp_vout_set_blank(int vo, int on) {
    return with_output(vo, [on](sim::Output &o) { o.settings.blank = on != 0; });
}

int wmt_vpp_vout_DAC_sense_enable(int vo, int on) {
    return with_output(vo, [on](sim::Output &o) { o.settings.dac_sense = on != 0; });
}

int wmt_vpp_vout_get_brightness(int vo, int *value) {
    if (!value) return -1;
    // For an output the box lacks, the caller's value stays untouched and the result is -1.
    return with_output(vo, [value](sim::Output &o) { *value = o.settings.brightness; });
}

int wmt_vpp_vout_set_brightness(int vo, int value) {
    return with_output(vo, [value](sim::Output &o) { o.settings.brightness = value; });
}

int wmt_vpp_vout_get_contrast(int vo, int *value) {
    if (!value) return -1;
    return with_output(vo, [value](sim::Output &o) { *value = o.settings.contrast; });
}

int wmt_vpp_vout_set_contrast(int vo, int value) {
    return with_output(vo, [value](sim::Output &o) { o.settings.contrast = value; });
}

int wmt_vpp_vout_set_resolution(int resx, int resy, int fps) {
    // Everything is checked before the casts to unsigned, which would turn a negative size into a
    // huge one.
    if (resx <= 0 || resy <= 0 || resx > 2048 || resy > 2048 || fps <= 0) return -1;
    Lock lock;
    sim::set_output(sim::box(), (uint32_t)resx, (uint32_t)resy, (uint32_t)fps);
    return 0;
}

} // extern "C"

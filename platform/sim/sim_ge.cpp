// The graphics-engine plane of the simulated box. On the box the GE plane scans out the memory DirectFB
// draws on; here DirectFB runs with its "dummy" system and the compositor reads the primary layer's front
// buffer in-process.
#include "sim_box.h"
#include "sim_output.h"
#include "wmtgl.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <directfb.h>
extern "C" {
#include <core/layer_context.h>
#include <core/layer_control.h>
#include <core/layer_region.h>
#include <core/layers.h>
#include <core/surface.h>
#include <core/surface_buffer.h>
}

extern "C" IDirectFB *idirectfb_singleton;

namespace {

constexpr uint32_t kGeHandle = 0x6765; // the one graphics-engine handle this library hands out

// DirectFB must pick its dummy system (no frame-buffer device, no VT, no root) before anything starts it,
// and keep its input drivers off the PC's own devices: the receiver reads the box's input devices itself.
// A system chosen by the user in DFBARGS is left alone.
const char *const kInputDrivers[] = {"input_hub", "joystick", "keyboard",   "linux_input", "lirc",
                                     "mutouch",   "penmount", "ps2mouse",   "serialmouse", "sonypi",
                                     "ucb1x00_ts", "wm97xx_ts", "zytronic"};

struct DummySystem {
    DummySystem() {
        const char *user = std::getenv("DFBARGS");
        if (user && std::strstr(user, "system=")) return;
        std::string args = "system=dummy";
        for (const char *driver : kInputDrivers) args += std::string(",disable-module=") + driver;
        if (user && *user) args += std::string(",") + user;
        setenv("DFBARGS", args.c_str(), 1);
    }
} dummy_system;

// The compositor reads DirectFB only between ge_sys_init and ge_sys_exit, under dfb_mutex. This library
// holds its own reference on DirectFB meanwhile, so the last release (and DirectFB's shutdown) happens in
// ge_sys_exit, on the caller's thread, never under a running capture.
std::mutex dfb_mutex;
IDirectFB *held_dfb;

void end_capture() {
    sim::stop_screen_writer(); // outside dfb_mutex: a capture in progress needs it to finish
    std::lock_guard<std::mutex> lock(dfb_mutex);
    held_dfb = nullptr; // at exit: leave DirectFB to its own clean-up
}

void copy_front(CoreSurface *surface, std::vector<uint32_t> &px, uint32_t w, uint32_t h, bool rgb16) {
    CoreSurfaceBufferLock lock;
    if (dfb_surface_lock_buffer(surface, CSBR_FRONT, CSAID_CPU, CSAF_READ, &lock) != DFB_OK) return;
    sim::ScanOut scan_out;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *row = static_cast<const uint8_t *>(lock.addr) + (size_t)y * lock.pitch;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t p;
            if (rgb16) {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                p = (uint32_t)((v >> 11) * 255 / 31) << 16 | (uint32_t)(((v >> 5) & 63) * 255 / 63) << 8 |
                    (uint32_t)((v & 31) * 255 / 31);
            } else {
                std::memcpy(&p, row + 4 * x, 4);
            }
            px[(size_t)y * w + x] = p & 0xFFFFFF;
        }
    }
    dfb_surface_unlock_buffer(surface, &lock);
}

// The surface of the primary layer's primary region, referenced; null when there is none. Taken from
// DirectFB's core rather than through a layer interface, which would have to ask for a cooperative level.
CoreSurface *primary_surface() {
    CoreLayer *layer = dfb_layer_at(DLID_PRIMARY);
    CoreLayerContext *context = nullptr;
    CoreLayerRegion *region = nullptr;
    CoreSurface *surface = nullptr;
    if (!layer || dfb_layer_get_primary_context(layer, false, &context) != DFB_OK) return nullptr;
    if (dfb_layer_context_get_primary_region(context, false, &region) == DFB_OK) {
        if (dfb_layer_region_get_surface(region, &surface) != DFB_OK) surface = nullptr;
        dfb_layer_region_unref(region);
    }
    dfb_layer_context_unref(context);
    return surface;
}

} // namespace

namespace sim {

bool ge_plane_capture(std::vector<uint32_t> &px, uint32_t &w, uint32_t &h) {
    std::lock_guard<std::mutex> lock(dfb_mutex);
    if (!held_dfb) return false;
    CoreSurface *surface = primary_surface();
    if (!surface) return false;
    DFBSurfacePixelFormat format = surface->config.format;
    bool ok = surface->config.size.w > 0 && surface->config.size.h > 0 &&
              (DFB_BYTES_PER_PIXEL(format) == 4 || format == DSPF_RGB16);
    if (ok) {
        w = (uint32_t)surface->config.size.w;
        h = (uint32_t)surface->config.size.h;
        px.assign((size_t)w * h, 0);
        copy_front(surface, px, w, h, format == DSPF_RGB16);
    }
    dfb_surface_unref(surface);
    return ok;
}

} // namespace sim

extern "C" {

int ge_sys_init(uint32_t *handle, int) {
    if (!handle) return -1;
    bool newly_held = false;
    {
        std::lock_guard<std::mutex> lock(dfb_mutex);
        if (!held_dfb && idirectfb_singleton) {
            held_dfb = idirectfb_singleton;
            held_dfb->AddRef(held_dfb);
            newly_held = true;
        }
    }
    // DirectFB registers its own clean-up at exit each time it starts; registered after it, ours runs
    // first, so no capture is under way when DirectFB goes.
    if (newly_held) std::atexit(end_capture);
    *handle = kGeHandle;
    return 0;
}

int ge_sys_exit(uint32_t handle, int) {
    if (handle != kGeHandle) return -1;
    std::lock_guard<std::mutex> lock(dfb_mutex);
    if (held_dfb) {
        held_dfb->Release(held_dfb);
        held_dfb = nullptr;
    }
    return 0;
}

int amx_get_surface(uint32_t handle, int plane, amx_surface_t *desc) {
    if (handle != kGeHandle || plane != 0 || !desc) return -1;
    sim::Lock lock;
    const sim::Box &b = sim::box();
    *desc = amx_surface_t{};
    desc->width = b.var.xres;
    desc->height = b.var.yres;
    desc->bpp = 32;
    desc->pitch = b.var.xres * 4;
    desc->pixel_format = VDO_COL_FMT_ARGB;
    return 0;
}

int amx_set_colorkey(uint32_t handle, int plane, int enable, int r, int g, int b, uint32_t) {
    if (handle != kGeHandle || plane != 0) return -1;
    sim::Lock lock;
    sim::Box &box = sim::box();
    box.ge_key_enable = enable != 0;
    box.ge_key_r = (uint8_t)r;
    box.ge_key_g = (uint8_t)g;
    box.ge_key_b = (uint8_t)b;
    return 0;
}

int amx_set_alpha(uint32_t handle, int plane, int alpha) {
    if (handle != kGeHandle || plane != 0) return -1;
    sim::Lock lock;
    sim::box().ge_alpha = alpha;
    return 0;
}

int amx_sync(uint32_t handle) {
    if (handle != kGeHandle) return -1;
    sim::Lock lock;
    sim::Box &b = sim::box();
    ++b.ge_syncs;
    return 0;
}

} // extern "C"

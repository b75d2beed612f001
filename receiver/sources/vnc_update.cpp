#include "vnc_update.h"

#include "mutex_lock.h"
#include "nd.h"
#include "state.h"
#include "vnc_ext.h"
#include "wmtapi.h"

#include <cstdio>

std::atomic<int> copy_for_smooth{0};
std::atomic<int> copy_prev_frame{0};

namespace {

void report_out_of_screen(const char *format, int x, int w, int y, int h, int rw, int rh) {
    printf(format, x, w, y, h, rw, rh);
    fprintf(stderr, "error resolution!!\n");
}

// While a layout change waits for a full picture, only a rectangle as wide or as high as the area counts.
bool full_picture_arrived(vnc_ext *ext, int w, int h, int area_w, int area_h) {
    if (ext->need_full != 1) return true;
    if (w != area_w && h != area_h) {
        puts("\n Not full screen picturn!!!!!");
        return false;
    }
    ext->need_full = 0;
    return true;
}

// Where a rectangle lands in the display buffer, or false when it is dropped.
bool place_rectangle(rfbClient *cl, vnc_ext *ext, int x, int y, int w, int h, int rw, int rh, int &dx, int &dy) {
    if (ext->split != 1) {
        if (!full_picture_arrived(ext, w, h, rw, rh)) return false;
        if (x + w > rw || y + h > rh) {
            report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d cur_resol_w %d "
                                 "cur_resol_h %d!!!!!!!!!!!!!\n",
                                 x, w, y, h, rw, rh);
            return false;
        }
        copy_for_smooth = 1;
        dx = x;
        dy = y;
        return true;
    }
    int hw = rw / 2, hh = rh / 2;
    if (!full_picture_arrived(ext, w, h, hw, hh)) return false;
    if (cl->width != hw && cl->height != hh) {
        fprintf(stderr, "error resolution!!\n");
        return false;
    }
    copy_for_smooth = 0;
    dx = cl->width * (ext->position % 2) + x;
    dy = cl->height * (ext->position / 2) + y;
    if (x + w > hw || y + h > hh || dx < 0 || dy < 0 || dx + w > rw || dy + h > rh) { // "270" may give any position
        report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d cur_resol_w/2 %d "
                             "cur_resol_h/2 %d!!!!!!!!!!!!!\n",
                             x, w, y, h, hw, hh);
        return false;
    }
    return true;
}

// The decoder writes the picture's own size, whatever the rectangle announced: a larger picture would paint
// beyond its rectangle, in quarters over another presenter's picture.
bool picture_fits_rectangle(const jpeg_hdr &hdr, int w, int h) {
    if (hdr.width <= (uint32_t)w && hdr.height <= (uint32_t)h) return true;
    fprintf(stderr, "*E* [wm8510_jdecoder]: picture (%u, %u) is larger than its rectangle (%d, %d)\n", hdr.width,
            hdr.height, w, h);
    return false;
}

} // namespace

void wm8510_jdecoder(rfbClient *cl, int x, int y, int w, int h, const uint8_t *data, int len) {
    if (USB_B_MODE != 0) return;
    MutexLock lock(decode_mutex);
    int rw = 0, rh = 0;
    wmt_jdec_get_resolution(&jdec, &rw, &rh);
    if (wmt_jdec_header(&jdec, data, len, &jdec.jpeg_hdr) != 0) return;
    vnc_ext *ext = vnc_ext_of(cl);
    int dx, dy;
    if (x < 0 || y < 0 || w < 0 || h < 0 || !picture_fits_rectangle(jdec.jpeg_hdr, w, h)) return;
    if (!place_rectangle(cl, ext, x, y, w, h, rw, rh, dx, dy)) return;
    jdec.dec_info.option = 0;
    nd_jpeg_decode(&jdec, data, len, copy_prev_frame, (uint32_t)dx, (uint32_t)dy, (uint32_t)rw, (uint32_t)rh);
    if (copy_prev_frame == 1) copy_prev_frame = 0;
}

void update(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->video_capture == 1) {
        puts("\n Video Capture!!!!!");
        ext->video_capture = 0;
        return;
    }
    if (copy_for_smooth != 0) copy_prev_frame = 1;
    nd_show_frame(&jdec, jdec.cur_fb, nullptr);
}

void clear_BUFnSCR() {
    MutexLock lock(decode_mutex);
    wmt_vpp_vpu_clr_fbdisp();
    wmt_vpp_vpu_clean_fb();
    nd_fill_black(jdec.cur_fb);
    nd_put_fb_queue(&jdec, jdec.cur_fb);
    clear_screen(&jdec, 4);
}

#include "vnc_update.h"

#include "mutex_lock.h"
#include "nd.h"
#include "still_picture.h"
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

// The area a presenter's rectangles must lie in, and where its origin is in the display buffer.
struct presenter_area {
    int w, h;   // the output, or a quarter of it
    int ox, oy; // the origin
};

presenter_area area_of(const vnc_ext *ext, int rw, int rh) {
    if (ext->split != 1) return presenter_area{rw, rh, 0, 0};
    return presenter_area{rw / 2, rh / 2, rw / 2 * (ext->position % 2), rh / 2 * (ext->position / 2)};
}

// Whether a rectangle lies inside its area and, placed, inside the output; reported when not.
bool inside_area(const presenter_area &a, const vnc_ext *ext, int x, int y, int w, int h, int rw, int rh) {
    if (ext->split != 1) {
        if (x + w <= rw && y + h <= rh) return true;
        report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d cur_resol_w %d "
                             "cur_resol_h %d!!!!!!!!!!!!!\n",
                             x, w, y, h, rw, rh);
        return false;
    }
    // "270" may give any position, a negative one too.
    if (x + w <= a.w && y + h <= a.h && a.ox + x >= 0 && a.oy + y >= 0 && a.ox + x + w <= rw && a.oy + y + h <= rh)
        return true;
    report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d cur_resol_w/2 %d "
                         "cur_resol_h/2 %d!!!!!!!!!!!!!\n",
                         x, w, y, h, a.w, a.h);
    return false;
}

// Whether a rectangle lies inside the PC's own screen; reported when not.
bool inside_screen(const rfbClient *cl, int x, int y, int w, int h) {
    if (x + w <= cl->width && y + h <= cl->height) return true;
    report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d screen_w %d "
                         "screen_h %d!!!!!!!!!!!!!\n",
                         x, w, y, h, cl->width, cl->height);
    return false;
}

// Whether the presenter's screen is shown scaled: its size is not its area's.
bool shown_scaled(const rfbClient *cl, const presenter_area &a) { return cl->width != a.w || cl->height != a.h; }

// The presenter's own picture, made black at the PC's size when the session has none; null (reported) when
// there is no memory for it.
nd_source *own_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext->picture) return ext->picture;
    auto *pic = new nd_source{};
    if (nd_source_alloc(&jdec, pic, (uint32_t)cl->width, (uint32_t)cl->height) != 0) {
        delete pic;
        return nullptr;
    }
    ext->picture = pic;
    return pic;
}

// A picture scaled into its area, which must lie inside the output (reported when not).
bool place_own_picture(rfbClient *cl, const presenter_area &a, int rw, int rh) {
    if (a.ox < 0 || a.oy < 0 || a.ox + a.w > rw || a.oy + a.h > rh) {
        report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: area_x %d w %d area_y %d h %d cur_resol_w %d "
                             "cur_resol_h %d!!!!!!!!!!!!!\n",
                             a.ox, a.w, a.oy, a.h, rw, rh);
        return false;
    }
    nd_source *pic = own_picture(cl);
    return pic && nd_source_place(&jdec, pic, (uint32_t)a.ox, (uint32_t)a.oy, (uint32_t)a.w, (uint32_t)a.h) == 0;
}

// The rules for a screen shown scaled: a rectangle lies inside the PC's screen, whatever the area; it is
// written into the presenter's own picture, which the end of the update scales into the area.
bool place_scaled(rfbClient *cl, vnc_ext *ext, int x, int y, int w, int h, int rw, int rh,
                  const presenter_area &a) {
    if (!full_picture_arrived(ext, w, h, cl->width, cl->height)) return false;
    copy_for_smooth = ext->split == 1 ? 0 : 1;
    return inside_screen(cl, x, y, w, h) && place_own_picture(cl, a, rw, rh);
}

// The layout's rules for a rectangle of the presenter's screen, whatever its coding: the origin of its area in
// the display buffer, or false when it is dropped. Sets the frame-building mode of the layout. A screen of its
// area's size is written straight into the display buffer; any other goes into the presenter's own picture.
bool place_rectangle(rfbClient *cl, vnc_ext *ext, int x, int y, int w, int h, int rw, int rh, presenter_area &a) {
    a = area_of(ext, rw, rh);
    if (x < 0 || y < 0 || w < 0 || h < 0) return false;
    if (shown_scaled(cl, a)) return place_scaled(cl, ext, x, y, w, h, rw, rh, a);
    forget_own_picture(cl); // what the session shows now comes straight from the PC
    if (!full_picture_arrived(ext, w, h, a.w, a.h)) return false;
    if (ext->split == 1) copy_for_smooth = 0;
    if (!inside_area(a, ext, x, y, w, h, rw, rh)) return false;
    if (ext->split != 1) copy_for_smooth = 1;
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

// The rectangle whose other codings are arriving: placed at its first part, once, as a JPEG rectangle is.
// One per session's thread: each session's rectangles arrive on its own.
struct painted_rectangle {
    rfbClient *cl;
    vnc_rect area;
    bool placed, accepted;
    presenter_area at;
    int rw, rh;
};
thread_local painted_rectangle painting;

void paint_begin(rfbClient *cl, vnc_rect area) { painting = painted_rectangle{cl, area, false, false, {}, 0, 0}; }

// Runs `paint` with the rectangle's origin in the display buffer, under decode_mutex, unless its rectangle is
// dropped. The first part of a frame built out of sight starts it in the next buffer.
template <class Paint> void paint_part(rfbClient *cl, Paint paint) {
    if (painting.cl != cl) return;
    MutexLock lock(decode_mutex);
    if (USB_B_MODE != 0) return; // looked at under the lock: the mode starts by clearing the buffers under it
    if (!painting.placed) {
        painting.placed = true;
        wmt_jdec_get_resolution(&jdec, &painting.rw, &painting.rh);
        const vnc_rect &r = painting.area;
        painting.accepted = place_rectangle(cl, vnc_ext_of(cl), r.x, r.y, r.w, r.h, painting.rw, painting.rh,
                                            painting.at);
    }
    if (!painting.accepted) return;
    if (nd_source *pic = vnc_ext_of(cl)->picture) {
        nd_select_source(&jdec, pic);
        paint(0, 0);
        nd_select_source(&jdec, nullptr);
        return;
    }
    if (copy_prev_frame == 1) {
        copy_prev_frame = 0;
        if (nd_next_frame(&jdec) != 0) return;
    }
    paint(painting.at.ox, painting.at.oy);
}

static_assert((int)VNC_LEFT_FOLLOWS == (int)ND_LEFT_FOLLOWS && (int)VNC_RIGHT_FOLLOWS == (int)ND_RIGHT_FOLLOWS &&
                  (int)VNC_LEFT_OVER == (int)ND_LEFT_OVER && (int)VNC_RIGHT_OVER == (int)ND_RIGHT_OVER,
              "the session layer's flags are the display layer's");

void paint_fill(rfbClient *cl, vnc_rect r, uint32_t pixel, unsigned follows, uint32_t under) {
    paint_part(cl, [&](int ox, int oy) {
        nd_fill_rect(&jdec, (uint32_t)(ox + r.x), (uint32_t)(oy + r.y), (uint32_t)r.w, (uint32_t)r.h, pixel, follows,
                     under);
    });
}

void paint_pixels(rfbClient *cl, vnc_rect r, const uint8_t *pixels, int stride, unsigned follows) {
    paint_part(cl, [&](int ox, int oy) {
        nd_put_pixels(&jdec, (uint32_t)(ox + r.x), (uint32_t)(oy + r.y), (uint32_t)r.w, (uint32_t)r.h, pixels,
                      (size_t)stride, follows);
    });
}

// A copy's source obeys the rules of its destination: inside the presenter's area, or screen when it is
// shown scaled.
bool copy_source_inside(rfbClient *cl, int x, int y, int w, int h) {
    if (x < 0 || y < 0) return false;
    if (vnc_ext_of(cl)->picture) return inside_screen(cl, x, y, w, h);
    return inside_area(painting.at, vnc_ext_of(cl), x, y, w, h, painting.rw, painting.rh);
}

void paint_copy(rfbClient *cl, int src_x, int src_y, vnc_rect r) {
    paint_part(cl, [&](int ox, int oy) {
        if (!copy_source_inside(cl, src_x, src_y, r.w, r.h)) return;
        nd_copy_rect(&jdec, (uint32_t)(ox + src_x), (uint32_t)(oy + src_y), (uint32_t)(ox + r.x),
                     (uint32_t)(oy + r.y), (uint32_t)r.w, (uint32_t)r.h);
    });
}

} // namespace

void wm8510_jdecoder(rfbClient *cl, int x, int y, int w, int h, const uint8_t *data, int len) {
    MutexLock lock(decode_mutex);
    if (USB_B_MODE != 0) return;
    int rw = 0, rh = 0;
    wmt_jdec_get_resolution(&jdec, &rw, &rh);
    if (wmt_jdec_header(&jdec, data, len, &jdec.jpeg_hdr) != 0) return;
    if (x < 0 || y < 0 || w < 0 || h < 0 || !picture_fits_rectangle(jdec.jpeg_hdr, w, h)) return;
    presenter_area at;
    if (!place_rectangle(cl, vnc_ext_of(cl), x, y, w, h, rw, rh, at)) return;
    jdec.dec_info.option = 0;
    if (nd_source *pic = vnc_ext_of(cl)->picture) { // the end of the update starts the frame and scales
        nd_select_source(&jdec, pic);
        nd_jpeg_decode(&jdec, data, len, 0, (uint32_t)x, (uint32_t)y, (uint32_t)rw, (uint32_t)rh);
        nd_select_source(&jdec, nullptr);
        return;
    }
    nd_jpeg_decode(&jdec, data, len, copy_prev_frame, (uint32_t)(at.ox + x), (uint32_t)(at.oy + y), (uint32_t)rw,
                   (uint32_t)rh);
    if (copy_prev_frame == 1) copy_prev_frame = 0;
}

void show_session_on_video(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    cl->FinishedFrameBufferUpdate = update; // once per update: one copy of the shown picture per frame
    ext->jpeg_hook = wm8510_jdecoder;
    ext->paint = vnc_paint_hooks{paint_begin, paint_fill, paint_pixels, paint_copy};
}

namespace {

// What changed in the presenter's own picture, scaled into the display buffer: the frame's first write.
void scale_into_frame(nd_source *pic) {
    if (copy_prev_frame == 1) {
        copy_prev_frame = 0;
        if (nd_next_frame(&jdec) != 0) return;
    }
    nd_scale_source(&jdec, pic);
}

} // namespace

void update(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->video_capture == 1) {
        puts("\n Video Capture!!!!!");
        ext->video_capture = 0;
        return;
    }
    MutexLock lock(decode_mutex); // a frame built out of sight gets its last copies here
    if (ext && ext->picture && USB_B_MODE == 0 && nd_source_pending(ext->picture)) scale_into_frame(ext->picture);
    if (copy_for_smooth != 0) copy_prev_frame = 1;
    nd_show_frame(&jdec, jdec.cur_fb, nullptr);
}

bool show_own_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (!ext->picture || USB_B_MODE != 0) return false;
    int rw = 0, rh = 0;
    wmt_jdec_get_resolution(&jdec, &rw, &rh);
    if (!place_own_picture(cl, area_of(ext, rw, rh), rw, rh)) return false;
    nd_source_rescale_all(ext->picture);
    scale_into_frame(ext->picture);
    copy_prev_frame = ext->split != 1 ? 1 : 0; // as at an update's end: the next frame is built out of sight
    nd_show_frame(&jdec, jdec.cur_fb, nullptr);
    return true;
}

void keep_shown_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    int rw = 0, rh = 0;
    wmt_jdec_get_resolution(&jdec, &rw, &rh);
    if (ext->picture || ext->split == 1 || USB_B_MODE != 0 || cl->width != rw || cl->height != rh) return;
    nd_source *pic = own_picture(cl);
    if (pic && nd_source_take_frame(&jdec, pic, 0, 0) != 0) forget_own_picture(cl);
}

void forget_own_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (!ext->picture) return;
    nd_source_free(&jdec, ext->picture);
    delete ext->picture;
    ext->picture = nullptr;
}

void clear_BUFnSCR() {
    MutexLock lock(decode_mutex);
    clear_video();
}

void clear_video() {
    wmt_vpp_vpu_clr_fbdisp();
    wmt_vpp_vpu_clean_fb();
    nd_show_black(&jdec);
    clear_screen(&jdec, ND_DISP_FB_NUM);
}

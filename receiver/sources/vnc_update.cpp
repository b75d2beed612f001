#include "vnc_update.h"

#include "mutex_lock.h"
#include "nd.h"
#include "still_picture.h"
#include "vnc_ext.h"
#include "wmtapi.h"

#include <cstdio>

std::atomic<int> copy_for_smooth{0};

namespace {

void report_out_of_screen(const char *format, int x, int w, int y, int h, int rw, int rh) {
    printf(format, x, w, y, h, rw, rh);
    fprintf(stderr, "error resolution!!\n");
}

// While a layout change waits for a full picture, only a rectangle as wide or as high as the area counts.
bool full_picture_arrived(vnc_ext *ext, const vnc_rect &r, int area_w, int area_h) {
    if (ext->need_full != 1) return true;
    if (r.w != area_w && r.h != area_h) {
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
    int rw, rh; // the output
};

presenter_area area_of(const vnc_ext *ext) {
    int rw = 0, rh = 0;
    wmt_jdec_get_resolution(&jdec, &rw, &rh);
    if (ext->split != 1) return presenter_area{rw, rh, 0, 0, rw, rh};
    return presenter_area{rw / 2, rh / 2, rw / 2 * (ext->position % 2), rh / 2 * (ext->position / 2), rw, rh};
}

// Whether a rectangle lies inside its area and, placed, inside the output; reported when not.
bool inside_area(const presenter_area &a, const vnc_ext *ext, const vnc_rect &r) {
    if (ext->split != 1) {
        if (r.x + r.w <= a.rw && r.y + r.h <= a.rh) return true;
        report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d cur_resol_w %d "
                             "cur_resol_h %d!!!!!!!!!!!!!\n",
                             r.x, r.w, r.y, r.h, a.rw, a.rh);
        return false;
    }
    // "270" may give any position, a negative one too.
    int x = a.ox + r.x, y = a.oy + r.y;
    if (r.x + r.w <= a.w && r.y + r.h <= a.h && x >= 0 && y >= 0 && x + r.w <= a.rw && y + r.h <= a.rh) return true;
    report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d cur_resol_w/2 %d "
                         "cur_resol_h/2 %d!!!!!!!!!!!!!\n",
                         r.x, r.w, r.y, r.h, a.w, a.h);
    return false;
}

// Whether a rectangle lies inside the PC's own screen; reported when not.
bool inside_screen(const vnc_ext *ext, const vnc_rect &r) {
    if (r.x + r.w <= ext->width && r.y + r.h <= ext->height) return true;
    report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: dst_x %d w %d dst_y %d h %d screen_w %d "
                         "screen_h %d!!!!!!!!!!!!!\n",
                         r.x, r.w, r.y, r.h, ext->width, ext->height);
    return false;
}

// Whether the presenter's screen is shown scaled: its size is not its area's.
bool shown_scaled(const vnc_ext *ext, const presenter_area &a) { return ext->width != a.w || ext->height != a.h; }

// The presenter's own picture, made black at the PC's size when the session has none; null (reported) when
// there is no memory for it.
nd_picture *own_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext->picture) return ext->picture;
    auto *pic = new nd_picture{};
    if (nd_picture_alloc(&jdec, pic, (uint32_t)ext->width, (uint32_t)ext->height) != 0) {
        delete pic;
        return nullptr;
    }
    ext->picture = pic;
    return pic;
}

// A picture scaled into its area, which must lie inside the output (reported when not).
bool place_own_picture(rfbClient *cl, const presenter_area &a) {
    if (a.ox < 0 || a.oy < 0 || a.ox + a.w > a.rw || a.oy + a.h > a.rh) {
        report_out_of_screen("\n !!!!!!!!!!!!!!!out of screen!!: area_x %d w %d area_y %d h %d cur_resol_w %d "
                             "cur_resol_h %d!!!!!!!!!!!!!\n",
                             a.ox, a.w, a.oy, a.h, a.rw, a.rh);
        return false;
    }
    nd_picture *pic = own_picture(cl);
    return pic && nd_picture_place(&jdec, pic, (uint32_t)a.ox, (uint32_t)a.oy, (uint32_t)a.w, (uint32_t)a.h) == 0;
}

// The rules for a screen shown scaled: a rectangle lies inside the PC's screen, whatever the area; it is
// written into the presenter's own picture, which the end of the update scales into the area.
bool place_scaled(rfbClient *cl, const vnc_rect &r, const presenter_area &a) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (!full_picture_arrived(ext, r, ext->width, ext->height)) return false;
    copy_for_smooth = ext->split == 1 ? 0 : 1;
    return inside_screen(ext, r) && place_own_picture(cl, a);
}

// The layout's rules for a rectangle of the presenter's screen, whatever its coding: its area, or false when it
// is dropped. Sets the frame-building mode of the layout. A screen of its area's size is written straight into
// the display buffer; any other goes into the presenter's own picture.
bool place_rectangle(rfbClient *cl, const vnc_rect &r, presenter_area &a) {
    vnc_ext *ext = vnc_ext_of(cl);
    a = area_of(ext);
    if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0) return false;
    if (shown_scaled(ext, a)) return place_scaled(cl, r, a);
    forget_own_picture(cl); // what the session shows now comes straight from the PC
    if (!full_picture_arrived(ext, r, a.w, a.h)) return false;
    if (ext->split == 1) copy_for_smooth = 0;
    if (!inside_area(a, ext, r)) return false;
    if (ext->split != 1) copy_for_smooth = 1;
    return true;
}

// Where a presenter's rectangles are written: its own picture at the PC's coordinates, or the frame at the
// area's origin.
struct destination {
    nd_target to;
    int ox, oy;
};

destination destination_of(rfbClient *cl, const presenter_area &a) {
    if (nd_picture *pic = vnc_ext_of(cl)->picture) return destination{nd_own_picture(pic), 0, 0};
    return destination{ND_FRAME, a.ox, a.oy};
}

// The decoder writes the picture's own size, whatever the rectangle announced: a larger picture would paint
// beyond its rectangle, in quarters over another presenter's picture.
bool picture_fits_rectangle(const jpeg_hdr &hdr, int w, int h) {
    if (hdr.width <= (uint32_t)w && hdr.height <= (uint32_t)h) return true;
    fprintf(stderr, "*E* [wm8510_jdecoder]: picture (%u, %u) is larger than its rectangle (%d, %d)\n", hdr.width,
            hdr.height, w, h);
    return false;
}

// The placement of the rectangle whose other codings are arriving (its area is the stream's: vnc_open_area):
// made at its first part, once, as a JPEG rectangle's is, and kept while the presenter stays where it was
// then. decode_mutex is let go between parts: a move in between (the main thread's) clears the old place and
// asks for a whole picture, so the rest of the rectangle is dropped rather than painted where the presenter
// no longer is. One per session's thread: each session's rectangles arrive on its own.
struct painted_rectangle {
    rfbClient *cl;
    bool placed, accepted;
    unsigned moves; // the layout's moves when it was placed
    presenter_area at;
};
thread_local painted_rectangle painting;

void paint_begin(rfbClient *cl) { painting = painted_rectangle{cl, false, false, 0, {}}; }

// Runs `paint` with where the rectangle is written, under decode_mutex, unless its rectangle is dropped.
template <class Paint> void paint_part(rfbClient *cl, Paint paint) {
    if (painting.cl != cl) return;
    MutexLock lock(decode_mutex);
    if (USB_B_MODE != 0) return; // looked at under the lock: the mode starts by clearing the buffers under it
    vnc_ext *ext = vnc_ext_of(cl);
    if (!painting.placed) {
        vnc_rect area;
        painting.placed = true;
        painting.moves = ext->moves;
        painting.accepted = vnc_open_area(cl, &area) && place_rectangle(cl, area, painting.at);
    }
    if (painting.moves != ext->moves) painting.accepted = false;
    if (painting.accepted) paint(destination_of(cl, painting.at));
}

static_assert((int)VNC_LEFT_FOLLOWS == (int)ND_LEFT_FOLLOWS && (int)VNC_RIGHT_FOLLOWS == (int)ND_RIGHT_FOLLOWS &&
                  (int)VNC_LEFT_OVER == (int)ND_LEFT_OVER && (int)VNC_RIGHT_OVER == (int)ND_RIGHT_OVER,
              "the session layer's flags are the display layer's");

void paint_fill(rfbClient *cl, vnc_rect r, uint32_t pixel, unsigned follows, uint32_t under) {
    paint_part(cl, [&](const destination &d) {
        nd_fill_rect(&jdec, d.to, (uint32_t)(d.ox + r.x), (uint32_t)(d.oy + r.y), (uint32_t)r.w, (uint32_t)r.h,
                     pixel, follows, under);
    });
}

void paint_pixels(rfbClient *cl, vnc_rect r, const uint8_t *pixels, int stride, unsigned follows) {
    paint_part(cl, [&](const destination &d) {
        nd_put_pixels(&jdec, d.to, (uint32_t)(d.ox + r.x), (uint32_t)(d.oy + r.y), (uint32_t)r.w, (uint32_t)r.h,
                      pixels, (size_t)stride, follows);
    });
}

// A copy's source obeys the rules of its destination: inside the presenter's area, or screen when it is
// shown scaled.
bool copy_source_inside(rfbClient *cl, const vnc_rect &source) {
    if (source.x < 0 || source.y < 0) return false;
    if (vnc_ext_of(cl)->picture) return inside_screen(vnc_ext_of(cl), source);
    return inside_area(painting.at, vnc_ext_of(cl), source);
}

void paint_copy(rfbClient *cl, int src_x, int src_y, vnc_rect r) {
    paint_part(cl, [&](const destination &d) {
        if (!copy_source_inside(cl, vnc_rect{src_x, src_y, r.w, r.h})) return;
        nd_copy_rect(&jdec, d.to, (uint32_t)(d.ox + src_x), (uint32_t)(d.oy + src_y), (uint32_t)(d.ox + r.x),
                     (uint32_t)(d.oy + r.y), (uint32_t)r.w, (uint32_t)r.h);
    });
}

} // namespace

void wm8510_jdecoder(rfbClient *cl, int x, int y, int w, int h, const uint8_t *data, int len) {
    MutexLock lock(decode_mutex);
    if (USB_B_MODE != 0) return;
    if (wmt_jdec_header(&jdec, data, len, &jdec.jpeg_hdr) != 0) return;
    if (x < 0 || y < 0 || w < 0 || h < 0 || !picture_fits_rectangle(jdec.jpeg_hdr, w, h)) return;
    presenter_area at;
    if (!place_rectangle(cl, vnc_rect{x, y, w, h}, at)) return;
    jdec.dec_info.option = 0;
    destination d = destination_of(cl, at); // into the presenter's own picture: the update's end scales it
    nd_decode_jpeg_into(&jdec, d.to, data, len, (uint32_t)(d.ox + x), (uint32_t)(d.oy + y));
}

void show_session_on_video(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    cl->FinishedFrameBufferUpdate = update; // once per update: one copy of the shown picture per frame
    ext->jpeg_hook = wm8510_jdecoder;
    ext->paint = vnc_paint_hooks{paint_begin, paint_fill, paint_pixels, paint_copy};
}

void update(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->video_capture == 1) {
        puts("\n Video Capture!!!!!");
        ext->video_capture = 0;
        return;
    }
    MutexLock lock(decode_mutex); // a frame built out of sight gets its last copies here
    if (ext && ext->picture && USB_B_MODE == 0 && nd_picture_pending(ext->picture))
        nd_scale_picture(&jdec, ext->picture);
    if (copy_for_smooth != 0) copy_prev_frame = 1;
    nd_show_frame(&jdec, jdec.cur_fb, nullptr);
}

bool show_own_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (!ext->picture || USB_B_MODE != 0) return false;
    if (!place_own_picture(cl, area_of(ext))) return false;
    nd_picture_rescale_all(ext->picture);
    nd_scale_picture(&jdec, ext->picture);
    copy_prev_frame = ext->split != 1 ? 1 : 0; // as at an update's end: the next frame is built out of sight
    nd_show_frame(&jdec, jdec.cur_fb, nullptr);
    return true;
}

void keep_shown_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    presenter_area a = area_of(ext);
    if (ext->picture || ext->split == 1 || USB_B_MODE != 0 || shown_scaled(ext, a)) return;
    nd_picture *pic = own_picture(cl);
    if (pic && nd_picture_take_frame(&jdec, pic, 0, 0) != 0) forget_own_picture(cl);
}

void forget_own_picture(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (!ext->picture) return;
    nd_picture_free(&jdec, ext->picture);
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

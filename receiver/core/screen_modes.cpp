#include "screen_modes.h"

#include "box_root.h"
#include "markers.h"
#include "mutex_lock.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "presenters.h"
#include "screen.h"
#include "still_picture.h"
#include "vnc_update.h"
#include "wmtapi.h"

namespace {

// The blackout and broadcast screens are on (1); the main loop's steps here alone read and write them.
std::atomic<int> blackout{0}, broadcastmode{0};

// The video plane, cleared, for the receiver's own pictures: the next one appears on it.
void show_cleared_video() {
    clear_BUFnSCR();
    screen_show(SCREEN_PICTURES);
}

// The black screen is drawn on the graphics plane; presenter sessions go on behind it.
void begin_blackout() {
    blackout = 1;
    screen_set(SCREEN_OWN);
    // The output code that arrived during USB picture mode reaches the graphics layer here.
    if (need_change_resolution == 1) {
        MutexLock lock(decode_mutex); // no session decodes while the output size changes under it
        apply_waiting_output(" \n 111need_reinit_geneed_reinit_geneed_reinit_ge");
    }
    draw_osd(&jdec, resolution, OSD_MODE_BLACK, &_osdinfo);
}

void end_blackout() {
    blackout = 0;
    if (who_is_playing() != -1) {
        screen_show(SCREEN_PRESENTERS);
    } else if (USB_B_MODE == 1) {
        show_cleared_video();
    } else {
        show_information_screen();
    }
}

} // namespace

void blackout_step() {
    bool marker = box_exists(MARKER_BLACKOUT);
    if (marker && blackout == 0) begin_blackout();
    else if (!marker && blackout == 1) end_blackout();
}

void broadcast_step() {
    bool marker = box_exists(MARKER_BROADCASTING);
    if (marker && broadcastmode == 0) {
        broadcastmode = 1;
        screen_set(SCREEN_OWN);
        draw_osd(&jdec, resolution, OSD_MODE_BLACK, &_osdinfo);
        show_cleared_video();
    } else if (!marker && broadcastmode == 1 && !box_exists(MARKER_USB_PICTURES)) {
        // Not while USB picture mode is on or asked for: its pictures keep the video plane.
        clear_BUFnSCR();
        broadcastmode = 0;
        screen_show(SCREEN_INFORMATION); // the planes before the screen is drawn on them
        draw_info_and_users();
    }
    if (marker && box_exists(MARKER_BROADCAST_PICTURE)) {
        clear_BUFnSCR();
        showjpeg(MARKER_BROADCAST_PICTURE);
        box_system(std::string("rm -rf ") + MARKER_BROADCAST_PICTURE); // also when it could not be shown
    }
}

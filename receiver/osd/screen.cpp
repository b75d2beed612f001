#include "screen.h"

#include "osd_screens.h"
#include "state.h"
#include "wmtapi.h"

void screen_set(screen_shown s) {
    switch (s) {
    case SCREEN_INFORMATION:
        showvnc = 0;
        osd_enabled = 1;
        break;
    case SCREEN_PRESENTERS:
        showvnc = 1;
        osd_enabled = 0;
        break;
    case SCREEN_OWN:
        osd_enabled = 0;
        break;
    }
}

void show_information_screen() {
    screen_set(SCREEN_INFORMATION);
    draw_info_and_users();
}

void screen_presenter_opened() { showvnc = 1; }

void screen_information_back() { osd_enabled = 1; }

void screen_show_info_planes() {
    wmt_vpp_govw_set_vpu_visible(0);
    wmt_vpp_govw_set_ge_visible(1);
}

void screen_show_fill_planes() {
    wmt_vpp_govw_set_ge_visible(1);
    wmt_vpp_govw_set_vpu_visible(0);
}

void screen_show_video_plane() {
    wmt_vpp_govw_set_ge_visible(0);
    wmt_vpp_govw_set_vpu_visible(1);
}

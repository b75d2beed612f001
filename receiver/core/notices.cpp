#include "notices.h"

#include "box_root.h"
#include "daemon_link.h"
#include "markers.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "remote.h"
#include "still_picture.h"
#include "usb_audio.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

std::atomic<int> updating{0};

namespace {

char notice_text[NOTICE_TEXT_LEN]; // the notice shown, its dots counted from its end

// The firmware download notice and the LED test are on (1); read by this module alone.
std::atomic<int> downloading{0}, ledtest{0};

const char kDownloading[] = "Firmware downloading, please wait";
const char kUpgrading[] = "Firmware upgrading, please wait";
const char kUpgraded[] = "Upgrade success! Reboot now!";

// Where the current notice's box stands; kept from notice to notice when the output code has no box.
int box_x, box_y;

void set_notice(const char *text) {
    std::memset(notice_text, 0, sizeof notice_text);
    snprintf(notice_text, sizeof notice_text, "%s", text);
}

void place_notice_box() { message_box_place(resolution, &box_x, &box_y); }

void draw_progress(const char *base) {
    if (progress_dots(notice_text, sizeof notice_text, base)) clear_message_box(box_x, box_y);
    draw_message_text(box_x, box_y, notice_text);
}

// The download notice: dots each second until "/tmp/install.img" is complete, then "/tmp/firmware.dwnok"
// on every pass for whoever installs it.
void download_notice() {
    if (box_exists(MARKER_FIRMWARE_DOWNLOAD)) {
        if (downloading == 0) {
            set_notice(kDownloading);
            downloading = 1;
            send_msg(MSG_UPGRADING);
            place_notice_box();
            clear_message_box(box_x, box_y);
        }
        draw_progress(kDownloading);
        if (doGetFileSize(FIRMWARE_IMAGE, "r") > FIRMWARE_IMAGE_DONE) box_system("rm -f " MARKER_FIRMWARE_DOWNLOAD);
        sleep(1);
    } else if (downloading == 1) {
        box_system("touch " MARKER_FIRMWARE_DOWNLOADED);
    }
}

// The upgrade notice; while it is up the control socket is not served.
void upgrade_notice() {
    if (box_exists(MARKER_FIRMWARE_UPGRADE)) {
        if (updating == 0) {
            box_system("cp -f /bin/reboot.sh /tmp/");
            box_system("cp -f /sbin/reboot /tmp/");
            set_notice(kUpgrading);
            updating = 1;
            send_msg(MSG_UPGRADING);
            place_notice_box();
            draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
            clear_message_box(box_x, box_y);
            _osdinfo.shown = 0;
        }
        draw_progress(kUpgrading);
        sleep(1);
    } else if (updating == 1) {
        updating = 0;
        set_notice(kUpgraded);
        clear_message_box(box_x, box_y);
        draw_message_text(box_x, box_y, notice_text);
    }
}

// A notice test whose marker is there and that is not on yet starts; the first marker present, in the order
// button, audio, LED, decides the notice, whichever marker made the test start.
bool start_notice_test() {
    bool btn = box_exists(MARKER_BUTTON_TEST), audio = box_exists(MARKER_AUDIO_TEST), led = box_exists(MARKER_LED_TEST);
    if (!((btn && btntest == 0) || (audio && usbaudio_test == 0) || (led && ledtest == 0))) return false;
    if (btn) {
        set_notice("WPS & Reset to Default button testing!");
        btntest = 1;
    } else if (audio) {
        set_notice("Please insert USB device!");
        usbaudio_test = 1;
    } else {
        set_notice("LED testing! Please wait for a while...");
        ledtest = 1;
    }
    place_notice_box();
    clear_message_box(box_x, box_y);
    draw_message_text(box_x, box_y, notice_text);
    return true;
}

bool start_vga_test() {
    if (!box_exists(MARKER_VGA_TEST) || vgatest != 0) return false;
    vgatest = 1;
    draw_osd(&jdec, resolution, OSD_MODE_BLACK, &_osdinfo);
    show_message_at_origin("VGA testing! Please press button \"Right\""); // the right key steps the colours
    return true;
}

void end_tests() {
    if (!((!box_exists(MARKER_BUTTON_TEST) && btntest == 1) || (!box_exists(MARKER_VGA_TEST) && vgatest == 1) ||
          (!box_exists(MARKER_LED_TEST) && ledtest == 1)))
        return;
    // A test whose marker is still there starts again on the next pass.
    btntest = vgatest = ledtest = 0;
    _osdinfo.shown = 0;
    draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
}

} // namespace

bool progress_dots(char *text, size_t size, const char *base) {
    size_t len = strnlen(text, size);
    if (len <= NOTICE_DOTS_UP_TO && len + 1 < size) {
        text[len] = '.';
        text[len + 1] = '\0';
        return false;
    }
    std::memset(text, 0, size);
    snprintf(text, size, "%s", base);
    return true;
}

void firmware_step() {
    download_notice();
    upgrade_notice();
}

void factory_test_step() {
    if (!start_notice_test() && !start_vga_test()) end_tests();
    play_test_sound_when_ready();
}

// Directory offsets of 64-bit file systems (ext4 hands out 64-bit hashes) must fit in readdir() of the 32-bit
// box build too; without this its readdir() fails with EOVERFLOW on them and the volume looks empty.
#define _FILE_OFFSET_BITS 64

#include "usb_mode.h"

#include "box_root.h"
#include "daemon_link.h"
#include "markers.h"
#include "monotonic.h"
#include "mutex_lock.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "presenters.h"
#include "resolution.h"
#include "screen.h"
#include "still_picture.h"
#include "vnc_update.h"
#include "wmtapi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

pthread_t usb_handle; // the watcher's; it detaches itself, nobody joins it

const char kVolume[] = "/mnt/disk/";
const char kCache[] = "/mnt/disk/cache/";
const char kStartEntry[] = "0usbstart";

// Set while a watcher runs. A "/tmp/usbpic" the watcher did not make (one left from an earlier run, or made
// from outside) starts and ends a mode while the watcher still runs; the end of that mode then must not start
// a second one, which would request the next sequence again.
std::atomic<bool> watcher_running{false};

// Main-thread state of the mode.
int piccount = USB_PICS_BEFORE_REMOUNT;
double usb_last_time = -1; // when the last picture was shown (monotonic_s); -1: none since the mode began
int next_picture = 1;
int missing_dir_count = 0;

// Whether the directory (a box path) can be opened and holds an entry of that name.
bool dir_has_entry(const char *dir, const char *name, bool *opened) {
    DIR *d = opendir(box_path(dir).c_str());
    *opened = d != nullptr;
    if (!d) return false;
    bool found = false;
    for (struct dirent *e; !found && (e = readdir(d)) != nullptr;) found = std::strcmp(e->d_name, name) == 0;
    closedir(d);
    return found;
}

// One look at the volume; true once the mode has been asked for. The presenter table is read without a
// lock while the main thread may be storing a new list, so the answer can be a list out of date.
bool watcher_pass(bool *cache_seen) {
    bool opened;
    if (dir_has_entry(kVolume, "cache", &opened)) *cache_seen = true;
    if (!opened || !*cache_seen || !dir_has_entry(kCache, kStartEntry, &opened)) return false;
    if (who_is_playing() != -1) {
        box_system("sh /bin/remove_usb_device.sh &"); // no USB volume while a presenter is shown
        return false;
    }
    // Dropped before the request: the end of the mode this request brings must find no watcher running.
    watcher_running = false;
    box_system("touch " MARKER_USB_PICTURES);
    box_system("touch " MARKER_USB_PICTURES_REQUESTED);
    return true;
}

void start_mode() {
    USB_B_MODE = 1;
    clear_BUFnSCR();
    screen_show(SCREEN_PICTURES);
    send_msg(MSG_REQ_USBMODE_ON);
    printf("\n usb start!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    missing_dir_count = 0;
}

void end_mode() {
    piccount = USB_PICS_BEFORE_REMOUNT;
    usb_last_time = -1;
    USB_B_MODE = 0;
    {
        // No session decodes into the buffers while the output size changes under them.
        MutexLock lock(decode_mutex);
        draw_osd(&jdec, resolution, OSD_MODE_VIDEO, &_osdinfo);
        output_size size = {1024, 768};
        resolution_size(resolution, &size);
        nd_set_resolution(&jdec, size.w, size.h);
        nd_set_max_src_dim(&jdec, size.w, size.h);
        check_res_file();
    }
    box_system("sh /bin/usb_device.sh &"); // decode_mutex let go: a script must not hold up the sessions
    send_msg(MSG_REQ_USBMODE_OFF);
    clear_BUFnSCR();
    // The graphics layer follows an output code that arrived during the mode.
    change_resolution(&jdec, resolution, need_reinit_ge);
    screen_show(SCREEN_INFORMATION_BACK);
    draw_info_and_users();
    send_msg(MSG_GETUSERS);
    start_usb_watcher();
    next_picture = 1;
}

void end_sequence() {
    box_system("rm -f " MARKER_USB_PICTURES);
    usb_last_time = -1;
}

// Shows the pictures whose markers the directory lists, in its order; only the marker of the next number
// counts, so a later one met first is taken on a later pass.
void scan_pictures() {
    DIR *d = opendir(box_path(kCache).c_str());
    if (!d) {
        if (++missing_dir_count > USB_MISSING_DIR_PASSES) {
            printf("usb disk crash!!!???");
            end_sequence();
        }
        return;
    }
    bool start_seen = false;
    for (struct dirent *e; (e = readdir(d)) != nullptr;) {
        char marker[16];
        snprintf(marker, sizeof marker, "%d.0", next_picture);
        if (std::strcmp(e->d_name, marker) == 0) {
            char path[64];
            snprintf(path, sizeof path, "%s%d.jpg", kCache, next_picture);
            ++next_picture;
            missing_dir_count = 0;
            --piccount;
            if (USB_B_MODE == 1) showjpeg(path);
            usb_last_time = monotonic_s();
        } else if (std::strcmp(e->d_name, kStartEntry) == 0) {
            start_seen = true;
            if (usb_last_time != -1) {
                int gap = (int)(monotonic_s() - usb_last_time);
                if (gap > USB_PICTURE_GAP_S) {
                    printf("\n curr_time - usb_last_time %d  time out!!!\n", gap);
                    start_seen = false;
                }
            }
        }
    }
    if (!start_seen) end_sequence(); // the mode ends on the next pass
    closedir(d);
    if (piccount <= 0) {
        printf("\n ------------------remount usb device!!!!-----------------------------");
        box_system("umount /mnt/disk");
        box_system("mount -t vfat -o sync /dev/loop/0 /mnt/disk");
        piccount = USB_PICS_BEFORE_REMOUNT;
    }
}

} // namespace

void *check_usb_device(void *) {
    pthread_detach(pthread_self());
    bool cache_seen = false;
    do {
        sleep(1);
    } while (!watcher_pass(&cache_seen));
    return nullptr;
}

void start_usb_watcher() {
    if (watcher_running.exchange(true)) return;
    int rc = pthread_create(&usb_handle, nullptr, check_usb_device, nullptr);
    if (rc == 0) return;
    fprintf(stderr, "check_usb_device: %s\n", strerror(rc));
    watcher_running = false;
}

void usb_mode_step() {
    bool requested = box_exists(MARKER_USB_PICTURES);
    if (requested && USB_B_MODE == 0) start_mode();
    if (!requested && USB_B_MODE == 1) end_mode();
    if (USB_B_MODE == 1) scan_pictures();
}

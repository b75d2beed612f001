#include "mouse.h"

#include "box_root.h"
#include "input_dev.h"
#include "presenters.h"
#include "remote.h"
#include "output_change.h"
#include "resolution.h"
#include "session_input.h"
#include "screen.h"
#include "volume.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <rfb/keysym.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// 1 while a keyboard or mouse is served; the thread's own record of it, read by nothing.
std::atomic<int> kbmouse_enable{0};

// Keyboard keys sent to the presenter's PC.
const struct {
    int code;
    uint32_t keysym;
} kKeyMap[] = {
    {KEY_LEFT, XK_Left},   {KEY_RIGHT, XK_Right}, {KEY_PAGEUP, XK_Prior},
    {KEY_PAGEDOWN, XK_Next}, {KEY_F5, XK_F5},     {KEY_B, 0x42},
};

// VNC button masks.
enum { BUTTON_LEFT = 1, BUTTON_RIGHT = 4, WHEEL_UP = 8, WHEEL_DOWN = 16 };

const char *const kUsbDevnum[] = {"/sys/bus/usb/devices/1-1/devnum", "/sys/bus/usb/devices/2-1/devnum"};

bool usb_device_present() { return box_exists(kUsbDevnum[0]) || box_exists(kUsbDevnum[1]); }

// What the thread knows of the device it serves.
struct pointer_state {
    int x, y;     // in the presenter's screen coordinates
    int mask = 0; // buttons held, sent with motion
    struct timeval pressed {};
    int full_slot = -1; // the slot shown full screen when the batch was read, -1 when none was
};

bool forwarding() { return showvnc() == 1 && full_display == 1; }

long held_us(const struct timeval &since) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return (now.tv_sec - since.tv_sec) * 1000000L + (now.tv_usec - since.tv_usec);
}

void send_pointer(const pointer_state &p, int mask) {
    if (p.full_slot >= 0) session_send_pointer(p.full_slot, p.x - POINTER_OFFSET_X, p.y - POINTER_OFFSET_Y, mask);
}

// Moves the tracked position within the presenter's screen and sends it, while forwarding.
void move(pointer_state &p, int *coord, int delta, bool horizontal) {
    int w, h;
    if (!forwarding() || p.full_slot < 0 || !session_screen_size(p.full_slot, &w, &h)) return;
    int limit = horizontal ? w : h;
    long long v = (long long)*coord + delta; // a device may report any 32-bit step
    *coord = v < 0 ? 0 : v > limit ? limit : (int)v;
    send_pointer(p, p.mask);
}

void button(pointer_state &p, int code, int value) {
    bool left = code == BTN_LEFT;
    if (value == 1) {
        if (forwarding()) {
            p.mask = left ? BUTTON_LEFT : BUTTON_RIGHT;
            send_pointer(p, p.mask);
        }
        gettimeofday(&p.pressed, nullptr);
        return;
    }
    bool long_press = held_us(p.pressed) > LONG_PRESS_US;
    if (left && osd_enabled() == 1) {
        mouse_key = long_press ? ZELKEY_OK : KEY_LEFT;
    } else if (forwarding()) {
        p.mask = 0;
        send_pointer(p, 0);
    } else if (!left && long_press) {
        mouse_key = ZELKEY_MENU;
    } else if (!left && osd_enabled() == 1) {
        mouse_key = KEY_RIGHT;
    }
}

void wheel(pointer_state &p, int value) {
    if (value == 0) return;
    if (forwarding()) {
        send_pointer(p, value > 0 ? WHEEL_UP : WHEEL_DOWN);
        send_pointer(p, 0);
        p.mask = 0;
    } else {
        mouse_key = value > 0 ? KEY_UP : KEY_DOWN;
    }
}

void key(pointer_state &p, const struct input_event &ev) {
    visible_screen_t shown = visible_screen();
    if (ev.code == KEY_VOLUMEUP || ev.code == KEY_VOLUMEDOWN) { // press, release and repeat alike
        step_volume(ev.code == KEY_VOLUMEUP ? +1 : -1, nullptr);
    } else if (shown.showvnc == 1 && shown.osd_enabled != 1 && ev.code < 128) {
        if (p.full_slot >= 0) session_send_key(p.full_slot, keysym_of_key(ev.code), ev.value != 0);
    } else if (ev.code == BTN_LEFT || ev.code == BTN_RIGHT) {
        button(p, ev.code, ev.value);
    }
}

// Key events never take the motion rules, whatever their code: a key must not move the pointer.
void handle_event(pointer_state &p, const struct input_event &ev) {
    if (ev.type == EV_KEY) {
        key(p, ev);
    } else if (ev.type == EV_REL) {
        if (ev.code == REL_X)
            move(p, &p.x, ev.value, true);
        else if (ev.code == REL_Y)
            move(p, &p.y, ev.value, false);
        else if (ev.code == REL_WHEEL)
            wheel(p, ev.value);
    }
}

// Serves the device until a read fails (the device was unplugged); then closes it.
void serve(int fd) {
    output_size out = request_size(resolution);
    pointer_state p;
    p.x = (int)out.w / 2; // the centre of the output
    p.y = (int)out.h / 2;
    for (;;) {
        // Blocks until the device has input or goes away, where the box polled it without pause.
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, -1) < 0) continue;
        struct input_event ev[64];
        ssize_t got = read(fd, ev, sizeof ev);
        if (got < (ssize_t)sizeof ev[0]) {
            perror("\nevtest: error reading, removed!!");
            close(fd);
            kbmouse_enable = 0;
            return;
        }
        if (forwarding() && who_is_playing() == -1) continue;
        // Looked up for every batch, forwarding or not: keys go out while a presenter is shown in a quarter
        // too, and the slot that was full screen may hold another presenter's session by now.
        p.full_slot = full_screen_slot();
        for (size_t i = 0; i < (size_t)got / sizeof ev[0]; ++i) handle_event(p, ev[i]);
    }
}

// One scan of the event devices; the descriptor of the device taken, or -1. `last_opened` tells whether
// the last device tried opened (it was a keypad).
int scan(bool *last_opened) {
    *last_opened = false;
    for (int n = 0; n <= MOUSE_SCAN_MAX; ++n) {
        if (n == 1 || n == rmctrl_idx) continue;
        int fd = input_open(n, O_NONBLOCK); // a device that is quiet must not hold up the scan
        *last_opened = fd >= 0;
        if (fd < 0) continue;
        char name[256] = "Unknown";
        input_get_name(fd, n, name, sizeof name);
        printf("\n kbmouse insered dev_path /dev/input/event%d name %s\n", n, name);
        if (std::strcmp(name, "keypad") == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    return -1;
}

} // namespace

uint32_t keysym_of_key(int code) {
    for (const auto &k : kKeyMap)
        if (k.code == code) return k.keysym;
    return 0;
}

void *handle_mouse_thread(void *) {
    pthread_detach(pthread_self());
    bool rescan = true;
    for (;;) {
        sleep(2);
        kbmouse_enable = 0;
        if (!rescan) {
            if (usb_device_present()) continue; // a storage device: wait until it is removed
            fputs("\n usb removed!!!\n", stderr);
            rescan = true;
        }
        int retries = MOUSE_SCAN_RETRIES;
        for (;;) {
            if (!usb_device_present() || rmctrl_idx == -1) break;
            sleep(1);
            bool last_opened;
            int fd = scan(&last_opened);
            if (fd >= 0) {
                kbmouse_enable = 1;
                serve(fd);
                break;
            }
            if (last_opened) continue;
            // Shown as they happen: the next line may be a long time coming.
            if (retries > 0) {
                printf("\n retry!!!");
                fflush(stdout);
                --retries;
                continue;
            }
            printf("\n Usb storage plug in!");
            fflush(stdout);
            rescan = false;
            break;
        }
    }
}

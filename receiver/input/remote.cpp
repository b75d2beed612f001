#include "remote.h"

#include "box_root.h"
#include "daemon_link.h"
#include "input_dev.h"
#include "markers.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "presenters.h"
#include "screen.h"
#include "session_input.h"
#include "volume.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <rfb/keysym.h>
#include <strings.h>
#include <unistd.h>

std::atomic<int> rmctrl_idx{-1};
std::atomic<int> mouse_key{0};
std::atomic<int> btntest{0}, vgatest{0}, usbaudio_test{0};

namespace {

constexpr int kWaitMs = 100; // a hand-over in mouse_key is taken within this time
constexpr int kVgaFirstStep = 2;
constexpr int kVgaLastStep = OSD_MODE_BLUE;

// The remote-control thread's own state, for the life of the thread.
struct remote_state {
    mute_state mute;
    int vga_step = kVgaFirstStep;
    int full_slot = -1; // the slot shown full screen at the last key read while a presenter played; -1 none
};

// The device number n as the box names it (for the logs).
void device_name(int n, char *path, size_t len) { snprintf(path, len, "/dev/input/event%d", n); }

// Looks at event0-event7 for the remote; its descriptor, or -1. rmctrl_idx records where it was found.
int find_remote() {
    for (int n = 0; n < REMOTE_SEARCH_DEVICES; ++n) {
        // Without blocking: a device with nothing to say must not hold up the search.
        int fd = input_open(n, O_NONBLOCK);
        if (fd < 0) {
            perror("evtest");
            continue;
        }
        char name[256] = "Unknown";
        input_get_name(fd, n, name, sizeof name);
        if (std::strcmp(name, "rmtctl") == 0) {
            char path[32];
            device_name(n, path, sizeof path);
            printf("\n %s 11111\n", path);
            rmctrl_idx = n;
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Keys and the presenter list ---------------------------------------------------------------------

int page_count() { return (NOofUsers + USERS_PER_PAGE - 1) / USERS_PER_PAGE; }
bool list_mode() { return showvnc() == 0; }

void redraw_list() { draw_user(&jdec, gpj_user, Focus_no, NOofUsers, resolution, page_no); }

// Sends a key press and release to the full-screen presenter's PC while a presenter is shown full screen.
void send_to_pc(const remote_state &st, uint32_t keysym) {
    if (showvnc() != 1 || full_display != 1 || st.full_slot < 0) return;
    if (session_send_key(st.full_slot, keysym, true)) session_send_key(st.full_slot, keysym, false);
}

// Moves to the next (+1) or previous (-1) page, focus on its first row.
void turn_page(int step) {
    int pages = page_count();
    Focus_no = 0;
    page_no = pages > 0 ? (page_no + step + pages) % pages : 0; // the list may have emptied meanwhile
    redraw_list();
}

void focus_up() {
    int n = NOofUsers, focus = Focus_no, rest = n % USERS_PER_PAGE;
    bool last_page = page_no == page_count() - 1;
    if (last_page && n > USERS_PER_PAGE && rest != 0) {
        focus = focus == OSD_MORE_FOCUS ? rest - 1 : focus == 0 ? OSD_MORE_FOCUS : focus - 1;
    } else if (--focus < 0) {
        focus = n > USERS_PER_PAGE ? OSD_MORE_FOCUS : n - 1;
    }
    Focus_no = focus;
    printf("\n Focus_no %d \n", focus);
    redraw_list();
}

void focus_down() {
    int n = NOofUsers, focus = Focus_no + 1, rest = n % USERS_PER_PAGE;
    if (n <= USERS_PER_PAGE) {
        if (focus > n - 1) focus = 0;
    } else {
        if (focus > OSD_MORE_FOCUS) focus = 0;
        if (page_no == page_count() - 1 && rest != 0 && focus == rest) focus = OSD_MORE_FOCUS;
    }
    Focus_no = focus;
    redraw_list();
}

void key_right(remote_state &st) {
    printf("\n KEY_RIGHT");
    if (box_exists(MARKER_BUTTON_TEST)) {
        box_system("rm -f " MARKER_BUTTON_TEST);
        box_system("echo -n \"Wlanled FastBlinkTime 0\" > /proc/led");
    } else if (box_exists(MARKER_VIDEO_OUT) && box_exists(MARKER_VIDEO_OUT_TEST)) {
        box_system("rm -f " MARKER_VIDEO_OUT);
        box_system("rm -f " MARKER_VIDEO_OUT_TEST);
    } else if (box_exists(MARKER_VGA_TEST)) {
        if (++st.vga_step <= kVgaLastStep) {
            draw_osd(&jdec, resolution, st.vga_step, &_osdinfo);
        } else {
            box_system("rm -f " MARKER_VGA_TEST);
            st.vga_step = kVgaFirstStep;
        }
    } else {
        send_to_pc(st, XK_Right);
    }
}

void key_ok(remote_state &) {
    printf("\n ZELKEY_OK");
    if (!list_mode()) return;
    int focus = Focus_no;
    if (focus == OSD_MORE_FOCUS)
        turn_page(+1);
    else if (focus >= 0)
        handle_user_btn(focus);
}

void key_menu(remote_state &) {
    printf("\n ZELKEY_MENU");
    if (who_is_playing() == -1) return;
    if (osd_enabled() == 0) {
        draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
        redraw_list();
        screen_set(SCREEN_INFORMATION); // once drawn: a session opening meanwhile finds the video still on show
    } else {
        screen_show(SCREEN_PRESENTERS);
    }
}

void key_power(remote_state &) {
    printf("\n KEY_POWER");
    if (btntest == 1 || vgatest == 1 || usbaudio_test == 1) return;
    if (send_msg(MSG_BLACKOUT_SCRNCHG) == -1) {
        perror("BLACKOUT write 222222222222");
        first_time = 1;
    }
}

// A key that works the presenter list in list mode once it holds more than `more_than` presenters, and
// otherwise goes to the presenting PC as `keysym`.
void list_or_pc(const remote_state &st, int more_than, void (*list_action)(), uint32_t keysym) {
    if (list_action && list_mode() && NOofUsers > more_than)
        list_action();
    else
        send_to_pc(st, keysym);
}

void key_left(remote_state &st) {
    printf("\n KEY_LEFT");
    send_to_pc(st, XK_Left);
}

void key_up(remote_state &st) {
    printf("\n KEY_UP");
    list_or_pc(st, 1, focus_up, XK_Up);
}

void key_down(remote_state &st) {
    printf("\n KEY_DOWN");
    list_or_pc(st, 1, focus_down, XK_Down);
}

void key_next_page(remote_state &st) { list_or_pc(st, USERS_PER_PAGE, [] { turn_page(+1); }, XK_Prior); }
void key_previous_page(remote_state &st) { list_or_pc(st, USERS_PER_PAGE, [] { turn_page(-1); }, XK_Next); }

void key_play_pause(remote_state &) {
    printf("\n KEY_PLAYPAUSE");
    if (Focus_no != -1) handle_user_btn(Focus_no);
}

void key_mute(remote_state &st) { toggle_mute(st.mute); }
void key_volume_up(remote_state &st) { step_volume(+1, &st.mute); }
void key_volume_down(remote_state &st) { step_volume(-1, &st.mute); }

void key_clear(remote_state &) {
    box_system(box_exists(MARKER_BLACKOUT) ? "rm -f " MARKER_BLACKOUT : "touch " MARKER_BLACKOUT);
}

// One row per key of the remote (and of the mouse's hand-over).
// clang-format off
const struct {
    int key;
    void (*action)(remote_state &st);
} kKeys[] = {
    // key              action
    {KEY_LEFT,          key_left},
    {KEY_RIGHT,         key_right},
    {KEY_UP,            key_up},
    {KEY_DOWN,          key_down},
    {ZELKEY_NEXT_PAGE,  key_next_page},
    {ZELKEY_PREV_PAGE,  key_previous_page},
    {ZELKEY_OK,         key_ok},
    {ZELKEY_MENU,       key_menu},
    {KEY_PLAYPAUSE,     key_play_pause},
    {KEY_CLEAR,         key_clear},
    {KEY_POWER,         key_power},
    {KEY_MUTE,          key_mute},
    {KEY_VOLUMEUP,      key_volume_up},
    {KEY_VOLUMEDOWN,    key_volume_down},
};
// clang-format on
static_assert(sizeof kKeys / sizeof kKeys[0] == 14, "the remote's fourteen keys");

void dispatch(int key, remote_state &st) {
    if (who_is_playing() != -1) st.full_slot = full_screen_slot();
    for (const auto &k : kKeys) {
        if (k.key != key) continue;
        k.action(st);
        return;
    }
    printf("\n Unknow Key!!!");
}

} // namespace

int get_ir_event(int fd) {
    int version;
    if (input_get_version(fd, rmctrl_idx, &version) != 0) {
        perror("evtest: can't get version");
        return 0;
    }
    struct input_event ev[64];
    ssize_t got = read(fd, ev, sizeof ev);
    if (got < (ssize_t)sizeof ev[0]) {
        printf("yyy");
        perror("\nevtest: error reading");
        return 0;
    }
    for (size_t i = 0; i < (size_t)got / sizeof ev[0]; ++i)
        if (ev[i].value == 0) return ev[i].code;
    return 0;
}

int handle_user_btn(int focus) {
    int index = page_no * USERS_PER_PAGE + focus;
    if (index < 0 || index >= USER_MAX) return 0; // a focus left over from a longer list
    const user_entry &u = gpj_user[index];
    if (strcasecmp(u.state, "Playing") == 0) {
        send_msg(MSG_REMOCTRL_PLAYING, u.login_name, u.ip);
        return 2;
    }
    if (strcasecmp(u.state, "Queued") == 0) {
        printf("===>send REMOCTRL\n%s\n%s\n0\n", u.login_name, u.ip);
        if (send_msg(MSG_REMOCTRL_QUEUED, u.login_name, u.ip) == -1) printf("write error");
        return 2;
    }
    return 0;
}

void *handle_ir_thread(void *) {
    pthread_detach(pthread_self());
    int fd = find_remote();
    if (fd < 0 || rmctrl_idx > REMOTE_SERVED_MAX) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    remote_state st;
    for (;;) {
        int key = mouse_key.exchange(0);
        if (key == 0) {
            // Waits for the remote instead of polling it: a key is read as soon as it arrives, and a
            // hand-over from the mouse is looked at again after kWaitMs.
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, kWaitMs) <= 0) continue;
            key = get_ir_event(fd);
            if (key == 0) {
                if (!(p.revents & POLLIN)) usleep(kWaitMs * 1000); // a device gone answers at once: pace it
                continue;
            }
        }
        dispatch(key, st);
    }
}

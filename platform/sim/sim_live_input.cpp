#include "sim_live_input.h"

#include "box_root.h"
#include "sim_event_fifo.h"

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <mutex>
#include <rfb/keysym.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sim {

namespace {

constexpr int kRemoteFirst = 0, kRemoteLast = 2; // the receiver serves a remote only as event0-event2
constexpr int kUsbFirst = 2, kUsbLast = 8;       // the receiver looks for a keyboard or mouse at event2-event8
const char *const kUsbDevnum = "/sys/bus/usb/devices/2-1/devnum"; // the second port: the first is the tests'

constexpr rfbKeySym kSwitchKey = XK_F7;
// Not in rfb/keysym.h: the keyboard's volume keys (XF86AudioRaiseVolume, XF86AudioLowerVolume).
constexpr rfbKeySym kKeysymVolumeUp = 0x1008FF13, kKeysymVolumeDown = 0x1008FF11;

// The remote driver's own codes for its OK, MENU and page buttons; the others are Linux key codes.
enum { REMOTE_OK = 1, REMOTE_MENU = 2, REMOTE_NEXT_PAGE = 3, REMOTE_PREV_PAGE = 4 };

struct KeyRow {
    rfbKeySym keysym;
    int code;
};

// The viewer's keys that press a remote button.
const KeyRow kRemoteKeys[] = {
    {XK_Up, KEY_UP},           {XK_Down, KEY_DOWN},          {XK_Left, KEY_LEFT},
    {XK_Right, KEY_RIGHT},     {XK_Return, REMOTE_OK},       {XK_KP_Enter, REMOTE_OK},
    {XK_m, REMOTE_MENU},       {XK_F1, REMOTE_MENU},         {XK_space, KEY_PLAYPAUSE},
    {XK_p, KEY_PLAYPAUSE},     {XK_BackSpace, KEY_CLEAR},    {XK_Delete, KEY_CLEAR},
    {XK_F12, KEY_POWER},       {XK_F10, KEY_MUTE},           {XK_plus, KEY_VOLUMEUP},
    {XK_F11, KEY_VOLUMEUP},    {XK_minus, KEY_VOLUMEDOWN},   {XK_F9, KEY_VOLUMEDOWN},
    {XK_Prior, REMOTE_NEXT_PAGE}, {XK_Next, REMOTE_PREV_PAGE},
};

// The viewer's keys as a USB keyboard's: letters (either case) and digits by the tables below, these by row.
const KeyRow kKeyboardKeys[] = {
    {XK_Escape, KEY_ESC},     {XK_Return, KEY_ENTER},      {XK_KP_Enter, KEY_KPENTER}, {XK_Tab, KEY_TAB},
    {XK_space, KEY_SPACE},    {XK_BackSpace, KEY_BACKSPACE}, {XK_Delete, KEY_DELETE},  {XK_Insert, KEY_INSERT},
    {XK_Home, KEY_HOME},      {XK_End, KEY_END},           {XK_Prior, KEY_PAGEUP},     {XK_Next, KEY_PAGEDOWN},
    {XK_Up, KEY_UP},          {XK_Down, KEY_DOWN},         {XK_Left, KEY_LEFT},        {XK_Right, KEY_RIGHT},
    {XK_minus, KEY_MINUS},    {XK_equal, KEY_EQUAL},       {XK_comma, KEY_COMMA},      {XK_period, KEY_DOT},
    {XK_slash, KEY_SLASH},    {XK_Shift_L, KEY_LEFTSHIFT}, {XK_Shift_R, KEY_RIGHTSHIFT},
    {XK_Control_L, KEY_LEFTCTRL}, {XK_Control_R, KEY_RIGHTCTRL}, {XK_Alt_L, KEY_LEFTALT},
    {XK_F1, KEY_F1},          {XK_F2, KEY_F2},             {XK_F3, KEY_F3},            {XK_F4, KEY_F4},
    {XK_F5, KEY_F5},          {XK_F6, KEY_F6},             {XK_F8, KEY_F8},            {XK_F9, KEY_F9},
    {XK_F10, KEY_F10},        {XK_F11, KEY_F11},           {XK_F12, KEY_F12},
    {kKeysymVolumeUp, KEY_VOLUMEUP}, {kKeysymVolumeDown, KEY_VOLUMEDOWN},
};
const int kLetterCodes[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
                            KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
static_assert(sizeof kLetterCodes / sizeof kLetterCodes[0] == XK_z - XK_a + 1, "a code for every letter");
const int kDigitCodes[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
static_assert(sizeof kDigitCodes / sizeof kDigitCodes[0] == 10, "a code for every digit");

template <size_t N> int lookup(const KeyRow (&rows)[N], rfbKeySym keysym) {
    for (const KeyRow &k : rows)
        if (k.keysym == keysym) return k.code;
    return 0;
}

int keyboard_code(rfbKeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return kLetterCodes[keysym - XK_a];
    if (keysym >= XK_A && keysym <= XK_Z) return kLetterCodes[keysym - XK_A];
    if (keysym >= XK_0 && keysym <= XK_9) return kDigitCodes[keysym - XK_0];
    return lookup(kKeyboardKeys, keysym);
}

// RFB pointer button bits and the mouse buttons they are.
const struct {
    int bit, code;
} kButtons[] = {{1, BTN_LEFT}, {2, BTN_MIDDLE}, {4, BTN_RIGHT}};
constexpr int kWheelUp = 8, kWheelDown = 16;

// Makes `device` at the first free number in [first, last] of the box root; false when none is free. Writes
// never wait: the live view's threads must not stall on a receiver that does not read.
bool make_first_free(EventFifo &device, const char *name, int first, int last) {
    for (int n = first; n <= last; ++n) {
        struct stat st;
        if (lstat(box_path("/dev/input/event" + std::to_string(n)).c_str(), &st) == 0) continue;
        if (device.make(box_root(), n, name, O_NONBLOCK)) return true;
    }
    return false;
}

// One batch; dropped whole when the pipe is full (nobody reads the device).
void write_batch(EventFifo &device, const std::vector<struct input_event> &events) {
    if (device.made() && !events.empty() && !device.write_events(events.data(), events.size()))
        perror("live view input");
}

// A viewer's pointer as last reported: the mouse moves by the difference.
struct ViewerPointer {
    bool seen = false;
    int x = 0, y = 0, mask = 0;
};

// The mode and the devices, shared by every viewer's thread.
std::mutex input_mutex;
bool usb_mode = false;
EventFifo remote, usb;

// Under input_mutex.
void plug_usb(bool in) {
    std::error_code ec;
    if (!in) {
        usb.unplug();
        std::filesystem::remove(box_path(kUsbDevnum), ec);
        return;
    }
    if (!make_first_free(usb, "usb kbmouse", kUsbFirst, kUsbLast)) {
        fprintf(stderr, "live view: no free event device for the USB keyboard and mouse\n");
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(box_path(kUsbDevnum)).parent_path(), ec);
    std::ofstream(box_path(kUsbDevnum)) << "3\n";
}

// libvncserver's client threads ----------------------------------------------------------------------

// A key on a viewer. As the remote: its button pressed and released in one batch on the key's press, as the
// remote driver sends it (no report events: the receiver takes the first release in a batch for the key).
// As the keyboard: the key's press or release.
void viewer_key(rfbBool down, rfbKeySym keysym, rfbClientPtr) {
    std::lock_guard<std::mutex> lock(input_mutex);
    if (keysym == kSwitchKey) {
        if (down) {
            usb_mode = !usb_mode;
            plug_usb(usb_mode);
        }
        return;
    }
    if (usb_mode) {
        if (int code = keyboard_code(keysym)) write_batch(usb, {make_event(EV_KEY, code, down ? 1 : 0)});
        return;
    }
    int code = lookup(kRemoteKeys, keysym);
    if (down && code != 0) write_batch(remote, {make_event(EV_KEY, code, 1), make_event(EV_KEY, code, 0)});
}

// A viewer's pointer: in USB mode its motion since its last report, its buttons that changed and a wheel
// step for each wheel button pressed, in one batch.
void viewer_pointer(int mask, int x, int y, rfbClientPtr cl) {
    auto *p = static_cast<ViewerPointer *>(cl->clientData);
    std::vector<struct input_event> batch;
    if (p->seen && x != p->x) batch.push_back(make_event(EV_REL, REL_X, x - p->x));
    if (p->seen && y != p->y) batch.push_back(make_event(EV_REL, REL_Y, y - p->y));
    for (const auto &b : kButtons)
        if ((mask ^ p->mask) & b.bit) batch.push_back(make_event(EV_KEY, b.code, (mask & b.bit) ? 1 : 0));
    int pressed = mask & ~p->mask;
    if (pressed & kWheelUp) batch.push_back(make_event(EV_REL, REL_WHEEL, 1));
    if (pressed & kWheelDown) batch.push_back(make_event(EV_REL, REL_WHEEL, -1));
    *p = {true, x, y, mask};
    std::lock_guard<std::mutex> lock(input_mutex);
    if (usb_mode) write_batch(usb, batch);
}

} // namespace

void live_input_start(rfbScreenInfoPtr server) {
    if (!make_first_free(remote, "rmtctl", kRemoteFirst, kRemoteLast))
        fprintf(stderr, "live view: no free event device for the remote; keys are not delivered\n");
    server->kbdAddEvent = viewer_key;
    server->ptrAddEvent = viewer_pointer;
    server->deferPtrUpdateTime = 0; // every report, each a step of the mouse
}

void live_input_viewer_new(rfbClientPtr cl) { cl->clientData = new ViewerPointer; }

void live_input_viewer_gone(rfbClientPtr cl) {
    delete static_cast<ViewerPointer *>(cl->clientData);
    cl->clientData = nullptr;
}

void live_input_stop() {
    std::lock_guard<std::mutex> lock(input_mutex);
    if (usb.made()) plug_usb(false);
    usb_mode = false;
    remote.unplug();
}

} // namespace sim

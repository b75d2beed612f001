// The infrared remote control: its thread finds the "rmtctl" input device, reads its keys and those the
// keyboard-and-mouse thread hands over, and turns each into an action on the presenter list, the screens,
// the presenting PC, the volume or the factory tests.
#ifndef REMOTE_H
#define REMOTE_H

#include <atomic>

// Remote key codes: the remote driver's own buttons; the others are Linux input key codes.
enum {
    ZELKEY_OK = 1,
    ZELKEY_MENU = 2,
    ZELKEY_NEXT_PAGE = 3, // Page Up on the PC
    ZELKEY_PREV_PAGE = 4, // Page Down on the PC
};

#define REMOTE_SEARCH_DEVICES 8 // event0-event7 are looked at for the remote
#define REMOTE_SERVED_MAX 2     // the remote is served only as event0-event2

// The event device number of the remote, -1 until it was found (also when found above event2).
extern std::atomic<int> rmctrl_idx;
// One-word mailbox from the keyboard-and-mouse thread: a remote key code, 0 = none. A code stored before
// the previous one was taken replaces it.
extern std::atomic<int> mouse_key;
// The factory tests during which POWER does nothing: the button, VGA colour and USB audio tests, 1 while on.
// The main thread's factory-test step starts and ends them (the USB audio test also ends where its sound
// was played); the remote-control thread reads them.
extern std::atomic<int> btntest, vgatest, usbaudio_test;

// Thread body, started once at start-up; detaches itself. Ends early only when no remote is served.
void *handle_ir_thread(void *arg);

// The key of one read of the device: the code of the first event of the batch whose value is 0 (a
// release), or 0 for none or a failed read.
int get_ir_event(int fd);

// OK on presenter page_no * 6 + focus: asks the daemon to act on it when it is playing or queued.
// 2 when a request was sent, 0 otherwise.
int handle_user_btn(int focus);

#endif

// The daemon's commands: the table of message words and their handlers, the dispatch, and the state they keep.
#ifndef COMMANDS_H
#define COMMANDS_H

#include "osd_screens.h"
#include "protocol.h"

#include <atomic>
#include <stdint.h>

// The box's fixed private address, shown as the information screen's second address line.
#define FIXED_IP_TEXT "192.168.100.1"

// Settings of the information reply that no screen draws.
extern int Contrast, Brightness, Saturation, Hue;
extern char tmp_SSID[OSD_SSID_LEN];
extern char Channel[5];
extern char Encryption[20];
extern int admin_mode;

// A presenter to be shown, recorded by ACTUSER and started by the main loop once the screen is set up.
enum {
    PENDING_NONE = 0,
    PENDING_MADE_FULL_SCREEN = 1, // an open session went full screen: nothing to start
    PENDING_START = 2,            // a session is to be started
};
struct pending_activation {
    int32_t state; // PENDING_*
    char name[129];
    char ip[65];
};
extern pending_activation _pvcb;
// 0 until the first complete information reply was handled, then 1: no session is started before. Main thread.
extern std::atomic<int> screen_inited;

// Handles an already read text as a message (from its first field on): the handler of its first field's word
// (compared without regard to case); 1 for a text without fields, 0 for an unknown word.
int handle_message(MessageReader &fields);

// The main loop's deferred activation: starts the pending presenter's session (and tells the daemon
// when that fails at once).
void activate_pending_presenter();

// The main loop, when session events wait: each session's start that succeeded shows the video, one that
// failed is told to the daemon (the ends of sessions are done where they are learnt).
void serve_session_events();

#endif

// The presenter table: the receiver's copy of the daemon's list of presenters, six to a page on the
// information screen.
#ifndef PRESENTERS_H
#define PRESENTERS_H

#include <atomic>
#include <stdint.h>

#define USER_MAX 256       // records in the presenter table
#define USERS_PER_PAGE 6   // rows of the list screen
#define USER_NAME_LEN 128
#define USER_IP_LEN 32
#define USER_TEXT_LEN 32

// One presenter. Texts are NUL-terminated; an empty `ip` marks the end of the list.
struct user_entry {
    char disp_name[USER_NAME_LEN];  // as drawn; the list screen may shorten it in place
    char login_name[USER_NAME_LEN]; // as received, never changed
    char ip[USER_IP_LEN];
    char state[USER_TEXT_LEN];      // "Playing", "Queued" or another text
    char extra[USER_TEXT_LEN];
    int32_t split;                  // 1: shown in a quarter
    int32_t position;               // 0-3 a quarter, POSITION_WHOLE
};

// Display positions: 0-3 the quarters (top left, top right, bottom left, bottom right), the whole screen.
#define POSITION_WHOLE 4

#define SLOT_NAME_LEN 128
#define SLOT_IP_LEN 20
#define SESSION_SLOT_COUNT 4

// The table: USER_MAX records allocated once at start-up; the list taken last fills it from index 0.
extern user_entry *gpj_user;
extern std::atomic<int> NOofUsers;  // presenters in the table
extern int user_count;              // the counter while a list is stored
extern std::atomic<int> page_no;    // page of the list shown (written by the remote-control thread too)
extern std::atomic<int> Focus_no;   // focused row of the page: 0-5, 6 = "more", -1 none

// Per session slot: display position (0-3 quarter, POSITION_WHOLE, -1 empty) and the presenter shown.
extern std::atomic<int> present_pos[SESSION_SLOT_COUNT];
extern char client_username[SESSION_SLOT_COUNT][SLOT_NAME_LEN];
extern char client_userip[SESSION_SLOT_COUNT][SLOT_IP_LEN];
// 1 while one presenter is shown on the whole screen. Main thread (commands that place presenters); the
// input threads read it to send keys and the pointer to that presenter.
extern std::atomic<int> full_display;

void presenter_table_alloc();
// Index of the first presenter whose state is "Playing" in any letter case, or -1.
int who_is_playing();
// Index of the presenter with exactly this login name and address, or -1.
int getuserID(const char *name, const char *ip);
// The session slot shown full screen now (the last whose position is POSITION_WHOLE), or -1. Read by the input threads
// without a lock: a slot moved meanwhile is seen on their next look.
int full_screen_slot();

#endif

// The presenter table: the receiver's copy of the daemon's list of presenters, six to a page on the
// information screen.
#ifndef PRESENTERS_H
#define PRESENTERS_H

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
    int32_t position;               // 0-3 a quarter, 4 full screen
};

#endif

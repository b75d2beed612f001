/*
 * Stores the presenter list and the session slots, and searches them by linear scan. The searches
 * over the list need presenter_table_alloc to have run, since they use gpj_user unchecked.
 */
#include "presenters.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

user_entry *gpj_user;
std::atomic<int> NOofUsers{0};
int user_count;
std::atomic<int> page_no{0};
std::atomic<int> Focus_no{0};
std::atomic<int> present_pos[SESSION_SLOT_COUNT] = {{-1}, {-1}, {-1}, {-1}};
std::atomic<int> full_display{0};
char client_username[SESSION_SLOT_COUNT][SLOT_NAME_LEN];
char client_userip[SESSION_SLOT_COUNT][SLOT_IP_LEN];

void presenter_table_alloc() {
    // Zeroed records have an empty `ip`, so a new table already reads as an empty list. A second
    // call keeps the existing table.
    if (!gpj_user) gpj_user = static_cast<user_entry *>(std::calloc(USER_MAX, sizeof(user_entry)));
}

int who_is_playing() {
    for (int i = 0; i < USER_MAX && gpj_user[i].ip[0] != '\0'; ++i)
        if (strcasecmp(gpj_user[i].state, "Playing") == 0) return i;
    return -1;
}

int full_screen_slot() {
    int found = -1;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        if (present_pos[i] == POSITION_WHOLE) found = i;
    return found;
}

int getuserID(const char *name, const char *ip) {
    // Bounded by the count, not by the empty `ip`.
    for (int i = 0; i < NOofUsers && i < USER_MAX; ++i)
        if (std::strcmp(gpj_user[i].login_name, name) == 0 && std::strcmp(gpj_user[i].ip, ip) == 0) return i;
    return -1;
}

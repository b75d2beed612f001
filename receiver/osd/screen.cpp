/*
 * Turns a screen's name into its two flags and its planes through one table, kScreens. screen_set
 * writes the flags alone, while screen_show switches the planes first and then writes them under
 * osd_mutex. Flag writes are atomic on one shared word, so they need no lock.
 */
#include "screen.h"

#include "mutex_lock.h"
#include "osd_screens.h"
#include "wmtapi.h"

#include <atomic>

namespace {

// The two flags in one word.
enum { OSD_ENABLED_BIT = 1, SHOWVNC_BIT = 2 };
std::atomic<int> screen_flags{OSD_ENABLED_BIT}; // the information screen at start

// Outside the flag values 0 and 1, so with_bit can tell "leave alone" from "clear".
enum { KEPT = -1 };

const struct screen_row {
    screen_shown screen;
    int osd_enabled, showvnc; // 0, 1 or KEPT
    void (*planes)();
} kScreens[] = {
    // screen                 osd_enabled  showvnc  planes
    {SCREEN_INFORMATION,      1,           0,       screen_show_info_planes},
    {SCREEN_PRESENTERS,       0,           1,       screen_show_video_plane},
    {SCREEN_OWN,              0,           KEPT,    screen_show_fill_planes},
    {SCREEN_PICTURES,         0,           KEPT,    screen_show_video_plane},
    {SCREEN_INFORMATION_BACK, 1,           KEPT,    screen_show_info_planes},
};
// Counts on SCREEN_INFORMATION_BACK being the last enumerator; a screen added after it needs this
// line changed too.
static_assert(sizeof kScreens / sizeof kScreens[0] == SCREEN_INFORMATION_BACK + 1, "one row per screen");

const screen_row &row_of(screen_shown s) {
    for (const screen_row &r : kScreens)
        if (r.screen == s) return r;
    return kScreens[0]; // not reached: every screen has its row
}

// With word 3, clearing OSD_ENABLED_BIT gives 2; KEPT returns 3 unchanged.
int with_bit(int word, int bit, int value) {
    if (value == KEPT) return word;
    return value ? (word | bit) : (word & ~bit);
}

// Both flags in one atomic step; a flag the row keeps keeps whatever another thread wrote last.
void write_flags(const screen_row &r) {
    int word = screen_flags.load();
    int next;
    do {
        // Recomputed on each try, because a failed exchange loads the current flags into `word`.
        next = with_bit(with_bit(word, OSD_ENABLED_BIT, r.osd_enabled), SHOWVNC_BIT, r.showvnc);
    } while (!screen_flags.compare_exchange_weak(word, next));
}

} // namespace

visible_screen_t visible_screen() {
    int word = screen_flags.load();
    return visible_screen_t{(word & OSD_ENABLED_BIT) ? 1 : 0, (word & SHOWVNC_BIT) ? 1 : 0};
}

void screen_set(screen_shown s) { write_flags(row_of(s)); }

void screen_show(screen_shown s) {
    // Held over both steps, so no draw under osd_mutex can switch the planes between them.
    MutexLock lock(osd_mutex);
    const screen_row &r = row_of(s);
    r.planes();
    write_flags(r);
}

void show_information_screen() {
    // Done without osd_mutex, which the drawing calls take themselves.
    screen_set(SCREEN_INFORMATION);
    draw_info_and_users();
}

void screen_presenter_opened() { screen_flags.fetch_or(SHOWVNC_BIT); }

void screen_show_info_planes() {
    wmt_vpp_govw_set_vpu_visible(0);
    wmt_vpp_govw_set_ge_visible(1);
}

void screen_show_fill_planes() {
    wmt_vpp_govw_set_ge_visible(1);
    wmt_vpp_govw_set_vpu_visible(0);
}

void screen_show_video_plane() {
    wmt_vpp_govw_set_ge_visible(0);
    wmt_vpp_govw_set_vpu_visible(1);
}

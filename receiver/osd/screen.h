// What the screen shows: the one writer of the two flags that say which screen is visible (osd_enabled,
// showvnc, state.h), and of which of the two planes the mixer shows. The screens themselves are drawn by
// osd_screens.h; callers set the flags where their step says, before or after drawing.
//
// Main thread, except screen_set from the remote-control thread's MENU key. The flags are atomic and read
// anywhere without a lock; each call writes its flags back to back, showvnc first.
#ifndef SCREEN_H
#define SCREEN_H

enum screen_shown {
    SCREEN_INFORMATION, // the information screen: osd_enabled 1, showvnc 0
    SCREEN_PRESENTERS,  // the presenters' video: osd_enabled 0, showvnc 1
    SCREEN_OWN,         // a screen of the receiver's own (black, broadcast, USB pictures): osd_enabled 0, showvnc kept
};
void screen_set(screen_shown s);

// The information screen with the presenter list becomes the visible screen: the flags, then the screen drawn
// (draw_info_and_users).
void show_information_screen();

// A presenter's session has started: its video is the screen once the information screen gives way
// (showvnc 1, osd_enabled kept).
void screen_presenter_opened();
// The information screen is back after USB picture mode, the video flag kept (osd_enabled 1).
void screen_information_back();

// The planes: the graphics plane with the video hidden first (the information screen), the graphics plane
// shown first (fills, which cover the video at once), the video plane.
void screen_show_info_planes();
void screen_show_fill_planes();
void screen_show_video_plane();

#endif

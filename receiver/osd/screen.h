// What the screen shows: the one writer of the two flags that say which screen is visible (osd_enabled,
// showvnc), and of which of the two planes the mixer shows. The screens themselves are drawn by
// osd_screens.h, whose draw_osd shows the planes of what it drew.
//
// Both flags are one word: a call writes them at once and visible_screen reads them at once, so no thread
// sees the flags of two different screens. They are read anywhere without a lock. Main thread, except the
// remote-control thread's MENU key (screen_set, screen_show).
#ifndef SCREEN_H
#define SCREEN_H

// The two flags, read together.
struct visible_screen_t {
    int osd_enabled; // 1: the information screen with the presenter list is the visible screen
    int showvnc;     // 1: a presenter's picture (the video plane) is the visible screen
};
visible_screen_t visible_screen();
inline int osd_enabled() { return visible_screen().osd_enabled; }
inline int showvnc() { return visible_screen().showvnc; }

// The screens, each with its flags and its planes.
enum screen_shown {
    SCREEN_INFORMATION,      // the information screen: osd_enabled 1, showvnc 0; the graphics plane
    SCREEN_PRESENTERS,       // the presenters' video: osd_enabled 0, showvnc 1; the video plane
    SCREEN_OWN,              // a fill of the receiver's own (black): osd_enabled 0, showvnc kept; the graphics plane
    SCREEN_PICTURES,         // pictures of the receiver's own on the video plane (USB pictures, broadcast):
                             // osd_enabled 0, showvnc kept; the video plane
    SCREEN_INFORMATION_BACK, // the information screen after USB picture mode: osd_enabled 1, showvnc kept;
                             // the graphics plane
};

// The flags of `s` alone, for a step that draws the screen itself (draw_osd shows its planes), before or after
// the drawing as the step has it.
void screen_set(screen_shown s);
// The planes of `s`, then its flags, under osd_mutex: a screen that shows with nothing drawn (the video, the
// cleared pictures plane), or one drawn after its planes are shown.
void screen_show(screen_shown s);

// The information screen with the presenter list becomes the visible screen: the flags, then the screen drawn
// (draw_info_and_users).
void show_information_screen();

// A presenter's session has started: its video is the screen once the information screen gives way
// (showvnc 1, osd_enabled kept, the planes as they are).
void screen_presenter_opened();

// The planes alone, for draw_osd (under osd_mutex) and for the steps that switch the planes with the screen
// flags as they are (the start-up's output, the test picture, shut-down): the graphics plane with the video
// hidden first (the information screen), the graphics plane shown first (fills, which cover the video at
// once), the video plane.
void screen_show_info_planes();
void screen_show_fill_planes();
void screen_show_video_plane();

#endif

// The screens the receiver draws on its graphics plane: the information screen, the presenter list,
// full-screen colour fills and message boxes, and which of the two planes (graphics or video) shows.
//
// Each screen call holds osd_mutex for its whole run, so screens drawn by the main thread and by the
// remote-control thread never interleave. Callers that hold decode_mutex take it before.
#ifndef OSD_SCREENS_H
#define OSD_SCREENS_H

#include "ge_layer.h"
#include "presenters.h"

#include <atomic>
#include <pthread.h>

struct jdec_t; // the display layer's context (nd.h)
#include <stdint.h>

#define OSD_TEXT_LEN 20
#define OSD_SSID_LEN 64
#define OSD_PAGE_ROWS USERS_PER_PAGE
#define OSD_MORE_FOCUS 6 // the focus index of the "more" entry

// Modes of draw_osd.
enum {
    OSD_MODE_VIDEO = 0, // show the video plane
    OSD_MODE_INFO = 1,  // the information screen
    OSD_MODE_BLACK = 2, // fills: 2 black, 3 white, 4 red, 5 green, 6 blue
    OSD_MODE_WHITE = 3,
    OSD_MODE_RED = 4,
    OSD_MODE_GREEN = 5,
    OSD_MODE_BLUE = 6,
    OSD_MODE_INFO_START = 9, // the information screen at start-up
};

// The information the daemon sends for the information screen.
struct osd_info_t {
    char ip[OSD_TEXT_LEN];
    char fixed_ip[OSD_TEXT_LEN];   // second address line, a fixed private address
    char code[OSD_TEXT_LEN];       // drawn large unless hidden or in administrator mode
    char ssid[OSD_SSID_LEN];       // wireless network name; shortened in place to its column
    int32_t code_hidden;
    int32_t admin;                 // 1: administrator background, no code
    std::atomic<int32_t> shown;    // 1 while the information screen is drawn, 0 after a fill; the main
                                   // thread also clears it outside osd_mutex
    char info_text[OSD_TEXT_LEN];
    int32_t info_flag;
    char info_flag_text[OSD_TEXT_LEN];
    int32_t started;
    int32_t info_value;
};

// The information screen's state: its texts are written by the main thread under osd_mutex (read by the
// screens, drawn by the main and the remote-control threads); `shown` as it says; `started` at start-up.
extern osd_info_t _osdinfo;
// The daemon's texts and settings of `from` (all but `shown` and `started`) into `to`.
void osd_info_copy(osd_info_t *to, const osd_info_t &from);
extern pthread_mutex_t osd_mutex;

// Where a screen of an output code is laid out: the output size its fills cover and the origin of its
// 800 x 600 frame. Codes outside 0-4 are laid out like code 3.
struct osd_frame {
    int w, h, x0, y0;
};
osd_frame osd_frame_of(int code);

void init_ge(int on, int code, jdec_t *ctx);
void change_resolution(jdec_t *ctx, int code, int reinit);
void draw_osd(jdec_t *ctx, int code, int mode, osd_info_t *info);
void draw_user(jdec_t *ctx, user_entry *users, int focus, int count, int code, int page);
void draw_text(const char *text, int x, int y, int font);
void clear_osdback(int x, int y, int w, int h);

// The information screen with the presenter list (the process's table, page and focus) at the current
// output code: draw_osd mode 1, then draw_user.
void draw_info_and_users();

// Where the message box of an output code stands; false, and nothing set, for a code outside 0-4.
bool message_box_place(int code, int *bx, int *by);
// The message box at (bx, by) in its two steps: its teal background, and a line of text on it.
void clear_message_box(int bx, int by);
void draw_message_text(int bx, int by, const char *text);

// A one-line message in a teal box placed for the output code.
void show_message(int code, const char *text);
// The same box at the top left, whatever the code (the audio and VGA test prompts).
void show_message_at_origin(const char *text);

#endif

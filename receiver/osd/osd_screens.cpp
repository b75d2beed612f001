/*
 * Draws the receiver's own screens on the graphics layer: the information screen, plain fills, the
 * presenter list and message boxes. init_ge creates and removes the layer, and change_resolution
 * adapts it to an output code. Positions come from the code's row in the resolution table, and a
 * finished drawing is flipped before the planes are switched to show it. The drawing entry points
 * take osd_mutex themselves, so their callers must not hold it; init_ge takes no lock, because
 * change_resolution calls it with the mutex held.
 */
#include "osd_screens.h"

#include "bounded_text.h"
#include "box_root.h"
#include "mutex_lock.h"
#include "nd.h"
#include "resolution.h"
#include "screen.h"
#include "output_change.h"
#include "wmtapi.h"

#include <cstdio>
#include <cstring>

osd_info_t _osdinfo;

// Leaves out `shown`, which draw_info_screen and draw_fill set on the structure they are given.
void osd_info_copy(osd_info_t *to, const osd_info_t &from) {
    copy_text(to->ip, from.ip);
    copy_text(to->fixed_ip, from.fixed_ip);
    copy_text(to->code, from.code);
    copy_text(to->ssid, from.ssid);
    to->code_hidden = from.code_hidden;
    to->admin = from.admin;
    copy_text(to->info_text, from.info_text);
    to->info_flag = from.info_flag;
    copy_text(to->info_flag_text, from.info_flag_text);
    to->info_value = from.info_value;
}
// draw_text and clear_osdback get no context and draw on this layer, so it has to be reset
// whenever the layer is destroyed.
static ge_layer *osd_info; // the layer the last screen call used
pthread_mutex_t osd_mutex = PTHREAD_MUTEX_INITIALIZER;

static_assert(sizeof(_osdinfo.ssid) >= GE_SHORT_TEXT_SIZE, "the network name is shortened in place");
static_assert(sizeof(user_entry{}.disp_name) >= GE_SHORT_TEXT_SIZE, "presenter names are shortened in place");

namespace {

// The row whose layout a code's screens take: codes outside the table are laid out like code 3.
const resolution_row &layout_row(int code) {
    // The fallback is dereferenced unchecked, so code 3 must stay in the table.
    const resolution_row *row = resolution_row_of(code);
    return row ? *row : *resolution_row_of(3);
}
const int kMessageW = 500, kMessageH = 40;
const int kMessageFont = 3;

// The fill colour of each fill mode; -1 fills nothing.
int fill_colour(int mode) {
    switch (mode) {
    case OSD_MODE_BLACK: return GE_BLACK;
    case OSD_MODE_WHITE: return GE_WHITE;
    case OSD_MODE_RED: return GE_RED;
    case OSD_MODE_GREEN: return GE_GREEN;
    case OSD_MODE_BLUE: return GE_BLUE;
    default: return -1;
    }
}

// Layout of the information screen and the presenter list, relative to the frame origin.
const int kCodeX = 615, kCodeY = 85;
const int kTextX = 100, kSsidY = 445, kFixedIpY = 506, kIpY = 562;
const int kSsidWidth = 150;
const int kPanelX = 355, kPanelY = 449, kPanelW = 377, kPanelH = 135;
// A bar is one pixel higher than the step, so neighbouring bars overlap and leave no gap. Row 2
// starts at 449 + 2 * 19 = 487.
const int kRowX = 365, kRowW = 330, kRowH = 20, kRowStep = 19;
const int kNameX = 375, kIpColumnX = 540, kTextBaseline = 463, kNameWidth = 200;
const int kMoreX = 365, kMoreY = 566, kMoreW = 60, kMoreH = 15, kMoreTextY = 578;
const int kListFont = 2;

// Makes the context's layer the one the screens draw on; null while the OSD has no layer.
ge_layer *use_layer(jdec_t *ctx) {
    osd_info = ctx->osd_layer;
    return osd_info;
}

// The picture names are relative to the working directory. If the picture cannot be loaded, the
// white fill beneath it remains as the background.
void draw_background(ge_layer *layer, const osd_frame &f, const osd_info_t *info) {
    IDirectFBSurface *image = nullptr;
    if (ge_layer_load_image(layer, info->admin == 1 ? "background_admin.jpg" : "background.jpg", &image) == 0) {
        ge_layer_blit_image(layer, image, f.x0, f.y0);
        ge_layer_free_image(layer, image);
    }
}

// `shown` is set and the planes are switched even without a layer. The white fill covers the whole
// output from (0, 0), while picture and texts start at the frame origin, so an output larger than
// the frame gets a white border.
void draw_info_screen(jdec_t *ctx, int code, osd_info_t *info) {
    info->shown = 1;
    ge_layer *layer = use_layer(ctx);
    if (layer) {
        osd_frame f = osd_frame_of(code);
        ge_set_osdback(layer, 0, 0, f.w, f.h, GE_WHITE);
        draw_background(layer, f, info);
        if (info->admin != 1 && info->code_hidden != 1)
            ge_draw_text(layer, info->code, f.x0 + kCodeX, f.y0 + kCodeY, 0, GE_TEXT_BLACK, 0);
        // The width limit shortens info->ssid itself, so the caller's structure holds the short
        // name from then on.
        ge_draw_text(layer, info->ssid, f.x0 + kTextX, f.y0 + kSsidY, 1, GE_TEXT_BLACK, kSsidWidth);
        ge_draw_text(layer, info->fixed_ip, f.x0 + kTextX, f.y0 + kFixedIpY, 1, GE_TEXT_BLACK, 0);
        ge_draw_text(layer, info->ip, f.x0 + kTextX, f.y0 + kIpY, 1, GE_TEXT_BLACK, 0);
        ge_layer_update(layer);
    }
    screen_show_info_planes();
}

// A mode without a fill colour still clears `shown`, flips the back buffer as it stands and
// switches the planes.
void draw_fill(jdec_t *ctx, int code, int mode, osd_info_t *info) {
    info->shown = 0;
    ge_layer *layer = use_layer(ctx);
    if (layer) {
        osd_frame f = osd_frame_of(code);
        int colour = fill_colour(mode);
        if (colour >= 0) ge_set_osdback(layer, 0, 0, f.w, f.h, colour);
        ge_layer_update(layer);
    }
    screen_show_fill_planes();
}

} // namespace

osd_frame osd_frame_of(int code) {
    const resolution_row &row = layout_row(code);
    return osd_frame{(int)row.size.w, (int)row.size.h, row.frame_x0, row.frame_y0};
}

// Switching off destroys the layer and clears both pointers to it, so later screen calls draw
// nothing. Switching on overwrites ctx->osd_layer, so an existing layer has to be switched off
// first. A code outside the table starts DirectFB at 1280x1024.
void init_ge(int on, int code, jdec_t *ctx) {
    if (!on) {
        osd_info = ctx->osd_layer;
        if (osd_info) ge_layer_exit(osd_info);
        osd_info = ctx->osd_layer = nullptr;
        return;
    }
    const resolution_row *row = resolution_row_of(code);
    bool large = row && row->own_mode;
    // argv below points into this string, so it must live until ge_layer_init returns.
    std::string options = box_command(std::string("--dfb:mode=") + (row ? row->dfb_mode : "1280x1024") +
                                      ",depth=32,log-file=/tmp/aaa");
    const char *argv[] = {"general", options.c_str(), large ? "1" : "0", row ? row->layer_arg : "0", nullptr};
    ge_layer *layer = ge_layer_init(4, const_cast<char **>(argv));
    if (!layer) {
        printf("*E* [%s]: no graphics layer, the screens draw nothing\n", "init_ge");
        ctx->osd_layer = nullptr;
        return;
    }
    // From here on ge_layer_set_mode only takes the surface anew and no longer configures the
    // layer, whatever size the cursor or change_resolution passes.
    layer->fixed_size = 0;
    ctx->osd_layer = layer;
}

// With reinit the layer is destroyed and built again for the code; without it the existing one is
// kept. Both ways end with a fresh surface, if the code has a size, and with new fonts. The screen
// is left cleared, so the caller has to draw again.
void change_resolution(jdec_t *ctx, int code, int reinit) {
    MutexLock lock(osd_mutex);
    osd_info = ctx->osd_layer;
    if (reinit) {
        init_ge(0, code, ctx);
        init_ge(1, code, ctx);
        osd_info = ctx->osd_layer;
    }
    if (!osd_info) return;
    output_size size;
    if (resolution_size(code, &size)) ge_layer_set_mode(osd_info, (int)size.w, (int)size.h, 32);
    ge_reinit_front(osd_info);
}

// The video mode only switches planes: it leaves the layer's picture and info->shown as they were.
void draw_osd(jdec_t *ctx, int code, int mode, osd_info_t *info) {
    MutexLock lock(osd_mutex);
    if (mode == OSD_MODE_INFO || mode == OSD_MODE_INFO_START)
        draw_info_screen(ctx, code, info);
    else if (mode == OSD_MODE_VIDEO)
        screen_show_video_plane();
    else
        draw_fill(ctx, code, mode, info);
}

// Draws one page of the list over whatever screen is already there. With no users just the empty
// panel appears. `focus` is a row within the page, not an index into users.
void draw_user(jdec_t *ctx, user_entry *users, int focus, int count, int code, int page) {
    MutexLock lock(osd_mutex);
    ge_layer *layer = use_layer(ctx);
    if (!layer) return;
    osd_frame f = osd_frame_of(code);
    ge_set_osdback(layer, f.x0 + kPanelX, f.y0 + kPanelY, kPanelW, kPanelH, GE_TEAL);
    if (count > 0) {
        // The end is the page's end or count, whichever is smaller. If a page held 6 rows, page 1
        // of 8 users would run from 6 to 7 and fill rows 0 and 1. The USER_MAX test keeps the
        // index inside the array should count exceed it.
        int last = page * OSD_PAGE_ROWS + OSD_PAGE_ROWS < count ? page * OSD_PAGE_ROWS + OSD_PAGE_ROWS : count;
        for (int i = page > 0 ? page * OSD_PAGE_ROWS : 0; i < last && i < USER_MAX; ++i) {
            int r = i % OSD_PAGE_ROWS;
            // The focus colour wins over the playing colour, so a focused presenter who is playing
            // shows yellow.
            int bar = r == focus ? GE_YELLOW : std::strcmp(users[i].state, "Playing") == 0 ? GE_ORANGE : GE_TEAL;
            ge_set_osdback(layer, f.x0 + kRowX, f.y0 + kPanelY + kRowStep * r, kRowW, kRowH, bar);
            int baseline = f.y0 + kTextBaseline + kRowStep * r;
            ge_draw_text(layer, users[i].disp_name, f.x0 + kNameX, baseline, kListFont, GE_TEXT_BLACK, kNameWidth);
            ge_draw_text(layer, users[i].ip, f.x0 + kIpColumnX, baseline, kListFont, GE_TEXT_BLACK, 0);
        }
        if (count > OSD_PAGE_ROWS) {
            ge_set_osdback(layer, f.x0 + kMoreX, f.y0 + kMoreY, kMoreW, kMoreH,
                           focus == OSD_MORE_FOCUS ? GE_YELLOW : GE_TEAL);
            // An array and not a literal, because ge_draw_text takes writable text.
            char more[] = "more";
            ge_draw_text(layer, more, f.x0 + kNameX, f.y0 + kMoreTextY, kListFont, GE_TEXT_BLACK, 0);
        }
    }
    ge_layer_update(layer);
}

void draw_text(const char *text, int x, int y, int font) {
    MutexLock lock(osd_mutex);
    if (!osd_info) return;
    // ge_draw_text wants a writable buffer, so the constant text is copied; beyond 255 bytes it is
    // cut.
    char line[256];
    std::snprintf(line, sizeof line, "%s", text);
    ge_draw_text(osd_info, line, x, y, font, GE_TEXT_BLACK, 0);
    ge_layer_update(osd_info);
}

void clear_osdback(int x, int y, int w, int h) {
    MutexLock lock(osd_mutex);
    if (!osd_info) return;
    ge_set_osdback(osd_info, x, y, w, h, GE_TEAL);
    ge_layer_update(osd_info);
}

// The information screen comes first: it repaints the whole output and would wipe out the list.
void draw_info_and_users() {
    draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
    draw_user(&jdec, gpj_user, Focus_no, NOofUsers, resolution, page_no);
}

// For a code outside the table the outputs stay untouched and the result is false, unlike
// show_message, which falls back to the layout of code 3.
bool message_box_place(int code, int *bx, int *by) {
    const resolution_row *row = resolution_row_of(code);
    if (!row) return false;
    *bx = row->box_x;
    *by = row->box_y;
    return true;
}

void clear_message_box(int bx, int by) { clear_osdback(bx, by, kMessageW, kMessageH); }

// The text starts 25 pixels in with its baseline 30 down in the 40-pixel box: a box at (100, 200)
// puts it at (125, 230).
void draw_message_text(int bx, int by, const char *text) { draw_text(text, bx + 25, by + 30, kMessageFont); }

// Clearing first removes the previous message, since text is drawn over what the back buffer
// holds.
static void message_box(int bx, int by, const char *text) {
    clear_message_box(bx, by);
    draw_message_text(bx, by, text);
}

void show_message(int code, const char *text) {
    const resolution_row &row = layout_row(code);
    message_box(row.box_x, row.box_y, text);
}

void show_message_at_origin(const char *text) { message_box(0, 0, text); }

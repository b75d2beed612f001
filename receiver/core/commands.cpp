// What the receiver does with each message of the daemon. All handlers run on the main thread, inside
// handle_read_sock, one message at a time.
#include "commands.h"

#include "bounded_text.h"
#include "box_root.h"
#include "markers.h"
#include "mutex_lock.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "presenters.h"
#include "protocol.h"
#include "resolution.h"
#include "screen.h"
#include "still_picture.h"
#include "vnc_ext.h"
#include "vnc_session.h"
#include "vnc_update.h"
#include "wmtapi.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

int Contrast = 128, Brightness = 0, Saturation = 128, Hue = 0;
char tmp_SSID[OSD_SSID_LEN];
char Channel[5] = "11";
char Encryption[20] = "None";
int admin_mode = 1;
pending_activation _pvcb;
std::atomic<int> screen_inited{0};

namespace {

char tmp_IP[OSD_TEXT_LEN] = "0.0.0.0"; // the address shown when the information screen was last redrawn

int number(const char *field) { return (int)strtol(field, nullptr, 10); }

void store_network_name(osd_info_t &info, const char *f) {
    std::memset(info.ssid, 0, sizeof info.ssid);
    std::memset(tmp_SSID, 0, sizeof tmp_SSID);
    copy_text(info.ssid, f);
    copy_text(tmp_SSID, f);
}

void store_admin_mode(osd_info_t &info, const char *f) {
    admin_mode = number(f);
    info.admin = admin_mode;
    if (admin_mode == 1) std::memset(info.code, 0, sizeof info.code);
}

// The information reply's fields, one row each in the reply's order: how each is stored, as soon as it arrives
// (the screen's texts into `info`). A row with a condition is in the reply only when the fields stored before
// it say so.
struct info_field {
    void (*store)(osd_info_t &info, const char *field);
    bool (*present)(const osd_info_t &info); // null: always
};

// clang-format off
const info_field kInfoFields[] = {
    // store                                                                                 present
    {[](osd_info_t &, const char *f) { Contrast = number(f); },                              nullptr},
    {[](osd_info_t &, const char *f) { Brightness = number(f); },                            nullptr},
    {[](osd_info_t &, const char *f) { Saturation = number(f); },                            nullptr},
    {[](osd_info_t &, const char *f) { Hue = number(f); },                                   nullptr},
    {store_network_name,                                                                     nullptr},
    {[](osd_info_t &, const char *f) { copy_text(Channel, number(f) == 0 ? "" : f); },      nullptr},
    {[](osd_info_t &, const char *f) {
        copy_text(Encryption, number(f) == 1 ? "WEP" : number(f) == 2 ? "WPA" : "None"); }, nullptr},
    {[](osd_info_t &i, const char *f) { copy_text(i.ip, f); },                               nullptr},
    {[](osd_info_t &i, const char *f) { i.code_hidden = number(f); },                        nullptr},
    {[](osd_info_t &i, const char *f) { copy_text(i.code, f); },                             nullptr},
    {store_admin_mode,                                                                       nullptr},
    {[](osd_info_t &i, const char *f) { copy_text(i.info_text, f); },                        nullptr},
    {[](osd_info_t &i, const char *f) { i.info_flag = number(f); },                          nullptr},
    {[](osd_info_t &i, const char *f) { copy_text(i.info_flag_text, f); },
                                                              [](const osd_info_t &i) { return i.info_flag == 1; }},
    {[](osd_info_t &i, const char *f) { i.info_value = number(f); },                         nullptr},
};
// clang-format on
static_assert(sizeof kInfoFields / sizeof kInfoFields[0] == 15, "the reply's fourteen fields and the optional one");

// The information reply's fields, stored as each arrives; false when one never came.
bool store_info_fields(MessageReader &fields, osd_info_t &info) {
    for (const info_field &row : kInfoFields) {
        if (row.present && !row.present(info)) continue;
        const char *f = fields.next_info_field();
        if (!f) return false;
        row.store(info, f);
    }
    return true;
}

int on_getinfo(MessageReader &fields) {
    fprintf(stderr, "get a GETINFO reply from daemon : %s\n", message_text());
    // The remote-control thread draws the screen's texts under osd_mutex: they are read into a copy (more of
    // the reply may have to be read for them) and put in place under the lock.
    osd_info_t info{};
    {
        MutexLock lock(osd_mutex); // the network name is shortened in place by whoever draws it
        osd_info_copy(&info, _osdinfo);
    }
    bool complete = store_info_fields(fields, info);
    if (complete) copy_text(info.fixed_ip, FIXED_IP_TEXT);
    {
        MutexLock lock(osd_mutex);
        osd_info_copy(&_osdinfo, info);
    }
    if (!complete) return -1;
    if (osd_enabled() == 1) {
        draw_info_and_users();
        copy_text(tmp_IP, _osdinfo.ip);
    }
    if (screen_inited == 0) screen_inited = 1;
    return 0;
}

// A list ends at a field that begins with 0x1A where a name or a fourth field is due (or when the daemon
// has gone); the other fields are taken as they come.
bool ends_list(const char *field, int k) { return !field || ((k == 0 || k == 3) && field[0] == '\x1a'); }

// A list as it arrives, put in place of the table once read whole: reading it may wait on the daemon, and the
// remote-control thread draws the table's names (shortening them in place) under osd_mutex meanwhile.
user_entry incoming[USER_MAX];

// Reads the records of a presenter list up to its terminating field, storing them in `incoming` when `take`.
// Each field is copied as it arrives: reading on for a later field refills the buffer the earlier ones were in.
void read_list(MessageReader &fields, bool take) {
    for (;;) {
        std::string f[4];
        for (int k = 0; k < 4; ++k) {
            const char *field = fields.next_list_field();
            if (ends_list(field, k)) return;
            f[k] = field;
        }
        if (!take || user_count >= USER_MAX) continue; // a longer list than the table: the rest is dropped
        user_entry &u = incoming[user_count];
        copy_text(u.disp_name, f[0].c_str());
        copy_text(u.login_name, f[0].c_str());
        copy_text(u.ip, f[1].c_str());
        copy_text(u.state, f[2].c_str());
        copy_text(u.extra, f[3].c_str());
        for (const std::string &text : f) fprintf(stderr, "p = \"%s\"\n", text.c_str());
        ++user_count;
    }
}

// The first page shown must hold a presenter, and the focus a row of it.
void fix_page_and_focus(int n) {
    while (page_no > 0 && page_no * USERS_PER_PAGE + 1 > n) {
        page_no = page_no - 1;
        Focus_no = 0;
    }
    if (Focus_no != 0 && Focus_no != OSD_MORE_FOCUS && Focus_no + 1 + page_no * USERS_PER_PAGE > n)
        Focus_no = n % USERS_PER_PAGE - 1;
}

int on_getusers(MessageReader &fields) {
    fprintf(stderr, "get a GETUSERS reply\n");
    const char *status = fields.next_list_field();
    if (!ends_list(status, 0)) {
        bool take = std::strstr(status, "000") != nullptr;
        if (take) {
            user_count = 0;
            std::memset(incoming, 0, sizeof incoming);
        }
        read_list(fields, take);
        if (take) {
            MutexLock lock(osd_mutex);
            std::memcpy(gpj_user, incoming, sizeof incoming);
        }
    }
    // Text after the list is a further message, handled once the list is in force: it may name a presenter
    // of this very list. Line feeds alone are no message.
    char *rest = fields.rest();
    bool further = rest[std::strspn(rest, "\n")] != '\0' && strcasecmp(rest, "GETUSERS") != 0;
    int n = user_count;
    fix_page_and_focus(n);
    if (osd_enabled() == 1) {
        if (box_exists(MARKER_KICK_ALL) && tmp_osd == 1) {
            draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
            tmp_osd = 0;
        }
        draw_user(&jdec, gpj_user, Focus_no, n, resolution, page_no);
    }
    NOofUsers = n;
    if (n == 0) unlink(box_path(MARKER_VIDEO_OUT).c_str());
    if (!further) return 0;
    fprintf(stderr, "%d not finished, p2= %s\n", 1227, rest);
    MessageReader next_message(rest);
    return handle_message(next_message);
}

// The slot showing this presenter (the last such), or -1.
int slot_of_presenter(const user_entry &u) {
    int found = -1;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        if (std::strcmp(client_username[i], u.login_name) == 0 && std::strcmp(client_userip[i], u.ip) == 0)
            found = i;
    return found;
}

// The quarter of a position code "P1" to "P4" (0-3), POSITION_WHOLE for "P", -1 for any other code; in any
// letter case.
int position_of(const char *code) {
    if (toupper((unsigned char)code[0]) != 'P') return -1;
    if (code[1] == '\0') return POSITION_WHOLE;
    if (code[1] >= '1' && code[1] <= '4' && code[2] == '\0') return code[1] - '1';
    return -1;
}

// Another code makes the presenter's session, if any (open, or waiting for its PC), full screen.
void make_open_session_full_screen(const user_entry &user) {
    int s = slot_of_presenter(user);
    if (s < 0) return;
    MutexLock lock(decode_mutex); // the session's thread places its rectangles by these
    present_pos[s] = POSITION_WHOLE;
    if (rfbClient *cl = session_in_slot(s)) set_session_position(cl, POSITION_WHOLE);
}

int on_actuser(MessageReader &fields) {
    const char *f[4];
    for (const char *&field : f) field = fields.next();
    const char *name = f[0] ? f[0] : "", *ip = f[1] ? f[1] : "", *code = f[2] ? f[2] : "";
    fprintf(stderr, "get a ACTUSER reply\n");
    fprintf(stderr, "ACTUSER %s", name);
    fprintf(stderr, "ip %s", ip);
    fprintf(stderr, "p1 %s\n", code);
    int u = getuserID(name, ip);
    if (u == -1) {
        send_msg(MSG_EXITERROR_ACTUSER, name, ip);
        return 0;
    }
    user_entry &user = gpj_user[u];
    int position = position_of(code);
    full_display = position == POSITION_WHOLE || position < 0;
    user.split = position >= 0 && position < POSITION_WHOLE;
    user.position = position < 0 ? POSITION_WHOLE : position;
    if (position < 0) make_open_session_full_screen(user);
    fprintf(stderr, "p2 %s\n", f[3] ? f[3] : "");
    copy_text(_pvcb.name, name);
    copy_text(_pvcb.ip, ip);
    _pvcb.state = position >= 0 ? PENDING_START : PENDING_MADE_FULL_SCREEN;
    return 0;
}

int on_closeuser(MessageReader &fields) {
    const char *name = fields.next(), *ip = fields.next();
    if (!name) name = "";
    if (!ip) ip = "";
    fprintf(stderr, "get a CLOSEUSER reply\n");
    int u = getuserID(name, ip);
    if (disp_userno == 1) send_msg(MSG_GETUSERS);
    if (u == -1) {
        send_msg(MSG_EXITERROR_CLOSEUSER, name, ip);
        return 0;
    }
    int s = slot_of_presenter(gpj_user[u]);
    if (s >= 0) stop_session(s);
    return 0;
}

// A number the message left out (its terminator where the number is due) reads as this: out of range for
// an output code and for a position.
const int kMissingNumber = -1;

int number_field(MessageReader &fields) {
    const char *f = fields.next();
    return f && f[0] != '\x1a' ? number(f) : kMissingNumber;
}

// A session's layout members follow its slot's move; with decode_mutex held. Into the whole screen, only a
// whole picture is shown.
void move_session(rfbClient *cl, int new_pos) {
    set_session_position(cl, new_pos);
    if (new_pos == POSITION_WHOLE) vnc_ext_of(cl)->need_full = 1;
}

// The slots at `old_pos` move to `new_pos`, with what the move shows.
void move_slots(int old_pos, int new_pos) {
    bool moved[SESSION_SLOT_COUNT] = {};
    // One hold of decode_mutex for the move and what it shows: a session's rectangle placed in between would
    // take the new layout without its picture (and a screen no longer shown scaled would drop its own).
    MutexLock lock(decode_mutex);
    // A missing position moves nothing: -1 would mark a slot holding a session as empty. A session still
    // waiting for its PC moves too: it opens where its slot is then.
    for (int i = 0; i < SESSION_SLOT_COUNT && old_pos != kMissingNumber && new_pos != kMissingNumber; ++i) {
        if (used_port[i] != 1 || present_pos[i] != old_pos) continue;
        present_pos[i] = new_pos;
        moved[i] = true;
        if (old_pos == POSITION_WHOLE) full_display = 0;
        else if (new_pos == POSITION_WHOLE) full_display = 1;
        if (rfbClient *cl = session_in_slot(i)) {
            if (old_pos == POSITION_WHOLE) keep_shown_picture(cl); // into the quarter at once, scaled
            move_session(cl, new_pos);
        }
        fprintf(stderr, "\n i %d present_pos[0] %d present_pos[1] %d present_pos[2] %d present_pos[3] %d\n", i,
                (int)present_pos[0], (int)present_pos[1], (int)present_pos[2], (int)present_pos[3]);
    }
    int osd = osd_enabled();
    if (full_display != 1 && osd != 1) {
        clear_video();
        request_whole_pictures(1);
    } else if (osd != 1) {
        // A screen shown scaled moves at once; one shown unscaled in a quarter until now has no picture of its
        // own: an ordinary VNC server sends only what changes, so its PC is asked for the whole of it.
        for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
            if (moved[i]) request_whole_picture(i, 0);
    }
}

int on_change_position(MessageReader &fields) {
    int old_pos = number_field(fields);
    int new_pos = number_field(fields);
    printf("\n new_pos %d org_pos %d\n", new_pos, old_pos);
    move_slots(old_pos, new_pos);
    send_msg(MSG_CHANGE_DISP_OK); // decode_mutex let go: a daemon slow to read must not hold up the sessions
    return 0;
}

// Black luma, neutral chroma: the current buffer shown black while the output changes.
void show_black_frame() {
    nd_show_black(&jdec);
}

// The video side of an output change, shown black: no session decodes while the size changes under it.
void change_video_output(int code) {
    MutexLock lock(decode_mutex);
    wmt_vpp_vpu_clr_fbdisp();
    wmt_vpp_vpu_clean_fb();
    if (const resolution_row *row = resolution_row_of(code)) {
        for (int times = row->own_mode ? 2 : 1; times > 0; --times) { // as the box always has
            nd_set_resolution(&jdec, row->size.w, row->size.h);
            nd_set_max_src_dim(&jdec, row->size.w, row->size.h);
        }
        resolution = code;
    }
    clear_screen(&jdec, ND_DISP_FB_NUM);
    show_black_frame();
}

int on_changeresol(MessageReader &fields) {
    int c = number_field(fields);
    printf("\n new_resol = %d\n", c);
    if (USB_B_MODE == 1) {
        output_change_waits(c);
        printf("\n just save but change after usb mode!");
        return 0;
    }
    draw_osd(&jdec, resolution, OSD_MODE_BLACK, &_osdinfo);
    change_video_output(c);
    // Told with decode_mutex let go: a daemon slow to read must not hold up the sessions' painting.
    if (box_exists(MARKER_BLACKOUT) && send_msg(MSG_BLACKOUT_SCRNCHG) == -1) {
        perror("BLACKOUT write 222222222222");
        first_time = 1;
    }
    draw_osd(&jdec, resolution, OSD_MODE_VIDEO, &_osdinfo);
    if (osd_enabled() == 1) draw_info_and_users();
    // Screens shown scaled fill the new output at once, the others are asked for; behind the information
    // screen too, so that the video is whole when it comes back.
    MutexLock lock(decode_mutex);
    request_whole_pictures(0);
    return 0;
}

int on_forcelogin(MessageReader &) {
    forcelogin = 1;
    printf("\n forcelogin %d \n", 1);
    return 0;
}

int on_echo(MessageReader &fields) {
    const char *field = fields.next();
    fprintf(stderr, "zelvnc get 106 %s\n", field ? field : "");
    send_msg(MSG_ECHO);
    return 0;
}

// The message words and what handles each, tried in this order.
const struct {
    const char *word;
    int (*handle)(MessageReader &fields);
} kMessageHandlers[] = {
    // word         handler
    {"ACTUSER",     on_actuser},
    {"CLOSEUSER",   on_closeuser},
    {"GETUSERS",    on_getusers},
    {"GETINFO",     on_getinfo},
    {"270",         on_change_position},
    {"FORCELOGIN",  on_forcelogin},
    {"106",         on_echo},
    {"CHANGERESOL", on_changeresol},
};
static_assert(sizeof kMessageHandlers / sizeof kMessageHandlers[0] == 8, "the daemon's eight message words");

} // namespace

int handle_message(MessageReader &fields) {
    char *word = fields.next();
    if (!word) return 1;
    for (const auto &h : kMessageHandlers)
        if (strcasecmp(word, h.word) == 0) return h.handle(fields);
    return 0;
}

namespace {

// The screen the failed start leaves: the information screen when no session is open, else the video.
void restore_screen_after_failed_start() {
    if (disp_userno == 0) {
        check_res_file();
        box_system("sh /bin/usb_device.sh &");
        show_information_screen();
    } else {
        screen_show(SCREEN_PRESENTERS);
    }
}

// Starts the session of the pending presenter in a free slot. A presenter that has left the list, or a
// fifth one while four sessions are open, gets no session: there is no record to take the layout from,
// or no slot to keep it in. Either way the daemon hears that the start failed. `reserved` is the slot
// taken for the session (-1 when none was), to be freed when the start failed.
bool start_pending_session(int *reserved) {
    int u = getuserID(_pvcb.name, _pvcb.ip);
    if (u == -1) return false;
    int slot = get_port();
    if (slot >= SESSION_SLOT_COUNT) return false;
    *reserved = slot;
    present_pos[slot] = gpj_user[u].position;
    return vnc_new(connection, gpj_user[u].split, gpj_user[u].position, _pvcb.name, _pvcb.ip, listenPort[slot]) == 0;
}

// A start that failed, at once or once its wait or set-up did: the screen made right, the slot freed, the
// daemon told.
void start_failed(int reserved, const char *name, const char *ip) {
    restore_screen_after_failed_start();
    printf("\n vnc_new fail!!!!");
    if (reserved >= 0) free_used_port(listenPort[reserved]);
    send_msg(MSG_EXITERROR_START, name, ip);
}

} // namespace

void activate_pending_presenter() {
    if (_pvcb.state == PENDING_MADE_FULL_SCREEN) {
        _pvcb.state = PENDING_NONE;
        return;
    }
    // A session closed just before ends first: its VNCEXIT comes before, and its slot is free for, this one.
    if (_pvcb.state != PENDING_START || screen_inited == 0 || session_ending()) return;
    _pvcb.state = PENDING_NONE;
    int reserved = -1;
    if (!start_pending_session(&reserved)) start_failed(reserved, _pvcb.name, _pvcb.ip);
}

void serve_session_events() {
    session_event ev;
    while (next_session_event(&ev)) {
        if (ev.kind == SESSION_FAILED) start_failed(ev.slot, ev.name, ev.ip);
        if (ev.kind == SESSION_OPENED && osd_enabled() == 1) screen_show(SCREEN_PRESENTERS);
    }
}

// What the receiver does with each message of the daemon. All handlers run on the main thread, inside
// handle_read_sock, one message at a time.
#include "commands.h"

#include "box_root.h"
#include "nd.h"
#include "osd_screens.h"
#include "presenters.h"
#include "protocol.h"
#include "state.h"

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
char tmp_IP[OSD_TEXT_LEN] = "0.0.0.0";

namespace {

template <size_t N> void copy_text(char (&dst)[N], const char *src) { snprintf(dst, N, "%s", src); }

int number(const char *field) { return (int)strtol(field, nullptr, 10); }

// The information reply's fields, stored as each arrives; false when one never came.
bool store_info_fields(MessageReader &fields) {
    const char *f;
    if (!(f = fields.next_info_field())) return false;
    Contrast = number(f);
    if (!(f = fields.next_info_field())) return false;
    Brightness = number(f);
    if (!(f = fields.next_info_field())) return false;
    Saturation = number(f);
    if (!(f = fields.next_info_field())) return false;
    Hue = number(f);
    if (!(f = fields.next_info_field())) return false;
    std::memset(_osdinfo.ssid, 0, sizeof _osdinfo.ssid);
    std::memset(tmp_SSID, 0, sizeof tmp_SSID);
    copy_text(_osdinfo.ssid, f);
    copy_text(tmp_SSID, f);
    if (!(f = fields.next_info_field())) return false;
    copy_text(Channel, number(f) == 0 ? "" : f);
    if (!(f = fields.next_info_field())) return false;
    copy_text(Encryption, number(f) == 1 ? "WEP" : number(f) == 2 ? "WPA" : "None");
    if (!(f = fields.next_info_field())) return false;
    copy_text(_osdinfo.ip, f);
    if (!(f = fields.next_info_field())) return false;
    _osdinfo.code_hidden = number(f);
    if (!(f = fields.next_info_field())) return false;
    copy_text(_osdinfo.code, f);
    if (!(f = fields.next_info_field())) return false;
    admin_mode = number(f);
    _osdinfo.admin = admin_mode;
    if (admin_mode == 1) std::memset(_osdinfo.code, 0, sizeof _osdinfo.code);
    if (!(f = fields.next_info_field())) return false;
    copy_text(_osdinfo.info_text, f);
    if (!(f = fields.next_info_field())) return false;
    _osdinfo.info_flag = number(f);
    if (_osdinfo.info_flag == 1) {
        if (!(f = fields.next_info_field())) return false;
        copy_text(_osdinfo.info_flag_text, f);
    }
    if (!(f = fields.next_info_field())) return false;
    _osdinfo.info_value = number(f);
    return true;
}

void show_information_screen() {
    draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
    draw_user(&jdec, gpj_user, Focus_no, NOofUsers, resolution, page_no);
}

int on_getinfo(MessageReader &fields) {
    fprintf(stderr, "get a GETINFO reply from daemon : %s\n", message_text());
    if (!store_info_fields(fields)) return -1;
    copy_text(_osdinfo.fixed_ip, FIXED_IP_TEXT);
    if (osd_enabled == 1) {
        show_information_screen();
        copy_text(tmp_IP, _osdinfo.ip);
    }
    if (screen_inited == 0) screen_inited = 1;
    return 0;
}

// A list ends at a field that begins with 0x1A where a name or a fourth field is due (or when the daemon
// has gone); the other fields are taken as they come.
bool ends_list(const char *field, int k) { return !field || ((k == 0 || k == 3) && field[0] == '\x1a'); }

// Reads the records of a presenter list up to its terminating field, storing them when `take`. Each field
// is copied as it arrives: reading on for a later field refills the buffer the earlier ones were in.
void read_list(MessageReader &fields, bool take) {
    for (;;) {
        std::string f[4];
        for (int k = 0; k < 4; ++k) {
            const char *field = fields.next_list_field();
            if (ends_list(field, k)) return;
            f[k] = field;
        }
        if (!take || user_count >= USER_MAX) continue; // a longer list than the table: the rest is dropped
        user_entry &u = gpj_user[user_count];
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
            std::memset(gpj_user, 0, USER_MAX * sizeof(user_entry));
        }
        read_list(fields, take);
    }
    char *rest = fields.rest();
    if (*rest != '\0' && strcasecmp(rest, "GETUSERS") != 0) {
        fprintf(stderr, "%d not finished, p2= %s\n", 1227, rest);
        MessageReader further(rest);
        return handle_message(further);
    }
    int n = user_count;
    fix_page_and_focus(n);
    if (osd_enabled == 1) {
        if (box_exists("/tmp/kickall") && tmp_osd == 1) {
            draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
            tmp_osd = 0;
        }
        draw_user(&jdec, gpj_user, Focus_no, n, resolution, page_no);
    }
    NOofUsers = n;
    if (n == 0) unlink(box_path("/tmp/vout").c_str());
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

} // namespace

const message_handler message_handlers[] = {
    {"GETUSERS", on_getusers},
    {"GETINFO", on_getinfo},
    {"FORCELOGIN", on_forcelogin},
    {"106", on_echo},
};
const int message_handler_count = sizeof message_handlers / sizeof message_handlers[0];

#include "vnc_session.h"

#include "bounded_text.h"
#include "box_root.h"
#include "daemon_link.h"
#include "markers.h"
#include "mutex_lock.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "resolution.h"
#include "screen.h"
#include "session_input.h"
#include "state.h"
#include "vnc_ext.h"
#include "vnc_framebuffer.h"
#include "vnc_update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

const int listenPort[LISTEN_PORTS] = {65002, 65010, 65011, 65012, 65013};
std::atomic<rfbClient *> client[SESSION_SLOT_COUNT];
int used_port[SESSION_SLOT_COUNT];
time_t active_time[SESSION_SLOT_COUNT];
int vnc_wait_time;

int get_port() {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        if (used_port[i] != 1) {
            used_port[i] = 1;
            return i;
        }
    }
    return SESSION_SLOT_COUNT;
}

void free_used_port(int port) {
    if (port == listenPort[SESSION_SLOT_COUNT]) return;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        if (listenPort[i] == port) {
            used_port[i] = 0;
            present_pos[i] = -1;
        }
    }
}

int vnc_call_back() {
    if (++vnc_wait_time > SESSION_WAIT_S) vnc_wait_time = 0;
    return 0;
}

namespace {

// The slot the caller reserved for the session: the one listening on its port. (Looking it up by display
// position could pick an open session of the same position and overwrite it.)
int reserved_slot(int port) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        if (listenPort[i] == port && used_port[i] == 1 && client[i] == nullptr) return i;
    return -1;
}

bool send_ready(int ctrl_fd, int port, int position, const char *name, const char *ip) {
    char msg[MSG_MAX + 1];
    int len = snprintf(msg, sizeof msg, MSG_READY, port, position, name, ip);
    if (len < 0 || len > MSG_MAX) return false;
    // With no daemon connected (0) there is nobody to tell the port to: writing would go to standard input.
    ssize_t written = ctrl_fd > 0 ? mutex_write(ctrl_fd, msg, (size_t)len) : (errno = ENOTCONN, -1);
    if (written != len) {
        perror("socket write:");
        return false;
    }
    return true;
}

} // namespace

int vnc_new(int ctrl_fd, int split, int position, const char *name, const char *ip, int port) {
    rfbClient *cl = vnc_get_client();
    if (!cl) return -1;
    cl->listenPort = port;
    vnc_ext *ext = vnc_ext_of(cl);
    ext->split = split;
    ext->position = position;
    copy_text(ext->peer, ip);
    cl->frameBuffer = nullptr;
    printf(" READY!!! %s %s\n\n", name, ip);
    usleep(500);
    if (!send_ready(ctrl_fd, port, position, name, ip)) {
        vnc_free_ext(cl);
        rfbClientCleanup(cl);
        return -1;
    }
    zelvnc_callback = vnc_call_back;
    wait_timeout = SESSION_WAIT_S;
    vnc_wait_time = 0;
    fprintf(stderr, "{%s:%s:%d} before rfbInitClient\n", "zelvnc", "vnc_new", 851);
    set_session_hooks(cl);
    puts("-------------------rfbInitClient 11111111111111111111");
    // The rest of the options never reach the library: it keeps its own compression and quality.
    char *argv[] = {const_cast<char *>("mono"), const_cast<char *>("-listen"), const_cast<char *>("-compress"),
                    const_cast<char *>("1"), const_cast<char *>("-quality"), const_cast<char *>("9"), nullptr};
    int argc = 2;
    if (!vncx::rfbInitClient(cl, &argc, argv)) { // releases the record when it fails
        fprintf(stderr, "{%s:%s:%d} rfbInitClient fail\n", "zelvnc", "vnc_new", 863);
        return -1;
    }
    int slot = reserved_slot(port);
    if (slot < 0) { // no slot was reserved for the port: there is nowhere to keep the session
        vnc_exit(cl);
        return -1;
    }
    screen_presenter_opened();
    active_time[slot] = time(nullptr);
    disp_userno += 1;
    client[slot] = cl;
    copy_text(client_username[slot], name);
    copy_text(client_userip[slot], ip);
    box_system("sh /bin/remove_usb_device.sh &");
    return 0;
}

void set_session_hooks(rfbClient *cl) {
    cl->MallocFrameBuffer = resize;
    show_session_on_video(cl);
}

int vnc_exit(rfbClient *cl) {
    free_used_port(cl->listenPort);
    {
        MutexLock lock(decode_mutex);
        forget_own_picture(cl);
    }
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    vnc_ext_of(cl)->jpeg_hook = nullptr;
    vnc_ext_of(cl)->paint = vnc_paint_hooks{};
    cl->MallocFrameBuffer = nullptr;
    cl->FinishedFrameBufferUpdate = nullptr;
    if (cl->sock != RFB_INVALID_SOCKET) close(cl->sock);
    cl->sock = RFB_INVALID_SOCKET;
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
    fprintf(stderr, "vnc_exited successfully\n");
    return 0;
}

namespace {

bool picture_request_due[SESSION_SLOT_COUNT]; // main thread only

rfbClient *shown_session(int slot) { return present_pos[slot] == -1 ? nullptr : client[slot].load(); }

} // namespace

void request_whole_picture(int slot, int set_need_full) {
    rfbClient *cl = shown_session(slot);
    if (!cl) return;
    picture_request_due[slot] = true;
    if (set_need_full) vnc_ext_of(cl)->need_full = 1;
    if (show_own_picture(cl)) vnc_ext_of(cl)->need_full = 0; // its whole picture is there
}

void request_whole_pictures(int set_need_full) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) request_whole_picture(i, set_need_full);
}

void send_picture_requests() {
    output_size size = request_size(resolution);
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        rfbClient *cl = shown_session(i);
        if (!picture_request_due[i] || !cl) continue;
        picture_request_due[i] = false;
        vncx::SendFramebufferUpdateRequest(cl, 0, 0, (int)size.w, (int)size.h, FALSE);
    }
}

namespace {

int session_socket(int slot) {
    rfbClient *cl = client[slot];
    return cl ? cl->sock : -1;
}

// Whether the library holds bytes of the session's next message already read from its socket: select()
// does not see those, so the event loop serves the session without waiting.
bool session_read_ahead(int slot) {
    rfbClient *cl = client[slot];
    return cl && cl->buffered > 0;
}

} // namespace

int watch_sessions(fd_set &readable, int max_fd, bool &read_ahead) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        int fd = session_socket(i);
        if (fd < 0) continue;
        FD_SET(fd, &readable);
        if (fd > max_fd) max_fd = fd;
        read_ahead = read_ahead || session_read_ahead(i);
    }
    return max_fd;
}

// Silence is judged against the moment select() returned: a silent session's last read may block for its
// read time-out, and the sessions after it in the same pass must not be taken for silent because of it.
void serve_sessions(const fd_set &readable, time_t now) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        int fd = session_socket(i);
        if (fd < 0) continue;
        if (FD_ISSET(fd, &readable) || session_read_ahead(i)) {
            HandleVNCClient(i, 0);
            active_time[i] = time(nullptr);
        } else if (now - active_time[i] > SESSION_SILENCE_S) {
            printf("\n vnc time out!!!");
            HandleVNCClient(i, 1);
        }
    }
}

namespace {

// Whether the information screen comes back now that a session ended; forcelogin is used up here.
bool information_screen_due() {
    if (disp_userno != 0 && !(osd_enabled == 1 && showvnc == 0)) return false;
    if (forcelogin) {
        forcelogin = 0;
        return false;
    }
    if (box_exists(MARKER_USB_PICTURES) || USB_B_MODE == 1 || box_exists(MARKER_BLACKOUT)) return false;
    return !box_exists(MARKER_KICK_ALL);
}

void return_to_information_screen() {
    screen_set(SCREEN_INFORMATION);
    draw_osd(&jdec, resolution, OSD_MODE_BLACK, &_osdinfo);
    draw_osd(&jdec, resolution, OSD_MODE_VIDEO, &_osdinfo);
    if (need_change_resolution == 1) apply_waiting_output(" \n need_reinit_geneed_reinit_geneed_reinit_ge\n");
    draw_info_and_users();
    tmp_osd = 1;
    check_res_file();
    box_system("sh /bin/usb_device.sh &");
}

void end_session(int slot) {
    char name[SLOT_NAME_LEN], ip[SLOT_IP_LEN];
    copy_text(name, client_username[slot]);
    copy_text(ip, client_userip[slot]);
    std::memset(client_username[slot], 0, SLOT_NAME_LEN);
    std::memset(client_userip[slot], 0, SLOT_IP_LEN);
    send_msg(MSG_VNCEXIT, name, ip);
    disp_userno -= 1;
    present_pos[slot] = -1;
    picture_request_due[slot] = false;
    vnc_exit(take_session(slot)); // out of the input threads' reach before it is released
    clear_BUFnSCR();
    {
        MutexLock lock(decode_mutex);
        request_whole_pictures(0);
        if (information_screen_due()) return_to_information_screen();
    }
    if (disp_userno <= 1 && forcelogin == 1) forcelogin = 0;
    printf("\n!!!!!! disp_userno %d forcelogin %d !!!!!!!!!!\n", (int)disp_userno, (int)forcelogin);
    printf("-------11111111111--exit thread_no %d--------------\n", slot);
    printf("---------exit thread_no %d--------------\n", slot);
    printf("---------exit thread_no %d  ok--------------\n", slot);
}

} // namespace

void HandleVNCClient(int slot, int timed_out) {
    rfbClient *cl = client[slot];
    if (!cl) return;
    rfbBool ok = vncx::HandleRFBServerMessage(cl);
    if (ok && timed_out != 1) return;
    end_session(slot);
}

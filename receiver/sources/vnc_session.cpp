#include "vnc_session.h"

#include "bounded_text.h"
#include "box_root.h"
#include "daemon_link.h"
#include "markers.h"
#include "monotonic.h"
#include "mutex_lock.h"
#include "nd.h"
#include "osd_screens.h"
#include "output_change.h"
#include "screen.h"
#include "session_input.h"
#include "still_picture.h"
#include "vnc_bounded_calls.h"
#include "vnc_ext.h"
#include "vnc_framebuffer.h"
#include "vnc_listen.h"
#include "vnc_update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

const int listenPort[LISTEN_PORTS] = {65002, 65010, 65011, 65012, 65013};
std::atomic<rfbClient *> client[SESSION_SLOT_COUNT];
int used_port[SESSION_SLOT_COUNT];
// Each slot's thread: set-up, or the last message it handled, on the monotonic clock (setting the box's clock,
// as NTP does at boot, must not end every session).
static double active_time[SESSION_SLOT_COUNT];
std::atomic<int> vnc_wait_time;
std::atomic<int> disp_userno{0};
std::atomic<int> forcelogin{0};
std::atomic<int> tmp_osd{1};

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

// A slot's session as its thread and the main thread share it. `wake` carries the main thread's nudges to the
// thread (a picture to ask for, the end); `stop` and `picture_due` say which. `ending` reaches the PC's
// connection from the moment it is accepted, whatever the thread is doing.
struct presenter_session {
    pthread_t thread;
    bool running = false;     // main thread: a thread was started and is not joined yet
    int wake[2] = {-1, -1};   // made with the events pipe, kept
    std::atomic<int> stop{0};
    std::atomic<int> picture_due{0};
    SessionStop ending;
    rfbClient *cl = nullptr;  // the session's record: the thread's until it ends (null once the library freed it)
    // The record once its PC is set up, under decode_mutex: from then on the main thread moves it with its
    // slot, whether or not it has read SESSION_OPENED. Null after the thread is joined.
    rfbClient *set_up = nullptr;
};

presenter_session sessions[SESSION_SLOT_COUNT];

// Session threads write {slot, kind}; the main thread reads.
int events[2] = {-1, -1};

// The events pipe and the slots' wake pipes, made before main() while the standard descriptors are open
// (descriptor 0 stands for "no daemon" and must never be one of these), and kept for the process's life.
bool make_pipes() {
    bool made = pipe2(events, O_CLOEXEC | O_NONBLOCK) == 0;
    for (presenter_session &s : sessions) made = pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) == 0 && made;
    return made;
}
const bool pipes_made = make_pipes();

void drain(int fd) {
    char sink[64];
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

void nudge(presenter_session &s) {
    if (write(s.wake[1], "", 1) < 0 && errno != EAGAIN) perror("session wake");
}

// Session thread. Two bytes, written at once: the main thread never reads half an event.
void post_event(int slot, session_event_kind kind) {
    const unsigned char event[2] = {(unsigned char)slot, (unsigned char)kind};
    while (write(events[1], event, sizeof event) < 0 && errno == EINTR) {
    }
}

// The slot the caller reserved for the session: the one listening on its port. (Looking it up by display
// position could pick an open session of the same position and overwrite it.)
int reserved_slot(int port) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        if (listenPort[i] == port && used_port[i] == 1 && client[i] == nullptr && !sessions[i].running) return i;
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

rfbClient *new_session_record(int split, int position, const char *ip, int port) {
    rfbClient *cl = vnc_get_client();
    if (!cl) return nullptr;
    cl->listenPort = port;
    vnc_ext *ext = vnc_ext_of(cl);
    ext->split = split;
    ext->position = position;
    copy_text(ext->peer, ip);
    cl->frameBuffer = nullptr;
    return cl;
}

void release_record(rfbClient *cl) {
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
}

void *serve_presenter(void *slot_arg);

} // namespace

int vnc_new(int ctrl_fd, int split, int position, const char *name, const char *ip, int port) {
    int slot = reserved_slot(port);
    if (slot < 0) return -1; // no slot was reserved for the port: there is nowhere to keep the session
    presenter_session &s = sessions[slot];
    if (!pipes_made) {
        perror("session pipe");
        return -1;
    }
    rfbClient *cl = new_session_record(split, position, ip, port);
    if (!cl) return -1;
    printf(" READY!!! %s %s\n\n", name, ip);
    // Listening before READY goes out: the daemon has the PC connect as soon as it is told the port.
    if (!vnc_listen(cl) || !send_ready(ctrl_fd, port, position, name, ip)) {
        release_record(cl);
        return -1;
    }
    zelvnc_callback = vnc_call_back;
    wait_timeout = SESSION_WAIT_S;
    vnc_wait_time = 0;
    fprintf(stderr, "{%s:%s:%d} before rfbInitClient\n", "zelvnc", "vnc_new", 851);
    set_session_hooks(cl);
    drain(s.wake[0]);
    vnc_wake_on(cl, s.wake[0]);
    vnc_stop_through(cl, &s.ending);
    s.stop = 0;
    s.picture_due = 0;
    s.cl = cl;
    // The slot's names from the start: the daemon's commands find a session waiting for its PC as an open one.
    copy_text(client_username[slot], name);
    copy_text(client_userip[slot], ip);
    puts("-------------------rfbInitClient 11111111111111111111");
    if (pthread_create(&s.thread, nullptr, serve_presenter, reinterpret_cast<void *>((intptr_t)slot)) != 0) {
        perror("session thread");
        std::memset(client_username[slot], 0, SLOT_NAME_LEN);
        std::memset(client_userip[slot], 0, SLOT_IP_LEN);
        s.cl = nullptr;
        release_record(cl);
        return -1;
    }
    s.running = true;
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
    release_record(cl);
    fprintf(stderr, "vnc_exited successfully\n");
    return 0;
}

void set_session_position(rfbClient *cl, int position) {
    vnc_ext *ext = vnc_ext_of(cl);
    ext->position = position;
    ext->split = position != POSITION_WHOLE;
    ++ext->moves;
}

rfbClient *session_in_slot(int slot) { return sessions[slot].set_up; }

namespace {

rfbClient *shown_session(int slot) { return present_pos[slot] == -1 ? nullptr : session_in_slot(slot); }

} // namespace

void request_whole_picture(int slot, int set_need_full) {
    rfbClient *cl = shown_session(slot);
    if (!cl) return;
    if (set_need_full) vnc_ext_of(cl)->need_full = 1;
    if (show_own_picture(cl)) vnc_ext_of(cl)->need_full = 0; // its whole picture is there
    sessions[slot].picture_due = 1;
    nudge(sessions[slot]);
}

void request_whole_pictures(int set_need_full) {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) request_whole_picture(i, set_need_full);
}

void stop_session(int slot) {
    presenter_session &s = sessions[slot];
    if (!s.running) return;
    s.stop = 1;
    s.ending.stop();
    if (rfbClient *cl = client[slot]) vnc_stop(cl);
    nudge(s);
}

bool session_ending() {
    for (const presenter_session &s : sessions)
        if (s.running && s.stop) return true;
    return false;
}

namespace {

// Session thread: the whole picture the main thread asked for: the PC's whole screen, whatever the output's
// size (a screen shown scaled needs all of it, and a move waits for a rectangle as large as the screen).
void send_picture_request(rfbClient *cl) { vncx::SendFramebufferUpdateRequest(cl, 0, 0, cl->width, cl->height, FALSE); }

// Session thread: waits until the session's next message can be read (true), or until it is to end: asked to,
// or silent for more than SESSION_SILENCE_S since its last data. Whole-picture requests go out meanwhile.
bool await_message(int slot) {
    presenter_session &s = sessions[slot];
    rfbClient *cl = s.cl;
    for (;;) {
        if (s.stop) return false;
        if (s.picture_due.exchange(0)) send_picture_request(cl);
        // A message already read ahead would not wake poll(): it is served at once.
        if (cl->buffered > 0) return true;
        double left = active_time[slot] + SESSION_SILENCE_S - monotonic_s();
        if (left <= 0) {
            printf("\n vnc time out!!!");
            return false;
        }
        struct pollfd fds[2] = {{cl->sock, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        int r = poll(fds, 2, (int)(left * 1000) + 1);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && fds[1].revents) drain(s.wake[0]);
        if (r > 0 && fds[0].revents) return true;
    }
}

// The session's thread: the wait for the PC and the set-up, then one message after another until the session
// fails, falls silent or is asked to end.
void *serve_presenter(void *slot_arg) {
    int slot = (int)reinterpret_cast<intptr_t>(slot_arg);
    presenter_session &s = sessions[slot];
    // The rest of the options never reach the library: it keeps its own compression and quality.
    char *argv[] = {const_cast<char *>("mono"), const_cast<char *>("-listen"), const_cast<char *>("-compress"),
                    const_cast<char *>("1"), const_cast<char *>("-quality"), const_cast<char *>("9"), nullptr};
    int argc = 2;
    if (!vncx::rfbInitClient(s.cl, &argc, argv)) { // releases the record when it fails
        fprintf(stderr, "{%s:%s:%d} rfbInitClient fail\n", "zelvnc", "vnc_new", 863);
        s.cl = nullptr;
        post_event(slot, SESSION_FAILED);
        return nullptr;
    }
    {
        // The slot may have moved while its PC connected: the session paints where the slot is now, and
        // follows each move from here on.
        MutexLock lock(decode_mutex);
        set_session_position(s.cl, present_pos[slot]);
        s.set_up = s.cl;
    }
    active_time[slot] = monotonic_s();
    post_event(slot, SESSION_OPENED);
    while (await_message(slot) && vncx::HandleRFBServerMessage(s.cl)) active_time[slot] = monotonic_s();
    post_event(slot, SESSION_ENDED);
    return nullptr;
}

void join_session_thread(presenter_session &s) {
    pthread_join(s.thread, nullptr);
    s.running = false;
    s.set_up = nullptr;
    s.ending.reset();
}

// Whether the information screen comes back now that a session ended; forcelogin is used up here.
bool information_screen_due() {
    visible_screen_t shown = visible_screen();
    if (disp_userno != 0 && !(shown.osd_enabled == 1 && shown.showvnc == 0)) return false;
    if (forcelogin) {
        forcelogin = 0;
        return false;
    }
    if (box_exists(MARKER_USB_PICTURES) || USB_B_MODE == 1 || box_exists(MARKER_BLACKOUT)) return false;
    return !box_exists(MARKER_KICK_ALL);
}

// With decode_mutex held; the box's script that follows is run once it is let go.
void return_to_information_screen() {
    screen_set(SCREEN_INFORMATION);
    draw_osd(&jdec, resolution, OSD_MODE_BLACK, &_osdinfo);
    draw_osd(&jdec, resolution, OSD_MODE_VIDEO, &_osdinfo);
    if (need_change_resolution == 1) apply_waiting_output(" \n need_reinit_geneed_reinit_geneed_reinit_ge\n");
    draw_info_and_users();
    tmp_osd = 1;
    check_res_file();
}

// The slot's presenter, handed to the event and cleared from the slot.
void take_names(int slot, session_event *ev) {
    copy_text(ev->name, client_username[slot]);
    copy_text(ev->ip, client_userip[slot]);
    std::memset(client_username[slot], 0, SLOT_NAME_LEN);
    std::memset(client_userip[slot], 0, SLOT_IP_LEN);
}

// The session's PC is connected and set up, already painting where its slot is: the session takes its slot.
void open_session(int slot) {
    rfbClient *cl = sessions[slot].cl;
    screen_presenter_opened();
    disp_userno += 1;
    client[slot] = cl;
    box_system("sh /bin/remove_usb_device.sh &");
}

// A session asked to end before its PC came: ended as an open one is, with nothing shown to take back.
void end_waiting_session(int slot, session_event *ev) {
    send_msg(MSG_VNCEXIT, ev->name, ev->ip);
    free_used_port(listenPort[slot]);
    ev->kind = SESSION_ENDED;
}

void end_session(int slot, const session_event &ev) {
    send_msg(MSG_VNCEXIT, ev.name, ev.ip);
    disp_userno -= 1;
    present_pos[slot] = -1;
    rfbClient *cl = client[slot];
    // An input thread's send into the session fails at once now, whatever the PC does: take_session does not wait.
    if (cl->sock != RFB_INVALID_SOCKET) shutdown(cl->sock, SHUT_RDWR);
    vnc_exit(take_session(slot)); // out of the input threads' reach before it is released
    sessions[slot].cl = nullptr;
    bool information_screen = false;
    {
        MutexLock lock(decode_mutex); // the others' whole pictures follow the blackening with nothing between
        clear_video();
        request_whole_pictures(0);
        information_screen = information_screen_due();
        if (information_screen) return_to_information_screen();
    }
    // Scripts run with decode_mutex let go: a slow one must not hold up the other sessions' painting.
    if (information_screen) box_system("sh /bin/usb_device.sh &");
    if (disp_userno <= 1 && forcelogin == 1) forcelogin = 0;
    printf("\n!!!!!! disp_userno %d forcelogin %d !!!!!!!!!!\n", (int)disp_userno, (int)forcelogin);
    printf("-------11111111111--exit thread_no %d--------------\n", slot);
    printf("---------exit thread_no %d--------------\n", slot);
    printf("---------exit thread_no %d  ok--------------\n", slot);
}

} // namespace

int session_events_fd() { return events[0]; }

bool next_session_event(session_event *ev) {
    unsigned char event[2];
    if (events[0] < 0 || read(events[0], event, sizeof event) != (ssize_t)sizeof event) return false;
    int slot = event[0];
    ev->slot = slot;
    ev->kind = (session_event_kind)event[1];
    presenter_session &s = sessions[slot];
    switch (ev->kind) {
    case SESSION_OPENED:
        open_session(slot);
        break;
    case SESSION_FAILED:
        join_session_thread(s);
        take_names(slot, ev);
        if (s.stop) end_waiting_session(slot, ev);
        break;
    case SESSION_ENDED:
        join_session_thread(s);
        take_names(slot, ev);
        end_session(slot, *ev);
        break;
    }
    return true;
}

void stop_all_sessions() {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        presenter_session &s = sessions[i];
        if (!s.running) continue;
        s.stop = 1;
        s.ending.stop();
        if (rfbClient *cl = client[i]) vnc_stop(cl);
        nudge(s);
        join_session_thread(s);
        take_session(i);
        if (s.cl) vnc_exit(s.cl); // open, or set up and not yet in its slot
        s.cl = nullptr;
    }
}

#include "vnc_listen.h"

#include "io_deadline.h"
#include "monotonic.h"
#include "vnc_record.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<int (*)(void)> zelvnc_callback;
std::atomic<int> wait_timeout;

namespace {

rfbBool remembering_malloc_frame_buffer(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    rfbBool ok = rec->malloc_hook(cl);
    rec->frame_buffer = cl->frameBuffer;
    return ok;
}

// Where the box listens for presenters: every IPv4 address unless the environment narrows it (tests keep
// to loopback).
struct in_addr listen_address() {
    struct in_addr address;
    address.s_addr = htonl(INADDR_ANY);
    const char *chosen = getenv("ZELVNC_LISTEN_ADDRESS");
    if (chosen && *chosen && inet_pton(AF_INET, chosen, &address) != 1) address.s_addr = htonl(INADDR_ANY);
    return address;
}

int listen_on(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr = listen_address();
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 5) != 0) {
        perror("listen for the presenter");
        close(fd);
        return -1;
    }
    return fd;
}

// A presenter given by its IP address may only connect from that address.
bool from_expected_peer(const struct sockaddr_in &from, const char *peer, int port) {
    struct in_addr expected;
    if (inet_pton(AF_INET, peer, &expected) != 1) return true;
    if (from.sin_addr.s_addr == expected.s_addr) return true;
    char seen[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, seen, sizeof seen);
    fprintf(stderr, "port %d: connection from %s refused, waiting for %s\n", port, seen, peer);
    return false;
}

// Waits in one-second slices for the presenter's connection on the record's listen port, calling
// zelvnc_callback after each slice; the connection, non-blocking, or -1 (the time is up, or the wake
// descriptor turned readable). The listening socket is the box's own (the library's closes after every
// connection it takes): a stranger turned away leaves it open, and a presenter's connection queued behind
// the stranger's is still taken.
int await_presenter(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    int lfd = rec->listen_fd >= 0 ? rec->listen_fd : listen_on(cl->listenPort);
    rec->listen_fd = -1;
    if (lfd < 0) return -1;
    int conn = -1;
    for (double deadline = monotonic_s() + wait_timeout; conn < 0 && monotonic_s() < deadline;) {
        struct pollfd fds[2] = {{lfd, POLLIN, 0}, {rec->wake_fd, POLLIN, 0}};
        int r = poll(fds, rec->wake_fd >= 0 ? 2 : 1, 1000);
        if (int (*callback)(void) = zelvnc_callback) callback();
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (fds[1].revents) break;
        struct sockaddr_in from {};
        socklen_t len = sizeof from;
        int fd = accept4(lfd, reinterpret_cast<struct sockaddr *>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // Keys and pointer are small messages: out at once, not after the PC's delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (from_expected_peer(from, vnc_ext_of(cl)->peer, cl->listenPort))
            conn = fd;
        else
            close(fd);
    }
    close(lfd);
    return conn;
}

bool asks_to_listen(int *argc, char **argv) {
    for (int i = 0; argc && argv && i < *argc; ++i)
        if (std::strcmp(argv[i], "-listen") == 0) return true;
    return false;
}

void release(rfbClient *cl) {
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
}

} // namespace

bool vnc_listen(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    if (rec->listen_fd < 0) rec->listen_fd = listen_on(cl->listenPort);
    return rec->listen_fd >= 0;
}

void vnc_wake_on(rfbClient *cl, int fd) { record_of(cl)->wake_fd = fd; }

void vnc_stop_through(rfbClient *cl, SessionStop *stop) { record_of(cl)->stop = stop; }

void SessionStop::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void SessionStop::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    stopped_ = false;
}

bool SessionStop::watch(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    if (fd_ >= 0) close(fd_);
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return true;
}

namespace vncx {

rfbBool rfbInitClient(rfbClient *cl, int *argc, char **argv) {
    if (asks_to_listen(argc, argv)) {
        // The library's own read bound counts its waits for more data, not time: a large message arriving
        // over a slow link in many small parts would exceed it however steadily it came. The box's own
        // deadlines bound every wait on the PC instead (IoDeadline).
        cl->readTimeout = 0;
        cl->sock = await_presenter(cl);
        SessionStop *stop = record_of(cl)->stop;
        if (cl->sock != RFB_INVALID_SOCKET && stop && !stop->watch(cl->sock)) {
            close(cl->sock);
            cl->sock = RFB_INVALID_SOCKET;
        }
        if (cl->sock == RFB_INVALID_SOCKET) {
            release(cl);
            return FALSE;
        }
        cl->listenSpecified = TRUE; // connected: the library only shakes hands
        argc = nullptr;
        argv = nullptr;
    }
    ext_record *rec = record_of(cl);
    rec->malloc_hook = cl->MallocFrameBuffer;
    cl->MallocFrameBuffer = remembering_malloc_frame_buffer;
    bool shaken;
    {
        IoDeadline deadline(cl->sock, VNC_STALL_S);
        shaken = ::rfbInitClient(cl, argc, argv);
    }
    if (!shaken) { // the library has released the record: the added members and the frame buffer go too
        std::free(rec->frame_buffer);
        pthread_mutex_destroy(&rec->write_mutex);
        delete rec;
        return FALSE;
    }
    cl->MallocFrameBuffer = rec->malloc_hook;
    return TRUE;
}

} // namespace vncx

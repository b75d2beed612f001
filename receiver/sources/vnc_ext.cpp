#include "vnc_ext.h"

#include "io_deadline.h"
#include "mutex_lock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

int (*zelvnc_callback)(void);
int wait_timeout;

namespace {

constexpr int kReadTimeoutS = 10; // a PC that connects and then says nothing must not hold the box

// The added members, and what the set-up needs to clean up after the library when a handshake fails: the
// library then releases the record but not the frame buffer its hook allocated.
struct ext_record {
    vnc_ext ext; // first: a vnc_ext pointer is the record's
    MallocFrameBufferProc malloc_hook;
    uint8_t *frame_buffer;
    pthread_mutex_t write_mutex; // the session's write lock
};

int ext_tag; // its address tags the added members among the record's client data

ext_record *record_of(rfbClient *cl) { return static_cast<ext_record *>(rfbClientGetClientData(cl, &ext_tag)); }

// The library hands each JPEG rectangle over undecoded; the buffer is ours to free.
rfbBool got_jpeg(rfbClient *cl, const uint8_t *buffer, int length, int x, int y, int w, int h) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->jpeg_hook) ext->jpeg_hook(cl, x, y, w, h, buffer, length);
    std::free(const_cast<uint8_t *>(buffer));
    return TRUE;
}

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

double now_s() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits in one-second slices for the presenter's connection on the record's listen port, calling
// zelvnc_callback after each slice; the connection, non-blocking, or -1. The listening socket is the
// box's own (the library's closes after every connection it takes): a stranger turned away leaves it
// open, and a presenter's connection queued behind the stranger's is still taken.
int await_presenter(rfbClient *cl) {
    int lfd = listen_on(cl->listenPort);
    if (lfd < 0) return -1;
    int conn = -1;
    for (double deadline = now_s() + wait_timeout; conn < 0 && now_s() < deadline;) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(lfd, &fds);
        struct timeval slice = {1, 0};
        int r = select(lfd + 1, &fds, nullptr, nullptr, &slice);
        if (zelvnc_callback) zelvnc_callback();
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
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

// One call's traffic on a session: its write lock held, and its socket shut down should the call outlast
// VNC_STALL_S. The lock is taken first: time spent waiting for another thread's bounded write is not the PC's.
class SessionTraffic {
  public:
    explicit SessionTraffic(rfbClient *cl) : lock_(record_of(cl)->write_mutex), deadline_(cl->sock, VNC_STALL_S) {}

  private:
    MutexLock lock_;
    IoDeadline deadline_;
};

void release(rfbClient *cl) {
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
}

} // namespace

rfbClient *vnc_get_client() {
    rfbClient *cl = rfbGetClient(5, 3, 2);
    if (!cl) return nullptr;
    auto *rec = static_cast<ext_record *>(std::calloc(1, sizeof(ext_record)));
    if (!rec) {
        rfbClientCleanup(cl);
        return nullptr;
    }
    rfbClientSetClientData(cl, &ext_tag, rec);
    pthread_mutex_init(&rec->write_mutex, nullptr);
    cl->GotJpeg = got_jpeg;
    return cl;
}

vnc_ext *vnc_ext_of(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    return rec ? &rec->ext : nullptr;
}

void vnc_free_ext(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    if (rec) pthread_mutex_destroy(&rec->write_mutex);
    std::free(rec);
    rfbClientSetClientData(cl, &ext_tag, nullptr);
}

void vnc_stop(rfbClient *cl) {
    vnc_ext_of(cl)->stop_req = 1;
    if (cl->sock != RFB_INVALID_SOCKET) shutdown(cl->sock, SHUT_RD); // readable now: served on the next pass
}

namespace vncx {

rfbBool rfbInitClient(rfbClient *cl, int *argc, char **argv) {
    if (!asks_to_listen(argc, argv)) return ::rfbInitClient(cl, argc, argv);
    cl->readTimeout = kReadTimeoutS;
    cl->sock = await_presenter(cl);
    if (cl->sock == RFB_INVALID_SOCKET) {
        release(cl);
        return FALSE;
    }
    cl->listenSpecified = TRUE; // connected: the library only shakes hands
    ext_record *rec = record_of(cl);
    rec->malloc_hook = cl->MallocFrameBuffer;
    cl->MallocFrameBuffer = remembering_malloc_frame_buffer;
    bool shaken;
    {
        IoDeadline deadline(cl->sock, VNC_STALL_S);
        shaken = ::rfbInitClient(cl, nullptr, nullptr);
    }
    if (!shaken) {
        std::free(rec->frame_buffer);
        pthread_mutex_destroy(&rec->write_mutex);
        std::free(rec);
        return FALSE;
    }
    cl->MallocFrameBuffer = rec->malloc_hook;
    return TRUE;
}

rfbBool HandleRFBServerMessage(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->stop_req) return FALSE;
    SessionTraffic traffic(cl);
    return ::HandleRFBServerMessage(cl);
}

rfbBool SendFramebufferUpdateRequest(rfbClient *cl, int x, int y, int w, int h, rfbBool incremental) {
    SessionTraffic traffic(cl);
    return ::SendFramebufferUpdateRequest(cl, x, y, w, h, incremental);
}

rfbBool SendKeyEvent(rfbClient *cl, uint32_t key, rfbBool down) {
    SessionTraffic traffic(cl);
    return ::SendKeyEvent(cl, key, down);
}

rfbBool SendPointerEvent(rfbClient *cl, int x, int y, int buttonMask) {
    SessionTraffic traffic(cl);
    return ::SendPointerEvent(cl, x, y, buttonMask);
}

} // namespace vncx

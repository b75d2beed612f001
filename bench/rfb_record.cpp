// Records what a real VNC server sends a receiver, for bench_session to replay. Listens on a loopback port
// (printed on standard output as one line) for one server connecting as to a receiver (x11vnc -connect),
// relays it to an in-process session record of the receiver's own kind (vnc_get_client: the receiver's pixel
// format and encodings, so the server codes its updates exactly as for a receiver) and writes every byte
// the server sends, its handshake included, to OUT_FILE once the record has seen UPDATES frame-buffer updates.
// The file starts with a line of its own (recording_header) saying how many server messages those updates
// took; the bytes after them, if any, are what the server had sent on.
//
//   rfb_record OUT_FILE [UPDATES]
#include "replay.h"
#include "vnc_ext.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWaitS = 20; // for the server to connect, and for each of its messages

int listen_loopback(int &port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, (struct sockaddr *)&a, &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

int accept_within(int listener, int seconds) {
    struct pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) != 1) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool send_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

// Passes bytes both ways between the server and the record's end of the pair, keeping the server's, until
// either side closes. The server's bytes are kept before the record can read them.
void relay(int server, int record, std::string &kept) {
    struct pollfd p[2] = {{server, POLLIN, 0}, {record, POLLIN, 0}};
    char buf[65536];
    while (poll(p, 2, -1) > 0) {
        if (p[0].revents) {
            ssize_t n = read(server, buf, sizeof buf);
            if (n <= 0) return;
            kept.append(buf, (size_t)n);
            if (!send_all(record, buf, (size_t)n)) return;
        }
        if (p[1].revents) {
            ssize_t n = read(record, buf, sizeof buf);
            if (n <= 0 || !send_all(server, buf, (size_t)n)) return;
        }
    }
}

std::atomic<size_t> updates_seen{0};

void count_update(rfbClient *) { ++updates_seen; }

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rfb_record OUT_FILE [UPDATES]\n");
        return 2;
    }
    size_t updates = argc > 2 ? (size_t)std::max(1, std::atoi(argv[2])) : 200;
    int port = 0, listener = listen_loopback(port);
    if (listener < 0) return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    int server = accept_within(listener, kWaitS);
    close(listener);
    int pair[2];
    if (server < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "rfb_record: no server connected within %d s\n", kWaitS);
        return 1;
    }
    std::string kept;
    std::thread relaying(relay, server, pair[1], std::ref(kept));

    rfbEnableClientLogging = FALSE;
    rfbClient *cl = vnc_get_client();
    cl->sock = pair[0];
    cl->listenSpecified = TRUE; // connected: the library only shakes hands
    cl->FinishedFrameBufferUpdate = count_update;
    if (!::rfbInitClient(cl, nullptr, nullptr)) cl = nullptr; // the library released it
    bool ok = cl != nullptr;
    size_t messages = 0;
    while (ok && updates_seen < updates) {
        // Bytes read ahead by the library are no news to select(): handled without waiting.
        ok = (cl->buffered > 0 || WaitForMessage(cl, kWaitS * 1000000) > 0) && HandleRFBServerMessage(cl);
        ++messages;
    }
    // Ends the relay, and with it the server's connection: x11vnc -connect_or_exit then exits.
    shutdown(pair[0], SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
    relaying.join();
    close(server);
    close(pair[1]);
    if (cl) {
        std::free(cl->frameBuffer);
        cl->frameBuffer = nullptr;
        vnc_free_ext(cl);
        rfbClientCleanup(cl);
    }
    if (!ok) {
        std::fprintf(stderr, "rfb_record: the session ended after %zu of %zu updates\n", updates_seen.load(), updates);
        return 1;
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << recording_header(messages, updates) << kept;
    if (!out.flush()) return 1;
    std::fprintf(stderr, "rfb_record: %zu updates in %zu messages, %zu bytes\n", updates, messages, kept.size());
    return 0;
}

#include "control_socket.h"

#include "box_root.h"
#include "commands.h"
#include "protocol.h"
#include "daemon_link.h"
#include "notices.h"
#include "vnc_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

int sockfd = -1;

int setnonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        perror("fcntl(F_GETFL)");
        return 1;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        perror("fcntl(F_SETFL)");
        return 1;
    }
    return 0;
}

int init_socket() {
    std::string path = box_path(CONTROL_SOCKET_PATH);
    unlink(path.c_str());
    sockfd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (sockfd < 0) {
        perror("oops: socket");
        return -1;
    }
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        perror("bind");
        close(sockfd);
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int reuse = 2;
    setsockopt(sockfd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    setnonblocking(sockfd);
    // The socket is the box's door for commands: only its owner may connect (mode 0600 from the start).
    mode_t old_mask = umask(0177);
    int bound = bind(sockfd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    umask(old_mask);
    if (bound < 0) {
        perror("bind");
        close(sockfd);
        return -1;
    }
    listen(sockfd, 5);
    return 0;
}

// A daemon that closed its end is let go, so that a restarted daemon can connect and drive the box again;
// the loop keeps serving the sessions and the marker files meanwhile.
static void drop_closed_connection() {
    drop_connection();
    control_closed = 0;
    first_time = 1;
    fprintf(stderr, "the daemon closed the control connection; waiting for a new one\n");
}

int handle_socket() {
    fd_set sock_read;
    FD_ZERO(&sock_read);
    int max_fd = -1;
    int conn = connection;
    // The listening socket is watched only while no daemon is connected: a further connection waits in
    // the backlog (it is taken once the current daemon has gone) instead of waking every cycle at once.
    if (conn == 0) {
        FD_SET(sockfd, &sock_read);
        max_fd = sockfd;
    } else {
        FD_SET(conn, &sock_read);
        max_fd = conn;
    }
    if (updating == 1) {
        sleep(1);
        return 0;
    }
    int events = session_events_fd();
    FD_SET(events, &sock_read);
    if (events > max_fd) max_fd = events;
    struct timeval timeout = {1, 0};
    int readsocks = select(max_fd + 1, &sock_read, nullptr, nullptr, &timeout);
    if (readsocks <= 0) return 0;
    if (FD_ISSET(events, &sock_read)) serve_session_events();
    if (conn == 0 && FD_ISSET(sockfd, &sock_read)) {
        int accepted = accept(sockfd, nullptr, nullptr);
        if (accepted == 0) { // 0 means "no daemon" here: the connection moves to another number
            accepted = fcntl(0, F_DUPFD, 1);
            close(0);
        }
        if (accepted > 0) connection = accepted;
    }
    if (conn != 0 && FD_ISSET(conn, &sock_read)) {
        int r = handle_read_sock();
        if (r == 1 && control_closed) drop_closed_connection();
        return r == 1 ? 1 : 0;
    }
    return 0;
}

// The control socket "/tmp/wps_vnc": the daemon's one connection, and the one select() cycle per pass
// of the main loop over that connection and the presenter sessions' sockets.
#ifndef CONTROL_SOCKET_H
#define CONTROL_SOCKET_H

#include <atomic>
#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#define CONTROL_SOCKET_PATH "/tmp/wps_vnc"
#define SESSION_SLOTS 4
#define SESSION_SILENCE_S 10 // a session silent for longer is ended

extern int sockfd;                      // the listening socket
extern std::atomic<int> connection;     // the daemon's connection; 0 while there is none
extern pthread_mutex_t rw_sock_mutex;   // around every read and write on the connection
extern time_t active_time[SESSION_SLOTS];

// The presenter sessions the cycle serves; the session code registers them at start-up.
struct session_ops {
    int (*socket)(int slot);                    // the session's socket, -1 while the slot is free
    void (*handle)(int slot, int timed_out);    // one message of the session, or its end
};
void register_sessions(const session_ops *ops);

int init_socket();
int setnonblocking(int fd);
int handle_socket(); // 1 when the control message handler read nothing, else 0

// read() / write() of n bytes on fd while holding rw_sock_mutex; the result is read()'s or write()'s.
// Any thread may write; only the main thread reads.
ssize_t mutex_read(int fd, void *buf, size_t n);
ssize_t mutex_write(int fd, const void *buf, size_t n);

#endif

// The control socket "/tmp/wps_vnc": the daemon's one connection, and the one select() cycle per pass
// of the main loop over that connection and the presenter sessions' sockets.
#ifndef CONTROL_SOCKET_H
#define CONTROL_SOCKET_H

#include "daemon_link.h"

#include <time.h>

#define CONTROL_SOCKET_PATH "/tmp/wps_vnc"
#define SESSION_SLOTS 4
#define SESSION_SILENCE_S 10 // a session silent for longer is ended

extern int sockfd;                      // the listening socket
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

#endif

// The control socket "/tmp/wps_vnc": the daemon's one connection, and the one select() cycle per pass
// of the main loop over that connection and the sessions' events (the sessions' sockets are their own
// threads'). Main thread.
#ifndef CONTROL_SOCKET_H
#define CONTROL_SOCKET_H

#include "daemon_link.h"

#define CONTROL_SOCKET_PATH "/tmp/wps_vnc"

extern int sockfd; // the listening socket

int init_socket();
int setnonblocking(int fd);
int handle_socket(); // 1 when the control message handler read nothing, else 0

#endif

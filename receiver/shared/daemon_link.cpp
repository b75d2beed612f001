/*
 * Carries the traffic with the daemon under one mutex, which also guards closing the connection,
 * so a descriptor cannot be closed halfway through a write.
 */
#include "daemon_link.h"

#include "mutex_lock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

std::atomic<int> connection{0};
pthread_mutex_t rw_sock_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> first_time{1};

ssize_t mutex_read(int fd, void *buf, size_t n) {
    // Held while read() waits, which keeps writers out until it returns.
    MutexLock lock(rw_sock_mutex);
    return read(fd, buf, n);
}

ssize_t mutex_write(int fd, const void *buf, size_t n) {
    MutexLock lock(rw_sock_mutex);
    return write(fd, buf, n);
}

ssize_t send_msg(const char *format, ...) {
    // One byte extra for the NUL: 10240 characters fit, 10241 are refused.
    char buf[MSG_MAX + 1];
    va_list ap;
    va_start(ap, format);
    int len = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    MutexLock lock(rw_sock_mutex);
    int fd = connection;
    if (fd == 0 || len < 0 || len > MSG_MAX) {
        errno = fd == 0 ? ENOTCONN : EMSGSIZE; // the callers' perror() says why
        return -1;
    }
    return write(fd, buf, (size_t)len);
}

void drop_connection() {
    MutexLock lock(rw_sock_mutex);
    int fd = connection;
    connection = 0;
    if (fd != 0) close(fd);
}


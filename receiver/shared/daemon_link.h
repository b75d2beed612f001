// The receiver's link to the daemon: the one control connection, the locked reads and writes every
// thread goes through, and every message the receiver sends, each with its format.
#ifndef DAEMON_LINK_H
#define DAEMON_LINK_H

#include <atomic>
#include <pthread.h>
#include <sys/types.h>

#define MSG_MAX 10240 // the longest message read or written at once

extern std::atomic<int> connection;   // the daemon's connection; 0 while there is none
extern pthread_mutex_t rw_sock_mutex; // around every read and write on the connection
// 1 (at start) while "GETINFO" is still to be sent: the main thread sends it once a daemon is connected and
// clears the flag; set back to 1 after a failed write of GETINFO or BLACKOUT (main and remote-control
// threads) and when the daemon has gone (main thread).
extern std::atomic<int> first_time;

// read() / write() of n bytes on fd while holding rw_sock_mutex; the result is read()'s or write()'s.
// Any thread may write; only the main thread reads.
ssize_t mutex_read(int fd, void *buf, size_t n);
ssize_t mutex_write(int fd, const void *buf, size_t n);

// Messages of the receiver.
#define MSG_GETINFO "GETINFO\n\x1a\n"
#define MSG_GETUSERS "GETUSERS\n\x1a\n"
#define MSG_READY "READY\n%d\n%d\n%s\n%s\n\x1a\n"                            // port, position, name, address
#define MSG_EXITERROR_START "EXITERROR\n%s\n%s\n1\n vnc_new faile!!!!\n\x1a\n" // name, address
#define MSG_EXITERROR_ACTUSER "EXITERROR\n%s\n%s\n0\nACTUSERACTUSERACTUSER\x1a\n"
#define MSG_EXITERROR_CLOSEUSER "EXITERROR\n%s\n%s\n0\nCLOSEUSERCLOSEUSER\x1a\n"
#define MSG_VNCEXIT "VNCEXIT\n%s\n%s\n\x1a\n" // login name, address
#define MSG_CHANGE_DISP_OK "CHANGE_DISP_OK\n\x1a\n"
#define MSG_ECHO "226\nECHO\n\x1a\n"
#define MSG_BLACKOUT_SCRNCHG "BLACKOUT\nSCRNCHG\n3\n\x1a\n"
#define MSG_REMOCTRL_PLAYING "REMOCTRL\n%s\n%s\n9\n0\n\x1a\n" // login name, address
#define MSG_REMOCTRL_QUEUED "REMOCTRL\n%s\n%s\n0\n0\n\x1a\n"
#define MSG_UPGRADING "UPGRADING\n\x1a\n"
#define MSG_REQ_USBMODE_ON "REQ_USBMODE\n1\n\x1a\n"
#define MSG_REQ_USBMODE_OFF "REQ_USBMODE\n0\n\x1a\n"

// Formats a message and writes it to the daemon in one write under rw_sock_mutex, taking `connection` under
// the lock too, so that a message never goes to a descriptor the connection no longer owns; the write's
// result, or -1 when no daemon is connected or the message does not fit MSG_MAX. Any thread.
ssize_t send_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Lets the daemon's connection go: cleared, then closed, under rw_sock_mutex, so that no thread writes to
// its number once a file or socket may reuse it. Main thread.
void drop_connection();

#endif

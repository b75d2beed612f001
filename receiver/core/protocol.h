// The control protocol with the daemon: text fields each ended by a line feed, a message ended by the
// byte 0x1A and a line feed. Every message the receiver sends has its format here, and goes out with one
// mutex_write of exactly its length.
#ifndef PROTOCOL_H
#define PROTOCOL_H

#include <atomic>
#include <sys/types.h>

#define MSG_MAX 10240 // the longest message read at once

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

// Formats a message and writes it to the daemon in one mutex_write; the write's result, or -1 when no
// daemon is connected or the message does not fit MSG_MAX.
ssize_t send_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The fields of a message as they are read. Fields are the runs of text between line feeds: empty fields
// are skipped. Texts are NUL-terminated in place.
class MessageReader {
  public:
    explicit MessageReader(char *text) : pos_(text) {}
    char *next();            // the next field of the text read, or null at its end
    char *next_info_field(); // the same, reading on (up to 101 reads) when the text has run out
    char *next_list_field(); // the same, reading on as long as the daemon delivers
    char *rest() { return pos_; } // what follows the fields taken

  private:
    bool read_more(int tries);
    char *pos_;
};

// The message words and what handles each, tried in order, compared without regard to case.
struct message_handler {
    const char *word;
    int (*handle)(MessageReader &fields);
};
extern const message_handler message_handlers[];
extern const int message_handler_count;

// 1 once a read found the daemon's end closed (or the connection failed).
extern std::atomic<int> control_closed;

// Reads one message from the daemon and handles it: 1 when nothing but line feeds was read, -1 when an
// information reply was abandoned waiting for its fields, else 0. Main thread only.
int handle_read_sock();

// The last message as read, whole.
const char *message_text();

// Handles an already read text as a message (from its first field on).
int handle_message(MessageReader &fields);

#endif

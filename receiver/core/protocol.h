// The control protocol with the daemon: text fields each ended by a line feed, a message ended by the
// byte 0x1A and a line feed. Reading and handling the daemon's messages; what the receiver sends is in
// daemon_link.h.
#ifndef PROTOCOL_H
#define PROTOCOL_H

#include "daemon_link.h"

#include <atomic>

// Messages of the receiver.
// The fields of a message as they are read. Fields are the runs of text between line feeds: empty fields
// are skipped. Texts are NUL-terminated in place.
class MessageReader {
  public:
    explicit MessageReader(char *text) : pos_(text) {}
    char *next();            // the next field of the text read, or null at its end
    char *next_info_field(); // the same, reading on (up to 101 reads) when the text has run out
    char *next_list_field(); // the same, reading on as long as the daemon delivers
    // (Both complete a field that the end of a read cut, from the next read.)
    char *rest() { return pos_; } // what follows the fields taken

  private:
    char *next_continued(int tries);
    bool read_more(int tries, const char *carry);
    char *pos_;
    bool cut_ = false; // the field last taken ran to the end of the text read, without its line feed
};

// 1 once a read found the daemon's end closed (or the connection failed).
extern std::atomic<int> control_closed;

// Reads one message from the daemon and handles it: 1 when nothing but line feeds was read, -1 when an
// information reply was abandoned waiting for its fields, else 0. Main thread only.
int handle_read_sock();

// The last message as read, whole.
const char *message_text();

#endif

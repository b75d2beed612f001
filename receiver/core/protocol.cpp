#include "protocol.h"

#include "commands.h"
#include "control_socket.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

std::atomic<int> control_closed{0};

namespace {

const int kInfoReadTries = 101;

// The message as read (MSG_MAX bytes and a NUL), and the copy that is split into fields; continued reads
// of a message refill the copy.
char message[MSG_MAX + 1];
char fields_text[MSG_MAX + 1];

bool is_terminator_end(const char *buf, size_t n) { return n >= 2 && buf[n - 1] == '\n' && buf[n - 2] == '\x1a'; }

// The byte-wise read of one message, up to its terminator, the end of the data, or MSG_MAX bytes.
size_t read_message() {
    std::memset(message, 0, sizeof message);
    size_t n = 0;
    while (n < MSG_MAX) {
        ssize_t r = mutex_read(connection, message + n, 1);
        if (r <= 0) {
            if (r == 0 || errno != EINTR) control_closed = 1;
            break;
        }
        ++n;
        if (is_terminator_end(message, n)) break;
    }
    message[n] = '\0';
    return n;
}

} // namespace

char *MessageReader::next() {
    while (*pos_ == '\n') ++pos_;
    if (*pos_ == '\0') return nullptr;
    char *field = pos_;
    char *end = std::strchr(pos_, '\n');
    cut_ = end == nullptr;
    if (end) {
        *end = '\0';
        pos_ = end + 1;
    } else {
        pos_ += std::strlen(pos_);
    }
    return field;
}

// Reads a block of the message that did not come with the first read; false when `tries` reads brought
// nothing, or the daemon's end is closed. `carry` (null: none) is a field the end of the earlier text cut:
// it is moved to the front, and the block read after it completes it. The text is MSG_MAX bytes at most.
bool MessageReader::read_more(int tries, const char *carry) {
    size_t carried = carry ? std::strlen(carry) : 0;
    if (carried) std::memmove(fields_text, carry, carried);
    pos_ = fields_text;
    for (int i = 0; tries < 0 || i < tries; ++i) {
        std::memset(fields_text + carried, 0, sizeof fields_text - carried);
        ssize_t r = mutex_read(connection, fields_text + carried, MSG_MAX - carried);
        if (r > 0) return true;
        if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            control_closed = 1;
            if (tries < 0) return false; // a list never ends on a closed connection
        }
    }
    return false;
}

// The next field, read on when the text has run out or ends inside it; a field that fills a whole read
// is taken as it is.
char *MessageReader::next_continued(int tries) {
    char *f = next();
    while (!f || (cut_ && std::strlen(f) < MSG_MAX)) {
        if (!read_more(tries, f)) return next(); // what was carried, if anything
        f = next();
    }
    return f;
}

char *MessageReader::next_info_field() { return next_continued(kInfoReadTries); }

char *MessageReader::next_list_field() { return next_continued(-1); }

const char *message_text() { return message; }

int handle_read_sock() {
    size_t n = read_message();
    fprintf(stderr, "===============\n");
    fprintf(stderr, "length %d \n %s", (int)n, message);
    fprintf(stderr, "===============\n");
    std::memcpy(fields_text, message, n + 1);
    MessageReader fields(fields_text);
    return handle_message(fields);
}

// A deadline on a stretch of blocking traffic on a socket. libvncclient writes by waiting in select() without
// a time-out until the socket takes the bytes, and its reads restart their waiting with each call, so a PC
// that stops reading or trickles a message could hold the thread that talks to it for as long as it likes.
// While a deadline is armed, a watchdog thread shuts the socket down (both ways) once the time is up: the
// blocked read or write then returns with an error, and the socket reads as closed from then on.
#ifndef IO_DEADLINE_H
#define IO_DEADLINE_H

// Any thread. Watches the socket `fd` from construction to destruction for at most `seconds`. The watchdog
// works on a descriptor of its own for the same socket, so `fd` may be closed before the deadline ends and
// its number reused without the watchdog ever touching whatever gets it. A negative `fd` is not watched.
class IoDeadline {
  public:
    IoDeadline(int fd, int seconds);
    ~IoDeadline();
    IoDeadline(const IoDeadline &) = delete;
    IoDeadline &operator=(const IoDeadline &) = delete;

  private:
    int id_;
};

#endif

// A deadline on a stretch of blocking traffic on a socket. libvncclient writes by waiting in select() without
// a time-out until the socket takes the bytes, and its reads restart their waiting with each call, so a PC
// that stops reading or trickles a message could hold the thread that talks to it for as long as it likes.
// While a deadline is armed, a watchdog thread shuts the socket down (both ways) once the time is up: the
// blocked read or write then returns with an error, and the socket reads as closed from then on.
//
// A deadline may follow the PC's progress instead of bounding the whole stretch: a large message that keeps
// arriving over a slow link is then read whole however long it takes, and only a PC that sends nothing for
// the time is cut off. What arrived when is the kernel's to say (TCP_INFO's time since the last data
// received); where it does not say (a socket that is not TCP, or qemu's user-mode emulation of the box, which
// passes on only the first word of TCP_INFO), the deadline bounds the whole stretch.
#ifndef IO_DEADLINE_H
#define IO_DEADLINE_H

// Any thread. Watches the socket `fd` from construction to destruction for at most `seconds`. The watchdog
// works on a descriptor of its own for the same socket, so `fd` may be closed before the deadline ends and
// its number reused without the watchdog ever touching whatever gets it. A negative `fd` is not watched.
// With `following` set to IoDeadline::arrivals, the time is counted from the last data that arrived on the
// socket (or from construction, if nothing arrived since).
class IoDeadline {
  public:
    enum Following { whole_stretch, arrivals };
    IoDeadline(int fd, int seconds, Following following = whole_stretch);
    ~IoDeadline();
    IoDeadline(const IoDeadline &) = delete;
    IoDeadline &operator=(const IoDeadline &) = delete;

  private:
    int id_;
};

#endif

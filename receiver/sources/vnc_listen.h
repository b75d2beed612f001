// The listen mode in which the box waits a bounded time for one presenter's PC: the library's own "-listen"
// forks, and its no-fork variant never times out. The session's thread, but for vnc_listen and vnc_wake_on.
#ifndef VNC_LISTEN_H
#define VNC_LISTEN_H

#include <atomic>
#include <mutex>
#include <rfb/rfbclient.h>

// Called once a second while a listening session waits for its connection (on the session's thread).
extern std::atomic<int (*)(void)> zelvnc_callback;
// How long, in seconds, a listening session waits for its connection.
extern std::atomic<int> wait_timeout;

// Listens on the record's listenPort now, for the listen mode of rfbInitClient to take the presenter's
// connection from: a PC told the port is then never refused. False (reported) when the port cannot be had.
bool vnc_listen(rfbClient *cl);

// A descriptor whose turning readable ends the listen mode's wait for the PC at once, as a failed set-up
// (the session was asked to end before its PC came).
void vnc_wake_on(rfbClient *cl, int fd);

// How the main thread reaches a session's connection from the moment it is accepted, through the handshake
// (which the library does without looking at anything but the socket) and until the session is released:
// a stop shuts the socket down both ways, at once or as soon as the listen mode hands it over, so that the
// handshake fails at once. It keeps a descriptor of its own for the socket: the library closing the record's
// on a failed handshake cannot make a stop touch whatever reuses its number. Lives as long as its slot.
class SessionStop {
  public:
    void stop();  // main thread
    void reset(); // main thread, once the session's thread has ended: ready for the slot's next session
    // The listen mode, on the session's thread: watch the connection `fd`; false when a stop came first.
    bool watch(int fd);

  private:
    std::mutex mutex_;
    int fd_ = -1;
    bool stopped_ = false;
};

// The listen mode hands the session's connection to `stop` as soon as it is accepted.
void vnc_stop_through(rfbClient *cl, SessionStop *stop);

namespace vncx {

// The library's set-up, with "-listen" among the options meaning: wait on listenPort for a connection
// from the record's peer for at most wait_timeout seconds, then shake hands on it. The options are
// otherwise left to the library. On failure the record is released, as the library does itself.
rfbBool rfbInitClient(rfbClient *cl, int *argc, char **argv);

} // namespace vncx

#endif

// A room's Wi-Fi between a presenter's PC and the box, on loopback: a TCP relay that passes each direction's
// bytes at a given rate, with a given one-way delay, in segments, as a shared radio link does. The PC's VNC
// server connects (its reverse connection) to the emulator's port on 127.0.0.1; the emulator then connects to
// the box's listen port on 127.0.0.1 and relays both ways until either side is done.
//
// The model, per direction: bytes read from the sender queue at the sender's side of the link; the link takes
// them in segments (or, with a burst size, in aggregates of up to that many bytes: whatever is queued when the
// link is free), busy for size / rate seconds with each, and each arrives at the other side no earlier than the
// end of its transmission plus the delay. Order is kept. The sender is read only while fewer than `queue_limit`
// bytes are queued or on the way, so that a slow link holds the sender up through TCP as a real one does. An
// end of stream (a close, or a half-close with shutdown(SHUT_WR)) passes on as a half-close after the bytes
// before it; a reset passes on as a reset after them; a side that can no longer be written to resets the other.
//
// Standard library and sockets only: one thread (poll) per emulator, any number of connections at once.
#ifndef LINK_EMULATOR_H
#define LINK_EMULATOR_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

struct LinkShape {
    double rate = 0;               // bytes per second; 0: no limit
    double delay_ms = 0;           // one way
    size_t segment = 1448;         // bytes the link takes at a time (an Ethernet-sized TCP segment)
    size_t burst = 0;              // > segment: aggregates of up to this many bytes (whole segments), as
                                   // Wi-Fi sends 64 kB at a time; else one segment at a time
    size_t queue_limit = 256 * 1024; // bytes queued or on the way before the sender is no longer read
};

class LinkEmulator {
  public:
    enum Direction { to_box = 0, to_pc = 1 }; // the PC's bytes toward the box, the box's toward the PC
    using Clock = std::chrono::steady_clock;

    // Listens on 127.0.0.1:listen_port (0: a free port, see port()) and relays each connection to
    // 127.0.0.1:target_port, `up` shaping the PC's bytes toward the box and `down` the box's toward the PC.
    // A connection the target refuses is reset. ok() is false when the port could not be had.
    LinkEmulator(int target_port, const LinkShape &up, const LinkShape &down, int listen_port = 0);
    // The same link both ways.
    LinkEmulator(int target_port, const LinkShape &both, int listen_port = 0)
        : LinkEmulator(target_port, both, both, listen_port) {}
    // Ends its thread and closes every socket it has (the connections' peers see them reset).
    ~LinkEmulator();
    LinkEmulator(const LinkEmulator &) = delete;
    LinkEmulator &operator=(const LinkEmulator &) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }

    // What has been written to the far side in that direction, over all connections, and when it was last
    // written to (Clock's epoch while nothing has been). Any thread.
    uint64_t forwarded(Direction d) const;
    Clock::time_point last_forwarded(Direction d) const;
    // What has been read from the senders in that direction: forwarded, queued or on the way. Any thread.
    uint64_t received(Direction d) const;
    int connections() const; // accepted so far
    // Wait at most `seconds` until at least `bytes` have been forwarded, or received, in that direction.
    bool await_forwarded(Direction d, uint64_t bytes, double seconds) const;
    bool await_received(Direction d, uint64_t bytes, double seconds) const;

    // The sender of that direction falls silent with its connection open: once `after_bytes` in all have been
    // taken onto the link in that direction (at once when that many already have), it takes nothing more from
    // its queue, and holds back the end of the stream as well. Bytes already on the way still arrive, so
    // forwarded() ends at `after_bytes` when it is still ahead. The sender is read until the queue is full,
    // then held up. Any thread.
    void stop_forwarding(Direction d, uint64_t after_bytes = 0);
    // The link takes bytes again.
    void resume_forwarding(Direction d);

  private:
    struct Loop;
    void run();
    void wake() const;

    LinkShape shape_[2];
    int target_port_;
    int listen_fd_ = -1, port_ = 0;
    int wake_fd_[2] = {-1, -1};
    mutable std::mutex mutex_; // guards the members below
    mutable std::condition_variable counted_; // a count above has grown
    uint64_t forwarded_[2] = {0, 0}, received_[2] = {0, 0};
    Clock::time_point last_[2];
    uint64_t stop_at_[2] = {UINT64_MAX, UINT64_MAX}; // bytes taken onto the link at which a direction stops
    int connections_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

#endif

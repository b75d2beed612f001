#include "link_emulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = LinkEmulator::Clock;

// The emulator's own socket buffers are kept small, so that what waits for the link waits in its queue, where
// the model bounds it, rather than in the kernel's buffers, which on loopback grow to megabytes.
constexpr int kSocketBuffer = 64 * 1024;
constexpr size_t kReadMax = 64 * 1024;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void prepare(int fd) {
    int one = 1, size = kSocketBuffer;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // a segment goes when the link delivers it
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Closes the socket so that its peer sees a reset rather than an end of stream.
void reset(int fd) {
    if (fd < 0) return;
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

Clock::duration seconds(double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); }

// Bytes the link has taken, due at the far side at `due`.
struct Flight {
    Clock::time_point due;
    std::string bytes;
    size_t written = 0;
};

// One direction of one connection.
struct Half {
    int from = -1, to = -1;  // the connection's sockets (owned by it)
    std::string queue;       // read from the sender, not yet taken by the link, from `head` on
    size_t head = 0;
    Clock::time_point queued_at; // when the oldest queued byte was read
    std::deque<Flight> flights;
    size_t on_the_way = 0;       // bytes in flights, not yet written
    Clock::time_point link_free; // when the link can take more
    bool ended = false;          // the sender's stream has ended (reset: by a reset)
    bool was_reset = false;
    bool done = false;           // the end has been passed on

    size_t queued() const { return queue.size() - head; }
    size_t held() const { return queued() + on_the_way; }
};

struct Connection {
    int pc = -1, box = -1;
    Half half[2]; // indexed by LinkEmulator::Direction
    bool dead = false;
};

} // namespace

struct LinkEmulator::Loop {
    LinkEmulator &e;
    std::list<Connection> connections;
    uint64_t taken[2] = {0, 0}; // bytes the link has taken in each direction, over all connections

    explicit Loop(LinkEmulator &emulator) : e(emulator) {}

    ~Loop() {
        for (Connection &c : connections) abort(c);
    }

    static void abort(Connection &c) {
        if (c.dead) return;
        reset(c.pc);
        reset(c.box);
        c.dead = true;
    }

    void accept_one() {
        int pc = accept4(e.listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (pc < 0) return;
        int box = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(e.target_port_);
        // A loopback connect is answered at once: accepted into the backlog, or refused.
        if (box < 0 || connect(box, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
            if (box >= 0) close(box);
            reset(pc);
            return;
        }
        prepare(pc);
        prepare(box);
        connections.emplace_back();
        Connection &c = connections.back();
        c.pc = pc;
        c.box = box;
        c.half[to_box].from = c.half[to_pc].to = pc;
        c.half[to_pc].from = c.half[to_box].to = box;
        std::lock_guard<std::mutex> lock(e.mutex_);
        ++e.connections_;
    }

    bool wants_read(const Half &h, Direction d) const { return !h.ended && h.held() < e.shape_[d].queue_limit; }

    void read_from(Half &h, Direction d, Clock::time_point now) {
        char buf[kReadMax];
        size_t room = std::min(sizeof buf, e.shape_[d].queue_limit - h.held());
        ssize_t n = recv(h.from, buf, room, 0);
        if (n > 0) {
            if (h.queued() == 0) {
                h.queue.clear();
                h.head = 0;
                h.queued_at = now;
            }
            h.queue.append(buf, (size_t)n);
            {
                std::lock_guard<std::mutex> lock(e.mutex_);
                e.received_[d] += (uint64_t)n;
            }
            e.counted_.notify_all();
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            h.ended = true;
            h.was_reset = n < 0;
        }
    }

    uint64_t stop_at(Direction d) const {
        std::lock_guard<std::mutex> lock(e.mutex_);
        return e.stop_at_[d];
    }

    // The link takes what it can: a segment or an aggregate each time it is free, until its queue is empty or
    // it is busy beyond `now`.
    void take(Half &h, Direction d, Clock::time_point now) {
        const LinkShape &s = e.shape_[d];
        size_t unit = std::max<size_t>(s.segment, 1);
        if (s.burst > unit) unit = s.burst / unit * unit;
        while (h.queued() > 0 && h.link_free <= now) {
            uint64_t limit = stop_at(d);
            if (taken[d] >= limit) return;
            size_t n = (size_t)std::min<uint64_t>({h.queued(), unit, limit - taken[d]});
            Clock::time_point start = std::max(h.link_free, h.queued_at);
            Clock::time_point end = s.rate > 0 ? start + seconds((double)n / s.rate) : start;
            h.flights.push_back({end + seconds(s.delay_ms / 1000), h.queue.substr(h.head, n)});
            h.head += n;
            h.on_the_way += n;
            h.link_free = end;
            taken[d] += n;
            if (h.head > 1 << 20) {
                h.queue.erase(0, h.head);
                h.head = 0;
            }
        }
    }

    // Writes what is due at the far side; false when that side can no longer be written to.
    bool deliver(Half &h, Direction d, Clock::time_point now) {
        while (!h.flights.empty() && h.flights.front().due <= now) {
            Flight &f = h.flights.front();
            ssize_t n;
            int error;
            {
                // Counted with the write under the lock, so that whoever has read the bytes at the far side
                // finds them counted.
                std::lock_guard<std::mutex> lock(e.mutex_);
                n = send(h.to, f.bytes.data() + f.written, f.bytes.size() - f.written, MSG_NOSIGNAL | MSG_DONTWAIT);
                error = errno;
                if (n > 0) {
                    e.forwarded_[d] += (uint64_t)n;
                    e.last_[d] = Clock::now();
                }
            }
            if (n < 0) return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
            f.written += (size_t)n;
            h.on_the_way -= (size_t)n;
            e.counted_.notify_all();
            if (f.written < f.bytes.size()) return true; // the far side's buffer is full: wait until it drains
            h.flights.pop_front();
        }
        return true;
    }

    // Passes the end of the sender's stream on once everything before it has arrived; false when it was a reset,
    // which ends the whole connection.
    bool pass_end(Half &h, Direction d) {
        if (!h.ended || h.done || h.held() > 0 || taken[d] >= stop_at(d)) return true;
        // A stopped link holds the end back too (see stop_forwarding).
        h.done = true;
        if (h.was_reset) return false;
        shutdown(h.to, SHUT_WR);
        return true;
    }

    void step(Clock::time_point now) {
        for (auto c = connections.begin(); c != connections.end();) {
            for (int d = 0; d < 2 && !c->dead; ++d) {
                Half &h = c->half[d];
                take(h, (Direction)d, now);
                if (!deliver(h, (Direction)d, now) || !pass_end(h, (Direction)d)) abort(*c);
            }
            if (!c->dead && c->half[0].done && c->half[1].done) {
                close(c->pc);
                close(c->box);
                c->dead = true;
            }
            c = c->dead ? connections.erase(c) : std::next(c);
        }
    }

    void run() {
        for (;;) {
            Clock::time_point now = Clock::now();
            step(now);
            std::vector<pollfd> fds = {{e.wake_fd_[0], POLLIN, 0}, {e.listen_fd_, POLLIN, 0}};
            std::vector<std::pair<Half *, Direction>> readers;
            Clock::time_point next = Clock::time_point::max();
            for (Connection &c : connections)
                for (int d = 0; d < 2; ++d) {
                    Half &h = c.half[d];
                    if (wants_read(h, (Direction)d)) {
                        fds.push_back({h.from, POLLIN, 0});
                        readers.emplace_back(&h, (Direction)d);
                    }
                    if (h.queued() > 0 && taken[d] < stop_at((Direction)d)) next = std::min(next, h.link_free);
                    if (!h.flights.empty()) {
                        if (h.flights.front().due > now)
                            next = std::min(next, h.flights.front().due);
                        else
                            fds.push_back({h.to, POLLOUT, 0}); // due, but the far side's buffer was full
                    }
                }
            timespec wait{}, *timeout = nullptr;
            if (next != Clock::time_point::max()) {
                auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
                ns = std::max<decltype(ns)>(ns, 0);
                wait = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
                timeout = &wait;
            }
            if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) return;
            if (fds[0].revents) {
                char buf[64];
                while (read(e.wake_fd_[0], buf, sizeof buf) > 0) {
                }
                std::lock_guard<std::mutex> lock(e.mutex_);
                if (e.quit_) return;
            }
            if (fds[1].revents & POLLIN) accept_one();
            now = Clock::now();
            for (size_t i = 0; i < readers.size(); ++i)
                if (fds[2 + i].revents) read_from(*readers[i].first, readers[i].second, now);
        }
    }
};

LinkEmulator::LinkEmulator(int target_port, const LinkShape &up, const LinkShape &down, int listen_port)
    : shape_{up, down}, target_port_(target_port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1, size = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen(), so that the connections it accepts start with the small window.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = loopback(listen_port);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 || pipe2(wake_fd_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    listen_fd_ = fd;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

LinkEmulator::~LinkEmulator() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake();
        thread_.join();
    }
    for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1]})
        if (fd >= 0) close(fd);
}

void LinkEmulator::run() {
    Loop loop(*this);
    loop.run();
}

void LinkEmulator::wake() const {
    char c = 1;
    if (write(wake_fd_[1], &c, 1) < 0) {
        // The pipe is full: the loop has a wake-up pending already.
    }
}

uint64_t LinkEmulator::forwarded(Direction d) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forwarded_[d];
}

uint64_t LinkEmulator::received(Direction d) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_[d];
}

LinkEmulator::Clock::time_point LinkEmulator::last_forwarded(Direction d) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_[d];
}

int LinkEmulator::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool LinkEmulator::await_forwarded(Direction d, uint64_t bytes, double seconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return counted_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return forwarded_[d] >= bytes; });
}

bool LinkEmulator::await_received(Direction d, uint64_t bytes, double seconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return counted_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return received_[d] >= bytes; });
}

void LinkEmulator::stop_forwarding(Direction d, uint64_t after_bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_at_[d] = after_bytes;
    }
    wake();
}

void LinkEmulator::resume_forwarding(Direction d) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_at_[d] = UINT64_MAX;
    }
    wake();
}

// The link emulator the slow-link tests put between a presenter's PC and the box: its rate, delay, segments and
// bursts, the order of the bytes, and how the ends of a connection pass through it. Times are the emulator's
// own pacing, measured with lower bounds only: a link that delivers early is wrong, a busy machine is not.
#include "link_emulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 10000; // bound on any single wait: for a test that hangs, not a measure of speed

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

sockaddr_in loopback(int port) { return sockaddr_in{AF_INET, htons((uint16_t)port), {htonl(INADDR_LOOPBACK)}, {}}; }

// Bytes that show any reordering, loss or repetition: no stretch of them repeats within the sizes used here.
std::string pattern(size_t n, size_t from = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)((from + i) * 131 + ((from + i) >> 8) * 7 + ((from + i) >> 16));
    return s;
}

class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(Socket &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Socket &operator=(Socket &&o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    static Socket connect_to(int port) {
        Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a = loopback(port);
        if (connect(s.fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return Socket();
        return s;
    }

    bool send_all(const std::string &bytes) const {
        for (size_t off = 0; off < bytes.size();) {
            ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += (size_t)n;
        }
        return true;
    }

    // One read within `ms`: its bytes; an empty string at the end of the stream; -1 in `error` on a reset or
    // when nothing came in time (errno then ETIMEDOUT).
    std::string read_some(int ms, int *error = nullptr) const {
        pollfd p = {fd_, POLLIN, 0};
        if (error) *error = 0;
        if (poll(&p, 1, ms) <= 0) {
            if (error) *error = ETIMEDOUT;
            return "";
        }
        char buf[256 * 1024];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0) {
            if (error) *error = errno;
            return "";
        }
        return std::string(buf, (size_t)n);
    }

    // Everything up to the end of the stream (or `limit` bytes), and how it ended: 0 at the end of the stream,
    // else the error (ETIMEDOUT when nothing came for kWaitMs).
    std::string read_to_end(int *how, size_t limit = SIZE_MAX) const {
        std::string got;
        for (;;) {
            int error;
            std::string part = read_some(kWaitMs, &error);
            got += part;
            if (error || part.empty() || got.size() >= limit) {
                *how = error;
                return got;
            }
        }
    }

  private:
    int fd_;
};

// The box's side: a listening socket on a free loopback port that takes one connection.
class Target {
  public:
    Target() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (bind(listener_.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listener_.fd(), 4) == 0 &&
            getsockname(listener_.fd(), reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    int port() const { return port_; }
    Socket accept_one() const {
        pollfd p = {listener_.fd(), POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) return Socket();
        return Socket(accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    }

  private:
    Socket listener_;
    int port_ = 0;
};

// A PC connected through an emulated link to the box's side: the emulator and both ends of the relayed
// connection (pc invalid when the emulator could not listen, box invalid when nothing came through).
struct Path {
    Target target;
    LinkEmulator link;
    Socket pc, box;
    Path(const LinkShape &up, const LinkShape &down) : link(target.port(), up, down) {
        pc = Socket::connect_to(link.port());
        if (pc.valid()) box = target.accept_one();
    }
    explicit Path(const LinkShape &both) : Path(both, both) {}
};

// What arrived at one end: its bytes, the size of each read, and when the last byte came.
struct Arrivals {
    std::string bytes;
    std::vector<size_t> reads;
    double last_s = 0; // seconds from the start of sending
};

Arrivals receive(const Socket &s, size_t n, Clock::time_point start) {
    Arrivals a;
    while (a.bytes.size() < n) {
        std::string part = s.read_some(kWaitMs);
        if (part.empty()) break;
        a.bytes += part;
        a.reads.push_back(part.size());
        a.last_s = since(start);
    }
    return a;
}

struct PaceCase {
    const char *name;
    LinkShape link;
    size_t bytes;
    double at_least_s;         // the last byte cannot have arrived before this
    size_t most_reads_at_most; // at least half the reads are no larger (0: not checked)
    size_t largest_read;       // some read is at least this large (0: not checked)
};

void PrintTo(const PaceCase &c, std::ostream *os) { *os << c.name; }

class Pacing : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pacing, BytesArriveInOrderNoSoonerThanTheLinkAllows) {
    const PaceCase &c = GetParam();
    Path r(c.link);
    ASSERT_TRUE(r.box.valid());
    std::string sent = pattern(c.bytes);
    Clock::time_point start = Clock::now();
    std::thread sender([&] { r.pc.send_all(sent); });
    Arrivals got = receive(r.box, c.bytes, start);
    sender.join();

    ASSERT_EQ(sent.size(), got.bytes.size());
    EXPECT_TRUE(sent == got.bytes) << "the bytes arrived in another order";
    EXPECT_GE(got.last_s, c.at_least_s);
    EXPECT_EQ(c.bytes, r.link.forwarded(LinkEmulator::to_box));
    if (c.most_reads_at_most) {
        std::vector<size_t> sizes = got.reads;
        std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
        EXPECT_LE(sizes[sizes.size() / 2], c.most_reads_at_most) << got.reads.size() << " reads";
    }
    if (c.largest_read) {
        EXPECT_GE(*std::max_element(got.reads.begin(), got.reads.end()), c.largest_read) << got.reads.size() << " reads";
    }
}

LinkShape shape(double rate, double delay_ms, size_t segment = 1448, size_t burst = 0) {
    LinkShape s;
    s.rate = rate;
    s.delay_ms = delay_ms;
    s.segment = segment;
    s.burst = burst;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Links, Pacing,
    ::testing::Values(
        //       name                      link                              bytes    at least  reads<=  largest
        PaceCase{"rate_1MBps", shape(1e6, 0), 1000000, 0.9, 0, 0},
        PaceCase{"rate_250kBps_and_delay", shape(250e3, 20), 250000, 0.9 + 0.02, 0, 0},
        PaceCase{"delay_alone", shape(0, 300), 5000, 0.3, 0, 0},
        // One segment at a time, milliseconds apart: a reader that waits gets most on their own.
        PaceCase{"segments_of_500", shape(100e3, 0, 500), 50000, 0.45, 500, 0},
        PaceCase{"segments_of_1448", shape(250e3, 5, 1448), 150000, 0.55, 1448, 0},
        // Aggregates: a burst's segments arrive together, then the link is busy for the whole burst's time.
        PaceCase{"bursts_of_64kB", shape(256e3, 0, 1448, 64 * 1024), 400000, 1.4, 0, 16 * 1024}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LinkEmulator, EachDirectionHasItsOwnShapeAndCount) {
    Path r(shape(0, 100), shape(0, 200));
    ASSERT_TRUE(r.box.valid());
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(r.pc.send_all(pattern(3000)));
    Arrivals request = receive(r.box, 3000, start);
    EXPECT_GE(request.last_s, 0.1);
    ASSERT_TRUE(r.box.send_all(pattern(7000, 5)));
    Arrivals reply = receive(r.pc, 7000, start);
    EXPECT_GE(reply.last_s, 0.1 + 0.2) << "a round trip";
    EXPECT_TRUE(reply.bytes == pattern(7000, 5));
    EXPECT_EQ(3000u, r.link.forwarded(LinkEmulator::to_box));
    EXPECT_EQ(7000u, r.link.forwarded(LinkEmulator::to_pc));
    EXPECT_EQ(1, r.link.connections());
}

TEST(LinkEmulator, HalfCloseIsPassedOnAfterTheBytesBeforeItAndTheOtherWayStaysOpen) {
    Path r(shape(1e6, 10));
    ASSERT_TRUE(r.box.valid());
    ASSERT_TRUE(r.pc.send_all(pattern(100000)));
    ASSERT_EQ(0, shutdown(r.pc.fd(), SHUT_WR));
    int how;
    EXPECT_TRUE(r.box.read_to_end(&how) == pattern(100000));
    EXPECT_EQ(0, how) << "the end of the stream, not a reset";

    ASSERT_TRUE(r.box.send_all("still heard"));
    EXPECT_EQ("still heard", r.pc.read_some(kWaitMs));
    r.box = Socket();
    EXPECT_EQ("", r.pc.read_to_end(&how));
    EXPECT_EQ(0, how);
}

TEST(LinkEmulator, ResetIsPassedOnAfterTheBytesBeforeIt) {
    Path r(shape(20e3, 0));
    ASSERT_TRUE(r.box.valid());
    ASSERT_TRUE(r.pc.send_all(pattern(10000)));
    // Once the emulator holds them all, the PC resets: the reset is behind ~0.5 s of queued bytes.
    ASSERT_TRUE(r.link.await_received(LinkEmulator::to_box, 10000, kWaitMs / 1000.0));
    linger l{1, 0};
    setsockopt(r.pc.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    r.pc = Socket();
    int how;
    EXPECT_TRUE(r.box.read_to_end(&how) == pattern(10000));
    EXPECT_EQ(ECONNRESET, how);
}

TEST(LinkEmulator, ConnectionTheTargetRefusesIsReset) {
    int port;
    {
        Target gone; // a port that was free a moment ago, and nobody listens on now
        port = gone.port();
    }
    LinkEmulator link(port, shape(0, 0));
    Socket pc = Socket::connect_to(link.port());
    ASSERT_TRUE(pc.valid());
    int how;
    EXPECT_EQ("", pc.read_to_end(&how));
    EXPECT_EQ(ECONNRESET, how);
}

TEST(LinkEmulator, StoppedDirectionHoldsItsSenderUpWithTheConnectionOpenUntilResumed) {
    LinkShape fast = shape(0, 0);
    Path r(fast);
    LinkEmulator &link = r.link;
    ASSERT_TRUE(r.box.valid());
    link.stop_forwarding(LinkEmulator::to_box, 40000);
    ASSERT_TRUE(r.pc.send_all(pattern(100000)));
    ASSERT_TRUE(link.await_forwarded(LinkEmulator::to_box, 40000, kWaitMs / 1000.0));
    auto last = link.last_forwarded(LinkEmulator::to_box);
    Arrivals got = receive(r.box, 40000, Clock::now());
    EXPECT_TRUE(got.bytes == pattern(40000)) << got.bytes.size();
    int how;
    EXPECT_EQ("", r.box.read_some(500, &how));
    EXPECT_EQ(ETIMEDOUT, how) << "nothing more, and the connection stays open";
    EXPECT_EQ(40000u, link.forwarded(LinkEmulator::to_box));
    EXPECT_TRUE(last == link.last_forwarded(LinkEmulator::to_box));
    ASSERT_TRUE(r.box.send_all("the box still talks"));
    EXPECT_EQ("the box still talks", r.pc.read_some(kWaitMs)) << "the other direction goes on";

    // The emulator reads the sender until its queue is full, and no further: the sender's own buffers then fill
    // and its writes stop being taken.
    int size = 64 * 1024;
    setsockopt(r.pc.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    fcntl(r.pc.fd(), F_SETFL, fcntl(r.pc.fd(), F_GETFL) | O_NONBLOCK);
    const uint64_t full = 40000 + fast.queue_limit;
    size_t total = 100000;
    auto write_more = [&] {
        std::string part = pattern(8192, total);
        ssize_t n = send(r.pc.fd(), part.data(), part.size(), MSG_NOSIGNAL);
        if (n > 0) total += (size_t)n;
    };
    for (auto start = Clock::now(); link.received(LinkEmulator::to_box) < full && since(start) < kWaitMs / 1000.0;) {
        pollfd p = {r.pc.fd(), POLLOUT, 0};
        if (poll(&p, 1, 100) > 0) write_more();
    }
    ASSERT_EQ(full, link.received(LinkEmulator::to_box)) << "the queue filled";
    size_t at_full = total;
    for (pollfd p = {r.pc.fd(), POLLOUT, 0}; total - at_full < 4 * 1024 * 1024 && poll(&p, 1, 300) > 0;) write_more();
    EXPECT_LT(total - at_full, (size_t)1024 * 1024) << "the sender was never held up";
    EXPECT_EQ(full, link.received(LinkEmulator::to_box)) << "read beyond the queue's bound";

    link.resume_forwarding(LinkEmulator::to_box);
    fcntl(r.pc.fd(), F_SETFL, fcntl(r.pc.fd(), F_GETFL) & ~O_NONBLOCK);
    ASSERT_EQ(0, shutdown(r.pc.fd(), SHUT_WR));
    std::string rest = r.box.read_to_end(&how);
    EXPECT_EQ(0, how);
    EXPECT_TRUE(rest == pattern(total - 40000, 40000)) << rest.size() << " of " << total - 40000;
}

TEST(LinkEmulator, EndingTheEmulatorClosesItsConnectionsAndItsPort) {
    auto r = std::make_unique<Path>(shape(0, 0));
    ASSERT_TRUE(r->box.valid());
    int port = r->link.port();
    Socket second_pc = Socket::connect_to(port), second_box = r->target.accept_one();
    ASSERT_TRUE(second_box.valid());
    ASSERT_TRUE(second_pc.send_all("one"));
    EXPECT_EQ("one", second_box.read_some(kWaitMs));
    EXPECT_EQ(2, r->link.connections());
    Socket pc = std::move(r->pc), box = std::move(r->box);
    r.reset(); // the emulator and the box's listening socket
    for (const Socket *s : {&pc, &box, &second_pc, &second_box}) {
        int how;
        s->read_to_end(&how);
        EXPECT_NE(ETIMEDOUT, how) << "the connection ended";
    }
    EXPECT_FALSE(Socket::connect_to(port).valid()) << "nobody listens any more";
}

} // namespace

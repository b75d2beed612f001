// The session slots and their listen ports, a set-up whose READY cannot be delivered, and the session's
// socket: its options, its write lock, and the deadline on waiting for the PC.
#include "capture.h"
#include "rfb_encode.h"
#include "io_deadline.h"
#include "presenters.h"
#include "rfb_server.h"
#include "vnc_bounded_calls.h"
#include "vnc_ext.h"
#include "vnc_listen.h"
#include "vnc_session.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

void free_all_slots() {
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) free_used_port(listenPort[i]);
}

TEST(SessionSlots, GetPortTakesTheFirstFreeSlotAndNothingWhenAllAreTaken) {
    free_all_slots();
    used_port[0] = used_port[2] = 1;
    EXPECT_EQ(1, get_port());
    EXPECT_EQ(1, used_port[1]);
    EXPECT_EQ(3, get_port());
    EXPECT_EQ(4, get_port()) << "all four taken";
    EXPECT_EQ(65013, listenPort[4]);
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) EXPECT_EQ(1, used_port[i]);
    free_all_slots();
}

TEST(SessionSlots, FreeingAPortEmptiesItsSlotOnlyAndTheFifthPortFreesNothing) {
    free_all_slots();
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        used_port[i] = 1;
        present_pos[i] = i;
    }
    free_used_port(65013);
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) EXPECT_EQ(1, used_port[i]);
    free_used_port(65011);
    EXPECT_EQ(0, used_port[2]);
    EXPECT_EQ(-1, present_pos[2]);
    EXPECT_EQ(1, used_port[1]);
    EXPECT_EQ(1, present_pos[1]);
    free_all_slots();
}

TEST(SessionSlots, WaitCounterWrapsAfterTen) {
    vnc_wait_time = 0;
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(0, vnc_call_back());
        EXPECT_EQ(i, vnc_wait_time);
    }
    vnc_call_back();
    EXPECT_EQ(0, vnc_wait_time);
}

bool listens(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    close(fd);
    return connected;
}

TEST(SessionSetUp, UndeliveredReadyFailsAndStopsListening) {
    free_all_slots();
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    close(fds[1]); // the daemon has gone: the write fails
    signal(SIGPIPE, SIG_IGN);
    Capture err(2);
    ASSERT_EQ(0, get_port());
    EXPECT_EQ(-1, vnc_new(fds[0], 0, 4, "Alice", "127.0.0.1", 65002));
    EXPECT_NE(std::string::npos, err.text().find("socket write:")) << err.text();
    EXPECT_EQ(std::string::npos, err.text().find("before rfbInitClient")) << "the library is not started";
    EXPECT_FALSE(listens(65002)) << "no PC may connect to a port the daemon was never told";
    EXPECT_EQ(0, disp_userno);
    close(fds[0]);
    free_all_slots();
}

// A pseudo-terminal as standard input, as when the receiver is started by hand.
struct TerminalStdin {
    int master = posix_openpt(O_RDWR | O_NOCTTY), slave = -1, saved = dup(0);
    TerminalStdin() {
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave >= 0) dup2(slave, 0);
    }
    void type(const char *line) { EXPECT_GT(write(master, line, std::strlen(line)), 0); }
    ~TerminalStdin() {
        dup2(saved, 0);
        for (int fd : {saved, slave, master}) close(fd);
    }
};

// A PC that asks for a VNC password gets none, at once: the box has none to give. The library's own answer
// waits for one to be typed on standard input, where a terminal would hold the session (and a background job
// be stopped).
TEST(SessionSetUp, APcAskingForAPasswordGetsNoneAndTheSetUpFails) {
    signal(SIGPIPE, SIG_IGN);
    rfbEnableClientLogging = FALSE;
    constexpr int kPort = 65102;
    rfbClient *cl = vnc_get_client();
    cl->listenPort = kPort;
    std::strcpy(vnc_ext_of(cl)->peer, "127.0.0.1");
    wait_timeout = 10;
    ASSERT_TRUE(vnc_listen(cl));
    TerminalStdin terminal;
    // qemu's user mode does not pass on the pseudo-terminal's requests: the PC builds run this.
    if (terminal.slave < 0) GTEST_SKIP() << "no pseudo-terminal to be had here";
    bool answered = true;
    std::thread pc([&] {
        RfbServer server;
        answered = server.connect_from("127.0.0.1", kPort) && server.handshake_asking_password();
    });
    char *argv[] = {const_cast<char *>("test"), const_cast<char *>("-listen"), nullptr};
    int argc = 2;
    auto set_up = std::async(std::launch::async, [&] { return vncx::rfbInitClient(cl, &argc, argv); });
    bool waited = set_up.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    EXPECT_FALSE(waited) << "the set-up waits for a password to be typed";
    while (set_up.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) terminal.type("secret\n");
    pc.join();
    EXPECT_FALSE(set_up.get()) << "the set-up fails"; // and releases the record
    EXPECT_FALSE(answered) << "a typed password went to the PC";
}

// A session set up through the box's listen mode on `port`, a port of the test's own, with `pc` (the test's VNC
// server) as the presenter's PC and a screen of 640 x 480; null when the set-up failed.
rfbClient *listened_session(RfbServer &pc, int port) {
    rfbClient *cl = vnc_get_client();
    cl->listenPort = port;
    std::strcpy(vnc_ext_of(cl)->peer, "127.0.0.1");
    wait_timeout = 10;
    if (!vnc_listen(cl)) {
        vnc_free_ext(cl);
        rfbClientCleanup(cl);
        return nullptr;
    }
    bool shaken = false;
    std::thread presenter([&] { shaken = pc.connect_from("127.0.0.1", port) && pc.handshake(640, 480); });
    char *argv[] = {const_cast<char *>("test"), const_cast<char *>("-listen"), nullptr};
    int argc = 2;
    bool set_up = vncx::rfbInitClient(cl, &argc, argv); // releases the record when it fails
    presenter.join();
    if (set_up && !shaken) vnc_exit(cl);
    return set_up && shaken ? cl : nullptr;
}

class SessionSocket : public ::testing::Test {
  protected:
    static constexpr int kPort = 65101;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        rfbEnableClientLogging = FALSE;
        pc.shrink_receive_buffer();
        cl = listened_session(pc, kPort);
        ASSERT_NE(nullptr, cl);
    }
    void TearDown() override {
        if (cl) vnc_exit(cl);
    }

    RfbServer pc;
    rfbClient *cl = nullptr;
};

TEST_F(SessionSocket, KeysAndPointerGoOutAtOnce) {
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(0, getsockopt(cl->sock, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len));
    EXPECT_EQ(1, nodelay);
}

// The message handling writes too (here the whole-picture request that follows a new screen size): a key
// event an input thread sends meanwhile waits for the handling to end, so the two never mix on the socket.
std::future<void> key_sent;
rfbBool resize_while_a_key_is_sent(rfbClient *cl) {
    key_sent = std::async(std::launch::async, [cl] { vncx::SendKeyEvent(cl, 42, TRUE); });
    // Time for the key to go out, were the handling not holding the session's write lock.
    key_sent.wait_for(std::chrono::milliseconds(500));
    std::free(cl->frameBuffer);
    cl->frameBuffer = static_cast<uint8_t *>(std::malloc((size_t)cl->width * cl->height * 2));
    return TRUE;
}

TEST_F(SessionSocket, AnInputThreadWaitsForTheMessageHandlingToEnd) {
    cl->MallocFrameBuffer = resize_while_a_key_is_sent;
    ASSERT_TRUE(pc.send_new_size(800, 600));
    ASSERT_TRUE(vncx::HandleRFBServerMessage(cl));
    key_sent.get();
    RfbInput in;
    ASSERT_TRUE(pc.next_input(&in, 20));
    EXPECT_EQ(42u, in.key);
    EXPECT_EQ(800, pc.last_request_w()) << "the handling's own request went out before the key";
    EXPECT_EQ(600, pc.last_request_h());
}

// The next update is asked for as soon as one begins to arrive, so that the PC's server codes it while this one
// crosses the link and is shown; one request stays in flight, so the library's own at the update's end is held
// back. A new screen size is followed by a request for the whole new screen.
TEST_F(SessionSocket, TheNextUpdateIsAskedForWhileOneArrivesWithOneRequestInFlight) {
    RfbPixelFormat format;
    ASSERT_TRUE(pc.read_client_setup(&format)); // with the first request, for the whole screen
    pc.ring_while_waiting(false);               // the bell would land inside the rectangle
    const std::string pixels(64 * 64 * 4, '\x7f');
    ASSERT_TRUE(pc.send_bytes(RfbEncoder::update_header(1) + RfbEncoder::rect_header(0, 0, 64, 64, 0) +
                              pixels.substr(0, pixels.size() / 2)));
    auto handled = std::async(std::launch::async, [this] { return vncx::HandleRFBServerMessage(cl); });
    int w = 0, h = 0;
    bool incremental = false;
    EXPECT_TRUE(pc.next_request(&w, &h, &incremental, 5)) << "no request while the update was arriving";
    EXPECT_TRUE(incremental);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    ASSERT_TRUE(pc.send_bytes(pixels.substr(pixels.size() / 2)));
    EXPECT_TRUE(handled.get());
    EXPECT_FALSE(pc.next_request(&w, &h, &incremental, 1)) << "a second request in flight after the update";

    ASSERT_TRUE(pc.send_new_size(800, 600));
    ASSERT_TRUE(vncx::HandleRFBServerMessage(cl));
    ASSERT_TRUE(pc.next_request(&w, &h, &incremental, 5));
    EXPECT_TRUE(incremental) << "asked for as the update began";
    ASSERT_TRUE(pc.next_request(&w, &h, &incremental, 5)) << "no request for the new screen";
    EXPECT_FALSE(incremental);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    EXPECT_FALSE(pc.next_request(&w, &h, &incremental, 1)) << "more than one request after the new size";
}

// An update without rectangles is handled at once, though the PC says nothing after it: reading ahead for a
// rectangle header that never comes would hold the session's write lock, and with it keys and pointer.
TEST_F(SessionSocket, AnEmptyUpdateIsHandledWithoutWaitingForMore) {
    RfbPixelFormat format;
    ASSERT_TRUE(pc.read_client_setup(&format));
    ASSERT_TRUE(pc.send_bytes(RfbEncoder::update_header(0)));
    auto handled = std::async(std::launch::async, [this] { return vncx::HandleRFBServerMessage(cl); });
    EXPECT_EQ(std::future_status::ready, handled.wait_for(std::chrono::seconds(3))) << "the stall bound is 10 s";
    EXPECT_TRUE(handled.get());
}

// Whether the kernel says when data last arrived on the socket: where it does not (qemu's user-mode emulation
// of the box passes on only the first word of TCP_INFO), a call's bound is the whole call.
bool arrivals_reported(int fd) {
    struct tcp_info info {};
    socklen_t len = sizeof info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
           len >= offsetof(struct tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv;
}

// PCs that keep a call on their session waiting: one that never reads what the box writes, one whose message
// trickles in over a slow link, a byte every half second for longer than the bound, and then stops halfway.
// The call ends at the box's own bound after the PC's last progress, and the thread that made it (the
// mouse's, the keyboard's, the session's) is free again; a message that keeps arriving is never cut.
struct StallCase {
    const char *name;
    int trickled_bytes; // 0: the PC never reads
    rfbBool (*call)(rfbClient *cl);
};

constexpr double kTrickleSecondsPerByte = 0.5;

const StallCase kStalls[] = {
    {"pointer_events_pc_never_reads", 0, [](rfbClient *cl) { return vncx::SendPointerEvent(cl, 320, 240, 1); }},
    {"key_events_pc_never_reads", 0, [](rfbClient *cl) { return vncx::SendKeyEvent(cl, 0x61, TRUE); }},
    {"update_requests_pc_never_reads", 0,
     [](rfbClient *cl) { return vncx::SendFramebufferUpdateRequest(cl, 0, 0, 640, 480, TRUE); }},
    {"message_handling_pc_trickles_then_stops", 24, [](rfbClient *cl) { return vncx::HandleRFBServerMessage(cl); }},
};

struct StalledSession {
    RfbServer pc;
    rfbClient *cl = nullptr;
    std::atomic<bool> stop{false};
    std::thread trickling;
    ~StalledSession() {
        stop = true;
        if (trickling.joinable()) trickling.join();
        if (cl) vnc_exit(cl);
    }
};

// Each case on a session of its own, all at once, so that the test takes the bound once: a thread makes the
// case's call again and again until one fails, and that call must have failed at the bound after the PC's last
// progress. The bound is the box's promise to the presenters (a PC may not hold a session longer), not
// whatever VNC_STALL_S says; the margin is for the sanitizers and the emulated box, and the wait for a call
// to fail ends there.
TEST(SessionStall, ACallThePcKeepsWaitingFailsAtTheStallBoundAfterItsLastProgress) {
    signal(SIGPIPE, SIG_IGN);
    rfbEnableClientLogging = FALSE;
    constexpr double kBoundS = 10, kMarginS = 20;
    constexpr int kFirstPort = 65103;
    constexpr size_t kCases = sizeof kStalls / sizeof kStalls[0];
    StalledSession sessions[kCases];
    for (size_t i = 0; i < kCases; ++i) {
        StalledSession &s = sessions[i];
        if (!kStalls[i].trickled_bytes) s.pc.shrink_receive_buffer();
        s.cl = listened_session(s.pc, kFirstPort + (int)i);
        ASSERT_NE(nullptr, s.cl) << kStalls[i].name;
        if (kStalls[i].trickled_bytes) continue;
        // The box's send buffer as small as the system allows: a PC that never reads holds the calls after a few
        // thousand bytes instead of a megabyte and more (a quarter of a million calls, long on the emulated box).
        int least = 1;
        setsockopt(s.cl->sock, SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::future<double> failed[kCases]; // each: the seconds its failing call took
    for (size_t i = 0; i < kCases; ++i) {
        StalledSession &s = sessions[i];
        if (int bytes = kStalls[i].trickled_bytes)
            s.trickling = std::thread([&s, bytes] { s.pc.trickle_hextile(640, 480, kTrickleSecondsPerByte, bytes, s.stop); });
        failed[i] = std::async(std::launch::async, [call = kStalls[i].call, cl = s.cl] {
            for (;;) {
                Clock::time_point called = Clock::now();
                if (!call(cl)) return std::chrono::duration<double>(Clock::now() - called).count();
            }
        });
    }
    for (size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(kStalls[i].name);
        double progress_s = 0; // how long the PC makes progress within the call
        if (arrivals_reported(sessions[i].cl->sock)) progress_s = kStalls[i].trickled_bytes * kTrickleSecondsPerByte;
        const auto until = start + std::chrono::milliseconds((int)((progress_s + kBoundS + kMarginS) * 1000));
        bool in_time = failed[i].wait_until(until) == std::future_status::ready;
        if (!in_time) vnc_stop(sessions[i].cl); // the bound did not end the call: the test does
        double took = failed[i].get();
        EXPECT_TRUE(in_time) << "no call failed within " << kBoundS << " s of the PC's last progress and a margin of "
                             << kMarginS << " s";
        EXPECT_GE(took, progress_s + 0.9 * kBoundS) << "the failing call gave up before the stall bound";
    }
}

// A socket that a PC has stopped reading: filled until it takes nothing more.
struct FullSocket {
    int fds[2] = {-1, -1};
    FullSocket() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        char block[4096] = {};
        while (write(fds[0], block, sizeof block) > 0) {
        }
    }
    ~FullSocket() {
        close(fds[0]);
        close(fds[1]);
    }
    // Waits as libvncclient's write does until the socket takes a byte (true) or fails (false); true as well
    // once `give_up_s` have passed, so that a deadline that never comes fails its test instead of holding it.
    bool write_waiting(double give_up_s = 10) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(give_up_s * 1000));
        for (;;) {
            if (write(fds[0], "x", 1) == 1) return true;
            if (errno != EAGAIN) return false;
            if (std::chrono::steady_clock::now() > give_up) return true;
            struct pollfd pf = {fds[0], POLLOUT, 0};
            poll(&pf, 1, 100);
        }
    }
};

TEST(IoDeadline, AWriteTheSocketNeverTakesFailsWhenTheTimeIsUp) {
    signal(SIGPIPE, SIG_IGN);
    FullSocket stalled;
    IoDeadline deadline(stalled.fds[0], 1);
    EXPECT_FALSE(stalled.write_waiting());
    char c;
    EXPECT_EQ(0, read(stalled.fds[0], &c, 1)) << "shut down both ways: reads as closed";
}

TEST(IoDeadline, EndedOrClosedInTimeTheSocketAndItsNumberAreLeftAlone) {
    signal(SIGPIPE, SIG_IGN);
    int ended[2], closed[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ended));
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, closed));
    { IoDeadline done_in_time(ended[0], 1); }
    int number = closed[0];
    auto *on_closed = new IoDeadline(closed[0], 1);
    close(closed[0]);
    int reused[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, reused));
    ASSERT_EQ(number, reused[0]) << "the closed number went to a new socket";
    {
        FullSocket later; // armed after both: once its write fails, their time is up too
        IoDeadline deadline(later.fds[0], 1);
        EXPECT_FALSE(later.write_waiting());
    }
    EXPECT_EQ(1, write(ended[0], "x", 1)) << "a deadline ended in time shuts nothing down";
    EXPECT_EQ(1, write(reused[0], "x", 1)) << "the new socket with the closed one's number is not touched";
    delete on_closed;
    for (int fd : {ended[0], ended[1], closed[1], reused[0], reused[1]}) close(fd);
}

} // namespace

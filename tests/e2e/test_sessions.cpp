// Presenters' screens on the box, end to end: the real zelvnc on its simulated box, a test daemon, and
// presenters' PCs (Xvfb and x11vnc, or a VNC server of the test's own) connecting back when the receiver
// says READY. The listen ports are fixed, so these tests never run beside each other.
#include "jpeg_fixture.h"
#include "presenter_pc.h"
#include "running_receiver.h"
#include "rfb_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <turbojpeg.h>

namespace {

constexpr double kMinPsnr = 30;

const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";

std::string ready(int port, int position, const std::string &name, const std::string &ip) {
    return "READY\n" + std::to_string(port) + "\n" + std::to_string(position) + "\n" + name + "\n" + ip + "\n\x1a\n";
}

std::string vncexit(const std::string &name, const std::string &ip) { return "VNCEXIT\n" + name + "\n" + ip + "\n\x1a\n"; }

std::string start_failed(const std::string &name, const std::string &ip) {
    return "EXITERROR\n" + name + "\n" + ip + "\n1\n vnc_new faile!!!!\n\x1a\n";
}

bool info_screen(const sim::Image &img) { return img.width == 1024 && img.at(50, 50) == 0xFFFFFF; }

bool black_area(const sim::Image &img, int x, int y, int w, int h) {
    if (img.width != 1024) return false;
    for (int j = y; j < y + h; j += 7)
        for (int i = x; i < x + w; i += 7)
            if ((img.at(i, j) & 0xE0E0E0) != 0) return false;
    return true;
}

class Sessions : public RunningReceiver {
  protected:
    void SetUp() override {
        RunningReceiver::SetUp();
        box.send(kInfo);
    }

    void list(const std::vector<std::pair<std::string, std::string>> &presenters) {
        std::string m = "GETUSERS\n000\n";
        for (const auto &p : presenters) m += p.first + "\n" + p.second + "\nQueued\nx\n";
        box.send(m + "\x1a\n");
    }

    std::string actuser(const std::string &name, const std::string &ip, const std::string &code) {
        box.send("ACTUSER\n" + name + "\n" + ip + "\n" + code + "\nx\n\x1a\n");
        return box.read_message(kWait);
    }

    // The picture is on the screen at (x, y).
    bool shows(const std::vector<uint8_t> &rgb, int w, int h, int x, int y) {
        sim::Image last;
        bool ok = box.await_screen([&](const sim::Image &img) { return psnr(img, x, y, rgb, w, h) >= kMinPsnr; },
                                   kWait, &last);
        if (!ok) ADD_FAILURE() << "PSNR " << psnr(last, x, y, rgb, w, h) << " dB";
        return ok;
    }
    bool shows(const PresenterPc &pc, int x, int y) { return shows(pc.picture(), pc.width(), pc.height(), x, y); }
    bool shows_gradient() { return shows(gradient_rgb(1024, 768), 1024, 768, 0, 0); }

    bool shows_black(int x, int y, int w, int h) {
        return box.await_screen([&](const sim::Image &img) { return black_area(img, x, y, w, h); }, kWait);
    }

    // Dan's PC shown in the top-right quarter, `other` beside him in the presenter list (on port 65010 when
    // activated next).
    bool dan_shown_beside(const std::string &other, PresenterPc &dan) {
        list({{other, "127.0.0.1"}, {"Dan", "127.0.0.1"}});
        if (!dan.ready() || actuser("Dan", "127.0.0.1", "P2") != ready(65002, 1, "Dan", "127.0.0.1")) return false;
        dan.connect_to(65002);
        return shows(dan, 512, 0);
    }

    // Whether the receiver still answers the daemon.
    bool answers() {
        box.send("106\nping\n\x1a\n");
        return box.read_message(kWait) == "226\nECHO\n\x1a\n";
    }

};

TEST_F(Sessions, FullScreenPresenterIsShownAndTheInformationScreenReturnsWhenItsServerDies) {
    list({{"Alice", "127.0.0.1"}});
    PresenterPc pc(1024, 768, 3);
    ASSERT_TRUE(pc.ready());
    ASSERT_EQ(ready(65002, 4, "Alice", "127.0.0.1"), actuser("Alice", "127.0.0.1", "P"));
    pc.connect_to(65002);
    EXPECT_TRUE(shows(pc, 0, 0)) << pc.server_log();
    EXPECT_NE(std::string::npos, box.commands().find("remove_usb_device.sh"));

    pc.kill_server();
    EXPECT_EQ(vncexit("Alice", "127.0.0.1"), box.read_message(kWait));
    EXPECT_TRUE(box.await_screen(info_screen, kWait)) << box.output();
}

// What presenters show most: slides, whose white page, text and chart an ordinary VNC server codes as fills,
// palettes and bitmaps (and only the photo on them as JPEG).
TEST_F(Sessions, SlidesAreShownFullScreenAndInAQuarter) {
    list({{"Alice", "127.0.0.1"}, {"Bob", "127.0.0.1"}});
    PresenterPc alice(1024, 768, 4, PresenterPc::slide), bob(512, 384, 6, PresenterPc::slide);
    ASSERT_TRUE(alice.ready() && bob.ready());
    ASSERT_EQ(ready(65002, 4, "Alice", "127.0.0.1"), actuser("Alice", "127.0.0.1", "P"));
    alice.connect_to(65002);
    EXPECT_TRUE(shows(alice, 0, 0)) << alice.server_log();

    box.send("CLOSEUSER\nAlice\n127.0.0.1\nx\n\x1a\n");
    EXPECT_EQ("GETUSERS\n\x1a\n", box.read_message(kWait));
    EXPECT_EQ(vncexit("Alice", "127.0.0.1"), box.read_message(kWait));
    ASSERT_EQ(ready(65002, 1, "Bob", "127.0.0.1"), actuser("Bob", "127.0.0.1", "P2"));
    bob.connect_to(65002);
    EXPECT_TRUE(shows(bob, 512, 0)) << bob.server_log();
    EXPECT_TRUE(shows_black(0, 384, 512, 384)) << "the quarters without a presenter";
}

struct CloseCase {
    const char *name;
    const char *marker;  // a box file present when the session ends, or null
    bool forcelogin;
    bool info_screen_returns;
};

class CloseUser : public Sessions, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseUser, EndsTheSessionAndTheInformationScreenReturnsUnlessHeldBack) {
    const CloseCase &c = GetParam();
    list({{"Bob", "127.0.0.1"}});
    PresenterPc pc(1024, 768, 5);
    ASSERT_TRUE(pc.ready());
    ASSERT_EQ(ready(65002, 4, "Bob", "127.0.0.1"), actuser("Bob", "127.0.0.1", "P"));
    pc.connect_to(65002);
    ASSERT_TRUE(shows(pc, 0, 0));
    if (c.marker) box.touch(c.marker);
    if (c.forcelogin) box.send("FORCELOGIN\n\x1a\n");

    box.send("CLOSEUSER\nBob\n127.0.0.1\nx\n\x1a\n");
    EXPECT_EQ("GETUSERS\n\x1a\n", box.read_message(kWait)) << "the one open session is ending";
    EXPECT_EQ(vncexit("Bob", "127.0.0.1"), box.read_message(kWait));
    if (c.info_screen_returns) {
        EXPECT_TRUE(box.await_screen(info_screen, kWait));
    } else {
        EXPECT_TRUE(shows_black(0, 0, 1024, 768)) << "the video blackened";
        EXPECT_TRUE(answers()) << "the teardown is over";
        EXPECT_FALSE(box.await_screen(info_screen, 2)) << "and nothing drawn over it";
    }
    EXPECT_TRUE(answers());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseUser,
                         ::testing::Values(CloseCase{"plain", nullptr, false, true},
                                           CloseCase{"kickall", "/tmp/kickall", false, false},
                                           CloseCase{"forcelogin", nullptr, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sessions, FourPresentersFillTheQuartersAndFollowAMove) {
    const char *names[] = {"P-one", "P-two", "P-three", "P-four"};
    list({{names[0], "127.0.0.1"}, {names[1], "127.0.0.1"}, {names[2], "127.0.0.1"}, {names[3], "127.0.0.1"}});
    const int ports[] = {65002, 65010, 65011, 65012};
    std::vector<std::unique_ptr<PresenterPc>> pcs;
    for (int i = 0; i < 4; ++i) {
        pcs.push_back(std::make_unique<PresenterPc>(512, 384, 10 + i));
        ASSERT_TRUE(pcs[i]->ready());
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(ready(ports[i], i, names[i], "127.0.0.1"),
                  actuser(names[i], "127.0.0.1", "P" + std::to_string(i + 1)));
        pcs[i]->connect_to(ports[i]);
        // The next activation waits until this one's PC is connected; its picture proves it.
        ASSERT_TRUE(shows(*pcs[i], 512 * (i % 2), 384 * (i / 2))) << "quarter " << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(shows(*pcs[i], 512 * (i % 2), 384 * (i / 2))) << "quarter " << i;

    box.send("CLOSEUSER\nP-four\n127.0.0.1\nx\n\x1a\n");
    EXPECT_EQ(vncexit("P-four", "127.0.0.1"), box.read_message(kWait));
    EXPECT_TRUE(shows_black(512, 384, 512, 384)) << "the closed quarter";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(shows(*pcs[i], 512 * (i % 2), 384 * (i / 2))) << "repainted " << i;

    box.send("270\n0\n3\n\x1a\n");
    EXPECT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    EXPECT_TRUE(shows(*pcs[0], 512, 384)) << "the first presenter moved to the bottom right";
    EXPECT_TRUE(shows_black(0, 0, 512, 384)) << "its old quarter";
    EXPECT_TRUE(shows(*pcs[1], 512, 0));
}

// Keeps the daemon talking (echo requests) until a message other than the echo's reply arrives.
std::string next_message_while_talking(ReceiverProcess &box) {
    std::string got;
    for (int i = 0; i < 60 && (got.empty() || got == "226\nECHO\n\x1a\n"); ++i) {
        box.send("106\nping\n\x1a\n");
        got = box.read_message(1.0);
        while (got == "226\nECHO\n\x1a\n") got = box.read_message(1.0);
    }
    return got;
}

TEST_F(Sessions, SilentServerIsEndedWhileTheDaemonKeepsTalkingAndTheOthersStay) {
    PresenterPc dan(512, 384, 8);
    ASSERT_TRUE(dan_shown_beside("Carol", dan));
    // Carol's PC falls silent after a whole update: a server stopped in the middle of one would end the
    // session through the read time-out instead, which is another rule.
    ASSERT_EQ(ready(65010, 0, "Carol", "127.0.0.1"), actuser("Carol", "127.0.0.1", "P1"));
    RfbServer carol;
    ASSERT_TRUE(carol.connect_from("127.0.0.1", 65010));
    ASSERT_TRUE(carol.handshake(512, 384));
    ASSERT_TRUE(carol.send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}}));
    ASSERT_TRUE(shows(gradient_rgb(512, 384), 512, 384, 0, 0));

    EXPECT_EQ(vncexit("Carol", "127.0.0.1"), next_message_while_talking(box));
    EXPECT_TRUE(answers()) << "the teardown is over, and Dan's session was not taken for silent with Carol's";
    EXPECT_TRUE(box.await_text("/out.log", "vnc time out!!!", kWait)) << box.output();
    EXPECT_TRUE(carol.closed_by_peer(kWait));
    EXPECT_TRUE(shows(dan, 512, 0)) << "the other presenter repaints";
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(answers()) << "Dan's session stays while the daemon talks";
}

// Talks to the daemon (echo requests, the next once the last is answered and a second has passed) until
// `expected` arrives; false, with the reason, when an echo was not answered within `answer_s` seconds of its
// request or `expected` did not come within a minute.
bool arrives_while_the_daemon_is_answered(ReceiverProcess &box, const std::string &expected, double answer_s) {
    using Clock = std::chrono::steady_clock;
    const std::string echo = "226\nECHO\n\x1a\n";
    auto give_up = Clock::now() + std::chrono::seconds(60);
    bool arrived = false;
    while (!arrived && Clock::now() < give_up) {
        box.send("106\nping\n\x1a\n");
        auto answer_by = Clock::now() + std::chrono::milliseconds((int)(answer_s * 1000));
        for (std::string got; got != echo;) {
            double left = std::chrono::duration<double>(answer_by - Clock::now()).count();
            got = left > 0 ? box.read_message(left) : "";
            if (got.empty()) {
                ADD_FAILURE() << "the daemon was not answered within " << answer_s << " s";
                return false;
            }
            arrived = arrived || got == expected;
        }
        std::string got = box.read_message(1.0);
        arrived = arrived || got == expected;
    }
    if (!arrived) ADD_FAILURE() << "no " << expected;
    return arrived;
}

// PCs that never let a message of their session fail, so that only the box's own bound on waiting for them
// ends it.
struct StallCase {
    const char *name;
    bool never_reads; // true: never reads while sending many small updates; false: trickles a rectangle
};

class StallingPc : public Sessions, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallingPc, IsEndedWhileTheDaemonIsAnsweredAndTheOtherPresenterStaysLive) {
    PresenterPc dan(512, 384, 8);
    ASSERT_TRUE(dan_shown_beside("Mallory", dan));

    ASSERT_EQ(ready(65010, 0, "Mallory", "127.0.0.1"), actuser("Mallory", "127.0.0.1", "P1"));
    RfbServer mallory;
    if (GetParam().never_reads) mallory.shrink_receive_buffer();
    ASSERT_TRUE(mallory.connect_from("127.0.0.1", 65010));
    ASSERT_TRUE(mallory.handshake(512, 384));
    std::atomic<bool> stop{false};
    std::thread stalling([&] {
        if (GetParam().never_reads)
            mallory.flood_empty_updates(stop);
        else
            mallory.trickle_hextile(512, 384, 2.0, 3, stop); // then silent halfway, 6 s after its start
    });
    EXPECT_TRUE(arrives_while_the_daemon_is_answered(box, vncexit("Mallory", "127.0.0.1"), 12)) << box.output();
    stop = true;
    stalling.join();

    EXPECT_TRUE(shows(dan, 512, 0)) << "the other presenter repaints";
    ASSERT_TRUE(dan.show_picture(9));
    EXPECT_TRUE(shows(dan, 512, 0)) << "and its updates go on";
    EXPECT_TRUE(answers());
}

INSTANTIATE_TEST_SUITE_P(Cases, StallingPc,
                         ::testing::Values(StallCase{"never_reads", true}, StallCase{"trickles", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sessions, PresenterThatNeverConnectsFreesItsSlot) {
    list({{"Dave", "127.0.0.1"}});
    ASSERT_EQ(ready(65002, 4, "Dave", "127.0.0.1"), actuser("Dave", "127.0.0.1", "P"));
    EXPECT_EQ(start_failed("Dave", "127.0.0.1"), box.read_message(kWait));
    EXPECT_NE(std::string::npos, box.output().find("rfbInitClient fail"));
    EXPECT_TRUE(box.await_screen(info_screen, kWait)) << "with no session open, the information screen";
    EXPECT_EQ(ready(65002, 4, "Dave", "127.0.0.1"), actuser("Dave", "127.0.0.1", "P")) << "the slot is free again";
    EXPECT_EQ(start_failed("Dave", "127.0.0.1"), box.read_message(kWait));
}

TEST_F(Sessions, OnlyThePresentersAddressMayConnect) {
    list({{"Erin", "127.0.0.2"}});
    ASSERT_EQ(ready(65002, 4, "Erin", "127.0.0.2"), actuser("Erin", "127.0.0.2", "P"));
    RfbServer stranger, erin;
    ASSERT_TRUE(stranger.connect_from("127.0.0.1", 65002));
    // Erin's connection queues behind the stranger's while the receiver is held: turning the stranger away
    // must neither refuse nor reset it.
    ASSERT_EQ(0, kill(box.pid(), SIGSTOP));
    bool queued = erin.connect_from("127.0.0.2", 65002);
    ASSERT_EQ(0, kill(box.pid(), SIGCONT));
    ASSERT_TRUE(queued);
    EXPECT_TRUE(stranger.closed_by_peer(2)) << "refused before any handshake";
    ASSERT_TRUE(erin.handshake(1024, 768));
    ASSERT_TRUE(erin.send_update({{0, 0, 1024, 768, gradient_jpeg(1024, 768, TJSAMP_420)}}));
    EXPECT_TRUE(shows_gradient());
    box.send("CLOSEUSER\nErin\n127.0.0.2\nx\n\x1a\n");
    EXPECT_EQ("GETUSERS\n\x1a\n", box.read_message(kWait));
    EXPECT_EQ(vncexit("Erin", "127.0.0.2"), box.read_message(kWait));
}

TEST_F(Sessions, BadServersNeverStopTheBox) {
    list({{"Mallory", "127.0.0.1"}});
    {
        SCOPED_TRACE("a screen of no size");
        ASSERT_EQ(ready(65002, 4, "Mallory", "127.0.0.1"), actuser("Mallory", "127.0.0.1", "P"));
        RfbServer pc;
        ASSERT_TRUE(pc.connect_from("127.0.0.1", 65002));
        pc.handshake(0, 0);
        EXPECT_EQ(start_failed("Mallory", "127.0.0.1"), box.read_message(kWait));
    }
    {
        SCOPED_TRACE("a PC that connects and never says a word");
        ASSERT_EQ(ready(65002, 4, "Mallory", "127.0.0.1"), actuser("Mallory", "127.0.0.1", "P"));
        RfbServer pc;
        ASSERT_TRUE(pc.connect_from("127.0.0.1", 65002));
        EXPECT_EQ(start_failed("Mallory", "127.0.0.1"), box.read_message(kWait)) << "the handshake's read time-out";
    }
    {
        SCOPED_TRACE("data that is not JPEG, then a rectangle beyond the server's own screen");
        ASSERT_EQ(ready(65002, 4, "Mallory", "127.0.0.1"), actuser("Mallory", "127.0.0.1", "P"));
        RfbServer pc;
        ASSERT_TRUE(pc.connect_from("127.0.0.1", 65002));
        ASSERT_TRUE(pc.handshake(1024, 768));
        ASSERT_TRUE(pc.send_update({{0, 0, 64, 64, std::vector<uint8_t>(300, 0xA5)}}));
        ASSERT_TRUE(pc.send_update({{0, 0, 1024, 768, gradient_jpeg(1024, 768, TJSAMP_420)}}));
        EXPECT_TRUE(shows_gradient()) << "the session goes on after the bad rectangle";
        ASSERT_TRUE(pc.send_update({{1000, 0, 64, 64, gradient_jpeg(64, 64, TJSAMP_420)}}));
        EXPECT_EQ(vncexit("Mallory", "127.0.0.1"), box.read_message(kWait));
    }
    {
        SCOPED_TRACE("a huge screen");
        ASSERT_EQ(ready(65002, 4, "Mallory", "127.0.0.1"), actuser("Mallory", "127.0.0.1", "P"));
        RfbServer pc;
        ASSERT_TRUE(pc.connect_from("127.0.0.1", 65002));
        pc.handshake(65535, 65535);
        // Where the memory cannot be had the start fails; where it can, a rectangle beyond the output is
        // dropped and the session ends when asked.
        pc.send_update({{2000, 0, 64, 64, gradient_jpeg(64, 64, TJSAMP_420)}});
        box.send("CLOSEUSER\nMallory\n127.0.0.1\nx\n\x1a\n");
        std::string got, m;
        do {
            got += m = box.read_message(kWait);
        } while (!m.empty() && m != vncexit("Mallory", "127.0.0.1") && m != start_failed("Mallory", "127.0.0.1"));
        EXPECT_FALSE(m.empty()) << got;
    }
    EXPECT_TRUE(answers());
}

} // namespace

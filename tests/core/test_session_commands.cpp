// The daemon's session commands on the real zelvnc, with presenters played by a VNC server of the test's
// own: activations that cannot start, the order of activation and information, the layout commands and
// the output change.
#include "jpeg_fixture.h"
#include "process.h"
#include "running_receiver.h"
#include "rfb_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace {


const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
const std::string kEcho = "226\nECHO\n\x1a\n";
constexpr double kBoundMargin = 5; // seconds past one of the receiver's bounds: for the sanitizers and qemu

std::string ready(int port, int position, const std::string &name) {
    return "READY\n" + std::to_string(port) + "\n" + std::to_string(position) + "\n" + name + "\n127.0.0.1\n\x1a\n";
}

std::string start_failed(const std::string &name) { return "EXITERROR\n" + name + "\n127.0.0.1\n1\n vnc_new faile!!!!\n\x1a\n"; }

std::string list_of(const std::vector<std::string> &names) {
    std::string m = "GETUSERS\n000\n";
    for (const std::string &n : names) m += n + "\n127.0.0.1\nQueued\nx\n";
    return m + "\x1a\n";
}

// The processor time (user and system, in seconds) the receiver's threads have taken so far, less the
// simulated box's scan-out thread's ("sim output": on the box that is hardware, and it composes the picture
// the tests look at).
double receiver_cpu_s(pid_t pid) {
    double ticks = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t open = text.find('('), end = text.rfind(')'); // the name may hold spaces and parentheses
        if (open == std::string::npos || end == std::string::npos) continue;
        if (text.substr(open + 1, end - open - 1) == "sim output") continue;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field); // utime, stime
    }
    return ticks / (double)sysconf(_SC_CLK_TCK);
}

std::string actuser(const std::string &name, const std::string &code) {
    return "ACTUSER\n" + name + "\n127.0.0.1\n" + code + "\nx\n\x1a\n";
}

class SessionCommands : public RunningReceiver {
  protected:

    std::string echo() {
        box.send("106\nx\n\x1a\n");
        return box.read_message(kWait);
    }

    // A presenter's PC that connects when READY names its port.
    std::unique_ptr<RfbServer> connect(int port, int w, int h) {
        auto pc = std::make_unique<RfbServer>();
        EXPECT_TRUE(pc->connect_from("127.0.0.1", port));
        EXPECT_TRUE(pc->handshake(w, h));
        return pc;
    }

};

TEST_F(SessionCommands, PresentersNotInTheListAreRefusedWithTheirOwnReplies) {
    box.send(kInfo + list_of({"Alice"}));
    box.send("ACTUSER\nZed\n10.9.9.9\nP\nx\n\x1a\n");
    EXPECT_EQ("EXITERROR\nZed\n10.9.9.9\n0\nACTUSERACTUSERACTUSER\x1a\n", box.read_message(kWait));
    box.send("CLOSEUSER\nZed\n10.9.9.9\nx\n\x1a\n");
    EXPECT_EQ("EXITERROR\nZed\n10.9.9.9\n0\nCLOSEUSERCLOSEUSER\x1a\n", box.read_message(kWait));
    box.send("270\n1\n2\n\x1a\n");
    EXPECT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait)) << "no session to move";
}

TEST_F(SessionCommands, ActivationWaitsForTheFirstInformationReply) {
    box.send(list_of({"Alice"}) + actuser("Alice", "P"));
    EXPECT_EQ(kEcho, echo()) << "nothing started before the information reply";
    box.send(kInfo);
    EXPECT_EQ(ready(65002, 4, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 1024, 768);
    EXPECT_EQ(kEcho, echo());
}

TEST_F(SessionCommands, PresenterGoneBeforeTheActivationGetsNoSession) {
    box.send(list_of({"Alice"}) + actuser("Alice", "P1") + list_of({"Bob"}));
    EXPECT_EQ(kEcho, echo());
    box.send(kInfo);
    EXPECT_EQ(start_failed("Alice"), box.read_message(kWait)) << "no READY: there is no record to show";
}

TEST_F(SessionCommands, FifthActivationWhileFourSessionsAreOpenGetsNoSession) {
    box.send(kInfo + list_of({"A", "B", "C", "D", "E"}));
    const char *names[] = {"A", "B", "C", "D"};
    const int ports[] = {65002, 65010, 65011, 65012};
    std::vector<std::unique_ptr<RfbServer>> pcs;
    for (int i = 0; i < 4; ++i) {
        box.send(actuser(names[i], "P" + std::to_string(i + 1)));
        ASSERT_EQ(ready(ports[i], i, names[i]), box.read_message(kWait));
        pcs.push_back(connect(ports[i], 512, 384));
    }
    box.send(actuser("E", "P"));
    EXPECT_EQ(start_failed("E"), box.read_message(kWait)) << "no READY for a port without a slot";
    box.send("CLOSEUSER\nB\n127.0.0.1\nx\n\x1a\n");
    EXPECT_EQ("VNCEXIT\nB\n127.0.0.1\n\x1a\n", box.read_message(kWait)) << "the four sessions are untouched";
    box.send(actuser("E", "P2"));
    EXPECT_EQ(ready(65010, 1, "E"), box.read_message(kWait)) << "the freed slot is taken again";
}

TEST_F(SessionCommands, AnotherPositionCodeMakesTheOpenSessionFullScreen) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P4"));
    ASSERT_EQ(ready(65002, 3, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 512, 384);
    pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return img.width == 1024 && img.at(600, 450) != 0; },
                                 kWait))
        << "bottom-right quarter";
    box.send(actuser("Alice", "FULL"));
    EXPECT_EQ(kEcho, echo()) << "no new session, no reply";
    pc->send_update({{0, 0, 64, 64, gradient_jpeg(64, 64, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return img.width == 1024 && img.at(30, 30) != 0; },
                                 kWait))
        << "the same session's rectangles now land on the whole screen";
}

bool lit(const sim::Image &img, int x, int y) { return img.width == 1024 && img.at(x, y) != 0; }

// The whole screen into a quarter and back, the PC changing its screen size as the daemon has it do. Moved into
// the quarter, the picture is there at once, scaled from what the box showed, before the PC sends anything.
TEST_F(SessionCommands, MovesBetweenTheWholeScreenAndAQuarter) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P"));
    ASSERT_EQ(ready(65002, 4, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 1024, 768);
    pc->send_update({{0, 0, 1024, 768, gradient_jpeg(1024, 768, TJSAMP_420)}});
    ASSERT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 30, 30) && lit(img, 1000, 700); }, kWait));

    box.send("270\n4\n2\n\x1a\n");
    EXPECT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    EXPECT_TRUE(box.await_screen(
        [](const sim::Image &img) { return !lit(img, 30, 30) && lit(img, 20, 400) && lit(img, 500, 760); }, kWait))
        << "the picture in the bottom-left quarter at once, the rest cleared for the quarters";
    pc->send_new_size(512, 384);
    pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen(
        [](const sim::Image &img) { return lit(img, 30, 400) && lit(img, 500, 760) && !lit(img, 30, 30); }, kWait))
        << "bottom-left quarter";

    box.send("270\n2\n4\n\x1a\n");
    EXPECT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    pc->send_new_size(1024, 768);
    pc->send_update({{0, 0, 64, 64, gradient_jpeg(64, 64, TJSAMP_420)},
                     {0, 700, 1024, 16, gradient_jpeg(1024, 16, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 1000, 705) && !lit(img, 30, 30); }, kWait))
        << "a full-width strip is the whole picture the move waited for";
    EXPECT_NE(std::string::npos, box.output().find("\n Not full screen picturn!!!!!\n")) << "the part before it dropped";
    EXPECT_EQ(kEcho, echo()) << "the session goes on";
}

// A presenter moved while its PC is still connecting paints where it was moved to, even when the main loop is
// busy when the PC comes (a firmware download notice pauses it a second a pass), and nothing where it was.
TEST_F(SessionCommands, APresenterMovedWhileItsPcConnectsIsPaintedWhereItWasMovedTo) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P1"));
    ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait));
    box.send("270\n0\n1\n\x1a\n");
    ASSERT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    box.touch("/tmp/firmware.dwn");
    ASSERT_EQ("UPGRADING\n\x1a\n", box.read_message(kWait)) << "the notice is up";
    auto pc = connect(65002, 512, 384);
    pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    sim::Image last;
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 900, 100) && !lit(img, 100, 100); },
                                 kWait, &last))
        << "the top-right quarter shown, the top-left one black: where the presenter was when its session began";
}

// A stop reaches a session from the moment its PC connects: one that connects and says nothing is ended at
// once by CLOSEUSER, not when its handshake's bound runs out, and its slot is free for the next activation.
TEST_F(SessionCommands, ClosingAPresenterWhosePcIsInTheHandshakeEndsItAtOnce) {
    box.send(kInfo + list_of({"Alice", "Bob"}) + actuser("Alice", "P1"));
    ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait));
    RfbServer silent;
    ASSERT_TRUE(silent.connect_from("127.0.0.1", 65002));
    ASSERT_TRUE(silent.begin_handshake());
    box.send("CLOSEUSER\nAlice\n127.0.0.1\nx\n\x1a\n");
    EXPECT_EQ("VNCEXIT\nAlice\n127.0.0.1\n\x1a\n", box.read_message(3)) << "the handshake's bound is 10 s";
    EXPECT_TRUE(silent.closed_by_peer(kWait));
    box.send(actuser("Bob", "P1"));
    EXPECT_EQ(ready(65002, 0, "Bob"), box.read_message(3));
}

// A session closed while it waits for its PC ends at once (its thread woken, not left to its wait's bound),
// frees its slot and its listen port, and the slot's next session is not taken for one asked to end.
TEST_F(SessionCommands, SessionsClosedWhileTheyWaitEndAtOnceAndTheSlotServesTheNext) {
    box.send(kInfo + list_of({"Alice"}));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        box.send(actuser("Alice", "P1"));
        ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait)) << "the slot and its port are free again";
        box.send("CLOSEUSER\nAlice\n127.0.0.1\nx\n\x1a\n");
        ASSERT_EQ("VNCEXIT\nAlice\n127.0.0.1\n\x1a\n", box.read_message(3)) << "the wait for the PC is 10 s";
    }
    box.send(actuser("Alice", "P1"));
    ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 512, 384);
    pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 500, 370) && !lit(img, 600, 370); }, kWait))
        << "the top-left quarter shown, the top-right one black";
    EXPECT_EQ(kEcho, echo()) << "the session stays open";
}

// A PC that stops in the middle of its handshake is ended at the handshake's bound: the daemon hears that the
// start failed.
TEST_F(SessionCommands, APcThatStopsInItsHandshakeIsEndedAtItsBound) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P1"));
    ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait));
    RfbServer stuck;
    ASSERT_TRUE(stuck.connect_from("127.0.0.1", 65002));
    ASSERT_TRUE(stuck.begin_handshake());
    EXPECT_EQ(start_failed("Alice"), box.read_message(10 + kBoundMargin)) << box.output();
    EXPECT_TRUE(stuck.closed_by_peer(kWait));
}

// Two updates that arrive together are both shown, the second read ahead with the first, though the PC then
// says nothing more.
TEST_F(SessionCommands, UpdatesArrivingTogetherAreAllShownWithoutWaitingForMore) {
    box.send(kInfo + list_of({"Erin"}) + actuser("Erin", "P"));
    ASSERT_EQ(ready(65002, 4, "Erin"), box.read_message(kWait));
    auto pc = connect(65002, 1024, 768);
    pc->ring_while_waiting(false);
    // Small enough that the library reads both with the first message's bytes.
    std::vector<uint8_t> black(64 * 64 * 3, 0), white(64 * 64 * 3, 0xF0);
    ASSERT_TRUE(pc->send_updates({{{0, 0, 64, 64, encode_jpeg(black, 64, 64, TJSAMP_444, 95)}},
                                  {{0, 0, 64, 64, encode_jpeg(white, 64, 64, TJSAMP_444, 95)}}}));
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 32, 32) && !lit(img, 100, 100); }, 5))
        << "the second update, read ahead with the first, on the video";
    EXPECT_EQ(kEcho, echo()) << "shown while the session is open";
}

// The whole pictures the main thread asks for go out at once, the session's thread woken for them: a PC that
// says nothing meanwhile (a still slide) is asked, after a move and after another presenter leaves.
TEST_F(SessionCommands, WholePicturesAreAskedForAtOnceFromAPcThatSaysNothing) {
    box.send(kInfo + list_of({"Alice", "Bob"}) + actuser("Alice", "P1"));
    ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait));
    auto alice = connect(65002, 512, 384);
    box.send(actuser("Bob", "P2"));
    ASSERT_EQ(ready(65010, 1, "Bob"), box.read_message(kWait));
    auto bob = connect(65010, 512, 384);
    int w = 0, h = 0;
    for (RfbServer *pc : {alice.get(), bob.get()}) {
        pc->ring_while_waiting(false);
        ASSERT_TRUE(pc->next_whole_request(&w, &h, kWait)) << "the set-up's own request";
        pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    }
    ASSERT_TRUE(box.await_screen(
        [](const sim::Image &img) { return lit(img, 500, 370) && lit(img, 1000, 370) && !lit(img, 500, 500); }, kWait))
        << "the two top quarters shown, the bottom ones black";

    // Bob's PC, saying nothing, is asked for its whole picture at once, and what it sends is shown.
    auto bob_asked_and_shown = [&](const char *after, bool (*shown)(const sim::Image &)) {
        EXPECT_TRUE(bob->next_whole_request(&w, &h, 3)) << after;
        bob->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
        EXPECT_TRUE(box.await_screen(shown, kWait)) << after;
    };
    box.send("270\n1\n3\n\x1a\n");
    ASSERT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    bob_asked_and_shown("after the move to the bottom-right quarter",
                        [](const sim::Image &img) { return lit(img, 1000, 760) && !lit(img, 1000, 370); });
    box.send("CLOSEUSER\nAlice\n127.0.0.1\nx\n\x1a\n");
    ASSERT_EQ("VNCEXIT\nAlice\n127.0.0.1\n\x1a\n", box.read_message(kWait));
    bob_asked_and_shown("after the blackening that followed the other's end, the top-left quarter black",
                        [](const sim::Image &img) { return lit(img, 1000, 760) && !lit(img, 500, 370); });
}

// An idle session's thread sleeps: woken for a whole picture, it does not spin afterwards (on the box's one
// core that would starve everything else). The bound is far from both an idle thread and a spinning one.
TEST_F(SessionCommands, AnIdleSessionTakesNoProcessorTimeAfterItWasWoken) {
    // Under the box's emulator the process's time is mostly the emulator's and the simulated box's own work.
    if (box_program("zelvnc").size() > 1) GTEST_SKIP() << "the receiver runs under an emulator";
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P1"));
    ASSERT_EQ(ready(65002, 0, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 512, 384);
    pc->ring_while_waiting(false);
    int w = 0, h = 0;
    ASSERT_TRUE(pc->next_whole_request(&w, &h, kWait)) << "the set-up's own request";
    pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    ASSERT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 500, 370) && !lit(img, 600, 370); }, kWait))
        << "shown in the top-left quarter";
    box.send("270\n0\n1\n\x1a\n");
    ASSERT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    ASSERT_TRUE(pc->next_whole_request(&w, &h, 3)) << "woken for the picture the move asks for";
    pc->send_update({{0, 0, 512, 384, gradient_jpeg(512, 384, TJSAMP_420)}});
    // Measured once the screen has settled: composing the simulated box's picture is work of its own.
    ASSERT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 1000, 370) && !lit(img, 500, 370); }, kWait))
        << "shown in the top-right quarter";
    const double before = receiver_cpu_s(box.pid());
    const double window_s = 3;
    std::this_thread::sleep_for(std::chrono::milliseconds((int)(window_s * 1000))); // the window measured
    EXPECT_LT(receiver_cpu_s(box.pid()) - before, 0.2 * window_s) << "the receiver's processor time while idle";
}

// A screen shown scaled is moved at once, from its own picture: the PC's next partial update is shown where it
// stands now, not dropped while the move waits for a whole picture that is already there.
TEST_F(SessionCommands, AScaledScreenMovedTakesThePcsPartialUpdatesAtOnce) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P"));
    ASSERT_EQ(ready(65002, 4, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 1280, 800);
    std::vector<uint8_t> white(1280 * 800 * 3, 0xF0), black(640 * 400 * 3, 0);
    pc->send_update({{0, 0, 1280, 800, encode_jpeg(white, 1280, 800, TJSAMP_444, 95)}});
    // Scaled to 1024 x 640, centred: rows 64 to 703, black above and below.
    ASSERT_TRUE(box.await_screen(
        [](const sim::Image &img) { return lit(img, 30, 100) && lit(img, 1000, 600) && !lit(img, 1000, 30); }, kWait));
    box.send("270\n4\n0\n\x1a\n");
    ASSERT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    pc->send_update({{0, 0, 640, 400, encode_jpeg(black, 640, 400, TJSAMP_444, 95)}});
    // In the top-left quarter 512 x 320, rows 32 to 351: the PC's top-left quarter black, the rest white.
    EXPECT_TRUE(box.await_screen(
        [](const sim::Image &img) { return !lit(img, 100, 100) && lit(img, 400, 300) && !lit(img, 600, 300); }, kWait))
        << "the PC's top-left quarter black in the top-left quarter's picture, the rest of the output black";
}

// After an output change the PC is asked for its whole screen, not for the output's size: a screen shown
// unscaled until then is shown scaled now, and all of it is needed.
TEST_F(SessionCommands, AnOutputChangeAsksThePcForItsWholeScreen) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P"));
    ASSERT_EQ(ready(65002, 4, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 1024, 768);
    pc->ring_while_waiting(false); // the session must wake by itself for the request
    int w = 0, h = 0;
    ASSERT_TRUE(pc->next_whole_request(&w, &h, kWait)) << "the set-up's own request";
    pc->send_update({{0, 0, 1024, 768, gradient_jpeg(1024, 768, TJSAMP_420)}});
    ASSERT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 1000, 700); }, kWait));
    box.send("CHANGERESOL\n0\n\x1a\n");
    ASSERT_TRUE(pc->next_whole_request(&w, &h, 3)) << "asked for at once";
    EXPECT_EQ(1024, w);
    EXPECT_EQ(768, h);
    pc->send_update({{0, 0, 1024, 768, gradient_jpeg(1024, 768, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen(
        [](const sim::Image &img) { return img.width == 800 && img.at(790, 590) != 0 && img.at(10, 10) != 0; }, kWait))
        << "the whole screen, scaled to the 800 x 600 output";
}

// A command whose number is missing is out of range: no output code 0, no move from or to position 0.
TEST_F(SessionCommands, MissingNumbersChangeNeitherTheOutputNorAPosition) {
    box.send(kInfo + list_of({"Alice"}) + actuser("Alice", "P"));
    ASSERT_EQ(ready(65002, 4, "Alice"), box.read_message(kWait));
    auto pc = connect(65002, 1024, 768);
    box.send("CHANGERESOL\n\x1a\n");
    EXPECT_EQ(kEcho, echo());
    box.send("270\n4\n\x1a\n");
    EXPECT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait)) << "the daemon is answered as ever";
    EXPECT_EQ(kEcho, echo());
    EXPECT_EQ(std::string::npos, box.output().find("to (800, 600)")) << box.output();
    EXPECT_EQ(std::string::npos, box.output().find("present_pos[0] 0")) << "the session stays full screen";
    pc->send_update({{0, 0, 1024, 768, gradient_jpeg(1024, 768, TJSAMP_420)}});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return lit(img, 30, 30) && lit(img, 1000, 700); }, kWait))
        << "the picture fills the 1024 x 768 output";
}

TEST_F(SessionCommands, OutputChangeDuringBlackoutTellsTheDaemon) {
    box.send(kInfo);
    box.touch("/tmp/blackout");
    box.send("CHANGERESOL\n2\n\x1a\n");
    EXPECT_EQ("BLACKOUT\nSCRNCHG\n3\n\x1a\n", box.read_message(kWait));
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return img.width == 1280 && img.height == 800; }, kWait));
    EXPECT_NE(std::string::npos, box.output().find("\n new_resol = 2\n"));
}

} // namespace

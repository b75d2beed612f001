// The remote control on the real zelvnc: a FIFO stands for the "rmtctl" device, a test daemon for zive.
#include "input_box.h"

#include "jpeg_fixture.h"
#include "remote.h"
#include "rfb_server.h"
#include "screen_pictures.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

using panel::focus_on;

// Drives a running receiver from two sides: keys go in through `remote`, messages through `box`.
// Results are read back from the screen, from messages, from marker files and from the command
// log. A key that must do nothing is followed by one that must answer; a message wrongly sent by
// the first would be read in place of the second's.
class Remote : public InputBox {
  protected:
    // Waits until the list shows the focus on `row`, with the playing presenter's row drawn orange.
    void expect_focus(int row, int playing_row, const char *why) {
        // Keeps the picture last looked at, so that a failure can print the bar colours that were
        // really on the screen.
        sim::Image last;
        EXPECT_TRUE(box.await_screen([&](const sim::Image &img) { return focus_on(img, row, playing_row); }, kWait,
                                     &last))
            << why << ": bar colours " << std::hex << panel::bar(last, 0) << " " << panel::bar(last, 1) << " more "
            << panel::more(last);
    }
};

// Eight presenters: page 0 holds P0-P5 and "more", page 1 holds P6 and P7 (playing, orange) and "more".
TEST_F(Remote, FocusAndPagesFollowTheLastPageRulesAndOkActsOnTheFocusedPresenter) {
    // With six rows a page, P7 stands on page 7 / 6 = 1 in row 7 mod 6 = 1. So the orange row is 1
    // on page 1, and -1 on page 0, where P7 is not listed. It is also -1 when the focus itself
    // sits on P7's row. Row 6 stands for "more".
    start_box();
    std::vector<Presenter> list = presenters(8, /*playing=*/7);
    send_list(list);

    press(ZELKEY_NEXT_PAGE);
    expect_focus(0, 1, "next page: page 1, first row");
    press(KEY_UP);
    expect_focus(6, 1, "up from the first row of a last page that is not full: more");
    press(KEY_UP);
    expect_focus(1, -1, "up from more on that page: its last row (8 mod 6 - 1)");
    press(ZELKEY_OK);
    // The focus is on page 1, row 1, so the presenter acted on is 1 * 6 + 1 = 7, the playing one.
    EXPECT_EQ(remoctrl(list[7], /*playing=*/true), box.read_message(kWait));
    press(KEY_DOWN);
    expect_focus(6, 1, "down from the last row of the last page: more");
    press(ZELKEY_OK);
    expect_focus(0, -1, "OK on more: the next page, which wraps to page 0");
    press(KEY_PLAYPAUSE);
    // Play/pause acts on the focused presenter as OK does. Being on page 0, row 0 again, it must
    // name P0, not the playing P7.
    EXPECT_EQ(remoctrl(list[0], /*playing=*/false), box.read_message(kWait));
    press(ZELKEY_PREV_PAGE);
    expect_focus(0, 1, "previous page from page 0: the last page");
    press(KEY_DOWN);
    expect_focus(1, -1, "down on the last page");
}

// While "/tmp/test" exists the main loop loads the pointer again on every pass, which re-acquires the
// graphics layer's surface; meanwhile the remote-control thread draws the list on that surface. The two take
// turns: the receiver goes on and ends cleanly, and ThreadSanitizer (in its build) sees no race.
TEST_F(Remote, PointerReloadedOnEveryPassWhileTheRemoteDrawsTheList) {
    start_box();
    send_list(presenters(4));
    // Written before the marker is made, since the main loop starts loading the pointer as soon as
    // it sees the marker.
    std::ofstream(box.path("/tmp/testcur"), std::ios::binary) << std::string(32 * 32 * 4, '\xF0');
    box.touch("/tmp/test");
    // Down on even turns and up on odd ones, so the focus keeps moving and the list has to be
    // drawn again while the reloads go on: 20 keys against 40 passes.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(remote->key(i % 2 ? KEY_UP : KEY_DOWN));
        ASSERT_EQ(std::vector<std::string>{}, box.run_passes(2, kWait)) << "two passes, two reloads";
    }
    // The remaining keys are taken while the marker still exists, so none of them escapes the
    // overlap. The single pass after its removal shows that the loop goes on without the reload.
    ASSERT_TRUE(remote->drained(kWait));
    std::filesystem::remove(box.path("/tmp/test"));
    EXPECT_EQ(std::vector<std::string>{}, box.run_passes(1, kWait));
    EXPECT_EQ(std::string::npos, box.output().find("ThreadSanitizer")) << box.output();
}

TEST_F(Remote, UpToAPageOfPresentersWrapsAndASinglePresenterKeepsTheFocus) {
    start_box();
    const struct {
        int presenters;
        const char *condition;
    } lists[] = {
        {4, "fewer than a page"},
        {6, "exactly one full page: no \"more\" is drawn, so up wraps to the last presenter"},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.condition);
        send_list(presenters(l.presenters));
        // The list comes over the connection and the key through the device, so nothing orders the
        // two. A full pass in between makes sure that the key meets the new list and not the one
        // before.
        ASSERT_TRUE(box.run_passes(1, kWait).empty()) << "the list is taken before a key";
        press(KEY_UP);
        // Rows count from 0: with 4 presenters the focus lands on row 3, with 6 on row 5. A "more"
        // on a full page would have taken it to row 6 instead.
        expect_focus(l.presenters - 1, -1, "up from the first row wraps to the last presenter");
        press(KEY_DOWN);
        expect_focus(0, -1, "down from the last presenter wraps to the first");
    }
    // Puts the focus on row 1, a row that the list of one presenter below does not have, so that
    // list has to move it.
    press(KEY_DOWN);
    expect_focus(1, -1, "down");

    std::vector<Presenter> one = presenters(1);
    ASSERT_TRUE(box.send(presenter_list(one)));
    expect_focus(0, -1, "the shorter list takes the focus back to its presenter");
    press(KEY_UP);
    press(KEY_DOWN);
    press(ZELKEY_NEXT_PAGE);
    press(ZELKEY_OK);
    // Up, down and next page have no other row or page to go to. The first message read must be
    // the one for OK, so a message sent by an earlier key would show here.
    EXPECT_EQ(remoctrl(one[0], false), box.read_message(kWait)) << "nothing moved and nothing was sent before";
}

TEST_F(Remote, OkOnAPresenterNeitherPlayingNorQueuedSendsNothing) {
    start_box();
    std::vector<Presenter> list = presenters(3);
    // P0 gets a state that OK ignores, and P1 the queued state in capitals, which must still count
    // as queued.
    list[0].state = "Waiting";
    list[1].state = "QUEUED";
    send_list(list);
    press(ZELKEY_OK);
    press(KEY_DOWN);
    expect_focus(1, -1, "down");
    press(ZELKEY_OK);
    // OK was pressed on P0 and then on P1. Messages are read in order, so finding P1's first
    // proves that P0 gave none.
    EXPECT_EQ(remoctrl(list[1], false), box.read_message(kWait)) << "states in any letter case; none for P0";
}

bool notice_shown(const sim::Image &img) { return message_box_at(img, kNoticeX, kNoticeY); }
// The information screen counts as back only once the notice is gone too, so a message box still
// standing on it does not pass for the end of the button test.
bool info_screen_alone(const sim::Image &img) { return panel::info_screen(img) && !notice_shown(img); }

TEST_F(Remote, PowerAsksForBlackoutUnlessAFactoryTestRunsAndClearTogglesTheMarker) {
    start_box();
    std::vector<Presenter> list = presenters(2);
    send_list(list);
    press(KEY_POWER);
    EXPECT_EQ(std::string("BLACKOUT\nSCRNCHG\n3\n\x1a\n"), box.read_message(kWait));

    const struct {
        const char *marker;
        bool (*started)(const sim::Image &);
    } factory_tests[] = {
        {"/tmp/vgatest", panel::black},   // the main loop starts the VGA test: a black screen
        {"/tmp/btn_test", notice_shown}, // the button test: its notice
    };
    for (const auto &t : factory_tests) {
        SCOPED_TRACE(t.marker);
        box.touch(t.marker);
        // The keys may only come once the test is seen to run; the marker alone does not tell that
        // the receiver has noticed it.
        ASSERT_TRUE(box.await_screen(t.started, kWait));
        press(KEY_POWER);
        press(KEY_PLAYPAUSE);
        // Power was pressed before play/pause, so a blackout request would have been the message
        // read here.
        EXPECT_EQ(remoctrl(list[0], false), box.read_message(kWait)) << "no BLACKOUT while a factory test runs";
        // Taking the marker away ends the test. The next round waits for the plain information
        // screen, so that it does not take the last test's picture for its own.
        unlink(box.path(t.marker).c_str());
        ASSERT_TRUE(box.await_screen(info_screen_alone, kWait)) << "the test ended";
    }

    press(KEY_CLEAR);
    // The marker is waited for after each press. Looked at only after both, a working toggle and a
    // key that does nothing would leave the same result.
    EXPECT_TRUE(box.await_exists("/tmp/blackout", true, kWait));
    press(KEY_CLEAR);
    EXPECT_TRUE(box.await_exists("/tmp/blackout", false, kWait));
}

// The colours are looked up at the centre of the 1024 x 768 output, 1024 / 2 = 512 and 768 / 2 =
// 384. White needs a second point near the corner, so a picture that is white only in the middle
// does not pass.
bool white(const sim::Image &img) { return img.width == 1024 && img.at(512, 384) == 0xFFFFFF && img.at(50, 50) == 0xFFFFFF; }
bool red(const sim::Image &img) { return img.width == 1024 && img.at(512, 384) == 0xFF0000; }
bool green(const sim::Image &img) { return img.width == 1024 && img.at(512, 384) == 0x00FF00; }
bool blue(const sim::Image &img) { return img.width == 1024 && img.at(512, 384) == 0x0000FF; }

TEST_F(Remote, RightStepsTheVgaTestThroughItsColoursAndEndsIt) {
    start_box();
    ASSERT_TRUE(box.await_screen(panel::info_screen, kWait)) << "not the black of start-up";
    box.touch("/tmp/vgatest");
    ASSERT_TRUE(box.await_screen(panel::black, kWait));
    // In the order of the steps: black is there before the first key, and each press moves one
    // entry on. A colour that was skipped or repeated fails at its own turn.
    bool (*const colours[])(const sim::Image &) = {white, red, green, blue};
    for (auto colour : colours) {
        press(KEY_RIGHT);
        sim::Image last;
        EXPECT_TRUE(box.await_screen(colour, kWait, &last)) << std::hex << last.at(512, 384);
    }
    press(KEY_RIGHT);
    EXPECT_TRUE(box.await_exists("/tmp/vgatest", false, kWait)) << "the fifth step ends the test";
    ASSERT_TRUE(box.await_screen(panel::info_screen, kWait)) << "and the main loop its screen";
    // The first run ended after blue. Black and then white in the second run show that the step
    // count was set back and did not carry over.
    box.touch("/tmp/vgatest");
    ASSERT_TRUE(box.await_screen(panel::black, kWait)) << "the test again";
    press(KEY_RIGHT);
    EXPECT_TRUE(box.await_screen(white, kWait)) << "from its first colour";
}

TEST_F(Remote, RightEndsTheButtonTestBeforeAnyOtherStep) {
    // The LED command goes to a file under the box's own root, and that file can only be made if
    // its directory exists.
    std::filesystem::create_directories(box.path("/proc"));
    start_box();
    box.touch("/tmp/btn_test");
    box.touch("/tmp/vgatest");
    press(KEY_RIGHT);
    EXPECT_TRUE(box.await_text("/proc/led", "Wlanled FastBlinkTime 0", kWait));
    // Looked at once, without waiting: the button test's marker has to be gone by the time the LED
    // line can be read. The VGA marker, set as well, must survive this key.
    EXPECT_FALSE(std::filesystem::exists(box.path("/tmp/btn_test")));
    EXPECT_TRUE(std::filesystem::exists(box.path("/tmp/vgatest"))) << "one action a key";
}

TEST_F(Remote, MenuTogglesTheScreensOnlyWhileAPresenterPlays) {
    start_box();
    send_list(presenters(2));
    press(ZELKEY_MENU);
    // Had the menu key left the list, OK would do nothing and no message would come. P0's message
    // shows that the list still has the keys while nobody plays.
    press(ZELKEY_OK);
    EXPECT_EQ(remoctrl(presenters(2)[0], false), box.read_message(kWait)) << "still in list mode";

    send_list(presenters(2, /*playing=*/1), 1);
    press(ZELKEY_MENU);
    EXPECT_TRUE(box.await_screen(panel::black, kWait)) << "the video plane (no presenter's picture yet: black)";
    press(ZELKEY_OK); // presentation mode: OK does nothing
    press(ZELKEY_MENU);
    // The focus is back on row 0, so the change to the video and back did not move it, and P1 is
    // marked as playing.
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return focus_on(img, 0, 1); }, kWait))
        << "the information screen with the list";
    press(KEY_PLAYPAUSE);
    EXPECT_EQ(remoctrl(presenters(2)[0], false), box.read_message(kWait)) << "nothing from the OK before";
}

// An output change while the information screen is up: back on the video, a screen shown scaled is whole at
// once, in the new output, without waiting for its PC (which here sends nothing more than its first picture).
TEST_F(Remote, AScaledScreenIsWholeOnTheVideoAfterAnOutputChangeBehindTheInformationScreen) {
    start_box();
    const std::vector<Presenter> ann = {{"Ann", "127.0.0.2", "Playing"}};
    send_list(ann, 0);
    ASSERT_TRUE(box.send("GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n"));
    ASSERT_TRUE(box.send("ACTUSER\nAnn\n127.0.0.2\nP\nx\n\x1a\n"));
    ASSERT_EQ("READY\n65002\n4\nAnn\n127.0.0.2\n\x1a\n", box.read_message(kWait));
    RfbServer pc;
    ASSERT_TRUE(pc.connect_from("127.0.0.2", 65002));
    ASSERT_TRUE(pc.handshake(1280, 800));
    // One full picture and no further one. What shows after the output change can only come from
    // what the receiver still holds of it.
    ASSERT_TRUE(pc.send_update({{0, 0, 1280, 800, gradient_jpeg(1280, 800, TJSAMP_420)}}));
    // Scaled to 1024 x 640, 64 rows down, black above and below; the gradient's green is 110 all over. The
    // PC's bell keeps the session from falling silent.
    auto whole = [](int w, int top, int bottom) {
        return [=](const sim::Image &img) {
            // Takes the green byte out of the pixel and allows less than 16 either way, which
            // leaves room for JPEG and scaling losses. Black is 110 off, so a part not drawn
            // fails.
            auto gradient = [&](int x, int y) { return std::abs((int)(img.at(x, y) >> 8 & 0xFF) - 110) < 16; };
            // Two opposite corners, ten pixels in, and the centre must all show the picture, so
            // one drawn only in part does not count. The factor is 1024 / 1280 = 0.8, giving 640
            // rows and (768 - 640) / 2 = 64 black ones above. At 800 wide it is 0.625, giving 500
            // rows from 50 to 550.
            return (int)img.width == w && img.at(w / 2, top / 2) == 0 && gradient(10, top + 10) &&
                   gradient(w - 10, bottom - 10) && gradient(w / 2, (top + bottom) / 2);
        };
    };
    std::atomic<bool> done{false};
    // From here until the join only this thread uses `pc`. It borrows `pc` and `done` by
    // reference, so it is stopped and joined before they go out of scope. The flag is atomic
    // because the two threads share it.
    std::thread bell([&] {
        for (RfbInput in; !done;) pc.next_input(&in, 1);
    });
    EXPECT_TRUE(box.await_screen(whole(1024, 64, 704), kWait)) << "the picture on the video";
    press(ZELKEY_MENU);
    EXPECT_TRUE(box.await_screen(panel::info_screen, kWait));
    // Sent while the information screen is up, so the new output is set at a time when the video
    // is not being shown.
    ASSERT_TRUE(box.send("CHANGERESOL\n0\n\x1a\n"));
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return img.width == 800; }, kWait));
    press(ZELKEY_MENU);
    EXPECT_TRUE(box.await_screen(whole(800, 50, 550), kWait)) << "scaled to 800 x 500, 50 rows down, all of it";
    done = true;
    bell.join();
}

TEST_F(Remote, VolumeKeysStayWithinTheirRangeAndMuteUsesTheOutputScale) {
    start_box();
    // The volume scale gives 100 * 64 / 100 + 63 = 127 = 0x7f at full volume. Mute and unmute use
    // another scale and write only registers 0x51 and 0x53.
    ASSERT_TRUE(box.await_text("/tmp/commands.log", "i2c.v5t 0x1A 0x53 0x7f", kWait)) << "set at start";
    press(KEY_VOLUMEUP); // at 100 already: stays 100, and the codec is set again
    press(KEY_MUTE);
    // Register 0x53 is the later of the two that mute writes, so once its line is there the whole
    // mute is in the log.
    ASSERT_TRUE(box.await_text("/tmp/commands.log", "i2c.v5t 0x1A 0x53 0x00", kWait));
    press(KEY_MUTE);
    ASSERT_TRUE(box.await_text("/tmp/commands.log", "i2c.v5t 0x1A 0x53 0x7c", kWait)) << "100 * 124 / 100";
    // This second mute cannot be waited for by its text, which the log holds already from the
    // first one. The 0x7e lines below come from the key after it.
    press(KEY_MUTE);
    press(KEY_VOLUMEDOWN); // leaves mute for the saved 100, then one down: 99 * 64 / 100 + 63 = 0x7e
    for (const char *reg : {"0x05", "0x07", "0x51", "0x53"})
        ASSERT_TRUE(box.await_text("/tmp/commands.log", std::string("i2c.v5t 0x1A ") + reg + " 0x7e", kWait)) << reg;

    // Read only after all four 0x7e lines have come, so the counts below are taken from a finished
    // sequence.
    std::string log = box.commands();
    for (const char *reg : {"0x05", "0x07", "0x51", "0x53"}) {
        std::string at = std::string("i2c.v5t 0x1A ") + reg + " ";
        EXPECT_EQ(2u, occurrences(log, at + "0x7f")) << reg << ": at start and for up at 100\n" << log;
        EXPECT_EQ(1u, occurrences(log, at + "0x7e")) << reg << "\n" << log;
    }
    EXPECT_EQ(2u, occurrences(log, "i2c.v5t 0x1A 0x51 0x00")) << "muted twice\n" << log;
    // Unmuted by the mute key just once: the second mute was left through volume down, which
    // writes 0x7e and not 0x7c.
    EXPECT_EQ(1u, occurrences(log, "i2c.v5t 0x1A 0x51 0x7c")) << log;
    // `find` gives the first place of each text, so the second mute's lines do not disturb the
    // order checked for the first mute and its unmute.
    EXPECT_LT(log.find("0x51 0x00"), log.find("0x53 0x00")) << "one register after the other";
    EXPECT_LT(log.find("0x53 0x00"), log.find("0x51 0x7c"));
    EXPECT_LT(log.find("0x51 0x7c"), log.find("0x53 0x7c"));
}

TEST_F(Remote, MuteWithoutAMixerEndsTheReceiver) {
    start_box(0, {"-w", "1"}, /*mixer=*/false);
    // Nothing is read back after the key, because the receiver is expected to end on it with
    // status 1 and a mixer message.
    ASSERT_TRUE(remote->key(KEY_MUTE));
    EXPECT_EQ(1, box.wait_exit(kWait)) << box.output();
    EXPECT_NE(std::string::npos, box.output().find("mixer: ")) << box.output();
}

// Each batch below is read on its own and yields no key the receiver acts on.
TEST_F(Remote, BadInputYieldsNoKeyAndTheRemoteGoesOn) {
    start_box();
    std::vector<Presenter> list = presenters(1);
    send_list(list);
    ASSERT_TRUE(remote->write_bytes("\x01\x02\x03", 3)); // shorter than an event
    // Each batch must be taken before the next is written; otherwise one read of the FIFO could
    // return two of them together and the cases would blend.
    ASSERT_TRUE(remote->drained(kWait));
    // Press and release with a synchronisation between: its code 0 is the first release-valued event.
    ASSERT_TRUE(remote->write_events(
        {make_event(EV_KEY, KEY_POWER, 1), make_event(EV_SYN, SYN_REPORT, 0), make_event(EV_KEY, KEY_POWER, 0)}));
    ASSERT_TRUE(remote->drained(kWait));
    // Values 1 and 2 are press and repeat. Without an event of value 0 there is no release to take
    // a key from.
    ASSERT_TRUE(remote->write_events({make_event(EV_KEY, KEY_POWER, 1), make_event(EV_KEY, KEY_POWER, 2)})); // no release
    ASSERT_TRUE(remote->drained(kWait));
    ASSERT_TRUE(remote->write_events({make_event(0x7fff, 0x7ffe, 0)})); // garbage: an unknown code
    ASSERT_TRUE(remote->drained(kWait));
    press(KEY_PLAYPAUSE);
    EXPECT_EQ(remoctrl(list[0], false), box.read_message(kWait)) << "no BLACKOUT before";
    std::string out = box.output();
    EXPECT_NE(std::string::npos, out.find("evtest: error reading")) << out;
    EXPECT_NE(std::string::npos, out.find("Unknow Key!!!")) << out;
}

// Whether the process has a descriptor open on the file, looked at until it has not (at most `seconds`).
bool lets_go_of(pid_t pid, const std::string &file, double seconds) {
    // The time limit is checked after each look, so the descriptors are looked at once even with
    // no time given. The process has to be alive, since listing a directory that is gone throws.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        bool held = false;
        std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto &fd : std::filesystem::directory_iterator(fds)) {
            std::error_code ec;
            // A descriptor may close between the listing and this read. The error code keeps that
            // from throwing, and the empty path returned matches no file.
            if (std::filesystem::read_symlink(fd.path(), ec) == file) held = true;
        }
        if (!held) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct UnservedRemote {
    const char *name;
    int remote_at; // -1: no remote at all
};

class NoRemote : public InputBox, public ::testing::WithParamInterface<UnservedRemote> {};

TEST_P(NoRemote, ReceiverRunsOnWithoutIt) {
    start_box(GetParam().remote_at);
    if (GetParam().remote_at >= 0) {
        std::string device = "/dev/input/event" + std::to_string(GetParam().remote_at);
        EXPECT_TRUE(box.await_text("/out.log", device + " 11111", kWait)) << "found";
        EXPECT_TRUE(lets_go_of(box.pid(), box.path(device), kWait)) << "and let go of";
    }
    // With no remote to serve, an answered ping shows that the receiver still handles its
    // connection.
    ASSERT_TRUE(box.send("106\nping\n\x1a\n"));
    EXPECT_EQ(std::string("226\nECHO\n\x1a\n"), box.read_message(kWait));
}

INSTANTIATE_TEST_SUITE_P(Devices, NoRemote,
                         ::testing::Values(UnservedRemote{"above_event2", 3}, UnservedRemote{"none", -1}),
                         [](const ::testing::TestParamInfo<UnservedRemote> &i) { return std::string(i.param.name); });

} // namespace

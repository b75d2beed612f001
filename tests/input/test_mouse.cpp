// A USB keyboard and mouse on the real zelvnc: FIFO devices beside the remote's, the box's sysfs telling
// that something is plugged in, and, where they drive a presenter's PC, a VNC server of the test's own
// that records the key and pointer events it receives.
#include "input_box.h"
#include "live_viewer.h"

#include "remote.h"
#include "rfb_server.h"

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <rfb/keysym.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

const std::string kUsbDevnum = "/sys/bus/usb/devices/1-1/devnum";
// The answer to the GETINFO that start_box has read but not answered; show_ann sends it before the
// presenter list.
const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
// Each presenter has a loopback address of its own, because connect_pc makes the connection come
// from that address.
const Presenter kAnn{"Ann", "127.0.0.2", "Playing"};
const Presenter kBob{"Bob", "127.0.0.3", "Playing"};

// Type 4 is RFB's key event; anything else is written as a pointer event. Keys are in hex and
// positions in decimal, as in "key 0x42 down" and "pointer 636,506 buttons 0".
std::string describe(const RfbInput &in) {
    std::ostringstream s;
    if (in.type == 4)
        s << "key 0x" << std::hex << in.key << (in.down ? " down" : " up");
    else
        s << "pointer " << in.x << "," << in.y << " buttons " << in.buttons;
    return s.str();
}

class Mouse : public InputBox {
  protected:
    void plug_usb(bool in) {
        if (in) {
            // An ofstream creates the file but not its directories, so these have to be there
            // first.
            std::filesystem::create_directories(std::filesystem::path(box.path(kUsbDevnum)).parent_path());
            std::ofstream(box.path(kUsbDevnum)) << "2\n";
        } else {
            std::filesystem::remove(box.path(kUsbDevnum));
        }
    }

    // A USB device at event `n` named `name`; true once the receiver has taken it.
    bool plug(int n, const std::string &name) {
        plug_usb(true);
        mouse = std::make_unique<FifoDevice>(box.path(""), n, name);
        return taken(n, name);
    }

    // The log line holds only event number and name, so a test that waits for a second find at the
    // same event gives the device a new name.
    bool taken(int n, const std::string &name) {
        return box.await_text("/out.log", "kbmouse insered dev_path /dev/input/event" + std::to_string(n) + " name " + name + "\n",
                              kWait);
    }

    void start_with_mouse(const std::vector<std::string> &args) {
        start_box(0, args);
        ASSERT_TRUE(plug(2, "mouse")) << box.output();
    }

    // Ann, playing, shown full screen: her PC connects and announces a screen of w x h.
    void show_ann(int w, int h, bool (*video_shown)(const sim::Image &)) {
        ASSERT_TRUE(box.send(kInfo));
        ASSERT_TRUE(box.send(presenter_list({kAnn})));
        ASSERT_TRUE(box.send("ACTUSER\nAnn\n127.0.0.2\nP\nx\n\x1a\n"));
        // READY names the port the PC has to connect to, so it must be read before connect_pc.
        ASSERT_EQ("READY\n65002\n4\nAnn\n127.0.0.2\n\x1a\n", box.read_message(kWait));
        connect_pc(pc, kAnn, 65002, w, h);
        ASSERT_TRUE(box.await_screen(video_shown, kWait)) << "the presenter's (still black) picture";
    }

    // The presenter's PC connects to the port of its READY and announces a screen of w x h.
    void connect_pc(std::unique_ptr<RfbServer> &to, const Presenter &who, int port, int w, int h) {
        to = std::make_unique<RfbServer>();
        ASSERT_TRUE(to->connect_from(who.ip, port)) << "the receiver listens once it has said READY";
        ASSERT_TRUE(to->handshake(w, h)) << box.output();
    }

    void mouse_events(std::initializer_list<struct input_event> events) {
        ASSERT_TRUE(mouse->write_events(events));
    }
    // Press and release go out in one write, so a button sent this way counts as a short click.
    void key(int code) { mouse_events({make_event(EV_KEY, code, 1), make_event(EV_KEY, code, 0)}); }
    void long_click(int button) {
        mouse_events({make_event(EV_KEY, button, 1)});
        // The press must have been read before the wait starts; otherwise the receiver could find
        // press and release together and see no long click.
        ASSERT_TRUE(mouse->drained(kWait));
        std::this_thread::sleep_for(std::chrono::milliseconds(700)); // the button is held
        mouse_events({make_event(EV_KEY, button, 0)});
    }

    // The PC receives these events next, in this order.
    void expect_at_pc(const std::vector<std::string> &events, const char *why) { expect_at(*pc, events, why); }
    // Takes just as many events as are wanted. One too many is not noticed here but stands first
    // in line for the next call, where it fails the comparison.
    void expect_at(RfbServer &at, const std::vector<std::string> &events, const char *why) {
        for (const std::string &want : events) {
            RfbInput got{};
            ASSERT_TRUE(at.next_input(&got, kWait)) << why << ": " << want << " never came";
            EXPECT_EQ(want, describe(got)) << why;
        }
    }

    // Whatever USB input device the test plugs in, the keypad included; the remote is a device of
    // its own in InputBox.
    std::unique_ptr<FifoDevice> mouse;
    std::unique_ptr<RfbServer> pc;
};

// Black at (50, 50) tells the video from the information screen, which panel::info_screen knows by
// its white there.
bool video_1280x1024(const sim::Image &img) { return img.width == 1280 && img.at(50, 50) == 0 && img.at(640, 512) == 0; }

// Follows one pointer position through the whole test, so each expected value builds on the step
// before; a step added in between shifts those after it.
TEST_F(Mouse, PointerButtonsWheelAndKeysDriveTheFullScreenPresentersPc) {
    start_with_mouse({"-w", "4"});
    show_ann(1280, 1024, video_1280x1024);

    // The centre is (640, 512); 5 left and 6 up give (635, 506), and the step of 1 makes it 636.
    mouse_events({make_event(EV_REL, REL_X, 1)});
    expect_at_pc({"pointer 636,506 buttons 0"}, "from the centre of output code 4, 5 left and 6 up");
    // X and Y are sent on one by one, so the PC first sees the new x with the old y. 636 + 5000 is
    // held at 1275, which is 1280 less the 5 of the start offset, and 506 - 5000 at 0.
    mouse_events({make_event(EV_REL, REL_X, 5000), make_event(EV_REL, REL_Y, -5000)});
    expect_at_pc({"pointer 1275,506 buttons 0", "pointer 1275,0 buttons 0"}, "held within the presenter's screen");
    mouse_events({make_event(EV_REL, REL_X, 30)});
    expect_at_pc({"pointer 1275,0 buttons 0"}, "at the right edge it stays");
    // The button stays in the mask while the pointer moves: 1275 - 10 = 1265 arrives with buttons
    // 1.
    mouse_events({make_event(EV_KEY, BTN_LEFT, 1), make_event(EV_REL, REL_X, -10), make_event(EV_KEY, BTN_LEFT, 0)});
    expect_at_pc({"pointer 1275,0 buttons 1", "pointer 1265,0 buttons 1", "pointer 1265,0 buttons 0"}, "a drag");
    mouse_events({make_event(EV_KEY, BTN_RIGHT, 1), make_event(EV_KEY, BTN_RIGHT, 0)});
    expect_at_pc({"pointer 1265,0 buttons 4", "pointer 1265,0 buttons 0"}, "right button");
    // A wheel event becomes a press and a release of button 8 or 16, whatever its size: -2 gives
    // one pair, not two.
    mouse_events({make_event(EV_REL, REL_WHEEL, 1), make_event(EV_REL, REL_WHEEL, 0), make_event(EV_REL, REL_WHEEL, -2)});
    expect_at_pc({"pointer 1265,0 buttons 8", "pointer 1265,0 buttons 0", "pointer 1265,0 buttons 16",
                  "pointer 1265,0 buttons 0"},
                 "wheel up, nothing for 0, wheel down");
    // 1265 + INT32_MAX does not fit 32 bits; a sum that wrapped to a negative number would end at
    // the left edge instead of 1275.
    mouse_events({make_event(EV_REL, REL_X, INT32_MAX), make_event(EV_REL, REL_Y, INT32_MIN)});
    expect_at_pc({"pointer 1275,0 buttons 0", "pointer 1275,0 buttons 0"}, "the largest steps held within too");

    // KEY_B arrives as 0x42, a capital B with no Shift around it. A key without a symbol is still
    // sent, as 0x0, so its events must be expected too.
    key(KEY_B);
    key(KEY_A);
    key(KEY_F5);
    mouse_events({make_event(EV_KEY, KEY_UP, 1), make_event(EV_KEY, KEY_UP, 2), make_event(EV_KEY, KEY_UP, 0)});
    expect_at_pc({"key 0x42 down", "key 0x42 up", "key 0x0 down", "key 0x0 up", "key 0xffc2 down", "key 0xffc2 up",
                  "key 0x0 down", "key 0x0 down", "key 0x0 up"},
                 "B, A (no symbol), F5, Up held (no symbol; the repeat is a press)");

    // The same KEY_UP that gave 0x0 from the USB keyboard gives 0xff52 from the remote: the symbol
    // depends on the device. The next-page key is expected as 0xff55, X11's Page Up.
    press(KEY_RIGHT);
    press(ZELKEY_NEXT_PAGE);
    press(KEY_UP);
    expect_at_pc({"key 0xff53 down", "key 0xff53 up", "key 0xff55 down", "key 0xff55 up", "key 0xff52 down",
                  "key 0xff52 up"},
                 "the remote's arrows and page keys");
}

bool video_1024x768(const sim::Image &img) { return img.width == 1024 && img.at(50, 50) == 0 && img.at(512, 384) == 0; }

TEST_F(Mouse, OsdShownStopsForwardingAndLongClicksWorkTheOsd) {
    start_with_mouse({"-w", "1"});
    show_ann(1024, 768, video_1024x768);

    // Ann is the only row and has the focus, so her bar is yellow although she is playing, and
    // focus_on needs no playing row.
    press(ZELKEY_MENU);
    ASSERT_TRUE(box.await_screen([](const sim::Image &img) { return panel::focus_on(img, 0); }, kWait))
        << "the information screen with the list";
    key(KEY_B);
    // Neither movement nor wheel may reach the PC now; a pointer event passed on would come before
    // the B that is expected once the presenter is back.
    mouse_events({make_event(EV_REL, REL_X, 3), make_event(EV_REL, REL_WHEEL, 1)});
    mouse_events({make_event(EV_KEY, BTN_LEFT, 1), make_event(EV_KEY, BTN_LEFT, 0)});
    long_click(BTN_LEFT);
    // Ann is playing, so the line after her address is 9; for a queued presenter it is 0.
    EXPECT_EQ(remoctrl(kAnn, /*playing=*/true), box.read_message(kWait)) << "a long left click is OK";
    long_click(BTN_RIGHT);
    ASSERT_TRUE(box.await_screen(video_1024x768, kWait)) << "a long right click is MENU: the presenter again";
    EXPECT_TRUE(box.await_text("/out.log", "\n KEY_LEFT", kWait)) << "a short left click is the remote's left key";

    key(KEY_B);
    expect_at_pc({"key 0x42 down", "key 0x42 up"}, "nothing of what came while the OSD was shown");

    // The volume keys are the box's own, so their effect is looked for in its command log and not
    // at the PC.
    mouse_events({make_event(EV_KEY, KEY_VOLUMEDOWN, 1), make_event(EV_KEY, KEY_VOLUMEDOWN, 0)});
    EXPECT_TRUE(box.await_text("/tmp/commands.log", "i2c.v5t 0x1A 0x53 0x7d", kWait))
        << "press and release each count: 98";
}

// Ann, shown full screen, leaves, and Bob in a quarter takes her session's slot: while nobody is shown full
// screen the keys go to nobody, then to Bob once he is.
TEST_F(Mouse, KeysGoOnlyToThePresenterShownFullScreenNow) {
    start_with_mouse({"-w", "1"});
    show_ann(1024, 768, video_1024x768);
    key(KEY_B);
    expect_at_pc({"key 0x42 down", "key 0x42 up"}, "Ann is shown full screen");

    // The list, the closing of Ann and the start of Bob go out in one send, without waiting for a
    // reply in between; the replies are then read in order, VNCEXIT before the READY that names
    // Ann's port again.
    ASSERT_TRUE(box.send(presenter_list({kAnn, kBob}) + "CLOSEUSER\nAnn\n127.0.0.2\nx\n\x1a\n" +
                         "ACTUSER\nBob\n127.0.0.3\nP1\nx\n\x1a\n"));
    EXPECT_EQ("GETUSERS\n\x1a\n", box.read_message(kWait));
    EXPECT_EQ("VNCEXIT\nAnn\n127.0.0.2\n\x1a\n", box.read_message(kWait));
    ASSERT_EQ("READY\n65002\n0\nBob\n127.0.0.3\n\x1a\n", box.read_message(kWait)) << "Ann's slot";
    // Bob's PC has a server of its own, while pc still holds Ann's.
    std::unique_ptr<RfbServer> bob;
    connect_pc(bob, kBob, 65002, 1024, 768);
    ASSERT_TRUE(box.await_screen(video_1024x768, kWait)) << "the video plane with Bob's quarter";

    // The volume keys act whatever is shown: once they have, the key before them has been handled.
    mouse_events({make_event(EV_KEY, KEY_F5, 1), make_event(EV_KEY, KEY_F5, 0),
                  make_event(EV_KEY, KEY_VOLUMEDOWN, 1), make_event(EV_KEY, KEY_VOLUMEDOWN, 0)});
    // F5 was written before the volume key in the same batch, so once the volume has changed F5
    // was handled while Bob had only a quarter.
    ASSERT_TRUE(box.await_text("/tmp/commands.log", "i2c.v5t 0x1A 0x53 0x7d", kWait));

    ASSERT_TRUE(box.send("270\n0\n4\n\x1a\n"));
    // The reply has to be read before the key is pressed, or B could arrive while nobody is full
    // screen yet.
    ASSERT_EQ("CHANGE_DISP_OK\n\x1a\n", box.read_message(kWait));
    key(KEY_B);
    // Had F5 been passed on or kept for later, 0xffc2 would come here before 0x42.
    expect_at(*bob, {"key 0x42 down", "key 0x42 up"}, "Bob's first keys are those of his time full screen");
}

// Keeps one focus position through an unplugging: row 0, down to 1, up to 0, and down to 1 again
// with the device that was plugged in afterwards.
TEST_F(Mouse, InListModeTheMouseWorksTheListUntilUnpluggedAndAgainWhenBack) {
    start_with_mouse({"-w", "1"});
    std::vector<Presenter> list = presenters(3);
    send_list(list);
    mouse_events({make_event(EV_REL, REL_WHEEL, -1)});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return panel::focus_on(img, 1); }, kWait)) << "down";
    // The absolute event and the sideways movement must leave the list alone; only the wheel step
    // takes the focus from row 1 back to 0.
    mouse_events({make_event(EV_ABS, ABS_X, 10), make_event(EV_REL, REL_X, 10), make_event(EV_REL, REL_WHEEL, 1)});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return panel::focus_on(img, 0); }, kWait)) << "up";
    long_click(BTN_LEFT);
    EXPECT_EQ(remoctrl(list[0], false), box.read_message(kWait)) << "a long left click is OK";

    mouse->unplug();
    // The loss must be in the log before a new device is plugged in at the same event number.
    EXPECT_TRUE(box.await_text("/out.log", "evtest: error reading, removed!!", kWait));
    ASSERT_TRUE(plug(2, "usb mouse")) << "looked for again\n" << box.output();
    mouse_events({make_event(EV_REL, REL_WHEEL, -1)});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return panel::focus_on(img, 1); }, kWait));

    std::ofstream(box.path("/sys/class/input/event2/device/name")) << "usb mouse 2\n"; // to tell the finds apart
    ASSERT_TRUE(mouse->write_bytes("\x01\x02", 2)); // a short read: taken for the device going away
    ASSERT_TRUE(taken(2, "usb mouse 2")) << "and found again";

    box.touch("/tmp/vgatest");
    // Waiting for black first makes sure the test picture is up, so the click cannot still act on
    // the list.
    ASSERT_TRUE(box.await_screen(panel::black, kWait));
    mouse_events({make_event(EV_KEY, BTN_RIGHT, 1), make_event(EV_KEY, BTN_RIGHT, 0)});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return img.width == 1024 && img.at(512, 384) == 0xFFFFFF; },
                                 kWait))
        << "a short right click with the OSD shown is the remote's right key: the VGA test's first colour";
}

// A device that is not taken as keyboard or mouse leads to repeated scans and then to the storage
// state, which ends only when the sysfs file goes away.
TEST_F(Mouse, KeypadIsPassedOverAndADeviceWithoutInputIsStorageUntilRemoved) {
    start_box();
    send_list(presenters(2));
    plug_usb(true);
    mouse = std::make_unique<FifoDevice>(box.path(""), 2, "keypad");
    ASSERT_TRUE(box.await_text("/out.log", "Usb storage plug in!", kWait)) << box.output();
    // Read after the storage message, when the scans are over. A retry is logged between two
    // scans, so six scans give five.
    std::string out = box.output();
    EXPECT_EQ(6u, occurrences(out, "dev_path /dev/input/event2 name keypad")) << "six scans";
    EXPECT_EQ(5u, occurrences(out, "retry!!!"));

    mouse = std::make_unique<FifoDevice>(box.path(""), 3, "mouse"); // not looked for while the storage is in
    // Removing and adding the file again starts a new search, which finds the mouse at event 3
    // although the keypad was at event 2.
    plug_usb(false);
    EXPECT_TRUE(box.await_text("/out.log", "usb removed!!!", kWait));
    plug_usb(true);
    ASSERT_TRUE(taken(3, "mouse")) << "the keypad passed over";
    mouse_events({make_event(EV_REL, REL_WHEEL, -1)});
    EXPECT_TRUE(box.await_screen([](const sim::Image &img) { return panel::focus_on(img, 1); }, kWait));
}

// The live view's switch key: the viewer's pointer and keys become a USB mouse and keyboard plugged into the
// box, found as any, and drive the presenter's PC; the key again unplugs them and the keys are the remote's.
TEST_F(Mouse, TheLiveViewsSwitchKeyMakesTheViewerTheBoxsUsbKeyboardAndMouse) {
    int port = free_port();
    // Set before the start, because the box takes its environment from the test, and removed right
    // after it so that no later test gets a live view.
    setenv("WMT_SIM_VNC", std::to_string(port).c_str(), 1);
    start_box(/*remote_at=*/-1, {"-w", "1"}); // the live view makes the remote
    unsetenv("WMT_SIM_VNC");
    Viewer v(port);
    ASSERT_TRUE(v.connected());
    v.pointer(100, 100); // as the remote: only where the pointer is, for the next move
    v.key(XK_F7);
    ASSERT_TRUE(taken(2, "usb kbmouse")) << "plugged in beside the remote at event0\n" << box.output();
    show_ann(1024, 768, video_1024x768);

    // Only the difference to the last position counts: 110 - 100 = 10. The start is (512, 384)
    // less 5 and 6, so 507 + 10 = 517 and y is 378.
    v.pointer(110, 100);
    expect_at_pc({"pointer 517,378 buttons 0"}, "10 right of the centre of output code 1");
    // One viewer message with a new place and a new button becomes two events, the move first: 378
    // - 5 = 373 with buttons 0, then the press.
    v.pointer(110, 95, 1);
    v.pointer(110, 95, 0);
    expect_at_pc({"pointer 517,373 buttons 0", "pointer 517,373 buttons 1", "pointer 517,373 buttons 0"},
                 "5 up with the left button pressed, then released");
    v.pointer(110, 95, 4);
    v.pointer(100, 95, 4);
    v.pointer(100, 95, 0);
    expect_at_pc({"pointer 517,373 buttons 4", "pointer 507,373 buttons 4", "pointer 507,373 buttons 0"},
                 "a drag with the right button");
    // The viewer's 16 alone makes the whole wheel step, press and release; its return to 0 must
    // add nothing.
    v.pointer(100, 95, 16);
    v.pointer(100, 95, 0);
    v.pointer(100, 95, 8);
    v.pointer(100, 95, 0);
    expect_at_pc({"pointer 507,373 buttons 16", "pointer 507,373 buttons 0", "pointer 507,373 buttons 8",
                  "pointer 507,373 buttons 0"},
                 "a wheel step down and one up, once each");
    v.key(XK_B);
    v.key(XK_F5);
    expect_at_pc({"key 0x42 down", "key 0x42 up", "key 0xffc2 down", "key 0xffc2 up"}, "the keyboard's B and F5");

    v.key(XK_F7);
    // The box must have noticed the loss before the next keys, which are meant for the remote.
    EXPECT_TRUE(box.await_text("/out.log", "evtest: error reading, removed!!", kWait)) << "unplugged";
    // Ann is still full screen, so a pointer event or a B passed on would reach her PC before the
    // remote's Right and fail the comparison.
    v.pointer(50, 50, 1);
    v.key(XK_b);
    v.key(XK_Right);
    expect_at_pc({"key 0xff53 down", "key 0xff53 up"}, "the remote's Right; the pointer and B reach nobody");
}

} // namespace

// The simulated box's live view on the real zelvnc: libvncclient viewers inside the test watch the box and
// press the remote's keys; what they see is compared with the PNG the same compositions write.
#include "input_box.h"
#include "live_viewer.h"

#include <cstdlib>
#include <functional>
#include <rfb/keysym.h>

namespace {

class LiveView : public InputBox {
  protected:
    void SetUp() override {
        port = free_port();
        setenv("WMT_SIM_VNC", std::to_string(port).c_str(), 1);
    }
    void TearDown() override {
        InputBox::TearDown();
        unsetenv("WMT_SIM_VNC");
    }

    // The viewer's picture becomes the PNG's, pixel for pixel, with the PNG showing what `ok` wants.
    void expect_same_as_png(Viewer &v, const std::function<bool(const sim::Image &)> &ok, const char *why) {
        sim::Image png;
        ASSERT_TRUE(box.await_screen(ok, kWait, &png)) << why;
        EXPECT_TRUE(v.watch_until([&](const sim::Image &seen) {
            return seen.width == png.width && seen.height == png.height && seen.rgb == png.rgb;
        }, kWait)) << why;
    }

    int port = 0;
};

TEST_F(LiveView, ViewersSeeTheComposedScreenAcrossAnOutputChange) {
    start_box(/*remote_at=*/-1);
    Viewer first(port), second(port);
    ASSERT_TRUE(first.connected() && second.connected());
    send_list(presenters(3));
    expect_same_as_png(first, [](const sim::Image &img) { return panel::focus_on(img, 0); }, "1024 x 768");
    expect_same_as_png(second, [](const sim::Image &img) { return panel::focus_on(img, 0); }, "a second viewer");

    ASSERT_TRUE(box.send("CHANGERESOL\n2\n\x1a\n"));
    expect_same_as_png(first, [](const sim::Image &img) { return img.width == 1280 && img.height == 800; },
                       "1280 x 800: the viewer follows the new size");
}

TEST_F(LiveView, ViewerKeysAreTheRemotesAndAViewerThatGoesOrNeverReadsDisturbsNothing) {
    start_box(/*remote_at=*/-1);
    {
        Viewer gone(port);
        ASSERT_TRUE(gone.connected()); // and leaves at once, in the middle of what the box sends it
    }
    Viewer stuck(port); // connected, never read again
    ASSERT_TRUE(stuck.connected());
    Viewer v(port);
    ASSERT_TRUE(v.connected());
    send_list(presenters(3));
    v.key(XK_Down);
    expect_same_as_png(v, [](const sim::Image &img) { return panel::focus_on(img, 1); }, "Down moves the focus");
    v.key(XK_Up);
    expect_same_as_png(v, [](const sim::Image &img) { return panel::focus_on(img, 0); }, "Up moves it back");
    ASSERT_TRUE(box.run_passes(1, kWait).empty()) << "the box answers its daemon";
}

} // namespace

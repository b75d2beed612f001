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

// The output's size comes in the server's first message, before any picture was composed for a viewer.
TEST_F(LiveView, AViewerIsToldTheOutputSizeFromTheStart) {
    start_box(/*remote_at=*/-1);
    send_list(presenters(2));
    RawViewer v(port);
    ASSERT_TRUE(v.connected());
    EXPECT_EQ(1024u, v.width);
    EXPECT_EQ(768u, v.height);
    ASSERT_TRUE(v.set_encodings({(int32_t)rfbEncodingRaw, (int32_t)rfbEncodingNewFBSize}));
    ASSERT_TRUE(v.request(0, 0, (int)v.width, (int)v.height, false));
    std::vector<RawViewer::Rect> rects;
    ASSERT_TRUE(v.next_update(rects, kWait));
    for (const RawViewer::Rect &r : rects) EXPECT_EQ((int32_t)rfbEncodingRaw, r.encoding) << "no new size to learn";
}

// Viewers that shook hands at one output size and say what they support only after the output changed: the
// server could not tell them then. One that takes DesktopSize learns the new size at its first update; one
// that does not is ended rather than served the corner of the new picture as if it were the whole.
TEST_F(LiveView, AViewerThatAnnouncesItsCodingsAfterAnOutputChange) {
    start_box(/*remote_at=*/-1);
    Viewer watcher(port);
    RawViewer resizable(port), fixed(port);
    ASSERT_TRUE(watcher.connected() && resizable.connected() && fixed.connected());
    ASSERT_TRUE(watcher.watch_until([](const sim::Image &img) { return img.width == 1024; }, kWait));
    ASSERT_EQ(1024u, resizable.width);
    ASSERT_EQ(1024u, fixed.width);

    ASSERT_TRUE(box.send("CHANGERESOL\n2\n\x1a\n"));
    ASSERT_TRUE(watcher.watch_until([](const sim::Image &img) { return img.width == 1280 && img.height == 800; },
                                    kWait))
        << "the server serves 1280 x 800";

    ASSERT_TRUE(resizable.set_encodings({(int32_t)rfbEncodingRaw, (int32_t)rfbEncodingNewFBSize}));
    ASSERT_TRUE(resizable.request(0, 0, 1024, 768, false));
    std::vector<RawViewer::Rect> rects;
    ASSERT_TRUE(resizable.next_update(rects, kWait));
    ASSERT_EQ(1u, rects.size());
    EXPECT_EQ((int32_t)rfbEncodingNewFBSize, rects[0].encoding);
    EXPECT_EQ(1280, rects[0].w);
    EXPECT_EQ(800, rects[0].h);

    ASSERT_TRUE(fixed.set_encodings({(int32_t)rfbEncodingRaw}));
    ASSERT_TRUE(fixed.request(0, 0, 1024, 768, false));
    EXPECT_TRUE(fixed.ended_without_a_word(kWait));
}

} // namespace

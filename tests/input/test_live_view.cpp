// The simulated box's live view on the real zelvnc: libvncclient viewers inside the test watch the box and
// press the remote's keys; what they see is compared with the PNG the same compositions write.
#include "input_box.h"

#include <chrono>
#include <functional>
#include <cstdlib>
#include <netinet/in.h>
#include <rfb/keysym.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port no one listens on now, for the box's server.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A viewer: libvncclient connected to the box, its picture in 32-bit pixels R, G, B, unused.
class Viewer {
  public:
    explicit Viewer(int port) {
        cl_ = rfbGetClient(8, 3, 4);
        free(cl_->serverHost); // the library's own empty name
        cl_->serverHost = strdup("127.0.0.1");
        cl_->serverPort = port;
        cl_->canHandleNewFBSize = TRUE;
        cl_->appData.encodingsString = "zrle hextile raw"; // lossless: the picture must equal the PNG
        if (!rfbInitClient(cl_, nullptr, nullptr)) cl_ = nullptr; // a failed start frees the client
    }
    ~Viewer() {
        if (!cl_) return;
        free(cl_->frameBuffer); // the viewer's, not the library's, to release
        rfbClientCleanup(cl_);
    }
    bool connected() const { return cl_ != nullptr; }
    int socket() const { return cl_->sock; }

    // Takes what the box sends for `seconds` or until `done` holds of the viewer's picture.
    bool watch_until(const std::function<bool(const sim::Image &)> &done, double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int r = WaitForMessage(cl_, 100000);
            if (r < 0 || (r > 0 && !HandleRFBServerMessage(cl_))) return false;
            if (done(picture())) return true;
        }
        return false;
    }
    sim::Image picture() const {
        sim::Image img;
        img.width = (uint32_t)cl_->width;
        img.height = (uint32_t)cl_->height;
        img.rgb.resize((size_t)img.width * img.height * 3);
        for (size_t i = 0; i < (size_t)img.width * img.height; ++i)
            for (int c = 0; c < 3; ++c) img.rgb[3 * i + c] = cl_->frameBuffer[4 * i + c];
        return img;
    }
    void key(rfbKeySym keysym) {
        SendKeyEvent(cl_, keysym, TRUE);
        SendKeyEvent(cl_, keysym, FALSE);
    }

  private:
    rfbClient *cl_ = nullptr;
};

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

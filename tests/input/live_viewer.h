// A VNC viewer inside a test (libvncclient) on the simulated box's live view, and a port for the view.
#ifndef LIVE_VIEWER_H
#define LIVE_VIEWER_H

#include "sim_screen.h"

#include <cstdint>
#include <functional>
#include <rfb/rfbclient.h>
#include <vector>

// A port no one listens on now, for the box's server.
int free_port();

// A viewer: libvncclient connected to the box, its picture in 32-bit pixels R, G, B, unused.
class Viewer {
  public:
    explicit Viewer(int port);
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;
    bool connected() const { return cl_ != nullptr; }

    // Takes what the box sends for `seconds` or until `done` holds of the viewer's picture.
    bool watch_until(const std::function<bool(const sim::Image &)> &done, double seconds);
    sim::Image picture() const;
    // A key pressed and released.
    void key(rfbKeySym keysym);
    // The pointer at (x, y) with these buttons (RFB's mask: 1 left, 4 right, 8 and 16 the wheel).
    void pointer(int x, int y, int buttons = 0);

  private:
    rfbClient *cl_ = nullptr;
};

// A viewer that speaks RFB itself, to send exactly what a viewer may send and when: the handshake (RFB 3.8,
// no authentication, shared), then SetEncodings and update requests at the test's moment.
class RawViewer {
  public:
    explicit RawViewer(int port);
    ~RawViewer();
    RawViewer(const RawViewer &) = delete;
    RawViewer &operator=(const RawViewer &) = delete;
    bool connected() const { return fd_ >= 0; }
    // The size the server gave in its first message.
    uint32_t width = 0, height = 0;

    bool set_encodings(const std::vector<int32_t> &encodings);
    bool request(int x, int y, int w, int h, bool incremental);

    struct Rect {
        int x, y, w, h;
        int32_t encoding;
    };
    // The next update's rectangles (Raw and DesktopSize only: their pixels are skipped); false on the end of
    // the connection, a timeout, or another message or coding.
    bool next_update(std::vector<Rect> &rects, double seconds);
    // Whether the server ends the connection within `seconds` without sending anything more.
    bool ended_without_a_word(double seconds);

  private:
    bool read(void *to, size_t n, double seconds);
    bool write(const void *from, size_t n);
    int fd_ = -1;
};

#endif

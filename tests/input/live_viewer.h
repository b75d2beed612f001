// A VNC viewer inside a test (libvncclient) on the simulated box's live view, and a port for the view.
#ifndef LIVE_VIEWER_H
#define LIVE_VIEWER_H

#include "sim_screen.h"

#include <functional>
#include <rfb/rfbclient.h>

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

#endif

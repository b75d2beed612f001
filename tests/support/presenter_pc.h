// A presenter's PC for end-to-end tests: an X display (Xvfb) showing a generated photo-like picture or a
// slide, and x11vnc connecting back to the receiver's listen port. Every process is ended by its PID.
#ifndef PRESENTER_PC_H
#define PRESENTER_PC_H

#include "sim_screen.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class PresenterPc {
  public:
    // A photo, a slide, or the moment of drawing as a stamp every 50 ms (sim_stamp.h), alone (a
    // pointer-sized change) or over a new whole picture each time (a photo and a slide in turn).
    enum Content { photo, slide, stamps_small, stamps_whole };
    // The display is up and showing its picture.
    PresenterPc(int width, int height, int seed, Content content = photo);
    ~PresenterPc();
    PresenterPc(const PresenterPc &) = delete;
    PresenterPc &operator=(const PresenterPc &) = delete;

    bool ready() const { return ready_; }
    // Starts x11vnc connecting to 127.0.0.1:port, with further options of x11vnc's.
    void connect_to(int port, const std::vector<std::string> &options = {});
    // A second VNC server of the same display, listening on 127.0.0.1:port, with further options of x11vnc's:
    // a viewer beside the receiver gets a server of its own, so that neither waits while the other is served.
    void serve_viewer(int port, const std::vector<std::string> &options = {});
    void kill_server();  // the PC's VNC server dies
    // The PC's VNC server is stopped (sends nothing, reads nothing) or goes on, while its session stays open.
    void hold_server(bool held);
    // The display changes to the picture of another seed; false when it could not be shown.
    bool show_picture(int seed);
    // The screen changes size (RandR, as a PC's display settings do) and shows the picture of `seed` at the new
    // size; the display started at the largest size it can take. False when it could not.
    bool resize(int width, int height, int seed);

    // The picture the display shows (RGB, 3 bytes a pixel).
    const std::vector<uint8_t> &picture() const { return picture_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::string server_log() const;

  private:
    bool start_screen(int seed);
    std::vector<std::string> server_argv(const std::vector<std::string> &connection,
                                         const std::vector<std::string> &options) const;
    int width_, height_;
    Content content_;
    std::vector<uint8_t> picture_;
    std::string dir_;
    std::string display_;
    pid_t xvfb_ = -1, screen_ = -1, vnc_ = -1, viewer_vnc_ = -1;
    bool ready_ = false;
};

// Peak signal-to-noise ratio in dB of the screen's rectangle at (x, y) against an RGB picture of the
// same size; 99 when they are equal. The top-left corner where the PC's display ticks is left out.
double psnr(const sim::Image &screen, int x, int y, const std::vector<uint8_t> &rgb, int w, int h);

#endif

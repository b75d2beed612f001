// A presenter's PC for end-to-end tests: an X display showing a generated photo-like picture, detailed photo or
// slide, and a VNC server connecting back to the receiver's listen port: x11vnc on Xvfb, or TigerVNC's Xvnc,
// the X server and the VNC server in one (its own change tracking and coders). Every process is ended by its
// PID.
#ifndef PRESENTER_PC_H
#define PRESENTER_PC_H

#include "sim_screen.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class PresenterPc {
  public:
    // A photo, a detailed photo (fine grain everywhere: JPEG costs what a sharp photograph's costs), a slide, or
    // the moment of drawing as a stamp every 50 ms (sim_stamp.h), alone (a pointer-sized change) or over a new
    // whole picture each time (a photo and a slide in turn).
    enum Content { photo, detailed, slide, stamps_small, stamps_whole };
    enum Server { x11vnc, xvnc };
    // The display is up and showing its picture.
    PresenterPc(int width, int height, int seed, Content content = photo, Server server = x11vnc);
    ~PresenterPc();
    PresenterPc(const PresenterPc &) = delete;
    PresenterPc &operator=(const PresenterPc &) = delete;

    bool ready() const { return ready_; }
    // The VNC server connects to 127.0.0.1:port: x11vnc is started, with further options of x11vnc's; Xvnc is
    // told to (vncconfig -connect), the options left out.
    void connect_to(int port, const std::vector<std::string> &options = {});
    // A second VNC server of the same display, listening on 127.0.0.1:port, with further options of x11vnc's:
    // a viewer beside the receiver gets a server of its own, so that neither waits while the other is served.
    // x11vnc PCs only.
    void serve_viewer(int port, const std::vector<std::string> &options = {});
    // The PC's VNC server dies (x11vnc) or drops its connections (Xvnc, which is the display as well).
    void kill_server();
    // The PC's VNC server is stopped (sends nothing, reads nothing) or goes on, while its session stays open.
    void hold_server(bool held);
    // The display changes to the picture of another seed, of the same content or another; false when it could
    // not be shown.
    bool show_picture(int seed) { return show_picture(content_, seed); }
    bool show_picture(Content content, int seed);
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
    Server server_;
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

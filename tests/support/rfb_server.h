// A VNC server of the test's own that says exactly what the test wants: any screen size, rectangles
// anywhere, any bytes as JPEG data. It connects to the receiver's listen port like a presenter's PC.
#ifndef RFB_SERVER_H
#define RFB_SERVER_H

#include "rfb_encode.h"

#include <cstdint>
#include <string>
#include <vector>

struct JpegRect {
    int x, y, w, h;
    std::vector<uint8_t> data; // sent as the rectangle's JPEG data, whatever it holds
};

// A key or pointer event the receiver sent to the PC.
struct RfbInput {
    int type;      // 4 key, 5 pointer
    uint32_t key;  // key: the keysym
    bool down;     // key: pressed
    int x, y;      // pointer: the position
    int buttons;   // pointer: the button mask
};

class RfbServer {
  public:
    ~RfbServer();
    // Connects from `source` to 127.0.0.1:port, trying again for a while when it is refused (the receiver
    // says READY a moment before it listens) unless told not to. False when the connection failed.
    bool connect_from(const std::string &source, int port, bool retry_refused = true);
    // Serves a connection made elsewhere (one end of a socket pair); the server owns it from now on.
    void adopt(int fd);
    // The server's side of the handshake, announcing a screen of w x h. False when the receiver hung up.
    bool handshake(int w, int h);
    // The client's first messages after the handshake: its pixel format, its encodings and its first update
    // request. False when they did not come.
    bool read_client_setup(RfbPixelFormat *format);
    // Bytes as they are, e.g. an update made with RfbEncoder.
    bool send_bytes(const std::string &bytes) { return write_all(bytes); }
    // One frame-buffer update of Tight-coded JPEG rectangles.
    bool send_update(const std::vector<JpegRect> &rects);
    // A new screen size, announced as the PC does when its display changes.
    bool send_new_size(int w, int h);
    // Whether the receiver closes the connection within `seconds` (what it sends meanwhile is dropped).
    bool closed_by_peer(double seconds);
    void close_connection();
    // The next key or pointer event from the receiver, its other messages passed over; false after `seconds`
    // without one. The server rings the bell each second it waits, so the session is never silent.
    bool next_input(RfbInput *input, double seconds);

  private:
    bool read_exact(void *buf, size_t n);
    bool write_all(const std::string &bytes);
    int fd_ = -1;
};

#endif

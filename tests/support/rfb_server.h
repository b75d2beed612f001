// A VNC server of the test's own that says exactly what the test wants: any screen size, rectangles
// anywhere, any bytes as JPEG data. It connects to the receiver's listen port like a presenter's PC.
#ifndef RFB_SERVER_H
#define RFB_SERVER_H

#include "rfb_encode.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
    // A receive buffer as small as the system allows for the next connection: a PC that stops reading
    // then stops taking the receiver's messages after a few of them.
    void shrink_receive_buffer() { small_receive_buffer_ = true; }
    // Connects from `source` to 127.0.0.1:port at once, as a PC told the port does. False when the connection
    // failed (the receiver does not listen there).
    bool connect_from(const std::string &source, int port);
    // Serves a connection made elsewhere (one end of a socket pair); the server owns it from now on.
    void adopt(int fd);
    // The server's side of the handshake, announcing a screen of w x h. False when the receiver hung up.
    bool handshake(int w, int h);
    // A PC that stops in the middle of its handshake: the versions exchanged, then nothing more. True once the
    // receiver has answered the version, in its handshake now.
    bool begin_handshake();
    // The server's side of a handshake that asks for a VNC password: true when the receiver answered the
    // challenge, false when it hung up or said nothing.
    bool handshake_asking_password();
    // The client's first messages after the handshake: its pixel format, its encodings and its first update
    // request. False when they did not come.
    bool read_client_setup(RfbPixelFormat *format);
    // Bytes as they are, e.g. an update made with RfbEncoder.
    bool send_bytes(const std::string &bytes) { return write_all(bytes); }
    // One frame-buffer update of Tight-coded JPEG rectangles.
    bool send_update(const std::vector<JpegRect> &rects);
    // Several updates in one write, as a burst from the PC arrives.
    bool send_updates(const std::vector<std::vector<JpegRect>> &updates);
    // A new screen size, announced as the PC does when its display changes.
    bool send_new_size(int w, int h);
    // A PC that sends and never reads: updates without rectangles (each makes the receiver ask for the
    // next) as fast as the connection takes them, until it fails or `stop` is set.
    void flood_empty_updates(const std::atomic<bool> &stop);
    // A PC on a slow link that then falls silent: one update of a w x h Hextile rectangle, its headers at
    // once and then the bytes of its first tile (a raw one: its sub-encoding, then its 1024 bytes of pixels),
    // one every `seconds_per_byte`, `bytes` of them, too few to complete the tile; then
    // nothing more, the connection left open. Returns when the last byte is sent, the connection fails or
    // `stop` is set.
    void trickle_hextile(int w, int h, double seconds_per_byte, int bytes, const std::atomic<bool> &stop);
    // A PC that shows a small change whenever asked: each update request answered (at most `per_second`
    // a second) by an update of one 8 x 8 raw rectangle at the screen's corner, until `stop` is set or the
    // connection fails. `answered(sent, next_request)` is called for each update, with the steady-clock
    // seconds it went out and those at which the receiver's next request came.
    void answer_requests(int per_second, const std::atomic<bool> &stop,
                         const std::function<void(double sent, double next_request)> &answered);
    // An update whose rectangle (w x h, raw) stops half way: its PC has fallen silent.
    bool send_half_update(int w, int h);
    // A PC on a slow link: whole w x h pictures (JPEG data, one update each), again and again, written at
    // `bytes_per_second`, until `stop` is set or the connection fails.
    void trickle_pictures(int w, int h, const std::vector<uint8_t> &jpeg, int bytes_per_second,
                          const std::atomic<bool> &stop);
    // Whether the receiver closes the connection within `seconds` (what it sends meanwhile is dropped).
    bool closed_by_peer(double seconds);
    void close_connection();
    // Whether the server rings the bell each second it waits for the receiver (below): so a session is never
    // silent. Off where the bell would wake a session that must wake by itself, or land inside a message.
    void ring_while_waiting(bool ring) { ring_while_waiting_ = ring; }
    // The next key or pointer event from the receiver, its other messages passed over; false after `seconds`
    // without one.
    bool next_input(RfbInput *input, double seconds);
    // The receiver's next update request, other messages passed over: its size and whether it is
    // incremental; false after `seconds` without one.
    bool next_request(int *w, int *h, bool *incremental, double seconds);
    // The same for a request for a whole picture (not an incremental one).
    bool next_whole_request(int *w, int *h, double seconds);
    // The size asked for by the last update request that next_input passed over (0 x 0 before one).
    int last_request_w() const { return last_request_w_; }
    int last_request_h() const { return last_request_h_; }

  private:
    // One message of the receiver's: its type, the event filled in for keys and pointer. False when none
    // came within the read time-out, or one that the receiver never sends.
    bool read_client_message(int *type, RfbInput *input);
    // Waits for the receiver's next message until `deadline`, ringing the bell each second meanwhile, if asked.
    bool await_client_message(std::chrono::steady_clock::time_point deadline);
    bool read_exact(void *buf, size_t n);
    bool write_all(const std::string &bytes);
    int fd_ = -1;
    bool small_receive_buffer_ = false;
    bool ring_while_waiting_ = true;
    int last_request_w_ = 0, last_request_h_ = 0;
    bool last_request_incremental_ = false;
};

#endif

// What the session benchmarks share: a simulated box of their own with the receiver's display layer, a
// server's byte stream replayed through a session record, and the thread's CPU time.
#ifndef BENCH_REPLAY_H
#define BENCH_REPLAY_H

#include <rfb/rfbclient.h>
#include <string>
#include <vector>

double thread_cpu_s();

// A fresh simulated box in a temporary folder, the receiver's display layer on it at w x h; removed at the end.
class BenchBox {
  public:
    BenchBox(int w, int h);
    ~BenchBox();
    bool ok() const { return ok_; }

  private:
    std::string root_;
    bool ok_ = false;
};

// The server's side of a handshake for a w x h screen of 32-bit pixels, up to the end of its init.
std::string server_handshake(int w, int h);

// A frame-buffer update of these coded rectangles.
std::string update_message(const std::vector<std::string> &rects);

// Replays the stream into the record, which the set-up releases if it fails; the CPU time of handling
// `messages` server messages after the handshake.
double replay(const std::string &stream, size_t messages, rfbClient *cl);

// The same through the receiver's own session: its record, its hooks, at a display position (0-3 a quarter, 4
// the whole screen).
double receiver_session(const std::string &stream, size_t messages, int position = 4);

// A server's stream as bench/rfb_record keeps it: a line of counts, then the bytes the server sent from
// its handshake on. `messages` of them, after the handshake, carry the first `updates` frame-buffer updates.
struct Recording {
    size_t messages = 0, updates = 0;
    std::string stream;
};
std::string recording_header(size_t messages, size_t updates);

// A presenter's generated screen as x11vnc sends it: `frames` full-screen updates of photo-like pictures (8
// that take turns), Tight-coded JPEG at quality 77, 4:2:0, in strips of 64 lines of a w x h screen (by default
// 1024 x 768).
constexpr int kGeneratedW = 1024, kGeneratedH = 768;
Recording generated_session(size_t frames, int w = kGeneratedW, int h = kGeneratedH);
// False when the file cannot be read or does not start with such a line.
bool load_recording(const std::string &path, Recording &out);

#endif

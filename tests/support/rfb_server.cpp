/*
 * Plays the server's side of the RFB protocol over one socket, with the receiver as its client.
 * connect_from() or adopt() supplies the socket, a handshake method comes next, and
 * read_client_setup() takes the receiver's opening messages before updates are sent or further
 * messages awaited. Incoming messages are consumed whole, even when their content is dropped,
 * because the stream has no marks between them. The methods that take a `stop` flag keep sending
 * until another thread sets it, the connection fails or their own work is done.
 */
#include "rfb_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds each wait for more bytes, not a whole message: data that keeps arriving in pieces starts
// the time anew.
constexpr int kReadMs = 20000;

// RFB sends its numbers high byte first: 640 (0x0280) becomes 0x02 0x80. Bits above the lowest 16
// are dropped.
std::string be16(int v) { return std::string{(char)((v >> 8) & 0xFF), (char)(v & 0xFF)}; }

} // namespace

RfbServer::~RfbServer() { close_connection(); }

void RfbServer::close_connection() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool RfbServer::connect_from(const std::string &source, int port) {
    struct sockaddr_in from {}, to {};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons((uint16_t)port);
    close_connection();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int least = 1; // raised to the system's minimum
    // Set before connect(), because the window that TCP offers the peer is negotiated from the
    // buffer's size at that point.
    if (small_receive_buffer_) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &least, sizeof least);
    return bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
           connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
}

// A failure may come after part of the bytes were taken. The stream then no longer stands at the
// start of a message, so the connection is of no use for reading further ones.
bool RfbServer::read_exact(void *buf, size_t n) {
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        struct pollfd pf = {fd_, POLLIN, 0};
        if (poll(&pf, 1, kReadMs) <= 0) return false;
        ssize_t r = read(fd_, p, n);
        if (r <= 0) return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

// MSG_NOSIGNAL turns a connection closed by the receiver into a false result; without it SIGPIPE
// would end the test process.
bool RfbServer::write_all(const std::string &bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
}

bool RfbServer::handshake(int w, int h) {
    char version[12], security, client_init;
    if (!write_all("RFB 003.008\n") || !read_exact(version, sizeof version)) return false;
    if (!write_all(std::string("\x01\x01", 2)) || !read_exact(&security, 1)) return false; // "None" only
    // Four zero bytes are the security result "OK", which version 3.8 expects even when the
    // security type is "None". The client's one-byte init follows.
    if (!write_all(std::string(4, '\0')) || !read_exact(&client_init, 1)) return false;
    std::string init;
    init += be16(w) + be16(h);
    // 32 bits a pixel, depth 24, little endian, true colour, 8 bits a sample at 16, 8 and 0.
    init += std::string("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00", 16);
    // Together these make the 32-bit length of the desktop name, 2, for the "pc" that follows.
    init += be16(0) + be16(2);
    init += "pc";
    return write_all(init);
}

bool RfbServer::begin_handshake() {
    char version[12];
    return write_all("RFB 003.008\n") && read_exact(version, sizeof version);
}

bool RfbServer::handshake_asking_password() {
    char version[12], security;
    if (!write_all("RFB 003.008\n") || !read_exact(version, sizeof version)) return false;
    if (!write_all(std::string("\x01\x02", 2)) || !read_exact(&security, 1)) return false; // "VNC" only
    char response[16];
    // The response is read but not compared with any password, and no security result follows it.
    return write_all(std::string(16, '\x5a')) && read_exact(response, sizeof response); // the challenge
}

void RfbServer::adopt(int fd) {
    close_connection();
    fd_ = fd;
}

// Expects the three messages in exactly this order. The request's size is not kept here, so
// last_request_w() and last_request_h() do not reflect it.
bool RfbServer::read_client_setup(RfbPixelFormat *format) {
    uint8_t m[20], enc[4], request[10];
    if (!read_exact(m, sizeof m) || m[0] != 0) return false; // SetPixelFormat
    // The pixel format starts at byte 4, after the type and three bytes of padding. Each maximum
    // takes two bytes, high one first: 0x00 0xff is 255.
    format->bits_per_pixel = m[4];
    format->depth = m[5];
    format->big_endian = m[6] != 0;
    format->red_max = m[8] << 8 | m[9];
    format->green_max = m[10] << 8 | m[11];
    format->blue_max = m[12] << 8 | m[13];
    format->red_shift = m[14];
    format->green_shift = m[15];
    format->blue_shift = m[16];
    if (!read_exact(enc, sizeof enc) || enc[0] != 2) return false; // SetEncodings
    // The header ends in a count of encodings, four bytes each: a count of 3 means 12 more bytes,
    // read only to reach the next message.
    std::string encodings(4 * (size_t)(enc[2] << 8 | enc[3]), '\0');
    if (!encodings.empty() && !read_exact(&encodings[0], encodings.size())) return false;
    return read_exact(request, sizeof request) && request[0] == 3; // FramebufferUpdateRequest
}

bool RfbServer::send_update(const std::vector<JpegRect> &rects) { return send_updates({rects}); }

bool RfbServer::send_updates(const std::vector<std::vector<JpegRect>> &updates) {
    std::string m;
    for (const auto &rects : updates) {
        m += RfbEncoder::update_header((int)rects.size());
        for (const JpegRect &r : rects) m += RfbEncoder::tight_jpeg(r.x, r.y, r.w, r.h, r.data);
    }
    return write_all(m);
}

bool RfbServer::send_new_size(int w, int h) {
    // As a signed number this encoding is -223. The rectangle's width and height carry the new
    // size and no pixels follow.
    std::string m = RfbEncoder::update_header(1) + RfbEncoder::rect_header(0, 0, w, h, (int32_t)0xFFFFFF21); // NewFBSize
    return write_all(m);
}

void RfbServer::flood_empty_updates(const std::atomic<bool> &stop) {
    const std::string empty = RfbEncoder::update_header(0);
    while (!stop) {
        // MSG_DONTWAIT makes a full connection return at once; a blocking send would hold this
        // loop where it cannot see `stop`.
        if (send(fd_, empty.data(), empty.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == (ssize_t)empty.size()) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        struct pollfd pf = {fd_, POLLOUT, 0};
        poll(&pf, 1, 100); // the receiver is not reading either: look at `stop` again now and then
    }
}

void RfbServer::trickle_hextile(int w, int h, double seconds_per_byte, int bytes, const std::atomic<bool> &stop) {
    std::string m = RfbEncoder::update_header(1) + RfbEncoder::rect_header(0, 0, w, h, 5); // Hextile
    if (!write_all(m)) return;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < bytes && !stop; ++i) {
        // Counted from the previous due time rather than from now, so delays do not add up: at 0.5
        // seconds a byte the third is due 1.5 seconds after the start.
        next += std::chrono::milliseconds((int)(seconds_per_byte * 1000));
        while (!stop && std::chrono::steady_clock::now() < next) usleep(50 * 1000); // the link's pace
        if (!stop && !write_all(std::string(1, '\0'))) return;
    }
}

// A reset counts as closed, like an orderly end. The time left is worked out anew on each round,
// so a receiver that keeps sending does not extend the wait. Use it last: it may drop part of a
// message.
bool RfbServer::closed_by_peer(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd pf = {fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&pf, 1, (int)left.count()) <= 0) return false;
        char buf[4096];
        if (read(fd_, buf, sizeof buf) <= 0) return true;
    }
}

// The type byte is read apart, so offsets in `m` are one less than in the whole message. `m` has
// room for the longest fixed remainder, the 19 bytes of SetPixelFormat. `input` is written for key
// and pointer events alone.
bool RfbServer::read_client_message(int *type, RfbInput *input) {
    uint8_t t, m[19];
    if (!read_exact(&t, 1)) return false;
    *type = t;
    switch (t) {
    case 0: // SetPixelFormat
        return read_exact(m, 19);
    case 2: { // SetEncodings
        if (!read_exact(m, 3)) return false;
        std::string encodings(4 * (m[1] << 8 | m[2]), '\0');
        return encodings.empty() || read_exact(&encodings[0], encodings.size());
    }
    case 3: // FramebufferUpdateRequest
        if (!read_exact(m, 9)) return false;
        // Bytes 1 to 4 hold the area's x and y, which are not kept.
        last_request_incremental_ = m[0] != 0;
        last_request_w_ = m[5] << 8 | m[6];
        last_request_h_ = m[7] << 8 | m[8];
        return true;
    case 4: // KeyEvent
        if (!read_exact(m, 7)) return false;
        *input = RfbInput{4, (uint32_t)m[3] << 24 | (uint32_t)m[4] << 16 | (uint32_t)m[5] << 8 | m[6], m[0] != 0, 0, 0, 0};
        return true;
    case 5: // PointerEvent
        if (!read_exact(m, 5)) return false;
        *input = RfbInput{5, 0, false, m[1] << 8 | m[2], m[3] << 8 | m[4], m[0]};
        return true;
    case 6: { // ClientCutText
        if (!read_exact(m, 7)) return false;
        // Three bytes of padding precede the 32-bit length. The text is read and dropped.
        std::string text((size_t)m[3] << 24 | (size_t)m[4] << 16 | (size_t)m[5] << 8 | m[6], '\0');
        return text.empty() || read_exact(&text[0], text.size());
    }
    default: // nothing else is expected of the receiver
        // The length of an unknown message is unknown too, so there is no way to find where the
        // next one starts.
        return false;
    }
}

// A hang-up or an error also ends the loop with true; the read that follows then reports the
// failure. The deadline is looked at after each silent second, so limits are kept to about a
// second.
bool RfbServer::await_client_message(std::chrono::steady_clock::time_point deadline) {
    struct pollfd pf = {fd_, POLLIN, 0};
    while (poll(&pf, 1, 1000) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (ring_while_waiting_ && !write_all("\x02")) return false; // Bell
    }
    return true;
}

// Update requests passed over here are still recorded by read_client_message(), which is how
// last_request_w() and last_request_h() get their values.
bool RfbServer::next_input(RfbInput *input, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    for (int type; await_client_message(deadline) && read_client_message(&type, input);)
        if (type == 4 || type == 5) return true;
    return false;
}

bool RfbServer::next_request(int *w, int *h, bool *incremental, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    RfbInput input;
    for (int type; await_client_message(deadline) && read_client_message(&type, &input);) {
        // Key and pointer events met here are discarded, so a later next_input() will not see
        // them.
        if (type != 3) continue;
        *w = last_request_w_;
        *h = last_request_h_;
        *incremental = last_request_incremental_;
        return true;
    }
    return false;
}

// Skipped incremental requests use up the same time limit, as each round passes on only what is
// left. After false, `w` and `h` may hold the size of a skipped request.
bool RfbServer::next_whole_request(int *w, int *h, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    for (bool incremental = true; incremental;) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !next_request(w, h, &incremental, left)) return false;
    }
    return true;
}

namespace {

double steady_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Waits for the socket to be readable, looking at `stop` every 100 ms; false once it is set.
bool readable_unless(int fd, const std::atomic<bool> &stop) {
    for (;;) {
        if (stop) return false;
        struct pollfd pf = {fd, POLLIN, 0};
        // An error or a hang-up counts as readable, so that the caller's read fails and ends its
        // loop.
        if (poll(&pf, 1, 100) != 0) return true;
    }
}

} // namespace

void RfbServer::answer_requests(int per_second, const std::atomic<bool> &stop,
                                const std::function<void(double, double)> &answered) {
    // A negative `sent` marks that no update has gone out yet, so the first request is not
    // reported.
    double sent = -1, next_allowed = 0;
    for (uint8_t shade = 0; readable_unless(fd_, stop); ) {
        int type;
        RfbInput input;
        if (!read_client_message(&type, &input)) return;
        if (type != 3) continue;
        double now = steady_s();
        // `now` was taken before the pause below, so the reported time is not delayed by the rate
        // limit. With 10 a second and an update sent at 5.00, a request handled at 5.03 is
        // reported as such and answered at 5.10.
        if (sent >= 0) answered(sent, now);
        if (now < next_allowed) usleep((useconds_t)((next_allowed - now) * 1e6));
        std::string update = RfbEncoder::update_header(1) + RfbEncoder::rect_header(0, 0, 8, 8, 0);
        // Four bytes a pixel, as the handshake announced, make 256 bytes. The shade changes with
        // each update and wraps from 255 to 0, so successive updates differ.
        update += std::string(8 * 8 * 4, (char)++shade);
        sent = steady_s();
        next_allowed = sent + 1.0 / per_second;
        if (!write_all(update)) return;
    }
}

bool RfbServer::send_half_update(int w, int h) {
    std::string m = RfbEncoder::update_header(1) + RfbEncoder::rect_header(0, 0, w, h, 0); // Raw
    // The header promises w * h * 4 bytes and half of them follow: 20000 of 40000 for 100 x 100.
    // The cast comes first so that the product is computed as size_t.
    return write_all(m + std::string((size_t)w * h * 4 / 2, '\x40'));
}

// `bytes_per_second` must be at least 20, or the chunk is 0 bytes and nothing is sent.
void RfbServer::trickle_pictures(int w, int h, const std::vector<uint8_t> &jpeg, int bytes_per_second,
                                 const std::atomic<bool> &stop) {
    const std::string picture = RfbEncoder::update_header(1) + RfbEncoder::tight_jpeg(0, 0, w, h, jpeg);
    const size_t chunk = (size_t)bytes_per_second / 20; // 50 ms of the link at a time
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; !stop;) {
        // A chunk never runs past the end of the picture: at 100000 bytes a second, one of 12000
        // bytes goes out as 5000, 5000 and 2000. The position then wraps to 0 and the next update
        // begins with its header.
        size_t n = std::min(chunk, picture.size() - at);
        if (!write_all(picture.substr(at, n))) return;
        at = (at + n) % picture.size();
        next += std::chrono::milliseconds(50);
        std::this_thread::sleep_until(next);
    }
}

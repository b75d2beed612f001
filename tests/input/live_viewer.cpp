/*
 * Connects to an RFB server on the loopback address in two ways. Viewer leaves the protocol to
 * libvncclient and copies its frame buffer into an image the tests can compare. RawViewer does the
 * handshake and the messages on a bare socket, so that a test decides when each one is sent. Both
 * connect in the constructor, and connected() must hold before anything else is called. Neither
 * has a thread: bytes are taken in only while a test is inside one of the waiting calls.
 */
#include "live_viewer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding with port 0 lets the kernel choose a port, and getsockname tells which. The socket is
// closed before returning so that the box's server can bind the same number.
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

Viewer::Viewer(int port) {
    // 8 bits per sample, 3 samples, 4 bytes per pixel: picture() relies on the 4-byte step.
    cl_ = rfbGetClient(8, 3, 4);
    free(cl_->serverHost); // the library's own empty name
    // A heap copy, because the library releases the host name with free().
    cl_->serverHost = strdup("127.0.0.1");
    cl_->serverPort = port;
    cl_->canHandleNewFBSize = TRUE;
    cl_->appData.encodingsString = "zrle hextile raw"; // lossless: the picture must equal the PNG
    if (!rfbInitClient(cl_, nullptr, nullptr)) cl_ = nullptr; // a failed start frees the client
}

// The frame buffer has to go first, as the cleanup releases the client that points to it.
Viewer::~Viewer() {
    if (!cl_) return;
    free(cl_->frameBuffer); // the viewer's, not the library's, to release
    rfbClientCleanup(cl_);
}

// The picture is also judged after a wait that brought nothing, so one that is already right is
// accepted without a new message. With seconds at 0 it is never looked at.
bool Viewer::watch_until(const std::function<bool(const sim::Image &)> &done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Bytes the library already read ahead are no news to select(): they are handled without waiting.
        int r = cl_->buffered > 0 ? 1 : WaitForMessage(cl_, 100000);
        // 0 is only the 0.1 s wait running out; below 0, or a message that cannot be handled,
        // means the connection is of no more use.
        if (r < 0 || (r > 0 && !HandleRFBServerMessage(cl_))) return false;
        if (done(picture())) return true;
    }
    return false;
}

// Drops each fourth byte: pixel 1 is read from bytes 4 to 6 and written to bytes 3 to 5.
sim::Image Viewer::picture() const {
    sim::Image img;
    img.width = (uint32_t)cl_->width;
    img.height = (uint32_t)cl_->height;
    img.rgb.resize((size_t)img.width * img.height * 3);
    for (size_t i = 0; i < (size_t)img.width * img.height; ++i)
        for (int c = 0; c < 3; ++c) img.rgb[3 * i + c] = cl_->frameBuffer[4 * i + c];
    return img;
}

void Viewer::key(rfbKeySym keysym) {
    SendKeyEvent(cl_, keysym, TRUE);
    SendKeyEvent(cl_, keysym, FALSE);
}

void Viewer::pointer(int x, int y, int buttons) { SendPointerEvent(cl_, x, y, buttons); }

namespace {

uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
// The casts come before the shifts, since a first byte of 0x80 or more shifted by 24 would not fit
// an int.
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
void put16(std::vector<uint8_t> &m, uint16_t v) { m.insert(m.end(), {(uint8_t)(v >> 8), (uint8_t)v}); }
void put32(std::vector<uint8_t> &m, uint32_t v) {
    m.insert(m.end(), {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
}

} // namespace

RawViewer::RawViewer(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    // The 24 bytes of init are width, height, a 16-byte pixel format and the length of the name
    // that follows.
    uint8_t version[12], count = 0, result[4], init[24];
    bool ok = fd_ >= 0 && connect(fd_, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0 &&
              read(version, sizeof version, 10) && write("RFB 003.008\n", 12) && read(&count, 1, 10) && count > 0;
    std::vector<uint8_t> types(count);
    ok = ok && read(types.data(), count, 10);
    const uint8_t none = 1, shared = 1;
    ok = ok && write(&none, 1) && read(result, 4, 10) && be32(result) == 0 && write(&shared, 1) &&
         read(init, sizeof init, 10);
    // The name is read only to get past it, so that the next byte in the stream starts a server
    // message.
    std::vector<char> name(ok ? be32(init + 20) : 0);
    if (!ok || !read(name.data(), name.size(), 10)) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return;
    }
    width = be16(init);
    height = be16(init + 2);
}

RawViewer::~RawViewer() {
    if (fd_ >= 0) close(fd_);
}

// All n bytes or false, with one deadline for the whole read. After a false some bytes may be
// gone, so the stream can no longer be followed.
bool RawViewer::read(void *to, size_t n, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (size_t got = 0; got < n;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd p = {fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0) return false;
        ssize_t r = ::read(fd_, static_cast<uint8_t *>(to) + got, n - got);
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed connection into a false instead of a SIGPIPE that would
// end the test program.
bool RawViewer::write(const void *from, size_t n) {
    return ::send(fd_, from, n, MSG_NOSIGNAL) == (ssize_t)n;
}

bool RawViewer::set_encodings(const std::vector<int32_t> &encodings) {
    std::vector<uint8_t> m{2, 0};
    put16(m, (uint16_t)encodings.size());
    for (int32_t e : encodings) put32(m, (uint32_t)e);
    return write(m.data(), m.size());
}

bool RawViewer::request(int x, int y, int w, int h, bool incremental) {
    std::vector<uint8_t> m{3, (uint8_t)incremental};
    for (int v : {x, y, w, h}) put16(m, (uint16_t)v);
    return write(m.data(), m.size());
}

// The time limit holds for each read, not for the whole update. On false, rects may already hold
// some rectangles, the one with the unexpected coding included.
bool RawViewer::next_update(std::vector<Rect> &rects, double seconds) {
    uint8_t head[4];
    if (!read(head, sizeof head, seconds) || head[0] != 0) return false;
    rects.clear();
    for (int n = be16(head + 2); n > 0; --n) {
        uint8_t r[12];
        if (!read(r, sizeof r, seconds)) return false;
        Rect rect{be16(r), be16(r + 2), be16(r + 4), be16(r + 6), (int32_t)be32(r + 8)};
        rects.push_back(rect);
        // A size change carries no pixels: its w and h are the new size, and the next rectangle
        // follows directly.
        if (rect.encoding == (int32_t)rfbEncodingNewFBSize) continue;
        if (rect.encoding != (int32_t)rfbEncodingRaw) return false;
        std::vector<uint8_t> pixels((size_t)rect.w * rect.h * 4);
        if (!read(pixels.data(), pixels.size(), seconds)) return false;
    }
    return true;
}

// Readable with nothing to read is the end, be it a close (0) or a reset (-1). A byte that
// arrives, or the time running out, gives false.
bool RawViewer::ended_without_a_word(double seconds) {
    struct pollfd p = {fd_, POLLIN, 0};
    uint8_t byte;
    return poll(&p, 1, (int)(seconds * 1000)) == 1 && ::read(fd_, &byte, 1) <= 0;
}

#include "live_viewer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    cl_ = rfbGetClient(8, 3, 4);
    free(cl_->serverHost); // the library's own empty name
    cl_->serverHost = strdup("127.0.0.1");
    cl_->serverPort = port;
    cl_->canHandleNewFBSize = TRUE;
    cl_->appData.encodingsString = "zrle hextile raw"; // lossless: the picture must equal the PNG
    if (!rfbInitClient(cl_, nullptr, nullptr)) cl_ = nullptr; // a failed start frees the client
}

Viewer::~Viewer() {
    if (!cl_) return;
    free(cl_->frameBuffer); // the viewer's, not the library's, to release
    rfbClientCleanup(cl_);
}

bool Viewer::watch_until(const std::function<bool(const sim::Image &)> &done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Bytes the library already read ahead are no news to select(): they are handled without waiting.
        int r = cl_->buffered > 0 ? 1 : WaitForMessage(cl_, 100000);
        if (r < 0 || (r > 0 && !HandleRFBServerMessage(cl_))) return false;
        if (done(picture())) return true;
    }
    return false;
}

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

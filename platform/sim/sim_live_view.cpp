#include "sim_live_view.h"

#include "box_root.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <memory>
#include <mutex>
#include <rfb/keysym.h>
#include <rfb/rfb.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

constexpr int kRemoteDevicesServed = 3; // the receiver serves a remote only as event0-event2
constexpr uint32_t kTile = 32;          // changes are found and sent in tiles of this size

// The remote driver's own codes for its OK, MENU and page buttons; the others are Linux key codes.
enum { REMOTE_OK = 1, REMOTE_MENU = 2, REMOTE_NEXT_PAGE = 3, REMOTE_PREV_PAGE = 4 };

// The viewer's keys that press a remote button.
const struct {
    rfbKeySym keysym;
    int code;
} kRemoteKeys[] = {
    {XK_Up, KEY_UP},           {XK_Down, KEY_DOWN},          {XK_Left, KEY_LEFT},
    {XK_Right, KEY_RIGHT},     {XK_Return, REMOTE_OK},       {XK_KP_Enter, REMOTE_OK},
    {XK_m, REMOTE_MENU},       {XK_F1, REMOTE_MENU},         {XK_space, KEY_PLAYPAUSE},
    {XK_p, KEY_PLAYPAUSE},     {XK_BackSpace, KEY_CLEAR},    {XK_Delete, KEY_CLEAR},
    {XK_F12, KEY_POWER},       {XK_F10, KEY_MUTE},           {XK_plus, KEY_VOLUMEUP},
    {XK_F11, KEY_VOLUMEUP},    {XK_minus, KEY_VOLUMEDOWN},   {XK_F9, KEY_VOLUMEDOWN},
    {XK_Prior, REMOTE_NEXT_PAGE}, {XK_Next, REMOTE_PREV_PAGE},
};

int remote_code(rfbKeySym keysym) {
    for (const auto &k : kRemoteKeys)
        if (k.keysym == keysym) return k.code;
    return 0;
}

// A FIFO input event device in the box root, held open for reading and writing so that the receiver's
// non-blocking opens find it and what is written waits in the pipe.
class EventFifo {
  public:
    // Makes the device at the first free number in [0, limit); false when none is free.
    bool make(const char *name, int limit) {
        for (int n = 0; n < limit; ++n) {
            std::string path = box_path("/dev/input/event" + std::to_string(n));
            struct stat st;
            if (lstat(path.c_str(), &st) == 0) continue;
            std::string sysfs = box_path("/sys/class/input/event" + std::to_string(n) + "/device");
            std::error_code ec;
            std::filesystem::create_directories(sysfs + "/id", ec);
            std::filesystem::create_directories(box_path("/dev/input"), ec);
            std::ofstream(sysfs + "/name") << name << "\n";
            std::ofstream(sysfs + "/id/version") << "10001\n";
            if (mkfifo(path.c_str(), 0600) != 0) continue;
            fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) {
                unlink(path.c_str());
                continue;
            }
            path_ = path;
            return true;
        }
        return false;
    }
    ~EventFifo() {
        if (fd_ < 0) return;
        close(fd_);
        unlink(path_.c_str());
    }
    // One batch; dropped whole when the pipe is full (nobody reads the device).
    void write_batch(const std::vector<struct input_event> &events) {
        if (fd_ >= 0 && write(fd_, events.data(), events.size() * sizeof events[0]) < 0) perror("live view input");
    }

  private:
    int fd_ = -1;
    std::string path_;
};

struct input_event event(int type, int code, int value) {
    struct input_event ev {};
    ev.type = (unsigned short)type;
    ev.code = (unsigned short)code;
    ev.value = value;
    return ev;
}

// The server and what the output thread last sent; touched only by the output thread, but for the
// viewer count and the remote, which libvncserver's threads use.
rfbScreenInfoPtr server = nullptr;
std::vector<uint8_t> shown;                    // the last picture, RGB as composed
std::vector<std::unique_ptr<char[]>> retired;  // frame buffers replaced by a size change: a viewer's thread
                                               // may still be sending from one, so they live to the end
std::atomic<int> viewers{0};
EventFifo remote;

// libvncserver's client threads ----------------------------------------------------------------------

void viewer_gone(rfbClientPtr) { --viewers; }

enum rfbNewClientAction viewer_new(rfbClientPtr cl) {
    ++viewers;
    cl->clientGoneHook = viewer_gone;
    return RFB_CLIENT_ACCEPT;
}

// A key press on a viewer: its remote button, pressed and released in one batch as the remote driver
// sends it (no report events: the receiver takes the first release in a batch for the key).
void viewer_key(rfbBool down, rfbKeySym keysym, rfbClientPtr) {
    int code = remote_code(keysym);
    if (!down || code == 0) return;
    remote.write_batch({event(EV_KEY, code, 1), event(EV_KEY, code, 0)});
}

// The output thread ----------------------------------------------------------------------------------

char *new_frame_buffer(uint32_t w, uint32_t h) {
    retired.emplace_back(new char[(size_t)w * h * 4]());
    return retired.back().get();
}

// Copies the tile at (x, y) into the frame buffer (R, G, B, unused: the server's default format).
void copy_tile(const Image &img, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    auto *fb = reinterpret_cast<uint8_t *>(server->frameBuffer);
    for (uint32_t j = y; j < y + h; ++j) {
        const uint8_t *src = &img.rgb[3 * ((size_t)j * img.width + x)];
        uint8_t *dst = fb + 4 * ((size_t)j * img.width + x);
        for (uint32_t i = 0; i < w; ++i, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

bool tile_changed(const Image &img, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    for (uint32_t j = y; j < y + h; ++j) {
        size_t at = 3 * ((size_t)j * img.width + x);
        if (std::memcmp(&img.rgb[at], &shown[at], 3 * (size_t)w) != 0) return true;
    }
    return false;
}

} // namespace

bool live_view_start() {
    const char *port = std::getenv("WMT_SIM_VNC");
    if (!port || !*port) return false;
    const char *address = std::getenv("WMT_SIM_VNC_ADDRESS");
    if (!address || !*address) address = "127.0.0.1";
    in_addr_t listen_at = inet_addr(address);
    if (listen_at == INADDR_NONE) {
        fprintf(stderr, "live view: WMT_SIM_VNC_ADDRESS %s is not an IPv4 address\n", address);
        return false;
    }
    if (!remote.make("rmtctl", kRemoteDevicesServed))
        fprintf(stderr, "live view: no free event device for the remote; keys are not delivered\n");
    int argc = 0;
    server = rfbGetScreen(&argc, nullptr, 1, 1, 8, 3, 4);
    if (!server) return false;
    server->frameBuffer = new_frame_buffer(1, 1);
    server->desktopName = "simulated box";
    server->cursor = nullptr; // the picture's own cursor is the box's; libvncserver would draw its own over it
    server->port = std::atoi(port);
    server->ipv6port = -1;
    server->autoPort = FALSE;
    server->listenInterface = listen_at;
    server->alwaysShared = TRUE;
    server->newClientHook = viewer_new;
    server->kbdAddEvent = viewer_key;
    rfbLogEnable(0);
    rfbInitServer(server);
    if (server->listenSock == RFB_INVALID_SOCKET) {
        fprintf(stderr, "live view: cannot listen on %s:%s\n", address, port);
        rfbScreenCleanup(server);
        server = nullptr;
        return false;
    }
    // Each viewer gets a thread of its own: one that never reads holds up only itself.
    rfbRunEventLoop(server, -1, TRUE);
    return true;
}

bool live_view_watched() { return server && viewers > 0; }

void live_view_show(const Image &img) {
    if (!server || img.width == 0 || img.height == 0) return;
    if ((int)img.width != server->width || (int)img.height != server->height) {
        shown.assign(img.rgb.size(), 0);
        rfbNewFramebuffer(server, new_frame_buffer(img.width, img.height), (int)img.width, (int)img.height, 8, 3,
                          4);
        copy_tile(img, 0, 0, img.width, img.height);
        rfbMarkRectAsModified(server, 0, 0, (int)img.width, (int)img.height);
        shown = img.rgb;
        return;
    }
    for (uint32_t y = 0; y < img.height; y += kTile) {
        uint32_t h = img.height - y < kTile ? img.height - y : kTile;
        for (uint32_t x = 0; x < img.width; x += kTile) {
            uint32_t w = img.width - x < kTile ? img.width - x : kTile;
            if (!tile_changed(img, x, y, w, h)) continue;
            copy_tile(img, x, y, w, h);
            rfbMarkRectAsModified(server, (int)x, (int)y, (int)(x + w), (int)(y + h));
        }
    }
    shown = img.rgb;
}

void live_view_stop() {
    if (!server) return;
    rfbShutdownServer(server, TRUE);
    rfbScreenCleanup(server);
    server = nullptr;
}

} // namespace sim

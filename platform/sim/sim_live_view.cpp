#include "sim_live_view.h"

#include "sim_live_input.h"
#include "sim_output.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <rfb/rfb.h>
extern "C" {
#include <rfb/rfbregion.h> // a C header without its own extern "C"
}
#include <thread>
#include <vector>

namespace sim {

namespace {

constexpr uint32_t kTile = 32; // changes are found and sent in tiles of this size

// The server, and the picture handed from the output thread to the hand-over thread.
rfbScreenInfoPtr server = nullptr;
std::atomic<int> viewers{0};

std::mutex mail_mutex; // guards the three below; held only to swap pictures, never while a viewer is served
std::condition_variable mail_wake;
Image mail;        // the newest composition not yet handed over
bool mail_new = false, handover_stop = false;
std::thread handover;

Image handed; // the output thread's copy, swapped into mail

// The hand-over thread's own: the frame buffer the viewers are served from and the picture it holds.
std::unique_ptr<char[]> frame;
std::vector<uint8_t> shown;

// The size each viewer was last told. libvncserver tells a viewer of a new size only when it already said it
// takes DesktopSize when the size changed; one that shook hands before a change and says so after it would be
// served the corner of the new picture at the old size. Its first message takes the server's size as the
// viewer is listed (`served`, written after each new size is in place): a viewer listed while the size
// changes may be told the new size once more, which is harmless.
struct Size {
    int width, height;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
};
std::atomic<uint32_t> served{0}; // width << 16 | height
std::mutex told_mutex;
// Never destroyed: libvncserver leaves a departed viewer's thread unjoined, and the erase that thread made
// would otherwise race the map's destruction at exit.
std::map<rfbClientPtr, Size> &told = *new std::map<rfbClientPtr, Size>;

// libvncserver's client threads ----------------------------------------------------------------------

void viewer_gone(rfbClientPtr cl) {
    live_input_viewer_gone(cl);
    {
        std::lock_guard<std::mutex> lock(told_mutex);
        told.erase(cl);
    }
    --viewers;
}

// The viewer's output thread, before each update, its sendMutex held (so the server's size stays). A viewer
// that takes DesktopSize and was told another size is told this one first; one that does not is ended, with
// its requests dropped so that this update sends no pixels.
void before_update(rfbClientPtr cl) {
    Size now{cl->screen->width, cl->screen->height};
    {
        std::lock_guard<std::mutex> lock(told_mutex);
        auto t = told.find(cl);
        if (t == told.end() || t->second == now) return;
        t->second = now;
    }
    bool resizable = cl->useNewFBSize;
    pthread_mutex_lock(&cl->updateMutex);
    if (resizable)
        cl->newFBSizePending = TRUE;
    else
        sraRgnMakeEmpty(cl->requestedRegion);
    pthread_mutex_unlock(&cl->updateMutex);
    if (!resizable) rfbCloseClient(cl);
}

enum rfbNewClientAction viewer_new(rfbClientPtr cl) {
    live_input_viewer_new(cl);
    {
        uint32_t size = served;
        std::lock_guard<std::mutex> lock(told_mutex);
        told[cl] = Size{(int)(size >> 16), (int)(size & 0xFFFF)};
    }
    ++viewers;
    wake_screen_writer();
    cl->clientGoneHook = viewer_gone;
    return RFB_CLIENT_ACCEPT;
}

// The hand-over thread ---------------------------------------------------------------------------------

// While alive, no viewer reads the frame buffer: libvncserver serves a viewer from it only under the
// viewer's sendMutex (rfbNewFramebuffer swaps buffers under the same locks). Taking them may wait for a
// viewer that is slow to take what it is sent: this thread waits, never the output thread. A viewer that
// connects meanwhile is not served before its threads start, after rfbNewClient has listed it: it is
// either locked here or not yet reading. The iterator passes over a viewer whose socket is marked closed (so
// does rfbNewFramebuffer's): with the library's threads, its input thread marks it only after joining its
// output thread, the only one that serves it from the frame buffer, so a viewer passed over reads no more.
class ViewersHeld {
  public:
    ViewersHeld() {
        rfbClientIteratorPtr it = rfbGetClientIterator(server);
        for (rfbClientPtr cl; (cl = rfbClientIteratorNext(it)) != nullptr;) {
            rfbIncrClientRef(cl); // it stays, and its lock with it, until released below
            pthread_mutex_lock(&cl->sendMutex);
            held_.push_back(cl);
        }
        rfbReleaseClientIterator(it);
    }
    ~ViewersHeld() {
        for (rfbClientPtr cl : held_) {
            pthread_mutex_unlock(&cl->sendMutex);
            rfbDecrClientRef(cl);
        }
    }
    ViewersHeld(const ViewersHeld &) = delete;
    ViewersHeld &operator=(const ViewersHeld &) = delete;

  private:
    std::vector<rfbClientPtr> held_;
};

struct Tile {
    uint32_t x, y, w, h;
};

// Copies the tile into the frame buffer of the picture's width (R, G, B, unused: the server's default).
void copy_tile(char *to, const Image &img, const Tile &t) {
    auto *fb = reinterpret_cast<uint8_t *>(to);
    for (uint32_t j = t.y; j < t.y + t.h; ++j) {
        const uint8_t *src = &img.rgb[3 * ((size_t)j * img.width + t.x)];
        uint8_t *dst = fb + 4 * ((size_t)j * img.width + t.x);
        for (uint32_t i = 0; i < t.w; ++i, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

bool tile_changed(const Image &img, const Tile &t) {
    for (uint32_t j = t.y; j < t.y + t.h; ++j) {
        size_t at = 3 * ((size_t)j * img.width + t.x);
        if (std::memcmp(&img.rgb[at], &shown[at], 3 * (size_t)t.w) != 0) return true;
    }
    return false;
}

// A new size: a fresh buffer, filled before any viewer sees it, replaces the old one, which no viewer
// reads once rfbNewFramebuffer has returned.
void show_new_size(const Image &img) {
    std::unique_ptr<char[]> fresh(new char[(size_t)img.width * img.height * 4]());
    copy_tile(fresh.get(), img, {0, 0, img.width, img.height});
    rfbNewFramebuffer(server, fresh.get(), (int)img.width, (int)img.height, 8, 3, 4);
    served = img.width << 16 | img.height;
    frame = std::move(fresh);
}

// The changed tiles, copied while no viewer reads, then marked (outside the viewers' locks: marking takes
// each viewer's updateMutex, which libvncserver also takes before a sendMutex).
void show_changes(const Image &img) {
    std::vector<Tile> changed;
    for (uint32_t y = 0; y < img.height; y += kTile)
        for (uint32_t x = 0; x < img.width; x += kTile) {
            Tile t{x, y, img.width - x < kTile ? img.width - x : kTile, img.height - y < kTile ? img.height - y : kTile};
            if (tile_changed(img, t)) changed.push_back(t);
        }
    if (changed.empty()) return;
    {
        ViewersHeld held;
        for (const Tile &t : changed) copy_tile(frame.get(), img, t);
    }
    for (const Tile &t : changed)
        rfbMarkRectAsModified(server, (int)t.x, (int)t.y, (int)(t.x + t.w), (int)(t.y + t.h));
}

void hand_over() {
    pthread_setname_np(pthread_self(), "live handover");
    Image img;
    std::unique_lock<std::mutex> lock(mail_mutex);
    for (;;) {
        mail_wake.wait(lock, [] { return mail_new || handover_stop; });
        if (handover_stop) return;
        std::swap(img, mail);
        mail_new = false;
        lock.unlock();
        if ((int)img.width == server->width && (int)img.height == server->height && shown.size() == img.rgb.size())
            show_changes(img);
        else
            show_new_size(img);
        std::swap(shown, img.rgb);
        lock.lock();
    }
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
    // A viewer learns the size from the server's first message, which it may get before a picture is handed
    // over: the server starts with the output's size and picture, known once the box has started.
    Image first;
    compose(first);
    if (first.width == 0 || first.height == 0) first = Image{1, 1, {0, 0, 0}};
    int argc = 0;
    server = rfbGetScreen(&argc, nullptr, (int)first.width, (int)first.height, 8, 3, 4);
    if (!server) return false;
    frame.reset(new char[(size_t)first.width * first.height * 4]());
    copy_tile(frame.get(), first, {0, 0, first.width, first.height});
    shown = std::move(first.rgb);
    server->frameBuffer = frame.get();
    server->desktopName = "simulated box";
    server->cursor = nullptr; // the picture's own cursor is the box's; libvncserver would draw its own over it
    server->port = std::atoi(port);
    server->ipv6port = -1;
    server->autoPort = FALSE;
    server->listenInterface = listen_at;
    server->alwaysShared = TRUE;
    server->newClientHook = viewer_new;
    server->displayHook = before_update;
    served = first.width << 16 | first.height;
    live_input_start(server);
    rfbLogEnable(0);
    rfbInitServer(server);
    if (server->listenSock == RFB_INVALID_SOCKET) {
        fprintf(stderr, "live view: cannot listen on %s:%s\n", address, port);
        live_input_stop();
        rfbScreenCleanup(server);
        server = nullptr;
        return false;
    }
    handover = std::thread(hand_over);
    // Each viewer gets a thread of its own: one that never reads holds up only itself, and the hand-over.
    rfbRunEventLoop(server, -1, TRUE);
    return true;
}

bool live_view_watched() { return server && viewers > 0; }

void live_view_show(const Image &img) {
    if (!server || img.width == 0 || img.height == 0) return;
    handed.width = img.width;
    handed.height = img.height;
    handed.rgb.assign(img.rgb.begin(), img.rgb.end());
    {
        std::lock_guard<std::mutex> lock(mail_mutex);
        std::swap(handed, mail); // a picture not yet taken is replaced: only the newest matters
        mail_new = true;
    }
    mail_wake.notify_one();
}

void live_view_stop() {
    if (!server) return;
    {
        std::lock_guard<std::mutex> lock(mail_mutex);
        handover_stop = true;
    }
    mail_wake.notify_one();
    handover.join();
    rfbShutdownServer(server, TRUE);
    rfbScreenCleanup(server);
    server = nullptr;
    frame.reset();
    live_input_stop();
}

} // namespace sim

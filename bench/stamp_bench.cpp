/*
 * Draws time stamps into pictures as black and white blocks and finds out when each one first
 * became readable. There are two observers: the simulated box's log, parsed by read_visible() and
 * reduced by first_visible(), and StampViewer, which reads its own frame buffer after every update
 * on a background thread. Both map a stamp to its first sighting on the same clock, so the results
 * can be compared directly. Listener and Box provide the connections, and both report a failed
 * set-up through their state rather than by throwing.
 */
#include "stamp_bench.h"

#include "sim_stamp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace stamp_bench {

namespace {

// Canned answers of the daemon. Each ends with a \x1a line, like the request that Box waits for.
const std::string kInfo = "GETINFO\n100\n20\n130\n5\nroom\n6\n2\n10.1.2.3\n0\n4711\n0\nhello\n0\n77\n\x1a\n";
const std::string kList = "GETUSERS\n000\nAnn\n127.0.0.1\nPlaying\nx\nBob\n127.0.0.1\nQueued\nx\n\x1a\n";

} // namespace

double now_ms() { return sim::stamp_clock_ms(); }
void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::microseconds((long)(ms * 1000))); }

// Sorts a copy, so `v` keeps its order of arrival. With four values, 0.5 gives index 2, the third
// smallest; 1 would give index 4 and is clamped to 3, the maximum. No values give 0.
double Figures::at(double q) const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, (size_t)(q * (double)s.size()))];
}

std::string Figures::text() const {
    char b[96];
    snprintf(b, sizeof b, "%6.1f %6.1f %6.1f (%zu)", at(0.5), at(0.95), at(1), v.size());
    return b;
}

std::vector<Visible> read_visible(const std::string &path) {
    std::vector<Visible> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        Visible v;
        // A line without both leading numbers is skipped.
        if (!(in >> v.t >> v.hardware_ms)) continue;
        for (long long s; in >> s;) v.stamps.push_back(s);
        out.push_back(v);
    }
    return out;
}

std::map<uint32_t, double> first_visible(const std::vector<Visible> &log, int place, double from) {
    std::map<uint32_t, double> seen;
    // `place` must not be negative. emplace() keeps the first entry, so a stamp logged at 510 and
    // again at 526 stays at 510, given a log in order of time.
    for (const Visible &v : log)
        if (v.t >= from && (int)v.stamps.size() > place && v.stamps[place] >= 0)
            seen.emplace((uint32_t)v.stamps[place], v.t);
    return seen;
}

// The picture must be at least kStampW by kStampH pixels; nothing here checks it.
void draw_stamp(std::vector<uint8_t> &rgb, int w, uint32_t ms) {
    uint64_t bits = sim::stamp_bits(ms);
    for (int y = 0; y < sim::kStampH; ++y)
        for (int x = 0; x < sim::kStampW; ++x) {
            // Blocks are numbered row by row from the top left, and block n shows bit n, white for
            // 1.
            int block = y / sim::kStampBlock * sim::kStampCols + x / sim::kStampBlock;
            uint8_t v = bits >> block & 1 ? 255 : 0;
            std::fill_n(&rgb[3 * ((size_t)y * w + x)], 3, v);
        }
}

Listener::Listener() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    // The port was left 0, so the system picks a free one and getsockname() tells which. On
    // failure fd_ stays -1 and accept() returns -1 at once.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    fd_ = fd;
    port_ = ntohs(at.sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) close(fd_);
}

int Listener::accept(double seconds) {
    struct pollfd p = {fd_, POLLIN, 0};
    // poll() bounds the wait. After cancel() it wakes up, and the result is -1 whether POLLIN is
    // missing or accept4() fails.
    if (fd_ < 0 || poll(&p, 1, (int)(seconds * 1000)) <= 0 || !(p.revents & POLLIN)) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void Listener::cancel() {
    // Shut down but not closed: closing would free the descriptor number for reuse while another
    // thread still polls it.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// Only its address matters, as the key under which the record keeps its StampViewer.
int StampViewer::tag_;

StampViewer::~StampViewer() {
    stop_ = true;
    // The thread sees stop_ once its current wait, 0.1 s at most, or message is over. It uses cl_,
    // so it must be joined before the record is released.
    if (thread_.joinable()) thread_.join();
    if (cl_) rfbClientCleanup(cl_);
}

bool StampViewer::start(int port) {
    cl_ = rfbGetClient(8, 3, 4);
    // A heap copy, because the library frees serverHost with the record.
    cl_->serverHost = strdup("127.0.0.1");
    cl_->serverPort = port;
    return init();
}

bool StampViewer::start_on(int fd) {
    // Lets a caller pass on the -1 of a failed accept().
    if (fd < 0) return false;
    cl_ = rfbGetClient(8, 3, 4);
    cl_->sock = fd;
    cl_->listenSpecified = TRUE;
    return init();
}

bool StampViewer::init() {
    rfbClientSetClientData(cl_, &tag_, this);
    cl_->FinishedFrameBufferUpdate = finished;
    if (!rfbInitClient(cl_, nullptr, nullptr)) {
        // Cleared so that the destructor does not release it a second time.
        cl_ = nullptr; // released by the library
        return false;
    }
    thread_ = std::thread([this] {
        while (!stop_)
            if (WaitForMessage(cl_, 100000) > 0 && !HandleRFBServerMessage(cl_)) break;
    });
    return true;
}

std::map<uint32_t, double> StampViewer::seen(double from) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<uint32_t, double> out;
    for (const auto &s : seen_)
        if (s.second >= from) out.insert(s);
    return out;
}

size_t StampViewer::updates(double from, double to) {
    std::lock_guard<std::mutex> lock(mutex_);
    return (size_t)std::count_if(updates_.begin(), updates_.end(), [&](double t) { return t >= from && t <= to; });
}

// The viewer's thread, once per update, after the library has asked for the next.
void StampViewer::finished(rfbClient *cl) {
    auto *self = static_cast<StampViewer *>(rfbClientGetClientData(cl, &tag_));
    // Taken before the lock and the stamp reading, so that neither adds to the figure.
    double now = now_ms();
    {
        // Held only for the push, so that seen() and updates() need not wait while the stamp is
        // read.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->updates_.push_back(now);
    }
    const uint8_t *fb = cl->frameBuffer;
    int w = cl->width, h = cl->height;
    auto luma = [&](int x, int y) {
        // Mid-grey outside the screen keeps a small frame buffer from being read out of bounds.
        if (x < 0 || y < 0 || x >= w || y >= h) return 128;
        const uint8_t *p = fb + ((size_t)y * w + x) * 4;
        return (p[0] + p[1] + p[2]) / 3;
    };
    uint32_t ms;
    // An update without a readable stamp has still been counted above.
    if (!sim::read_stamp(luma, 0, 0, sim::kStampBlock, &ms)) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->seen_.emplace(ms, now);
}

Box::Box(const std::string &stamp_places) {
    log = box.path("/visible.log");
    // Set before start(), since a process receives its environment when it is launched.
    setenv("WMT_SIM_VISIBLE", log.c_str(), 1);
    setenv("WMT_SIM_STAMPS", stamp_places.c_str(), 1);
    box.start({"-w", "1"});
    // The order matters: the receiver asks GETINFO first, and both answers go out together. The
    // first step to fail skips the rest and leaves ok false.
    ok = box.wait_for_socket(kWait) && box.connect_daemon() && box.read_message(kWait) == "GETINFO\n\x1a\n" &&
         box.send(kInfo + kList);
}

Box::~Box() {
    box.touch("/tmp/11");
    box.wait_exit(kWait);
}

int Box::activate(const std::string &name, const std::string &code) {
    box.send("ACTUSER\n" + name + "\n127.0.0.1\n" + code + "\nx\n\x1a\n");
    std::string m = box.read_message(kWait);
    // "READY\n5901\n" gives 5901, as atoi starts after the six characters and stops at the line's
    // end. Only the next message is looked at; a different one gives 0.
    return m.rfind("READY\n", 0) == 0 ? atoi(m.c_str() + 6) : 0;
}

bool Box::await(const std::string &word) {
    // Messages that do not match are dropped, and an empty one ends the search. kWait bounds each
    // read, not the whole search.
    for (std::string m; !(m = box.read_message(kWait)).empty();)
        if (m.rfind(word, 0) == 0) return true;
    return false;
}

} // namespace stamp_bench

// A presenter's PC on a room's Wi-Fi: what the box shows of it, side by side with a plain libvncclient viewer of
// the same PC through an identical link (the tests' link emulator, an instance each, and a server each, so that
// neither waits for the other). Over three links and with three kinds of PC:
//   - a moving picture (a new whole 1024 x 768 screen carrying the moment of drawing as a stamp, sim_stamp.h):
//     distinct frames shown a second by the box (its visibility log, WMT_SIM_VISIBLE) and by the viewer, and
//     the limit, the lower of the PC's frames a second and the link's rate over the mean bytes of a frame;
//   - a pointer-sized change (the stamp alone, every 50 ms): drawn -> visible, p50 and p95, and the box's less
//     the simulated hardware's time for the frame.
// The PCs: the tests' own server (sends as soon as it is asked and a frame is new, no polling; eight photo-like
// screens in turn, 30 a second), x11vnc with the settings that poll fastest, and TigerVNC's Xvnc. These two
// draw with presenter_screen --stamps, a photo and a slide in turn under a new stamp every 50 ms (and a little
// more): a client whose last frame showed the picture now on the screen is sent little more than the stamp,
// so what their frames cost depends on when each client asked. The box asks for the next update as soon as one
// begins to arrive; the viewer once it has handled one, as the library's loop does. Also printed, to see where
// the time goes: the updates a second and the bytes a frame shown, both sides, and for the own server the time
// from an update written to the next request read.
//   build/bin/bench_link [SECONDS] [good|busy|weak|own|x11vnc|xvnc ...]   (a build with -DE2E=ON; SECONDS a case,
//                                                                      8 by default; names pick a subset)
#include "jpeg_fixture.h"
#include "link_emulator.h"
#include "picture.h"
#include "presenter_pc.h"
#include "rfb_server.h"
#include "sim_stamp.h"
#include "stamp_bench.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace {

using namespace stamp_bench;

constexpr int kW = 1024, kH = 768;
constexpr double kOwnFps = 30;          // the tests' own server's moving picture
constexpr double kDrawnFps = 20;        // presenter_screen's, at most: a frame, then 50 ms
constexpr double kSmallPeriodMs = 50;   // a pointer-sized change every 50 ms, as bench_latency's
constexpr int kPhotos = 8;              // distinct photo-like screens the own server cycles through
constexpr int kQuality = 75;            // about what a VNC server's Tight JPEG gives at the quality asked for
constexpr double kWarmMs = 2500;        // past the first whole screen on the weakest link, x11vnc's start

// The rooms' links, the same both ways: segments of 1448 bytes, taken in bursts of up to 64 kB.
struct Link {
    const char *name;
    double rate;     // bytes a second
    double delay_ms; // one way
};
// clang-format off
const Link kLinks[] = {
    // name    rate     one way
    {"good",   3e6,     2},
    {"busy",   1e6,     10},
    {"weak",   250e3,   20},
};
// clang-format on

enum class Server { own, x11vnc, xvnc };
struct ServerRow {
    const char *name;
    Server server;
};
// clang-format off
const ServerRow kServers[] = {
    // name      PC
    {"own",      Server::own},
    {"x11vnc",   Server::x11vnc},
    {"xvnc",     Server::xvnc},
};
// clang-format on

LinkShape shape(const Link &l) {
    LinkShape s;
    s.rate = l.rate;
    s.delay_ms = l.delay_ms;
    s.segment = 1448;
    s.burst = 64 * 1024;
    return s;
}

// The tests' own server's screen: a new frame on a steady schedule, each the next of kPhotos photo-like
// screens under a new stamp (moving), or the stamp alone over a still photo (small). Its thread draws; the
// servers' threads take the newest frame.
class OwnScreen {
  public:
    explicit OwnScreen(bool moving) : moving_(moving) {
        for (int i = 0; i < kPhotos; ++i) photos_.push_back(encode_jpeg(photo_rgb(kW, kH, 10 + i), kW, kH, TJSAMP_420, kQuality));
    }
    ~OwnScreen() { stop(); }
    void run() {
        thread_ = std::thread([this] {
            double period = moving_ ? 1000 / kOwnFps : kSmallPeriodMs, due = now_ms();
            while (!stopped()) {
                std::vector<uint8_t> rgb((size_t)sim::kStampW * sim::kStampH * 3);
                uint32_t ms = (uint32_t)now_ms();
                draw_stamp(rgb, sim::kStampW, ms);
                std::vector<uint8_t> stamp = encode_jpeg(rgb, sim::kStampW, sim::kStampH, TJSAMP_420, 90);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    stamp_ = std::move(stamp);
                    ++seq_;
                }
                drawn_.notify_all();
                due += period;
                sleep_ms(due - now_ms());
            }
        });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        drawn_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Waits for a frame newer than `after`: its number and the update that shows it (the whole screen under
    // the stamp when moving or `whole`, else the stamp alone). False once stopped.
    bool next(unsigned long after, bool whole, unsigned long *seq, std::vector<JpegRect> *rects) {
        std::unique_lock<std::mutex> lock(mutex_);
        drawn_.wait(lock, [&] { return stop_ || seq_ > after; });
        if (stop_) return false;
        *seq = seq_;
        rects->clear();
        if (moving_ || whole) rects->push_back({0, 0, kW, kH, photos_[moving_ ? seq_ % kPhotos : 0]});
        rects->push_back({0, 0, sim::kStampW, sim::kStampH, stamp_});
        return true;
    }

  private:
    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }
    bool moving_;
    std::vector<std::vector<uint8_t>> photos_;
    std::thread thread_;
    std::mutex mutex_; // guards the members below
    std::condition_variable drawn_;
    std::vector<uint8_t> stamp_;
    unsigned long seq_ = 0;
    bool stop_ = false;
};

// One client of the own server (the box, or the viewer), on a thread of its own: each request is answered
// with the newest frame as soon as there is one it has not been sent.
class OwnConnection {
  public:
    explicit OwnConnection(OwnScreen &screen) : screen_(screen) {}
    ~OwnConnection() { join(); }
    // Connects to 127.0.0.1:port (a link emulator's) and shakes hands.
    bool connect(int port) { return server_.connect_from("127.0.0.1", port) && server_.handshake(kW, kH); }
    void run() {
        thread_ = std::thread([this] {
            double written = -1;
            for (unsigned long last = 0; !stop_;) {
                int w, h;
                bool incremental;
                double waiting = now_ms();
                if (!server_.next_request(&w, &h, &incremental, 1)) {
                    if (now_ms() - waiting < 500) return; // the connection has gone
                    continue;
                }
                if (written >= 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    request_after_.v.push_back(now_ms() - written);
                }
                std::vector<JpegRect> rects;
                if (!screen_.next(last, !incremental, &last, &rects) || !server_.send_update(rects)) return;
                written = now_ms();
                ++sent_;
            }
        });
    }
    // Once the screen has stopped: the thread ends after its next request or within a second.
    void join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    unsigned long sent() const { return sent_; }
    // Milliseconds from an update written (into the link's queue) to the next request read: while a
    // request is on its way, the link idles unless updates already wait in its queue.
    Figures request_after() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_after_;
    }

  private:
    OwnScreen &screen_;
    RfbServer server_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> sent_{0};
    std::mutex mutex_;
    Figures request_after_;
};

// The bytes a link has forwarded toward the box, sampled every 2 ms on a thread of its own, so that the bytes
// between two moments can be had afterwards.
class ByteSamples {
  public:
    explicit ByteSamples(const LinkEmulator &link) : link_(link) {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::pair<double, uint64_t> s{now_ms(), link_.forwarded(LinkEmulator::to_box)};
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    samples_.push_back(s);
                }
                sleep_ms(2);
            }
        });
    }
    ~ByteSamples() {
        stop_ = true;
        thread_.join();
    }
    // Forwarded by the moment `t` (the last sample at or before it).
    uint64_t at(double t) {
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t bytes = 0;
        for (const auto &s : samples_)
            if (s.first <= t) bytes = s.second;
        return bytes;
    }

  private:
    const LinkEmulator &link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<double, uint64_t>> samples_;
};

struct Result {
    bool ran = false;
    // moving picture
    double box_fps = 0, viewer_fps = 0, pc_fps = 0, frame_bytes = 0, limit_fps = 0;
    double box_ups = 0, viewer_ups = 0;                   // updates handled a second, a stamp new or not
    double box_shown_bytes = NAN, viewer_shown_bytes = NAN; // bytes over the distinct frames shown
    const char *bytes_over = "";
    // pointer-sized change, drawn -> visible
    Figures box_ms, viewer_ms;
    Figures box_less_hardware_ms; // less the simulated decoder's and copy engine's time for the frame
    Figures box_asks, viewer_asks; // own server, moving: update written -> next request, ms
    std::string failed;
};

// The distinct stamps first seen within [from, to], in order of their moments.
std::vector<double> within(const std::map<uint32_t, double> &seen, double from, double to) {
    std::vector<double> t;
    for (const auto &s : seen)
        if (s.second >= from && s.second <= to) t.push_back(s.second);
    std::sort(t.begin(), t.end());
    return t;
}

// What a case measures once its PC serves the box and the viewer: the window, then the figures.
struct Window {
    double from, to;
};
Window measure(double seconds) {
    sleep_ms(kWarmMs);
    Window w{now_ms(), 0};
    sleep_ms(seconds * 1000);
    w.to = now_ms();
    return w;
}

// Bytes toward a receiver between the first and the last distinct frame it showed in the window, over the
// frames it showed after the first.
double bytes_per_shown(const std::vector<double> &shown, ByteSamples *bytes) {
    if (!bytes || shown.size() < 2) return NAN;
    return (double)(bytes->at(shown.back()) - bytes->at(shown.front())) / (double)(shown.size() - 1);
}

void take_figures(Result &r, bool moving, const Window &w, const std::vector<Visible> &log, StampViewer &viewer,
                  ByteSamples *box_bytes, ByteSamples *viewer_bytes) {
    std::map<uint32_t, double> box = first_visible(log, 0, 0), viewed = viewer.seen(0);
    std::vector<double> box_t = within(box, w.from, w.to), viewer_t = within(viewed, w.from, w.to);
    double span_s = (w.to - w.from) / 1000;
    if (moving) {
        r.box_fps = (double)box_t.size() / span_s;
        r.viewer_fps = (double)viewer_t.size() / span_s;
        r.box_ups = (double)std::count_if(log.begin(), log.end(), [&](const Visible &v) { return v.t >= w.from && v.t <= w.to; }) / span_s;
        r.viewer_ups = (double)viewer.updates(w.from, w.to) / span_s;
        r.box_shown_bytes = bytes_per_shown(box_t, box_bytes);
        r.viewer_shown_bytes = bytes_per_shown(viewer_t, viewer_bytes);
        return;
    }
    // The simulated hardware's time for a frame: its decoder and copy engine are the SoC's on the box.
    std::set<uint32_t> counted;
    for (size_t i = 0; i < log.size(); ++i) {
        const Visible &v = log[i];
        if (v.stamps.empty() || v.stamps[0] < 0 || !counted.insert((uint32_t)v.stamps[0]).second) continue;
        if (v.t < w.from || v.t > w.to) continue;
        double age = sim::stamp_age_ms((uint32_t)v.stamps[0], v.t);
        r.box_ms.v.push_back(age);
        r.box_less_hardware_ms.v.push_back(age - (i > 0 ? v.hardware_ms - log[i - 1].hardware_ms : 0));
    }
    for (const auto &s : viewed)
        if (s.second >= w.from && s.second <= w.to) r.viewer_ms.v.push_back(sim::stamp_age_ms(s.first, s.second));
}

// A viewer that takes the PC's reverse connection on `listener`, meanwhile `connect` has the PC connect.
bool start_viewer(StampViewer &viewer, Listener &listener, const std::function<bool()> &connect) {
    bool viewing = false;
    std::thread accepting([&] { viewing = viewer.start_on(listener.accept(kWait)); });
    bool connected = connect();
    if (!connected) listener.cancel();
    accepting.join();
    return connected && viewing;
}

void own_case(Result &r, const Link &link, bool moving, double seconds) {
    Box b("0,0,8");
    int port = b.ok ? b.activate("Ann", "P") : 0;
    if (!port) return void(r.failed = "no READY");
    LinkEmulator to_box(port, shape(link));
    Listener listener;
    LinkEmulator to_viewer(listener.port(), shape(link));
    OwnScreen screen(moving);
    OwnConnection box_pc(screen), viewer_pc(screen);
    StampViewer viewer;
    if (!box_pc.connect(to_box.port())) return void(r.failed = "box's handshake");
    if (!start_viewer(viewer, listener, [&] { return viewer_pc.connect(to_viewer.port()); }))
        return void(r.failed = "viewer's handshake");
    // Sampled for a moving picture alone: the samplers' wake-ups would blur a small change's milliseconds.
    std::unique_ptr<ByteSamples> box_bytes(moving ? new ByteSamples(to_box) : nullptr),
        viewer_bytes(moving ? new ByteSamples(to_viewer) : nullptr);
    screen.run();
    box_pc.run();
    viewer_pc.run();
    Window w = measure(seconds);
    screen.stop();
    box_pc.join();
    viewer_pc.join();
    take_figures(r, moving, w, read_visible(b.log), viewer, box_bytes.get(), viewer_bytes.get());
    if (moving) {
        // Everything the server wrote, over the link: the bytes of its frames, over the frames it sent.
        for (uint64_t before = ~0ull; before != to_box.received(LinkEmulator::to_box);) {
            before = to_box.received(LinkEmulator::to_box);
            to_box.await_forwarded(LinkEmulator::to_box, before, kWait);
            sleep_ms(200);
        }
        r.pc_fps = kOwnFps;
        r.frame_bytes = box_pc.sent() ? (double)to_box.forwarded(LinkEmulator::to_box) / (double)box_pc.sent() : 0;
        r.bytes_over = "sent";
        r.box_asks = box_pc.request_after();
        r.viewer_asks = viewer_pc.request_after();
    }
    r.ran = true;
}

// presenter_screen draws a frame, then sleeps 50 ms: its rate is a little below 20 a second. Where the box
// showed frames drawn one after the other, the median gap between their stamps; else 20.
double drawn_fps(const std::map<uint32_t, double> &shown, const Window &w) {
    std::vector<uint32_t> stamps;
    for (const auto &s : shown)
        if (s.second >= w.from && s.second <= w.to) stamps.push_back(s.first);
    std::vector<double> next;
    for (size_t i = 1; i < stamps.size(); ++i)
        if (stamps[i] - stamps[i - 1] < 1.5 * 1000 / kDrawnFps) next.push_back(stamps[i] - stamps[i - 1]);
    if (next.size() < 5) return kDrawnFps;
    std::sort(next.begin(), next.end());
    return 1000 / next[next.size() / 2];
}

void x_case(Result &r, const Link &link, PresenterPc::Server server, bool moving, double seconds) {
    Box b("0,0,8");
    PresenterPc::Content content = moving ? PresenterPc::stamps_whole : PresenterPc::stamps_small;
    // The viewer's PC is a second one of the same kind: one server codes for its clients one after the other.
    PresenterPc pc(kW, kH, 3, content, server), viewer_pc(kW, kH, 3, content, server);
    int port = b.ok && pc.ready() && viewer_pc.ready() ? b.activate("Ann", "P") : 0;
    if (!port) return void(r.failed = "no PC or no READY");
    LinkEmulator to_box(port, shape(link));
    Listener listener;
    LinkEmulator to_viewer(listener.port(), shape(link));
    std::vector<std::string> fastest;
    if (server == PresenterPc::x11vnc) fastest = {"-wait", "1", "-defer", "1", "-nonap"};
    pc.connect_to(to_box.port(), fastest);
    StampViewer viewer;
    if (!start_viewer(viewer, listener, [&] {
            viewer_pc.connect_to(to_viewer.port(), fastest);
            return true;
        }))
        return void(r.failed = "viewer's connection");
    std::unique_ptr<ByteSamples> box_bytes(moving ? new ByteSamples(to_box) : nullptr),
        viewer_bytes(moving ? new ByteSamples(to_viewer) : nullptr);
    Window w = measure(seconds);
    std::vector<Visible> log = read_visible(b.log);
    take_figures(r, moving, w, log, viewer, box_bytes.get(), viewer_bytes.get());
    if (moving) {
        // The server's frames cannot be counted from here: the frames the box showed.
        r.frame_bytes = std::isnan(r.box_shown_bytes) ? 0 : r.box_shown_bytes;
        r.pc_fps = drawn_fps(first_visible(log, 0, 0), w);
        r.bytes_over = "shown";
    }
    r.ran = true;
}

bool picked(const std::vector<std::string> &names, const char *name) {
    bool any_link = false, any_server = false;
    for (const std::string &n : names) {
        for (const Link &l : kLinks) any_link |= n == l.name;
        for (const ServerRow &s : kServers) any_server |= n == s.name;
    }
    bool is_link = false;
    for (const Link &l : kLinks) is_link |= std::string(name) == l.name;
    if (is_link ? !any_link : !any_server) return true;
    return std::find(names.begin(), names.end(), name) != names.end();
}

double ratio(double a, double b) { return b > 0 ? a / b : NAN; }

std::string figure(double v, const char *format = "%.2f") {
    if (std::isnan(v)) return "-";
    char b[32];
    snprintf(b, sizeof b, format, v);
    return b;
}

std::string load() {
    double l[3];
    char b[64];
    if (getloadavg(l, 3) != 3) return "?";
    snprintf(b, sizeof b, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return b;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 && atof(argv[1]) > 0 ? atof(argv[1]) : 8;
    std::vector<std::string> names(argv + (argc > 1 && atof(argv[1]) > 0 ? 2 : 1), argv + argc);
    rfbEnableClientLogging = FALSE;
    printf("load average at the start: %s\n", load().c_str());
    fflush(stdout);
    std::map<std::pair<std::string, std::string>, Result> results;
    for (const Link &link : kLinks)
        for (const ServerRow &s : kServers) {
            if (!picked(names, link.name) || !picked(names, s.name)) continue;
            Result &r = results[{link.name, s.name}];
            for (bool moving : {true, false}) {
                // A second try: the box's listen ports are fixed, and another receiver (a test's) may hold them.
                Result part;
                for (int attempt = 0; attempt < 2 && !part.ran; ++attempt) {
                    if (attempt) sleep_ms(5000);
                    part = Result();
                    if (s.server == Server::own) own_case(part, link, moving, seconds);
                    else x_case(part, link, s.server == Server::xvnc ? PresenterPc::xvnc : PresenterPc::x11vnc, moving, seconds);
                }
                if (!part.ran) r.failed += (r.failed.empty() ? "" : ", ") + part.failed;
                if (moving) {
                    r.box_fps = part.box_fps, r.viewer_fps = part.viewer_fps, r.pc_fps = part.pc_fps;
                    r.frame_bytes = part.frame_bytes, r.bytes_over = part.bytes_over;
                    r.limit_fps = part.frame_bytes > 0 ? std::min(part.pc_fps, link.rate / part.frame_bytes) : NAN;
                    r.box_asks = part.box_asks, r.viewer_asks = part.viewer_asks;
                    r.box_ups = part.box_ups, r.viewer_ups = part.viewer_ups;
                    r.box_shown_bytes = part.box_shown_bytes, r.viewer_shown_bytes = part.viewer_shown_bytes;
                } else {
                    r.box_ms = part.box_ms, r.viewer_ms = part.viewer_ms;
                    r.box_less_hardware_ms = part.box_less_hardware_ms;
                }
                r.ran |= part.ran;
            }
            fprintf(stderr, "%s, %s: done%s\n", link.name, s.name, r.failed.empty() ? "" : (" (" + r.failed + ")").c_str());
        }

    printf("moving picture, frames a second (the bytes of a frame: over the frames the server sent, or shown);\n"
           "pointer-sized change, drawn -> visible, ms p50 / p95\n");
    printf("%-5s %-7s | %6s %6s %6s %5s %9s %6s | %9s %6s | %13s %13s %8s | %6s %8s\n", "link", "PC", "box", "viewer", "limit",
           "PC", "kB/frame", "over", "box/limit", "box/vw", "box", "viewer", "box/vw", "box-hw", "box-hw/vw");
    double busy_limit = NAN, busy_viewer = NAN, worst_limit = NAN, worst_p50 = NAN;
    for (const Link &link : kLinks)
        for (const ServerRow &s : kServers) {
            auto it = results.find({link.name, s.name});
            if (it == results.end()) continue;
            const Result &r = it->second;
            double by_limit = ratio(r.box_fps, r.limit_fps), by_viewer = ratio(r.box_fps, r.viewer_fps);
            double p50 = ratio(r.box_ms.at(0.5), r.viewer_ms.at(0.5));
            printf("%-5s %-7s | %6.1f %6.1f %6s %5.1f %9s %6s | %9s %6s | %6.1f/%6.1f %6.1f/%6.1f %8s | %6.1f %8s%s\n",
                   link.name, s.name, r.box_fps, r.viewer_fps, figure(r.limit_fps, "%.1f").c_str(), r.pc_fps,
                   figure(r.frame_bytes / 1000, "%.1f").c_str(), r.bytes_over, figure(by_limit).c_str(),
                   figure(by_viewer).c_str(), r.box_ms.at(0.5), r.box_ms.at(0.95), r.viewer_ms.at(0.5), r.viewer_ms.at(0.95),
                   figure(p50).c_str(), r.box_less_hardware_ms.at(0.5),
                   figure(ratio(r.box_less_hardware_ms.at(0.5), r.viewer_ms.at(0.5))).c_str(),
                   r.failed.empty() ? "" : ("  (" + r.failed + ")").c_str());
            if (s.server == Server::own) {
                if (std::string(link.name) == "busy") busy_limit = by_limit, busy_viewer = by_viewer;
                if (!std::isnan(by_limit)) worst_limit = std::isnan(worst_limit) ? by_limit : std::min(worst_limit, by_limit);
            }
            if (!std::isnan(p50)) worst_p50 = std::isnan(worst_p50) ? p50 : std::max(worst_p50, p50);
        }
    printf("moving picture, where the bytes go: updates a second (a stamp new or not) and kB over the distinct\n"
           "frames shown, box and viewer\n");
    for (const Link &link : kLinks)
        for (const ServerRow &s : kServers) {
            auto it = results.find({link.name, s.name});
            if (it == results.end()) continue;
            const Result &r = it->second;
            printf("%-5s %-7s | updates %6.1f %6.1f | kB/frame shown %6s %6s\n", link.name, s.name, r.box_ups, r.viewer_ups,
                   figure(r.box_shown_bytes / 1000, "%.1f").c_str(), figure(r.viewer_shown_bytes / 1000, "%.1f").c_str());
        }
    printf("own server, moving picture: an update written -> the next request read, ms p50 p95 max (updates);\n"
           "a frame's time on the link, and the round trip\n");
    for (const Link &link : kLinks) {
        auto it = results.find({link.name, "own"});
        if (it == results.end() || it->second.box_asks.v.empty()) continue;
        const Result &r = it->second;
        printf("%-5s box %s  viewer %s  frame %.1f  round trip %.0f\n", link.name, r.box_asks.text().c_str(),
               r.viewer_asks.text().c_str(), r.frame_bytes / link.rate * 1000, 2 * link.delay_ms);
    }
    printf("load average at the end: %s\n", load().c_str());
    printf("link: busy video fps box/limit %s box/viewer %s; worst box/limit %s; small change p50 box/viewer %s\n",
           figure(busy_limit).c_str(), figure(busy_viewer).c_str(), figure(worst_limit).c_str(), figure(worst_p50).c_str());
    return 0;
}

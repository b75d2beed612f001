// From a presenter's screen to the projector: how long a change takes to become visible on the simulated box,
// side by side with a plain libvncclient viewer of the same PC and picture, the box's own share, and how long
// switches take. The PCs draw the moment of drawing as a stamp (sim_stamp.h); the simulated box logs when each
// frame becomes visible and the stamp it shows (WMT_SIM_VISIBLE), the viewer when a stamp reaches its frame
// buffer.
//   - end to end, drawn -> visible, with the tests' own server (it sends as soon as asked: no polling) and with
//     x11vnc (its default polling, and the settings that poll fastest), for a pointer-sized change and for a
//     whole new screen (a photo and a slide in turn), full screen and in a quarter; each against the viewer;
//   - the box's own share (own server, the box alone): the update's last byte written -> visible, and of it the
//     time of the simulated decoder, its copy engine and the scaler (hardware on the box);
//   - switching: a connected presenter moved by "270" (quarter -> whole screen and back) -> visible at its new
//     place; ACTUSER -> READY; x11vnc's connection -> its first picture visible.
// Figures in milliseconds (p50, p95, max); the last line sums up the worst case over the cases.
//   build/bin/bench_latency [SECONDS [switches]]   (a build with -DE2E=ON; each case runs for SECONDS, 5 by
//                                                 default; "switches" measures the switches alone)
#include "jpeg_fixture.h"
#include "picture.h"
#include "presenter_pc.h"
#include "rfb_server.h"
#include "sim_stamp.h"
#include "stamp_bench.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <rfb/rfbclient.h>
#include <thread>
#include <turbojpeg.h>

namespace {

using namespace stamp_bench;

constexpr int kViewerPort = 5931;
constexpr int kPeriodMs = 50; // a change every 50 ms

// The tests' own server as a stamping PC: sends as soon as it is asked, a change every kPeriodMs, to the
// receiver and to a peer viewer alike, each first in turn.
class StampPc {
  public:
    StampPc(int w, int h, bool whole) : w_(w), h_(h), whole_(whole) {
        for (int i = 0; i < 2; ++i) pictures_[i] = i ? slide_rgb(w, h, 3) : photo_rgb(w, h, 3);
    }
    ~StampPc() { stop(); }
    bool connect(int port) { return box_.connect_from("127.0.0.1", port) && box_.handshake(w_, h_); }
    // The peer viewer, connected over the loopback as the receiver is.
    bool add_viewer(StampViewer &viewer) {
        Listener listener;
        peer_ = std::make_unique<RfbServer>();
        bool shaken = false;
        std::thread pc([&] {
            int fd = listener.accept(kWait);
            if (fd < 0) return;
            peer_->adopt(fd);
            shaken = peer_->handshake(w_, h_);
        });
        bool started = listener.port() && viewer.start(listener.port());
        if (!started) listener.cancel(); // the accept returns
        pc.join();
        return started && shaken;
    }
    void run() {
        thread_ = std::thread([this] {
            for (unsigned n = 0; !stop_; ++n) step(n);
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // When the last byte of the update with each stamp was written to the receiver.
    std::map<uint32_t, double> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

  private:
    // The stamp alone (a pointer-sized change), or over the next whole picture, as a rectangle at the origin.
    JpegRect picture(uint32_t stamp, bool whole, unsigned n) {
        int w = whole ? w_ : sim::kStampW, h = whole ? h_ : sim::kStampH;
        std::vector<uint8_t> rgb = whole ? pictures_[n % 2] : std::vector<uint8_t>((size_t)w * h * 3);
        draw_stamp(rgb, w, stamp);
        return JpegRect{0, 0, w, h, encode_jpeg(rgb, w, h, TJSAMP_420, 90)};
    }
    void step(unsigned n) {
        double due = next_;
        int rw, rh;
        bool incremental = true, peer_incremental = true;
        if (!box_.next_request(&rw, &rh, &incremental, 5)) return sleep_ms(kPeriodMs);
        if (peer_ && !peer_->next_request(&rw, &rh, &peer_incremental, 5)) peer_.reset();
        if (due > now_ms()) sleep_ms(due - now_ms());
        next_ = std::max(due, now_ms()) + kPeriodMs;
        uint32_t stamp = (uint32_t)now_ms();
        JpegRect rect = picture(stamp, whole_ || !incremental, n);
        JpegRect peer_rect = peer_incremental == incremental ? rect : picture(stamp, whole_ || !peer_incremental, n);
        auto to_box = [&] {
            box_.send_update({rect});
            std::lock_guard<std::mutex> lock(mutex_);
            sent_[stamp] = now_ms();
        };
        auto to_peer = [&] {
            if (peer_) peer_->send_update({peer_rect});
        };
        // Each is served first every other time.
        if (n % 2) to_peer(), to_box();
        else to_box(), to_peer();
    }

    int w_, h_;
    bool whole_;
    std::vector<uint8_t> pictures_[2];
    RfbServer box_;
    std::unique_ptr<RfbServer> peer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    double next_ = 0;
    std::mutex mutex_;
    std::map<uint32_t, double> sent_;
};

struct Case {
    std::string name;
    Figures e2e, viewer, box_share, hardware, own; // own: the box's share less the simulated hardware
};

// drawn -> seen, for the stamps seen by both the box and the viewer (each side's own figure).
void latencies(Case &c, const std::map<uint32_t, double> &box, const std::map<uint32_t, double> &viewer) {
    for (const auto &s : box) c.e2e.v.push_back(sim::stamp_age_ms(s.first, s.second));
    for (const auto &s : viewer) c.viewer.v.push_back(sim::stamp_age_ms(s.first, s.second));
}

// Side by side with the viewer: drawn -> seen. Alone (the viewer's decoding would take the machine's cores
// from it): the box's own share.
void own_server_case(Case &c, bool quarter, bool whole, bool beside_viewer, double seconds) {
    Box b("0,0,8");
    int w = quarter ? 512 : 1024, h = quarter ? 384 : 768;
    StampPc pc(w, h, whole);
    StampViewer viewer;
    int port = b.ok ? b.activate("Ann", quarter ? "P1" : "P") : 0;
    if (!port || !pc.connect(port) || (beside_viewer && !pc.add_viewer(viewer))) return;
    pc.run();
    sleep_ms(500); // past the set-up's first picture
    double from = now_ms();
    sleep_ms(seconds * 1000);
    pc.stop();
    std::vector<Visible> log = read_visible(b.log);
    std::map<uint32_t, double> shown = first_visible(log, 0, from), sent = pc.sent();
    if (beside_viewer) return latencies(c, shown, viewer.seen(from));
    for (const auto &s : shown) {
        auto last_byte = sent.find(s.first);
        if (last_byte == sent.end()) continue;
        c.box_share.v.push_back(s.second - last_byte->second);
        // The simulated hardware's time between the last byte and the frame shown.
        double hw_before = 0, hw_shown = 0;
        for (const Visible &v : log) {
            if (v.t <= last_byte->second) hw_before = v.hardware_ms;
            if (v.t <= s.second) hw_shown = v.hardware_ms;
        }
        c.hardware.v.push_back(hw_shown - hw_before);
        c.own.v.push_back(c.box_share.v.back() - c.hardware.v.back());
    }
}

Case x11vnc_case(bool quarter, bool whole, bool fastest, double seconds) {
    Case c{std::string("x11vnc ") + (fastest ? "fastest" : "default") + ", " + (whole ? "whole screen" : "small change") +
           (quarter ? ", quarter" : ", full")};
    Box b("0,0,8");
    int w = quarter ? 512 : 1024, h = quarter ? 384 : 768;
    PresenterPc pc(w, h, 3, whole ? PresenterPc::stamps_whole : PresenterPc::stamps_small);
    int port = b.ok && pc.ready() ? b.activate("Ann", quarter ? "P1" : "P") : 0;
    if (!port) return c;
    // The viewer has an x11vnc of its own with the same settings: one x11vnc serves its clients in turn.
    std::vector<std::string> options;
    if (fastest) options = {"-wait", "1", "-defer", "1", "-nonap"};
    pc.connect_to(port, options);
    pc.serve_viewer(kViewerPort, options);
    StampViewer viewer;
    bool viewing = false;
    for (int i = 0; i < 100 && !(viewing = viewer.start(kViewerPort)); ++i) sleep_ms(50); // x11vnc starting
    if (!viewing) return c;
    sleep_ms(1000);
    double from = now_ms();
    sleep_ms(seconds * 1000);
    latencies(c, first_visible(read_visible(b.log), 0, from), viewer.seen(from));
    return c;
}

// The simulated hardware's milliseconds between two moments, from the visibility log.
double hardware_between(const std::vector<Visible> &log, double from, double to) {
    double before = 0, after = 0;
    for (const Visible &v : log) {
        if (v.t <= from) before = v.hardware_ms;
        if (v.t <= to) after = v.hardware_ms;
    }
    return after - before;
}

// "270" between a quarter (top right, the 1024 x 768 screen scaled to half) and the whole screen, both ways:
// from the command to the first frame with a stamp at the new place, and the same less the simulated
// hardware's time meanwhile.
void moves(Figures &to_whole, Figures &to_quarter, Figures &without_hardware, int times) {
    Box b("0,0,8;512,0,4");
    StampPc pc(1024, 768, false);
    int port = b.ok ? b.activate("Ann", "P2") : 0;
    if (!port || !pc.connect(port)) return;
    pc.run();
    sleep_ms(500);
    for (int i = 0; i < times; ++i) {
        for (int place : {0, 1}) {
            double sent = now_ms();
            b.box.send(place == 0 ? "270\n1\n4\n\x1a\n" : "270\n4\n1\n\x1a\n");
            if (!b.await("CHANGE_DISP_OK")) return;
            double shown = -1;
            for (double until = sent + 5000; shown < 0 && now_ms() < until; sleep_ms(5)) {
                std::map<uint32_t, double> seen = first_visible(read_visible(b.log), place, sent);
                if (!seen.empty()) {
                    shown = std::min_element(seen.begin(), seen.end(), [](const auto &l, const auto &r) {
                                return l.second < r.second;
                            })->second;
                }
            }
            if (shown >= 0) {
                (place == 0 ? to_whole : to_quarter).v.push_back(shown - sent);
                without_hardware.v.push_back(shown - sent - hardware_between(read_visible(b.log), sent, shown));
            }
            sleep_ms(200);
        }
    }
}

// ACTUSER -> READY, and x11vnc's start -> its first picture visible, a session after another.
void starts(Figures &ready, Figures &first_picture, int times) {
    Box b("0,0,8");
    PresenterPc pc(1024, 768, 3, PresenterPc::stamps_small);
    for (int i = 0; i < times && b.ok && pc.ready(); ++i) {
        double asked = now_ms();
        int port = b.activate("Ann", "P");
        if (!port) return;
        ready.v.push_back(now_ms() - asked);
        double connecting = now_ms();
        pc.connect_to(port);
        double shown = -1;
        for (double until = connecting + 10000; shown < 0 && now_ms() < until; sleep_ms(5)) {
            std::map<uint32_t, double> seen = first_visible(read_visible(b.log), 0, connecting);
            for (const auto &s : seen) shown = shown < 0 ? s.second : std::min(shown, s.second);
        }
        if (shown >= 0) first_picture.v.push_back(shown - connecting);
        b.box.send("CLOSEUSER\nAnn\n127.0.0.1\nx\n\x1a\n");
        if (!b.await("VNCEXIT")) return;
        pc.kill_server();
    }
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 5;
    rfbEnableClientLogging = FALSE;
    std::vector<Case> cases;
    bool switches_only = argc > 2 && std::string(argv[2]) == "switches";
    for (bool quarter : {false, true})
        for (bool whole : {false, true})
            if (!switches_only) {
                Case c{std::string("own server, ") + (whole ? "whole screen" : "small change") + (quarter ? ", quarter" : ", full")};
                own_server_case(c, quarter, whole, true, seconds);
                own_server_case(c, quarter, whole, false, seconds);
                cases.push_back(c);
            }
    for (bool fastest : {false, true})
        for (bool quarter : {false, true})
            for (bool whole : {false, true})
                if (!switches_only) cases.push_back(x11vnc_case(quarter, whole, fastest, seconds));
    printf("drawn -> visible, ms: p50 p95 max (frames)\n");
    printf("%-44s %-30s %-30s %s\n", "case", "box", "viewer", "box/viewer p50 p95");
    double worst50 = 0, worst95 = 0, share95 = 0;
    for (const Case &c : cases) {
        double r50 = c.viewer.at(0.5) > 0 ? c.e2e.at(0.5) / c.viewer.at(0.5) : 0;
        double r95 = c.viewer.at(0.95) > 0 ? c.e2e.at(0.95) / c.viewer.at(0.95) : 0;
        printf("%-44s %-30s %-30s %.2f %.2f\n", c.name.c_str(), c.e2e.text().c_str(), c.viewer.text().c_str(), r50, r95);
        worst50 = std::max(worst50, r50);
        worst95 = std::max(worst95, r95);
        if (!c.box_share.v.empty()) {
            printf("  box's share: last byte -> visible %s; the simulated hardware %s; the rest %s\n",
                   c.box_share.text().c_str(), c.hardware.text().c_str(), c.own.text().c_str());
            share95 = std::max(share95, c.own.at(0.95));
        }
    }
    Figures to_whole, to_quarter, moves_own, ready, first_picture;
    moves(to_whole, to_quarter, moves_own, 10);
    starts(ready, first_picture, 5);
    printf("move, quarter -> whole screen: %s\n", to_whole.text().c_str());
    printf("move, whole screen -> quarter: %s\n", to_quarter.text().c_str());
    printf("moves less the simulated hardware: %s\n", moves_own.text().c_str());
    printf("ACTUSER -> READY:              %s\n", ready.text().c_str());
    printf("x11vnc start -> first picture: %s\n", first_picture.text().c_str());
    printf("latency: e2e/viewer p50 %.2f p95 %.2f; box share p95 %.1f ms; move p95 %.1f ms; first picture p95 %.1f ms\n",
           worst50, worst95, share95, std::max(to_whole.at(0.95), to_quarter.at(0.95)), first_picture.at(0.95));
    return 0;
}

// What the benchmarks that follow a stamp from a presenter's PC to the projector share (bench_latency,
// bench_link): the steady clock, figures in order, the simulated box's visibility log (WMT_SIM_VISIBLE) read
// back, a stamp drawn into a picture, a receiver with its daemon connected, and a plain libvncclient viewer that
// notes when each stamp reached its frame buffer.
#ifndef STAMP_BENCH_H
#define STAMP_BENCH_H

#include "receiver_process.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <rfb/rfbclient.h>
#include <string>
#include <thread>
#include <vector>

namespace stamp_bench {

constexpr double kWait = 30; // seconds: the bound of every wait on the receiver or a PC's set-up

double now_ms(); // sim::stamp_clock_ms, the clock the stamps and the visibility log are in
void sleep_ms(double ms);

// Milliseconds, or any other figure, in order of arrival; quantiles on demand.
struct Figures {
    std::vector<double> v;
    double at(double q) const;
    std::string text() const; // p50 p95 max (count)
};

// One line of the simulated box's visibility log.
struct Visible {
    double t, hardware_ms;
    std::vector<long long> stamps; // per place, -1 where none was read
};
std::vector<Visible> read_visible(const std::string &path);
// When each stamp was first seen at `place` after `from`.
std::map<uint32_t, double> first_visible(const std::vector<Visible> &log, int place, double from);

// Draws the stamp of `ms` into an RGB picture `w` pixels wide, its corner at the origin.
void draw_stamp(std::vector<uint8_t> &rgb, int w, uint32_t ms);

// A socket listening on a free port of 127.0.0.1, for a PC's reverse connection.
class Listener {
  public:
    Listener();
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    int port() const { return port_; }
    // The next connection within `seconds`, or -1.
    int accept(double seconds);
    // A waiting accept() returns -1 (any thread).
    void cancel();

  private:
    int fd_ = -1, port_ = 0;
};

// A plain libvncclient viewer in this process (the library's own loop: one request at a time, the next asked
// for once an update has been handled), 32-bit pixels: when each stamp (corner of the screen) reached its frame
// buffer.
class StampViewer {
  public:
    ~StampViewer();
    // Connected to a server's port on the loopback.
    bool start(int port);
    // On a connection a PC made to it (its reverse connection, as to the box): the library only shakes hands.
    bool start_on(int fd);
    // Stamps first seen at or after `from`.
    std::map<uint32_t, double> seen(double from);
    // Updates handled within [from, to], a stamp new or not.
    size_t updates(double from, double to);

  private:
    bool init();
    static void finished(rfbClient *cl);
    static int tag_;
    rfbClient *cl_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<uint32_t, double> seen_;
    std::vector<double> updates_;
};

// A receiver (-w 1) with its visibility log, Ann and Bob listed, its daemon connected. `stamp_places` is
// WMT_SIM_STAMPS ("x,y,block;...").
struct Box {
    std::string log;
    ReceiverProcess box;
    bool ok = false;
    explicit Box(const std::string &stamp_places);
    ~Box();
    // ACTUSER and its READY; the port, or 0.
    int activate(const std::string &name, const std::string &code);
    // Reads messages until one that begins with `word`.
    bool await(const std::string &word);
};

} // namespace stamp_bench

#endif

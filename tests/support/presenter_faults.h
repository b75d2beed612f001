// Presenters' PCs for the isolation tests and bench: one that shows a small change whenever asked, recording
// when the receiver asks, and one that misbehaves in one of the ways a room sees.
#ifndef PRESENTER_FAULTS_H
#define PRESENTER_FAULTS_H

#include "rfb_server.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

double steady_s(); // the steady clock, in seconds

// Connects to `port` and answers each of the receiver's update requests with an 8 x 8 raw update, at most
// `per_second` a second, on a thread of its own until destroyed.
class ResponsivePc {
  public:
    bool start(int port, int w, int h, int per_second);
    ~ResponsivePc();
    // The receiver's requests that came at or after `from` and before `to`.
    int requests_between(double from, double to);
    // Seconds from each update sent at or after `from` to the receiver's next request.
    std::vector<double> turnarounds_since(double from);

  private:
    RfbServer pc_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> sent_, requested_; // pairs: an update sent, the request that followed it
};

enum class PcFault {
    never_connects,  // told its port (READY), never connects
    silent_half_way, // connects, sends half an update, falls silent
    slow_link,       // sends whole pictures over a 100 kB/s link
    never_reads,     // sends and never reads what the receiver writes
};
const char *fault_name(PcFault fault);

// A PC with a fault, from its READY on; its thread ends when it is destroyed.
class FaultyPc {
  public:
    bool begin(PcFault fault, int port, int w, int h);
    ~FaultyPc();

  private:
    RfbServer pc_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

#endif

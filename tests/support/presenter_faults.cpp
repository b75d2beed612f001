/*
 * Plays presenters' PCs against the receiver, each over its own RfbServer. Connecting and the
 * handshake run in the caller, so a failure there is returned; the lasting behaviour then runs on
 * a thread until the destructor raises stop_ and joins it. ResponsivePc's thread records times
 * that the test reads under the mutex while it still runs.
 */
#include "presenter_faults.h"

#include "jpeg_fixture.h"

#include <algorithm>
#include <chrono>
#include <turbojpeg.h>

double steady_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool ResponsivePc::start(int port, int w, int h, int per_second) {
    if (!pc_.connect_from("127.0.0.1", port) || !pc_.handshake(w, h)) return false;
    thread_ = std::thread([this, per_second] {
        pc_.answer_requests(per_second, stop_, [this](double sent, double next_request) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Both halves of a pair go in under one lock, so a reader finds the two vectors
            // equally long and matching by index.
            sent_.push_back(sent);
            requested_.push_back(next_request);
        });
    });
    return true;
}

ResponsivePc::~ResponsivePc() {
    stop_ = true;
    // The thread uses the members, so it must have ended before they are destroyed. It is not
    // joinable when start() failed or was not called.
    if (thread_.joinable()) thread_.join();
}

int ResponsivePc::requests_between(double from, double to) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The end is excluded, so a request at 5.0 counts in 5..10 and not in 0..5 as well.
    return (int)std::count_if(requested_.begin(), requested_.end(), [&](double r) { return r >= from && r < to; });
}

std::vector<double> ResponsivePc::turnarounds_since(double from) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> t;
    for (size_t i = 0; i < sent_.size(); ++i)
        if (sent_[i] >= from) t.push_back(requested_[i] - sent_[i]);
    return t;
}

const char *fault_name(PcFault fault) {
    switch (fault) {
    case PcFault::never_connects: return "never connects after READY";
    case PcFault::silent_half_way: return "half an update, then silent";
    case PcFault::slow_link: return "whole pictures at 100 kB/s";
    case PcFault::never_reads: return "never reads";
    }
    return "?";
}

bool FaultyPc::begin(PcFault fault, int port, int w, int h) {
    // Doing nothing is the fault itself, so this counts as a successful begin.
    if (fault == PcFault::never_connects) return true;
    if (fault == PcFault::never_reads) pc_.shrink_receive_buffer();
    if (!pc_.connect_from("127.0.0.1", port) || !pc_.handshake(w, h)) return false;
    switch (fault) {
    case PcFault::silent_half_way:
        return pc_.send_half_update(w / 2, h / 2);
    case PcFault::slow_link: {
        std::vector<uint8_t> photo = gradient_jpeg(w, h, TJSAMP_420);
        // The picture is captured by copy because the thread goes on after begin() has returned.
        thread_ = std::thread([this, photo, w, h] { pc_.trickle_pictures(w, h, photo, 100 * 1000, stop_); });
        return true;
    }
    case PcFault::never_reads:
        thread_ = std::thread([this] { pc_.flood_empty_updates(stop_); });
        return true;
    case PcFault::never_connects:
        break;
    }
    return true;
}

FaultyPc::~FaultyPc() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

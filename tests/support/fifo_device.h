// An input event device of a simulated box for a test: the box's own FIFO device (sim_event_fifo.h) made
// at a fixed number, its failures reported as the test's, with the writes a test asks of a remote.
#ifndef FIFO_DEVICE_H
#define FIFO_DEVICE_H

#include "sim_event_fifo.h"

#include <initializer_list>
#include <linux/input.h>
#include <string>

class FifoDevice {
  public:
    FifoDevice(const std::string &box_root, int n, const std::string &name);

    // Writes the events in one write: the receiver reads them as one batch.
    bool write_events(std::initializer_list<struct input_event> events);
    bool write_bytes(const void *bytes, size_t n) { return device_.write_bytes(bytes, n); }
    // A remote key: its press and release in one batch.
    bool key(int code);
    // Waits (at most `seconds`) until the receiver has read everything written, so that what is written
    // next comes as a batch of its own.
    bool drained(double seconds);
    // The device goes away: the test's end is closed and the FIFO removed.
    void unplug() { device_.unplug(); }

  private:
    sim::EventFifo device_;
};

using sim::make_event;

#endif

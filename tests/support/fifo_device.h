// An input event device of a simulated box: a FIFO at /dev/input/event<n> under the box root, named
// through its sysfs name file, into which the test writes real struct input_event records.
//
// The test holds the FIFO open for reading and writing from the start, so the receiver's opens never wait
// for a writer and data written early waits in the pipe; closing the test's end (unplug) is what the
// receiver sees as the device going away.
#ifndef FIFO_DEVICE_H
#define FIFO_DEVICE_H

#include <initializer_list>
#include <linux/input.h>
#include <string>

class FifoDevice {
  public:
    FifoDevice(const std::string &box_root, int n, const std::string &name);
    ~FifoDevice();

    // Writes the events in one write: the receiver reads them as one batch.
    bool write_events(std::initializer_list<struct input_event> events);
    bool write_bytes(const void *bytes, size_t n);
    // A remote key: its press and release in one batch.
    bool key(int code);
    // Waits (at most `seconds`) until the receiver has read everything written, so that what is written
    // next comes as a batch of its own.
    bool drained(double seconds);
    // The device goes away: the test's end is closed and the FIFO removed.
    void unplug();

  private:
    std::string path_;
    int fd_ = -1;
};

struct input_event make_event(int type, int code, int value);

#endif

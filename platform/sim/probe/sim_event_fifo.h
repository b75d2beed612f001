// An input event device of a simulated box: a FIFO at /dev/input/event<n> under a box root, named through
// its sysfs files, into which real struct input_event records are written. The box's live view makes its
// remote and USB devices this way, and tests make theirs.
//
// The maker holds the FIFO open for reading and writing from the start, so the receiver's opens never wait
// for a writer and what is written early waits in the pipe; closing that end (unplug) is what the receiver
// sees as the device going away.
#ifndef SIM_EVENT_FIFO_H
#define SIM_EVENT_FIFO_H

#include <linux/input.h>
#include <stddef.h>
#include <string>

namespace sim {

class EventFifo {
  public:
    EventFifo() = default;
    ~EventFifo() { unplug(); }
    EventFifo(const EventFifo &) = delete;
    EventFifo &operator=(const EventFifo &) = delete;

    // Makes device number n under `box_root` ("" for the real root) with its sysfs name file and evdev
    // version, and opens it with the extra open flags (O_NONBLOCK: a write to a full pipe fails at once
    // instead of waiting for the reader). False when the FIFO cannot be made or opened; nothing is left at
    // the device's path then.
    bool make(const std::string &box_root, int n, const std::string &name, int open_flags = 0);
    bool made() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    // The maker's end, for questions about what is still in the pipe.
    int fd() const { return fd_; }

    // Writes the bytes in one write, which the receiver reads as one batch; false when not all were written.
    bool write_bytes(const void *bytes, size_t n);
    bool write_events(const struct input_event *events, size_t count) {
        return write_bytes(events, count * sizeof *events);
    }

    // The device goes away: the maker's end is closed and the FIFO removed. A device made at the same place
    // later is not this one.
    void unplug();

  private:
    int fd_ = -1;
    std::string path_;
};

// An event record with the type, code and value, its time left zero.
struct input_event make_event(int type, int code, int value);

} // namespace sim

#endif

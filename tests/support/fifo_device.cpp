#include "fifo_device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <thread>

FifoDevice::FifoDevice(const std::string &box_root, int n, const std::string &name) {
    EXPECT_TRUE(device_.make(box_root, n, name)) << box_root << "/dev/input/event" << n;
}

bool FifoDevice::write_events(std::initializer_list<struct input_event> events) {
    return device_.write_events(events.begin(), events.size());
}

bool FifoDevice::key(int code) { return write_events({make_event(EV_KEY, code, 1), make_event(EV_KEY, code, 0)}); }

bool FifoDevice::drained(double seconds) {
    // A pipe tells no one when it has been emptied: look at what is left in it, briefly, until the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int left = 0;
        if (ioctl(device_.fd(), FIONREAD, &left) != 0) return false;
        if (left == 0) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

#include "fifo_device.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct input_event make_event(int type, int code, int value) {
    struct input_event ev {};
    ev.type = (unsigned short)type;
    ev.code = (unsigned short)code;
    ev.value = value;
    return ev;
}

FifoDevice::FifoDevice(const std::string &box_root, int n, const std::string &name) {
    std::string sysfs = box_root + "/sys/class/input/event" + std::to_string(n) + "/device";
    std::filesystem::create_directories(sysfs);
    std::filesystem::create_directories(box_root + "/dev/input");
    std::ofstream(sysfs + "/name") << name << "\n";
    std::filesystem::create_directories(sysfs + "/id");
    std::ofstream(sysfs + "/id/version") << "10001\n";
    path_ = box_root + "/dev/input/event" + std::to_string(n);
    EXPECT_EQ(0, mkfifo(path_.c_str(), 0600)) << path_;
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path_;
}

FifoDevice::~FifoDevice() { unplug(); }

bool FifoDevice::write_bytes(const void *bytes, size_t n) { return fd_ >= 0 && write(fd_, bytes, n) == (ssize_t)n; }

bool FifoDevice::write_events(std::initializer_list<struct input_event> events) {
    return write_bytes(events.begin(), events.size() * sizeof(struct input_event));
}

bool FifoDevice::key(int code) { return write_events({make_event(EV_KEY, code, 1), make_event(EV_KEY, code, 0)}); }

bool FifoDevice::drained(double seconds) {
    // A pipe tells no one when it has been emptied: look at what is left in it, briefly, until the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int left = 0;
        if (ioctl(fd_, FIONREAD, &left) != 0) return false;
        if (left == 0) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void FifoDevice::unplug() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear(); // a device plugged in at the same place later is not this one
}

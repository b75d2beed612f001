/*
 * Puts a pretend input device under a box root, with a named pipe as the event node and sysfs name
 * and version files for it; the owner makes it, writes event bytes into it and unplugs it.
 */
#include "sim_event_fifo.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

bool EventFifo::make(const std::string &box_root, int n, const std::string &name, int open_flags) {
    unplug();
    std::string sysfs = box_root + "/sys/class/input/event" + std::to_string(n) + "/device";
    std::error_code ec;
    std::filesystem::create_directories(sysfs + "/id", ec);
    std::filesystem::create_directories(box_root + "/dev/input", ec);
    std::ofstream(sysfs + "/name") << name << "\n";
    std::ofstream(sysfs + "/id/version") << "10001\n";
    std::string path = box_root + "/dev/input/event" + std::to_string(n);
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    // On Linux, O_RDWR lets the open of a FIFO return without waiting for a reader, and holding
    // this end keeps readers from seeing end of file.
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | open_flags);
    if (fd_ < 0) {
        unlink(path.c_str());
        return false;
    }
    path_ = path;
    return true;
}

bool EventFifo::write_bytes(const void *bytes, size_t n) { return fd_ >= 0 && write(fd_, bytes, n) == (ssize_t)n; }

void EventFifo::unplug() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

struct input_event make_event(int type, int code, int value) {
    struct input_event ev {};
    ev.type = (unsigned short)type;
    ev.code = (unsigned short)code;
    ev.value = value;
    return ev;
}

} // namespace sim

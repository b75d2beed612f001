/*
 * Reaches input devices through their event nodes under the box root, with sysfs text files as a
 * second source of facts. The name and version calls ask the open descriptor first and turn to the
 * file of device n when the ioctl fails, so fd and n must mean the same device.
 */
#include "input_dev.h"

#include "box_root.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

static std::string event_path(int n) { return box_path("/dev/input/event" + std::to_string(n)); }

static std::string sysfs_file(int n, const char *leaf) {
    return box_path("/sys/class/input/event" + std::to_string(n) + "/device/" + leaf);
}

// First line of a sysfs attribute file, without its line end.
static bool read_sysfs_line(const std::string &path, char *buf, size_t len) {
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    // A local buffer keeps the caller's buf untouched when the read fails; a longer line is cut to
    // 255 characters, then to len - 1.
    char line[256];
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) return false;
    line[std::strcspn(line, "\n")] = '\0';
    std::snprintf(buf, len, "%s", line);
    return true;
}

int input_open(int n, int flags) { return open(event_path(n).c_str(), O_RDONLY | flags); }

int input_get_name(int fd, int n, char *buf, size_t len) {
    if (len == 0) return -1;
    char name[256];
    int r = ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
    if (r >= 0) {
        name[r < (int)sizeof name ? r : (int)sizeof name - 1] = '\0';
        std::snprintf(buf, len, "%s", name);
        return 0;
    }
    // The file attempt can overwrite errno, so the ioctl's error is kept for the caller.
    int err = errno;
    if (read_sysfs_line(sysfs_file(n, "name"), buf, len)) return 0;
    errno = err;
    return -1;
}

int input_get_version(int fd, int n, int *version) {
    if (ioctl(fd, EVIOCGVERSION, version) == 0) return 0;
    int err = errno;
    char text[32];
    if (read_sysfs_line(sysfs_file(n, "id/version"), text, sizeof text)) {
        *version = (int)std::strtol(text, nullptr, 16);
        return 0;
    }
    errno = err;
    return -1;
}

long input_read_event(int fd, struct input_event *event) { return read(fd, event, sizeof *event); }

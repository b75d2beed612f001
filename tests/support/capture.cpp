/*
 * Sends a descriptor's output to an unlinked temporary file for the object's lifetime, flushing
 * stdio at each switch so that buffered text lands on the right side.
 */
#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

Capture::Capture(int fd) : fd_(fd) {
    std::fflush(fd == 1 ? stdout : stderr);
    char name[] = "/tmp/capture.XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    saved_ = dup(fd);
    dup2(file_, fd);
}

Capture::~Capture() {
    std::fflush(fd_ == 1 ? stdout : stderr);
    dup2(saved_, fd_);
    close(saved_);
    close(file_);
}

std::string Capture::text() {
    std::fflush(fd_ == 1 ? stdout : stderr);
    std::string out;
    char buf[4096];
    ssize_t n;
    // pread() leaves alone the file offset that later prints continue from.
    for (off_t at = 0; (n = pread(file_, buf, sizeof buf, at)) > 0; at += n) out.append(buf, (size_t)n);
    return out;
}

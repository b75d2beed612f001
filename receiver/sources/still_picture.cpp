/*
 * Loads a picture file into memory, then decodes and shows it through the shared decoder jdec, and
 * measures files by seeking to their end.
 */
#include "still_picture.h"

#include "box_root.h"
#include "mutex_lock.h"
#include "nd.h"
#include "wmtapi.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

int notfirsttime;
std::atomic<int> USB_B_MODE{0};

// Reads at most `max` bytes of the file; returns the count, or -1 when nothing could be read.
static long read_up_to(int fd, unsigned char *buf, long max) {
    long got = 0;
    while (got < max) {
        // A read may return less than asked: after 4096 of 10000 bytes the next one asks for 5904.
        ssize_t n = read(fd, buf + got, (size_t)(max - got));
        if (n <= 0) break;
        got += n;
    }
    return got;
}

void showjpeg(const char *path) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[SHOWJPEG_MAX_BYTES]);
    int fd = open(box_path(path).c_str(), O_RDONLY);
    if (fd < 0) {
        printf("\n read jpeg file faile filename %s\n", path);
    } else {
        long len = read_up_to(fd, buffer.get(), SHOWJPEG_MAX_BYTES);
        close(fd);
        printf("\n show jpegfile %s pfilelen %d fd %d\n", path, (int)len, fd);
        // Taken only after the file is read, so slow storage does not hold up the sessions'
        // drawing.
        MutexLock lock(decode_mutex); // sessions' threads may be writing the buffers too
        jdec.dec_info.option = 0;
        nd_jpeg_decode(&jdec, buffer.get(), (int)len, notfirsttime, 0, 0, 1024, 768);
        nd_show_frame(&jdec, jdec.cur_fb, nullptr);
    }
    // Set even when the file could not be opened.
    if (notfirsttime == 0) notfirsttime = 1;
}

long doGetFileSize(const char *path, const char *mode) {
    // The mode reaches fopen unchanged: "w" would empty the file before it is measured.
    FILE *f = fopen(box_path(path).c_str(), mode);
    if (!f) {
        puts("\nFile Open Error");
        return -1;
    }
    if (fseek(f, 0, SEEK_END) != 0) {
        printf("\nFile seek error.");
        fclose(f);
        return -1;
    }
    long size = ftell(f);
    rewind(f);
    fclose(f);
    return size;
}

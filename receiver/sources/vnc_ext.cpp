#include "vnc_ext.h"

#include "mutex_lock.h"
#include "vnc_record.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int ext_tag; // its address tags the added members among the record's client data

// The library's own log lines stamp the time with localtime(), whose one buffer every session's thread would
// share: its lines are written here instead, with localtime_r, each line whole. Put in place before main(),
// while no session's thread reads the library's pointers.
pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;

void log_line(const char *format, ...) {
    if (!rfbEnableClientLogging) return;
    time_t now = time(nullptr);
    struct tm local;
    char stamp[32] = "";
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%d/%m/%Y %X ", &local);
    va_list args;
    va_start(args, format);
    MutexLock lock(log_mutex);
    fputs(stamp, stderr);
    vfprintf(stderr, format, args);
    va_end(args);
}

const bool log_lines_whole = (rfbClientLog = rfbClientErr = log_line, true);

// The box has no password to give a PC that asks for one. The library's own answer prompts on standard input,
// which would hold the session (or, in a background job, stop the whole process); with none the set-up fails
// at once and the daemon hears that the start failed.
char *no_password(rfbClient *) { return nullptr; }

// 32-bit pixels laid out as red, green, blue and one unused byte on any host.
void ask_for_pixels(rfbClient *cl) {
    cl->format.bigEndian = FALSE;
    cl->format.redShift = 0;
    cl->format.greenShift = 8;
    cl->format.blueShift = 16;
    cl->appData.encodingsString = vnc_asked_codings();
}

// The receiver never asks for the Ultra codings, but a PC may send them, and their decoders in libvncclient
// trust the PC: the buffer size comes from a rectangle's header in int arithmetic that overflows, and, as
// released, an UltraZip sub-rectangle may claim more pixels than were decompressed and be read from beyond the
// buffer (some distributions' patches check that; the receiver must not depend on which it runs with). The
// Ultra codings alone take their compressed data into ultra_buffer, which the library allocates only when it is
// smaller than the data: a missing buffer that claims the largest size is never allocated, and the library's
// read into it fails at once, so that every Ultra rectangle with data ends its session before any of it is read
// or decompressed.
void refuse_ultra_data(rfbClient *cl) {
    cl->ultra_buffer = nullptr;
    cl->ultra_buffer_size = INT_MAX;
}

} // namespace

ext_record *record_of(rfbClient *cl) { return static_cast<ext_record *>(rfbClientGetClientData(cl, &ext_tag)); }

rfbClient *vnc_get_client() {
    rfbClient *cl = rfbGetClient(8, 3, VNC_BYTES_PER_PIXEL);
    if (!cl) return nullptr;
    auto *rec = new (std::nothrow) ext_record;
    if (!rec) {
        rfbClientCleanup(cl);
        return nullptr;
    }
    rfbClientSetClientData(cl, &ext_tag, rec);
    pthread_mutex_init(&rec->write_mutex, nullptr);
    ask_for_pixels(cl);
    cl->GetPassword = no_password;
    vnc_stream_to_hooks(cl);
    refuse_ultra_data(cl);
    return cl;
}

vnc_ext *vnc_ext_of(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    return rec ? &rec->ext : nullptr;
}

void vnc_free_ext(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    if (rec) {
        pthread_mutex_destroy(&rec->write_mutex);
        if (rec->listen_fd >= 0) close(rec->listen_fd);
    }
    delete rec;
    rfbClientSetClientData(cl, &ext_tag, nullptr);
}

void vnc_stop(rfbClient *cl) {
    vnc_ext_of(cl)->stop_req = 1;
    if (cl->sock != RFB_INVALID_SOCKET) shutdown(cl->sock, SHUT_RDWR);
}

void vnc_screen_size(rfbClient *cl, int *width, int *height) {
    MutexLock lock(record_of(cl)->write_mutex);
    *width = cl->width;
    *height = cl->height;
}

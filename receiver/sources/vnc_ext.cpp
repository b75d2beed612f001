#include "vnc_ext.h"

#include "io_deadline.h"
#include "mutex_lock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

std::atomic<int (*)(void)> zelvnc_callback;
std::atomic<int> wait_timeout;

namespace {

constexpr int kReadTimeoutS = 10; // a PC that connects and then says nothing must not hold the box

// The added members; what the set-up needs to clean up after the library when a handshake fails (the
// library then releases the record but not the frame buffer its hook allocated); and the rectangle whose
// contents are arriving, with the parts of it the hooks delivered: the rest the library wrote into the frame
// buffer. The vectors keep their room from one rectangle to the next.
struct ext_record {
    vnc_ext ext{};
    MallocFrameBufferProc malloc_hook = nullptr;
    uint8_t *frame_buffer = nullptr;
    pthread_mutex_t write_mutex; // the session's write lock
    int listen_fd = -1;          // bound by vnc_listen, taken by the listen mode's wait
    int wake_fd = -1;            // vnc_wake_on's descriptor
    bool rect_open = false;
    vnc_rect area{};
    std::vector<vnc_rect> delivered;
    bool tile_filled = false; // the last part kept was a solid fill (a tile's background) ...
    uint32_t tile_pixel = 0;  // ... of this colour
    std::vector<int> bands;      // scratch of the search for what is left
    std::vector<vnc_rect> spans; // likewise
    bool paints_frame_buffer = false; // the open rectangle's coding writes pixels into the frame buffer
    uint8_t header_head[sz_rfbFramebufferUpdateRectHeader]; // see rect_coding
    size_t header_head_len = 0;
};

int ext_tag; // its address tags the added members among the record's client data

ext_record *record_of(rfbClient *cl) { return static_cast<ext_record *>(rfbClientGetClientData(cl, &ext_tag)); }

// The record while a rectangle is open; the library calls no hook outside one for the encodings it is asked for.
ext_record *open_record(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    return rec && rec->rect_open ? rec : nullptr;
}

// The part of `r` inside the open rectangle, or false when nothing is: a server's sub-rectangle may reach
// beyond the rectangle it belongs to, and nothing may be painted beyond what the placement checked.
bool clip_to_area(const ext_record &rec, vnc_rect &r) {
    int x0 = std::max(r.x, rec.area.x), y0 = std::max(r.y, rec.area.y);
    int x1 = std::min(r.x + r.w, rec.area.x + rec.area.w), y1 = std::min(r.y + r.h, rec.area.y + rec.area.h);
    if (r.w <= 0 || r.h <= 0 || x1 <= x0 || y1 <= y0) return false;
    r = vnc_rect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

// Whether the column at (x, y) lies in the open rectangle and has not arrived yet. Parts arrive row by row
// (tiles, strips), so the search stops at the first part that lies wholly above the row.
bool arrives_later(const ext_record &rec, int x, int y) {
    if (x < rec.area.x || x >= rec.area.x + rec.area.w) return false;
    for (auto d = rec.delivered.rbegin(); d != rec.delivered.rend() && d->y + d->h > y; ++d)
        if (x >= d->x && x < d->x + d->w && y >= d->y) return false;
    return true;
}

unsigned follows_of(const ext_record &rec, const vnc_rect &r) {
    return (arrives_later(rec, r.x - 1, r.y) ? VNC_LEFT_FOLLOWS : 0) |
           (arrives_later(rec, r.x + r.w, r.y) ? VNC_RIGHT_FOLLOWS : 0);
}

bool overlap(const vnc_rect &a, const vnc_rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A tile's sub-rectangles lie on its background, delivered just before them: only the tiles are kept, also
// when a server's sub-rectangle reaches beyond its tile (the next tiles cover that), so that the list stays
// as short as the tiles however many sub-rectangles come.
bool mark_delivered(ext_record &rec, const vnc_rect &r) {
    if (!rec.delivered.empty() && overlap(r, rec.delivered.back())) return false;
    rec.delivered.push_back(r);
    rec.tile_filled = false;
    return true;
}

// The library's hooks do not say a rectangle's coding; it is the last field of the rectangle's header, which
// the library has just read from its buffer when it opens the rectangle. The header lies whole before
// `bufoutptr`, unless the library ran out of buffered bytes inside it and refilled the buffer from its start:
// then its tail begins the buffer, and when that tail is shorter than the coding field, the header's head is
// what was buffered before, kept by keep_header_head at the points after which the library reads a rectangle
// header next (the end of a rectangle, of a cursor shape; an update's first header is read ahead whole). What
// lies before `bufoutptr` must match the area opened: a header that cannot be found so is no rectangle the
// receiver can place (false). Only a header cut inside its coding field right after a pseudo-rectangle that
// calls no hook of the receiver's (the server's identity, its supported messages and codings, its keyboard
// LEDs) is not found so; the session then ends.
void keep_header_head(rfbClient *cl, ext_record &rec) {
    rec.header_head_len = cl->buffered < sizeof rec.header_head ? cl->buffered : 0;
    std::memcpy(rec.header_head, cl->bufoutptr, rec.header_head_len);
}

bool rect_coding(rfbClient *cl, const ext_record &rec, int x, int y, int w, int h, int32_t *coding) {
    const size_t size = sz_rfbFramebufferUpdateRectHeader, tail = (size_t)(cl->bufoutptr - cl->buf);
    uint8_t header[sz_rfbFramebufferUpdateRectHeader];
    size_t from = 0; // the header's bytes known, from here to its end
    if (tail >= size) {
        std::memcpy(header, cl->bufoutptr - size, size);
    } else if (tail >= 4) {
        from = size - tail;
        std::memcpy(header + from, cl->buf, tail);
    } else if (rec.header_head_len + tail == size) {
        std::memcpy(header, rec.header_head, rec.header_head_len);
        std::memcpy(header + rec.header_head_len, cl->buf, tail);
    } else {
        return false;
    }
    const uint16_t area[4] = {(uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h};
    for (size_t i = from; i < 8; ++i)
        if (header[i] != (uint8_t)(area[i / 2] >> (i % 2 ? 0 : 8))) return false;
    *coding = (int32_t)((uint32_t)header[8] << 24 | (uint32_t)header[9] << 16 | (uint32_t)header[10] << 8 | header[11]);
    return true;
}

// Reads an update's first rectangle header into the library's buffer before the library reads the update, as
// it would read it itself (the same bytes, waiting no longer than it would), so that the header is whole in the
// buffer when the rectangle opens: before it, the library reads only the message header, and nothing of ours
// runs in between to keep the head of a header it splits. Other messages are left to the library.
void read_first_header_ahead(rfbClient *cl) {
    const size_t want = sz_rfbFramebufferUpdateMsg + sz_rfbFramebufferUpdateRectHeader;
    if (cl->tlsSession || cl->buffered >= want) return;
    std::memmove(cl->buf, cl->bufoutptr, cl->buffered);
    cl->bufoutptr = cl->buf;
    while (cl->buffered < want) {
        const auto *m = reinterpret_cast<const uint8_t *>(cl->buf);
        if (cl->buffered >= 1 && m[0] != rfbFramebufferUpdate) return;
        if (cl->buffered >= sz_rfbFramebufferUpdateMsg && (m[2] << 8 | m[3]) == 0) return; // no rectangle
        ssize_t n = read(cl->sock, cl->buf + cl->buffered, RFB_BUF_SIZE - cl->buffered);
        if (n > 0) {
            cl->buffered += (unsigned)n;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            WaitForMessage(cl, VNC_STALL_S * 1000000) <= 0)
            return; // the library meets the same end
    }
}

// The codings the session asks for, in its order of preference, and whether the library's decoder writes pixels
// into the session's frame buffer (Tight's filtered rectangles) rather than handing them to the hooks: from
// every other rectangle, what the hooks did not deliver was never painted, and the frame buffer there holds
// whatever it held. Not asked for: ZRLE and ZYWRLE, whose decoder reads past its palette for tiles of 17 to 127
// colours, and takes uninitialised entries for palette run-length tiles; TRLE, which does the latter; Ultra and
// UltraZip (refuse_ultra_data). A PC that sends any of them anyway is ended before the library decodes it.
struct AskedCoding {
    const char *name; // as the library's encodingsString names it
    int32_t coding;
    bool paints_frame_buffer;
};
// clang-format off
const AskedCoding kAskedCodings[] = {
    // name        coding               paints the frame buffer
    {"tight",      rfbEncodingTight,    true},
    {"copyrect",   rfbEncodingCopyRect, false},
    {"hextile",    rfbEncodingHextile,  false},
    {"zlib",       rfbEncodingZlib,     false},
    {"corre",      rfbEncodingCoRRE,    false},
    {"rre",        rfbEncodingRRE,      false},
    {"raw",        rfbEncodingRaw,      false},
};
// clang-format on

const AskedCoding *asked_coding(int32_t coding) {
    for (const AskedCoding &c : kAskedCodings)
        if (c.coding == coding) return &c;
    return nullptr;
}

// Ends the session at a rectangle it did not ask for, before the library's decoder reads any of it: the socket
// is shut down and what the library had read ahead is dropped, so that the decoder's first read fails.
void refuse_rectangle(rfbClient *cl, bool known, int32_t coding) {
    if (known)
        fprintf(stderr, "presenter's PC sent a rectangle of coding %d, which the box did not ask for: session ended\n",
                (int)coding);
    else
        fprintf(stderr, "presenter's PC sent a rectangle header the box could not read: session ended\n");
    shutdown(cl->sock, SHUT_RDWR);
    cl->buffered = 0;
}

// The first call of a rectangle opens it; a copy announces its source in a second call, which is passed over.
void lock_area(rfbClient *cl, int x, int y, int w, int h) {
    ext_record *rec = record_of(cl);
    if (!rec || rec->rect_open) return;
    int32_t coding = 0;
    bool known = rect_coding(cl, *rec, x, y, w, h, &coding);
    const AskedCoding *asked = known ? asked_coding(coding) : nullptr;
    // The library asks for extended key events itself; announcing them, a server sends an empty rectangle.
    if (!asked && !(known && coding == (int32_t)rfbEncodingQemuExtendedKeyEvent))
        return refuse_rectangle(cl, known, coding);
    rec->paints_frame_buffer = asked && asked->paints_frame_buffer;
    rec->rect_open = true;
    rec->area = vnc_rect{x, y, w, h};
    rec->delivered.clear();
    rec->tile_filled = false;
    if (rec->ext.paint.begin) rec->ext.paint.begin(cl, rec->area);
}

void got_fill(rfbClient *cl, int x, int y, int w, int h, uint32_t colour) {
    ext_record *rec = open_record(cl);
    vnc_rect r{x, y, w, h};
    if (!rec || !clip_to_area(*rec, r)) return;
    unsigned follows = follows_of(*rec, r);
    uint32_t under = rec->tile_pixel;
    if (rec->tile_filled && !rec->delivered.empty() && overlap(r, rec->delivered.back())) { // on its tile
        const vnc_rect &t = rec->delivered.back();
        if (r.x == t.x && !(follows & VNC_LEFT_FOLLOWS)) follows |= VNC_LEFT_OVER;
        if (r.x + r.w == t.x + t.w && !(follows & VNC_RIGHT_FOLLOWS)) follows |= VNC_RIGHT_OVER;
    }
    if (mark_delivered(*rec, r)) {
        rec->tile_filled = true;
        rec->tile_pixel = colour;
    }
    if (rec->ext.paint.fill) rec->ext.paint.fill(cl, r, colour, follows, under);
}

void got_bitmap(rfbClient *cl, const uint8_t *buffer, int x, int y, int w, int h) {
    ext_record *rec = open_record(cl);
    vnc_rect r{x, y, w, h};
    if (!rec || !clip_to_area(*rec, r)) return;
    unsigned follows = follows_of(*rec, r);
    mark_delivered(*rec, r);
    int stride = w * VNC_BYTES_PER_PIXEL;
    const uint8_t *first = buffer + (size_t)(r.y - y) * stride + (size_t)(r.x - x) * VNC_BYTES_PER_PIXEL;
    if (rec->ext.paint.pixels) rec->ext.paint.pixels(cl, r, first, stride, follows);
}

void got_copy(rfbClient *cl, int src_x, int src_y, int w, int h, int dest_x, int dest_y) {
    ext_record *rec = open_record(cl);
    vnc_rect r{dest_x, dest_y, w, h};
    if (!rec || !clip_to_area(*rec, r)) return;
    mark_delivered(*rec, r);
    if (rec->ext.paint.copy) rec->ext.paint.copy(cl, src_x + r.x - dest_x, src_y + r.y - dest_y, r);
}

// The columns beside what is left all arrived: the parts the hooks delivered, or nothing of the rectangle.
void deliver_from_frame_buffer(rfbClient *cl, const ext_record &rec, const vnc_rect &r) {
    size_t stride = (size_t)cl->width * VNC_BYTES_PER_PIXEL;
    rec.ext.paint.pixels(cl, r, cl->frameBuffer + (size_t)r.y * stride + (size_t)r.x * VNC_BYTES_PER_PIXEL,
                         (int)stride, 0);
}

// What the library wrote into the frame buffer itself: the rectangle less what the hooks delivered, found
// band by band between the delivered parts' top and bottom edges. Most rectangles come whole through one
// path or the other and skip the search.
void deliver_the_rest(rfbClient *cl, ext_record &rec) {
    const vnc_rect a = rec.area;
    if (a.w <= 0 || a.h <= 0 || !rec.ext.paint.pixels || !cl->frameBuffer || !rec.paints_frame_buffer) return;
    if (rec.delivered.empty()) return deliver_from_frame_buffer(cl, rec, a);
    uint64_t covered = 0;
    for (const vnc_rect &d : rec.delivered) covered += (uint64_t)d.w * (uint64_t)d.h;
    if (covered >= (uint64_t)a.w * (uint64_t)a.h) return; // tiles or strips that cover it
    rec.bands.assign({a.y, a.y + a.h});
    for (const vnc_rect &d : rec.delivered) {
        rec.bands.push_back(d.y);
        rec.bands.push_back(d.y + d.h);
    }
    std::sort(rec.bands.begin(), rec.bands.end());
    rec.bands.erase(std::unique(rec.bands.begin(), rec.bands.end()), rec.bands.end());
    for (size_t b = 0; b + 1 < rec.bands.size(); ++b) {
        int y0 = rec.bands[b], y1 = rec.bands[b + 1];
        rec.spans.clear();
        for (const vnc_rect &d : rec.delivered)
            if (d.y <= y0 && d.y + d.h >= y1) rec.spans.push_back(d);
        std::sort(rec.spans.begin(), rec.spans.end(), [](const vnc_rect &l, const vnc_rect &r) { return l.x < r.x; });
        int x = a.x;
        for (const vnc_rect &s : rec.spans) {
            if (s.x > x) deliver_from_frame_buffer(cl, rec, vnc_rect{x, y0, s.x - x, y1 - y0});
            x = std::max(x, s.x + s.w);
        }
        if (x < a.x + a.w) deliver_from_frame_buffer(cl, rec, vnc_rect{x, y0, a.x + a.w - x, y1 - y0});
    }
}

void got_rect_done(rfbClient *cl, int, int, int, int) {
    ext_record *rec = record_of(cl);
    if (!rec) return;
    if (rec->rect_open) {
        rec->rect_open = false;
        deliver_the_rest(cl, *rec);
    }
    keep_header_head(cl, *rec); // the next rectangle's header, if one follows
}

// The library hands each JPEG rectangle over undecoded; the buffer is ours to free.
rfbBool got_jpeg(rfbClient *cl, const uint8_t *buffer, int length, int x, int y, int w, int h) {
    vnc_ext *ext = vnc_ext_of(cl);
    ext_record *rec = open_record(cl);
    vnc_rect r{x, y, w, h};
    if (rec && clip_to_area(*rec, r)) mark_delivered(*rec, r);
    if (ext && ext->jpeg_hook) ext->jpeg_hook(cl, x, y, w, h, buffer, length);
    std::free(const_cast<uint8_t *>(buffer));
    return TRUE;
}

rfbBool remembering_malloc_frame_buffer(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    rfbBool ok = rec->malloc_hook(cl);
    rec->frame_buffer = cl->frameBuffer;
    return ok;
}

// Where the box listens for presenters: every IPv4 address unless the environment narrows it (tests keep
// to loopback).
struct in_addr listen_address() {
    struct in_addr address;
    address.s_addr = htonl(INADDR_ANY);
    const char *chosen = getenv("ZELVNC_LISTEN_ADDRESS");
    if (chosen && *chosen && inet_pton(AF_INET, chosen, &address) != 1) address.s_addr = htonl(INADDR_ANY);
    return address;
}

int listen_on(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr = listen_address();
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 5) != 0) {
        perror("listen for the presenter");
        close(fd);
        return -1;
    }
    return fd;
}

// A presenter given by its IP address may only connect from that address.
bool from_expected_peer(const struct sockaddr_in &from, const char *peer, int port) {
    struct in_addr expected;
    if (inet_pton(AF_INET, peer, &expected) != 1) return true;
    if (from.sin_addr.s_addr == expected.s_addr) return true;
    char seen[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, seen, sizeof seen);
    fprintf(stderr, "port %d: connection from %s refused, waiting for %s\n", port, seen, peer);
    return false;
}

double now_s() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits in one-second slices for the presenter's connection on the record's listen port, calling
// zelvnc_callback after each slice; the connection, non-blocking, or -1 (the time is up, or the wake
// descriptor turned readable). The listening socket is the box's own (the library's closes after every
// connection it takes): a stranger turned away leaves it open, and a presenter's connection queued behind
// the stranger's is still taken.
int await_presenter(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    int lfd = rec->listen_fd >= 0 ? rec->listen_fd : listen_on(cl->listenPort);
    rec->listen_fd = -1;
    if (lfd < 0) return -1;
    int conn = -1;
    for (double deadline = now_s() + wait_timeout; conn < 0 && now_s() < deadline;) {
        struct pollfd fds[2] = {{lfd, POLLIN, 0}, {rec->wake_fd, POLLIN, 0}};
        int r = poll(fds, rec->wake_fd >= 0 ? 2 : 1, 1000);
        if (int (*callback)(void) = zelvnc_callback) callback();
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (fds[1].revents) break;
        struct sockaddr_in from {};
        socklen_t len = sizeof from;
        int fd = accept4(lfd, reinterpret_cast<struct sockaddr *>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // Keys and pointer are small messages: out at once, not after the PC's delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (from_expected_peer(from, vnc_ext_of(cl)->peer, cl->listenPort))
            conn = fd;
        else
            close(fd);
    }
    close(lfd);
    return conn;
}

bool asks_to_listen(int *argc, char **argv) {
    for (int i = 0; argc && argv && i < *argc; ++i)
        if (std::strcmp(argv[i], "-listen") == 0) return true;
    return false;
}

// One call's traffic on a session: its write lock held, and its socket shut down should the call outlast
// VNC_STALL_S. The lock is taken first: time spent waiting for another thread's bounded write is not the PC's.
class SessionTraffic {
  public:
    explicit SessionTraffic(rfbClient *cl) : lock_(record_of(cl)->write_mutex), deadline_(cl->sock, VNC_STALL_S) {}

  private:
    MutexLock lock_;
    IoDeadline deadline_;
};

void release(rfbClient *cl) {
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
}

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
    static const std::string asked = [] {
        std::string names;
        for (const AskedCoding &c : kAskedCodings) names += std::string(names.empty() ? "" : " ") + c.name;
        return names;
    }();
    cl->appData.encodingsString = asked.c_str(); // the codings of kAskedCodings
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

// The receiver never draws the PC's cursor, and the library keeps each cursor shape's mask without freeing the
// last one (nor either at the end): a PC sending shapes without end would grow the box's memory.
void drop_cursor_shape(rfbClient *cl, int, int, int, int, int) {
    std::free(cl->rcSource);
    cl->rcSource = nullptr;
    std::free(cl->rcMask);
    cl->rcMask = nullptr;
    if (ext_record *rec = record_of(cl)) keep_header_head(cl, *rec);
}

} // namespace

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
    cl->GotCursorShape = drop_cursor_shape;
    cl->GotJpeg = got_jpeg;
    cl->SoftCursorLockArea = lock_area;
    cl->GotFillRect = got_fill;
    cl->GotBitmap = got_bitmap;
    cl->GotCopyRect = got_copy;
    cl->GotFrameBufferUpdate = got_rect_done;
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

bool vnc_listen(rfbClient *cl) {
    ext_record *rec = record_of(cl);
    if (rec->listen_fd < 0) rec->listen_fd = listen_on(cl->listenPort);
    return rec->listen_fd >= 0;
}

void vnc_wake_on(rfbClient *cl, int fd) { record_of(cl)->wake_fd = fd; }

namespace vncx {

rfbBool rfbInitClient(rfbClient *cl, int *argc, char **argv) {
    if (asks_to_listen(argc, argv)) {
        cl->readTimeout = kReadTimeoutS;
        cl->sock = await_presenter(cl);
        if (cl->sock == RFB_INVALID_SOCKET) {
            release(cl);
            return FALSE;
        }
        cl->listenSpecified = TRUE; // connected: the library only shakes hands
        argc = nullptr;
        argv = nullptr;
    }
    ext_record *rec = record_of(cl);
    rec->malloc_hook = cl->MallocFrameBuffer;
    cl->MallocFrameBuffer = remembering_malloc_frame_buffer;
    bool shaken;
    {
        IoDeadline deadline(cl->sock, VNC_STALL_S);
        shaken = ::rfbInitClient(cl, argc, argv);
    }
    if (!shaken) { // the library has released the record: the added members and the frame buffer go too
        std::free(rec->frame_buffer);
        pthread_mutex_destroy(&rec->write_mutex);
        delete rec;
        return FALSE;
    }
    cl->MallocFrameBuffer = rec->malloc_hook;
    return TRUE;
}

rfbBool HandleRFBServerMessage(rfbClient *cl) {
    vnc_ext *ext = vnc_ext_of(cl);
    if (ext && ext->stop_req) return FALSE;
    SessionTraffic traffic(cl);
    read_first_header_ahead(cl);
    return ::HandleRFBServerMessage(cl);
}

rfbBool SendFramebufferUpdateRequest(rfbClient *cl, int x, int y, int w, int h, rfbBool incremental) {
    SessionTraffic traffic(cl);
    return ::SendFramebufferUpdateRequest(cl, x, y, w, h, incremental);
}

rfbBool SendKeyEvent(rfbClient *cl, uint32_t key, rfbBool down) {
    SessionTraffic traffic(cl);
    return ::SendKeyEvent(cl, key, down);
}

rfbBool SendPointerEvent(rfbClient *cl, int x, int y, int buttonMask) {
    SessionTraffic traffic(cl);
    return ::SendPointerEvent(cl, x, y, buttonMask);
}

} // namespace vncx

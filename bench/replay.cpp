/*
 * Plays a server's bytes into a libvncclient record over a socket pair and measures the CPU time
 * of the thread that handles them. The bytes are either built here, a handshake followed by strips
 * of JPEG, or loaded from a recorded file. replay() works for any record and leaves its release to
 * the caller; receiver_session() wraps it with the receiver's record and hooks and releases
 * everything itself. The display layer is the global jdec, so a BenchBox that is ok() has to exist
 * before receiver_session() runs.
 */
#include "replay.h"

#include "mutex_lock.h"
#include "nd.h"
#include "picture.h"
#include "rfb_encode.h"
#include "vnc_ext.h"
#include "vnc_framebuffer.h"
#include "vnc_update.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

// Counts the calling thread alone, so the writer thread in replay() adds nothing to a measurement.
double thread_cpu_s() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

BenchBox::BenchBox(int w, int h) {
    char root[] = "/tmp/bench_box.XXXXXX";
    if (!mkdtemp(root)) return;
    // Kept as soon as the folder exists, so that the destructor removes it even when nd_init fails
    // below.
    root_ = root;
    setenv("BOX_ROOT", root, 1);
    setenv("WMT_SIM_MEM", (root_ + "/wmt_sim_mem").c_str(), 1);
    unsetenv("WMT_SIM_SCREEN");
    rfbEnableClientLogging = FALSE;
    // Static, so the array stays valid after the constructor should nd_init keep the pointers.
    static char *nd_argv[4] = {const_cast<char *>("bench"), const_cast<char *>("-"), const_cast<char *>("1"),
                               const_cast<char *>("1")};
    if (nd_init(&jdec, 4, nd_argv) != 0) return;
    nd_set_resolution(&jdec, (uint32_t)w, (uint32_t)h);
    nd_set_max_src_dim(&jdec, (uint32_t)w, (uint32_t)h);
    ok_ = true;
}

BenchBox::~BenchBox() {
    if (ok_) nd_exit(&jdec);
    if (root_.empty()) return;
    // The memory file goes first, because rmdir only removes an empty folder.
    unlink((root_ + "/wmt_sim_mem").c_str());
    rmdir(root_.c_str());
}

std::string server_handshake(int w, int h) {
    std::string s = "RFB 003.008\n";
    // The lengths are spelled out here and below because the literals contain zero bytes, at which
    // a plain C string would end.
    s += std::string("\x01\x01\0\0\0\0", 6); // security "None", then its result: OK
    // Big-endian, as RFB wants: 1024 becomes the bytes 4 and 0.
    for (int v : {w, h}) s += std::string{(char)(v >> 8), (char)v};
    s += std::string("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00", 16);
    return s + std::string("\0\0\0\x02pc", 6);
}

std::string update_message(const std::vector<std::string> &rects) {
    std::string m = RfbEncoder::update_header((int)rects.size());
    for (const std::string &r : rects) m += r;
    return m;
}

double replay(const std::string &stream, size_t messages, rfbClient *cl) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    // A thread of its own, since a stream larger than the socket's buffer blocks the writer until
    // the viewer reads. write() may take only part, hence the offset.
    std::thread server([&] {
        for (size_t off = 0; off < stream.size();) {
            ssize_t n = write(fds[1], stream.data() + off, stream.size() - off);
            if (n <= 0) break;
            off += (size_t)n;
        }
        char sink[4096]; // what the viewer sends back is read and dropped
        while (read(fds[1], sink, sizeof sink) > 0) {
        }
    });
    cl->sock = fds[0];
    cl->listenSpecified = TRUE;
    if (!rfbInitClient(cl, nullptr, nullptr)) std::abort(); // releases the record on failure
    // Started after the handshake, so that only message handling is timed.
    double t0 = thread_cpu_s();
    for (size_t i = 0; i < messages; ++i)
        if (!HandleRFBServerMessage(cl)) std::abort();
    double spent = thread_cpu_s() - t0;
    // Gives the server thread's read() an end of file; without it join() would wait for ever.
    // fds[0] is not closed here, as it is still the record's socket.
    shutdown(fds[0], SHUT_RDWR);
    server.join();
    close(fds[1]);
    return spent;
}

double receiver_session(const std::string &stream, size_t messages, int position) {
    rfbClient *cl = vnc_get_client();
    // The hooks have to be in place before replay(), whose rfbInitClient already allocates the
    // frame buffer.
    cl->MallocFrameBuffer = resize;
    show_session_on_video(cl);
    vnc_ext_of(cl)->position = position;
    // Position 4 is the whole screen and so not split; 0 to 3 are.
    vnc_ext_of(cl)->split = position == 4 ? 0 : 1;
    double spent = replay(stream, messages, cl);
    {
        MutexLock lock(decode_mutex);
        // Done under the decode lock and before the frame buffer and the record are freed below.
        forget_own_picture(cl);
    }
    std::free(cl->frameBuffer);
    cl->frameBuffer = nullptr;
    vnc_free_ext(cl);
    rfbClientCleanup(cl);
    return spent;
}

namespace {

constexpr int kStrip = 64, kQuality = 77;

// The tight-coded strips of one generated w x h screen (the last one shorter when h is not a multiple).
std::vector<std::string> screen_strips(int w, int h, int seed) {
    std::vector<uint8_t> rgb = photo_rgb(w, h, seed);
    tjhandle tj = tjInitCompress();
    std::vector<std::string> rects;
    for (int y = 0; y < h; y += kStrip) {
        // A height of 100 gives strips of 64 and 36 lines.
        int strip = std::min(kStrip, h - y);
        // A null buffer makes tjCompress2 allocate one, which tjFree must release after the copy.
        unsigned char *buf = nullptr;
        unsigned long len = 0;
        tjCompress2(tj, &rgb[3 * (size_t)y * w], w, w * 3, strip, TJPF_RGB, &buf, &len, TJSAMP_420, kQuality, 0);
        rects.push_back(RfbEncoder::tight_jpeg(0, y, w, strip, std::vector<uint8_t>(buf, buf + len)));
        tjFree(buf);
    }
    tjDestroy(tj);
    return rects;
}

// Used for both printing and parsing, so the two cannot drift apart.
const char kRecordingFormat[] = "RFB recording: %zu messages, %zu updates\n";
}

std::string recording_header(size_t messages, size_t updates) {
    // The fixed text takes 35 characters and two 20-digit counts 40 more, so the line fits with
    // its terminator.
    char line[96];
    std::snprintf(line, sizeof line, kRecordingFormat, messages, updates);
    return line;
}

bool load_recording(const std::string &path, Recording &out) {
    std::ifstream f(path, std::ios::binary);
    std::string line;
    if (!std::getline(f, line)) return false;
    line += '\n';
    // sscanf is lenient about spaces, leading zeros and trailing text, so the line is rebuilt from
    // the counts and compared: "007 messages" parses as 7 but is refused. Zero updates are refused
    // too, as the benchmark divides by them. The counts in `out` may have changed even when this
    // returns false.
    if (std::sscanf(line.c_str(), kRecordingFormat, &out.messages, &out.updates) != 2 ||
        line != recording_header(out.messages, out.updates) || out.updates == 0)
        return false;
    out.stream.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

Recording generated_session(size_t frames, int w, int h) {
    Recording r;
    r.messages = r.updates = frames;
    r.stream = server_handshake(w, h);
    // Each update is one message, which is why both counts equal `frames`. Frame 8 shows the
    // picture of frame 0 again.
    for (size_t i = 0; i < frames; ++i) r.stream += update_message(screen_strips(w, h, (int)(i % 8)));
    return r;
}

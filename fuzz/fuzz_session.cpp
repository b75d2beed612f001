// libFuzzer target for the session side: what a hostile presenter's PC may send once its handshake is done,
// through the receiver's own session code on the simulated box: the record and hooks of vnc_get_client and
// of a presenter session, the library's message handling as the event loop calls it (vncx::), the
// rectangle placement checks for the layout, the decoder into the display buffers, the end-of-update show,
// and the release of the session. Every access must stay in bounds, and every message must end.
//
// The input: a layout byte (position 0-3 a quarter, 4 the whole screen; bit 7: a full picture is awaited),
// the presenter's screen width and height (two bytes each, folded into 1..2048), then the server's bytes.
//
//   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DSANITIZE=address
//   cmake --build build-fuzz --target fuzz_session
//   build-fuzz/bin/fuzz_session -max_len=65536 fuzz/session_corpus
#include "nd.h"
#include "vnc_bounded_calls.h"
#include "vnc_ext.h"
#include "vnc_listen.h"
#include "vnc_session.h"
#include "vnc_update.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kPrefix = 5;
constexpr int kMaxSide = 2048;

void put16(std::string &s, int v) {
    s += (char)((v >> 8) & 0xFF);
    s += (char)(v & 0xFF);
}

// The server's side of a valid handshake (version 3.8, no security) for a w x h screen of 32-bit pixels.
std::string handshake(int w, int h) {
    std::string s = "RFB 003.008\n";
    s += std::string("\x01\x01\0\0\0\0", 6); // one security type, "None"; its result: OK
    put16(s, w);
    put16(s, h);
    s += std::string("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00", 16);
    s += std::string("\0\0\0\x02pc", 6);
    return s;
}

int side(const uint8_t *p) { return 1 + (p[0] << 8 | p[1]) % kMaxSide; }

// What the receiver wrote back is read and dropped, so that its writes never wait for a reader.
void drain(int fd) {
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

bool set_up_box() {
    char root[] = "/tmp/fuzz_session_box.XXXXXX";
    if (!mkdtemp(root)) return false;
    setenv("BOX_ROOT", root, 1);
    setenv("WMT_SIM_MEM", (std::string(root) + "/wmt_sim_mem").c_str(), 1);
    unsetenv("WMT_SIM_SCREEN");
    signal(SIGPIPE, SIG_IGN); // a write to a closed session fails; it does not end the process
    rfbEnableClientLogging = FALSE;
    static char *nd_argv[4] = {const_cast<char *>("fuzz"), const_cast<char *>("-"), const_cast<char *>("1"),
                               const_cast<char *>("1")};
    if (nd_init(&jdec, 4, nd_argv) != 0) return false;
    nd_set_resolution(&jdec, 1024, 768);
    nd_set_max_src_dim(&jdec, 1024, 768);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = set_up_box();
    if (!ready) std::abort();
    if (size < kPrefix) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return 0;
    // The server's bytes wait in the pair (as much as it takes; the rest is cut off), then its end closes.
    std::string stream = handshake(side(data + 1), side(data + 3));
    stream.append(reinterpret_cast<const char *>(data + kPrefix), size - kPrefix);
    for (size_t off = 0; off < stream.size();) {
        ssize_t n = write(fds[1], stream.data() + off, stream.size() - off);
        if (n <= 0) break;
        off += (size_t)n;
    }
    shutdown(fds[1], SHUT_WR);

    copy_for_smooth = 0;
    copy_prev_frame = 0;
    rfbClient *cl = vnc_get_client();
    set_session_hooks(cl);
    vnc_ext *ext = vnc_ext_of(cl);
    ext->position = data[0] % 5;
    ext->split = ext->position < 4;
    ext->need_full = data[0] >> 7;
    cl->sock = fds[0];
    cl->listenSpecified = TRUE; // connected: the library only shakes hands
    if (vncx::rfbInitClient(cl, nullptr, nullptr)) { // releases the record when it fails
        drain(fds[1]);
        while (vncx::HandleRFBServerMessage(cl)) drain(fds[1]);
        vnc_exit(cl); // closes fds[0]
    }
    close(fds[1]);
    return 0;
}

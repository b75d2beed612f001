// A room's Wi-Fi between a presenter's PC and a receiver, to try by hand: the tests' link emulator
// (tests/support/link_emulator.h) on a port of loopback, relaying to the receiver's listen port, the same link
// both ways. Point the PC's VNC server at LISTEN_PORT instead of the receiver's port. It runs until
// interrupted, then prints what it passed each way.
//
//   link_emulator LISTEN_PORT TARGET_PORT RATE_BPS DELAY_MS [SEGMENT [BURST]]
//     RATE_BPS   bytes per second each way (0: no limit)
//     DELAY_MS   one-way delay in milliseconds
//     SEGMENT    bytes the link takes at a time (default 1448)
//     BURST      aggregates of up to this many bytes, e.g. 65536 as Wi-Fi sends (default: single segments)
#include "link_emulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool number(const char *text, double &out) {
    char *end;
    out = std::strtod(text, &end);
    return *text != '\0' && *end == '\0' && out >= 0;
}

int usage() {
    std::fprintf(stderr, "usage: link_emulator LISTEN_PORT TARGET_PORT RATE_BPS DELAY_MS [SEGMENT [BURST]]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    double v[6] = {0, 0, 0, 0, 1448, 0};
    if (argc < 5 || argc > 7) return usage();
    for (int i = 1; i < argc; ++i)
        if (!number(argv[i], v[i - 1])) return usage();
    if (v[0] < 1 || v[0] > 65535 || v[1] < 1 || v[1] > 65535 || v[4] < 1) return usage();
    LinkShape link;
    link.rate = v[2];
    link.delay_ms = v[3];
    link.segment = (size_t)v[4];
    link.burst = (size_t)v[5];

    // Blocked before the emulator's thread starts, so that only sigwait below takes them.
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);

    LinkEmulator emulator((int)v[1], link, (int)v[0]);
    if (!emulator.ok()) {
        std::fprintf(stderr, "link_emulator: cannot listen on 127.0.0.1:%d\n", (int)v[0]);
        return 1;
    }
    std::printf("link_emulator: 127.0.0.1:%d -> 127.0.0.1:%d, %.0f bytes/s, %.1f ms one way, segments of %zu%s\n",
                emulator.port(), (int)v[1], link.rate, link.delay_ms, link.segment,
                link.burst > link.segment ? (", bursts of up to " + std::to_string(link.burst)).c_str() : "");
    std::fflush(stdout);
    int sig;
    sigwait(&ends, &sig);
    std::printf("link_emulator: %d connections, %llu bytes toward the target, %llu back\n", emulator.connections(),
                (unsigned long long)emulator.forwarded(LinkEmulator::to_box),
                (unsigned long long)emulator.forwarded(LinkEmulator::to_pc));
    return 0;
}

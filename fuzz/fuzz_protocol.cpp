// libFuzzer target for the reader of the daemon's messages: any bytes on the control connection, read
// message after message until the daemon's end closes, must leave every field in bounds.
//
//   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DSANITIZE=address
//   cmake --build build-fuzz --target fuzz_protocol && build-fuzz/bin/fuzz_protocol -max_len=65536
#include "control_socket.h"
#include "presenters.h"
#include "protocol.h"
#include "screen.h"

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setenv("BOX_ROOT", "/tmp/fuzz_protocol_box", 0);
        system("mkdir -p /tmp/fuzz_protocol_box/tmp");
        presenter_table_alloc();
        screen_set(SCREEN_OWN); // osd_enabled 0: no screen to draw
        return true;
    }();
    (void)ready;
    if (size > 65536) return 0; // what fits a socket pair's buffer without a reader
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    if (write(fds[1], data, size) != (ssize_t)size) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    shutdown(fds[1], SHUT_WR);
    connection = fds[0];
    control_closed = 0;
    for (int i = 0; i < 10000 && handle_read_sock() != 1; ++i) {
    }
    connection = 0;
    close(fds[0]);
    close(fds[1]);
    return 0;
}

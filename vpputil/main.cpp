// vpputil: detects the chip, opens the vendor library and handles the command line one option at a time.
#include "vpputil.h"

#include <cstdio>

int main(int argc, char **argv) {
    // Line by line, so that the lines keep their order with those of the shell commands run on the way.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    wm8510_init();
    wm8435_init();
    wm8425_init();
    platform = vpp_check_platform();
    if (!platform) {
        std::fprintf(stderr, "[VPPUT] %s: not support platform\n", "main");
        return -1;
    }
    kbd_init();
    int status = platform->init() != 0 ? -1 : vpp_cmdline_proc(argc, argv);
    platform->exit();
    kbd_close();
    return status;
}

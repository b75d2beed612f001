#include "volume.h"

#include "box_root.h"

#include <cstdio>
#include <unistd.h>

void set_audio_volume(int volume) {
    int c = volume * 64 / 100 + 63; // 0 -> 0x3f, 100 -> 0x7f
    for (const char *reg : {"0x05", "0x07", "0x51", "0x53"}) {
        char command[64];
        snprintf(command, sizeof command, "i2c.v5t 0x1A %s 0x%x &", reg, c);
        box_system(command);
    }
    usleep(500 * 1000);
}

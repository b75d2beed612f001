/*
 * Keeps one volume number from 0 to 100 and carries its changes to the audio codec through shell
 * commands. A volume key changes the number and rewrites four registers. The mute key puts the
 * number aside in the caller's mute_state, sets it to 0 and goes through the mixer and two
 * registers instead; the next mute key, or a volume key given the same mute_state, brings it back.
 */
#include "volume.h"

#include "box_root.h"
#include "oss_audio.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

std::atomic<int> volume{100};

void set_audio_volume(int volume) {
    int c = volume * 64 / 100 + 63; // 0 -> 0x3f, 100 -> 0x7f
    for (const char *reg : {"0x05", "0x07", "0x51", "0x53"}) {
        char command[64];
        snprintf(command, sizeof command, "i2c.v5t 0x1A %s 0x%x &", reg, c);
        box_system(command);
    }
    usleep(500 * 1000);
}

namespace {

// The mute key writes only the output registers, on its own scale, and waits for each write.
void set_output_registers(int volume) {
    int c = volume * 124 / 100;
    for (const char *reg : {"0x51", "0x53"}) {
        char command[64];
        snprintf(command, sizeof command, "i2c.v5t 0x1A %s 0x%02x", reg, c);
        box_system(command);
        usleep(300 * 1000);
    }
}

} // namespace

void toggle_mute(mute_state &mute) {
    if (mute.muted) {
        volume = mute.saved;
        mute.muted = false;
        mute.saved = 0;
    } else {
        mute.saved = volume;
        volume = 0;
        mute.muted = true;
    }
    int mixer = open(box_path("/dev/mixer").c_str(), O_RDWR);
    if (mixer < 0) {
        perror("mixer");
        exit(1);
    }
    int value = volume * 256; // the mixer's second byte only
    mixer_write_volume(mixer, &value);
    close(mixer);
    set_output_registers(volume);
}

void step_volume(int step, mute_state *mute) {
    if (mute && mute->muted) {
        // Stepping starts from the saved volume, not from 0: muted at 40, a +1 step gives 41.
        volume = mute->saved;
        mute->muted = false;
    }
    int v = volume + step;
    volume = v < 0 ? 0 : v > VOLUME_MAX ? VOLUME_MAX : v;
    set_audio_volume(volume);
}

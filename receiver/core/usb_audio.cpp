/*
 * Plays a test sound from USB storage through the sound device. A blocking descriptor replaces the
 * shared non-blocking one for the playback, the file is copied to it block by block, and the
 * non-blocking one is then reopened and its number published again. The calling thread is held up
 * until the copy is over.
 */
#include "usb_audio.h"

#include "box_root.h"
#include "markers.h"
#include "nd.h"
#include "osd_screens.h"
#include "oss_audio.h"
#include "output_change.h"
#include "remote.h"
#include "still_picture.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <string>
#include <unistd.h>

int dev_dsp = -1;

namespace {

const char kFirst[] = "/mnt/sda1/testmusic.wav";
const char kSecond[] = "/mnt/sdb1/testmusic.wav";

// Signed 16-bit little-endian, two channels, 44100 Hz; a refused setting is reported and playback goes on.
void set_up_dsp(int fd) {
    // OSS settings go in the order format, channels, speed, since an earlier one can limit a later
    // one.
    int format = AFMT_S16_LE, channels = 2, speed = 44100;
    if (dsp_set_format(fd, &format) == -1) perror("SNDCTL_DSP_SETFMT");
    if (dsp_set_channels(fd, &channels) == -1) perror("SNDCTL_DSP_CHANNELS");
    if (dsp_set_speed(fd, &speed) == -1) perror("SNDCTL_DSP_SPEED");
    else fprintf(stderr, "Support 44.1 KHz , Actual Speed : %d \n", speed);
}

void play(const char *file) {
    long size = doGetFileSize(file, "r");
    int fd = open(box_path(file).c_str(), O_RDONLY);
    if (fd < 0) perror("/dev/dsp");
    printf("\n tmp %ld file %d\n", size, fd);
    if (fd >= 0) {
        copy_in_blocks(fd, dev_dsp, size);
        // Closed before the caller unmounts, as an open file would keep the volume busy.
        close(fd);
    }
    close(dev_dsp);
    // Back to the descriptor the rest of the box expects: non-blocking, its number in /tmp/dsp_fd.
    dev_dsp = open(box_path("/dev/dsp").c_str(), O_WRONLY | O_NONBLOCK);
    if (dev_dsp < 0) perror("/dev/dsp");
    box_system("echo " + std::to_string(dev_dsp) + " > " DSP_FD_FILE);
}

} // namespace

void copy_in_blocks(int from, int to, long size) {
    char block[SOUND_BLOCK];
    // Counts bytes read, so failing writes cannot prolong the loop: 12000 bytes go as 5000, 5000
    // and 2000. A size of zero or less copies nothing.
    for (long done = 0; done < size;) {
        ssize_t n = read(from, block, sizeof block);
        if (n <= 0) break;
        done += n;
        if (write(to, block, (size_t)n) != n) {
            perror("/dev/dsp");
            fprintf(stderr, "write fail!!!!!\n\n");
        }
    }
}

void play_test_sound_when_ready() {
    bool first = box_exists(kFirst);
    if (!(first || box_exists(kSecond)) || usbaudio_test != 1) return;
    // With the file on both devices, the first one wins.
    const char *file = first ? kFirst : kSecond;
    if (dev_dsp >= 0) close(dev_dsp);
    dev_dsp = open(box_path("/dev/dsp").c_str(), O_WRONLY); // blocking: the whole sound is played
    if (dev_dsp < 0) perror("/dev/dsp");
    printf("\n dev_dsp %d\n", dev_dsp);
    set_up_dsp(dev_dsp);
    if (dev_dsp < 0) show_message_at_origin("Can't find test audio file \"testmusic.wav\", please retry.");
    else play(file);
    // Cleared even when the device did not open, so one request gives one attempt; the remote's
    // power key works again from here.
    usbaudio_test = 0;
    box_system("rm -f " MARKER_AUDIO_TEST);
    _osdinfo.shown = 0;
    draw_osd(&jdec, resolution, OSD_MODE_INFO, &_osdinfo);
    box_system("umount /mnt/sda1/"); // also when the sound came from the second device
}

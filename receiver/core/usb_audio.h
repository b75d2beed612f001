// The USB audio factory test's playback: once the test is on and a test sound sits on a USB storage
// device, the whole file (header included) is played through "/dev/dsp" as 16-bit stereo at 44.1 kHz.
// Runs on the main thread, in the factory-test step of the main loop.
#ifndef USB_AUDIO_H
#define USB_AUDIO_H

#define SOUND_BLOCK 5000 // bytes read and written at a time

// The descriptor of "/dev/dsp", or -1: opened at start-up, opened afresh (blocking) for the test sound and
// once more without blocking after it, closed at shut-down. Main thread only.
extern int dev_dsp;

// Plays the test sound when "/tmp/usbaudiotest" has started the test and the file is there, then ends the
// test: the marker removed, the information screen back and the storage device unmounted.
void play_test_sound_when_ready();

// Copies `size` bytes from `from` to `to` in blocks of SOUND_BLOCK, each block written as it was read. A
// failed write is reported and the copy goes on; the end of the input or a read error stops it.
void copy_in_blocks(int from, int to, long size);

#endif

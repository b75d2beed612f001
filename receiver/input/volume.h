// The audio volume: the codec's volume registers set through the box's I2C tool, the volume keys of the
// remote control and the keyboard, and the remote's mute.
#ifndef VOLUME_H
#define VOLUME_H

#include <atomic>

#define VOLUME_MAX 100

// The audio volume 0-100, 100 at start. Written by the remote-control and the keyboard-and-mouse threads
// (their volume and mute keys, no lock: a step is a read and a write), read at start-up.
extern std::atomic<int> volume;

// Sets the codec's output volume for `volume` 0-100 (registers 0x05, 0x07, 0x51, 0x53 of device 0x1A).
void set_audio_volume(int volume);

// The remote control's mute: the volume it put aside. Owned by the remote-control thread.
struct mute_state {
    bool muted = false;
    int saved = 0;
};

// The mute key: mutes, or brings the saved volume back, through the mixer and the codec's output
// registers (0x51, 0x53). Ends the program with status 1 when "/dev/mixer" cannot be opened.
void toggle_mute(mute_state &mute);

// A volume key: one step (+1 or -1) within 0-100, then the codec set. With `mute` given (the remote), a
// muted volume is brought back first.
void step_volume(int step, mute_state *mute);

#endif

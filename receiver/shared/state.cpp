/*
 * Gives the shared flags their values before any thread runs: the information screen visible, no
 * presenter's picture, full volume.
 */
#include "state.h"

std::atomic<int> resolution{0};
std::atomic<int> first_time{1};
std::atomic<int> screen_inited{0};
std::atomic<int> osd_enabled{1};
std::atomic<int> showvnc{0};
std::atomic<int> full_display{0};
std::atomic<int> disp_userno{0};
std::atomic<int> blackout{0}, broadcastmode{0};
std::atomic<int> USB_B_MODE{0};
std::atomic<int> downloading{0}, updating{0};
std::atomic<int> btntest{0}, vgatest{0}, usbaudio_test{0}, ledtest{0};
std::atomic<int> need_change_resolution{0}, tmp_res{0}, need_reinit_ge{0};
std::atomic<int> forcelogin{0};
std::atomic<int> tmp_osd{1};
std::atomic<int> volume{100};
// Not 0, which is a valid descriptor.
int dev_dsp = -1;

// Initialised statically, so it can be locked without a set-up call.
pthread_mutex_t decode_mutex = PTHREAD_MUTEX_INITIALIZER;

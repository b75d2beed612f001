// The receiver's process-wide state: the flags that start-up, the main loop, the worker threads and the
// command handling share. Each is one whole word, written and read without a lock (std::atomic so that the
// compiler and the sanitizers agree).
#ifndef STATE_H
#define STATE_H

#include <atomic>
#include <pthread.h>

extern std::atomic<int> resolution;             // output code 0-4
extern std::atomic<int> first_time;             // 1: "GETINFO" still to be sent
extern std::atomic<int> screen_inited;          // 1 once the first information reply was handled
extern std::atomic<int> osd_enabled;            // 1: the information screen is the visible screen
extern std::atomic<int> showvnc;                // 1: a presenter's picture is the visible screen
extern std::atomic<int> full_display;           // 1: one presenter full screen
extern std::atomic<int> disp_userno;            // open presenter sessions
extern std::atomic<int> blackout, broadcastmode;
extern std::atomic<int> USB_B_MODE;
extern std::atomic<int> downloading, updating;
extern std::atomic<int> btntest, vgatest, usbaudio_test, ledtest;
extern std::atomic<int> need_change_resolution, tmp_res, need_reinit_ge;
extern std::atomic<int> forcelogin;
extern std::atomic<int> tmp_osd;                // 1: after a kick-all the next list redraws the whole screen
extern std::atomic<int> volume;                 // audio volume 0-100
extern int dev_dsp;                             // descriptor of "/dev/dsp", or -1

// Around everything that touches the video frame buffers and the decoder. Taken before osd_mutex and
// before rw_sock_mutex when two are held.
extern pthread_mutex_t decode_mutex;

#endif

// One-line notices on the graphics plane for what other programs on the box are doing, told through
// marker files under /tmp: a firmware download and upgrade (with progress dots, announced to the daemon)
// and the factory tests (button, LED, USB audio, VGA colours). Both steps run on the main thread, once per
// pass of the main loop, the firmware step first.
#ifndef NOTICES_H
#define NOTICES_H

#include <atomic>
#include <stddef.h>

#define NOTICE_TEXT_LEN 50
#define NOTICE_DOTS_UP_TO 38         // a text longer than this starts again without dots
#define FIRMWARE_IMAGE_DONE 13000000 // bytes of "/tmp/install.img" past which the download is complete

// 1 while the firmware upgrade notice is up: the control socket is not served meanwhile. Main thread.
extern std::atomic<int> updating;

// Appends one progress dot to `text`, or puts `base` back once the text has grown past NOTICE_DOTS_UP_TO
// characters; true when it started again (the caller clears the box under it).
bool progress_dots(char *text, size_t size, const char *base);

void firmware_step();
void factory_test_step();

#endif

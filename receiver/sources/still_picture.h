// Still pictures from files on the video plane (the broadcast picture, USB pictures), and file sizes. All run on
// the main thread; a picture is decoded and shown under decode_mutex, as the sessions' rectangles are.
#ifndef STILL_PICTURE_H
#define STILL_PICTURE_H

#include <atomic>

#define SHOWJPEG_MAX_BYTES (1024 * 1024) // a longer picture file is cut to this

// 0 until the first picture has been handled, then 1 for the life of the process.
extern int notfirsttime;

// 1 while USB picture mode has the video plane: the sessions leave the display buffers alone (looked at
// under decode_mutex, the mode starts by clearing them under it) and no session's end brings the information
// screen back. Written by the main thread at the mode's start and end.
extern std::atomic<int> USB_B_MODE;

// Shows the JPEG file `path` (a box path) at the top left of a display buffer; the first picture of the
// process goes into the current buffer, every later one into the next buffer over a copy of the current
// picture.
void showjpeg(const char *path);

// The size of the file in bytes, or -1; `mode` is the fopen mode.
long doGetFileSize(const char *path, const char *mode);

#endif

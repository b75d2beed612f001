// A USB keyboard or mouse: its thread finds the device, follows it being unplugged and plugged in again,
// tells it from a USB storage device, and serves it. While a presenter is shown full screen with the OSD
// off it drives the presenter's PC; otherwise the mouse works the OSD through the remote's key codes.
#ifndef MOUSE_H
#define MOUSE_H

#include <atomic>
#include <stdint.h>

#define MOUSE_SCAN_MAX 8       // event0-event8 are looked at (event1 and the remote's are passed over)
#define MOUSE_SCAN_RETRIES 5   // further scans before a USB device without input is taken for storage
#define LONG_PRESS_US 500000   // a button held longer than this is a long press
#define POINTER_OFFSET_X 5     // the pointer sent lies this far left of and above the tracked position
#define POINTER_OFFSET_Y 6

// Thread body, started once at start-up; detaches itself and runs for the life of the process.
void *handle_mouse_thread(void *arg);

// The X keysym a keyboard key is sent to the PC as: the presentation keys, 0 for any other code below 128.
uint32_t keysym_of_key(int code);

#endif

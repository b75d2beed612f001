// USB picture mode: numbered JPEG pictures that a writer outside the receiver drops into the box's USB
// volume ("/mnt/disk/cache/": "0usbstart" while a sequence runs, "<n>.jpg" announced by "<n>.0") are shown
// one after the other on the video plane. A watcher thread notices a sequence and asks for the mode with
// "/tmp/usbpic"; the main loop enters the mode, shows the pictures and leaves the mode.
#ifndef USB_MODE_H
#define USB_MODE_H

#define USB_PICS_BEFORE_REMOUNT 30 // pictures shown before the volume is mounted afresh
#define USB_PICTURE_GAP_S 10       // a sequence without a new picture for longer has ended
#define USB_MISSING_DIR_PASSES 100 // passes without the picture directory after which the mode is ended

// The watcher thread: runs detached, looks at the volume once a second and ends itself once it has asked
// for the mode. Started at start-up and again when a mode ends.
void *check_usb_device(void *arg);
// Main thread: starts the watcher unless one is running, so at most one runs whatever made the mode.
void start_usb_watcher();

// The main loop's USB step, on the main thread: the mode's start, its end and one scan of the pictures.
void usb_mode_step();

#endif

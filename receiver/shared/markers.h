// The marker files under /tmp through which the box's programs, the daemon and the receiver's own threads
// steer the receiver. A marker counts as present when stat() on it succeeds (box_exists); the main loop looks
// at most of them once a pass. Who writes each, and who reads it:
#ifndef MARKERS_H
#define MARKERS_H

// Written by the box (or a person) to end the receiver; read by the main loop.
#define MARKER_SHUTDOWN "/tmp/11"
// Made and removed by the remote-control thread's clear key, or by other programs; read by the main loop
// (blackout screen), the output change and a session's end (no information screen under a black one).
#define MARKER_BLACKOUT "/tmp/blackout"
// Written by the box's broadcast receiver, with its picture; read by the main loop.
#define MARKER_BROADCASTING "/tmp/broadcasting"
#define MARKER_BROADCAST_PICTURE "/tmp/bcpic/broadcast_pic.jpg" // removed by the receiver once shown
// Made by the USB watcher thread, removed by the main loop when the mode ends; read by the main loop, the
// broadcast step and a session's end.
#define MARKER_USB_PICTURES "/tmp/usbpic"
#define MARKER_USB_PICTURES_REQUESTED "/tmp/usbpic_req" // made with it, for the box's scripts
// Written by the daemon when it ends every session; read by the list handling and a session's end.
#define MARKER_KICK_ALL "/tmp/kickall"
// Written by the box's video-output test; removed by the receiver when the list empties and by the remote
// control's test keys, which read both.
#define MARKER_VIDEO_OUT "/tmp/vout"
#define MARKER_VIDEO_OUT_TEST "/tmp/vouttest"
// Written by the box's firmware tools; read by the main loop's notices. The receiver removes the download
// marker once the image is complete and then touches the "download done" one on every pass.
#define MARKER_FIRMWARE_DOWNLOAD "/tmp/firmware.dwn"
#define MARKER_FIRMWARE_DOWNLOADED "/tmp/firmware.dwnok"
#define MARKER_FIRMWARE_UPGRADE "/tmp/firmware_upgrade"
#define FIRMWARE_IMAGE "/tmp/install.img"
// Written by the factory-test tools; read by the main loop's test notices and the remote control's keys. The
// receiver removes the audio test's once the sound has played.
#define MARKER_BUTTON_TEST "/tmp/btn_test"
#define MARKER_VGA_TEST "/tmp/vgatest"
#define MARKER_LED_TEST "/tmp/ledon"
#define MARKER_AUDIO_TEST "/tmp/usbaudiotest"
// Written by an engineer: the pointer cursor reloaded from its picture, a test picture shown; read by the
// main loop.
#define MARKER_CURSOR_TEST "/tmp/test"
#define CURSOR_TEST_PICTURE "/tmp/testcur"
#define MARKER_TEST_PICTURE "/tmp/test.jpg"
// Written by the receiver for the box's other programs: the audio device's descriptor, and an empty file
// named after the output resolution in this directory.
#define DSP_FD_FILE "/tmp/dsp_fd"
#define RESOLUTION_MARKER_DIR "/tmp/res/"

#endif

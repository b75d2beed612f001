// The live view's viewers as the box's input devices (sim_live_view.h has the keys). Two modes, switched by
// the switch key from any viewer and shared by all of them:
// - remote (at start): a key press is the remote's button, through a FIFO input device named "rmtctl" at the
//   first free /dev/input/event0-2 of the box root, made when the live view starts, so the receiver finds
//   it as it finds the box's remote;
// - USB: keys and pointer are a USB keyboard and mouse, a FIFO input device named "usb kbmouse" at the
//   first free /dev/input/event2-8 with the box's second USB port telling that something is plugged in;
//   switching to USB plugs it in, switching back unplugs it, as a person would.
#ifndef SIM_LIVE_INPUT_H
#define SIM_LIVE_INPUT_H

#include <rfb/rfb.h>

namespace sim {

// Makes the remote and takes the server's key and pointer events. Called once, before the server runs.
void live_input_start(rfbScreenInfoPtr server);

// A viewer comes and goes (libvncserver's threads): its pointer is followed from its first event on.
void live_input_viewer_new(rfbClientPtr cl);
void live_input_viewer_gone(rfbClientPtr cl);

// Unplugs the USB device and removes the remote (at exit, after the server has stopped).
void live_input_stop();

} // namespace sim

#endif

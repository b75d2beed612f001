// The daemon's commands: the handlers behind message_handlers, and the state they keep.
#ifndef COMMANDS_H
#define COMMANDS_H

#include "osd_screens.h"

// The box's fixed private address, shown as the information screen's second address line.
#define FIXED_IP_TEXT "192.168.100.1"

// Settings of the information reply that no screen draws.
extern int Contrast, Brightness, Saturation, Hue;
extern char tmp_SSID[OSD_SSID_LEN];
extern char Channel[5];
extern char Encryption[20];
extern int admin_mode;
extern char tmp_IP[OSD_TEXT_LEN]; // the address shown when the information screen was last redrawn

#endif

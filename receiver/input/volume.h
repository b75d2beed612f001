// The audio codec's volume, set through the box's I2C tool.
#ifndef VOLUME_H
#define VOLUME_H

// Sets the codec's output volume for `volume` 0-100 (registers 0x05, 0x07, 0x51, 0x53 of device 0x1A).
void set_audio_volume(int volume);

#endif

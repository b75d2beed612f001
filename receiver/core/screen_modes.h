// The blackout and broadcast screens, switched by marker files that other programs on the box create and
// remove ("/tmp/blackout", "/tmp/broadcasting" with its picture "/tmp/bcpic/broadcast_pic.jpg").
// Both steps run on the main thread, once per pass of the main loop, blackout first.
#ifndef SCREEN_MODES_H
#define SCREEN_MODES_H

void blackout_step();
void broadcast_step();

#endif

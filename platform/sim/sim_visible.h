// When frames become visible, for latency benchmarks: with WMT_SIM_VISIBLE=FILE set, each frame handed to
// the VPU (a buffer queued, or a frame shown) appends a line to FILE: the steady clock's milliseconds
// (sim_stamp.h), the CPU milliseconds the simulated decoder, its copy engine and the scaler have taken so far
// (the box's hardware does that work) and, for each place of WMT_SIM_STAMPS ("X,Y,BLOCK;X,Y,BLOCK;...", in the frame's pixels), the
// stamp read there, or -1. A quarter written in place shows as its update ends, when the receiver queues the
// buffer again.
#ifndef SIM_VISIBLE_H
#define SIM_VISIBLE_H

#include "wmt_types.h"

namespace sim {

// Any thread, right after the VPU was handed `fb`.
void note_vpu_frame(const vpp_fb_t &fb);

} // namespace sim

#endif

// The output code and its changes: an output code received during USB picture mode waits
// (need_change_resolution, tmp_res) until a screen of the box's own is drawn, and is applied then; the marker
// file of the output resolution.
//
// All of it runs on the main thread, which alone writes these flags; the other threads read `resolution` to
// draw and to place things on the output.
#ifndef OUTPUT_CHANGE_H
#define OUTPUT_CHANGE_H

#include <atomic>

extern std::atomic<int> resolution;             // the output code 0-4 (resolution.h)
extern std::atomic<int> need_change_resolution; // 1 while an output code waits to be applied
extern std::atomic<int> need_reinit_ge;         // 1 while a waiting change creates the graphics layer anew

// An output code received during USB picture mode: taken as the output code at once, and kept to be applied
// to the graphics layer and the output by apply_waiting_output.
void output_change_waits(int code);

// Moves the graphics layer and the output to tmp_res; `reinit_line` is printed when the graphics layer is
// created anew (leaving 1400 x 1050, a DirectFB mode of its own).
void apply_waiting_output(const char *reinit_line);

// Makes sure the empty marker "/tmp/res/<w>x<h>" of the current output resolution exists (the box's other
// programs read it).
void check_res_file();

#endif

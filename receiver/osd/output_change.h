// Output changes: an output code received during USB picture mode waits (need_change_resolution, tmp_res)
// until a screen of the box's own is drawn, and is applied then; the marker file of the output resolution.
#ifndef OUTPUT_CHANGE_H
#define OUTPUT_CHANGE_H

// Moves the graphics layer and the output to tmp_res; `reinit_line` is printed when the graphics layer is
// created anew (leaving 1400 x 1050, a DirectFB mode of its own).
void apply_waiting_output(const char *reinit_line);

// Makes sure the empty marker "/tmp/res/<w>x<h>" of the current output resolution exists (the box's other
// programs read it).
void check_res_file();

#endif

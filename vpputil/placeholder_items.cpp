// Placeholders of the test-menu items that are not built yet: the pattern loader, the GOVRH, GOVW, VPU
// and scaler module tests, "test all", and the wm8435 picture-in-picture, TV display and de-interlace
// tests. They keep their places in the menus, whose numbering the engineers know, and return at once.
// Each is replaced by its real test; this file goes when the last one is.
#include "vpputil.h"

int wm8510_load_pattern(void) { return 0; }
int wm8510_test_govrh(void) { return 0; }
int wm8510_test_govw(void) { return 0; }
int wm8510_test_vpu(void) { return 0; }
int wm8510_test_scl(void) { return 0; }
int wm8510_test_all(void) { return 0; }
int wm8435_test_pip(void) { return 0; }
int wm8435_test_disp(void) { return 0; }
int wm8435_test_deinterlace(void) { return 0; }
int wm8425_test_all(void) { return 0; }

/*
 * Keeps a received output code until it can be applied, then moves graphics layer and display to
 * it in one go. Because `resolution` changes as soon as the code arrives, threads that read it may
 * lay things out for the new size while the output still has the old one.
 */
#include "output_change.h"

#include "box_root.h"
#include "markers.h"
#include "nd.h"
#include "osd_screens.h"
#include "resolution.h"
#include "wmtapi.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

std::atomic<int> resolution{0};
std::atomic<int> need_change_resolution{0};
std::atomic<int> need_reinit_ge{0};

namespace {

std::atomic<int> tmp_res{0}; // the code that waits, while need_change_resolution is 1

} // namespace

void output_change_waits(int code) {
    tmp_res = code;
    need_change_resolution = 1;
    resolution = code;
}

void apply_waiting_output(const char *reinit_line) {
    int w = 0, h = 0;
    wmt_jdec_get_resolution(&jdec, &w, &h);
    printf(" \n cur_resol_w %d cur_resol_h %d\n", w, h);
    // Decided from the output as it stands now, before change_resolution alters it: leaving 1400 x
    // 1050 for code 1 sets the flag, and the display layer is then given 1024 x 768.
    if (own_mode_output(w, h)) need_reinit_ge = 1;
    int code = tmp_res;
    change_resolution(&jdec, code, need_reinit_ge);
    if (need_reinit_ge == 1) {
        printf("%s", reinit_line);
        output_size size;
        if (resolution_size(code, &size)) {
            nd_set_resolution(&jdec, size.w, size.h);
            nd_set_max_src_dim(&jdec, size.w, size.h);
            resolution = code;
        }
        need_reinit_ge = 0;
    }
    // Lowered only after the change has been made.
    need_change_resolution = 0;
    resolution = code;
}

void check_res_file() {
    int w = 0, h = 0;
    wmt_jdec_get_resolution(&jdec, &w, &h);
    char name[32];
    snprintf(name, sizeof name, "%dx%d", w, h);
    std::string path = box_path(std::string(RESOLUTION_MARKER_DIR) + name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return;
    printf("Cannot find resolution file!!! Open a new one.");
    FILE *f = fopen(path.c_str(), "w");
    if (f) fclose(f);
}

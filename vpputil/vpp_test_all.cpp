// "test all": the unit tests of the pipeline one after the other, each under its banner. The wm8425 runs
// a shorter sequence: it has no GOVRH item, and neither the plug nor the clamping test.
#include "vpputil.h"

#include <cstddef>
#include <cstdio>

namespace {

#define VPP_ALL_LINE "==============================================" // 46 signs: frame of the sequence

// A step of the sequence: its banner lines, then its test.
struct vpp_all_step {
    const char *banner[3]; // up to three lines, null after the last
    int (*test)(void);
};

// The engineer pulls the connector and puts it back; the kernel reports both.
int plug_test(void) {
    std::puts(" Please plug out video connecter (VGA/DVI)");
    std::puts(" -- The kernel will show disconnect message");
    kbd_getch();
    std::puts(" Please plug in video connecter (VGA/DVI)");
    std::puts(" -- The kernel will show connect message");
    kbd_getch();
    return 0;
}

const vpp_all_step kVideoMode = {{" ========== VIDEO MODE TEST ========== "}, wm8510_test_video_mode};
const vpp_all_step kBlank = {
    {" ========== VIDEO OUT BLANK TEST ========== ", " -- The output will be disabled in blank on"},
    wm8510_test_blank};
const vpp_all_step kPlug = {{" ========== VIDEO OUT PLUG TEST ========== "}, plug_test};
const vpp_all_step kGovrh = {{" ========== GOVRH COLOR FORMAT TEST ========== "}, wm8510_test_govr_col_format};
const vpp_all_step kFrameRate = {{" ========== GOVW FRAME RATE TEST ========== "}, wm8510_test_govw_framerate};
const vpp_all_step kClamping = {{" ========== GOVW CLAMPING TEST ========== "}, wm8510_test_govw_clamping};
const vpp_all_step kVpuScale = {{" ========== VPU VIEW SCLAE TEST ========== "}, wm8510_test_vpu_scale};
const vpp_all_step kVpuPos = {{" ========== VPU VIEW POS TEST ========== "}, wm8510_test_vpu_pos};
const vpp_all_step kSclScale = {{" ========== SCL SCALE TEST ========== "}, wm8510_test_scl_scale};

const vpp_all_step kWm8510All[] = {kVideoMode, kBlank,   kPlug,   kGovrh,   kFrameRate,
                                   kClamping,  kVpuScale, kVpuPos, kSclScale};
const vpp_all_step kWm8425All[] = {kVideoMode, kBlank, kFrameRate, kVpuScale, kVpuPos, kSclScale};
static_assert(sizeof kWm8425All / sizeof kWm8425All[0] == 6, "the wm8425 runs six tests");

template <size_t N> int run_all(const vpp_all_step (&steps)[N]) {
    std::puts(VPP_ALL_LINE);
    std::puts(" VPP Unit Test ");
    std::puts(VPP_ALL_LINE);
    for (const vpp_all_step &s : steps) {
        for (const char *line : s.banner)
            if (line) std::puts(line);
        s.test();
    }
    std::puts(VPP_ALL_LINE);
    std::puts(" VPP Unit Test Complete");
    std::puts(VPP_ALL_LINE);
    return 0;
}

} // namespace

int wm8510_test_all(void) { return run_all(kWm8510All); }

int wm8425_test_all(void) { return run_all(kWm8425All); }

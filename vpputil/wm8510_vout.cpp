// The "video out" test-menu item: enable, blank, DAC sense, brightness and contrast on every recorded
// output, in the order the library reported them, with a key after each step.
#include "vpputil.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>

namespace {

struct vpp_vout_test {
    const char *name;
    int (*func)(void);
};

const vpp_vout_test kVoutTests[] = {
    {"enable", wm8510_test_enable},         {"blank", wm8510_test_blank},       {"dac sense", wm8510_test_dac_sense},
    {"brightness", wm8510_test_brightness}, {"contrast", wm8510_test_contrast},
};
constexpr int kVoutTestCount = sizeof kVoutTests / sizeof kVoutTests[0];

// The VGA output, the only one whose connector is sensed.
constexpr int kVoutVga = 7;

const char *name_of(int vo) { return vo >= 0 && vo < VOUT_MAX ? vout_name[vo] : "?"; }

// A step of the enable and blank tests: "vout NAME WHAT", the call, then a key.
struct vpp_vout_step {
    const char *what;
    int (*call)(int vo, int on);
    int on;
};

const vpp_vout_step kEnableSteps[] = {
    {"enable", wmt_vpp_vout_enable_mode, 1}, {"disable", wmt_vpp_vout_enable_mode, 0}, {"enable", wmt_vpp_vout_enable_mode, 1}};
const vpp_vout_step kBlankSteps[] = {{"blank(1)", wmt_vpp_vout_set_blank, 1}, {"blank(0)", wmt_vpp_vout_set_blank, 0}};

template <size_t N> int step_test(const char *routine, const char *heading, const vpp_vout_step (&steps)[N]) {
    std::printf("[VPPUT] %s: test %s\n", routine, heading);
    for (int i = 0; i < vout_cnt; ++i) {
        for (const vpp_vout_step &s : steps) {
            std::printf("[VPPUT] %s: vout %s %s\n", routine, name_of(vout_info[i].num), s.what);
            s.call(vout_info[i].num, s.on);
            kbd_getch();
        }
    }
    return 0;
}

void plug_out_and_in(const char *routine) {
    std::printf("[VPPUT] %s: please plug out connector\n", routine);
    kbd_getch();
    std::printf("[VPPUT] %s: please plug in connector\n", routine);
    kbd_getch();
}

// A level that reads back what was written: brightness or contrast.
struct vpp_level {
    const char *word;
    int (*get)(int vo, int *value);
    int (*set)(int vo, int value);
};

// Writes 50, 0 and 100 and reads each back (only 50 is checked), then puts the value from before back.
int level_test(const char *routine, const vpp_level &level) {
    std::printf("[VPPUT] %s: test %s\n", routine, level.word);
    for (int i = 0; i < vout_cnt; ++i) {
        int vo = vout_info[i].num;
        int saved = 0;
        level.get(vo, &saved);
        for (int wr : {50, 0, 100}) {
            level.set(vo, wr);
            int rd = 0;
            level.get(vo, &rd);
            if (wr == 50 && rd != wr)
                std::fprintf(stderr, "[VPPUT] %s: *E* %s test wr %d,rd %d\n", routine, level.word, wr, rd);
            std::printf("[VPPUT] %s: %s wr %d,rd %d\n", routine, level.word, wr, rd);
            kbd_getch();
        }
        level.set(vo, saved);
    }
    return 0;
}

} // namespace

int wm8510_test_vout(void) {
    std::puts(VPP_LINE);
    std::puts(" 0 - quit");
    for (int i = 0; i < kVoutTestCount; ++i) std::printf(" %d - %s\n", i + 1, kVoutTests[i].name);
    std::puts(VPP_LINE);
    int n = kbd_getnum(0, kVoutTestCount + 1, 5);
    if (n >= 1 && n <= kVoutTestCount) kVoutTests[n - 1].func();
    return 0;
}

// Ends with every output switched on.
int wm8510_test_enable(void) { return step_test(__func__, "enable", kEnableSteps); }

int wm8510_test_blank(void) { return step_test(__func__, "blank", kBlankSteps); }

int wm8510_test_dac_sense(void) {
    std::printf("[VPPUT] %s: test dac sense\n", __func__);
    for (int i = 0; i < vout_cnt; ++i) {
        if (vout_info[i].num != kVoutVga) continue;
        std::printf("[VPPUT] %s: --------------------\n", __func__);
        std::printf("[VPPUT] %s: disable %s DAC sense\n", __func__, vout_info[i].name);
        wmt_vpp_vout_DAC_sense_enable(kVoutVga, 0);
        plug_out_and_in(__func__);
        std::printf("[VPPUT] %s: enable %s DAC sense\n", __func__, vout_info[i].name);
        wmt_vpp_vout_DAC_sense_enable(kVoutVga, 1);
        plug_out_and_in(__func__);
    }
    return 0;
}

int wm8510_test_brightness(void) {
    return level_test(__func__, {"brightness", wmt_vpp_vout_get_brightness, wmt_vpp_vout_set_brightness});
}

int wm8510_test_contrast(void) {
    return level_test(__func__, {"contrast", wmt_vpp_vout_get_contrast, wmt_vpp_vout_set_contrast});
}

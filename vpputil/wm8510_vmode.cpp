// Video modes: the mode table, the output names, switching an output and the display resolution, and the
// "video mode" test-menu item.
#include "vpputil.h"

#include "fb_screen.h"

#include <cstdio>
#include <cstring>

// Rows of equal size and rate follow each other: a lookup by size and rate takes the first.
const vpp_vmode_t wm8510_vmode_table[] = {
    // resx  resy fps  pixclk     name                      vout_mask
    {640, 480, 60, 25175000, "640x480p@60 DMT", 7},
    {640, 480, 60, 23750000, "640x480@60 CVT", 0},
    {640, 480, 75, 31500000, "640x480@75 DMT", 3},
    {640, 480, 75, 30750000, "640x480@75 CVT", 0},
    {720, 480, 60, 13514000, "720x480i@60 CEA861", 16},
    {720, 480, 60, 27027060, "720x480p@60 CEA861", 4},
    {720, 576, 50, 13514000, "720x576i@50 CEA861", 16},
    {720, 576, 50, 27000000, "720x576p@50 CEA861", 4},
    {800, 480, 60, 29500000, "800x480@60 CVT", 0},
    {800, 480, 75, 38500000, "800x480@75 CVT", 0},
    {800, 600, 60, 40000000, "800x600@60 DMT", 3},
    {800, 600, 60, 38250000, "800x600@60 CVT", 0},
    {800, 600, 75, 49500000, "800x600@75 DMT", 3},
    {800, 600, 75, 49000000, "800x600@75 CVT", 0},
    {1024, 768, 60, 65000000, "1024x768@60 DMT", 3},
    {1024, 768, 60, 63500000, "1024x768@60 CVT", 0},
    {1024, 768, 75, 78750000, "1024x768@75 DMT", 3},
    {1024, 768, 75, 82000000, "1024x768@75 CVT", 0},
    {1152, 864, 60, 81750000, "1152x864@60 CVT", 3},
    {1152, 864, 75, 108000000, "1152x864@75 DMT", 3},
    {1152, 864, 75, 104000000, "1152x864@75 CVT", 0},
    {1280, 720, 50, 74250050, "1280x720p@50 CEA861", 4},
    {1280, 720, 60, 74500000, "1280x720@60 CVT", 3},
    {1280, 720, 60, 74250060, "1280x720p@60 CEA861", 4},
    {1280, 720, 75, 95750000, "1280x720@75 CVT", 1},
    {1280, 768, 60, 79500000, "1280x768@60 DMT/CVT", 3},
    {1280, 768, 75, 102250000, "1280x768@75 DMT/CVT", 1},
    {1280, 800, 60, 83500000, "1280x800@60 DMT/CVT", 3},
    {1280, 800, 75, 106500000, "1280x800@75 DMT/CVT", 3},
    {1280, 960, 60, 108000000, "1280x960@60 DMT", 3},
    {1280, 960, 60, 101250000, "1280x960@60 CVT", 0},
    {1280, 960, 75, 130000000, "1280x960@75 CVT", 1},
    {1280, 1024, 60, 108000000, "1280x1024@60 DMT", 3},
    {1280, 1024, 60, 109000000, "1280x1024@60 CVT", 0},
    {1280, 1024, 75, 135000000, "1280x1024@75 DMT", 3},
    {1280, 1024, 75, 138750000, "1280x1024@75 CVT", 0},
    {1400, 1050, 60, 121750000, "1400x1050@60 DMT/CVT", 3},
    {1400, 1050, 60, 101000000, "1400x1050@60+R DMT/CVT", 0},
    {1440, 480, 60, 27000000, "1440x480i@60 CEA861", 0},
    {1440, 480, 60, 54054000, "1440x480p@60 CEA861", 4},
    {1440, 576, 50, 27000000, "1440x576i@50 CEA861", 0},
    {1440, 900, 60, 106500000, "1440x900@60 DMT/CVT", 3},
    {1440, 900, 75, 136750000, "1440x900@75 DMT/CVT", 3},
    {1600, 1200, 60, 162000000, "1600x1200@60+R DMT/CVT", 0},
    {1600, 1200, 75, 202500000, "1600x1200@75DMT/CVT", 0},
    {1920, 1080, 25, 74250025, "1920x1080p@25 CEA861", 0},
    {1920, 1080, 30, 74250030, "1920x1080p@30 CEA861", 0},
    {1920, 1080, 50, 74250050, "1920x1080i@50 CEA861", 16},
    {1920, 1080, 60, 74250060, "1920x1080i@60 CEA861", 16},
    {0, 0, 0, 0, "Table end", 0},
};
static_assert(sizeof wm8510_vmode_table / sizeof wm8510_vmode_table[0] == 50, "49 modes and the end row");

const char *const vout_name[VOUT_MAX] = {"SD_ANALOG", "SD_DIGITAL", "LCD", "DVI", "HDMI", "DVO2HDMI", "DVO", "VGA"};

namespace {

#define VPP_MENU_LINE "-----------------"                            // 17 dashes: frame of the output menus
#define VPP_MODE_LINE "=========================================" // 41 signs: frame of the mode list

// A sub-menu entry with what choosing it sets.
struct vpp_menu_entry {
    const char *text;
    int op1;
    int op2;
    int vclass; // output class of the mode list that follows
};

struct vpp_menu_t {
    const char *title;
    const vpp_menu_entry *entries;
    int count;
    int max; // the highest number the menu reads; above `count` it leaves the item
};

template <int N> constexpr vpp_menu_t menu(const char *title, const vpp_menu_entry (&entries)[N], int max = N) {
    return vpp_menu_t{title, entries, N, max};
}

// The output menu. Customer switches no output and lists every mode.
enum class vpp_vout_kind { mode_list, lcd, tv };
struct vpp_vout_choice {
    const char *text;
    const char *vout; // output name, null for Customer
    vpp_vout_kind kind;
    const vpp_menu_t *options; // sub-menu choosing the output option (mode-list outputs), null for none
    int vclass;                // output class when there is no sub-menu
    const char *heading;       // shown when chosen, null for none
};

constexpr vpp_menu_entry kDviEntries[] = {{"12 bit", 6, 0, VPP_VOUT_CLASS_DVI}, {"24 bit", 6, 1, VPP_VOUT_CLASS_DVI}};
constexpr vpp_menu_entry kHdmiEntries[] = {
    {"RGB 12 bit", 6, 0, VPP_VOUT_CLASS_HDMI},         {"RGB 24 bit", 6, 1, VPP_VOUT_CLASS_HDMI},
    {"YUV444 12 bit", 3, 0, VPP_VOUT_CLASS_HDMI},      {"YUV444 24 bit", 3, 1, VPP_VOUT_CLASS_HDMI},
    {"YUV422 24 bit", 1, 1, VPP_VOUT_CLASS_HDMI},      {"YUV422 24 bit(EmbSync)", 2, 1, VPP_VOUT_CLASS_HDMI_EMBSYNC},
};
constexpr vpp_menu_entry kLcdEntries[] = {
    {"OEM", 0, 0, 0}, {"Chilin LW070AT9003", 1, 0, 0}, {"Innolux AT070TN83", 2, 0, 0}, {"AUO A080SN01", 3, 0, 0}};
constexpr vpp_menu_entry kTvSystemEntries[] = {{"NTSC", 0, 0, 0}, {"PAL", 3, 0, 0}};
constexpr vpp_menu_entry kTvConnectorEntries[] = {{"YCbCr", 0, 0, 0}, {"SCART", 0, 1, 0}, {"YPbPr", 0, 2, 0},
                                                  {"VGA", 0, 3, 0},   {"SVideo", 0, 4, 0}, {"CVBS", 0, 5, 0}};
constexpr vpp_menu_entry kExtTvConnectorEntries[] = {{"YCbCr", 0, 0, 0}, {"SVideo", 0, 4, 0}, {"CVBS", 0, 5, 0}};

constexpr vpp_menu_t kDviMenu = menu("Please select mode", kDviEntries, 10);
constexpr vpp_menu_t kHdmiMenu = menu("Please select HDMI mode", kHdmiEntries, 10);
constexpr vpp_menu_t kLcdMenu = menu("Please select LCD mode", kLcdEntries);
constexpr vpp_menu_t kTvSystemMenu = menu("Please select TV system", kTvSystemEntries);
constexpr vpp_menu_t kTvConnectorMenu = menu("Please select TV connector", kTvConnectorEntries);
constexpr vpp_menu_t kExtTvConnectorMenu = menu("Please select TV connector", kExtTvConnectorEntries);

constexpr vpp_vout_choice kVoutChoices[] = {
    {"VGA", "VGA", vpp_vout_kind::mode_list, nullptr, VPP_VOUT_CLASS_VGA, nullptr},
    {"DVI", "DVI", vpp_vout_kind::mode_list, &kDviMenu, 0, nullptr},
    {"HDMI", "DVO2HDMI", vpp_vout_kind::mode_list, &kHdmiMenu, 0, nullptr},
    {"LCD", "LCD", vpp_vout_kind::lcd, &kLcdMenu, 0, nullptr},
    {"Customer", nullptr, vpp_vout_kind::mode_list, nullptr, 0, " --- All video mode --- "},
    {"TV", "SD_ANALOG", vpp_vout_kind::tv, &kTvConnectorMenu, 0, nullptr},
    {"External TV", "SD_DIGITAL", vpp_vout_kind::tv, &kExtTvConnectorMenu, 0, nullptr},
};
constexpr int kVoutChoiceCount = sizeof kVoutChoices / sizeof kVoutChoices[0];

// What this run of the item chose last. A picture size comes from a mode or a TV system; a rate only from
// a mode (0: none chosen yet).
struct vpp_last_choice {
    int resx = 0, resy = 0; // 0: no size chosen yet
    int fps = 0;
};

// Prints a menu in the output menus' frame (title, dash line, "0 - Quit", the rows numbered from 1, dash
// line) and reads a number up to `max`: the chosen row, or null when the user quits or names no row.
template <typename Row> const Row *choose_row(const char *title, const Row *rows, int count, int max) {
    std::puts(title);
    std::puts(VPP_MENU_LINE);
    std::puts("0 - Quit");
    for (int i = 0; i < count; ++i) std::printf("%d - %s\n", i + 1, rows[i].text);
    std::puts(VPP_MENU_LINE);
    int n = kbd_getnum(0, max, 5);
    return n >= 1 && n <= count ? &rows[n - 1] : nullptr;
}

const vpp_menu_entry *choose(const vpp_menu_t &m) { return choose_row(m.title, m.entries, m.count, m.max); }

const vpp_vout_choice *choose_output() {
    return choose_row("Please select video output", kVoutChoices, kVoutChoiceCount, kVoutChoiceCount);
}

// The first three steps of a mode switch: the output takes its option while it is off.
void switch_output(int vo, vout_option_t *option) {
    wmt_vpp_vout_enable_mode(vo, 0);
    wmt_vpp_vout_set_option(vo, option);
    wmt_vpp_vout_enable_mode(vo, 1);
}

bool listed(const vpp_vmode_t &mode, int vclass) { return (mode.vout_mask & vclass) == vclass; }

// The mode list of an output class, until the user quits it; each chosen mode is applied and a pattern
// can be put on it.
void mode_list(int vclass, vpp_last_choice &last) {
    for (;;) {
        std::puts("Please input test mode");
        std::puts(VPP_MODE_LINE);
        std::puts("0-Quit");
        int count = 0;
        for (const vpp_vmode_t *m = wm8510_vmode_table; m->pixclk; ++m)
            if (listed(*m, vclass)) std::printf("%02d : %s\n", ++count, m->name);
        std::puts(VPP_MODE_LINE);
        int n = kbd_getnum(0, count, 5);
        if (n <= 0 || n > count) return;
        const vpp_vmode_t *mode = wm8510_vmode_table;
        for (int seen = 0;; ++mode)
            if (listed(*mode, vclass) && ++seen == n) break;
        std::printf("%dx%d@%d\n", mode->resx, mode->resy, mode->fps);
        vpp_apply_screen(mode->resx, mode->resy, mode->pixclk, mode->fps);
        last = vpp_last_choice{mode->resx, mode->resy, mode->fps};
        wm8510_load_pattern();
    }
}

// The option of a TV output: its system (which gives the picture size) and its connector. False when the
// user leaves the item.
bool choose_tv(const vpp_vout_choice &out, vout_option_t &option, int &resx, int &resy, int &system_fps) {
    const vpp_menu_entry *system = choose(kTvSystemMenu);
    if (!system) return false;
    bool pal = system->op1 == 3;
    option.op1 = system->op1;
    resx = 720;
    resy = pal ? 576 : 480;
    system_fps = pal ? 50 : 60;
    const vpp_menu_entry *connector = choose(*out.options);
    if (!connector) return false;
    option.op2 = connector->op2;
    return true;
}

} // namespace

int wm8510_get_vout_num(const char *name) {
    for (const vout_info_t &info : vout_info) {
        if (std::strncmp(info.name, name, VOUT_NAME_LEN) == 0) {
            std::printf("[VPPUT] %s: no %d:%s\n", __func__, info.num, name);
            return info.num;
        }
    }
    return VOUT_MAX;
}

const vpp_vmode_t *wm8510_get_vmode(int resx, int resy, int fps) {
    for (const vpp_vmode_t *m = wm8510_vmode_table; m->pixclk; ++m)
        if (m->resx == resx && m->resy == resy && m->fps == fps) return m;
    return nullptr;
}

void vpp_apply_screen(int resx, int resy, long long pixclk, int fps) {
    struct fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    fb_get_vscreeninfo(fd_vpp, &var);
    std::printf("set %d x %d \n", (int)var.xres, (int)var.yres);
    var.xres = (uint32_t)resx;
    var.yres = (uint32_t)resy;
    if (pixclk >= 0) var.pixclock = (uint32_t)pixclk;
    var.activate = FB_ACTIVATE_FORCE;
    fb_put_vscreeninfo(fd_vpp, &var);
    std::printf(" %d x %d @ %d\n", (int)var.xres, (int)var.yres, fps);
}

void wm8510_set_video_mode(int vo, vout_option_t *option, const vpp_vmode_t *mode) {
    switch_output(vo, option);
    struct fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    fb_get_vscreeninfo(fd_vpp, &var);
    if (mode) {
        var.xres = (uint32_t)mode->resx;
        var.yres = (uint32_t)mode->resy;
        var.pixclock = (uint32_t)mode->pixclk;
    }
    var.activate = FB_ACTIVATE_FORCE;
    fb_put_vscreeninfo(fd_vpp, &var);
    std::printf("%dx%d,pixel clk %d\n", (int)var.xres, (int)var.yres, (int)var.pixclock);
}

// LCD and TV outputs get a picture size right away; the others go on to the mode list. An LCD takes the
// size last chosen in this run of the item, or keeps the current one when none was chosen; a TV takes its
// system's. The rate shown is that of the last mode chosen here; before any, a TV shows its system's rate
// and an LCD 0.
int wm8510_test_video_mode(void) {
    vpp_last_choice last;
    for (;;) {
        const vpp_vout_choice *out = choose_output();
        if (!out) return 0;
        if (out->heading) std::puts(out->heading);
        int vo = out->vout ? wm8510_get_vout_num(out->vout) : VOUT_MAX;
        vout_option_t option{0, 0};
        int vclass = out->vclass;
        int resx = last.resx, resy = last.resy, fps = last.fps;

        switch (out->kind) {
        case vpp_vout_kind::mode_list:
            if (out->options) {
                const vpp_menu_entry *e = choose(*out->options);
                if (!e) return 0;
                option = vout_option_t{e->op1, e->op2};
                vclass = e->vclass;
            }
            break;
        case vpp_vout_kind::lcd: {
            const vpp_menu_entry *e = choose(*out->options);
            if (!e) return 0;
            std::puts("Please input bit per pixel");
            option = vout_option_t{e->op1, kbd_getnum(1, 32, 5)};
            break;
        }
        case vpp_vout_kind::tv: {
            if (vo == VOUT_MAX) {
                std::fputs("*E* no support", stderr);
                return 0;
            }
            int system_fps;
            if (!choose_tv(*out, option, resx, resy, system_fps)) return 0;
            if (!last.fps) fps = system_fps;
            last.resx = resx;
            last.resy = resy;
            break;
        }
        }

        if (out->vout) switch_output(vo, &option);
        if (out->kind == vpp_vout_kind::mode_list) {
            mode_list(vclass, last);
            continue;
        }
        if (!resx) {
            struct fb_var_screeninfo var;
            std::memset(&var, 0, sizeof var);
            fb_get_vscreeninfo(fd_vpp, &var);
            resx = (int)var.xres;
            resy = (int)var.yres;
        }
        vpp_apply_screen(resx, resy, -1, fps);
    }
}

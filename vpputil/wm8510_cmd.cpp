// Direct commands: the handlers of the options that take an argument. Each makes one setting at once,
// prints what it asked for and returns to the command line. An argument of fields separated by ":" must
// have the fields its command names, each in range, and nothing more; anything else is refused with a
// message, and nothing is changed.
#include "vpputil.h"

#include "box_root.h"
#include "pwm_dev.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kMaxFields = 11;
// An I2C device has 256 registers: a dump shows at most all of them (plus the 16 bytes that complete the
// last line), whatever count is asked for.
constexpr uint32_t kI2cDumpMax = 0x100;
constexpr int kI2cDumpLine = 16;

// One field of an argument: 'c' one character, 'd' a decimal int, 'x' "0x" and up to 32 bits of hexadecimal.
bool parse_field(char kind, const char *&p, long long &value) {
    if (kind == 'c') {
        if (*p == '\0') return false;
        value = (unsigned char)*p++;
        return true;
    }
    int base = 10;
    long long lo = INT32_MIN, hi = INT32_MAX;
    if (kind == 'x') {
        if (std::strncmp(p, "0x", 2) != 0 || !std::isxdigit((unsigned char)p[2])) return false;
        p += 2;
        base = 16;
        lo = 0;
        hi = UINT32_MAX;
    } else if (!std::isdigit((unsigned char)*p) && !((*p == '-' || *p == '+') && std::isdigit((unsigned char)p[1]))) {
        return false;
    }
    char *end;
    errno = 0;
    value = std::strtoll(p, &end, base);
    if (errno == ERANGE || value < lo || value > hi) return false;
    p = end;
    return true;
}

// Splits `arg` into the fields that `kinds` names, separated by ":": at least `min` of them and nothing
// after the last but a line end. Returns the number of fields read, or -1 after saying what was expected.
int parse_fields(const char *routine, const char *arg, const char *kinds, int min, const char *form,
                 long long *out) {
    const char *p = arg;
    int n = 0;
    for (; kinds[n]; ++n) {
        if (n > 0 && *p == '\0' && n >= min) break;
        if (n > 0 && *p++ != ':') {
            n = -1;
            break;
        }
        if (!parse_field(kinds[n], p, out[n])) {
            n = -1;
            break;
        }
    }
    while (n >= 0 && std::isspace((unsigned char)*p)) ++p;
    if (n >= 0 && *p == '\0') return n;
    std::fprintf(stderr, "[VPPUT] %s: *E* argument \"%s\" is not %s\n", routine, arg, form);
    return -1;
}

// A single decimal number.
bool parse_number(const char *routine, const char *arg, int &value) {
    long long v;
    if (parse_fields(routine, arg, "d", 1, "a decimal number", &v) < 0) return false;
    value = (int)v;
    return true;
}

void print_view(const char *what, const vpp_view_t &v) {
    std::printf("%s: pos(%d,%d),off(%d,%d),src(%d,%d),vir(%d,%d),vis(%d,%d)\n", what, (int)v.pos_x, (int)v.pos_y,
                (int)v.off_x, (int)v.off_y, (int)v.src_width, (int)v.src_height, (int)v.vir_width,
                (int)v.vir_height, (int)v.vis_width, (int)v.vis_height);
}

void print_ratio(char axis, int vir, int vis) {
    if (vir <= 0 || vis <= 0) return;
    int g = get_gcd(vir, vis);
    std::printf("%c %d->%d (%d/%d)\n", axis, vir, vis, vis / g, vir / g);
}

// Registers of the module-enable command.
struct vpp_enable_reg {
    char letter;
    uint32_t addr;
    uint32_t base; // the value written is base plus the enable bit
};
const vpp_enable_reg kEnableRegs[] = {
    {'v', 0xd805030c, 0x0},   // VPU
    {'w', 0xd8050ca0, 0x100}, // GOVW
    {'r', 0xd8050900, 0x0},   // GOVRH
};

void i2c_dump(uint32_t addr, uint32_t index, uint32_t count) {
    uint8_t bytes[kI2cDumpMax + kI2cDumpLine] = {};
    for (uint32_t k = 0; k < count + kI2cDumpLine; ++k) wmt_vpp_get_i2c_byte((int)addr, (int)(index + k), &bytes[k]);
    for (uint32_t off = 0; off < count; off += kI2cDumpLine) {
        const uint8_t *b = bytes + off;
        std::printf("0x%02x : %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n", off,
                    b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                    b[15]);
    }
}

} // namespace

// Both numbers positive. Repeated subtraction, each run of subtractions of the smaller number taken at once.
int get_gcd(int a, int b) {
    while (a != b && a > 0 && b > 0) {
        if (a > b)
            a = (a - 1) % b + 1;
        else
            b = (b - 1) % a + 1;
    }
    return a;
}

// The second word of the timing record is left 0.
int wm8510_cmd_timing(void) {
    long long f[9];
    if (parse_fields(__func__, optarg, "ddddddddd", 9, "pixclk:hsync:hbp:hpixel:hfp:vsync:vbp:vpixel:vfp", f) < 0)
        return -1;
    vpp_timing_t t{};
    t.pixclk = (uint32_t)f[0];
    t.hsync = (uint32_t)f[1];
    t.hbp = (uint32_t)f[2];
    t.hpixel = (uint32_t)f[3];
    t.hfp = (uint32_t)f[4];
    t.vsync = (uint32_t)f[5];
    t.vbp = (uint32_t)f[6];
    t.vpixel = (uint32_t)f[7];
    t.vfp = (uint32_t)f[8];
    std::printf("set timing pixclk %d,H (sync %d,bp %d,pixel %d,fp %d),V (sync %d,bp %d,pixel %d,fp %d)\n", (int)f[0],
                (int)f[1], (int)f[2], (int)f[3], (int)f[4], (int)f[5], (int)f[6], (int)f[7], (int)f[8]);
    wmt_vpp_set_timing(VPP_MOD_GOVRH, &t);
    return 0;
}

int wm8510_cmd_framerate(void) {
    int fps;
    if (!parse_number(__func__, optarg, fps)) return -1;
    wmt_vpp_set_framerate(VPP_MOD_GOVW, fps);
    return 0;
}

// Enabling passes the DVO settings 0, 0, 6, 1, 0, 0 after the flag; disabling passes zeros.
int wm8510_cmd_dvi(void) {
    int on;
    if (!parse_number(__func__, optarg, on)) return -1;
    vpp_dvo_t dvo{};
    if (on) dvo = vpp_dvo_t{1, {0, 0, 6, 1, 0, 0}};
    wmt_vpp_govr_set_dvo(&dvo);
    return 0;
}

int wm8510_cmd_i2c(void) {
    long long f[4];
    if (parse_fields(__func__, optarg, "cxxx", 4, "r/w/d:0xaddr:0xindex:0xvalue", f) < 0) return -1;
    char op = (char)f[0];
    uint32_t addr = (uint32_t)f[1], index = (uint32_t)f[2], value = (uint32_t)f[3];
    if (op == 'd' && value > kI2cDumpMax) {
        std::fprintf(stderr, "[VPPUT] %s: *E* dump count 0x%x is more than a device's 0x%x registers\n", __func__,
                     value, kI2cDumpMax);
        return -1;
    }
    const char *rw = op == 'w' ? "write" : "read";
    std::printf("[IN] %s (addr 0x%x) 0x%x=0x%x\n", rw, addr, index, value);
    if (op == 'r') {
        uint8_t byte = 0;
        wmt_vpp_get_i2c_byte((int)addr, (int)index, &byte);
        value = byte;
    } else if (op == 'w') {
        wmt_vpp_set_i2c_byte((int)addr, (int)index, (uint8_t)(value & 0xff));
    } else if (op == 'd') {
        i2c_dump(addr, index, value);
    }
    std::printf("%s (addr 0x%x) 0x%x=0x%x\n", rw, addr, index, value);
    return 0;
}

int wm8510_cmd_vout(void) {
    long long f[3];
    if (parse_fields(__func__, optarg, "ddd", 3, "resx:resy:fps", f) < 0) return -1;
    int resx = (int)f[0], resy = (int)f[1], fps = (int)f[2];
    std::printf("set vo %dx%d@%d\n", resx, resy, fps);
    const vpp_vmode_t *mode = wm8510_get_vmode(resx, resy, fps);
    if (!mode) {
        wmt_vpp_vout_set_resolution(resx, resy, fps);
        return 0;
    }
    vpp_apply_screen(resx, resy, mode->pixclk, fps);
    return 0;
}

// v, w and r write their module's enable register with the box's register tool; g, which has no
// register, shows or hides the graphics layer on the GOVW mixer.
int wm8510_cmd_enable(void) {
    long long f[2];
    if (parse_fields(__func__, optarg, "cd", 2, "module:1/0", f) < 0) return -1;
    char letter = (char)f[0];
    uint32_t on = f[1] != 0;
    for (const vpp_enable_reg &r : kEnableRegs) {
        if (r.letter != letter) continue;
        char command[64];
        std::snprintf(command, sizeof command, "mu s 0x%x 0x%x", r.addr, r.base + on);
        box_system(command);
        return 0;
    }
    if (letter == 'g') wmt_vpp_govw_set_ge_visible((int)on);
    return 0;
}

int wm8510_cmd_win(void) {
    char op = optarg[0];
    if (op == '\0') {
        std::fprintf(stderr, "[VPPUT] %s: *E* argument \"\" is not r, w:... or f:...\n", __func__);
        return -1;
    }
    vpp_view_t view;
    wmt_vpp_vpu_get_view(&view);
    print_view("current view", view);
    long long f[kMaxFields];
    if (op == 'w') {
        if (parse_fields(__func__, optarg, "cdddd", 5, "w:posx:posy:resx:resy", f) < 0) return -1;
        view.pos_x = (uint32_t)f[1];
        view.pos_y = (uint32_t)f[2];
        view.vis_width = (uint32_t)f[3];
        view.vis_height = (uint32_t)f[4];
    } else if (op == 'f') {
        if (parse_fields(__func__, optarg, "cdddddddddd", 11,
                         "f:posx:posy:offx:offy:srcx:srcy:virx:viry:visx:visy", f) < 0)
            return -1;
        view = vpp_view_t{(uint32_t)f[5], (uint32_t)f[6], (uint32_t)f[7], (uint32_t)f[8], (uint32_t)f[9],
                          (uint32_t)f[10], (uint32_t)f[1], (uint32_t)f[2], (uint32_t)f[3], (uint32_t)f[4]};
    } else {
        return 0;
    }
    wmt_vpp_vpu_set_view(&view);
    print_view("set view", view);
    if (op == 'f') {
        print_ratio('X', (int)view.vir_width, (int)view.vis_width);
        print_ratio('Y', (int)view.vir_height, (int)view.vis_height);
    }
    return 0;
}

int wm8510_cmd_connect(void) {
    long long f[6] = {};
    if (parse_fields(__func__, optarg, "dddddd", 3, "type:op1:op2[:resx:resy:fps]", f) < 0) return -1;
    int type = (int)f[0], resx = (int)f[3], resy = (int)f[4], fps = (int)f[5];
    vout_option_t option{(int)f[1], (int)f[2]};
    std::printf("%d,%d,%d,%d,%d,%d\n", type, option.op1, option.op2, resx, resy, fps);
    if (type < 0 || type >= VOUT_MAX) return 0;
    // A TV output's picture follows its system, whatever size was named.
    if (type == 0 || type == 1) {
        bool ntsc = option.op1 == 0;
        resx = 720;
        resy = ntsc ? 480 : 576;
        fps = ntsc ? 60 : 50;
    }
    const vpp_vmode_t *mode = nullptr;
    if (resx) {
        mode = wm8510_get_vmode(resx, resy, fps);
        if (!mode) mode = wm8510_get_vmode(640, 480, 60);
    }
    wm8510_set_video_mode(type, &option, mode);
    return 0;
}

// The device node is made first (its failure when the node exists does not matter); then each request
// in turn, stopping at the first that fails.
int wm8510_cmd_pwm(void) {
    long long f[3];
    if (parse_fields(__func__, optarg, "ddd", 3, "no:freq:level", f) < 0) return -1;
    int no = (int)f[0], freq = (int)f[1], level = (int)f[2];
    std::printf("pwm%d,freq %d,level %d\n", no, freq, level);
    box_system("mknod /dev/pwm c 239 0");
    int fd = open(box_path("/dev/pwm").c_str(), O_RDWR | O_CLOEXEC);

    struct vpp_pwm_step {
        const char *request;
        int (*call)(int fd, pwm_arg_t *arg);
        int value;        // written by a set request
        const char *shown; // what a get request read, printed as "get %s %d"; null for a set request
    };
    const vpp_pwm_step steps[] = {
        {"PWMIOSET_FREQ", pwm_set_freq, freq, nullptr},
        {"PWMIOGET_FREQ", pwm_get_freq, 0, "freq"},
        {"PWMIOSET_LEVEL", pwm_set_level, level, nullptr},
        {"PWMIOGET_LEVEL", pwm_get_level, 0, "level"},
    };
    int status = 0;
    for (const vpp_pwm_step &s : steps) {
        pwm_arg_t arg{no, s.value};
        if (fd < 0 || s.call(fd, &arg) != 0) {
            std::fprintf(stderr, "*E* %s\n", s.request);
            status = -1;
            break;
        }
        if (s.shown) std::printf("get %s %d\n", s.shown, arg.value);
    }
    if (fd >= 0) close(fd);
    return status;
}

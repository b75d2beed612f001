// The utility's frame: chip slots and detection, the command line, the help screen, the test menu with
// its set-up and tear-down, and the list of video outputs.
#include "vpputil.h"

#include "box_root.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Starts zeroed, and a null name marks a free slot; slots that no chip takes are passed over by
// the detection.
vpp_platform_info_t vpp_platform_info_array[VPP_PLATFORM_SLOTS];
// Has to be set before vpp_cmdline_proc, vpp_help or vpp_test runs, as they use it without a
// check; main leaves early when no chip is found.
vpp_platform_info_t *platform;
int mfd = -1;
void *mb_vpu;
int vpp_path_bk;
// Only the first vout_cnt rows are valid. A row's index is not the output's number, which is in
// its num field, because unnamed outputs are left out.
vout_info_t vout_info[VOUT_MAX];
int vout_cnt;

namespace {

constexpr size_t kProcVersionMax = 512; // what the detection reads of /proc/version

// The VPU working buffer of the test menu: four planes of a 1920 x 1080 picture, page-rounded.
constexpr uint32_t kVpuPlaneBytes = ((1920u * 1080u) & ~0xFFFu) + 4096u;
// One plane for Y and three for C, as wm8510_test_proc divides them: 4 * 2076672 = 8306688 bytes.
constexpr uint32_t kVpuPlanes = 4;
// 1920 * 1080 = 2073600 is cut down to the page boundary 2072576, and one page of 4096 is added.
static_assert(kVpuPlaneBytes == 0x1FB000, "a plane is 2076672 bytes");

bool registered(const vpp_platform_info_t &p) { return p.name != nullptr; }

// The chip named in /proc/version, searched slot by slot, so that the slot order decides and not the
// position of a name in the text.
vpp_platform_info_t *platform_from_proc_version() {
    // The extra zeroed byte ends the text for the %s of the failure message, even when the buffer
    // is filled. If the file does not open, len stays 0 and no name matches.
    char text[kProcVersionMax + 1] = {};
    size_t len = 0;
    int fd = open(box_path("/proc/version").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n;
        while (len < kProcVersionMax && (n = read(fd, text + len, kProcVersionMax - len)) > 0) len += (size_t)n;
        close(fd);
    }
    for (vpp_platform_info_t &p : vpp_platform_info_array) {
        // registered comes first because strlen must not see the null name of a free slot.
        if (registered(p) && memmem(text, len, p.name, std::strlen(p.name))) {
            std::printf("[VPPUT] %s: platform type : %s\n", "vpp_check_platform", p.name);
            return &p;
        }
    }
    std::fprintf(stderr, "[VPPUT] %s: Not support platform : %s\n", "vpp_check_platform", text);
    return nullptr;
}

// The low 16 bits are ignored: 0x84350102 becomes 0x84350000 and matches the wm8435.
vpp_platform_info_t *platform_from_capability(uint32_t word) {
    for (vpp_platform_info_t &p : vpp_platform_info_array)
        if (registered(p) && (word & 0xFFFF0000u) == p.chip_id) return &p;
    std::fprintf(stderr, "[VPPUT] %s: Not support platform : 0x%x\n", "vpp_check_platform", word);
    return nullptr;
}

void print_option(const struct option &option, const vpp_func_t &func) {
    std::printf("    --%s(-%c) : %s\n", option.name, option.val, func.help);
}

} // namespace

// Sets the index only; the slot counts as registered once the caller fills in a name. Null is
// returned for a slot outside the array.
vpp_platform_info_t *vpp_platform_register(int slot) {
    if (slot < 0 || slot >= VPP_PLATFORM_SLOTS) return nullptr;
    vpp_platform_info_array[slot].index = slot;
    return &vpp_platform_info_array[slot];
}

// The chips must be registered before this runs. The library is opened just for the question and
// closed again, as main opens it later through the record found. /proc/version is consulted only
// when the capability call fails, not when it reports an unknown chip.
vpp_platform_info_t *vpp_check_platform(void) {
    vpp_cap_t cap;
    wmt_vpp_init();
    vpp_platform_info_t *found = wmt_vpp_get_capability(&cap) == 0 ? platform_from_capability(cap.chip_id)
                                                                    : platform_from_proc_version();
    wmt_vpp_exit();
    return found;
}

int vpp_cmdline_proc(int argc, char **argv) {
    // Built from the chip's own table, so short and long options cannot differ; the wm8510 gets
    // "htia:d:f:c:v:w:e:o:p:".
    std::string shortopts;
    for (const struct option *o = platform->options; o->name; ++o) {
        shortopts += (char)o->val;
        if (o->has_arg == required_argument) shortopts += ':';
    }
    int c;
    // Options take effect in the order given, each handler running before the next call replaces
    // optarg. An unknown option yields '?', which matches no row, and the loop goes on.
    while ((c = getopt_long(argc, argv, shortopts.c_str(), platform->options, nullptr)) != -1) {
        if (c == 'h') {
            vpp_help();
            continue;
        }
        if (c == 't') {
            vpp_test();
            continue;
        }
        for (int i = 0; platform->options[i].name; ++i)
            if (platform->options[i].val == c && platform->funcs[i].func) platform->funcs[i].func();
    }
    return 0;
}

void vpp_help(void) {
    std::puts(VPP_LINE "\n NAME\n    vpputil - description about application\n\n SYNOPSIS\n"
                       "    vpputil [OPTION] ...\n\n OPTION");
    for (int i = 0; platform->options[i].name; ++i) print_option(platform->options[i], platform->funcs[i]);
    std::puts(" EXAMPLE");
    std::puts("    vpputil --help");
    for (int i = 0; platform->options[i].name; ++i)
        if (platform->funcs[i].example) print_option(platform->options[i], platform->funcs[i]);
    std::puts(VPP_LINE);
}

void vpp_test(void) {
    platform->test_proc(1);
    int count = 0;
    while (platform->test_items[count].name) ++count;
    for (;;) {
        std::puts(VPP_LINE);
        std::puts(" 0 - Quit");
        for (int i = 0; i < count; ++i) std::printf(" %d - %s\n", i + 1, platform->test_items[i].name);
        std::puts(VPP_LINE);
        // Only 0 leaves the menu; a result outside 0 to count runs nothing and shows the menu
        // again.
        int n = kbd_getnum(0, count, 5);
        if (n == 0) break;
        if (n > 0 && n <= count) platform->test_items[n - 1].func();
    }
    platform->test_proc(0);
}

// Around the test menu: the video plane shown over nothing, the outputs listed, and a 1920 x 1080 YUV422H
// working frame behind the VPU that the items draw into. The tear-down gives back only what the set-up got
// and puts the planes' visibility back as it was.
int wm8510_test_proc(int enter) {
    if (!enter) {
        // The block goes back before its driver is closed, since the free needs mfd. Resetting
        // both globals keeps a second tear-down from releasing anything twice.
        if (mb_vpu) wmt_mb_free(mfd, mb_vpu);
        mb_vpu = nullptr;
        if (mfd >= 0) wmt_mb_exit(mfd);
        mfd = -1;
        wmt_vpp_govw_set_ge_visible((vpp_path_bk & VPP_VISIBLE_GE) ? 1 : 0);
        wmt_vpp_govw_set_vpu_visible((vpp_path_bk & VPP_VISIBLE_VPU) ? 1 : 0);
        return 0;
    }
    // Must be read before the next two calls change it, or the tear-down would restore the test
    // menu's setting.
    vpp_path_bk = wmt_vpp_govw_get_visible();
    wmt_vpp_govw_set_ge_visible(0);
    wmt_vpp_govw_set_vpu_visible(1);
    wm8510_get_vout_info();

    mfd = wmt_mb_init();
    // Failing here or at the allocation leaves the planes switched and, in the second case, mfd
    // open; the tear-down puts both right.
    if (mfd < 0) {
        std::fprintf(stderr, "open MB driver fail. %d\n", mfd);
        return -1;
    }
    vpp_fb_t govw;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &govw);
    mb_vpu = wmt_mb_alloc(mfd, kVpuPlanes * kVpuPlaneBytes);
    if (!mb_vpu) {
        std::fputs("allocate mb buffer fail.\n", stderr);
        return -1;
    }
    uint32_t phys = wmt_mb_user2phys(mfd, mb_vpu);

    vpp_fb_t fb;
    // Starting from the VPU's current record keeps the values of the fields not set below. The
    // picture size comes from the GOVW, while the buffer stays 1920 x 1080.
    wmt_vpp_vpu_get_fbinfo(&fb);
    fb.y_phys = phys;
    fb.c_phys = phys + kVpuPlaneBytes;
    fb.y_size = kVpuPlaneBytes;
    fb.c_size = 3 * kVpuPlaneBytes;
    fb.img_width = govw.img_width;
    fb.img_height = govw.img_height;
    fb.fb_width = 1920;
    fb.fb_height = 1080;
    fb.color_format = VDO_COL_FMT_YUV422H;
    fb.crop_x = 0;
    fb.crop_y = 0;
    wmt_vpp_set_fbinfo(VPP_MOD_VPU, &fb);
    return 0;
}

int wm8510_get_vout_info(void) {
    vout_cnt = 0;
    std::memset(vout_info, 0, sizeof vout_info);
    vout_info_t info;
    for (int num = 0;; ++num) {
        std::memset(&info, 0, sizeof info);
        info.num = num;
        // The library's first non-zero answer ends the list. An output with an empty name is
        // skipped without ending it, so later numbers are still found.
        if (wmt_vpp_vout_get_info(&info) != 0) break;
        // Forces an end to the name before it is tested and printed as a string.
        info.name[VOUT_NAME_LEN - 1] = '\0';
        if (info.name[0] == '\0') continue;
        std::printf("[VPPUT] %s: vo no %d, opt 0x%x, name %s\n", __func__, info.num, (unsigned)info.option,
                    info.name);
        // Outputs beyond VOUT_MAX are still printed, but not kept.
        if (vout_cnt < VOUT_MAX) vout_info[vout_cnt++] = info;
    }
    return 0;
}

int wm8510_cmd_info(void) {
    vpp_cap_t cap;
    wmt_vpp_get_capability(&cap);
    wm8510_get_vout_info();
    return 0;
}

// The three chips: their option, handler and test-menu tables and their platform records. The handlers
// are shared; each chip lists the options and items in its own order, which is also the order of its help
// screen and of its test menu.
#include "vpputil.h"

#include <cstddef>

namespace {

// An option with its handler: each chip's getopt table and handler table are built from one list of these
// rows, so that the two tables cannot disagree on the order.
struct vpp_option_row {
    // Its val is what getopt_long returns for the long and the short form alike, as flag is null
    // in the rows below. It must be unique within a chip's list, because the dispatcher runs the
    // handler of each row whose val matches.
    struct option option;
    vpp_func_t func;
};

// Help and test carry no handler: vpp_cmdline_proc acts on 'h' and 't' before it looks into the
// handler table.
constexpr vpp_option_row kHelp{{"help", no_argument, nullptr, 'h'}, {nullptr, "show help", 0}};
constexpr vpp_option_row kTest{{"test", no_argument, nullptr, 't'}, {nullptr, "test item", 0}};
constexpr vpp_option_row kInfo{{"info", no_argument, nullptr, 'i'}, {wm8510_cmd_info, "show chip capability", 0}};
// With required_argument the text reaches the handler through getopt's optarg, and the dispatcher
// puts a colon after the letter in the short option string.
constexpr vpp_option_row kAdj{
    {"adj", required_argument, nullptr, 'a'},
    {wm8510_cmd_timing, "adjust timing (pixclk:hsync:hbp:hpixel:hfp:vsync:vbp:bpixel:vfp)", 0}};
constexpr vpp_option_row kDvi{{"dvi", required_argument, nullptr, 'd'}, {wm8510_cmd_dvi, "dvi enable/disable", 0}};
constexpr vpp_option_row kFps{{"fps", required_argument, nullptr, 'f'}, {wm8510_cmd_framerate, "govw fps", 0}};
// The letter is 'c' because info already has 'i'; for the same reason connect below takes 'o'.
constexpr vpp_option_row kI2c{{"i2c", required_argument, nullptr, 'c'},
                              {wm8510_cmd_i2c, "rw i2c (r/w:addr:index:value)", 0}};
constexpr vpp_option_row kVo{{"vo", required_argument, nullptr, 'v'}, {wm8510_cmd_vout, "video out (resx:resy:fps)", 0}};
constexpr vpp_option_row kWin{{"win", required_argument, nullptr, 'w'},
                              {wm8510_cmd_win, "video window (r/w:posx:posy:resx:resy)", 0}};
// This row and the next share name, letter and handler and differ only in the help text, which
// adds 'g' to the modules. A chip lists one of them; with both, a single -e would run the handler
// twice.
constexpr vpp_option_row kEnableVwr{{"enable", required_argument, nullptr, 'e'},
                                    {wm8510_cmd_enable, "module enable (v/w/r:1/0)", 0}};
constexpr vpp_option_row kEnableVgwr{{"enable", required_argument, nullptr, 'e'},
                                     {wm8510_cmd_enable, "module enable (v/g/w/r:1/0)", 0}};
// The help text ends with its own line break and print_option adds another, so an empty line
// follows it on the help screen.
constexpr vpp_option_row kConnect{
    {"connect", required_argument, nullptr, 'o'},
    {wm8510_cmd_connect,
     "video connect (type:op1:op2[:resx:resy:fps]) \n"
     "\t sda -- 0:op1(0-NTSC,3-PAL):op2(0-YCbCr,1-SCART,2-YPbPr,4-SVideo,5-CVBS)\n"
     "\t sdd -- 1:op1(0-NTSC,3-PAL):op2(0-YCbCr,4-SVideo,5-CVBS)\n"
     "\t lcd -- 2:op1(0-OEM,1-Chilin,2-Innolux,3-AUO):0\n"
     "\t dvi -- 3:op1(6-ARGB):op2(0-12bit,1-24bit)\n"
     "\t dvo2hdmi -- 5:op1(1-422,3-444,6-ARGB):op2(0-12bit,1-24bit)\n"
     "\t vga -- 7:0:0\n",
     0}};
constexpr vpp_option_row kPwm{{"pwm", required_argument, nullptr, 'p'}, {wm8510_cmd_pwm, "set pwm (no:freq:level)", 0}};

// The order shows only on the help screen, as handlers are found by letter. Here test comes before
// info; the other two chips have them the other way round.
const vpp_option_row wm8510_option_rows[] = {kHelp, kTest, kInfo,   kAdj,       kDvi,     kFps,
                                             kI2c,  kVo,   kWin,    kEnableVwr, kConnect, kPwm};
const vpp_option_row wm8435_option_rows[] = {kHelp, kInfo, kTest,   kAdj,        kDvi,     kFps,
                                             kI2c,  kVo,   kWin,    kEnableVgwr, kConnect, kPwm};
const vpp_option_row wm8425_option_rows[] = {kHelp, kInfo, kTest,       kAdj,     kFps, kI2c,
                                             kVo,   kWin,  kEnableVgwr, kConnect, kPwm};
// These counts are repeated as template arguments in the wm*_init functions below. An option added
// to a list needs both numbers raised, or the build stops.
static_assert(sizeof wm8510_option_rows / sizeof wm8510_option_rows[0] == 12, "wm8510 has 12 options");
static_assert(sizeof wm8435_option_rows / sizeof wm8435_option_rows[0] == 12, "wm8435 has 12 options");
static_assert(sizeof wm8425_option_rows / sizeof wm8425_option_rows[0] == 11, "wm8425 has no dvi option");

// A chip's getopt table (ended by a null name) and handler table, filled from its rows when it registers.
template <size_t N> struct vpp_option_tables {
    // One entry more than there are rows: it stays zeroed and its null name ends the table for
    // getopt_long and for the loops of the frame. funcs has no such end and is walked by the names
    // in options.
    struct option options[N + 1];
    vpp_func_t funcs[N];

    // The reference parameter accepts an array of exactly N rows. For N = 11 the loop fills
    // entries 0 to 10 and options[11] keeps the zeros of its initialiser.
    explicit vpp_option_tables(const vpp_option_row (&rows)[N]) : options{}, funcs{} {
        for (size_t i = 0; i < N; ++i) {
            options[i] = rows[i].option;
            funcs[i] = rows[i].func;
        }
    }
};

// The number typed in the menu is an item's place in its chip's list plus one, so inserting an
// item renumbers those after it.
constexpr vpp_test_item_t kLoadPattern{"load pattern", wm8510_load_pattern};
constexpr vpp_test_item_t kVideoMode{"video mode", wm8510_test_video_mode};
constexpr vpp_test_item_t kVideoOut{"video out", wm8510_test_vout};
constexpr vpp_test_item_t kGovrh{"govrh module", wm8510_test_govrh};
constexpr vpp_test_item_t kGovw{"govw module", wm8510_test_govw};
constexpr vpp_test_item_t kVpu{"vpu module", wm8510_test_vpu};
constexpr vpp_test_item_t kScl{"scl module", wm8510_test_scl};
// vpp_test counts items up to this null name, so each list has to end with it.
constexpr vpp_test_item_t kTestEnd{nullptr, nullptr};

const vpp_test_item_t wm8510_test_items[] = {kLoadPattern, kVideoMode, kVideoOut, kGovrh, kGovw,
                                             kVpu,         kScl,       {"test all", wm8510_test_all}, kTestEnd};
const vpp_test_item_t wm8435_test_items[] = {kLoadPattern,
                                             kVideoMode,
                                             kVideoOut,
                                             kGovrh,
                                             kGovw,
                                             kVpu,
                                             kScl,
                                             {"pip module", wm8435_test_pip},
                                             {"disp module", wm8435_test_disp},
                                             {"deinterlace", wm8435_test_deinterlace},
                                             {"test all", wm8510_test_all},
                                             kTestEnd};
// Without a GOVRH item the later ones move up: the GOVW module is number 4 here and 5 on the other
// two chips. "test all" also has its own function for this chip.
const vpp_test_item_t wm8425_test_items[] = {kLoadPattern, kVideoMode, kVideoOut, kGovw, kVpu,
                                             kScl,         {"test all", wm8425_test_all}, kTestEnd};
// The + 1 is the end marker. The assertions notice a lost or extra row, but not a changed order.
static_assert(sizeof wm8510_test_items / sizeof wm8510_test_items[0] == 8 + 1, "wm8510 has 8 test items");
static_assert(sizeof wm8435_test_items / sizeof wm8435_test_items[0] == 11 + 1, "wm8435 has 11 test items");
static_assert(sizeof wm8425_test_items / sizeof wm8425_test_items[0] == 7 + 1, "wm8425 has 7 test items");

// Fills a slot's record for a chip. The record keeps pointers into tables and items, so both must
// live as long as the program; N is a parameter because the table type depends on the number of
// options. The slot has to lie between 0 and VPP_PLATFORM_SLOTS - 1, since the record is written
// without a check.
template <size_t N>
void register_chip(int slot, const char *name, uint32_t chip_id, const vpp_option_tables<N> &tables,
                   const vpp_test_item_t *items) {
    vpp_platform_info_t *p = vpp_platform_register(slot);
    p->chip_id = chip_id;
    // A name that is not null is what makes the slot count as registered in the detection.
    p->name = name;
    p->init = wmt_vpp_init;
    p->exit = wmt_vpp_exit;
    p->options = tables.options;
    p->funcs = tables.funcs;
    p->test_proc = wm8510_test_proc;
    p->test_items = items;
}

} // namespace

// Slots are searched upwards, so wm8425 in slot 1 is tried first, then wm8435 in slot 2, and
// wm8510 in slot 4 last. That matters when /proc/version contains more than one of the names.
void wm8510_init(void) {
    // Static, because the record registered below points into it after this function has returned.
    static const vpp_option_tables<12> wm8510_tables(wm8510_option_rows);
    register_chip(4, "wm8510", 0x85100000, wm8510_tables, wm8510_test_items);
}

void wm8435_init(void) {
    static const vpp_option_tables<12> wm8435_tables(wm8435_option_rows);
    register_chip(2, "wm8435", 0x84350000, wm8435_tables, wm8435_test_items);
}

void wm8425_init(void) {
    static const vpp_option_tables<11> wm8425_tables(wm8425_option_rows);
    register_chip(1, "wm8425", 0x84250000, wm8425_tables, wm8425_test_items);
}

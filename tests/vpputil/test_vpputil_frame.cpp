// vpputil's frame: chip detection, the help screens, the command line, the test menu with its set-up and
// tear-down, and the list of outputs.
#include "vpputil_run.h"

#include "wmtapi.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Checks what vpputil prints and how it ends before any single command matters: which chip it
// finds, its help, the order of its options and its test menu. Expected screens are joined from
// shared lines, so the chips differ only where the constants do. A setting in the child's
// environment selects the chip, and runs without one behave as wm8510. The menu tests read the
// planes, memory blocks and frames of the box before and after a run, to show what the tool gives
// back.
const std::string kLine = "------------------------------------------------\n";
// Uses kLine, so it must stay below it: strings in one source file are built in the order of their
// definitions, and one used too early would not exist yet.
const std::string kHelpHead =
    kLine + " NAME\n    vpputil - description about application\n\n SYNOPSIS\n    vpputil [OPTION] ...\n\n OPTION\n";
const std::string kHelpTail = " EXAMPLE\n    vpputil --help\n" + kLine;

// Each option line is a constant of its own because the chips print them in different order and
// not all of them.
const std::string kOptHelp = "    --help(-h) : show help\n";
const std::string kOptTest = "    --test(-t) : test item\n";
const std::string kOptInfo = "    --info(-i) : show chip capability\n";
const std::string kOptAdj = "    --adj(-a) : adjust timing (pixclk:hsync:hbp:hpixel:hfp:vsync:vbp:bpixel:vfp)\n";
const std::string kOptDvi = "    --dvi(-d) : dvi enable/disable\n";
const std::string kOptFps = "    --fps(-f) : govw fps\n";
const std::string kOptI2c = "    --i2c(-c) : rw i2c (r/w:addr:index:value)\n";
const std::string kOptVo = "    --vo(-v) : video out (resx:resy:fps)\n";
const std::string kOptWin = "    --win(-w) : video window (r/w:posx:posy:resx:resy)\n";
// The form without g belongs to wm8510; the two other chips print the one with g.
const std::string kOptEnableVwr = "    --enable(-e) : module enable (v/w/r:1/0)\n";
const std::string kOptEnableVgwr = "    --enable(-e) : module enable (v/g/w/r:1/0)\n";
// The space before the first line end and the empty line at the end are part of the screen, since
// the help is compared character by character.
const std::string kOptConnect =
    "    --connect(-o) : video connect (type:op1:op2[:resx:resy:fps]) \n"
    "\t sda -- 0:op1(0-NTSC,3-PAL):op2(0-YCbCr,1-SCART,2-YPbPr,4-SVideo,5-CVBS)\n"
    "\t sdd -- 1:op1(0-NTSC,3-PAL):op2(0-YCbCr,4-SVideo,5-CVBS)\n"
    "\t lcd -- 2:op1(0-OEM,1-Chilin,2-Innolux,3-AUO):0\n"
    "\t dvi -- 3:op1(6-ARGB):op2(0-12bit,1-24bit)\n"
    "\t dvo2hdmi -- 5:op1(1-422,3-444,6-ARGB):op2(0-12bit,1-24bit)\n"
    "\t vga -- 7:0:0\n"
    "\n";
const std::string kOptPwm = "    --pwm(-p) : set pwm (no:freq:level)\n";

// This chip lists test before info; the other two list info first.
const std::string kHelp8510 = kHelpHead + kOptHelp + kOptTest + kOptInfo + kOptAdj + kOptDvi + kOptFps + kOptI2c +
                              kOptVo + kOptWin + kOptEnableVwr + kOptConnect + kOptPwm + kHelpTail;
const std::string kHelp8435 = kHelpHead + kOptHelp + kOptInfo + kOptTest + kOptAdj + kOptDvi + kOptFps + kOptI2c +
                              kOptVo + kOptWin + kOptEnableVgwr + kOptConnect + kOptPwm + kHelpTail;
// The same as the wm8435 screen but without the dvi line.
const std::string kHelp8425 = kHelpHead + kOptHelp + kOptInfo + kOptTest + kOptAdj + kOptFps + kOptI2c + kOptVo +
                              kOptWin + kOptEnableVgwr + kOptConnect + kOptPwm + kHelpTail;

// The numbers 4 and 6 are not in the list. The options read 0x0 because no output has been
// connected in these runs.
const std::string kOutputs = "[VPPUT] wm8510_get_vout_info: vo no 0, opt 0x0, name SD_ANALOG\n"
                             "[VPPUT] wm8510_get_vout_info: vo no 1, opt 0x0, name SD_DIGITAL\n"
                             "[VPPUT] wm8510_get_vout_info: vo no 2, opt 0x0, name LCD\n"
                             "[VPPUT] wm8510_get_vout_info: vo no 3, opt 0x0, name DVI\n"
                             "[VPPUT] wm8510_get_vout_info: vo no 5, opt 0x0, name DVO2HDMI\n"
                             "[VPPUT] wm8510_get_vout_info: vo no 7, opt 0x0, name VGA\n";

using Frame = VpputilTest;

struct HelpCase {
    const char *chip;
    const std::string *help;
};

// Runs both spellings of the option on each chip, six runs in all, since the short and the long
// form must lead to the same screen.
TEST_F(Frame, HelpScreenOfEachChipIsExact) {
    const HelpCase cases[] = {{"wm8510", &kHelp8510}, {"wm8435", &kHelp8435}, {"wm8425", &kHelp8425}};
    for (const HelpCase &c : cases) {
        for (const char *option : {"-h", "--help"}) {
            ProcessResult r = run_vpputil({option}, "", {std::string("WMT_SIM_CHIP=") + c.chip});
            EXPECT_EQ(0, r.status) << c.chip;
            EXPECT_EQ(*c.help, r.output) << c.chip << " " << option;
        }
    }
}

struct DetectCase {
    const char *condition;
    std::vector<std::string> env;
    const char *proc_version; // null: the box has no /proc/version
    // 0 where a chip is recognised and 255 where none is; in the second case the help is not
    // printed at all.
    int status;
    std::string output; // of "vpputil -h"
};

// The capability word is asked first, and its upper half names the chip: 84250007 is taken as
// wm8425. If that request fails, the text of /proc/version is searched, where wm8425 wins over a
// wm8510 that stands earlier in the text. The refusal shows what was examined, the word without
// leading zeros (0x1234) or the text with its own line end.
TEST_F(Frame, ChipIsDetectedByCapabilityWordOrProcVersion) {
    // Puts the name at offset 601, behind the 512 bytes that are read, so the refusal shows 512
    // letters and no name. It is a named variable because the table keeps only a pointer to its
    // characters.
    const std::string far_name = std::string(600, 'x') + " wm8510";
    const DetectCase cases[] = {
        {"capability word with a revision in its low bits", {"WMT_SIM_CHIP=84250007"}, nullptr, 0, kHelp8425},
        {"capability word of no chip", {"WMT_SIM_CHIP=12340000"}, nullptr, 255,
         "[VPPUT] vpp_check_platform: Not support platform : 0x12340000\n[VPPUT] main: not support platform\n"},
        {"capability word of an empty slot", {"WMT_SIM_CHIP=00001234"}, nullptr, 255,
         "[VPPUT] vpp_check_platform: Not support platform : 0x1234\n[VPPUT] main: not support platform\n"},
        {"no capability, /proc/version names wm8510 then wm8425",
         {"WMT_SIM_CAP_FAIL=1"}, "Linux version 2.6.10 (wm8510) board wm8425\n", 0,
         "[VPPUT] vpp_check_platform: platform type : wm8425\n" + kHelp8425},
        {"no capability, /proc/version names wm8435", {"WMT_SIM_CAP_FAIL=1"}, "Linux version 2.6.10-wm8435\n", 0,
         "[VPPUT] vpp_check_platform: platform type : wm8435\n" + kHelp8435},
        {"no capability, /proc/version names no chip", {"WMT_SIM_CAP_FAIL=1"}, "Linux version 6.1 wm9999\n", 255,
         "[VPPUT] vpp_check_platform: Not support platform : Linux version 6.1 wm9999\n\n"
         "[VPPUT] main: not support platform\n"},
        {"no capability, the name only past the 512 bytes read", {"WMT_SIM_CAP_FAIL=1"}, far_name.c_str(), 255,
         "[VPPUT] vpp_check_platform: Not support platform : " + std::string(512, 'x') +
             "\n[VPPUT] main: not support platform\n"},
        {"no capability and no /proc/version", {"WMT_SIM_CAP_FAIL=1"}, nullptr, 255,
         "[VPPUT] vpp_check_platform: Not support platform : \n[VPPUT] main: not support platform\n"},
    };
    for (const DetectCase &c : cases) {
        // Also has to remove the /proc/version of the case before, as the last case expects none.
        clear_box();
        // Null means no file at all, which is not the same as an empty one.
        if (c.proc_version) write_box_file("/proc/version", c.proc_version);
        ProcessResult r = run_vpputil({"-h"}, "", c.env);
        EXPECT_EQ(c.status, r.status) << c.condition;
        EXPECT_EQ(c.output, r.output) << c.condition;
    }
}

// With nothing to do, a run must still leave the visible planes and the number of memory blocks as
// it found them.
TEST_F(Frame, NoOptionOpensAndClosesTheLibraryAndEndsWithZero) {
    uint32_t visible = sim_probe::visible();
    int blocks = sim_probe::block_count();
    ProcessResult r = run_vpputil({});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.output);
    EXPECT_EQ(visible, sim_probe::visible());
    EXPECT_EQ(blocks, sim_probe::block_count());
}

// The two outputs are joined in the order of the options, once each way round, so a fixed order
// inside the program would fail one of them.
TEST_F(Frame, OptionsRunInCommandLineOrder) {
    EXPECT_EQ(kHelp8510 + kOutputs, run_vpputil({"-h", "-i"}).output);
    EXPECT_EQ(kOutputs + kHelp8510, run_vpputil({"--info", "--help"}).output);
}

TEST_F(Frame, UnknownOptionsAndMissingArgumentsAreSkipped) {
    // The -v stands last on purpose: anywhere else it would take the next word as its argument and
    // not be reported.
    ProcessResult r = run_vpputil({"--bogus", "-x", "-i", "-v"});
    EXPECT_EQ(0, r.status);
    // Only parts of these messages are searched for, because the option parser puts the program's
    // name in front of them.
    EXPECT_NE(std::string::npos, r.output.find("unrecognized option '--bogus'")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("invalid option -- 'x'")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(kOutputs)) << "the option after them still runs";
    EXPECT_NE(std::string::npos, r.output.find("option requires an argument -- 'v'")) << r.output;
    // Shows that vo was skipped, not run with an empty argument.
    EXPECT_EQ(std::string::npos, r.output.find("set vo"));
}

TEST_F(Frame, OutputListShowsTheRecordedOutputsWithTheirOptionsInHex) {
    // Names the outputs out of order; the list is still expected by rising number: 0, 2, 7.
    clear_box("VGA,LCD,SD_ANALOG");
    // Connect comes first so that the list can show its effect: op1 3 and op2 5 appear as 0x305,
    // op1 in the second byte and op2 in the lowest.
    ProcessResult r = run_vpputil({"-o", "0:3:5", "-i"});
    EXPECT_EQ("0,3,5,0,0,0\n"
              "720x576,pixel clk 13514000\n"
              "[VPPUT] wm8510_get_vout_info: vo no 0, opt 0x305, name SD_ANALOG\n"
              "[VPPUT] wm8510_get_vout_info: vo no 2, opt 0x0, name LCD\n"
              "[VPPUT] wm8510_get_vout_info: vo no 7, opt 0x0, name VGA\n",
              r.output);
}

struct MenuCase {
    const char *chip;
    // The number of the last item, which is "test all"; Quit is number 0 and not counted.
    int items;
    std::string menu;
};

// Compares the whole menu of each chip and then picks its last item, which proves that the printed
// numbers and the accepted ones end at the same place.
TEST_F(Frame, TestMenuOffersEachChipsItemsAndNoMore) {
    const std::string head = kLine + " 0 - Quit\n 1 - load pattern\n 2 - video mode\n 3 - video out\n";
    const MenuCase cases[] = {
        {"wm8510", 8,
         head + " 4 - govrh module\n 5 - govw module\n 6 - vpu module\n 7 - scl module\n 8 - test all\n" + kLine},
        {"wm8435", 11,
         head + " 4 - govrh module\n 5 - govw module\n 6 - vpu module\n 7 - scl module\n 8 - pip module\n"
                " 9 - disp module\n 10 - deinterlace\n 11 - test all\n" +
             kLine},
        {"wm8425", 7, head + " 4 - govw module\n 5 - vpu module\n 6 - scl module\n 7 - test all\n" + kLine},
    };
    // The heading and the first question of "test all", enough to show that this item was started
    // and not its neighbour.
    const std::string test_all = "==============================================\n VPP Unit Test \n"
                                 "==============================================\n"
                                 " ========== VIDEO MODE TEST ========== \nPlease select video output\n";
    // For wm8510 the input is 9, five, an empty line, -1 and 8. The expected text goes straight
    // from the menu to the test's heading, so the refused entries neither print anything nor show
    // the menu again.
    for (const MenuCase &c : cases) {
        // One past the last item, a word and an empty line are not taken; the last item, "test all", is.
        std::string input = std::to_string(c.items + 1) + "\nfive\n\n-1\n" + std::to_string(c.items) + "\n";
        ProcessResult r = run_vpputil({"-t"}, input, {std::string("WMT_SIM_CHIP=") + c.chip});
        EXPECT_EQ(0, r.status) << c.chip;
        // Only the beginning is compared. The input is used up at this question, and what the test
        // prints after that is not the subject here.
        EXPECT_EQ(kOutputs + c.menu + test_all, r.output.substr(0, kOutputs.size() + c.menu.size() + test_all.size()))
            << c.chip;
    }
}

// Tries all four combinations of the video and graphics planes, because the menu changes the
// planes while it runs and must restore whichever it found.
TEST_F(Frame, TestMenuSetsUpTheVideoPlaneAndGivesEverythingBack) {
    for (int visible : {0, (int)VPP_VISIBLE_VPU, (int)VPP_VISIBLE_GE, (int)(VPP_VISIBLE_VPU | VPP_VISIBLE_GE)}) {
        clear_box();
        wmt_vpp_govw_set_vpu_visible(visible & VPP_VISIBLE_VPU ? 1 : 0);
        wmt_vpp_govw_set_ge_visible(visible & VPP_VISIBLE_GE ? 1 : 0);
        // Read after the two calls above, so it holds the combination under test.
        uint32_t planes = sim_probe::visible();
        int blocks = sim_probe::block_count();
        // Both frames are read before the run: the graphics window supplies the expected picture
        // size, and the old video frame supplies the fields that must survive.
        vpp_fb_t govw = sim_probe::module_frame(VPP_MOD_GOVW), vpu_before = sim_probe::module_frame(VPP_MOD_VPU);
        ProcessResult r = run_vpputil({"-t"}, "0\n");
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(planes, sim_probe::visible()) << "visibility " << visible;
        EXPECT_EQ(blocks, sim_probe::block_count()) << "the working buffer is freed";

        // The frame record set up by the menu is still there after the program has ended; only the
        // memory block and the planes are given back.
        vpp_fb_t vpu = sim_probe::module_frame(VPP_MOD_VPU);
        // One plane of 1920 x 1080 is 2073600 bytes, or 506.25 pages of 4096; rounded up to 507
        // pages this is 0x1FB000.
        EXPECT_EQ(0x1FB000u, vpu.y_size);
        EXPECT_EQ(3 * 0x1FB000u, vpu.c_size);
        // The chroma follows the luma directly in one buffer, four such planes long in total.
        EXPECT_EQ(vpu.y_phys + 0x1FB000u, vpu.c_phys);
        EXPECT_EQ(1920u, vpu.fb_width);
        EXPECT_EQ(1080u, vpu.fb_height);
        // The buffer has the full 1920 x 1080, but the picture in it is only as large as the
        // graphics window's.
        EXPECT_EQ(govw.img_width, vpu.img_width);
        EXPECT_EQ(govw.img_height, vpu.img_height);
        EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV422H, vpu.color_format);
        EXPECT_EQ(vpu_before.bits_per_pixel, vpu.bits_per_pixel) << "other fields as read";
    }
}

// The second set-up must start from the restored state. If the first run left a plane switched or
// a block allocated, the comparison after the second would show it.
TEST_F(Frame, TestMenuTwiceRunsItsSetUpAndTearDownTwice) {
    wmt_vpp_govw_set_ge_visible(1);
    wmt_vpp_govw_set_vpu_visible(0);
    uint32_t visible = sim_probe::visible();
    int blocks = sim_probe::block_count();
    // One 0 for each menu; each -t reads its own line of the same input.
    ProcessResult r = run_vpputil({"-t", "-t"}, "0\n0\n");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(2, occurrences(r.output, kOutputs)) << r.output;
    EXPECT_EQ(2, occurrences(r.output, " 0 - Quit\n"));
    EXPECT_EQ(visible, sim_probe::visible());
    EXPECT_EQ(blocks, sim_probe::block_count());
}

// Without memory there is no working frame to set up, but the menu must still appear, take its 0
// and leave the planes as they were.
TEST_F(Frame, TestMenuIsShownWhenTheMemoryBlockDriverFails) {
    wmt_vpp_govw_set_ge_visible(1);
    uint32_t visible = sim_probe::visible();
    vpp_fb_t vpu = sim_probe::module_frame(VPP_MOD_VPU);
    ProcessResult r = run_vpputil({"-t"}, "0\n", {"WMT_SIM_MB_FAIL=1"});
    EXPECT_EQ(0, r.status);
    // The 24 is the length of the "open MB driver fail. -1" line with its line end, and must
    // change together with that text.
    EXPECT_EQ(kOutputs + "open MB driver fail. -1\n" + kLine, r.output.substr(0, kOutputs.size() + 24 + kLine.size()));
    EXPECT_EQ(1, occurrences(r.output, " 0 - Quit\n"));
    EXPECT_EQ(visible, sim_probe::visible());
    vpp_fb_t vpu_after = sim_probe::module_frame(VPP_MOD_VPU);
    // Compares the whole record, so even one field written before the failure was noticed would
    // show.
    EXPECT_EQ(0, std::memcmp(&vpu, &vpu_after, sizeof vpu)) << "no working frame without memory";
}

} // namespace

// vpputil's "video mode" and "video out" test-menu items, driven through the test menu with piped input.
#include "vpputil_run.h"

#include "wmtapi.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// Output numbers as the simulator and the wmt_vpp_vout_ calls index them; 7 is also the number the
// utility prints in "no 7:VGA".
constexpr int kVga = 7, kSdAnalog = 0, kSdDigital = 1, kLcd = 2, kDvi = 3, kDvo2Hdmi = 5;
// The utility prints this rule above and below a mode list, so it serves both as the end marker
// when a list is cut out and as an anchor for the text that follows one.
const std::string kModeLine = "=========================================\n";

// Runs the "video mode" item with `steps`, then quits the item and the test menu.
ProcessResult video_mode(const std::string &steps) { return run_vpputil({"-t"}, "2\n" + steps + "0\n0\n"); }

// The rows of the first mode list shown, in order.
std::vector<std::string> listed_modes(const std::string &output) {
    // The "0-Quit" row belongs to the opening marker, so it is not among the returned names and
    // the row counts below leave it out.
    std::istringstream rows(between(output, "Please input test mode\n" + kModeLine + "0-Quit\n", kModeLine));
    std::vector<std::string> names;
    // getline drops the newline and yields no empty entry after the last one, so "a\nb\n" gives
    // two names.
    for (std::string line; std::getline(rows, line);) names.push_back(line);
    return names;
}

using VideoMode = VpputilTest;

// One output class with the length and the two end rows of its mode list.
struct ListCase {
    const char *output_class;
    const char *steps; // from the output menu to the mode list
    size_t rows;
    const char *first;
    const char *last;
};

// Opens the list of each class without choosing a mode. For VGA the whole input is 2, 1, 0, 0, 0:
// the item, the output, then one 0 each for the mode list, the output menu and the test menu.
TEST_F(VideoMode, EachOutputClassListsItsModes) {
    const ListCase cases[] = {
        {"VGA", "1\n", 21, "01 : 640x480p@60 DMT", "21 : 1440x900@75 DMT/CVT"},
        {"DVI", "2\n1\n", 18, "01 : 640x480p@60 DMT", "18 : 1440x900@75 DMT/CVT"},
        {"HDMI", "3\n2\n", 6, "01 : 640x480p@60 DMT", "06 : 1440x480p@60 CEA861"},
        {"HDMI with embedded sync", "3\n6\n", 4, "01 : 720x480i@60 CEA861", "04 : 1920x1080i@60 CEA861"},
        {"Customer", "5\n", 49, "01 : 640x480p@60 DMT", "49 : 1920x1080i@60 CEA861"},
    };
    for (const ListCase &c : cases) {
        ProcessResult r = video_mode(std::string(c.steps) + "0\n");
        EXPECT_EQ(0, r.status) << c.output_class;
        std::vector<std::string> rows = listed_modes(r.output);
        // This must be an ASSERT: front() and back() are undefined on an empty vector, and a
        // matching count, never 0 in the table, rules that out. A mismatch ends the whole test, so
        // later classes are not tried.
        ASSERT_EQ(c.rows, rows.size()) << c.output_class << "\n" << r.output;
        EXPECT_EQ(c.first, rows.front()) << c.output_class;
        EXPECT_EQ(c.last, rows.back()) << c.output_class;
    }
    EXPECT_NE(std::string::npos, video_mode("5\n0\n").output.find(
                                     "-----------------\n --- All video mode --- \nPlease input test mode\n"));
    // The table checks just the two end rows; this short list is compared whole, which also pins
    // the two 50 Hz rows in the middle.
    std::vector<std::string> embsync = listed_modes(video_mode("3\n6\n0\n").output);
    EXPECT_EQ((std::vector<std::string>{"01 : 720x480i@60 CEA861", "02 : 720x576i@50 CEA861",
                                        "03 : 1920x1080i@50 CEA861", "04 : 1920x1080i@60 CEA861"}),
              embsync);
}

TEST_F(VideoMode, ChosenModeIsAppliedToTheScreen) {
    // After mode 01 one 0 is read before the list returns, and the next 0 leaves the list. The two
    // that video_mode adds then close the item and the test menu.
    ProcessResult r = video_mode("1\n01\n0\n0\n");
    EXPECT_NE(std::string::npos,
              r.output.find("[VPPUT] wm8510_get_vout_num: no 7:VGA\nPlease input test mode\n"))
        << r.output;
    // The rule that closes the list comes first, then the chosen mode, the size before the change
    // and the new size with its rate.
    EXPECT_NE(std::string::npos, r.output.find(kModeLine + "640x480@60\nset 1024 x 768 \n 640 x 480 @ 60\n"));
    // The simulated screen outlives the vpputil process, so its state can be read here and is also
    // what the next run starts from.
    fb_var_screeninfo var = sim_probe::screen_info();
    EXPECT_EQ(640u, var.xres);
    EXPECT_EQ(480u, var.yres);
    // pixclock holds hertz here, not the picoseconds usual in the Linux framebuffer interface:
    // 25175000 is 25.175 MHz.
    EXPECT_EQ(25175000u, var.pixclock);
    EXPECT_EQ(1, sim_probe::video_output(kVga).enabled);

    // The list comes back after each mode; the last one chosen stays.
    video_mode("5\n49\n0\n21\n0\n0\n");
    // The input 5, 49, 0, 21, 0, 0 chooses two modes from one list. Mode 49 is 1920x1080i, so
    // finding 1152x864 proves that 21 was applied after it.
    var = sim_probe::screen_info();
    EXPECT_EQ(1152u, var.xres);
    EXPECT_EQ(864u, var.yres);
    EXPECT_EQ(104000000u, var.pixclock) << "\"1152x864@75 CVT\", 21st of all modes";
}

// The meaning of op1 and op2 depends on the output. For DVI and HDMI, op2 is 0 for 12 bit and 1
// for 24 bit; for LCD, op1 is the panel's menu number less one and op2 the bits per pixel; for TV,
// op1 is 0 for NTSC and 3 for PAL, and op2 is the connector.
struct OptionCase {
    const char *condition;
    const char *steps;
    int vo;
    int op1, op2;
};

// The DVI and HDMI cases leave the mode list with 0, so the option and the enabling must take
// effect before a mode is chosen. The two TV menus number connectors differently but store the
// same value: CVBS is key 6 on the TV menu and key 3 on the external one, and both give 5.
TEST_F(VideoMode, OutputTakesTheOptionOfItsMenus) {
    const OptionCase cases[] = {
        {"DVI 12 bit", "2\n1\n0\n", kDvi, 6, 0},
        {"DVI 24 bit", "2\n2\n0\n", kDvi, 6, 1},
        {"HDMI RGB 12 bit", "3\n1\n0\n", kDvo2Hdmi, 6, 0},
        {"HDMI RGB 24 bit", "3\n2\n0\n", kDvo2Hdmi, 6, 1},
        {"HDMI YUV444 12 bit", "3\n3\n0\n", kDvo2Hdmi, 3, 0},
        {"HDMI YUV444 24 bit", "3\n4\n0\n", kDvo2Hdmi, 3, 1},
        {"HDMI YUV422 24 bit", "3\n5\n0\n", kDvo2Hdmi, 1, 1},
        {"HDMI YUV422 with embedded sync", "3\n6\n0\n", kDvo2Hdmi, 2, 1},
        {"LCD Chilin at 24 bits", "4\n2\n24\n", kLcd, 1, 24},
        {"LCD AUO, 0 and 33 bits refused", "4\n4\n0\n33\n16\n", kLcd, 3, 16},
        {"TV NTSC YPbPr", "6\n1\n3\n", kSdAnalog, 0, 2},
        {"TV PAL CVBS", "6\n2\n6\n", kSdAnalog, 3, 5},
        {"External TV PAL SVideo", "7\n2\n2\n", kSdDigital, 3, 4},
        {"External TV NTSC CVBS", "7\n1\n3\n", kSdDigital, 0, 5},
    };
    for (const OptionCase &c : cases) {
        // Without a new box, an output enabled by an earlier case would still read as enabled, and
        // its old options could hide a step that sets nothing.
        clear_box();
        ProcessResult r = video_mode(c.steps);
        EXPECT_EQ(0, r.status) << c.condition;
        sim_probe::VideoOutput o = sim_probe::video_output(c.vo);
        EXPECT_EQ(c.op1, o.option.op1) << c.condition;
        EXPECT_EQ(c.op2, o.option.op2) << c.condition;
        EXPECT_EQ(1, o.enabled) << c.condition;
    }
}

// Steps, the text they must end with, and the screen state they must leave; pixclock is in hertz.
struct PictureCase {
    const char *condition;
    const char *steps;
    std::string shown;
    uint32_t xres, yres, pixclock;
};

// A TV's picture follows its system and keeps the pixel clock; an LCD takes the size last chosen in the
// item, or keeps the current one; the rate shown is the last mode's, before any a TV system's and 0.
TEST_F(VideoMode, TvAndLcdApplyTheirPictureSize) {
    // The last case shows what carries over: mode 02 sets 640x480 at 75 Hz with a 31500000 clock,
    // then TV PAL changes the size to 720x576 while both the displayed 75 and the clock stay.
    const PictureCase cases[] = {
        {"TV PAL", "6\n2\n6\n", "set 1024 x 768 \n 720 x 576 @ 50\n", 720, 576, 65000000},
        {"TV NTSC", "6\n1\n1\n", "set 1024 x 768 \n 720 x 480 @ 60\n", 720, 480, 65000000},
        {"External TV PAL", "7\n2\n3\n", "set 1024 x 768 \n 720 x 576 @ 50\n", 720, 576, 65000000},
        {"LCD before any choice", "4\n1\n18\n", "set 1024 x 768 \n 1024 x 768 @ 0\n", 1024, 768, 65000000},
        {"LCD after a VGA mode", "1\n03\n0\n0\n4\n1\n18\n", "set 800 x 600 \n 800 x 600 @ 60\n", 800, 600, 40000000},
        {"LCD after TV PAL", "6\n2\n1\n4\n1\n18\n", "set 720 x 576 \n 720 x 576 @ 0\n", 720, 576, 65000000},
        {"TV PAL after a 75 Hz mode", "1\n02\n0\n0\n6\n2\n1\n", "set 640 x 480 \n 720 x 576 @ 75\n", 720, 576,
         31500000},
    };
    for (const PictureCase &c : cases) {
        clear_box();
        ProcessResult r = video_mode(c.steps);
        // The output menu returns after the picture is set, so cutting at its last prompt leaves
        // the result at the end of the text. Comparing that tail skips "set" lines from earlier
        // choices, such as mode 03 in "LCD after a VGA mode".
        std::string last_lines = r.output.substr(0, r.output.rfind("Please select video output"));
        EXPECT_EQ(c.shown, last_lines.substr(last_lines.size() - c.shown.size())) << c.condition << "\n" << r.output;
        fb_var_screeninfo var = sim_probe::screen_info();
        EXPECT_EQ(c.xres, var.xres) << c.condition;
        EXPECT_EQ(c.yres, var.yres) << c.condition;
        EXPECT_EQ(c.pixclock, var.pixclock) << c.condition;
    }
}

struct LeaveCase {
    const char *condition;
    const char *steps; // ends the item; what follows goes to the test menu
};

// Leaving must change neither an output's op1 nor the screen width, even when some menus, such as
// the TV system's, were already answered.
TEST_F(VideoMode, QuitOrAChoiceOffTheMenuLeavesTheItem) {
    const LeaveCase cases[] = {
        {"output menu 0", "0\n"},          {"DVI mode 0", "2\n0\n"},        {"DVI mode 3", "2\n3\n"},
        {"HDMI mode 10", "3\n10\n"},       {"LCD mode 0", "4\n0\n"},        {"TV system 0", "6\n0\n"},
        {"TV connector 0", "6\n2\n0\n"},   {"External TV connector 0", "7\n1\n0\n"},
    };
    for (const LeaveCase &c : cases) {
        clear_box();
        // Taken after clear_box and before the run; the index in this vector is the output number.
        std::vector<int> op1;
        for (int vo = 0; vo < VOUT_MAX; ++vo) op1.push_back(sim_probe::video_output(vo).option.op1);
        uint32_t xres = sim_probe::screen_info().xres;
        // video_mode is not used because its first 0 is meant for the output menu, which these
        // steps have already left. The single 0 here goes to the test menu.
        ProcessResult r = run_vpputil({"-t"}, std::string("2\n") + c.steps + "0\n");
        EXPECT_EQ(0, r.status) << c.condition;
        // One prompt means the output menu did not come back. The two "0 - Quit" lines counted
        // next are the test menu on entry and again on return.
        EXPECT_EQ(1, occurrences(r.output, "Please select video output")) << c.condition;
        EXPECT_EQ(2, occurrences(r.output, " 0 - Quit\n")) << c.condition << ": back in the test menu";
        for (int vo = 0; vo < VOUT_MAX; ++vo) EXPECT_EQ(op1[vo], sim_probe::video_output(vo).option.op1) << c.condition;
        EXPECT_EQ(xres, sim_probe::screen_info().xres) << c.condition;
    }
}

TEST_F(VideoMode, TvOutputTheBoxLacksIsRefused) {
    clear_box("VGA,LCD,SD_ANALOG");
    // The refusal itself ends the item, so one 0 is enough to quit. It must come before the TV
    // system menu is shown.
    ProcessResult r = run_vpputil({"-t"}, "2\n7\n0\n");
    EXPECT_NE(std::string::npos, r.output.find("-----------------\n*E* no support----")) << r.output;
    EXPECT_EQ(0, occurrences(r.output, "Please select TV system"));
    EXPECT_EQ(1024u, sim_probe::screen_info().xres);
}

using VideoOut = VpputilTest;

// Runs test `n` of the "video out" item with `keys` key presses, then quits the test menu.
ProcessResult vout_test(int n, int keys) {
    // An empty line stands for a key press, so `keys` has to match the prompts of the test:
    // vout_test(2, 4) sends 3, 2, four empty lines and 0.
    std::string input = "3\n" + std::to_string(n) + "\n";
    for (int i = 0; i < keys; ++i) input += "\n";
    return run_vpputil({"-t"}, input + "0\n");
}

TEST_F(VideoOut, MenuIsExactAndZeroOrSixRunNothing) {
    const std::string menu = "------------------------------------------------\n 0 - quit\n 1 - enable\n 2 - blank\n"
                             " 3 - dac sense\n 4 - brightness\n 5 - contrast\n"
                             "------------------------------------------------\n";
    // Neither choice waits for a key, hence no presses; the missing routine prefix shows that no
    // test started.
    for (int n : {0, 6}) {
        ProcessResult r = vout_test(n, 0);
        EXPECT_NE(std::string::npos, r.output.find(menu)) << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("[VPPUT] wm8510_test_")) << n;
    }
}

TEST_F(VideoOut, EnableTestEndsWithEveryOutputOn) {
    clear_box("VGA,LCD");
    // Three steps for each of two outputs take six keys.
    ProcessResult r = vout_test(1, 6);
    // LCD is tested before VGA although clear_box names VGA first. The closing "----" pins that no
    // further test line follows.
    const char *expected = "[VPPUT] wm8510_test_enable: test enable\n"
                           "[VPPUT] wm8510_test_enable: vout LCD enable\n"
                           "[VPPUT] wm8510_test_enable: vout LCD disable\n"
                           "[VPPUT] wm8510_test_enable: vout LCD enable\n"
                           "[VPPUT] wm8510_test_enable: vout VGA enable\n"
                           "[VPPUT] wm8510_test_enable: vout VGA disable\n"
                           "[VPPUT] wm8510_test_enable: vout VGA enable\n"
                           "----";
    EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
    EXPECT_EQ(1, sim_probe::video_output(kLcd).enabled);
    EXPECT_EQ(1, sim_probe::video_output(kVga).enabled);
}

TEST_F(VideoOut, BlankTestEndsWithEveryOutputShown) {
    clear_box("DVI,VGA");
    // Two outputs, each blanked and shown again, take four keys.
    ProcessResult r = vout_test(2, 4);
    EXPECT_NE(std::string::npos, r.output.find("[VPPUT] wm8510_test_blank: test blank\n"
                                               "[VPPUT] wm8510_test_blank: vout DVI blank(1)\n"
                                               "[VPPUT] wm8510_test_blank: vout DVI blank(0)\n"
                                               "[VPPUT] wm8510_test_blank: vout VGA blank(1)\n"
                                               "[VPPUT] wm8510_test_blank: vout VGA blank(0)\n"))
        << r.output;
    EXPECT_EQ(0, sim_probe::video_output(kDvi).blank);
}

TEST_F(VideoOut, DacSenseTestAsksForThePlugOnlyOnVga) {
    clear_box("LCD,VGA");
    // VGA gets a plug-out and a plug-in prompt with sensing disabled and the same pair with it
    // enabled, four keys in all. LCD adds no line to the expected text.
    ProcessResult r = vout_test(3, 4);
    const char *f = "[VPPUT] wm8510_test_dac_sense: ";
    std::string expected = std::string(f) + "test dac sense\n" + f + "--------------------\n" + f +
                           "disable VGA DAC sense\n" + f + "please plug out connector\n" + f +
                           "please plug in connector\n" + f + "enable VGA DAC sense\n" + f +
                           "please plug out connector\n" + f + "please plug in connector\n----";
    EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
    EXPECT_EQ(1, sim_probe::video_output(kVga).dac_sense);
}

// The setter and the pointer to member let one loop drive both levels: `set` prepares the value
// through the library and `field` reads it back from the simulator.
struct LevelCase {
    int test;
    const char *routine;
    const char *word;
    int (*set)(int, int);
    int32_t sim_probe::VideoOutput::*field;
};

TEST_F(VideoOut, BrightnessAndContrastAreWrittenReadBackAndRestored) {
    const LevelCase cases[] = {
        {4, "wm8510_test_brightness", "brightness", wmt_vpp_vout_set_brightness, &sim_probe::VideoOutput::brightness},
        {5, "wm8510_test_contrast", "contrast", wmt_vpp_vout_set_contrast, &sim_probe::VideoOutput::contrast},
    };
    for (const LevelCase &c : cases) {
        clear_box("VGA");
        // 37 is none of the levels the test writes (50, 0 and 100), so finding it afterwards shows
        // that the old value was put back.
        c.set(kVga, 37);
        ProcessResult r = vout_test(c.test, 3);
        std::string p = std::string("[VPPUT] ") + c.routine + ": ";
        std::string expected = p + "test " + c.word + "\n" + p + c.word + " wr 50,rd 50\n" + p + c.word +
                               " wr 0,rd 0\n" + p + c.word + " wr 100,rd 100\n----";
        EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("*E*"));
        EXPECT_EQ(37, sim_probe::video_output(kVga).*c.field) << c.word;
    }
}

TEST_F(VideoOut, WithNoOutputsEachTestPrintsOnlyItsHeading) {
    clear_box("");
    // The item returns to the test menu after one test, so 3 is sent before each number: 3 1, 3 2,
    // up to 3 5. With no outputs there are no prompts, and the input holds no key presses.
    ProcessResult r = run_vpputil({"-t"}, "3\n1\n3\n2\n3\n3\n3\n4\n3\n5\n0\n");
    EXPECT_EQ(0, r.status);
    std::string tests;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[VPPUT] wm8510_test_", 0) == 0) tests += line + "\n";
    // Comparing all the kept lines at once checks the order of the five headings and that no
    // output line comes between them.
    EXPECT_EQ("[VPPUT] wm8510_test_enable: test enable\n"
              "[VPPUT] wm8510_test_blank: test blank\n"
              "[VPPUT] wm8510_test_dac_sense: test dac sense\n"
              "[VPPUT] wm8510_test_brightness: test brightness\n"
              "[VPPUT] wm8510_test_contrast: test contrast\n",
              tests);
}

} // namespace

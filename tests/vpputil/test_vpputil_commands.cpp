// vpputil's direct commands from the command line, and the PWM device of the simulated box.
#include "vpputil_run.h"

#include "pwm_dev.h"
#include "test_box.h"
#include "wmtapi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs vpputil with one option per case, compares the text it prints, and then reads the simulated
// box through sim_probe to see whether the hardware state followed. The box is shared state that
// outlives a run, so the cases start with clear_box and take any "before" value after it. The
// expected texts rest on that start: a 1024x768 screen at pixel clock 65000000 with a matching
// view. Refused arguments are tested the other way round, by a message and an unchanged box. The
// last test leaves vpputil out and calls the PWM functions in its own process.
constexpr int kSdAnalog = 0, kSdDigital = 1, kVga = 7;

using Check = std::function<void()>; // reads the box after the command

// One run of vpputil that must end with status 0. The output is compared whole, so a missing space
// or an additional line fails the case.
struct CommandCase {
    const char *condition;
    std::vector<std::string> args;
    std::string output;
    // May be null; then only the status and the text are compared.
    Check check;
};

// Runs each case on a cleared box, so the rows of a table do not depend on their order. Status 0
// is required of all of them, even of a connect type that selects no output.
void run_cases(const std::vector<CommandCase> &cases) {
    for (const CommandCase &c : cases) {
        // Without this the second row of the vo test would print the 1280 x 720 left by the first
        // row as its old size, not 1024 x 768.
        clear_box();
        ProcessResult r = run_vpputil(c.args);
        EXPECT_EQ(0, r.status) << c.condition;
        EXPECT_EQ(c.output, r.output) << c.condition;
        // Calling an empty std::function throws, so a case without a check has to be passed over
        // here.
        if (c.check) {
            // The expectations inside a check do not name the case; the trace adds its condition
            // to their failure messages.
            SCOPED_TRACE(c.condition);
            c.check();
        }
    }
}

// Checks the mode by its pixel clock as well as its size, since the clock is what tells apart two
// table rows of the same size.
void expect_screen(uint32_t xres, uint32_t yres, uint32_t pixclock) {
    fb_var_screeninfo var = sim_probe::screen_info();
    EXPECT_EQ(xres, var.xres);
    EXPECT_EQ(yres, var.yres);
    EXPECT_EQ(pixclock, var.pixclock);
}

using Commands = VpputilTest;

// The first printed line echoes six numbers, with 0 for the size and rate left out; the second is
// the mode set. VGA without a size keeps the current mode, and a size that is not in the table
// falls back to 640x480. The TV outputs take their size from op1 alone: 3 gives 720x576 and 0
// gives 720x480. Type 9 gets no second line and leaves the screen as it was.
TEST_F(Commands, ConnectSwitchesTheOutputAndAppliesItsMode) {
    // Builds a check for later use. The inner lambda copies vo, op1 and op2, because these
    // parameters are gone by the time run_cases calls it.
    auto output_is = [](int vo, int op1, int op2) {
        return [=] {
            sim_probe::VideoOutput o = sim_probe::video_output(vo);
            EXPECT_EQ(1, o.enabled);
            EXPECT_EQ(op1, o.option.op1);
            EXPECT_EQ(op2, o.option.op2);
        };
    };
    // Some checks hold output_is by reference, which works because run_cases calls them before it
    // returns.
    run_cases({
        {"VGA without a size keeps the resolution", {"-o", "7:0:0"}, "7,0,0,0,0,0\n1024x768,pixel clk 65000000\n",
         [&] {
             // The second pair of parentheses runs the check that output_is has only built;
             // without it nothing would be compared.
             output_is(kVga, 0, 0)();
             expect_screen(1024, 768, 65000000);
         }},
        {"VGA with a size in the table", {"--connect", "7:0:0:800:600:75"},
         "7,0,0,800,600,75\n800x600,pixel clk 49500000\n",
         [] { expect_screen(800, 600, 49500000); }},
        {"VGA with a size not in the table", {"-o", "7:0:0:1000:700:60"},
         "7,0,0,1000,700,60\n640x480,pixel clk 25175000\n",
         [] { expect_screen(640, 480, 25175000); }},
        {"TV PAL with CVBS", {"-o", "0:3:5"}, "0,3,5,0,0,0\n720x576,pixel clk 13514000\n",
         [&] {
             // The numbers 3 and 5 come straight from "0:3:5" and must be recorded for output 0.
             output_is(kSdAnalog, 3, 5)();
             expect_screen(720, 576, 13514000);
         }},
        {"TV PAL whatever size is named", {"-o", "0:3:5:1920:1080:60"},
         "0,3,5,1920,1080,60\n720x576,pixel clk 13514000\n",
         [] { expect_screen(720, 576, 13514000); }},
        {"external TV NTSC with SVideo", {"-o", "1:0:4"}, "1,0,4,0,0,0\n720x480,pixel clk 13514000\n",
         [&] {
             output_is(kSdDigital, 0, 4)();
             expect_screen(720, 480, 13514000);
         }},
        {"a type past the last output", {"-o", "9:0:0:640:480:60"}, "9,0,0,640,480,60\n",
         [] { expect_screen(1024, 768, 65000000); }},
    });
}

// The second printed line gives the old size, then the new one with its rate. The clock shows
// which row was taken: 74500000 for 1280x720 at 60. A size outside the table prints no such line,
// yet the screen becomes 1000x700 and keeps the clock of 65000000, whereas connect would fall back
// to 640x480.
TEST_F(Commands, VoAppliesTheFirstMatchingModeOrAsksTheLibrary) {
    run_cases({
        {"1280x720 at 60: the CVT row comes first", {"-v", "1280:720:60"},
         "set vo 1280x720@60\nset 1024 x 768 \n 1280 x 720 @ 60\n",
         [] { expect_screen(1280, 720, 74500000); }},
        {"1920x1080 at 50: the interlaced row", {"--vo", "1920:1080:50"},
         "set vo 1920x1080@50\nset 1024 x 768 \n 1920 x 1080 @ 50\n",
         [] { expect_screen(1920, 1080, 74250050); }},
        {"a size not in the table", {"-v", "1000:700:60"}, "set vo 1000x700@60\n",
         [] { expect_screen(1000, 700, 65000000); }},
    });
}

// The "[IN]" line repeats the parsed argument. The third number is the value for a write and the
// byte count for a dump, and a read replaces it with the register's content. A dump prints whole
// lines of 16 and numbers them from 0x00 whatever the start index, so index 0x40 with count 1
// still gives 16 bytes, under "0x00".
TEST_F(Commands, I2cReadsWritesAndDumps) {
    auto preload = [] {
        // Each register gets a value of its own, so a wrong index shows up: register 0x10 holds
        // 0xff - 0x10 = 0xef, and a dump from 0x40 starts with 0xbf.
        for (int i = 0; i < 256; ++i) wmt_vpp_set_i2c_byte(0x50, i, (uint8_t)(0xff - i));
    };
    struct I2cCase {
        const char *condition;
        std::string arg;
        std::string output;
    };
    const I2cCase cases[] = {
        {"read", "r:0x50:0x10:0x0", "[IN] read (addr 0x50) 0x10=0x0\nread (addr 0x50) 0x10=0xef\n"},
        {"write keeps the low byte", "w:0x50:0x10:0x1a5",
         "[IN] write (addr 0x50) 0x10=0x1a5\nwrite (addr 0x50) 0x10=0x1a5\n"},
        {"dump of 0x20 bytes", "d:0x50:0x00:0x20",
         "[IN] read (addr 0x50) 0x0=0x20\n"
         "0x00 : ff fe fd fc fb fa f9 f8 f7 f6 f5 f4 f3 f2 f1 f0\n"
         "0x10 : ef ee ed ec eb ea e9 e8 e7 e6 e5 e4 e3 e2 e1 e0\n"
         "read (addr 0x50) 0x0=0x20\n"},
        {"dump of one byte shows a whole line", "d:0x50:0x40:0x01",
         "[IN] read (addr 0x50) 0x40=0x1\n0x00 : bf be bd bc bb ba b9 b8 b7 b6 b5 b4 b3 b2 b1 b0\n"
         "read (addr 0x50) 0x40=0x1\n"},
        {"dump past the last register shows zeros", "d:0x50:0xf8:0x10",
         "[IN] read (addr 0x50) 0xf8=0x10\n0x00 : 07 06 05 04 03 02 01 00 00 00 00 00 00 00 00 00\n"
         "read (addr 0x50) 0xf8=0x10\n"},
        {"dump count past a device's registers", "d:0x50:0x00:0xffffffff",
         "[VPPUT] wm8510_cmd_i2c: *E* dump count 0xffffffff is more than a device's 0x100 registers\n"},
        {"another letter accesses nothing", "x:0x50:0x10:0x3f",
         "[IN] read (addr 0x50) 0x10=0x3f\nread (addr 0x50) 0x10=0x3f\n"},
    };
    for (const I2cCase &c : cases) {
        clear_box();
        preload();
        // Taken after the preload, so that the 256 writes above cannot enter the difference.
        uint32_t writes = sim_probe::i2c_writes();
        ProcessResult r = run_vpputil({"-c", c.arg});
        EXPECT_EQ(c.output, r.output) << c.condition;
        // Only the letter w may write; reads, dumps and the unknown letter x must leave both the
        // counter and the register alone.
        bool writes_one = c.arg[0] == 'w';
        EXPECT_EQ(writes + (writes_one ? 1 : 0), sim_probe::i2c_writes()) << c.condition;
        // Of 0x1a5 only the low byte 0xa5 reaches the register, although the printed line shows
        // the full number.
        EXPECT_EQ(writes_one ? 0xa5 : 0xef, sim_probe::i2c(0x50, 0x10)) << c.condition;
    }
    // 0x100 is the largest count accepted. At 16 registers a line it gives 16 lines, and " : "
    // occurs once in each and not in the lines around them.
    ProcessResult whole = run_vpputil({"-c", "d:0x50:0x00:0x100"});
    EXPECT_EQ(16, occurrences(whole.output, " : ")) << "a whole device";
}

// The letters w, v and r end in a logged "mu" command, while g acts on the graphics layer directly
// and x does nothing. Any number but zero counts as on: v:5 and r:-3 both write 0x1. For w only
// the lowest bit changes, 0x101 against 0x100.
TEST_F(Commands, EnableRunsTheRegisterToolOrSwitchesTheGraphicsLayer) {
    struct EnableCase {
        const char *arg;
        std::string commands;
    };
    const EnableCase cases[] = {
        {"w:1", "mu s 0xd8050ca0 0x101\n"}, {"w:0", "mu s 0xd8050ca0 0x100\n"}, {"v:5", "mu s 0xd805030c 0x1\n"},
        {"v:0", "mu s 0xd805030c 0x0\n"},   {"r:1", "mu s 0xd8050900 0x1\n"},   {"r:-3", "mu s 0xd8050900 0x1\n"},
        {"x:1", ""},                        {"g:1", ""},
    };
    for (const EnableCase &c : cases) {
        // The log has to start empty: x:1 expects no command right after rows that logged one.
        clear_box();
        ProcessResult r = run_vpputil({"-e", c.arg});
        EXPECT_EQ("", r.output) << c.arg;
        EXPECT_EQ(c.commands, commands_log()) << c.arg;
    }
    // Shown first, so that g:0 has something to hide.
    wmt_vpp_govw_set_ge_visible(1);
    run_vpputil({"--enable", "g:0"});
    // Only the graphics bit is looked at; the other planes may have any state.
    EXPECT_EQ(0u, sim_probe::visible() & VPP_VISIBLE_GE);
    // The three arguments are the command line, the standard input and additional environment
    // settings.
    run_vpputil({"--enable", "g:1"}, "", {"WMT_SIM_CHIP=wm8435"});
    EXPECT_EQ((uint32_t)VPP_VISIBLE_GE, sim_probe::visible() & VPP_VISIBLE_GE);
}

// Each run prints the view it found before it sets one. The letter w changes position and visible
// size only; f changes all ten numbers. The ratio is visible over virtual size in lowest terms:
// 480/720 divided by 240 gives 2/3. An axis with a zero or negative size gets no ratio line, and
// coprime sizes stay as they are, up to the largest int.
TEST_F(Commands, WinShowsTheViewAndSetsItWithItsRatios) {
    const std::string current = "current view: pos(0,0),off(0,0),src(1024,768),vir(1024,768),vis(1024,768)\n";
    // The record starts with the source, virtual and visible sizes and ends with position and
    // offset, while the command line names position and offset first. The values below are
    // therefore in another order than the arguments.
    auto view_is = [](vpp_view_t v) {
        return [=] {
            vpp_view_t now = sim_probe::view();
            // Compares the record whole, so a change to a field the command should leave alone
            // also fails.
            EXPECT_EQ(0, std::memcmp(&v, &now, sizeof v));
        };
    };
    run_cases({
        {"w sets position and visible size", {"-w", "w:10:20:640:480"},
         current + "set view: pos(10,20),off(0,0),src(1024,768),vir(1024,768),vis(640,480)\n",
         view_is({1024, 768, 1024, 768, 640, 480, 10, 20, 0, 0})},
        {"f sets the whole view and shows its ratios", {"-w", "f:1:2:3:4:1920:1080:1280:720:640:480"},
         current + "set view: pos(1,2),off(3,4),src(1920,1080),vir(1280,720),vis(640,480)\n"
                   "X 1280->640 (1/2)\nY 720->480 (2/3)\n",
         view_is({1920, 1080, 1280, 720, 640, 480, 1, 2, 3, 4})},
        {"f with equal sizes shows 1/1", {"-w", "f:0:0:0:0:1024:768:1024:768:1024:768"},
         current + "set view: pos(0,0),off(0,0),src(1024,768),vir(1024,768),vis(1024,768)\n"
                   "X 1024->1024 (1/1)\nY 768->768 (1/1)\n",
         nullptr},
        {"f with a zero or negative size shows no ratio for it", {"-w", "f:0:0:0:0:100:100:0:7:-5:7"},
         current + "set view: pos(0,0),off(0,0),src(100,100),vir(0,7),vis(-5,7)\nY 7->7 (1/1)\n", nullptr},
        {"f with coprime sizes", {"-w", "f:0:0:0:0:9:9:2147483647:7:1:7"},
         current + "set view: pos(0,0),off(0,0),src(9,9),vir(2147483647,7),vis(1,7)\n"
                   "X 2147483647->1 (1/2147483647)\nY 7->7 (1/1)\n",
         nullptr},
        {"r only shows the view", {"-w", "r"}, current, view_is({1024, 768, 1024, 768, 1024, 768, 0, 0, 0, 0})},
    });
}

TEST_F(Commands, TimingFrameRateAndDviReachTheHardware) {
    run_cases({
        {"adj", {"-a", "65000000:136:160:1024:24:6:29:768:3"},
         "set timing pixclk 65000000,H (sync 136,bp 160,pixel 1024,fp 24),V (sync 6,bp 29,pixel 768,fp 3)\n",
         [] {
             // The nine arguments fill the record in their order, except for its second field,
             // which none of them sets and which must be 0.
             vpp_timing_t t{65000000, 0, 136, 160, 1024, 24, 6, 29, 768, 3}, now = sim_probe::timing();
             EXPECT_EQ(0, std::memcmp(&t, &now, sizeof t));
         }},
        {"fps", {"-f", "30"}, "", [] { EXPECT_EQ(30, sim_probe::framerate(VPP_MOD_GOVW)); }},
        {"dvi on", {"-d", "1"}, "",
         [] {
             // The argument supplies just the 1; the other values are filled in by the command and
             // compared with it.
             vpp_dvo_t on{1, {0, 0, 6, 1, 0, 0}}, now = sim_probe::dvo();
             EXPECT_EQ(0, std::memcmp(&on, &now, sizeof on));
         }},
        {"dvi off", {"-d", "1", "-d", "0"}, "",
         [] {
             // DVI is switched on earlier in the same run, so the all-zero record must be the work
             // of the second option.
             vpp_dvo_t off{}, now = sim_probe::dvo();
             EXPECT_EQ(0, std::memcmp(&off, &now, sizeof off));
         }},
    });
}

// The command makes the device node, sets frequency and level, and reads both back. A failed first
// request prints its name and ends the sequence, so neither the level nor the read-back lines
// follow, but the exit status is still 0.
TEST_F(Commands, PwmSetsAndReadsBackTheChannelOrStopsAtTheFirstFailure) {
    struct PwmCase {
        const char *condition;
        std::string arg;
        std::vector<std::string> env;
        std::string output;
        int freq, level; // of channel 1 afterwards
    };
    const PwmCase cases[] = {
        {"node made", "1:1000:50", {}, "pwm1,freq 1000,level 50\nget freq 1000\nget level 50\n", 1000, 50},
        {"node missing", "1:1000:50", {"MKNOD_FAILS=1"}, "pwm1,freq 1000,level 50\n*E* PWMIOSET_FREQ\n", 0, 0},
        {"channel past the last", "9:1000:50", {}, "pwm9,freq 1000,level 50\n*E* PWMIOSET_FREQ\n", 0, 0},
    };
    // The same line is expected in every case, even where mknod fails: the node is asked for
    // before any request is sent.
    const std::string mknod = "mknod " + test_box_root() + "/dev/pwm c 239 0\n";
    for (const PwmCase &c : cases) {
        // The "node missing" case needs the node of the case before it to be gone.
        clear_box();
        ProcessResult r = run_vpputil({"-p", c.arg}, "", c.env);
        EXPECT_EQ(0, r.status) << c.condition;
        EXPECT_EQ(c.output, r.output) << c.condition;
        EXPECT_EQ(mknod, commands_log()) << c.condition;
        // Channel 1 is read even when the argument names channel 9, which shows that the refused
        // request did not land on another channel.
        EXPECT_EQ(c.freq, sim_probe::pwm_freq(1)) << c.condition;
        EXPECT_EQ(c.level, sim_probe::pwm_level(1)) << c.condition;
    }
}

// Covers missing, surplus, empty and non-numeric fields, and numbers one step too large, such as
// 0x100000000 for a 32-bit value. A refusal is not a failed run: the status stays 0 and the box
// keeps its state.
TEST_F(Commands, ArgumentsThatDoNotFitAreRefusedAndChangeNothing) {
    struct BadCase {
        const char *condition;
        std::vector<std::string> args;
        // Need only occur somewhere in the output; some rows give the full line to pin down the
        // function name in it.
        std::string message;
    };
    const BadCase cases[] = {
        {"vo with a field missing", {"-v", "1280:720"}, "[VPPUT] wm8510_cmd_vout: *E* argument \"1280:720\" is not resx:resy:fps\n"},
        {"vo with a field too many", {"-v", "1280:720:60:5"}, "is not resx:resy:fps"},
        {"vo with a number past an int", {"-v", "99999999999:720:60"}, "is not resx:resy:fps"},
        {"vo with a word", {"-v", "wide:720:60"}, "is not resx:resy:fps"},
        {"connect with two fields", {"-o", "7:0"}, "is not type:op1:op2[:resx:resy:fps]"},
        {"connect with seven fields", {"-o", "7:0:0:640:480:60:1"}, "is not type:op1:op2[:resx:resy:fps]"},
        {"connect with an empty field", {"-o", "7::0"}, "is not type:op1:op2[:resx:resy:fps]"},
        {"i2c without 0x", {"-c", "w:50:10:3f"}, "is not r/w/d:0xaddr:0xindex:0xvalue"},
        {"i2c with two fields", {"-c", "w:0x50"}, "is not r/w/d:0xaddr:0xindex:0xvalue"},
        {"i2c with a value past 32 bits", {"-c", "w:0x50:0x10:0x100000000"}, "is not r/w/d:0xaddr:0xindex:0xvalue"},
        {"adj with three fields", {"-a", "1:2:3"}, "is not pixclk:hsync:hbp:hpixel:hfp:vsync:vbp:vpixel:vfp"},
        {"enable without a number", {"-e", "v"}, "is not module:1/0"},
        {"enable with a word for a letter", {"-e", "vw:1"}, "is not module:1/0"},
        {"win w with two fields", {"-w", "w:1:2"}, "is not w:posx:posy:resx:resy"},
        {"win f with five fields", {"-w", "f:1:2:3:4"}, "is not f:posx:posy:offx:offy:srcx:srcy:virx:viry:visx:visy"},
        {"win without a letter", {"-w", ""}, "[VPPUT] wm8510_cmd_win: *E* argument \"\" is not r, w:... or f:...\n"},
        {"pwm with two fields", {"-p", "1:2"}, "is not no:freq:level"},
        {"fps that is no number", {"-f", "abc"}, "[VPPUT] wm8510_cmd_framerate: *E* argument \"abc\" is not a decimal number\n"},
        {"fps with trailing letters", {"-f", "30x"}, "is not a decimal number"},
        {"dvi empty", {"-d", ""}, "is not a decimal number"},
    };
    for (const BadCase &c : cases) {
        clear_box();
        std::string before = sim_probe::display_settings();
        ProcessResult r = run_vpputil(c.args);
        EXPECT_EQ(0, r.status) << c.condition;
        EXPECT_NE(std::string::npos, r.output.find(c.message)) << c.condition << "\n" << r.output;
        // Exactly one error: the command must stop at the refusal and not go on with the fields it
        // could read.
        EXPECT_EQ(1, occurrences(r.output, "*E*")) << c.condition;
        EXPECT_EQ(before, sim_probe::display_settings()) << c.condition;
        EXPECT_EQ("", commands_log()) << c.condition;
    }
}

// The simulated box answers the PWM requests for a stand-in node as the driver does for the device.
TEST(PwmDevice, StandInNodeIsAnsweredFromTheBoxChannels) {
    // This test has no fixture, so it resets the box itself.
    sim_probe::reset();
    std::string node = test_box_root() + "/pwm-node";
    int fd = open(node.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    pwm_arg_t arg{3, 25000};
    EXPECT_EQ(0, pwm_set_freq(fd, &arg));
    arg = {3, 80};
    EXPECT_EQ(0, pwm_set_level(fd, &arg));
    // Cleared so that the 80 set just before cannot be mistaken for an answer.
    arg = {3, 0};
    EXPECT_EQ(0, pwm_get_freq(fd, &arg));
    EXPECT_EQ(25000, arg.value);
    EXPECT_EQ(0, pwm_get_level(fd, &arg));
    EXPECT_EQ(80, arg.value);
    EXPECT_EQ(25000, sim_probe::pwm_freq(3));

    // The two nearest invalid numbers: one below channel 0 and one past the last channel.
    for (int channel : {-1, sim_probe::pwm_channels()}) {
        arg = {channel, 1};
        // Cleared so that an error left by an earlier call cannot satisfy the comparison below.
        errno = 0;
        EXPECT_EQ(-1, pwm_set_freq(fd, &arg)) << channel;
        EXPECT_EQ(EINVAL, errno) << channel;
        EXPECT_EQ(-1, pwm_get_level(fd, &arg)) << channel;
    }
    EXPECT_EQ(-1, pwm_set_freq(fd, nullptr));
    close(fd);
    // The closed number is used before anything else is opened, because the next open may be given
    // the same number again.
    arg = {0, 1};
    errno = 0;
    EXPECT_EQ(-1, pwm_set_level(fd, &arg)) << "a closed descriptor";
    EXPECT_EQ(EBADF, errno);

    int device = open("/dev/null", O_RDWR); // a device node that is not the PWM unit answers for itself
    ASSERT_GE(device, 0);
    arg = {0, 1234};
    EXPECT_EQ(-1, pwm_set_freq(device, &arg));
    // Channel 0 is still 0 after the reset, so the 1234 sent to the other device did not reach the
    // box's channels.
    EXPECT_EQ(0, sim_probe::pwm_freq(0));
    close(device);
}

} // namespace

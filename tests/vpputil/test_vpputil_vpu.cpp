// vpputil's VPU tests and the wm8435's own items: colour formats, memory blocks, views, user frames, the
// frame queue and direct path, the scale and position sweeps ended by a key, picture-in-picture, TV
// display and de-interlacing, with their allocation failures.
#include "vpputil_run.h"

#include "wmtapi.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

const std::string kMenuEnd = "8 - test all\n"; // the wm8510 test menu has been printed

std::vector<std::string> lines_with(const std::string &text, const std::string &what) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) found.push_back(line);
    return found;
}

// Euclid's remainder steps: gcd(2, 4) becomes gcd(4, 2), then gcd(2, 0) = 2, so 2/4 is not in
// lowest terms.
int gcd(int a, int b) { return b ? gcd(b, a % b) : a; }

using VpuSweep = VpputilTest;

// The sweep waits 30 frames a ratio; at 3000 frames a second it passes the first ratios quickly.
TEST_F(VpuSweep, ScaleSweepAppliesOnlyRatiosInLowestTermsUntilAKey) {
    make_pictures({"1920x1080_p2"});
    // The second step waits for V 2/5, the 35th ratio applied: 32 of the form 1/s, then 2/1, 2/3
    // and 2/5. Its 1 is the key that ends the sweep; the two zeros leave the colour menu and the
    // top menu.
    ProcessResult r = run_vpputil_steps({"-f", "3000", "-t"},
                                        {{kMenuEnd, "6\n7\n2\n"}, {"V 2/5\n", "1\n0\n0\n"}});
    EXPECT_EQ(0, r.status);
    std::vector<std::string> ratios = lines_with(r.output, ": H ");
    // More than 35 lines are accepted, since the sweep goes on until the key reaches it.
    ASSERT_GE(ratios.size(), 35u) << r.output.substr(0, 3000);
    for (int s = 1; s <= 32; ++s)
        EXPECT_EQ("[VPPUT] wm8510_test_vpu_scale: H 1/1, V 1/" + std::to_string(s), ratios[s - 1]);
    EXPECT_EQ("[VPPUT] wm8510_test_vpu_scale: H 1/1, V 2/1", ratios[32]);
    EXPECT_EQ("[VPPUT] wm8510_test_vpu_scale: H 1/1, V 2/3", ratios[33]) << "2/2 and 2/4 are skipped";
    for (const std::string &line : ratios) {
        int p, q, rr, s;
        ASSERT_EQ(4, std::sscanf(line.c_str(), "[VPPUT] wm8510_test_vpu_scale: H %d/%d, V %d/%d", &p, &q, &rr, &s));
        EXPECT_EQ(1, gcd(p, q)) << line;
        EXPECT_EQ(1, gcd(rr, s)) << line;
    }
    // Shrinking keeps the source at 768 lines and shows 768 / 2 = 384. Enlarging by 2 starts from
    // 384 lines instead, so the result is 768 and still fits the output height.
    EXPECT_NE(std::string::npos, r.output.find("H 1/1, V 1/2\n[VPPUT] wm8510_test_vpu_scale: "
                                               "(1024,768)->(1024,384) Press a key to quit\n"));
    EXPECT_NE(std::string::npos, r.output.find("H 1/1, V 2/1\n[VPPUT] wm8510_test_vpu_scale: "
                                               "(1024,384)->(1024,768) Press a key to quit\n"));
    // The key "1" was read by the sweep, not taken as the next colour format.
    EXPECT_EQ(1, occurrences(r.output, "col fmt ("));
    EXPECT_EQ(2, occurrences(r.output, " Please select color format\n"));
    EXPECT_EQ(1024u, sim_probe::view().vis_width) << "the view is written back";
}

TEST_F(VpuSweep, PositionSweepsFirstPassShows513Positions) {
    make_pictures({"1920x1080_p2"});
    ProcessResult r = run_vpputil_steps({"-f", "2000", "-t"},
                                        {{kMenuEnd, "6\n8\n2\n"}, {"pos(0,1)\n", "k\n0\n0\n"}});
    EXPECT_EQ(0, r.status);
    // A view 512 wide on a 1024-pixel output can start anywhere from 0 to 1024 - 512 = 512, which
    // makes 513 positions. The cut ends in the middle of the pos(0,1) line; the piece that remains
    // of it holds no "pos(" and is not counted.
    std::string first = between(r.output, "src(1024,768) vir(256,384) vis (512,384)\n", "pos(0,1)\n");
    std::vector<std::string> positions = lines_with(first, "pos(");
    ASSERT_EQ(513u + 1, positions.size()) << "x = 0 ... 512, then the second pass starts";
    for (int x = 0; x <= 512; ++x) ASSERT_EQ("[VPPUT] wm8510_test_vpu_pos: pos(" + std::to_string(x) + ",0)", positions[x]);
    EXPECT_EQ("[VPPUT] wm8510_test_vpu_pos: pos(0,0)", positions[513]);
    EXPECT_EQ(std::string::npos, r.output.find("pos(1,1)")) << "the key ends every remaining pass";
    EXPECT_EQ(2, occurrences(r.output, " Please select color format\n")) << "the key was consumed";
}

using Vpu = VpputilTest;

TEST_F(Vpu, ColourFormatMenuQuitsOnZeroAndFiveAndLoadsEachLayout) {
    make_pictures({"1024x768_n1"});
    for (const char *quit : {"0", "5"}) {
        // The single 0 after the choice is for the top menu, so the format menu has to end on the
        // choice itself.
        ProcessResult r = run_vpputil({"-t"}, std::string("6\n1\n") + quit + "\n0\n");
        EXPECT_EQ(0, occurrences(r.output, "col fmt (")) << quit;
        EXPECT_EQ(1, occurrences(r.output, "[VPPUT] wm8510_test_vpu_col_format: test format\n")) << quit;
    }
    ProcessResult r = run_vpputil({"-t"}, "6\n1\n3\n0\n0\n");
    vpp_fb_t fb = sim_probe::module_frame(VPP_MOD_VPU);
    char expected[400];
    // The last two numbers of each command are the bytes per line of the picture and of the frame:
    // 1024 out of 1920 for luma, and twice both for YUV444 chroma, which has two bytes a pixel.
    std::snprintf(expected, sizeof expected,
                  "[VPPUT] wm8510_test_col_fmt_menu: col fmt (YUV444)\n./mu.v5t b 0x%x 1024x768_n1.444y 1024 1920\n"
                  "./mu.v5t b 0x%x 1024x768_n1.444c 2048 3840\n",
                  fb.y_phys, fb.c_phys);
    EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
    EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV422H, fb.color_format) << "the record is written back";
    std::vector<uint8_t> y = work_file("1024x768_n1.444y");
    EXPECT_EQ(0, std::memcmp(y.data() + 1024 * 400, sim_probe::phys(fb.y_phys + 1920 * 400, 1024), 1024));
}

// On an output narrower than the picture the lines keep the picture's width: at the output's width its 768
// lines would reach past the working buffer (the box's memory tool refuses and says so).
TEST_F(Vpu, ColourFormatLoadsThePictureAtItsOwnWidthOnANarrowOutput) {
    make_pictures({"1024x768_n1"});
    ASSERT_EQ(0, wmt_vpp_vout_set_resolution(640, 480, 60));
    ProcessResult r = run_vpputil({"-t"}, "6\n1\n4\n1\n0\n0\n");
    EXPECT_EQ(std::string::npos, r.output.find("wmt sim: ")) << r.output;
    // ARGB takes four bytes a pixel: 1024 * 4 = 4096 out of 1920 * 4 = 7680. The frame keeps lines
    // of 1920 pixels although the output is 640 wide.
    EXPECT_NE(std::string::npos, r.output.find("1024x768_n1_ARGB.raw 4096 7680\n")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("1024x768_n1.420y 1024 1920\n")) << r.output;
    vpp_fb_t fb = sim_probe::module_frame(VPP_MOD_VPU);
    std::vector<uint8_t> y = work_file("1024x768_n1.420y");
    EXPECT_EQ(0, std::memcmp(y.data() + 1024 * 767, sim_probe::phys(fb.y_phys + 1920 * 767, 1024), 1024))
        << "the last line in place";
}

TEST_F(Vpu, MemoryBlockFailureFreesTheBlocksObtained) {
    // The simulator's state outlives the program and can be read from the test's process, so a
    // block that vpputil kept would still be counted after it has ended.
    int blocks = sim_probe::block_count();
    ProcessResult r = run_vpputil({"-t"}, "6\n2\n0\n", {"WMT_SIM_MB_FAIL_AFTER=3"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.output.find("allocate mb buffer fail.\n")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("show white pattern"));
    EXPECT_EQ(blocks, sim_probe::block_count());
}

TEST_F(Vpu, MemoryBlocksShowWhiteBlackGreyAndTheViews) {
    ProcessResult r = run_vpputil({"-t"}, "6\n2\n" + std::string(9, '\n') + "0\n");
    const std::string p = "[VPPUT] wm8510_test_vpu_mb: ";
    EXPECT_NE(std::string::npos, r.output.find(p + "col fmt (YUV420)\n" + p + "show white pattern\n" + p +
                                               "show black pattern\n" + p + "fill gray pattern\n" + p +
                                               "show white pattern\n"))
        << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find(p + "src(1024,768),vir(256,192),vis(1024,768)\n" + p + "pos(0,0),offset(0,0)\n"));
    // The last view shows a source a quarter of the screen each way, 1024 / 4 = 256 by 768 / 4 =
    // 192. It stays set after the run, unlike the frame record.
    EXPECT_EQ(256u, sim_probe::view().vir_width);
    EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV422H, sim_probe::module_frame(VPP_MOD_VPU).color_format)
        << "the record is written back";
}

TEST_F(Vpu, ViewScalesTheSmallPictureUpWithinTheLimits) {
    make_pictures({"32x32_p1"});
    // YUV422H, mode 3 (scale up) by 2 then 0; mode 1 (scale up step) by 640: 32, 672, then 1024 (32 x 32).
    ProcessResult r = run_vpputil({"-t"}, "6\n3\n2\n3\n\n2\n0\n2\n1\n\n640\n0\n0\n");
    EXPECT_NE(std::string::npos, r.output.find("scale up x2 (32,32)->(64,64)\n")) << r.output;
    // Each pass adds the step to the size: 32, then 32 + 640 = 672, then 672 + 640 = 1312, which
    // is cut to 1024, 32 times the source.
    EXPECT_NE(std::string::npos, r.output.find("scale up (32,32)->(32,32)\nscale up (32,32)->(672,672)\n"
                                               "scale up (32,32)->(1024,1024)\n"));
    // The picture is loaded once for each of the two modes.
    EXPECT_EQ(2, occurrences(r.output, "32x32_p1.422y 32 1920\n"));
    EXPECT_EQ(1024u, sim_probe::view().vis_width);
}

TEST_F(Vpu, CustomViewTakesNoZeroSizeNorAPictureLargerThanItsBuffer) {
    // YUV422H, mode 5: position 0, 0; each size 0 first, the virtual ones then one past the source.
    ProcessResult r = run_vpputil(
        {"-t"}, "6\n3\n2\n5\n0\n0\n0\n64\n0\n32\n0\n65\n64\n0\n33\n32\n0\n128\n0\n64\n\n0\n0\n");
    const std::string p = "[VPPUT] wm8510_test_vpu_view: ";
    std::string echoes;
    // Refused numbers are not echoed, so the list tells them apart: of the 16 typed, six zeros, 65
    // and 33 are missing from it. The 10 is the length of "get num : ".
    for (size_t at = r.output.find(p + "get num : "); at != std::string::npos; at = r.output.find(p + "get num : ", at + 1))
        echoes += r.output.substr(at + p.size() + 10, r.output.find('\n', at) - at - p.size() - 10) + " ";
    EXPECT_EQ("0 0 64 32 64 32 128 64 ", echoes) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(p + "src(64,32) vir(64,32) vis (128,64)\n"));
    EXPECT_EQ(std::string::npos, r.output.find("wmt sim:")) << "the VPU was given a frame with memory";
}

TEST_F(Vpu, ViewPictureAllocationFailureShowsTheDriversBlocks) {
    // The file is written below the box's root, not in the host's /proc. Its text right after the
    // failure message proves that the program read and printed it.
    write_box_file("/proc/mbinfo", "blocks of the box\n");
    ProcessResult r = run_vpputil({"-t"}, "6\n3\n2\n2\n0\n0\n", {"WMT_SIM_MB_FAIL_AFTER=2"});
    EXPECT_NE(std::string::npos, r.output.find("allocate mb C buffer fail.\nblocks of the box\n")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Original frame"));
}

TEST_F(Vpu, UserFramesLoadTheNumberedPicturesInTurnAndReportTheirTiming) {
    make_pictures({"1024x768_n1", "1024x768_n2", "1024x768_n3"});
    ProcessResult r = run_vpputil({"-t"}, "6\n4\n4\n3\n2\n2\n0\n0\n");
    std::vector<std::string> loads = lines_with(r.output, "./mu.v5t b ");
    // Three pictures with a luma and a chroma command each make six loads, in the order n1 y, n1
    // c, n2 y and so on; index 3 is therefore the chroma of picture 2.
    ASSERT_EQ(6u, loads.size()) << r.output;
    EXPECT_NE(std::string::npos, loads[0].find(" 1024x768_n1.422y 1024 1024"));
    EXPECT_NE(std::string::npos, loads[3].find(" 1024x768_n2.422c 1024 1024"));
    EXPECT_NE(std::string::npos, loads[5].find(" 1024x768_n3.422c 1024 1024"));
    EXPECT_NE(std::string::npos, r.output.find(" loop cnt 3, total time "));
    EXPECT_NE(std::string::npos, r.output.find(" loop cnt 2, total time "));
    EXPECT_EQ(2, occurrences(r.output, " read file : "));
    vpp_fb_t shown = sim_probe::module_frame(VPP_MOD_VPU);
    EXPECT_EQ(1024u, shown.fb_width);
    EXPECT_EQ(0xFF, *sim_probe::phys(shown.y_phys, 1)) << "mode 2's second pass is white";
}

TEST_F(Vpu, FrameQueueAndDirectPathRunToTheEnd) {
    make_pictures({"1920x1080_p2"});
    write_box_file("/proc/mbinfo", "mbinfo\n");
    int blocks = sim_probe::block_count();
    ProcessResult r = run_vpputil({"-t"}, "6\n5\nk\n\n\n\n6\n6\n\n\n\n\nk\n\n\n0\n");
    EXPECT_EQ(3, occurrences(r.output, "mbinfo\n"));
    std::string direct;
    // The messages are joined into one string so that a single search also proves their order and
    // that nothing is printed between them.
    for (const char *line : {"show vpu frame", "enable direct path", "show govr fb 1", "show govr fb 2",
                             "disable direct path", "test complete"})
        direct += std::string(line) + "\n";
    EXPECT_NE(std::string::npos, r.output.find(direct)) << r.output;
    EXPECT_TRUE(sim_probe::govw_enabled());
    EXPECT_FALSE(sim_probe::direct_path());
    EXPECT_EQ(1024u, sim_probe::screen_info().xres);
    EXPECT_EQ(blocks, sim_probe::block_count()) << "every block is given back";
}

using Wm8435 = VpputilTest;

const std::vector<std::string> kWm8435 = {"WMT_SIM_CHIP=wm8435"};

// The flipping is seen on the box: the layer's frame changes until the key, which the menu then reads.
TEST_F(Wm8435, PictureInPictureAlternatesTwoFramesUntilAKey) {
    int blocks = sim_probe::block_count();
    int changes = 0;
    // Runs as a step's check, in the test process while vpputil goes on flipping; the 0 that ends
    // the flipping is sent only after it returns. It samples the frame address about every
    // millisecond and stops at the third change, so exactly 3 is expected. If the frame does not
    // change, the 60 seconds run out inside the run's own limit of 120 and the count fails the
    // test.
    auto watch_flips = [&] {
        uint32_t last = sim_probe::pip_frame().y_phys;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (changes < 3 && std::chrono::steady_clock::now() < deadline) {
            uint32_t now = sim_probe::pip_frame().y_phys;
            if (now != last) ++changes, last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    ProcessResult r = run_vpputil_steps({"-f", "1000", "-t"}, {{"11 - test all\n", "8\n\n\n"},
                                                               {"show pip fb 2\n", "0\n", watch_flips}},
                                        kWm8435);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(3, changes);
    vpp_fb_t pip = sim_probe::pip_frame();
    EXPECT_EQ(512u, pip.fb_width);
    EXPECT_EQ((uint32_t)VDO_COL_FMT_ARGB, pip.color_format);
    EXPECT_EQ(0u, sim_probe::visible() & VPP_VISIBLE_PIP);
    EXPECT_EQ(blocks, sim_probe::block_count()) << "the key reached the menu, whose tear-down ran";
}

// One television choice: the menu input that selects it, the output whose options are read back,
// the options and screen height expected, and the text that must be printed. The width is left out
// because both cases give 720.
struct TvCase {
    const char *steps;
    int vo;
    int op1, op2;
    uint32_t yres;
    const char *shown;
};

TEST_F(Wm8435, TvDisplayAppliesTheSystemsPicture) {
    const TvCase cases[] = {
        {"1\n2\n6\n", 0, 3, 5, 576, "set 1024 x 768 \n720x576\n"},
        {"2\n1\n2\n", 1, 0, 1, 480, "set 1024 x 768 \n720x480\n"},
    };
    for (const TvCase &c : cases) {
        // Resetting the simulator before each case keeps the options and screen size set by the
        // first from meeting the checks of the second.
        clear_box();
        ProcessResult r = run_vpputil({"-t"}, std::string("9\n") + c.steps + "0\n0\n", kWm8435);
        EXPECT_NE(std::string::npos, r.output.find(c.shown)) << r.output;
        vout_option_t option = sim_probe::video_output(c.vo).option;
        EXPECT_EQ(c.op1, option.op1);
        EXPECT_EQ(c.op2, option.op2);
        fb_var_screeninfo var = sim_probe::screen_info();
        EXPECT_EQ(720u, var.xres);
        EXPECT_EQ(c.yres, var.yres);
    }
}

TEST_F(Wm8435, DeinterlaceShowsTheFlickerPicture) {
    make_pictures({"flicker"});
    // The video plane has to be visible for the image composed after the run to show the picture.
    wmt_vpp_govw_set_vpu_visible(1);
    ProcessResult r = run_vpputil({"-t"}, "10\n\n0\n", kWm8435);
    // 720 pixels of two chroma bytes make 1440, out of 1920 * 2 = 3840 in a line of the frame.
    EXPECT_NE(std::string::npos, r.output.find(" flicker.444c 1440 3840\n")) << r.output;
    vpp_view_t view = sim_probe::view();
    EXPECT_EQ(720u, view.vis_width);
    EXPECT_EQ(480u, view.vir_height);
    sim::Image img;
    sim::compose(img);
    EXPECT_EQ(0xFFFFFFu, img.at(360, 240)) << "an even line inside the box";
    EXPECT_EQ(0x000000u, img.at(360, 241));
    EXPECT_EQ(0x808080u, img.at(10, 10));
}

} // namespace

// vpputil's GOVRH, GOVW and scaler items and "test all": the mixer settings, the frame rate, the scaler's
// sizes, and the sequence of each chip. This test executable never makes the picture 1024x768_c1, so that
// a test can see what a missing picture file leaves.
#include "vpputil_run.h"

#include "wmtapi.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kScl = "[VPPUT] wm8510_test_scl_scale: ";

// The lines of `text` that start with one of `prefixes`.
std::string lines_starting(const std::string &text, std::initializer_list<const char *> prefixes) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        for (const char *p : prefixes)
            if (line.rfind(p, 0) == 0) {
                kept += line + "\n";
                break;
            }
    return kept;
}

// A block of box memory owned by this test, filled with `value`.
uint32_t test_block(uint32_t bytes, uint8_t value) {
    static int handle = wmt_mb_init();
    void *p = wmt_mb_alloc(handle, bytes);
    std::memset(p, value, bytes);
    return wmt_mb_user2phys(handle, p);
}

bool all_bytes(uint32_t phys, uint32_t bytes, uint8_t value) {
    const uint8_t *p = sim_probe::phys(phys, bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        if (p[i] != value) return false;
    return true;
}

using Govw = VpputilTest;

struct EnableCase {
    const char *chip;
    const char *item;     // "govw module" in the chip's menu
    int filled, untouched; // modules
};

TEST_F(Govw, EnableStepFillsTheOutputModulesFrameWithGrey) {
    const EnableCase cases[] = {{"wm8510", "5", VPP_MOD_GOVRH, VPP_MOD_GOVRH2}, {"wm8425", "4", VPP_MOD_GOVRH2, VPP_MOD_GOVRH}};
    for (const EnableCase &c : cases) {
        clear_box();
        const uint32_t bytes = 196608 * 4;
        for (int m : {VPP_MOD_GOVRH, VPP_MOD_GOVRH2}) {
            vpp_fb_t fb{};
            fb.y_phys = test_block(bytes + 4096, 0x11);
            fb.c_phys = test_block(bytes + 4096, 0x11);
            wmt_vpp_set_fbinfo(m, &fb);
        }
        ProcessResult r = run_vpputil({"-t"}, std::string(c.item) + "\n1\n\n\n\n0\n0\n",
                                      {std::string("WMT_SIM_CHIP=") + c.chip});
        EXPECT_NE(std::string::npos, r.output.find("[VPPUT] wm8510_test_govw: govw disable\n")) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("[VPPUT] wm8510_test_govw: govw enable\n"));
        EXPECT_TRUE(sim_probe::govw_enabled());
        vpp_fb_t filled = sim_probe::module_frame(c.filled);
        for (uint32_t plane : {filled.y_phys, filled.c_phys}) {
            EXPECT_TRUE(all_bytes(plane, bytes, 0x80)) << c.chip;
            EXPECT_TRUE(all_bytes(plane + bytes, 4096, 0x11)) << c.chip << ": 196608 words, no more";
        }
        EXPECT_TRUE(all_bytes(sim_probe::module_frame(c.untouched).y_phys, bytes, 0x11)) << c.chip;
    }
}

TEST_F(Govw, AlphaAndGammaStepsEndSwitchedOff) {
    ProcessResult r = run_vpputil({"-t"}, "5\n4\n\n\n\n\n\n5\n\n\n\n\n0\n0\n");
    const std::string p = "[VPPUT] wm8510_test_govw: ";
    EXPECT_EQ(p + "set alpha (mode 0:VPU*A+(256-A)*Blink)(100,0)\n" + p +
                  "set alpha (mode 0:VPU*A+(256-A)*Blink)(200,0)\n" + p + "set alpha (mode 0:VPU*A+GE*B)(100,156)\n" +
                  p + "set alpha (mode 0:VPU*A+GE*B)(200,56)\n" + p + "set alpha disable\n" + p +
                  "set gamma (2.2)\n" + p + "set gamma (2.4)\n" + p + "set gamma (2.8)\n" + p + "set gamma disable\n",
              lines_starting(r.output, {"[VPPUT] wm8510_test_govw: "}));
    EXPECT_FALSE(sim_probe::alpha_enabled());
    EXPECT_EQ(0, sim_probe::gamma());
}

TEST_F(Govw, MissingPictureFilesLeaveTheFrameAsItWas) {
    vpp_fb_t govrh = sim_probe::module_frame(VPP_MOD_GOVRH);
    std::memset(sim_probe::phys(govrh.y_phys, govrh.y_size), 0x5A, govrh.y_size);
    ProcessResult r = run_vpputil({"-t"}, "4\n1\n\n\n\n\n0\n");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(4, occurrences(r.output, "Press press a key to conti\n"));
    EXPECT_TRUE(all_bytes(govrh.y_phys, govrh.y_size, 0x5A));
}

using Scaler = VpputilTest;

struct RatioCase {
    const char *ratio; // P and Q lines
    const char *sizes; // the "before" line's sizes
};

TEST_F(Scaler, RatioGivesTheSourceAndDestinationSizes) {
    make_pictures({"1920x1080_p2"});
    const RatioCase cases[] = {
        {"1\n1\n", "before src(1024,768),dst(1024,768),PQ 1/1"},
        {"1\n32\n", "before src(1024,768),dst(32,24),PQ 1/32"},
        {"32\n1\n", "before src(32,24),dst(1024,768),PQ 32/1"},
        {"3\n4\n", "before src(1024,768),dst(768,576),PQ 3/4"},
    };
    for (const RatioCase &c : cases) {
        clear_box();
        wmt_vpp_govw_set_vpu_visible(1);
        // YUV422H to YUV422H, no rate, a ratio; keys for the four prompts; then quit.
        ProcessResult r = run_vpputil({"-t"}, std::string("7\n2\n2\n2\n0\n1\n") + c.ratio + "\n\n\n\n0\n0\n");
        EXPECT_NE(std::string::npos, r.output.find(kScl + c.sizes + "\n")) << r.output;
        EXPECT_EQ(1, occurrences(r.output, kScl + "check scale frame. Press a key to conti\n"));
    }
    // After 1/1 the shown destination is the picture's top left: its first two colour bars.
    clear_box();
    wmt_vpp_govw_set_vpu_visible(1);
    run_vpputil({"-t"}, "7\n2\n2\n2\n0\n1\n1\n1\n\n\n\n\n0\n0\n");
    sim::Image img;
    sim::compose(img);
    EXPECT_EQ(0xFFFFFFu, img.at(100, 100));
    EXPECT_EQ(0xF0F000u, img.at(300, 100) & 0xF0F0F0u) << "yellow";
}

// 1080 lines are not a multiple of 32: 32/1 enlarges 33 lines and 1/32 reduces to 33, 32.7x either way, which
// the scaler takes as it takes 32x.
TEST_F(Scaler, RatiosOf32ScaleAtAnOutputOf1080Lines) {
    make_pictures({"1920x1080_p2"});
    ASSERT_EQ(0, run_vpputil({"--vo", "1920:1080:60"}, "").status);
    const RatioCase cases[] = {
        {"1\n32\n", "before src(1920,1080),dst(60,33),PQ 1/32"},
        {"32\n1\n", "before src(60,33),dst(1920,1080),PQ 32/1"},
    };
    for (const RatioCase &c : cases) {
        wmt_vpp_govw_set_vpu_visible(1);
        ProcessResult r = run_vpputil({"-t"}, std::string("7\n2\n2\n2\n0\n1\n") + c.ratio + "\n\n\n\n0\n0\n");
        EXPECT_NE(std::string::npos, r.output.find(kScl + c.sizes + "\n")) << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("wmt sim: scaler")) << r.output;
    }
    // The enlarged picture's top left is the source's first colour bar.
    sim::Image img;
    sim::compose(img);
    EXPECT_EQ(0xFFFFFFu, img.at(100, 100));
}

TEST_F(Scaler, CustomSizesStayWithinTheSourceAndDestinationBuffers) {
    make_pictures({"1920x1080_p2"});
    // YUV422H to YUV422H, mode 3; each size one past its buffer (1920 x 1080 source, 1024 x 768 destination),
    // after the largest the prompt once took, then the buffer's own.
    ProcessResult r = run_vpputil(
        {"-t"}, "7\n2\n2\n2\n0\n3\n\n2048\n1921\n1920\n1081\n1080\n1025\n1024\n2048\n769\n768\n\n\n\n0\n0\n");
    EXPECT_NE(std::string::npos, r.output.find(kScl + "before src(1920,1080),dst(1024,768),PQ 1/1\n")) << r.output;
    EXPECT_EQ(1, occurrences(r.output, kScl + "check scale frame. Press a key to conti\n"));
    EXPECT_EQ(std::string::npos, r.output.find("wmt sim:")) << "the scaler stayed within its blocks";
}

TEST_F(Scaler, FullTestBeforeAnyRatioScalesOneToOneAndSIsSaved) {
    make_pictures({"1920x1080_p2"});
    ProcessResult r = run_vpputil({"-t"}, "7\n2\n4\n4\n15\n2\n\ns\n\n\n0\n0\n");
    EXPECT_NE(std::string::npos, r.output.find(kScl + "before src(1024,768),dst(1024,768),PQ 1/1\n")) << r.output;
    EXPECT_EQ(15, sim_probe::framerate(VPP_MOD_SCL));
    EXPECT_EQ(1024u * 768 * 4, work_file("sclw_1024x768.yb").size()) << "ARGB destination saved";
}

TEST_F(Scaler, Yuv420DestinationIsRefusedItsOwnPlanes) {
    make_pictures({"1920x1080_p2"});
    ProcessResult r = run_vpputil({"-t"}, "7\n2\n2\n1\n0\n1\n1\n2\n\n\n\n\n0\n0\n");
    EXPECT_NE(std::string::npos, r.output.find("*E* SCLW not support YUV420\n")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(kScl + "dst fb(1024,768),img(512,384)\n"));
    // The scaler refuses to write it; the utility still reports the time and the sizes.
    EXPECT_NE(std::string::npos, r.output.find("wmt sim: scaler: (1024, 768) -> (512, 384): its write-back cannot "
                                               "write YUV420"));
    EXPECT_NE(std::string::npos, r.output.find(kScl + "scale time "));
    EXPECT_NE(std::string::npos, r.output.find(kScl + "after src(1024,768),dst(512,384)\n"));
}

TEST_F(Scaler, AllocationFailureFreesTheSourceAndEndsTheTest) {
    make_pictures({"1920x1080_p2"});
    int blocks = sim_probe::block_count();
    // The working frame, the source's two blocks, then the destination's first block fails.
    ProcessResult r =
        run_vpputil({"-t"}, "7\n2\n2\n2\n0\n1\n1\n1\n\n0\n", {"WMT_SIM_MB_FAIL_AFTER=3"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.output.find("source frame buffer. Press a key to conti\nallocate mb buffer fail.\n"))
        << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("src fb("));
    EXPECT_EQ(blocks, sim_probe::block_count());
}

struct TextCase {
    const char *width;
    uint32_t pitch;
};

TEST_F(Scaler, TextDestinationLinesAreAMultipleOf64Pixels) {
    make_pictures({"JT_6002_0288x0384"});
    for (const TextCase &c : {TextCase{"300", 320}, TextCase{"320", 320}, TextCase{"321", 384}}) {
        clear_box();
        ProcessResult r = run_vpputil({"-t"}, std::string("7\n3\n") + c.width + "\n200\n0\n");
        std::string w = c.width;
        EXPECT_NE(std::string::npos,
                  r.output.find("Source : 288x384\nPlase input x resolution: (max 1024)\n"
                                "Plase input y resolution: (max 768)\nsrc(288x384) --> dst(" + w + "x200)\n"))
            << r.output;
        vpp_fb_t shown = sim_probe::module_frame(VPP_MOD_VPU);
        EXPECT_EQ(c.pitch, shown.fb_width) << c.width;
        EXPECT_EQ((uint32_t)std::stoi(w), shown.img_width);
        EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV444, shown.color_format);
    }
}

using TestAll = VpputilTest;

// Each chip's sequence with every test left at once; the frame-rate test measures the box's frames.
TEST_F(TestAll, EachChipRunsItsSequence) {
    const std::string keys(12, '\n'); // blank and unblank on each of the six outputs
    struct {
        const char *chip;
        std::string input;
        std::string banners;
    } cases[] = {
        {"wm8510", "8\n0\n" + keys + "\n\n" + "\n\n\n\n" + "\n" + "\n\n" + "0\n0\n0\n0\n",
         " ========== VIDEO MODE TEST ========== \n ========== VIDEO OUT BLANK TEST ========== \n"
         " ========== VIDEO OUT PLUG TEST ========== \n ========== GOVRH COLOR FORMAT TEST ========== \n"
         " ========== GOVW FRAME RATE TEST ========== \n ========== GOVW CLAMPING TEST ========== \n"
         " ========== VPU VIEW SCLAE TEST ========== \n ========== VPU VIEW POS TEST ========== \n"
         " ========== SCL SCALE TEST ========== \n"},
        {"wm8425", "7\n0\n" + keys + "\n" + "0\n0\n0\n0\n",
         " ========== VIDEO MODE TEST ========== \n ========== VIDEO OUT BLANK TEST ========== \n"
         " ========== GOVW FRAME RATE TEST ========== \n ========== VPU VIEW SCLAE TEST ========== \n"
         " ========== VPU VIEW POS TEST ========== \n ========== SCL SCALE TEST ========== \n"},
    };
    const std::string frame = "==============================================\n";
    for (const auto &c : cases) {
        clear_box();
        ProcessResult r = run_vpputil({"-t"}, c.input, {std::string("WMT_SIM_CHIP=") + c.chip});
        EXPECT_EQ(0, r.status) << c.chip;
        EXPECT_EQ(c.banners, lines_starting(r.output, {" =========="})) << c.chip;
        EXPECT_NE(std::string::npos, r.output.find(frame + " VPP Unit Test \n" + frame)) << c.chip;
        EXPECT_NE(std::string::npos, r.output.find(frame + " VPP Unit Test Complete\n" + frame)) << c.chip;
        EXPECT_NE(std::string::npos,
                  r.output.find(" ---------------------------- \nGOVW frame rate test OK\nPress a key to conti\n"))
            << c.chip << "\n" << r.output;
        EXPECT_EQ(3, occurrences(r.output, "time one frame ")) << c.chip;
        EXPECT_EQ(30, sim_probe::framerate(VPP_MOD_GOVW)) << c.chip;
        EXPECT_EQ(2, occurrences(r.output, " 0 - Quit\n" " 1 - load pattern")) << c.chip << ": back in the menu";
    }
}

} // namespace

// vpputil's frame memory and pictures: the "load pattern" item drawn into the VPU working frame, and
// picture files copied into frame memory by the box's memory tool, checked in the box's memory and on the
// composed screen.
#include "vpputil_run.h"

#include "sim_frame.h"
#include "wmtapi.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

const std::string kInfoLine = "=====================================\n";

// The test menu runs `input`; the video plane stays visible afterwards so that the screen can be composed.
ProcessResult run_menu(const std::string &input, const std::vector<std::string> &env = {}) {
    wmt_vpp_govw_set_vpu_visible(1);
    // The closing 0 leaves the top menu, so `input` has to finish its own submenus first.
    return run_vpputil({"-t"}, input + "0\n", env);
}

sim::Image screen() {
    sim::Image img;
    sim::compose(img);
    return img;
}

// Luma is one byte a pixel with no padding between lines, so the frame spans width x height bytes.
// The record is read afresh on each call because loading a pattern can change its size and format.
const uint8_t *vpu_luma() {
    vpp_fb_t fb = sim_probe::module_frame(VPP_MOD_VPU);
    return sim_probe::phys(fb.y_phys, fb.fb_width * fb.fb_height);
}

// A pixel takes 4 bytes: in a frame 1920 wide, (1, 1) lies 4 * (1920 + 1) = 7684 bytes from
// y_phys. memcpy makes no demand on the alignment of that address.
uint32_t vpu_argb(uint32_t x, uint32_t y) {
    vpp_fb_t fb = sim_probe::module_frame(VPP_MOD_VPU);
    uint32_t v;
    std::memcpy(&v, sim_probe::phys(fb.y_phys + 4 * (y * fb.fb_width + x), 4), 4);
    return v;
}

using Pattern = VpputilTest;

// The ARGB load comes first, so the YUV422H format found afterwards must have been set by the
// second visit, in which no pattern is chosen.
TEST_F(Pattern, ChoiceZeroStillSwitchesTheWorkingFrameToYuv422hAtTheOutputSize) {
    ProcessResult r = run_menu("1\n4\n1\n2\n3\n1\n0\n"); // first ARGB (input value), then choice 0
    EXPECT_EQ(0, r.status);
    vpp_fb_t fb = sim_probe::module_frame(VPP_MOD_VPU);
    EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV422H, fb.color_format);
    // Chroma starts at the luma size rounded up to 4096 bytes: 1920 x 1080 = 2073600 makes 506.25
    // such units, so 507 x 4096 = 2076672 = 0x1FB000. The chroma size printed, 6230016, is three
    // times that.
    EXPECT_EQ(fb.y_phys + 0x1FB000u, fb.c_phys);
    char info[200];
    std::snprintf(info, sizeof info, "y(0x%x,2076672),c(0x%x,6230016),crop(0,0)\n", fb.y_phys, fb.c_phys);
    std::string expected = "Please input pattern\n=========================================\n0-Quit\n1-All White\n"
                           "2-All Black\n3-White/Black 100\n4-Input value\n5-Gradient color bar\n"
                           "=========================================\n" +
                           kInfoLine + "img(1024,768),fb(1920,1080),col fmt 1\n" + info +
                           "view src(1024,768),vit(1024,768),vis(1024,768)\nview pos(0,0),offset(0,0)\n" + kInfoLine;
    EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;
    vpp_view_t view = sim_probe::view();
    EXPECT_EQ(1024u, view.vis_width);
    EXPECT_EQ(768u, view.vir_height);
}

TEST_F(Pattern, WhiteBlackStripesAreHundredPixelsWideAndTheColumnsPastTheLastStayWhite) {
    run_menu("1\n2\n1\n3\n"); // all black first, so that white is painted, not left over
    const uint8_t *y = vpu_luma();
    for (uint32_t line : {0u, 500u, 1079u}) {
        for (uint32_t x = 0; x < 1920; x += 10) {
            // At x = 1900 the stripe number is 19, which is odd, so parity alone would call it
            // black; the limit of 1800 expects white there.
            bool black = x < 1800 && (x / 100) % 2 == 1;
            ASSERT_EQ(black ? 0x00 : 0xFF, y[line * 1920 + x]) << "x " << x << " line " << line;
        }
        EXPECT_EQ(0xFF, y[line * 1920 + 1919]);
    }
    sim::Image img = screen();
    ASSERT_EQ(1024u, img.width);
    // The 1024-pixel screen shows the left part of the frame unscaled, so the same sums hold: 150
    // / 100 = 1 is black, 250 / 100 = 2 white, 999 / 100 = 9 black.
    EXPECT_EQ(0xFFFFFFu, img.at(50, 300));
    EXPECT_EQ(0x000000u, img.at(150, 300));
    EXPECT_EQ(0xFFFFFFu, img.at(250, 700));
    EXPECT_EQ(0x000000u, img.at(999, 10));
}

TEST_F(Pattern, InputValueFillsTheArgbFrameWithTheColourTyped) {
    ProcessResult r = run_menu("1\n4\n255\n300\n16\n128\n");
    EXPECT_NE(std::string::npos, r.output.find("Please input R value :\n R : 255, 0xff\nPlease input G value :\n"
                                               " G : 16, 0x10\nPlease input B value :\n B : 128, 0x80\n"))
        << "300 is refused\n" << r.output;
    EXPECT_EQ((uint32_t)VDO_COL_FMT_ARGB, sim_probe::module_frame(VPP_MOD_VPU).color_format);
    // The components pack as 255 << 16 | 16 << 8 | 128 with the top byte left 0. The far corner
    // shows that the fill covers the whole 1920 x 1080 frame, not just the part on the screen.
    EXPECT_EQ(0x00ff1080u, vpu_argb(0, 0));
    EXPECT_EQ(0x00ff1080u, vpu_argb(1919, 1079));
    EXPECT_EQ(0xff1080u, screen().at(512, 384));
}

TEST_F(Pattern, GradientOfOneLevelIsFourBlackBandsAndOf256StepsThroughEveryLevel) {
    // Filling with 9, 9, 9 first makes pixels that the gradient leaves alone recognisable, as its
    // black would not be on a black frame.
    run_menu("1\n4\n9\n9\n9\n1\n5\n1\n");
    // The bands are 768 / 4 = 192 lines high, so 191 and 192 lie on either side of the first
    // boundary and 767 is the last line.
    for (uint32_t y : {0u, 191u, 192u, 400u, 767u})
        for (uint32_t x : {0u, 500u, 1023u}) EXPECT_EQ(0u, vpu_argb(x, y)) << x << "," << y;
    EXPECT_EQ(0x090909u, vpu_argb(1500, 100)) << "outside the output size nothing is drawn";

    run_menu("1\n5\n256\n");
    // Steps 1024 / 256 + 1 = 5 pixels wide start every 4 pixels; pixel 4i + 1 has level i.
    const uint32_t band_rows[] = {10, 192 + 10, 384 + 10, 576 + 10};
    const int shifts[] = {-1, 16, 8, 0};
    for (int band = 0; band < 4; ++band)
        for (uint32_t i = 0; i < 256; ++i) {
            // A shift of -1 marks the grey band, where the multiplication copies the level into
            // all three colour bytes. Level 16 gives 0x101010 there, then 0x100000, 0x001000 and
            // 0x000010 in the bands below.
            uint32_t want = shifts[band] < 0 ? i * 0x010101u : i << shifts[band];
            // Pixel 4i is avoided because two steps reach it: step i - 1 covers 4i - 4 to 4i, so
            // its value depends on the drawing order.
            ASSERT_EQ(want, vpu_argb(4 * i + 1, band_rows[band])) << "band " << band << " level " << i;
        }
    sim::Image img = screen();
    EXPECT_EQ(0x000000u, img.at(1, 10));
    // 1017 = 4 * 254 + 1 and 1021 = 4 * 255 + 1, so these are the last two levels, 0xFE and 0xFF.
    EXPECT_EQ(0xFEFEFEu, img.at(1017, 10));
    EXPECT_EQ(0xFFFFFFu, img.at(1021, 10)) << "the top band ends white";
    EXPECT_EQ(0xFF0000u, img.at(1021, 200));
}

TEST_F(Pattern, WithoutTheWorkingFrameNothingIsDrawn) {
    // With a failure count of 0 the program cannot get its working frame. A load that succeeds
    // leaves the record 1920 wide, so the 1024 checked at the end shows that it was not replaced.
    ProcessResult r = run_vpputil({"-t"}, "1\n1\n0\n", {"WMT_SIM_MB_FAIL_AFTER=0"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.output.find("allocate mb buffer fail.\n")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("[VPPUT] wm8510_load_pattern: *E* no VPU working frame\n"));
    EXPECT_EQ(1024u, sim_probe::module_frame(VPP_MOD_VPU).fb_width) << "the VPU record as it was";
}

using PictureFiles = VpputilTest;

// The GOVRH colour-format test loads the picture in each layout, printing each command before it runs.
TEST_F(PictureFiles, GovrhFramesGetEachLayoutOfThePicture) {
    make_pictures({"1024x768_c1"});
    vpp_fb_t govrh = sim_probe::module_frame(VPP_MOD_GOVRH);
    ProcessResult r = run_vpputil({"-t"}, "4\n1\n\n\n\n\n0\n");
    EXPECT_EQ(0, r.status);
    char expected[2048];
    std::snprintf(expected, sizeof expected,
                  "[VPPUT] wm8510_test_govr_col_format: test format\n"
                  "[VPPUT] wm8510_test_govr_col_format: img(1024,768),fb(1920,1080)\n"
                  "===== GOVRH color format (YUV422) =====\n"
                  "./mu.v5t b 0x%x 1024x768_c1.422y 1024 1024\n./mu.v5t b 0x%x 1024x768_c1.422c 1024 1024\n"
                  "Press press a key to conti\n"
                  "===== GOVRH color format (YUV420) =====\n"
                  "./mu.v5t b 0x%x 1024x768_c1.420y 1024 1024\n./mu.v5t b 0x%x 1024x768_c1.420c 1024 1024\n"
                  "Press press a key to conti\n"
                  "===== GOVRH color format (YUV444) =====\n"
                  "./mu.v5t b 0x%x 1024x768_c1.444y 1024 1024\n./mu.v5t b 0x%x 1024x768_c1.444c 2048 2048\n"
                  "Press press a key to conti\n"
                  "===== GOVRH color format (ARGB) =====\n"
                  "./mu.v5t b 0x%x 1024x768_c1_ARGB.raw 4096 4096\n"
                  "Press press a key to conti\n",
                  govrh.y_phys, govrh.c_phys, govrh.y_phys, govrh.c_phys, govrh.y_phys, govrh.c_phys, govrh.y_phys);
    EXPECT_NE(std::string::npos, r.output.find(expected)) << r.output;

    std::vector<uint8_t> argb = work_file("1024x768_c1_ARGB.raw"), c444 = work_file("1024x768_c1.444c");
    ASSERT_EQ(1024u * 768 * 4, argb.size());
    EXPECT_EQ(0, std::memcmp(argb.data(), sim_probe::phys(govrh.y_phys, argb.size()), argb.size()));
    // The ARGB command writes at y_phys alone, so what the YUV444 step put at c_phys can still be
    // compared after the run.
    EXPECT_EQ(0, std::memcmp(c444.data(), sim_probe::phys(govrh.c_phys, c444.size()), c444.size()));

    vpp_fb_t govrh_after = sim_probe::module_frame(VPP_MOD_GOVRH);
    EXPECT_EQ(0, std::memcmp(&govrh, &govrh_after, sizeof govrh)) << "the GOVRH record is written back";
    EXPECT_TRUE(sim_probe::govw_enabled());
}

// While the GOVRH frame is shown alone, the screen is the picture: its ARGB layout's ladder of bars.
TEST_F(PictureFiles, ScreenShowsTheGovrhPictureWhileGovwIsOff) {
    make_pictures({"1024x768_c1"});
    sim::Image shown;
    // Three blank lines pass the YUV422, YUV420 and YUV444 prompts. Waiting for the ARGB heading
    // with nothing to send moves the search past the text of those prompts, so the third step
    // matches the ARGB one. The screen is composed there, before the blank line that lets the
    // program go on.
    run_vpputil_steps({"-t"}, {{"8 - test all", "4\n1\n\n\n\n"},
                               {"(ARGB) =====", ""},
                               {"Press press a key to conti\n", "\n0\n", [&] { sim::compose(shown); }}});
    ASSERT_EQ(1024u, shown.width);
    EXPECT_EQ(0x000000u, shown.at(600, 20)) << "top bar black";
    EXPECT_EQ(0xFFFFFFu, shown.at(600, 740)) << "bottom bar white";
    EXPECT_EQ(0xFF0000u, shown.at(600, 240)) << "red bar";
    EXPECT_EQ(0xFFFFFFu, shown.at(512, 384)) << "on the diagonal";
}

} // namespace

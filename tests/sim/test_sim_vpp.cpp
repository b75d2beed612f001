// The display pipeline of the simulated box: modules, outputs, screen information, versions.
#include "fb_screen.h"
#include "box_root.h"
#include "sim_probe.h"
#include "wmtapi.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Drives the display calls of the simulated box and reads the results back through other calls, so
// that a setting made in one place must show in another. The Vpp tests run between wmt_vpp_init
// and wmt_vpp_exit, with the probe reset before the init so that nothing recorded by an earlier
// test is carried in. The Library tests need no open display; they steer the version and the chip
// through environment variables and must unset them, because the process is shared with the tests
// that follow.
class Vpp : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_probe::reset();
        ASSERT_EQ(0, wmt_vpp_init());
    }
    void TearDown() override { wmt_vpp_exit(); }
};

TEST_F(Vpp, UnknownModulesAndNullRecordsAreRefused) {
    vpp_fb_t fb;
    vpp_view_t view;
    uint32_t y, c;
    // The same numbers go through getters and setters alike, so a call that forgets to check its
    // module is named by its own line and the printed number.
    for (int module : {0, 2, 4, 8, 12, -1}) {
        EXPECT_NE(0, wmt_vpp_get_fbinfo(module, &fb)) << module;
        EXPECT_NE(0, wmt_vpp_set_fbinfo(module, &fb)) << module;
        EXPECT_NE(0, wmt_vpp_get_fbaddr(module, &y, &c)) << module;
        EXPECT_NE(0, wmt_vpp_set_framerate(module, 30)) << module;
        EXPECT_NE(0, wmt_vpp_set_enable(module, 1)) << module;
    }
    // The module is one that has frame information, so the null record alone must cause the
    // refusal.
    EXPECT_NE(0, wmt_vpp_get_fbinfo(VPP_MOD_GOVW, nullptr));
    EXPECT_NE(0, wmt_vpp_vpu_set_view(nullptr));
    EXPECT_NE(0, wmt_vpp_vpu_get_view(nullptr));
    EXPECT_NE(0, wmt_vpp_vpu_set_fbdisp_info(nullptr, &view));
    EXPECT_NE(0, wmt_vpp_scl_scale(nullptr, &fb));
    EXPECT_NE(0, wmt_vpp_govw_set_visible(VPP_MOD_GOVW, 1));
}

TEST_F(Vpp, QueuedFrameAndViewAreWhatTheVpuShows) {
    // 65536 is 256 x 256, one byte a pixel in each plane. The view enlarges 256 x 256 to 512 x 512
    // at (10, 20); the differing values let a mixed-up field show when read back.
    vpp_fb_t fb{0x200000, 0x300000, 65536, 65536, 256, 256, 256, 256, 8, VDO_COL_FMT_YUV422H, 0, 0, 0};
    vpp_view_t view{256, 256, 256, 256, 512, 512, 10, 20, 0, 0};
    ASSERT_EQ(0, wmt_vpp_vpu_set_fbdisp_info(&fb, &view));
    vpp_fb_t got;
    vpp_view_t got_view;
    wmt_vpp_vpu_get_fbinfo(&got);
    wmt_vpp_vpu_get_view(&got_view);
    EXPECT_EQ(0x200000u, got.y_phys);
    EXPECT_EQ(512u, got_view.vis_width);
    EXPECT_EQ(20u, got_view.pos_y);
}

TEST_F(Vpp, OutputsAreEnumeratedUpToTheLastNumber) {
    std::vector<std::string> names;
    vout_info_t info{};
    // The first refused number ends the loop, so number 4 must answer with success and an empty
    // name: a missing output is told by its name, not by the status.
    for (info.num = 0; wmt_vpp_vout_get_info(&info) == 0; ++info.num) names.push_back(info.name);
    ASSERT_EQ(8u, names.size());
    EXPECT_EQ("SD_ANALOG", names[0]);
    EXPECT_EQ("", names[4]) << "no HDMI output on this box";
    EXPECT_EQ("VGA", names[7]);
    EXPECT_NE(0, wmt_vpp_vout_enable_mode(4, 1)) << "an output the box does not have";
    int v = 0;
    ASSERT_EQ(0, wmt_vpp_vout_set_brightness(7, 73));
    ASSERT_EQ(0, wmt_vpp_vout_get_brightness(7, &v));
    EXPECT_EQ(73, v);
}

TEST_F(Vpp, ScreenInformationOfTheFrameBufferFollowsTheOutput) {
    int fd = open(box_path("/dev/fb0").c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << "a new box has its frame-buffer node";
    fb_var_screeninfo var{};
    ASSERT_EQ(0, fb_get_vscreeninfo(fd, &var));
    EXPECT_EQ(1024u, var.xres);
    // Only the size is changed in the record just read; the remaining fields go back as the device
    // gave them.
    var.xres = 1280;
    var.yres = 800;
    ASSERT_EQ(0, fb_put_vscreeninfo(fd, &var));
    // The new size must outlast the descriptor that set it, since the decoder and the GOVW module
    // are asked after the close.
    close(fd);
    int w, h;
    uint32_t ctx[8] = {};
    ASSERT_EQ(0, wmt_jdec_get_resolution(ctx, &w, &h));
    EXPECT_EQ(1280, w);
    EXPECT_EQ(800, h);
    vpp_fb_t govw;
    wmt_vpp_get_fbinfo(VPP_MOD_GOVW, &govw);
    EXPECT_EQ(1280u, govw.img_width) << "the GOVW picture is the output";
    ASSERT_EQ(0, fb_get_vscreeninfo(fd_vpp, &var)) << "fd_vpp answers the same";
    EXPECT_EQ(800u, var.yres);
}

TEST(Library, VersionCheckComparesNumberByNumber) {
    EXPECT_EQ(0, wmt_api_ver_require("4.3.0"));
    EXPECT_EQ(0, wmt_api_ver_require("4.2.9"));
    EXPECT_EQ(0, wmt_api_ver_require("4.3"));
    // As text "4.10.0" would sort before "4.3.0"; as numbers 10 is greater than 3, so the
    // requirement is too new.
    EXPECT_NE(0, wmt_api_ver_require("4.10.0"));
    EXPECT_NE(0, wmt_api_ver_require("5"));
    // The variable takes effect on the next call, so a requirement accepted a moment ago now
    // fails.
    setenv("WMT_SIM_API_VERSION", "4.2.7", 1);
    EXPECT_NE(0, wmt_api_ver_require("4.3.0"));
    unsetenv("WMT_SIM_API_VERSION");
}

TEST(Library, CapabilityNamesTheChip) {
    vpp_cap_t cap;
    const struct {
        const char *env;
        uint32_t id;
    } rows[] = {{"wm8510", 0x85100000}, {"wm8435", 0x84350000}, {"wm8425", 0x84250000}, {"12340000", 0x12340000}};
    for (const auto &row : rows) {
        setenv("WMT_SIM_CHIP", row.env, 1);
        ASSERT_EQ(0, wmt_vpp_get_capability(&cap));
        EXPECT_EQ(row.id, cap.chip_id & 0xFFFF0000u) << row.env;
    }
    unsetenv("WMT_SIM_CHIP");
    setenv("WMT_SIM_CAP_FAIL", "1", 1);
    EXPECT_NE(0, wmt_vpp_get_capability(&cap));
    unsetenv("WMT_SIM_CAP_FAIL");
}

} // namespace

// Frame buffers, views and output resolution of the native display layer.
#include "box_root.h"
#include "capture.h"
#include "nd_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One row of the view table: the source window, the output size, and the view expected for them,
// first its size and then its top left corner on the output. The VPU receives the largest
// rectangle of the window's ratio that fits the output, and the space left over is split evenly on
// both sides.
struct ViewCase {
    const char *name;
    uint32_t win_w, win_h, out_w, out_h;
    uint32_t vis_w, vis_h, pos_x, pos_y;
};

// The expected numbers follow from the ratios, rounded down. For 1024 x 768 on 1280 x 800 the
// height limits: 800 * 1024 / 768 gives 1066 columns, and (1280 - 1066) / 2 = 107. For 1280 x 800
// on 1024 x 768 the width limits: 1024 * 800 / 1280 gives 640 rows, and (768 - 640) / 2 = 64.
const ViewCase kViews[] = {
    {"window_equal_to_output", 1024, 768, 1024, 768, 1024, 768, 0, 0},
    {"four_by_three_on_wide_output", 1024, 768, 1280, 800, 1066, 800, 107, 0},
    {"equal_ratios_not_one_to_one", 800, 600, 1024, 768, 1024, 768, 0, 0},
    {"equal_ratios_enlarged_far", 640, 480, 1400, 1050, 1400, 1050, 0, 0},
    {"five_by_four_on_four_by_three", 1280, 1024, 1024, 768, 960, 768, 32, 0},
    {"wide_window_on_four_by_three", 1280, 800, 1024, 768, 1024, 640, 0, 64},
    {"largest_window_on_five_by_four", 1400, 1050, 1280, 1024, 1280, 960, 0, 32},
};

class Views : public NdTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(Views, VpuReceivesTheCentredViewOfTheSameRatio) {
    const ViewCase &c = GetParam();
    // The sizes are put into the context by hand, so the view calculation is tested apart from the
    // setters and their reallocation.
    ctx.max_w = ctx.win_w = c.win_w;
    ctx.max_h = ctx.win_h = c.win_h;
    ctx.out_w = c.out_w;
    ctx.out_h = c.out_h;
    set_main_region_view(&ctx);
    vpp_view_t v = sim_probe::view();
    EXPECT_EQ(c.vis_w, v.vis_width);
    EXPECT_EQ(c.vis_h, v.vis_height);
    EXPECT_EQ(c.pos_x, v.pos_x);
    EXPECT_EQ(c.pos_y, v.pos_y);
    // The source width is the pitch and the virtual width is the picture, so the padding at the
    // end of a line is not shown. The two differ where the width is no multiple of 64: 800 columns
    // lie in lines of 832.
    EXPECT_EQ(nd_pitch(c.win_w), v.src_width) << "the source is the whole buffer line";
    EXPECT_EQ(c.win_w, v.vir_width);
    EXPECT_EQ(c.win_h, v.vir_height);
    EXPECT_EQ(0u, v.off_x + v.off_y);
}

INSTANTIATE_TEST_SUITE_P(Table, Views, ::testing::ValuesIn(kViews),
                         [](const ::testing::TestParamInfo<ViewCase> &i) { return std::string(i.param.name); });

// The output changes first and the source second, so the view has to be worked out from both new
// sizes: 1280 * 600 / 1024 = 750 rows, and (800 - 750) / 2 = 25 above them.
TEST_F(NdTest, NewSourceSizeBringsItsViewAndBuffers) {
    ASSERT_EQ(0, nd_set_resolution(&ctx, 1280, 800));
    ASSERT_EQ(0, nd_set_max_src_dim(&ctx, 1024, 600));
    vpp_view_t v = sim_probe::view();
    EXPECT_EQ(1280u, v.vis_width) << "1024 x 600 is wider than 1280 x 800";
    EXPECT_EQ(750u, v.vis_height);
    EXPECT_EQ(25u, v.pos_y);
    for (const jdec_fb &fb : ctx.disp_fb) {
        EXPECT_EQ(1024u, fb.fb.img_width);
        EXPECT_EQ(600u, fb.fb.img_height);
        EXPECT_EQ(1024u, fb.fb.fb_width);
    }
}

TEST_F(NdTest, BufferOneIsCurrentAfterInitAndRotationWraps) {
    EXPECT_EQ(1u, ctx.cur_idx);
    EXPECT_EQ(&ctx.disp_fb[1], ctx.cur_fb);
    vpp_fb_t shown = sim_probe::module_frame(VPP_MOD_VPU);
    EXPECT_EQ(ctx.disp_fb[1].fb.y_phys, shown.y_phys) << "the first context shows its black buffer";
    EXPECT_TRUE(sim_probe::visible() & VPP_VISIBLE_VPU);
    EXPECT_FALSE(sim_probe::visible() & VPP_VISIBLE_GE);
    // Only the index is moved and cur_fb still points to buffer 1, so getting buffer 0 shows that
    // the next buffer is found from cur_idx, modulo four.
    ctx.cur_idx = 3;
    EXPECT_EQ(&ctx.disp_fb[0], get_next_disp_fb(&ctx));
}

TEST_F(NdTest, ClearingFourBlackensAllAndEndsOnBufferZero) {
    // Buffer 1 is current at the start, so clearing 1, 2, 3 and then 0 touches each buffer once
    // and ends on 0. The buffers are dirtied first because a black one would pass without being
    // cleared.
    dirty_all();
    clear_screen(&ctx, 4);
    EXPECT_EQ(0u, ctx.cur_idx);
    EXPECT_EQ(&ctx.disp_fb[0], ctx.cur_fb);
    for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
        const vpp_fb_t &fb = ctx.disp_fb[i].fb;
        EXPECT_EQ(fb.y_size, (uint32_t)std::count(luma(i), luma(i) + fb.y_size, 0)) << "luma of buffer " << i;
        // Black needs both planes: luma 0 and the neutral chroma 0x80. Chroma left at 0 would show
        // as a strong colour.
        EXPECT_EQ(fb.c_size, (uint32_t)std::count(chroma(i), chroma(i) + fb.c_size, 0x80)) << "chroma of " << i;
    }
    EXPECT_TRUE(sim_probe::visible() & VPP_VISIBLE_VPU);
}

TEST_F(NdTest, ClearingNoneOnlyHidesAndShowsTheVideo) {
    dirty_all();
    // The video is hidden by hand first, so finding it visible at the end proves that clear_screen
    // turned it on even with no buffer to clear.
    wmt_vpp_govw_set_vpu_visible(0);
    clear_screen(&ctx, 0);
    EXPECT_EQ(1u, ctx.cur_idx);
    for (int i = 0; i < ND_DISP_FB_NUM; ++i) EXPECT_EQ(0x55, luma(i)[0]) << i;
    EXPECT_TRUE(sim_probe::visible() & VPP_VISIBLE_VPU);
}

TEST_F(NdTest, SizeAndFormatChangesReallocateAllFiveBuffers) {
    int blocks = sim_probe::block_count();
    // Moves the current buffer away from 1, so that its return to 1 shows the reallocation
    // resetting the index. The same is done again before the colour format changes.
    ctx.cur_idx = 3;
    ctx.cur_fb = &ctx.disp_fb[3];
    ASSERT_EQ(0, nd_set_max_src_dim(&ctx, 800, 600));
    EXPECT_EQ(1u, ctx.cur_idx);
    EXPECT_EQ(832u, ctx.dec_fb.fb.fb_width) << "pitch rounded up to 64";
    EXPECT_EQ(600u, ctx.disp_fb[2].fb.fb_height);
    // The count can stay equal only if as many blocks were freed as were allocated; a buffer that
    // was not released would raise it.
    EXPECT_EQ(blocks, sim_probe::block_count()) << "the old buffers were freed";
    EXPECT_GE(ctx.disp_fb[0].fb.y_size, 832u * 600u);

    ctx.cur_idx = 2;
    ctx.cur_fb = &ctx.disp_fb[2];
    ASSERT_EQ(0, nd_set_decode_color(&ctx, VDO_COL_FMT_YUV444));
    EXPECT_EQ(1u, ctx.cur_idx);
    EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV444, ctx.dec_fb.fb.color_format);
    EXPECT_EQ((uint32_t)VDO_COL_FMT_YUV422H, ctx.disp_fb[0].fb.color_format) << "display buffers stay 4:2:2";
    // The format change only marks the frame information as changed. nd_show_frame passes it on
    // with the next picture and clears the mark.
    EXPECT_EQ(1u, ctx.vpp_fb_dirty);
    nd_show_frame(&ctx, ctx.cur_fb, nullptr);
    EXPECT_EQ(0u, ctx.vpp_fb_dirty) << "sent with the next frame";
}

struct LimitCase {
    uint32_t w, h;
    bool ok;
};

// Cleaning the video plane writes the picture the VPU names; after a reallocation to a smaller size the buffer
// it showed is gone and the memory there may be a smaller block.
TEST_F(NdTest, ANewSourceSizeLeavesTheVpuShowingANewBuffer) {
    // The fixture starts at 1024 x 768, so the sizes go down, up and down again. The steps down
    // are the ones where a stale address could point into a block too small for the old picture.
    const struct {
        uint32_t w, h;
    } sizes[] = {{800, 600}, {1400, 1050}, {640, 480}};
    for (const auto &size : sizes) {
        ASSERT_EQ(0, nd_set_max_src_dim(&ctx, size.w, size.h));
        // No frame is shown in between, so nd_set_max_src_dim itself must have handed the new
        // buffer to the VPU.
        vpp_fb_t shown = sim_probe::module_frame(VPP_MOD_VPU);
        EXPECT_EQ(ctx.cur_fb->fb.y_phys, shown.y_phys) << size.w;
        EXPECT_EQ(size.w, shown.img_width);
        EXPECT_EQ(size.h, shown.img_height);
        EXPECT_EQ(0, luma(ctx.cur_idx)[0]) << "black";
        // Descriptor 2 is standard error. Empty text there means that cleaning the plane brought
        // no complaint about the memory it wrote to.
        Capture err(2);
        EXPECT_EQ(0, wmt_vpp_vpu_clean_fb());
        EXPECT_EQ("", err.text()) << size.w;
    }
}

TEST_F(NdTest, SizesOverTheLimitChangeNothing) {
    // The first two rows exceed the limit by one, each in one direction only, so width and height
    // must be checked separately. The last row is the limit itself, which is still allowed. It
    // comes last because it does change the context.
    const LimitCase rows[] = {{1401, 1050, false}, {1400, 1051, false}, {1400, 1050, true}};
    for (const LimitCase &r : rows) {
        for (bool max_src : {false, true}) {
            const char *name = max_src ? "nd_set_max_src_dim" : "nd_set_resolution";
            // A copy of the whole context is taken for each call, so a refused size that altered
            // any field before returning is caught by the comparison.
            jdec_t before = ctx;
            Capture out;
            int result = max_src ? nd_set_max_src_dim(&ctx, r.w, r.h) : nd_set_resolution(&ctx, r.w, r.h);
            std::string text = out.text();
            char msg[128];
            std::snprintf(msg, sizeof msg, "*E* [%s]: New Reso(%u, %u) is over Max Reso(1400, 1050)\n", name, r.w, r.h);
            if (r.ok) {
                EXPECT_EQ(0, result) << name;
                EXPECT_EQ(std::string::npos, text.find("*E*")) << name;
            } else {
                EXPECT_EQ(-1, result) << name << " " << r.w << "x" << r.h;
                // The whole output is compared here, so a refusal prints this one line and nothing
                // else, under the name of the function that was called.
                EXPECT_EQ(msg, text);
                EXPECT_EQ(0, std::memcmp(&before, &ctx, sizeof ctx)) << "nothing changes";
            }
        }
    }
}

TEST_F(NdTest, SameSourceSizeAgainDoesNothing) {
    // A view that the layer would not compute for equal window and output sizes: its pos_x would
    // be 0. If the 5 survives, the call returned before it set a view.
    vpp_view_t elsewhere{1, 1, 1, 1, 1, 1, 5, 5, 0, 0};
    wmt_vpp_vpu_set_view(&elsewhere);
    uint32_t y_phys = ctx.disp_fb[0].fb.y_phys;
    Capture out;
    EXPECT_EQ(0, nd_set_max_src_dim(&ctx, 1024, 768));
    EXPECT_EQ("", out.text());
    EXPECT_EQ(y_phys, ctx.disp_fb[0].fb.y_phys) << "no reallocation";
    EXPECT_EQ(5u, sim_probe::view().pos_x) << "the view is not touched";
}

TEST_F(NdTest, ResolutionChangeReachesTheOutputAndTheFrameBuffer) {
    Capture out;
    ASSERT_EQ(0, nd_set_resolution(&ctx, 1280, 800));
    // The message names the old size as well, so it has to be put together before the new size
    // overwrites out_w and out_h.
    EXPECT_EQ("Change resolution from (1024, 768) to (1280, 800)\n", out.text());
    fb_var_screeninfo var = sim_probe::screen_info();
    EXPECT_EQ(1280u, var.xres);
    EXPECT_EQ(800u, var.yres);
    EXPECT_EQ(60u, sim_probe::output_fps());
}

TEST_F(NdTest, MissingFrameBufferDeviceIsReportedAndTheOutputStillChanges) {
    std::string fb0 = box_path("/dev/fb0");
    // Removes the device file inside the test's box, so opening it fails. The call still returns 0
    // and keeps the new size, which means the frame buffer step is not allowed to stop the change.
    ASSERT_EQ(0, unlink(fb0.c_str()));
    Capture out;
    EXPECT_EQ(0, nd_set_resolution(&ctx, 800, 600));
    EXPECT_NE(std::string::npos, out.text().find("*E* [fb_set_resolution]: Open /dev/fb0 FAIL!\n"));
    EXPECT_EQ(800u, ctx.out_w);
    // Puts an empty file back in place, so that later users of the same box find the device again.
    close(open(fb0.c_str(), O_CREAT | O_WRONLY, 0666));
}

TEST_F(NdTest, RegionCountsOtherThanOneFourSixteenFallBackToOne) {
    Capture out;
    // An illegal count is not an error to the caller: the result is 0, and only the message and
    // total_regions tell that 1 was used instead.
    EXPECT_EQ(0, nd_set_regions(&ctx, 2));
    EXPECT_EQ("*E* [nd_set_regions]: Illegal regions(2), set total regions as 1 forcely!\n", out.text());
    EXPECT_EQ(1u, ctx.total_regions);
    EXPECT_EQ(0, nd_set_regions(&ctx, 16));
    // 1024 / 256 is 4 regions across. Four regions in a 2 x 2 layout would be 512 wide, so the 256
    // in the next step is the size carried over from 16.
    EXPECT_EQ(256u, ctx.region_w);
    EXPECT_EQ(0, nd_set_regions(&ctx, 4));
    EXPECT_EQ(256u, ctx.region_w) << "from 16 the region size stays";
    // nd_set_regions leaves 1, 4 or 16 here, so a 7 has to be written by hand to reach the
    // complaint about the count being replaced. The captured text still holds the first message,
    // hence a search and not a comparison.
    ctx.total_regions = 7;
    nd_set_regions(&ctx, 4);
    EXPECT_NE(std::string::npos, out.text().find("*E* [nd_set_regions]: Unexcepted total regions(7)\n"));
}

TEST_F(NdTest, LastContextToEndRestoresTheVpu) {
    // The addresses are noted before nd_exit, since the descriptors cannot be relied on once their
    // memory is released. The list holds the decoder buffer and the four display buffers.
    std::vector<uint32_t> buffers = {ctx.dec_fb.fb.y_phys};
    for (const jdec_fb &fb : ctx.disp_fb) buffers.push_back(fb.fb.y_phys);
    nd_exit(&ctx);
    EXPECT_EQ(0, jdec_init_cnt);
    EXPECT_EQ(0u, sim_probe::module_frame(VPP_MOD_VPU).y_phys) << "the frame information from before";
    EXPECT_EQ(1024u, sim_probe::view().vis_width);
    // The mask picks the two planes of interest, so this checks two things at once: GE is visible
    // again and the VPU is hidden.
    EXPECT_EQ((uint32_t)VPP_VISIBLE_GE, sim_probe::visible() & (VPP_VISIBLE_GE | VPP_VISIBLE_VPU));
    for (uint32_t phys : buffers) EXPECT_FALSE(sim_probe::block_at(phys)) << "all five freed";
}

// Runs without the fixture, because the subject is nd_init itself and it has to fail. The
// simulation is therefore reset here by hand.
TEST(NdInit, OlderLibraryIsRefusedAfterTheBanner) {
    sim_probe::reset();
    int blocks = sim_probe::block_count();
    setenv("WMT_SIM_API_VERSION", "4.2.9", 1);
    jdec_t ctx{};
    Capture out;
    EXPECT_EQ(-1, nd_init(&ctx, 0, nullptr));
    // Removed directly after the call. Otherwise the null context below, and later tests in the
    // same process, would also meet the older version.
    unsetenv("WMT_SIM_API_VERSION");
    // Position 0 means the banner comes first in the output. The build date after it varies and is
    // not compared.
    EXPECT_EQ(0u, out.text().find("ND SDK Version: 3.1.0 (built: "));
    EXPECT_EQ(std::string::npos, out.text().find("*E*"));
    EXPECT_EQ(blocks, sim_probe::block_count());
    EXPECT_EQ(0, jdec_init_cnt);
    EXPECT_EQ(-1, nd_init(nullptr, 0, nullptr));
    EXPECT_NE(std::string::npos, out.text().find("*E* [nd_init]: NULL input address!\n"));
}

} // namespace

// The rectangle rules of a presenter session: where each JPEG rectangle lands, and which are dropped.
#include "capture.h"
#include "jpeg_fixture.h"
#include "nd_fixture.h"
#include "still_picture.h"
#include "vnc_ext.h"
#include "vnc_framebuffer.h"
#include "vnc_update.h"

#include <cstdlib>
#include <turbojpeg.h>

namespace {

// One row of the table. In quarters (split 1) positions 0 to 3 run left to right, then top to
// bottom, each quarter 512 x 384 of the output; the whole-screen rows use position 4. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct RectCase {
    const char *name;
    int split, position, need_full;
    int screen_w, screen_h; // the presenter's screen
    int x, y, w, h;
    bool decoded;
    // Quarter 3 starts at 512, 384. In quarter 2 the rectangle at 16, 8 lands at 16, 384 + 8 =
    // 392. Dropped rows leave both at 0, unread.
    int dx, dy;           // where it lands when decoded
    const char *out;      // a line expected on standard output, or ""
    bool error_resolution; // "error resolution!!" on standard error
    // The flag falls only with a rectangle that is decoded: a 1024 wide strip on the whole screen,
    // or one 384 high in a quarter. The dropped 512 x 384 part leaves it at 1.
    int need_full_after;
};

// Output 1024 x 768.
const RectCase kRects[] = {
    {"whole_at_the_right_edge", 0, 4, 0, 1024, 768, 1000, 0, 24, 16, true, 1000, 0, "", false, 0},
    {"whole_one_past_the_edge", 0, 4, 0, 1024, 768, 1001, 0, 24, 16, false, 0, 0,
     "\n !!!!!!!!!!!!!!!out of screen!!: dst_x 1001 w 24 dst_y 0 h 16 cur_resol_w 1024 cur_resol_h 768!!!!!!!!!!!!!\n",
     true, 0},
    {"whole_full_width_strip_clears_need_full", 0, 4, 1, 1024, 768, 0, 100, 1024, 16, true, 0, 100, "", false, 0},
    {"whole_part_while_need_full", 0, 4, 1, 1024, 768, 0, 0, 512, 384, false, 0, 0, "\n Not full screen picturn!!!!!\n",
     false, 1},
    {"quarter_three_whole_quarter", 1, 3, 0, 512, 384, 0, 0, 512, 384, true, 512, 384, "", false, 0},
    {"quarter_one_line_past_its_quarter", 1, 3, 0, 512, 384, 0, 1, 512, 384, false, 0, 0,
     "\n !!!!!!!!!!!!!!!out of screen!!: dst_x 0 w 512 dst_y 1 h 384 cur_resol_w/2 512 cur_resol_h/2 384!!!!!!!!!!!!!\n",
     true, 0},
    {"quarter_two_inner_rectangle", 1, 2, 0, 512, 384, 16, 8, 64, 32, true, 16, 392, "", false, 0},
    {"quarter_beyond_its_own_screen", 1, 1, 0, 800, 600, 780, 0, 64, 32, false, 0, 0,
     "\n !!!!!!!!!!!!!!!out of screen!!: dst_x 780 w 64 dst_y 0 h 32 screen_w 800 screen_h 600!!!!!!!!!!!!!\n", true,
     0},
    {"quarter_half_height_strip_while_need_full", 1, 0, 1, 512, 384, 0, 0, 64, 384, true, 0, 0, "", false, 0},
    {"quarter_negative_position_left_of_the_screen", 1, -3, 0, 512, 384, 0, 0, 64, 32, false, 0, 0,
     "\n !!!!!!!!!!!!!!!out of screen!!: dst_x 0 w 64 dst_y 0 h 32 cur_resol_w/2 512 cur_resol_h/2 384!!!!!!!!!!!!!\n",
     true, 0},
    {"quarter_negative_position_above_the_screen", 1, -2, 0, 512, 384, 0, 0, 64, 32, false, 0, 0,
     "\n !!!!!!!!!!!!!!!out of screen!!: dst_x 0 w 64 dst_y 0 h 32 cur_resol_w/2 512 cur_resol_h/2 384!!!!!!!!!!!!!\n",
     true, 0},
};

class Rectangles : public NdTest, public ::testing::WithParamInterface<RectCase> {
  protected:
    // The copy flags and USB_B_MODE are globals that outlive a test, so each one starts by setting
    // them back. After dirty_all() the checks take a luma of 0x55 to mean untouched.
    void SetUp() override {
        NdTest::SetUp();
        cl = vnc_get_client();
        ASSERT_NE(nullptr, cl);
        ext = vnc_ext_of(cl);
        copy_prev_frame = copy_for_smooth = 0;
        USB_B_MODE = 0;
        dirty_all();
    }
    // The client goes last of its parts: its frame buffer and its extension are both reached
    // through it, and rfbClientCleanup() does not free the frame buffer.
    void TearDown() override {
        std::free(cl->frameBuffer);
        vnc_free_ext(cl);
        rfbClientCleanup(cl);
        NdTest::TearDown();
    }
    uint8_t at(int i, int x, int y) { return luma(i)[(size_t)y * ctx.disp_fb[i].fb.fb_width + x]; }
    // The PC announces its screen's size, as the library does: the size set, then the frame buffer's hook.
    void screen(int w, int h) {
        cl->width = w;
        cl->height = h;
        ASSERT_TRUE(resize(cl));
    }

    rfbClient *cl = nullptr;
    vnc_ext *ext = nullptr;
};

TEST_P(Rectangles, LandWhereTheLayoutPutsThemOrAreDropped) {
    const RectCase &c = GetParam();
    ext->split = c.split;
    ext->position = c.position;
    ext->need_full = c.need_full;
    screen(c.screen_w, c.screen_h);
    std::vector<uint8_t> jpeg = gradient_jpeg(c.w, c.h, TJSAMP_420);
    Capture out(1), err(2);
    wm8510_jdecoder(cl, c.x, c.y, c.w, c.h, jpeg.data(), (int)jpeg.size());
    EXPECT_EQ(c.out, out.text());
    // Standard output must match exactly, while standard error is only searched, so other lines
    // there do not fail the row.
    EXPECT_EQ(c.error_resolution, err.text().find("error resolution!!\n") != std::string::npos) << err.text();
    EXPECT_EQ(c.need_full_after, ext->need_full);
    EXPECT_EQ(1u, ctx.cur_idx) << "no rotation without a copy";
    if (c.decoded) {
        // 0x55 is 85, and the gradient's top left (50, 110, 190) has a JPEG luma of about 101. The
        // bottom right corners of the decoded rows are brighter still, so neither can pass for
        // untouched.
        EXPECT_NE(0x55, at(1, c.dx, c.dy)) << "top left of the rectangle";
        EXPECT_NE(0x55, at(1, c.dx + c.w - 1, c.dy + c.h - 1)) << "bottom right";
        // At column 0 there is no left neighbour: the index would fall into the row above, or
        // before the buffer.
        if (c.dx > 0) {
            EXPECT_EQ(0x55, at(1, c.dx - 1, c.dy)) << "left of it untouched";
        }
        EXPECT_EQ(c.split != 1, copy_for_smooth == 1);
    } else {
        // Counts the whole luma plane, so a stray write anywhere fails the row, not just one at
        // the target.
        EXPECT_EQ(ctx.disp_fb[1].fb.y_size,
                  (uint32_t)std::count(luma(1), luma(1) + ctx.disp_fb[1].fb.y_size, 0x55))
            << "nothing decoded";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Rectangles, ::testing::ValuesIn(kRects),
                         [](const ::testing::TestParamInfo<RectCase> &i) { return std::string(i.param.name); });

// The first call passes a valid JPEG, so only the mode can drop it. The mode is cleared before the
// second, which leaves the junk bytes as the only reason to drop that one.
TEST_F(Rectangles, DroppedSilentlyInUsbPictureModeOrWhenNotJpeg) {
    screen(1024, 768);
    ext->position = 4;
    std::vector<uint8_t> jpeg = gradient_jpeg(32, 32, TJSAMP_420);
    const char junk[] = "not a picture at all";
    Capture out(1), err(2);
    USB_B_MODE = 1;
    wm8510_jdecoder(cl, 0, 0, 32, 32, jpeg.data(), (int)jpeg.size());
    USB_B_MODE = 0;
    wm8510_jdecoder(cl, 0, 0, 32, 32, reinterpret_cast<const uint8_t *>(junk), sizeof junk);
    EXPECT_EQ("", out.text());
    EXPECT_EQ("", err.text());
    EXPECT_EQ(0x55, at(1, 0, 0));
}

// A server that announces a small rectangle and sends a larger picture: in quarters it would paint over the
// neighbour's quarter.
TEST_F(Rectangles, PicturesLargerThanTheirRectangleAreDropped) {
    struct {
        int split, position, screen_w, screen_h, w, h, pic_w, pic_h;
        // A picture 600 wide reaches column 599, so 520 lies past the quarter's edge at 512; one
        // 400 high reaches row 399, so 390 lies past 384.
        int spill_x, spill_y; // a pixel the picture would reach outside its rectangle
    } cases[] = {
        {1, 0, 512, 384, 64, 32, 600, 32, 520, 0},  // wider: into quarter 1
        {1, 0, 512, 384, 64, 32, 64, 400, 0, 390},  // taller: into quarter 2
        {0, 4, 1024, 768, 64, 32, 128, 64, 100, 40}, // whole screen
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pic_w << "x" << c.pic_h << " in " << c.w << "x" << c.h);
        // Refilled for each case, so that no pixel left by an earlier one can affect the checks.
        dirty_all();
        ext->split = c.split;
        ext->position = c.position;
        screen(c.screen_w, c.screen_h);
        std::vector<uint8_t> jpeg = gradient_jpeg(c.pic_w, c.pic_h, TJSAMP_420);
        Capture err(2);
        wm8510_jdecoder(cl, 0, 0, c.w, c.h, jpeg.data(), (int)jpeg.size());
        EXPECT_NE(std::string::npos, err.text().find("is larger than its rectangle")) << err.text();
        EXPECT_EQ(0x55, at(1, 0, 0)) << "nothing decoded";
        EXPECT_EQ(0x55, at(1, c.spill_x, c.spill_y));
    }
}

// Follows two frames through the buffers. The first is decoded into buffer 1, and update() shows
// it and sets copy_prev_frame. The next rectangle then moves on to buffer 2 over a copy of the
// shown picture, and later ones join it there until update() shows that buffer.
TEST_F(Rectangles, WholeScreenFramesAreBuiltInTheNextBufferOverACopy) {
    screen(1024, 768);
    ext->position = 4;
    std::vector<uint8_t> first = gradient_jpeg(1024, 768, TJSAMP_420), strip = gradient_jpeg(64, 16, TJSAMP_444);
    wm8510_jdecoder(cl, 0, 0, 1024, 768, first.data(), (int)first.size());
    EXPECT_EQ(1u, ctx.cur_idx) << "the first picture goes into the current buffer";
    update(cl);
    EXPECT_EQ(1, copy_prev_frame);
    EXPECT_EQ(ctx.disp_fb[1].fb.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys);

    wm8510_jdecoder(cl, 100, 100, 64, 16, strip.data(), (int)strip.size());
    wm8510_jdecoder(cl, 300, 100, 64, 16, strip.data(), (int)strip.size());
    EXPECT_EQ(2u, ctx.cur_idx) << "one rotation per frame, not per rectangle";
    update(cl);
    // The strips cover columns 100 to 163 and 300 to 363 of rows 100 to 115, so this pixel can
    // only have come from the copy.
    EXPECT_EQ(at(1, 500, 500), at(2, 500, 500)) << "the shown picture carried over";
    EXPECT_EQ(ctx.disp_fb[2].fb.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys);

    // A request for one update: the message is printed and the flag is back at 0 afterwards.
    ext->video_capture = 1;
    Capture out;
    update(cl);
    EXPECT_EQ("\n Video Capture!!!!!\n", out.text());
    EXPECT_EQ(0, ext->video_capture);
}

TEST_F(Rectangles, ClearingBlackensTheVideoAndAllFourBuffers) {
    clear_BUFnSCR();
    for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
        EXPECT_EQ(0, luma(i)[0]) << i;
        // Luma 0 is black only with neutral chroma, which is 0x80; zero chroma would show as
        // green.
        EXPECT_EQ(0x80, chroma(i)[0]) << i;
    }
    // With four buffers, (1 + 3) % 4 = 0.
    EXPECT_EQ(0u, ctx.cur_idx) << "three places on from buffer 1";
}

} // namespace

// What the simulated projector shows: the VPU plane through its view, the graphics plane over it.
#include "box_fixture.h"
#include "sim_probe.h"
#include "test_box.h"
#include "wmtapi.h"
#include "wmtgl.h"

#include <directfb.h>
#include <gtest/gtest.h>

namespace {

// Builds the simulated screen with sim::compose and reads single pixels from it. The base fixture
// sets the output size, gives the VPU a four-colour YUV frame through an enlarging view and hides
// the graphics plane; the derived fixture adds a DirectFB surface with a colour key and shows that
// plane too. Tests change visibility, alpha or the surface and compose again, because each image
// is a snapshot. Video colours are compared with a tolerance for the YCbCr conversion, opaque
// graphics colours exactly.
constexpr uint32_t kOutW = 320, kOutH = 240;

// Colours of the four quarters of the test frame, as (Y, Cb, Cr) and as the RGB they show.
struct Quarter {
    uint8_t y, cb, cr;
    uint32_t rgb;
};
// The order is top left, top right, bottom left, bottom right, as the index in quarter_frame
// expects. Red is 0xFE because full-range conversion gives 76 + 1.402 * (255 - 128) = 254.05.
const Quarter kQuarters[4] = {
    {76, 85, 255, 0xFE0000},  // red
    {150, 44, 21, 0x00FF01},  // green
    {29, 255, 107, 0x0000FF}, // blue
    {255, 128, 128, 0xFFFFFF} // white
};

// A 64 x 48 YUV 4:2:2 frame whose quarters have the colours above.
vpp_fb_t quarter_frame(int handle) {
    const uint32_t w = 64, h = 48;
    auto *y = static_cast<uint8_t *>(wmt_mb_alloc(handle, w * h));
    auto *c = static_cast<uint8_t *>(wmt_mb_alloc(handle, w * h));
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; ++x) {
            const Quarter &q = kQuarters[(r >= h / 2) * 2 + (x >= w / 2)];
            y[r * w + x] = q.y;
            // Cb sits in even columns and Cr in odd ones, one pair for two pixels. The border at
            // column 32 is even, so no pair mixes two quarters.
            c[r * w + x] = (x & 1) ? q.cr : q.cb;
        }
    return vpp_fb_t{wmt_mb_user2phys(handle, y), wmt_mb_user2phys(handle, c), w * h, w * h, w, h, w, h, 8,
                    VDO_COL_FMT_YUV422H, 0, 0, 0};
}

// Compares blue, green and red in turn and ignores the top byte. The casts to int keep a
// difference such as 0 - 1 from wrapping round as unsigned.
bool near(uint32_t a, uint32_t b, int tol = 3) {
    for (int s = 0; s <= 16; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > tol) return false;
    return true;
}

class Compositor : public BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        ASSERT_EQ(0, wmt_vpp_vout_set_resolution(kOutW, kOutH, 60));
        frame = quarter_frame(handle);
        // Shown at twice its size at (20, 10).
        view = vpp_view_t{64, 48, 64, 48, 128, 96, 20, 10, 0, 0};
        ASSERT_EQ(0, wmt_vpp_vpu_set_fbdisp_info(&frame, &view));
        // Tests of the bare fixture see video only; GraphicsPlane turns this plane on once its
        // surface is drawn.
        wmt_vpp_govw_set_ge_visible(0);
        wmt_vpp_govw_set_vpu_visible(1);
    }
    sim::Image screen() {
        sim::Image img;
        sim::compose(img);
        return img;
    }

    vpp_fb_t frame;
    vpp_view_t view;
};

TEST_F(Compositor, FrameLandsWhereTheViewSaysInThePng) {
    std::string path = test_box_root() + "/screen.png";
    sim::Image composed = screen();
    ASSERT_EQ(0, sim::write_png(path.c_str(), composed));
    sim::Image img;
    ASSERT_TRUE(sim::read_png(path.c_str(), img));
    ASSERT_EQ(kOutW, img.width);
    ASSERT_EQ(kOutH, img.height);
    struct Probe {
        uint32_t x, y, rgb;
    };
    const Probe probes[] = {
        {20, 10, kQuarters[0].rgb},   {83, 57, kQuarters[0].rgb},  // first quarter: 64 x 48 on screen
        {84, 10, kQuarters[1].rgb},   {147, 57, kQuarters[1].rgb}, // second
        {20, 58, kQuarters[2].rgb},   {83, 105, kQuarters[2].rgb}, // third
        {147, 105, kQuarters[3].rgb},                             // fourth
        {19, 10, 0},  {20, 9, 0},     {148, 50, 0}, {50, 106, 0},  // outside the window: black
    };
    for (const Probe &p : probes)
        EXPECT_TRUE(near(img.at(p.x, p.y), p.rgb)) << p.x << "," << p.y << " shows " << std::hex << img.at(p.x, p.y);
}

TEST_F(Compositor, VisibilitySelectsThePlanes) {
    wmt_vpp_govw_set_vpu_visible(0);
    EXPECT_EQ(0u, screen().at(30, 20)) << "video hidden";
    wmt_vpp_govw_set_vpu_visible(1);
    EXPECT_TRUE(near(screen().at(30, 20), kQuarters[0].rgb));
    EXPECT_EQ((int)VPP_VISIBLE_VPU, wmt_vpp_govw_get_visible());
}

// The graphics plane is DirectFB's primary layer, drawn in this process as the OSD does it.
class GraphicsPlane : public Compositor {
  protected:
    void SetUp() override {
        Compositor::SetUp();
        int argc = 2;
        std::string opts = "--dfb:mode=" + std::to_string(kOutW) + "x" + std::to_string(kOutH) +
                           ",depth=32,log-file=" + test_box_root() + "/tmp/dfb.log";
        const char *args[] = {"general", opts.c_str(), nullptr};
        char **argv = const_cast<char **>(args);
        // DirectFB must be initialised before options are set, and options set before
        // DirectFBCreate reads them.
        ASSERT_EQ(DFB_OK, DirectFBInit(&argc, &argv));
        DirectFBSetOption("no-hardware", nullptr);
        ASSERT_EQ(DFB_OK, DirectFBCreate(&dfb));
        ASSERT_EQ(DFB_OK, dfb->GetDisplayLayer(dfb, DLID_PRIMARY, &layer));
        // DirectFB hands out a layer's surface only above the shared cooperative level, so this
        // comes before GetSurface.
        layer->SetCooperativeLevel(layer, DLSCL_ADMINISTRATIVE);
        ASSERT_EQ(DFB_OK, layer->GetSurface(layer, &surface));
        ASSERT_EQ(0, ge_sys_init(&amx, 0));
        // Key colour everywhere but a red square at (40, 30), 50 x 40.
        surface->Clear(surface, 16, 16, 16, 255);
        surface->SetColor(surface, 255, 0, 0, 255);
        surface->FillRectangle(surface, 40, 30, 50, 40);
        surface->Flip(surface, nullptr, DSFLIP_BLIT);
        amx_surface_t desc;
        ASSERT_EQ(0, amx_get_surface(amx, 0, &desc));
        // The key must equal the colour the surface was cleared to, or the background would cover
        // the video.
        ASSERT_EQ(0, amx_set_colorkey(amx, 0, 1, 16, 16, 16, desc.pixel_format));
        ASSERT_EQ(0, amx_sync(amx));
        wmt_vpp_govw_set_ge_visible(1);
    }
    void TearDown() override {
        // Interfaces are released in the reverse of the order they were obtained, the surface
        // before its layer and the layer before DirectFB itself.
        surface->Release(surface);
        layer->Release(layer);
        dfb->Release(dfb);
        EXPECT_EQ(0, ge_sys_exit(amx, 0));
        BoxTest::TearDown();
    }
    IDirectFB *dfb = nullptr;
    IDirectFBDisplayLayer *layer = nullptr;
    IDirectFBSurface *surface = nullptr;
    uint32_t amx = 0;
};

TEST_F(GraphicsPlane, KeyColourIsTransparentAndOtherPixelsCover) {
    sim::Image img = screen();
    // The square spans columns 40 to 89, so column 86 lies in it and also past the video's colour
    // border at 84. Green here would mean the video won.
    EXPECT_EQ(0xFF0000u, img.at(86, 40)) << "the red square covers the video";
    EXPECT_TRUE(near(img.at(100, 20), kQuarters[1].rgb)) << "key colour shows the video";
    EXPECT_EQ(0u, img.at(300, 200)) << "key colour over no video is black";

    surface->SetColor(surface, 0, 0, 255, 255);
    surface->FillRectangle(surface, 200, 150, 10, 10);
    EXPECT_EQ(0u, screen().at(205, 155)) << "drawing shows only after the flip";
    surface->Flip(surface, nullptr, DSFLIP_BLIT);
    EXPECT_EQ(0x0000FFu, screen().at(205, 155));
}

TEST_F(GraphicsPlane, GlobalAlphaBlendsOverTheVideo) {
    ASSERT_EQ(0, amx_set_alpha(amx, 0, 128));
    amx_sync(amx);
    uint32_t p = screen().at(30, 20); // red square over the red quarter
    EXPECT_TRUE(near(p, 0xFE0000, 2));
    // Alpha 128 of 255 gives red 255 * 128 / 255 = 128 and leaves green about 127, which is
    // 0x808000 within the tolerance.
    p = screen().at(86, 40); // red square over the green quarter: half and half
    EXPECT_TRUE(near(p, 0x808000, 3)) << std::hex << p;
}

TEST_F(GraphicsPlane, VisibilitySelectsTheGraphicsPlaneAlone) {
    wmt_vpp_govw_set_vpu_visible(0);
    sim::Image img = screen();
    EXPECT_EQ(0xFF0000u, img.at(86, 40));
    // This pixel has the key colour, and with the video hidden there is nothing behind it but
    // black.
    EXPECT_EQ(0u, img.at(100, 20));
    wmt_vpp_govw_set_ge_visible(0);
    wmt_vpp_govw_set_vpu_visible(1);
    EXPECT_TRUE(near(screen().at(86, 40), kQuarters[1].rgb)) << "the square is gone with its plane";
}

} // namespace

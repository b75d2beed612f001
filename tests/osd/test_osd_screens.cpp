// The OSD screens as the projector shows them: drawn on real DirectFB, composed by the simulated box.
#include "capture.h"
#include "osd_fixture.h"

#include <cstring>

namespace {

// Draws each OSD screen on the simulated box and compares the composed picture with the expected
// backgrounds, text areas and fill colours. InfoScreen repeats one test for every row of kCodes,
// while Screens stays on output code 1 and varies the mode, the flags and the messages. Both
// follow the same path: fill _osdinfo, call draw_osd or show_message, then take screen() and probe
// it. Drawing also changes state that is checked here: _osdinfo.shown, the shortened network name
// and the visible planes.
struct CodeCase {
    int code;
    uint32_t out_w, out_h;
    int x0, y0;
};

// The frame is 800x600, but its origin is listed because it is not always the centre. Code 2 is
// centred, with (1280 - 800) / 2 = 240 and (800 - 600) / 2 = 100; code 1 sits at y 88, where
// centring would give 84.
const CodeCase kCodes[] = {
    {0, 800, 600, 0, 0},     {1, 1024, 768, 112, 88},  {2, 1280, 800, 240, 100},
    {3, 1400, 1050, 320, 225}, {4, 1280, 1024, 240, 212}, {7, 1400, 1050, 320, 225}, // others like code 3
};

class InfoScreen : public OsdTest, public ::testing::WithParamInterface<CodeCase> {
  protected:
    void SetUp() override { start(GetParam().code, GetParam().out_w, GetParam().out_h); }
};

TEST_P(InfoScreen, BackgroundAtTheFrameOriginWithTheTextsOnTheirBaselines) {
    const CodeCase &c = GetParam();
    fill_info("4711", "Room 4 North", "192.168.100.1", "10.1.2.3");
    draw_osd(&jdec, c.code, OSD_MODE_INFO, &_osdinfo);
    sim::Image img = screen();
    ASSERT_EQ(c.out_w, img.width);
    ASSERT_EQ(c.out_h, img.height);
    // For code 0 the frame fills the output: there is no border, and x0 - 1 would lie outside the
    // image.
    if (c.x0 > 0) {
        EXPECT_EQ(0xFFFFFFu, img.at(c.x0 - 1, c.y0 - 1)) << "white around the frame";
        EXPECT_EQ(0xFFFFFFu, img.at(c.x0 + 805, c.y0 + 10)) << "right of the frame";
    }
    // These points lie clear of the text areas probed below, so only the background can show
    // there.
    for (auto [x, y] : {std::pair<int, int>{20, 20}, {790, 590}, {400, 300}})
        EXPECT_TRUE(near(background.at(x, y), img.at(c.x0 + x, c.y0 + y), 10)) << "background pixel " << x << "," << y;
    // drawn() takes positions inside the frame and gets the origin from f, whereas img.at() needs
    // the origin added by hand.
    const Frame f{c.x0, c.y0, &background};
    // The window covers rows 45 to 84 and the next one rows 86 to 99, so text placed too low fails
    // one or both checks.
    EXPECT_GT(drawn(img, f, 610, 45, 160, 40), 150) << "the code above its baseline";
    EXPECT_EQ(0, drawn(img, f, 610, 86, 160, 14)) << "nothing below the code's baseline";
    EXPECT_GT(drawn(img, f, 100, 428, 150, 17), 100) << "the network name";
    EXPECT_EQ(0, drawn(img, f, 100, 446, 150, 8)) << "nothing below its baseline";
    EXPECT_GT(drawn(img, f, 100, 489, 200, 17), 100) << "the fixed address";
    EXPECT_GT(drawn(img, f, 100, 545, 200, 17), 100) << "the address";
    EXPECT_EQ(1, _osdinfo.shown);
    // The mask keeps just the two plane bits: graphics must be on and video off, whatever else is
    // set.
    EXPECT_EQ((uint32_t)VPP_VISIBLE_GE, sim_probe::visible() & (VPP_VISIBLE_GE | VPP_VISIBLE_VPU));
}

// The code becomes part of the test name, and names must be unique, so a code may appear only once
// in kCodes.
INSTANTIATE_TEST_SUITE_P(OutputCodes, InfoScreen, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<CodeCase> &i) { return "code" + std::to_string(i.param.code); });

class Screens : public OsdTest {
  protected:
    void SetUp() override { start(1, 1024, 768); }
    // The origin that kCodes lists for output code 1, which SetUp starts.
    static constexpr int x0 = 112, y0 = 88;
};

TEST_F(Screens, CodeIsLeftOutWhenHiddenOrInAdministratorMode) {
    const struct {
        int admin, hidden;
        bool code_drawn;
    } rows[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {1, 1, false}};
    for (const auto &r : rows) {
        // Refilled on every pass, before the flags are set, so that neither an earlier drawing nor
        // the filling itself can disturb the row under test.
        fill_info("4711", "net", "1.2.3.4", "5.6.7.8");
        _osdinfo.admin = r.admin;
        _osdinfo.code_hidden = r.hidden;
        draw_osd(&jdec, 1, OSD_MODE_INFO, &_osdinfo);
        sim::Image img = screen();
        // The comparison needs the background of the mode being drawn; with the other one,
        // differing picture pixels would count as text.
        const Frame f{x0, y0, r.admin ? &admin_background : &background};
        EXPECT_EQ(r.code_drawn, drawn(img, f, 610, 45, 160, 40) > 150) << r.admin << r.hidden;
        uint32_t card = img.at(x0 + 760, y0 + 90); // right of the code text, inside the code field
        // Checked against both pictures, which works only while they differ at (760, 90).
        EXPECT_EQ(r.admin == 0, near(card, background.at(760, 90), 10)) << "admin uses its own background";
        EXPECT_EQ(r.admin == 1, near(card, admin_background.at(760, 90), 10));
    }
}

TEST_F(Screens, LongNetworkNameIsShortenedInPlace) {
    fill_info("1", "A wireless network with a long name", "1.2.3.4", "5.6.7.8");
    draw_osd(&jdec, 1, OSD_MODE_INFO, &_osdinfo);
    std::string shown = _osdinfo.ssid;
    EXPECT_LE(shown.size(), 18u);
    EXPECT_EQ("...", shown.substr(shown.size() - 3));
    EXPECT_EQ(0u, std::string("A wireless network with a long name").find(shown.substr(0, shown.size() - 3)));
    EXPECT_EQ(0, drawn(screen(), Frame{x0, y0, &background}, 100 + 150, 428, 80, 17)) << "nothing past the column";
}

struct FillCase {
    int mode;
    uint32_t rgb;
};

TEST_F(Screens, FillsCoverTheOutputAndShowTheGraphicsPlane) {
    const FillCase fills[] = {{2, 0x000000}, {3, 0xFFFFFF}, {4, 0xFF0000}, {5, 0x00FF00}, {6, 0x0000FF}};
    for (const FillCase &f : fills) {
        // Video is switched on again before each fill. Without this, only the first pass would
        // show that the fill turns it off.
        wmt_vpp_govw_set_vpu_visible(1);
        draw_osd(&jdec, 1, f.mode, &_osdinfo);
        sim::Image img = screen();
        for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {1023, 767}, {512, 400}})
            EXPECT_EQ(f.rgb, img.at(x, y)) << "mode " << f.mode << " at " << x << "," << y;
        EXPECT_EQ(0, _osdinfo.shown);
        EXPECT_EQ((uint32_t)VPP_VISIBLE_GE, sim_probe::visible() & (VPP_VISIBLE_GE | VPP_VISIBLE_VPU));
    }
}

TEST_F(Screens, VideoModeSwitchesPlanesAndOtherModesFlipWithoutNewContent) {
    fill_info("4711", "net", "1.2.3.4", "5.6.7.8");
    draw_osd(&jdec, 1, OSD_MODE_INFO, &_osdinfo);
    // Kept to compare with modes 7 and 8, which must show the same pixels again after the video
    // mode while resetting shown to 0.
    sim::Image info = screen();
    draw_osd(&jdec, 1, OSD_MODE_VIDEO, &_osdinfo);
    EXPECT_EQ((uint32_t)VPP_VISIBLE_VPU, sim_probe::visible() & (VPP_VISIBLE_GE | VPP_VISIBLE_VPU));
    EXPECT_EQ(1, _osdinfo.shown) << "the video mode does not touch the information";
    for (int mode : {7, 8}) {
        draw_osd(&jdec, 1, mode, &_osdinfo);
        EXPECT_EQ(info.rgb, screen().rgb) << "mode " << mode;
        EXPECT_EQ(0, _osdinfo.shown);
    }
}

TEST_F(Screens, KeyColourShowsTheVideoWhereNothingIsDrawn) {
    nd_fill_black(jdec.cur_fb);
    // Only the brightness plane is overwritten; the colour stays neutral from the black fill. 200
    // is 0xC8, hence the grey 0xC8C8C8 expected below.
    std::memset(reinterpret_cast<void *>((uintptr_t)jdec.cur_fb->y_virt), 200, jdec.cur_fb->fb.y_size);
    nd_show_frame(&jdec, jdec.cur_fb, nullptr);
    change_resolution(&jdec, 1, 0); // the graphics plane cleared: all key colour
    // Both planes must be visible, or there would be no video behind the key colour to see.
    wmt_vpp_govw_set_vpu_visible(1);
    wmt_vpp_govw_set_ge_visible(1);
    show_message(1, "Firmware downloading, please wait");
    sim::Image img = screen();
    EXPECT_EQ(0xC8C8C8u, img.at(100, 100)) << "the video through the transparent key colour";
    EXPECT_EQ(0x007FA4u, img.at(262 + 5, 368 + 3)) << "the teal message box";
    EXPECT_GT(ink(img, 262 + 25, 368 + 8, 400, 22), 200) << "the message";
}

TEST_F(Screens, MessageBoxesSitWhereTheOutputCodePutsThem) {
    const struct {
        // The box's top left corner. The probes at +2, +497 and +501 fix its right edge: for code
        // 1, x 759 is teal and x 763 is white again.
        int code, bx, by;
    } rows[] = {{0, 150, 280}, {1, 262, 368}, {2, 390, 380}, {3, 470, 505}, {4, 390, 492}};
    for (const auto &r : rows) {
        // The output stays at code 1 while only the message's code varies. The white fill wipes
        // the previous box, so a box left in its old place cannot pass.
        draw_osd(&jdec, 1, OSD_MODE_WHITE, &_osdinfo);
        show_message(r.code, "Please insert USB device!");
        sim::Image img = screen();
        EXPECT_EQ(0x007FA4u, img.at(r.bx + 2, r.by + 2)) << r.code;
        EXPECT_EQ(0x007FA4u, img.at(r.bx + 497, r.by + 37)) << r.code;
        EXPECT_EQ(0xFFFFFFu, img.at(r.bx + 501, r.by + 20)) << r.code;
    }
    draw_osd(&jdec, 1, OSD_MODE_WHITE, &_osdinfo);
    show_message_at_origin("VGA testing! Please press button \"Right\"");
    EXPECT_EQ(0x007FA4u, screen().at(1, 1));
}

} // namespace

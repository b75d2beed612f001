// Every coding a VNC server may send, through the real libvncclient and the receiver's hooks into the display
// buffers: each rectangle lands at its place in the layout, in the buffer's YUV 4:2:2, and nothing else is
// touched; copies work inside the buffer; bad input never writes outside a rectangle or stops the session.
#include "capture.h"
#include "jpeg_fixture.h"
#include "mutex_lock.h"
#include "nd_fixture.h"
#include "picture.h"
#include "rfb_encode.h"
#include "rfb_server.h"
#include "still_picture.h"
#include "vnc_bounded_calls.h"
#include "vnc_ext.h"
#include "vnc_framebuffer.h"
#include "vnc_listen.h"
#include "vnc_session.h"
#include "vnc_update.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

constexpr int kWhole = 4;
constexpr uint64_t kBeforeHash = 4970545849192058012ull; // ScreensOfTheirAreasSizeGiveTheBytesTheyGaveBefore

// A slide of 512 x 384: title bar, text, chart and photo (see tools/picture.h for where each lies).
const RgbPicture &slide() {
    static const RgbPicture pic{512, 384, slide_rgb(512, 384, 7)};
    return pic;
}

// The YCbCr of JPEG pictures (full-range BT.601), in floating point: the reference for the receiver's.
double ref_luma(uint32_t c) { return 0.299 * (c >> 16) + 0.587 * (c >> 8 & 255) + 0.114 * (c & 255); }
double ref_cb(uint32_t c) { return 128 - 0.168736 * (c >> 16) - 0.331264 * (c >> 8 & 255) + 0.5 * (c & 255); }
double ref_cr(uint32_t c) { return 128 + 0.5 * (c >> 16) - 0.418688 * (c >> 8 & 255) - 0.081312 * (c & 255); }

// An in-process presenter session on a socket pair: the real library with the receiver's hooks, the tests'
// own server on the other end.
class Session : public NdTest {
  protected:
    void SetUp() override {
        NdTest::SetUp();
        // A fault that has the receiver close a socket must fail its test, not end the binary and the tests after it.
        signal(SIGPIPE, SIG_IGN);
        copy_prev_frame = copy_for_smooth = 0;
        USB_B_MODE = 0;
        dirty_all();
    }
    void TearDown() override {
        if (cl) vnc_exit(cl);
        NdTest::TearDown();
    }

    // Opens the session for a presenter's screen of w x h shown at `position` (kWhole: the whole screen).
    void open(int w, int h, int position) { ASSERT_TRUE(opens(w, h, position)); }

    // One update of these rectangles, handled as the main loop handles a session's message; false when the
    // session failed on it.
    bool update_with(const std::vector<std::string> &rects) {
        std::string m = RfbEncoder::update_header((int)rects.size());
        for (const std::string &r : rects) m += r;
        std::thread pc([&] { server.send_bytes(m); });
        rfbBool ok = HandleRFBServerMessage(cl);
        if (!ok) shutdown(cl->sock, SHUT_RDWR); // the server's write must not wait for a reader that left
        pc.join();
        return ok;
    }

    uint8_t *cur_luma() { return reinterpret_cast<uint8_t *>((uintptr_t)jdec.cur_fb->y_virt); }
    uint8_t *cur_chroma() { return reinterpret_cast<uint8_t *>((uintptr_t)jdec.cur_fb->c_virt); }
    uint32_t pitch() { return jdec.cur_fb->fb.fb_width; }

    // The current buffer at (bx, by) shows the picture's area (x, y, w, h): every luma within a level of the
    // exact one, and the chroma of every pair inside the area within a level of its two pixels' average.
    void expect_shows(const RgbPicture &pic, int x, int y, int w, int h, int bx, int by) {
        int faults = 0;
        auto fault = [&](const char *what, int at_x, int at_y, int got, uint32_t colour) {
            ADD_FAILURE() << what << " at " << at_x << "," << at_y << ": " << got << " for " << std::hex << colour;
            return ++faults < 5;
        };
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                uint32_t c = pic.at(x + i, y + j);
                size_t at = (size_t)(by + j) * pitch() + bx + i;
                if (std::fabs(cur_luma()[at] - ref_luma(c)) > 1.01 && !fault("luma", bx + i, by + j, cur_luma()[at], c))
                    return;
                if ((bx + i) % 2 != 0 || i + 1 >= w) continue;
                uint32_t d = pic.at(x + i + 1, y + j);
                const uint8_t *pair = cur_chroma() + at;
                if ((std::fabs(pair[0] - (ref_cb(c) + ref_cb(d)) / 2) > 1.01 ||
                     std::fabs(pair[1] - (ref_cr(c) + ref_cr(d)) / 2) > 1.01) &&
                    !fault("chroma pair", bx + i, by + j, pair[0] << 8 | pair[1], c))
                    return;
            }
    }

    // Nothing around the area (bx, by, w, h) of the current buffer was written.
    void expect_untouched_around(int bx, int by, int w, int h) {
        auto untouched = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= (int)pitch() || y >= (int)jdec.cur_fb->fb.fb_height) return true;
            return cur_luma()[(size_t)y * pitch() + x] == 0x55;
        };
        for (int i = -1; i <= w; ++i) {
            EXPECT_TRUE(untouched(bx + i, by - 1)) << bx + i << "," << by - 1;
            EXPECT_TRUE(untouched(bx + i, by + h)) << bx + i << "," << by + h;
        }
        for (int j = 0; j < h; ++j) {
            EXPECT_TRUE(untouched(bx - 1, by + j)) << bx - 1 << "," << by + j;
            EXPECT_TRUE(untouched(bx + w, by + j)) << bx + w << "," << by + j;
        }
    }

    // Opens a session whose set-up may fail; false (the record released) when it does, or when the PC's side of it
    // did.
    bool opens(int w, int h, int position) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
        cl = vnc_get_client();
        cl->sock = sv[0];
        cl->listenSpecified = TRUE;
        cl->readTimeout = 5;
        cl->MallocFrameBuffer = resize;
        show_session_on_video(cl);
        vnc_ext_of(cl)->split = position == kWhole ? 0 : 1;
        vnc_ext_of(cl)->position = position;
        server.adopt(sv[1]);
        bool served = false;
        std::thread pc([&] { served = server.handshake(w, h) && server.read_client_setup(&format); });
        rfbBool ok = vncx::rfbInitClient(cl, nullptr, nullptr); // releases the record when it fails
        if (!ok) {
            shutdown(sv[1], SHUT_RDWR);
            cl = nullptr;
        }
        pc.join();
        if (ok) encoder = std::make_unique<RfbEncoder>(format);
        return ok && served;
    }

    // The presenter's own picture, where the session shows its screen scaled.
    const nd_picture &own() { return *vnc_ext_of(cl)->picture; }

    // PSNR in dB of the luma of the scaled picture in the current buffer against the test's own bilinear scaling
    // of `pic` to the same size.
    double scaled_psnr(const RgbPicture &pic) {
        const nd_picture &s = own();
        double sum = 0;
        auto tap = [](double pos, int n, int &i0, int &i1, double &f) {
            pos = std::max(0.0, std::min(pos, n - 1.0));
            i0 = (int)pos;
            i1 = std::min(i0 + 1, n - 1);
            f = pos - i0;
        };
        for (uint32_t j = 0; j < s.out_h; ++j) {
            int y0, y1;
            double fy;
            tap((j + 0.5) * pic.h / s.out_h - 0.5, pic.h, y0, y1, fy);
            for (uint32_t i = 0; i < s.out_w; ++i) {
                int x0, x1;
                double fx;
                tap((i + 0.5) * pic.w / s.out_w - 0.5, pic.w, x0, x1, fx);
                double top = ref_luma(pic.at(x0, y0)) * (1 - fx) + ref_luma(pic.at(x1, y0)) * fx;
                double bottom = ref_luma(pic.at(x0, y1)) * (1 - fx) + ref_luma(pic.at(x1, y1)) * fx;
                double d = cur_luma()[(size_t)(s.out_y + j) * pitch() + s.out_x + i] - (top * (1 - fy) + bottom * fy);
                sum += d * d;
            }
        }
        double mse = sum / ((double)s.out_w * s.out_h);
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    // Pixels of the area around the scaled picture that are not black (luma 0, neutral chroma).
    int not_black_around() {
        const nd_picture &s = own();
        int faults = 0;
        for (uint32_t y = s.area_y; y < s.area_y + s.area_h; ++y)
            for (uint32_t x = s.area_x; x < s.area_x + s.area_w; ++x) {
                if (x >= s.out_x && x < s.out_x + s.out_w && y >= s.out_y && y < s.out_y + s.out_h) continue;
                size_t at = (size_t)y * pitch() + x;
                if (cur_luma()[at] != 0 || cur_chroma()[at] != 0x80) ++faults;
            }
        return faults;
    }

    size_t untouched_bytes_outside(int ax, int ay, int aw, int ah) {
        size_t n = 0;
        for (size_t i = 0; i < jdec.cur_fb->fb.y_size; ++i) {
            int x = (int)(i % pitch()), y = (int)(i / pitch());
            if ((x < ax || x >= ax + aw || y < ay || y >= ay + ah) && cur_luma()[i] == 0x55) ++n;
        }
        return n;
    }

    // The current buffer's luma and chroma planes, one after the other.
    std::vector<uint8_t> planes() {
        std::vector<uint8_t> b(cur_luma(), cur_luma() + jdec.cur_fb->fb.y_size);
        b.insert(b.end(), cur_chroma(), cur_chroma() + jdec.cur_fb->fb.c_size);
        return b;
    }

    // Bytes of the current buffer, luma or chroma, outside the area (ax, ay, aw, ah) that differ from `before`
    // (planes() taken earlier). A byte of the chroma plane belongs to the pixel whose luma byte has its offset.
    size_t changed_outside(const std::vector<uint8_t> &before, int ax, int ay, int aw, int ah) {
        std::vector<uint8_t> now = planes();
        size_t n = 0, y_size = jdec.cur_fb->fb.y_size;
        for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
            size_t at = i < y_size ? i : i - y_size;
            int x = (int)(at % pitch()), y = (int)(at / pitch());
            if ((x < ax || x >= ax + aw || y < ay || y >= ay + ah) && now[i] != before[i]) ++n;
        }
        return n;
    }

    size_t untouched_bytes() {
        return (size_t)std::count(cur_luma(), cur_luma() + jdec.cur_fb->fb.y_size, 0x55);
    }

    rfbClient *cl = nullptr;
    RfbServer server;
    RfbPixelFormat format;
    std::unique_ptr<RfbEncoder> encoder;
};

struct CodingCase {
    const char *name;
    RfbCoding coding;
    int x, y, w, h; // the area of the slide, sent at the same place of the presenter's screen
};

const CodingCase kCodings[] = {
    {"raw_photo_edge", RfbCoding::raw, 300, 200, 60, 40},
    {"rre_chart", RfbCoding::rre, 30, 200, 150, 160},
    {"corre_chart_odd_place", RfbCoding::corre, 31, 199, 151, 161},
    {"hextile_text_page_photo", RfbCoding::hextile, 200, 140, 200, 120},
    {"zlib_text_odd_place", RfbCoding::zlib, 33, 61, 101, 41},
    {"tight_fill_title_bar", RfbCoding::tight_fill, 300, 2, 77, 10},
    {"tight_mono_text", RfbCoding::tight_mono, 40, 61, 160, 26},
    {"tight_palette_chart", RfbCoding::tight_palette, 30, 200, 150, 160},
    {"tight_gradient_photo", RfbCoding::tight_gradient, 320, 220, 96, 64},
    {"tight_full_colour_photo_odd_place", RfbCoding::tight_full, 321, 221, 95, 63},
    {"tight_full_colour_whole_slide", RfbCoding::tight_full, 0, 0, 512, 384},
};

struct LayoutCase {
    const char *name;
    int screen_w, screen_h, position;
    int ox, oy; // where the presenter's screen starts in the buffer
};

const LayoutCase kLayouts[] = {
    {"whole", 1024, 768, kWhole, 0, 0},
    {"quarter3", 512, 384, 3, 512, 384},
};

class Codings : public Session, public ::testing::WithParamInterface<std::tuple<CodingCase, LayoutCase>> {};

TEST_P(Codings, LandAtTheirPlaceInTheBuffersOwnColours) {
    const CodingCase &c = std::get<0>(GetParam());
    const LayoutCase &l = std::get<1>(GetParam());
    open(l.screen_w, l.screen_h, l.position);
    ASSERT_TRUE(update_with({encoder->encode(c.coding, slide(), c.x, c.y, c.w, c.h)}));
    EXPECT_EQ(1u, jdec.cur_idx) << "the first picture goes into the current buffer";
    expect_shows(slide(), c.x, c.y, c.w, c.h, l.ox + c.x, l.oy + c.y);
    expect_untouched_around(l.ox + c.x, l.oy + c.y, c.w, c.h);
    EXPECT_EQ(jdec.cur_fb->fb.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys) << "and it is shown";
}

INSTANTIATE_TEST_SUITE_P(Table, Codings, ::testing::Combine(::testing::ValuesIn(kCodings), ::testing::ValuesIn(kLayouts)),
                         [](const auto &i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// A screen whose size is not its area's is scaled into the area by the SoC's scaler, whatever the coding: the
// aspect ratio kept, centred, black around it, nothing outside the area touched.
struct ScaledCase {
    const char *name;
    int screen_w, screen_h, position;
    RfbCoding coding;
    bool jpeg;          // the whole screen as one Tight JPEG rectangle instead
    int fit_w, fit_h;   // the picture in the area, as the view's rule fits it
};

const ScaledCase kScaled[] = {
    {"laptop_1280x800_whole_tight", 1280, 800, kWhole, RfbCoding::tight_full, false, 1024, 640},
    {"laptop_1366x768_whole_jpeg", 1366, 768, kWhole, RfbCoding::raw, true, 1024, 575},
    {"old_800x600_whole_enlarged_hextile", 800, 600, kWhole, RfbCoding::hextile, false, 1024, 768},
    {"full_hd_in_quarter3_tight", 1920, 1080, 3, RfbCoding::tight_full, false, 512, 288},
    {"matching_whole_in_quarter0_raw", 1024, 768, 0, RfbCoding::raw, false, 512, 384},
    {"tall_1280x1024_in_quarter1_jpeg", 1280, 1024, 1, RfbCoding::raw, true, 480, 384},
    {"odd_1023x767_in_quarter2_zlib", 1023, 767, 2, RfbCoding::zlib, false, 512, 383},
};

class Scaled : public Session, public ::testing::WithParamInterface<ScaledCase> {};

TEST_P(Scaled, ScreensOfOtherSizesFillTheirAreaWithTheAspectKept) {
    const ScaledCase &c = GetParam();
    ASSERT_TRUE(opens(c.screen_w, c.screen_h, c.position));
    RgbPicture pc{c.screen_w, c.screen_h, slide_rgb(c.screen_w, c.screen_h, 9)};
    std::string rect = c.jpeg ? RfbEncoder::tight_jpeg(0, 0, pc.w, pc.h, encode_jpeg(pc.rgb, pc.w, pc.h, TJSAMP_420, 95))
                              : encoder->encode(c.coding, pc, 0, 0, pc.w, pc.h);
    ASSERT_TRUE(update_with({rect}));
    ASSERT_NE(nullptr, vnc_ext_of(cl)->picture);
    const nd_picture &s = own();
    int ax = c.position == kWhole ? 0 : 512 * (c.position % 2), ay = c.position == kWhole ? 0 : 384 * (c.position / 2);
    EXPECT_EQ(ax, (int)s.area_x);
    EXPECT_EQ(ay, (int)s.area_y);
    EXPECT_NEAR(c.fit_w, (int)s.out_w, 2);
    EXPECT_NEAR(c.fit_h, (int)s.out_h, 2);
    EXPECT_EQ(0u, s.out_x % 2) << "a chroma pair is never split between the picture and its border";
    EXPECT_LE(std::abs((int)(s.out_x - s.area_x) * 2 + (int)s.out_w - (int)s.area_w), 3) << "centred";
    EXPECT_LE(std::abs((int)(s.out_y - s.area_y) * 2 + (int)s.out_h - (int)s.area_h), 1) << "centred";
    EXPECT_GE(scaled_psnr(pc), 28.0);
    EXPECT_EQ(0, not_black_around());
    if (c.position != kWhole) {
        EXPECT_EQ(jdec.cur_fb->fb.y_size - 512u * 384u, untouched_bytes_outside(ax, ay, 512, 384))
            << "the other quarters untouched";
    }
    EXPECT_EQ(jdec.cur_fb->fb.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys) << "and it is shown";
}

INSTANTIATE_TEST_SUITE_P(Table, Scaled, ::testing::ValuesIn(kScaled), [](const auto &i) { return std::string(i.param.name); });

// A screen of its area's size keeps the direct path: no picture of its own, no scaler.
TEST_F(Session, ScreensOfTheirAreasSizeAreNotScaled) {
    for (int position : {kWhole, 2}) {
        SCOPED_TRACE(position);
        int w = position == kWhole ? 1024 : 512, h = position == kWhole ? 768 : 384;
        open(w, h, position);
        RgbPicture pc{w, h, slide_rgb(w, h, 2)};
        ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, pc, 0, 0, w, h)}));
        EXPECT_EQ(nullptr, vnc_ext_of(cl)->picture);
        expect_shows(pc, 0, 0, w, h, position == kWhole ? 0 : 0, position == kWhole ? 0 : 384);
        vnc_exit(cl);
        cl = nullptr;
    }
}

// The screens of their areas' size take the path they always took: these updates leave, byte for byte, the
// buffers they left before screens of other sizes were scaled (the hash was taken then).
TEST_F(Session, ScreensOfTheirAreasSizeGiveTheBytesTheyGaveBefore) {
    RgbPicture page{1024, 768, slide_rgb(1024, 768, 11)}, next{1024, 768, photo_rgb(1024, 768, 12)};
    uint64_t hash = 1469598103934665603ull;
    auto add_buffers = [&] {
        for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
            for (uint8_t *p : {luma(i), chroma(i)})
                for (size_t j = 0; j < jdec.disp_fb[i].fb.y_size; ++j) hash = (hash ^ p[j]) * 1099511628211ull;
        }
    };
    open(1024, 768, kWhole);
    for (const auto &u : std::vector<std::vector<std::string>>{
             {encoder->encode(RfbCoding::tight_full, page, 0, 0, 1024, 768)},
             {encoder->encode(RfbCoding::hextile, next, 101, 33, 301, 203), RfbEncoder::copy_rect(0, 0, 513, 401, 200, 100)},
             {encoder->encode(RfbCoding::tight_fill, next, 3, 700, 77, 9), encoder->encode(RfbCoding::raw, next, 33, 501, 31, 17)},
         }) {
        ASSERT_TRUE(update_with(u));
        add_buffers();
    }
    vnc_exit(cl);
    cl = nullptr;
    open(512, 384, 1);
    for (const auto &u : std::vector<std::vector<std::string>>{
             {encoder->encode(RfbCoding::tight_full, slide(), 0, 0, 512, 384)},
             {encoder->encode(RfbCoding::tight_full, RgbPicture{512, 384, photo_rgb(512, 384, 13)}, 41, 61, 161, 27),
              RfbEncoder::copy_rect(41, 61, 300, 11, 160, 26)},
         }) {
        ASSERT_TRUE(update_with(u));
        add_buffers();
    }
    EXPECT_EQ(kBeforeHash, hash);
}

// Updates after the first scale only the blocks they change (whole rows or columns of them where the picture is
// enlarged), and every byte comes out as a scaling of the whole picture, chroma too, wherever the change lies;
// frames of the whole screen are still built out of sight, one rotation an update, also after the picture was
// shown again from the session's own (as after a move).
struct PartialCase {
    const char *name;
    int screen_w, screen_h, position;
    int x, y, w, h; // the changed area
};

const PartialCase kPartial[] = {
    {"reduced_second_block", 1280, 800, kWhole, 35, 203, 35, 11},
    {"reduced_odd_block_column", 1280, 800, kWhole, 70, 100, 35, 20},
    {"laptop_right_half", 1366, 768, kWhole, 900, 300, 40, 20},
    {"enlarged", 800, 600, kWhole, 301, 203, 30, 20},
    {"full_hd_in_quarter1", 1920, 1080, 1, 1001, 501, 77, 33},
};

class Partial : public Session, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(Partial, UpdatesRescaleWhatTheyChangeAsAWholeRescaleWould) {
    const PartialCase &c = GetParam();
    open(c.screen_w, c.screen_h, c.position);
    RgbPicture page{c.screen_w, c.screen_h, slide_rgb(c.screen_w, c.screen_h, 4)},
        next{c.screen_w, c.screen_h, photo_rgb(c.screen_w, c.screen_h, 5)};
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, page, 0, 0, c.screen_w, c.screen_h)}));
    uint32_t first = jdec.cur_idx;
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, next, c.x, c.y, c.w, c.h),
                             RfbEncoder::copy_rect(0, 0, c.screen_w / 2, c.screen_h / 2, 64, 32)}));
    bool whole = c.position == kWhole;
    EXPECT_EQ(whole ? (first + 1) % ND_DISP_FB_NUM : first, jdec.cur_idx) << "one rotation for the update";
    auto buffer = [&] {
        std::vector<uint8_t> b(cur_luma(), cur_luma() + jdec.cur_fb->fb.y_size);
        b.insert(b.end(), cur_chroma(), cur_chroma() + jdec.cur_fb->fb.c_size);
        return b;
    };
    std::vector<uint8_t> partial = buffer();
    {
        MutexLock lock(decode_mutex);
        ASSERT_TRUE(show_own_picture(cl)); // the whole picture scaled again
    }
    std::vector<uint8_t> rescaled = buffer();
    EXPECT_TRUE(partial == rescaled) << "they differ at byte "
                                     << std::mismatch(partial.begin(), partial.end(), rescaled.begin()).first -
                                            partial.begin();
    if (!whole) return;
    uint32_t shown = jdec.cur_idx;
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, page, c.x, c.y, c.w, c.h)}));
    EXPECT_EQ((shown + 1) % ND_DISP_FB_NUM, jdec.cur_idx) << "the next update builds the next frame";
    EXPECT_TRUE(std::equal(rescaled.begin(), rescaled.begin() + jdec.disp_fb[shown].fb.y_size, luma((int)shown)))
        << "and leaves the shown one alone";
}

INSTANTIATE_TEST_SUITE_P(Table, Partial, ::testing::ValuesIn(kPartial), [](const auto &i) { return std::string(i.param.name); });

// The PC changes its screen size during the session: the new size is shown scaled, the old picture gone; a size
// the box cannot show ends the session.
TEST_F(Session, ScreenSizeChangesAreFollowed) {
    open(1280, 800, kWhole);
    RgbPicture wide{1280, 800, slide_rgb(1280, 800, 6)}, old{800, 600, photo_rgb(800, 600, 7)},
        laptop{1366, 768, slide_rgb(1366, 768, 8)};
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, wide, 0, 0, 1280, 800)}));
    ASSERT_TRUE(update_with({RfbEncoder::rect_header(0, 0, 800, 600, rfbEncodingNewFBSize),
                             encoder->encode(RfbCoding::tight_full, old, 0, 0, 800, 600)}));
    EXPECT_EQ(800u, own().pic.fb.img_width);
    EXPECT_EQ(1024u, own().out_w);
    EXPECT_GE(scaled_psnr(old), 28.0);
    ASSERT_TRUE(update_with({RfbEncoder::rect_header(0, 0, 1366, 768, rfbEncodingNewFBSize),
                             encoder->encode(RfbCoding::tight_full, laptop, 0, 0, 1366, 768)}));
    EXPECT_GE(scaled_psnr(laptop), 28.0);
    EXPECT_EQ(0, not_black_around()) << "the bands above and below, where the last picture was";
    std::string said;
    bool ok;
    {
        Capture err(2);
        ok = update_with({RfbEncoder::rect_header(0, 0, 4096, 4096, rfbEncodingNewFBSize)});
        said = err.text();
    }
    EXPECT_FALSE(ok) << "the session ends";
    EXPECT_NE(std::string::npos, said.find("presenter's screen (4096, 4096) cannot be shown")) << said;
}

// The daemon moves a presenter between the whole screen and a quarter: its own picture is shown in the new
// area at once, without waiting for the PC.
TEST_F(Session, AMovedScreenIsShownFromItsOwnPicture) {
    open(1280, 800, kWhole);
    RgbPicture page{1280, 800, slide_rgb(1280, 800, 10)};
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, page, 0, 0, 1280, 800)}));
    vnc_ext *ext = vnc_ext_of(cl);
    for (int position : {2, kWhole, 1, kWhole}) {
        SCOPED_TRACE(position);
        bool moved_before = ext->position == 1; // the last move: what the old layout showed is still there
        ext->split = position == kWhole ? 0 : 1;
        ext->position = position;
        if (moved_before)
            dirty_all();
        else
            clear_BUFnSCR();
        {
            MutexLock lock(decode_mutex);
            ASSERT_TRUE(show_own_picture(cl));
        }
        EXPECT_EQ(position == kWhole ? 0u : 512u * (position % 2), own().area_x);
        EXPECT_EQ(position == kWhole ? 1024u : 512u, own().area_w);
        EXPECT_GE(scaled_psnr(page), 28.0);
        EXPECT_EQ(0, not_black_around());
    }
}

// Screens the box cannot show are refused at the set-up with a message (the daemon then hears EXITERROR);
// odd and small sizes the scaler can take are shown.
TEST_F(Session, ScreenSizesTheBoxCannotShowAreRefused) {
    const struct {
        int w, h;
        bool shown;
    } sizes[] = {{0, 0, false},       {1, 1, false},     {4096, 4096, false}, {1921, 1080, false},
                 {1920, 1081, false}, {43, 600, false},  {800, 32, false},    {44, 33, true},
                 {1920, 1080, true},  {1365, 767, true}, {333, 1077, true}, {400, 302, true}, {500, 377, true}};
    for (const auto &z : sizes) {
        SCOPED_TRACE(testing::Message() << z.w << "x" << z.h);
        std::string said;
        bool opened;
        {
            Capture err(2);
            opened = opens(z.w, z.h, kWhole);
            said = err.text();
        }
        EXPECT_EQ(z.shown, opened);
        if (!opened) {
            EXPECT_NE(std::string::npos, said.find("cannot be shown")) << said;
            continue;
        }
        RgbPicture pc{z.w, z.h, photo_rgb(z.w, z.h, 3)};
        ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, pc, 0, 0, z.w, z.h)}));
        EXPECT_GE(scaled_psnr(pc), 28.0);
        vnc_exit(cl);
        cl = nullptr;
    }
}

// A scrolled page or a moved window: the copy is made inside the buffer, so it carries what any coding put
// there, the decoder's pixels included.
TEST_F(Session, CopiesCarryTheDecodersPixelsAndOverlapEitherWay) {
    open(512, 384, 1);
    const int qx = 512; // quarter 1's origin
    std::vector<uint8_t> jpeg = gradient_jpeg(128, 64, TJSAMP_420);
    ASSERT_TRUE(server.send_update({JpegRect{0, 0, 128, 64, jpeg}}));
    ASSERT_TRUE(HandleRFBServerMessage(cl));
    auto area = [&](int x, int y, int w, int h) {
        std::vector<uint8_t> bytes;
        for (int j = y; j < y + h; ++j) {
            bytes.insert(bytes.end(), cur_luma() + (size_t)j * pitch() + x, cur_luma() + (size_t)j * pitch() + x + w);
            bytes.insert(bytes.end(), cur_chroma() + (size_t)j * pitch() + x, cur_chroma() + (size_t)j * pitch() + x + w);
        }
        return bytes;
    };
    std::vector<uint8_t> decoded = area(qx, 0, 128, 64);
    ASSERT_NE(std::vector<uint8_t>(decoded.size(), 0x55), decoded);

    ASSERT_TRUE(update_with({RfbEncoder::copy_rect(0, 0, 200, 100, 128, 64)}));
    EXPECT_EQ(decoded, area(qx + 200, 100, 128, 64)) << "moved";
    ASSERT_TRUE(update_with({RfbEncoder::copy_rect(200, 100, 200, 108, 128, 64)}));
    EXPECT_EQ(decoded, area(qx + 200, 108, 128, 64)) << "scrolled down by 8 lines";
    ASSERT_TRUE(update_with({RfbEncoder::copy_rect(200, 108, 200, 101, 128, 64)}));
    EXPECT_EQ(decoded, area(qx + 200, 101, 128, 64)) << "scrolled up by 7 lines";
    ASSERT_TRUE(update_with({RfbEncoder::copy_rect(200, 101, 190, 101, 128, 64)}));
    EXPECT_EQ(decoded, area(qx + 190, 101, 128, 64)) << "moved left by an even step";
}

// A copy by an odd number of columns gives each destination pair the chroma of a source pair that straddles two
// of the picture's: half a pixel off, and beyond mending (4:2:2 keeps no column's own chroma, and the session's
// frame buffer holds only what the library decoded into it). On a slide moved sideways by one column, against
// the same slide painted there, the luma is exact and the chroma's PSNR 38.0 dB (its errors lie on colour
// edges, half a pixel wide, where the eye is least sensitive to colour).
TEST_F(Session, CopiesByAnOddNumberOfColumnsKeepTheChromaCloseEnough) {
    open(512, 384, 1);
    const int qx = 512; // quarter 1's origin
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, slide(), 0, 0, 512, 384)}));
    auto area = [&](const uint8_t *plane) {
        std::vector<uint8_t> bytes;
        for (int j = 0; j < 384; ++j)
            bytes.insert(bytes.end(), plane + j * pitch() + qx + 2, plane + j * pitch() + qx + 512);
        return bytes;
    };
    ASSERT_TRUE(update_with({RfbEncoder::copy_rect(0, 0, 1, 0, 511, 384)}));
    std::vector<uint8_t> copied_luma = area(cur_luma()), copied_chroma = area(cur_chroma());
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, slide(), 0, 0, 511, 384, 1, 0)}));
    EXPECT_EQ(area(cur_luma()), copied_luma);
    std::vector<uint8_t> painted_chroma = area(cur_chroma());
    double squares = 0;
    for (size_t i = 0; i < painted_chroma.size(); ++i) {
        double d = (double)copied_chroma[i] - painted_chroma[i];
        squares += d * d;
    }
    double psnr = 10 * std::log10(255.0 * 255.0 * (double)painted_chroma.size() / std::max(squares, 1e-9));
    RecordProperty("chroma_psnr_db", std::to_string(psnr));
    EXPECT_GE(psnr, 36.0);
}

// Whole-screen frames are built out of sight whatever the coding: one rotation per update over a copy of the
// shown picture, the shown buffer never written.
TEST_F(Session, WholeScreenFramesOfAnyCodingAreBuiltInTheNextBuffer) {
    open(1024, 768, kWhole);
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, slide(), 0, 0, 512, 384)}));
    ASSERT_EQ(1u, jdec.cur_idx);
    std::vector<uint8_t> shown(cur_luma(), cur_luma() + jdec.cur_fb->fb.y_size);

    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_fill, slide(), 300, 2, 40, 10, 0, 400),
                             encoder->encode(RfbCoding::raw, slide(), 300, 200, 20, 20, 0, 400),
                             RfbEncoder::copy_rect(0, 0, 600, 0, 64, 64)}));
    EXPECT_EQ(2u, jdec.cur_idx) << "one rotation for the update's three rectangles";
    EXPECT_EQ(shown, std::vector<uint8_t>(luma(1), luma(1) + jdec.disp_fb[1].fb.y_size)) << "the shown buffer";
    EXPECT_EQ(shown[(size_t)100 * pitch() + 100], cur_luma()[(size_t)100 * pitch() + 100]) << "carried over";
    EXPECT_EQ(shown[(size_t)10 * pitch() + 10], cur_luma()[(size_t)10 * pitch() + 610]) << "the copy";
    expect_shows(slide(), 300, 2, 40, 10, 300, 402);
    EXPECT_EQ(jdec.cur_fb->fb.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys);
}

// A frame built out of sight copies from the shown picture only what its update leaves, and of that only where
// its buffer lags behind (what was written since the buffer's last turn, in frames or in place): every buffer
// comes out byte for byte as over a copy of the whole shown picture, a whole-screen update copies nothing, and a
// small change over a still screen copies a few pairs.
TEST_F(Session, FramesCopyOnlyWhatTheUpdateLeavesAndComeOutAsOverAWholeCopy) {
    RgbPicture page{1024, 768, slide_rgb(1024, 768, 5)}, next{1024, 768, slide_rgb(1024, 768, 6)},
        photo{1024, 768, photo_rgb(1024, 768, 7)};
    std::vector<uint8_t> jpeg = gradient_jpeg(101, 37, TJSAMP_420);
    auto run = [&](int whole_copies, std::vector<uint64_t> &copied) {
        TearDown();
        cl = nullptr;
        SetUp();
        jdec.copy_whole_frames = (uint32_t)whole_copies;
        open(1024, 768, kWhole);
        enum Step { frame, in_place, after_black }; // in_place: shown in a quarter, scaled, into the shown buffer
        std::vector<std::pair<Step, std::vector<std::string>>> updates = {
            {frame, {encoder->encode(RfbCoding::tight_full, page, 0, 0, 1024, 768)}},
            {frame, {encoder->encode(RfbCoding::hextile, next, 0, 0, 1024, 768)}}, // the whole screen again
            {frame, {encoder->encode(RfbCoding::tight_fill, page, 301, 3, 77, 9), encoder->encode(RfbCoding::raw, page, 33, 501, 31, 17),
                     RfbEncoder::tight_jpeg(555, 201, 101, 37, jpeg)}},
            {frame, {RfbEncoder::copy_rect(100, 600, 101, 603, 200, 100), // from what the update leaves, overlapping
                     encoder->encode(RfbCoding::tight_full, page, 41, 61, 160, 26), RfbEncoder::copy_rect(41, 61, 700, 11, 160, 26)}},
            {frame, {encoder->encode(RfbCoding::raw, next, 7, 7, 3, 3)}},
            // Small changes, each buffer's turn coming round again after the whole screens.
            {frame, {encoder->encode(RfbCoding::raw, next, 600, 400, 16, 16)}},
            {frame, {encoder->encode(RfbCoding::tight_fill, next, 21, 700, 30, 5)}},
            {frame, {RfbEncoder::copy_rect(600, 400, 301, 300, 16, 16)}},
            {frame, {encoder->encode(RfbCoding::raw, page, 901, 77, 9, 9)}},
            {in_place, {encoder->encode(RfbCoding::raw, next, 100, 100, 40, 40)}},
            {frame, {encoder->encode(RfbCoding::raw, photo, 7, 7, 24, 24)}}, // in place as well: a quarter's update leaves no frame due
            {frame, {encoder->encode(RfbCoding::raw, page, 500, 500, 5, 5)}},
            {frame, {encoder->encode(RfbCoding::raw, page, 800, 20, 4, 4)}},
            {frame, {encoder->encode(RfbCoding::raw, next, 801, 21, 2, 2)}},
            {frame, {encoder->encode(RfbCoding::raw, next, 901, 77, 9, 9)}},
            {after_black, {encoder->encode(RfbCoding::raw, page, 600, 400, 16, 16)}},
            {frame, {encoder->encode(RfbCoding::raw, page, 333, 222, 11, 11)}},
        };
        std::vector<uint8_t> buffers;
        for (const auto &u : updates) {
            uint64_t before = jdec.frame_copy_bytes;
            vnc_ext_of(cl)->split = u.first == in_place ? 1 : 0;
            vnc_ext_of(cl)->position = u.first == in_place ? 1 : kWhole;
            if (u.first == after_black) nd_show_black(&jdec);
            EXPECT_TRUE(update_with(u.second));
            copied.push_back(jdec.frame_copy_bytes - before);
            for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
                buffers.insert(buffers.end(), luma(i), luma(i) + jdec.disp_fb[i].fb.y_size);
                buffers.insert(buffers.end(), chroma(i), chroma(i) + jdec.disp_fb[i].fb.c_size);
            }
        }
        return buffers;
    };
    std::vector<uint64_t> whole, only_the_rest;
    std::vector<uint8_t> expected = run(1, whole), got = run(0, only_the_rest);
    ASSERT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got) << "the buffers differ at byte "
                                 << std::mismatch(expected.begin(), expected.end(), got.begin()).first - expected.begin();
    EXPECT_EQ(0u, only_the_rest[1]) << "a whole-screen update";
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_LT(0u, only_the_rest[i]) << "update " << i << " leaves most of the screen, its buffer behind there";
        EXPECT_GE(whole[i], only_the_rest[i]) << "update " << i << ": and copies it once";
    }
    EXPECT_GT(whole[14], 100 * only_the_rest[14]) << "a small change copies what the last frames wrote";
}

// A picture of w x h whose pixel (x, y) is colour_at(x, y), 0xRRGGBB.
template <class ColourAt> RgbPicture painted(int w, int h, ColourAt colour_at) {
    RgbPicture p{w, h, std::vector<uint8_t>((size_t)w * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = colour_at(x, y);
            p.rgb[3 * ((size_t)y * w + x)] = (uint8_t)(c >> 16);
            p.rgb[3 * ((size_t)y * w + x) + 1] = (uint8_t)(c >> 8);
            p.rgb[3 * ((size_t)y * w + x) + 2] = (uint8_t)c;
        }
    return p;
}

// A picture that fails to decode half way (cut short) leaves the shown picture where it lies, in the frame it
// was part of and in every buffer's turn after it: no half-decoded patch that comes back every fourth frame.
TEST_F(Session, APictureThatFailsHalfWayLeavesTheShownPictureInEveryBuffer) {
    open(1024, 768, kWhole);
    RgbPicture page{1024, 768, slide_rgb(1024, 768, 5)}, photo{1024, 768, photo_rgb(1024, 768, 7)};
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, page, 0, 0, 1024, 768)}));
    const int x = 601, y = 300, w = 128, h = 64; // an odd column: the left pair is shared
    auto area = [&] {
        std::vector<uint8_t> bytes;
        for (int r = y; r < y + h; ++r) {
            bytes.insert(bytes.end(), cur_luma() + (size_t)r * pitch() + x, cur_luma() + (size_t)r * pitch() + x + w);
            bytes.insert(bytes.end(), cur_chroma() + (size_t)r * pitch() + x - 1, cur_chroma() + (size_t)r * pitch() + x + w + 1);
        }
        return bytes;
    };
    for (int i = 0; i < ND_DISP_FB_NUM; ++i) // every buffer's turn, away from the area
        ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, photo, 20 + 8 * i, 20, 6, 6)}));
    const std::vector<uint8_t> shown = area();
    std::vector<uint8_t> cut = gradient_jpeg(w, h, TJSAMP_420);
    cut.resize(cut.size() * 6 / 10);
    ASSERT_TRUE(update_with({RfbEncoder::tight_jpeg(x, y, w, h, cut), encoder->encode(RfbCoding::raw, photo, 900, 20, 6, 6)}));
    EXPECT_TRUE(shown == area()) << "the frame with the failed picture";
    for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
        ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, photo, 20 + 8 * i, 40, 6, 6)}));
        EXPECT_TRUE(shown == area()) << "frame " << i << " after it";
    }
}

// A presenter moved while one of its rectangles arrives part by part: the parts after the move are dropped (the
// move asks for a whole picture), not painted into the quarter it left, which the move has cleared.
TEST_F(Session, PartsOfARectangleArrivingAfterAMoveAreNotPaintedWhereThePresenterWas) {
    open(512, 384, 0);
    RgbPicture photo{512, 384, photo_rgb(512, 384, 3)};
    const std::string rect = encoder->encode(RfbCoding::hextile, photo, 0, 0, 512, 384);
    const std::string message = RfbEncoder::update_header(1) + rect;
    const size_t first = message.size() / 3;
    auto handled = std::async(std::launch::async, [this] { return HandleRFBServerMessage(cl); });
    ASSERT_TRUE(server.send_bytes(message.substr(0, first)));
    auto painted = [this] {
        MutexLock lock(decode_mutex);
        return cur_luma()[10 * pitch() + 10] != 0x55;
    };
    for (int i = 0; i < 500 && !painted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(painted()) << "the rectangle's first tiles";
    {
        MutexLock lock(decode_mutex); // as "270" moves it: the old quarter cleared, the session moved
        dirty_all();
        set_session_position(cl, 1);
    }
    ASSERT_TRUE(server.send_bytes(message.substr(first)));
    ASSERT_TRUE(handled.get());
    for (int i = 0; i < ND_DISP_FB_NUM; ++i) {
        int painted_after = 0;
        for (int y = 0; y < 768; y += 3)
            for (int x = 0; x < 1024; x += 3) painted_after += luma(i)[(size_t)y * pitch() + x] != 0x55;
        EXPECT_EQ(0, painted_after) << "buffer " << i;
    }
}

// A sub-rectangle on its tile's odd edge finishes the pair it shares with the column beside the tile as if
// the background were not under it: half the column's colour, half its own. In quarter 1 the presenter's
// column c is the buffer's 512 + c: an odd c is the second of its pair, an even c the first.
struct OddEdgeCase {
    const char *name;
    int x, w;   // the rectangle, rows 0 to 7
    int column; // the rectangle's edge column, another colour from row 4 on: a sub-rectangle on its tile's edge
};

TEST_F(Session, SubRectanglesOnTheOddEdgeOfTheirTileFinishThePairAsIfAlone) {
    const OddEdgeCase cases[] = {
        {"left_edge_second_of_its_pair", 11, 20, 11},
        {"right_edge_first_of_its_pair_odd_width", 12, 19, 30}, // Hextile: the last tile is 3 wide
    };
    open(512, 384, 1);
    const uint32_t red = 0xFF0000, white = 0xFFFFFF, blue = 0x0000FF;
    RgbPicture before = painted(512, 384, [&](int, int) { return red; });
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_fill, before, 0, 0, 512, 384)}));
    for (const OddEdgeCase &c : cases) {
        RgbPicture after = painted(512, 384, [&](int x, int y) { return x == c.column && y >= 4 ? blue : white; });
        const int pair = (512 + c.column) & ~1; // shared with the red column beside the rectangle
        for (RfbCoding coding : {RfbCoding::rre, RfbCoding::hextile}) {
            SCOPED_TRACE(std::string(c.name) + (coding == RfbCoding::rre ? " rre" : " hextile"));
            ASSERT_TRUE(update_with({encoder->encode(coding, after, c.x, 0, c.w, 8)}));
            for (int y = 0; y < 8; ++y) {
                uint32_t in = y >= 4 ? blue : white;
                const uint8_t *chroma = cur_chroma() + (size_t)y * pitch() + pair;
                EXPECT_NEAR((ref_cb(red) + ref_cb(in)) / 2, chroma[0], 1.5) << "row " << y;
                EXPECT_NEAR((ref_cr(red) + ref_cr(in)) / 2, chroma[1], 1.5) << "row " << y;
            }
            ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_fill, before, 0, 0, 512, 384)}));
        }
    }
}

// The layout's rules are the JPEG rectangle's: the wait for a full picture, USB picture mode, the output.
TEST_F(Session, OtherCodingsFollowTheLayoutsRules) {
    open(1024, 768, kWhole);
    RgbPicture page{1024, 768, slide_rgb(1024, 768, 3)};
    vnc_ext_of(cl)->need_full = 1;
    {
        Capture out;
        ASSERT_TRUE(update_with({encoder->encode(RfbCoding::hextile, page, 0, 0, 512, 384)}));
        EXPECT_EQ("\n Not full screen picturn!!!!!\n", out.text());
    }
    EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes()) << "dropped";
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, page, 0, 300, 1024, 16)}));
    EXPECT_EQ(0, vnc_ext_of(cl)->need_full) << "a full-width strip is a full picture";
    expect_shows(page, 0, 300, 1024, 16, 0, 300);

    USB_B_MODE = 1;
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_fill, page, 0, 0, 64, 64)}));
    USB_B_MODE = 0;
    EXPECT_EQ(0x55, cur_luma()[0]) << "dropped in USB picture mode";
}

// A screen shown scaled: its rectangles must lie inside the PC's own screen, whatever the area. The library
// ends the session on a rectangle beyond it; a copy's source beyond it is the receiver's to drop.
TEST_F(Session, BeyondThePcsScreenIsDroppedWhateverTheCoding) {
    open(1280, 800, kWhole);
    RgbPicture page{1280, 800, slide_rgb(1280, 800, 3)};
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::tight_full, page, 0, 0, 1280, 800)}));
    std::vector<uint8_t> shown(cur_luma(), cur_luma() + jdec.cur_fb->fb.y_size);
    std::string printed;
    bool copied, beyond;
    {
        Capture out(1), err(2);
        copied = update_with({RfbEncoder::copy_rect(1200, 0, 0, 0, 100, 10)});
        beyond = update_with({encoder->encode(RfbCoding::tight_full, page, 1200, 0, 100, 10)});
        printed = out.text();
    }
    EXPECT_TRUE(copied) << "the session goes on";
    EXPECT_NE(std::string::npos, printed.find("out of screen!!: dst_x 1200 w 100 dst_y 0 h 10 screen_w 1280"))
        << "the copy's source: " << printed;
    EXPECT_FALSE(beyond);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), cur_luma())) << "the picture shown is unchanged";
}

// What a faulty or hostile server sends never writes outside its rectangle nor stops the box; the session
// goes on where the library can go on, and ends where it cannot.
TEST_F(Session, BadInputStaysInsideItsRectangle) {
    open(512, 384, 2);
    const int qy = 384; // quarter 2's origin
    ASSERT_TRUE(update_with({encoder->encode(RfbCoding::raw, slide(), 0, 0, 0, 10),
                             encoder->encode(RfbCoding::hextile, slide(), 0, 0, 10, 0),
                             encoder->encode(RfbCoding::tight_full, slide(), 0, 0, 0, 0),
                             encoder->encode(RfbCoding::rre, slide(), 5, 5, 0, 3)}))
        << "zero sizes";
    EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes());

    // Another presenter's picture in quarter 3, beside this one: a copy from beyond the presenter's area must
    // not bring any of it over (over untouched bytes, a copy made or dropped looks the same).
    for (int y = 384; y < 768; ++y) {
        std::memset(cur_luma() + (size_t)y * pitch() + 512, 0xA0, 512);
        std::memset(cur_chroma() + (size_t)y * pitch() + 512, 0x30, 512);
    }
    std::vector<uint8_t> before_copies = planes();
    {
        Capture out;
        ASSERT_TRUE(update_with({RfbEncoder::copy_rect(500, 0, 0, 0, 64, 16), RfbEncoder::copy_rect(0, 380, 0, 0, 8, 8),
                                 RfbEncoder::copy_rect(512, 0, 100, 100, 32, 32)}));
        EXPECT_NE(std::string::npos, out.text().find("out of screen!!: dst_x 500 w 64")) << out.text();
        EXPECT_NE(std::string::npos, out.text().find("out of screen!!: dst_x 0 w 8 dst_y 380 h 8")) << out.text();
        EXPECT_NE(std::string::npos, out.text().find("out of screen!!: dst_x 512 w 32 dst_y 0 h 32")) << out.text();
    }
    std::vector<uint8_t> after_copies = planes();
    ASSERT_TRUE(before_copies == after_copies) // what follows looks for its own bytes beside the copies' destinations
        << "copies from outside the presenter's screen changed the buffer at byte "
        << std::mismatch(before_copies.begin(), before_copies.end(), after_copies.begin()).first - before_copies.begin();

    std::vector<uint8_t> indices(32 * 8, 250); // a palette of three colours
    ASSERT_TRUE(update_with({encoder->tight_palette_indices(16, 16, 32, 8, {0xFF0000, 0x00FF00, 0x0000FF}, indices)}));
    expect_untouched_around(16, qy + 16, 32, 8);

    // Sub-rectangles reaching beyond their rectangle, (16, 16) 32 x 8, to (40, 20) and on: the library hands
    // them over as they came, and only their part inside the rectangle is painted.
    auto be16 = [](int v) { return std::string{(char)(v >> 8), (char)v}; };
    // Each row its own colour over the same ground: what a row painted beyond its rectangle, the next must not
    // paint again unseen.
    const uint32_t ground = 0x2060A0, rre_over = 0xE0C020, hextile_over = 0x10E040;
    const std::string g = encoder->pixel(ground);
    const struct {
        const char *name;
        uint32_t over;
        std::string rect;
    } reaching[] = {
        {"rre_subrectangle_40x20_at_24_4", rre_over,
         RfbEncoder::rect_header(16, 16, 32, 8, rfbEncodingRRE) + be16(0) + be16(1) + g + encoder->pixel(rre_over) +
             be16(24) + be16(4) + be16(40) + be16(20)},
        // Its first tile the ground alone, its last the ground and one sub-rectangle.
        {"hextile_last_tile_subrectangle_16x16_at_8_4", hextile_over,
         RfbEncoder::rect_header(16, 16, 32, 8, rfbEncodingHextile) + "\x02" + g + "\x0e" + g +
             encoder->pixel(hextile_over) + "\x01\x84\xff"},
    };
    for (const auto &c : reaching) {
        SCOPED_TRACE(c.name);
        const RgbPicture clipped =
            painted(64, 32, [&](int x, int y) { return x >= 40 && y >= 20 && y < 24 ? c.over : ground; });
        std::vector<uint8_t> before = planes();
        ASSERT_TRUE(update_with({c.rect}));
        EXPECT_EQ(0u, changed_outside(before, 16, qy + 16, 32, 8)) << "bytes changed outside the rectangle";
        expect_shows(clipped, 16, 16, 32, 8, 16, qy + 16);
    }

    std::vector<std::string> flood;
    for (int i = 0; i < 4000; ++i)
        flood.push_back(encoder->encode(i % 2 ? RfbCoding::raw : RfbCoding::rre, slide(), i % 500, i / 500 * 40, 1, 1));
    ASSERT_TRUE(update_with(flood)) << "a flood of tiny rectangles";
    for (int i = 0; i < 4000; i += 397) expect_shows(slide(), i % 500, i / 500 * 40, 1, 1, i % 500, qy + i / 500 * 40);

    size_t before = untouched_bytes();
    EXPECT_FALSE(update_with({encoder->encode(RfbCoding::raw, slide(), 500, 0, 64, 16)}))
        << "beyond the presenter's screen the library gives up the session";
    EXPECT_EQ(before, untouched_bytes());
}

// Codings the receiver never asks for still reach the library from a hostile PC. An UltraZip rectangle whose
// header makes the library's buffer size overflow an int once had it decompress into a null pointer.
TEST_F(Session, AnUltraZipRectangleWhoseSizeOverflowsEndsTheSession) {
    open(512, 384, kWhole);
    const std::string lzo = {0x15, 'a', 'b', 'c', 'd', 0x11, 0x00, 0x00}; // four literal bytes, then the end
    std::string rect = RfbEncoder::rect_header(0x8080, 0x8080, 0x8080, 0x8014, (int32_t)0xFFFF0009);
    rect += std::string{0, 0, 0, (char)lzo.size()} + lzo;
    EXPECT_FALSE(update_with({rect})) << "the library bounds the decompression by its buffer and gives up";
    EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes());
}

// Rectangles the library accepts without painting any pixel: what the session's frame buffer holds there is
// stale (the hooks never write it), and none of it may reach the display.
struct UnpaintedCase {
    const char *name;
    std::string rect;
    bool goes_on; // the session carries on after it
};

TEST_F(Session, RectanglesWithoutPixelsPaintNothing) {
    const UnpaintedCase cases[] = {
        {"ultra_with_no_data", RfbEncoder::rect_header(16, 16, 32, 8, rfbEncodingUltra) + std::string(4, '\0'), false},
        {"extended_key_events_announced", RfbEncoder::rect_header(16, 16, 32, 8, rfbEncodingQemuExtendedKeyEvent), true},
    };
    for (const UnpaintedCase &c : cases) {
        SCOPED_TRACE(c.name);
        dirty_all();
        open(512, 384, 2);
        std::memset(cl->frameBuffer, 0x7f, (size_t)cl->width * cl->height * VNC_BYTES_PER_PIXEL);
        EXPECT_EQ(c.goes_on, update_with({c.rect}));
        EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes());
        vnc_exit(cl);
        cl = nullptr;
    }
}

// The library reads a rectangle's header in two pieces when its buffer runs out inside it, as it does when the
// PC's bytes arrive so cut; the coding is found all the same, and a Tight palette rectangle, painted through the
// frame buffer, is shown. Cuts in an update's first header and in a later one, at every byte; after a
// pseudo-rectangle that reaches none of the receiver's hooks (the keyboard's LEDs), at every byte before the
// coding field (a cut inside it cannot be read there: the session would end).
struct HeaderCutCase {
    const char *name;
    std::string before; // in the update, before the palette rectangle: nothing or one rectangle
    size_t last_cut;    // the last byte of the header cut after
};

TEST_F(Session, RectangleHeadersCutAnywhereAreReadWhole) {
    open(512, 384, 2);
    const std::string raw = encoder->encode(RfbCoding::raw, slide(), 0, 0, 8, 2);
    const std::string leds = RfbEncoder::rect_header(1, 0, 0, 0, rfbEncodingKeyboardLedState);
    const HeaderCutCase cases[] = {
        {"first header", "", sz_rfbFramebufferUpdateRectHeader - 1},
        {"after a rectangle", raw, sz_rfbFramebufferUpdateRectHeader - 1},
        {"after the keyboard's LEDs", leds, 8},
    };
    for (const HeaderCutCase &c : cases)
        for (size_t cut = 1; cut <= c.last_cut; ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut after byte " + std::to_string(cut));
            dirty_all();
            const std::string palette = encoder->encode(RfbCoding::tight_palette, slide(), 30, 200, 150, 160);
            std::string m = RfbEncoder::update_header(c.before.empty() ? 1 : 2) + c.before + palette;
            size_t at = m.size() - palette.size() + cut;
            std::thread pc([&] {
                server.send_bytes(m.substr(0, at));
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                for (int queued = 1; queued > 0 && std::chrono::steady_clock::now() < deadline;)
                    if (ioctl(cl->sock, FIONREAD, &queued) != 0) break; // until the library has taken the first piece
                server.send_bytes(m.substr(at));
            });
            rfbBool ok = vncx::HandleRFBServerMessage(cl); // as the session's thread calls it
            pc.join();
            ASSERT_TRUE(ok);
            expect_shows(slide(), 30, 200, 150, 160, 30, 384 + 200);
        }
}

// The run-length codings are not asked for (libvncclient's ZRLE decoder reads past its palette for tiles of 17
// to 127 colours, and it and TRLE's take uninitialised palette entries): a PC that sends them anyway is ended
// before the library reads anything of them, whatever the rectangle holds.
TEST_F(Session, CodingsNotAskedForEndTheSessionBeforeTheyAreDecoded) {
    auto recoded = [](std::string rect, uint32_t coding) {
        for (int i = 0; i < 4; ++i) rect[8 + i] = (char)(coding >> (24 - 8 * i));
        return rect;
    };
    const std::string two_solid_tiles = std::string{1, 0x10, 0x20, 0x30} + std::string{1, 0x40, 0x50, 0x60};
    for (const char *name : {"zrle", "zywrle", "trle"}) {
        SCOPED_TRACE(name);
        dirty_all();
        open(512, 384, 2);
        const std::string zrle = encoder->encode(RfbCoding::zrle, slide(), 0, 0, 128, 64); // taken whole by the socket
        std::string rect = name == std::string("zrle")     ? zrle
                           : name == std::string("zywrle") ? recoded(zrle, rfbEncodingZYWRLE)
                                                           : RfbEncoder::rect_header(16, 16, 32, 8, rfbEncodingTRLE) +
                                                                 two_solid_tiles;
        EXPECT_FALSE(update_with({rect}));
        EXPECT_FALSE(cl->decompStreamInited) << "no decompression started";
        EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes());
        vnc_exit(cl);
        cl = nullptr;
    }
}

// The Ultra codings (never asked for) end the session before the library takes in their data, whatever checks
// the library's release has after the decompression: as released, an UltraZip sub-rectangle may claim more
// pixels than were decompressed, and the library reads them from beyond its buffer.
TEST_F(Session, UltraRectanglesEndTheSessionBeforeTheirDataIsRead) {
    const std::string four_bytes = {0x15, 'a', 'b', 'c', 'd', 0x11, 0x00, 0x00}; // LZO: four literals, the end
    std::string subrect_header(12, '\0');                                       // at 0, 0: 64 x 64, raw
    subrect_header[4] = subrect_header[6] = 64;
    const std::string twelve_bytes = std::string{0x1d} + subrect_header + std::string{0x11, 0x00, 0x00};
    auto sized = [](const std::string &data) { return std::string{0, 0, 0, (char)data.size()} + data; };
    const struct {
        const char *name;
        std::string rect;
    } cases[] = {
        {"ultra_one_pixel", RfbEncoder::rect_header(16, 16, 1, 1, rfbEncodingUltra) + sized(four_bytes)},
        {"ultrazip_subrectangle_beyond_its_data",
         RfbEncoder::rect_header(1, 0, 1, 0, (int32_t)rfbEncodingUltraZip) + sized(twelve_bytes)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dirty_all();
        open(512, 384, 2);
        EXPECT_FALSE(update_with({c.rect}));
        EXPECT_EQ(nullptr, cl->ultra_buffer) << "the compressed data was never taken in";
        EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes());
        vnc_exit(cl);
        cl = nullptr;
    }
}

// The library keeps a cursor shape's pixels and mask, never freeing the last mask: shapes the receiver never
// asked for must not stay in the box's memory.
TEST_F(Session, CursorShapesThePcSendsUnaskedAreNotKept) {
    open(512, 384, kWhole);
    const int w = 16, h = 16;
    std::string shape = RfbEncoder::rect_header(1, 1, w, h, (int32_t)0xFFFFFF11); // a rich cursor
    shape += std::string((size_t)w * h * 4, '\x7f') + std::string((size_t)(w + 7) / 8 * h, '\xff');
    for (int update = 0; update < 3; ++update) {
        ASSERT_TRUE(update_with({shape, shape}));
        EXPECT_EQ(nullptr, cl->rcSource);
        EXPECT_EQ(nullptr, cl->rcMask);
    }
    EXPECT_EQ(jdec.cur_fb->fb.y_size, untouched_bytes());
}

} // namespace

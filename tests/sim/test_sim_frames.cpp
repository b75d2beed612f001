// Frame operations of the simulated box: the scaler, showing a user frame, decoding a picture file, and
// the console keyboard that drives the engineer's menus.
#include "box_fixture.h"
#include "capture.h"
#include "jpeg_fixture.h"
#include "process.h"
#include "sim_probe.h"
#include "test_box.h"
#include "wmtapi.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

struct Context {
    wmt_vd_head head;
    uint32_t rest[32];
};

class Frames : public BoxTest {
  protected:
    // A frame with its planes allocated from memory blocks.
    vpp_fb_t frame(uint32_t w, uint32_t h, uint32_t format, uint32_t y_bytes, uint32_t c_bytes) {
        void *y = wmt_mb_alloc(handle, y_bytes);
        void *c = c_bytes ? wmt_mb_alloc(handle, c_bytes) : nullptr;
        blocks.push_back(y);
        if (c) blocks.push_back(c);
        return vpp_fb_t{wmt_mb_user2phys(handle, y), c ? wmt_mb_user2phys(handle, c) : 0, y_bytes, c_bytes,
                        w, h, w, h, 8, format, 0, 0, 0};
    }
    // A frame whose buffer is just its picture (at least one pixel), planes sized for the format.
    vpp_fb_t picture(uint32_t w, uint32_t h, uint32_t format) {
        uint32_t pitch = std::max(w, 1u), lines = std::max(h, 1u), pixels = pitch * lines;
        uint32_t c_bytes = format == VDO_COL_FMT_YUV444   ? 2 * pixels
                           : format == VDO_COL_FMT_YUV420 ? pitch * ((lines + 1) / 2)
                           : format == VDO_COL_FMT_ARGB   ? 0
                                                          : pixels;
        vpp_fb_t fb = frame(pitch, lines, format, format == VDO_COL_FMT_ARGB ? 4 * pixels : pixels, c_bytes);
        fb.img_width = w;
        fb.img_height = h;
        return fb;
    }
    // Fills a frame's planes with bytes of no pattern.
    static void fill_noise(const vpp_fb_t &fb) {
        uint32_t state = 12345;
        for (auto [phys, bytes] : {std::pair{fb.y_phys, fb.y_size}, std::pair{fb.c_phys, fb.c_size}}) {
            uint8_t *p = sim_probe::phys(phys, bytes);
            for (uint32_t i = 0; i < bytes; ++i) p[i] = (uint8_t)((state = state * 1103515245u + 12345u) >> 16);
        }
    }
    void free_blocks() {
        for (void *b : blocks) wmt_mb_free(handle, b);
        blocks.clear();
    }

    std::vector<void *> blocks;
};

TEST_F(Frames, ScalerEnlargesAnArgbPictureIntoYuv422) {
    // 2 x 2 ARGB: red, green / blue, white.
    vpp_fb_t src = frame(2, 2, VDO_COL_FMT_ARGB, 16, 0);
    const uint32_t px[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    std::memcpy(sim_probe::phys(src.y_phys, 16), px, 16);
    vpp_fb_t dst = frame(4, 4, VDO_COL_FMT_YUV422H, 16, 16);
    ASSERT_EQ(0, wmt_vpp_scl_scale(&src, &dst));
    const uint8_t *y = sim_probe::phys(dst.y_phys, 16), *c = sim_probe::phys(dst.c_phys, 16);
    // Luma of red 76, green 150, blue 29, white 255. Destination columns (and rows) 0..3 sit at source
    // positions -0.25, 0.25, 0.75, 1.25: the outer ones take the edge pixel, the inner ones blend 3:1.
    const int red = 76, green = 150, blue = 29, white = 255;
    EXPECT_EQ(red, y[0]);
    EXPECT_EQ(green, y[3]);
    EXPECT_EQ(blue, y[12]);
    EXPECT_EQ(white, y[15]);
    EXPECT_EQ((3 * red + green + 2) / 4, y[1]);
    EXPECT_EQ((red + 3 * green + 2) / 4, y[2]);
    EXPECT_EQ((3 * red + blue + 2) / 4, y[4]) << "down the first column";
    EXPECT_EQ((9 * red + 3 * green + 3 * blue + white + 8) / 16, y[5]) << "weights 3:1 both ways";
    // The first pair of the top line is the mean of its pixels' Cr: red's 255 and, three quarters red and a
    // quarter green, (3 * 255 + 21) / 4.
    EXPECT_EQ((255 + (3 * 255 + 21 + 2) / 4 + 1) / 2, c[1]);
    EXPECT_EQ((255 + (3 * 255 + 128 + 2) / 4 + 1) / 2, c[12]) << "Cb of blue, and of three quarters blue";
}

// Blends along a ramp: destination pixel i of D sits at (i + 0.5) * 2 / D - 0.5 between the two source
// pixels, taken to the nearest 1/256, and its value to the nearest level; beyond the outer centres the edge
// pixel repeats.
TEST_F(Frames, ScalerBlendsARampByEachPixelsPosition) {
    const struct {
        uint32_t width;
        std::vector<int> luma;
    } rows[] = {
        {5, {0, 26, 128, 229, 255}},            // 0.1 is 26/256: 25.9
        {7, {0, 0, 55, 128, 200, 255, 255}},    // 0.214 is 55/256: 54.8
        {2, {0, 255}},
    };
    for (const auto &r : rows) {
        vpp_fb_t src = picture(2, 1, VDO_COL_FMT_YUV422H), dst = picture(r.width, 1, VDO_COL_FMT_YUV422H);
        sim_probe::phys(src.y_phys, 2)[0] = 0;
        sim_probe::phys(src.y_phys, 2)[1] = 255;
        ASSERT_EQ(0, wmt_vpp_scl_scale(&src, &dst));
        const uint8_t *y = sim_probe::phys(dst.y_phys, r.width);
        EXPECT_EQ(r.luma, std::vector<int>(y, y + r.width)) << r.width;
        free_blocks();
    }
}

// The scaler's limits, at their edges; a refused request writes nothing and says why.
TEST_F(Frames, ScalerRefusesRequestsBeyondItsLimits) {
    const uint32_t k420 = VDO_COL_FMT_YUV420, k422 = VDO_COL_FMT_YUV422H, k444 = VDO_COL_FMT_YUV444;
    const struct {
        const char *name;
        uint32_t sw, sh, src_format, dw, dh, dst_format;
        const char *refusal; // null: accepted
    } rows[] = {
        {"enlarged_exactly_32x", 2, 2, k422, 64, 64, k422, nullptr},
        {"reduced_exactly_to_1_32", 64, 64, k422, 2, 2, k422, nullptr},
        {"reduced_to_1_32_from_the_widest", 2048, 64, k422, 64, 2, k444, nullptr},
        {"enlarged_32_and_a_half_times", 2, 2, k422, 65, 65, k422, nullptr},
        {"reduced_to_1_32_and_a_half", 65, 65, k422, 2, 2, k422, nullptr},
        {"widened_33x", 2, 2, k422, 66, 64, k422, "a ratio beyond"},
        {"heightened_33x", 2, 2, k422, 64, 66, k422, "a ratio beyond"},
        {"narrowed_to_1_33", 66, 64, k422, 2, 2, k422, "a ratio beyond"},
        {"lowered_to_1_33", 64, 66, k422, 2, 2, k422, "a ratio beyond"},
        {"largest_square", 2048, 2048, k422, 2048, 2048, k422, nullptr},
        {"source_2049_wide", 2049, 2, k422, 2048, 2, k422, "larger than"},
        {"source_2049_high", 2, 2049, k422, 2, 2048, k422, "larger than"},
        {"destination_2049_wide", 2048, 2, k422, 2049, 2, k422, "larger than"},
        {"destination_2049_high", 2, 2048, k422, 2, 2049, k422, "larger than"},
        {"source_without_columns", 0, 4, k422, 4, 4, k422, "without pixels"},
        {"destination_without_lines", 4, 4, k422, 4, 0, k422, "without pixels"},
        {"yuv420_destination", 4, 4, k422, 4, 4, k420, "cannot write YUV420"},
        {"yuv420_source", 4, 4, k420, 4, 4, k422, nullptr},
    };
    for (const auto &r : rows) {
        vpp_fb_t src = picture(r.sw, r.sh, r.src_format), dst = picture(r.dw, r.dh, r.dst_format);
        std::memset(sim_probe::phys(src.y_phys, src.y_size), 90, src.y_size);
        std::memset(sim_probe::phys(src.c_phys, src.c_size), 128, src.c_size);
        uint8_t *dst_y = sim_probe::phys(dst.y_phys, dst.y_size);
        std::memset(dst_y, 0x5A, dst.y_size);
        int result;
        std::string said;
        {
            Capture err(2);
            result = wmt_vpp_scl_scale(&src, &dst);
            said = err.text();
        }
        if (r.refusal) {
            EXPECT_EQ(-1, result) << r.name;
            EXPECT_NE(std::string::npos, said.find("wmt sim: scaler: ")) << r.name << ": " << said;
            EXPECT_NE(std::string::npos, said.find(r.refusal)) << r.name << ": " << said;
            EXPECT_EQ(std::string(dst.y_size, 0x5A), std::string(dst_y, dst_y + dst.y_size)) << r.name;
        } else {
            EXPECT_EQ(0, result) << r.name << ": " << said;
            EXPECT_EQ("", said) << r.name;
            EXPECT_EQ(90, dst_y[0]) << r.name;
        }
        free_blocks();
    }
}

// The receiver scales a picture area by area, each block cut on the ratio's exact grid. A reduction gives
// the whole picture's bytes; an enlargement differs only where a destination pixel lies within half a
// source pixel of an inner block edge (each block repeats its own edge pixel there): at 8/3, the one
// pixel (one chroma pair) on each side of the edge.
TEST_F(Frames, ScalerBlocksOnTheRatiosGridMakeTheWholePicture) {
    struct Cut {
        uint32_t src, dst; // where a block starts
    };
    const struct {
        const char *name;
        uint32_t sw, sh, dw, dh;
        std::vector<Cut> columns, lines; // inner block edges, even columns for the chroma pairs
        bool exact;
    } rows[] = {
        {"reduced_to_3_8", 96, 48, 36, 18, {{16, 6}, {48, 18}}, {{8, 3}}, true},
        {"enlarged_to_8_3", 24, 12, 64, 32, {{6, 16}}, {{3, 8}}, false},
    };
    for (const auto &r : rows) {
        vpp_fb_t src = picture(r.sw, r.sh, VDO_COL_FMT_YUV422H);
        fill_noise(src);
        vpp_fb_t whole = picture(r.dw, r.dh, VDO_COL_FMT_YUV422H), blocks = picture(r.dw, r.dh, VDO_COL_FMT_YUV422H);
        ASSERT_EQ(0, wmt_vpp_scl_scale(&src, &whole)) << r.name;
        std::vector<Cut> cols = r.columns, lines = r.lines;
        cols.insert(cols.begin(), Cut{0, 0});
        cols.push_back(Cut{r.sw, r.dw});
        lines.insert(lines.begin(), Cut{0, 0});
        lines.push_back(Cut{r.sh, r.dh});
        for (size_t i = 0; i + 1 < cols.size(); ++i)
            for (size_t j = 0; j + 1 < lines.size(); ++j) {
                vpp_fb_t s = src, d = blocks;
                s.crop_x = cols[i].src, s.img_width = cols[i + 1].src - cols[i].src;
                s.crop_y = lines[j].src, s.img_height = lines[j + 1].src - lines[j].src;
                d.crop_x = cols[i].dst, d.img_width = cols[i + 1].dst - cols[i].dst;
                d.crop_y = lines[j].dst, d.img_height = lines[j + 1].dst - lines[j].dst;
                ASSERT_EQ(0, wmt_vpp_scl_scale(&s, &d)) << r.name;
            }
        // Near an inner edge: the pixels on either side of it; in the chroma plane, the pairs on either side.
        auto near_edge = [&](uint32_t at, const std::vector<Cut> &cuts, uint32_t reach) {
            for (const Cut &c : cuts)
                if (at + reach >= c.dst && at < c.dst + reach) return !r.exact;
            return false;
        };
        for (bool chroma : {false, true}) {
            const uint8_t *a = sim_probe::phys(chroma ? whole.c_phys : whole.y_phys, r.dw * r.dh);
            const uint8_t *b = sim_probe::phys(chroma ? blocks.c_phys : blocks.y_phys, r.dw * r.dh);
            for (uint32_t y = 0; y < r.dh; ++y)
                for (uint32_t x = 0; x < r.dw; ++x) {
                    if (near_edge(x, r.columns, chroma ? 2 : 1) || near_edge(y, r.lines, 1)) continue;
                    ASSERT_EQ(a[y * r.dw + x], b[y * r.dw + x])
                        << r.name << (chroma ? " chroma" : " luma") << " at (" << x << ", " << y << ")";
                }
        }
        free_blocks();
    }
}

// The same-format path filters planes, YUV422H chroma at the pairs' resolution; the pixel path filters
// each pixel. Luma agrees within rounding; a pair agrees with the mean of its two pixels within the
// difference of filtering pairs or pixels, small on a picture as smooth as a photograph.
TEST_F(Frames, ScalerPlanesAgreeWithThePixelPath) {
    const struct {
        const char *name;
        uint32_t dw, dh;
    } rows[] = {{"reduced", 40, 20}, {"enlarged", 100, 50}, {"kept", 64, 32}};
    for (const auto &r : rows) {
        vpp_fb_t src = picture(64, 32, VDO_COL_FMT_YUV422H);
        uint8_t *sy = sim_probe::phys(src.y_phys, 64 * 32), *sc = sim_probe::phys(src.c_phys, 64 * 32);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                sy[y * 64 + x] = (uint8_t)(x * 3 + y * 2 + (x * y) % 7);
                sc[y * 64 + x] = (uint8_t)(x & 1 ? 200 - y * 3 - x / 2 : 40 + x + y);
            }
        vpp_fb_t planes = picture(r.dw, r.dh, VDO_COL_FMT_YUV422H), pixels = picture(r.dw, r.dh, VDO_COL_FMT_YUV444);
        ASSERT_EQ(0, wmt_vpp_scl_scale(&src, &planes));
        ASSERT_EQ(0, wmt_vpp_scl_scale(&src, &pixels));
        const uint8_t *py = sim_probe::phys(planes.y_phys, planes.y_size);
        const uint8_t *pc = sim_probe::phys(planes.c_phys, planes.c_size);
        const uint8_t *xy = sim_probe::phys(pixels.y_phys, pixels.y_size);
        const uint8_t *xc = sim_probe::phys(pixels.c_phys, pixels.c_size);
        for (uint32_t i = 0; i < r.dw * r.dh; ++i) ASSERT_NEAR(py[i], xy[i], 1) << r.name << " luma " << i;
        for (uint32_t y = 0; y < r.dh; ++y)
            for (uint32_t x = 0; x < r.dw; ++x) {
                const uint8_t *own = xc + 2 * (y * r.dw + x), *partner = xc + 2 * (y * r.dw + (x ^ 1));
                for (int k = 0; k < 2; ++k)
                    ASSERT_NEAR(pc[y * r.dw + (x & ~1u) + k], (own[k] + partner[k] + 1) / 2, 2)
                        << r.name << (k ? " Cr" : " Cb") << " at (" << x << ", " << y << ")";
            }
        free_blocks();
    }
}

// A picture at odd columns in a YUV422H frame: the scaler reads only the source picture's pixels (and the
// pairs they touch) and writes only the destination picture's luma; a pair the destination shares with a
// column outside it takes the picture's chroma.
TEST_F(Frames, ScalerKeepsToItsPicturesColumns) {
    const struct {
        const char *name;
        uint32_t src_format, dst_format;
        uint32_t src_c_first, src_c_end; // the source chroma bytes of a line that columns 3..5 touch
        uint32_t c_first, c_end;         // the destination chroma bytes of a line that columns 3..7 touch
    } rows[] = {
        {"planes_yuv422", VDO_COL_FMT_YUV422H, VDO_COL_FMT_YUV422H, 2, 6, 2, 8},
        {"planes_yuv444", VDO_COL_FMT_YUV444, VDO_COL_FMT_YUV444, 6, 12, 6, 16},
        {"pixels_yuv444_to_yuv422", VDO_COL_FMT_YUV444, VDO_COL_FMT_YUV422H, 6, 12, 2, 8},
    };
    for (const auto &r : rows) {
        // Source: a flat picture of 3 x 3 at (3, 1) in a bright buffer, so a tap outside it shows.
        vpp_fb_t src = picture(8, 6, r.src_format);
        std::memset(sim_probe::phys(src.y_phys, src.y_size), 250, src.y_size);
        uint8_t *sc = sim_probe::phys(src.c_phys, src.c_size);
        const uint32_t src_c_line = src.c_size / 6;
        for (uint32_t i = 0; i < src.c_size; ++i) sc[i] = i & 1 ? 16 : 240;
        src.crop_x = 3, src.crop_y = 1, src.img_width = 3, src.img_height = 3;
        for (uint32_t y = 1; y < 4; ++y) {
            std::memset(sim_probe::phys(src.y_phys + y * 8 + 3, 3), 100, 3);
            for (uint32_t b = r.src_c_first; b < r.src_c_end; b += 2) {
                sc[y * src_c_line + b] = 50;
                sc[y * src_c_line + b + 1] = 60;
            }
        }
        // Destination: columns 3..7 of lines 1..2 in a 16 x 4 frame.
        vpp_fb_t dst = picture(16, 4, r.dst_format);
        uint8_t *dy = sim_probe::phys(dst.y_phys, dst.y_size), *dc = sim_probe::phys(dst.c_phys, dst.c_size);
        std::memset(dy, 0x11, dst.y_size);
        std::memset(dc, 0x22, dst.c_size);
        dst.crop_x = 3, dst.crop_y = 1, dst.img_width = 5, dst.img_height = 2;
        ASSERT_EQ(0, wmt_vpp_scl_scale(&src, &dst)) << r.name;
        const uint32_t dst_c_line = dst.c_size / 4;
        for (uint32_t y = 0; y < 4; ++y) {
            bool line_in = y >= 1 && y <= 2;
            for (uint32_t x = 0; x < 16; ++x)
                EXPECT_EQ(line_in && x >= 3 && x <= 7 ? 100 : 0x11, dy[y * 16 + x])
                    << r.name << " luma at (" << x << ", " << y << ")";
            for (uint32_t b = 0; b < dst_c_line; ++b) {
                bool in = line_in && b >= r.c_first && b < r.c_end;
                EXPECT_EQ(in ? (b & 1 ? 60 : 50) : 0x22, dc[y * dst_c_line + b])
                    << r.name << " chroma byte " << b << " of line " << y;
            }
        }
        free_blocks();
    }
}

TEST_F(Frames, ShownFrameStaysOnTheVideoPlaneAfterItsBlocksAreFreed) {
    vpp_fb_t fb = frame(64, 32, VDO_COL_FMT_YUV422H, 64 * 32, 64 * 32);
    std::memset(sim_probe::phys(fb.y_phys, 64 * 32), 200, 64 * 32);
    std::memset(sim_probe::phys(fb.c_phys, 64 * 32), 128, 64 * 32);
    ASSERT_EQ(0, wmt_vpp_show_fb(&fb, nullptr, nullptr));
    free_blocks();
    vpp_fb_t vpu;
    wmt_vpp_vpu_get_fbinfo(&vpu);
    EXPECT_EQ(64u, vpu.img_width);
    EXPECT_NE(fb.y_phys, vpu.y_phys) << "the VPU shows its own copy";
    EXPECT_EQ(200, sim_probe::phys(vpu.y_phys, 1)[0]);
    vpp_fb_t too_big = fb;
    too_big.fb_width = too_big.img_width = 4000; // more than the VPU's 1920 x 1080 of display memory
    too_big.fb_height = too_big.img_height = 3000;
    EXPECT_NE(0, wmt_vpp_show_fb(&too_big, nullptr, nullptr));
}

// A frame record that claims more than its blocks hold: each unit refuses it, says so, and touches no byte
// of memory, neither in the blocks nor in the block after them.
TEST_F(Frames, UnitsRefuseAFrameThatRunsPastItsMemoryBlocks) {
    Context ctx{};
    ASSERT_EQ(0, wmt_vd_init(&ctx, 1));
    vpp_fb_t fits = frame(64, 64, VDO_COL_FMT_YUV422H, 4096, 4096);
    vpp_fb_t past = frame(64, 64, VDO_COL_FMT_YUV422H, 4096, 4096);
    past.img_width = past.fb_width = 128; // 8192 bytes a plane in blocks of 4096
    frame(64, 64, VDO_COL_FMT_YUV422H, 4096, 4096); // the blocks after them
    for (void *b : blocks) std::memset(b, 0x5A, 4096);
    jdec_fb fits_fb{JDEC_TAG, sizeof(jdec_fb), fits, 0, 0}, past_fb{JDEC_TAG, sizeof(jdec_fb), past, 0, 0};
    const struct {
        const char *unit;
        std::function<int()> call;
    } rows[] = {
        {"scaler", [&] { return wmt_vpp_scl_scale(&fits, &past); }},      // writing past
        {"scaler", [&] { return wmt_vpp_scl_scale(&past, &fits); }},      // reading past
        {"bitblt", [&] { return wmt_jdec_bitblt_ex(&ctx, &past_fb, 0, 0, &fits_fb, 0, 0, 64, 64); }},
        {"bitblt", [&] { return wmt_jdec_bitblt_ex(&ctx, &fits_fb, 0, 0, &past_fb, 64, 0, 64, 64); }},
        {"vpu", [&] { return wmt_vpp_vpu_set_fbdisp_info(&past, nullptr); }}, // its scan-out would read past
        {"vpu", [&] { return wmt_vpp_show_fb(&past, nullptr, nullptr); }},
    };
    for (const auto &r : rows) {
        Capture err(2);
        EXPECT_NE(0, r.call()) << r.unit;
        EXPECT_NE(std::string::npos, err.text().find(std::string("wmt sim: ") + r.unit + ": ")) << err.text();
        for (void *b : blocks)
            EXPECT_EQ(0, std::memcmp(b, std::string(4096, 0x5A).data(), 4096)) << r.unit << " wrote into memory";
    }
    EXPECT_NE(past.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys) << "the frame was not queued";
    wmt_vd_exit(&ctx);
}

// The scaler reads and writes each frame's picture, which must lie within the frame's own buffer: one that
// does not is refused and said, not clipped, even where the blocks would hold it.
TEST_F(Frames, ScalerRefusesAPictureOutsideItsBuffer) {
    vpp_fb_t a = frame(64, 64, VDO_COL_FMT_YUV422H, 8192, 8192), b = frame(64, 64, VDO_COL_FMT_YUV422H, 8192, 8192);
    const struct {
        const char *name;
        uint32_t img_w, img_h, crop_x, crop_y;
    } rows[] = {
        {"one_column_past", 65, 64, 0, 0},
        {"one_row_past", 64, 65, 0, 0},
        {"cropped_one_past", 63, 64, 2, 0},
    };
    for (const auto &r : rows) {
        for (bool as_source : {true, false}) {
            vpp_fb_t bad = a;
            bad.img_width = r.img_w;
            bad.img_height = r.img_h;
            bad.crop_x = r.crop_x;
            bad.crop_y = r.crop_y;
            int result;
            std::string said;
            {
                Capture err(2);
                result = as_source ? wmt_vpp_scl_scale(&bad, &b) : wmt_vpp_scl_scale(&b, &bad);
                said = err.text();
            }
            EXPECT_NE(0, result) << r.name << (as_source ? " source" : " destination");
            EXPECT_NE(std::string::npos, said.find("wmt sim: scaler: picture (")) << r.name;
        }
    }
    a.img_width = 62;
    a.crop_x = 2;
    EXPECT_EQ(0, wmt_vpp_scl_scale(&a, &b)) << "a picture that ends at the buffer's edge";
}

TEST_F(Frames, PictureFileIsDecodedIntoANewFrameAndShownThroughAView) {
    Context ctx{};
    ASSERT_EQ(0, wmt_vd_init(&ctx, 1));
    std::vector<uint8_t> jpeg = gradient_jpeg(120, 90, TJSAMP_420);
    std::string path = test_box_root() + "/tmp/test.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(jpeg.data()), (long)jpeg.size());
    jdec_fb fr{};
    ASSERT_EQ(0, wmt_jdec_file(&ctx, path.c_str(), &fr));
    EXPECT_EQ(120u, fr.fb.img_width);
    EXPECT_EQ(90u, fr.fb.img_height);
    EXPECT_EQ(128u, fr.fb.fb_width) << "pitch rounded up to 64";
    EXPECT_NE(0u, fr.y_virt);
    vpp_view_t view{1024, 768, 1024, 768, 200, 200, 100, 100, 0, 0};
    ASSERT_EQ(0, wmt_jdec_show(&ctx, &fr, &view));
    vpp_view_t shown;
    wmt_vpp_vpu_get_view(&shown);
    EXPECT_EQ(100u, shown.pos_x);
    EXPECT_EQ(0, wmt_jdec_fb_free(&ctx, &fr));
    EXPECT_NE(0, wmt_jdec_file(&ctx, (test_box_root() + "/missing.jpg").c_str(), &fr));
    wmt_vd_exit(&ctx);
}

// Runs kbd_getnum in a child whose standard input is `input`; its answer comes back as the exit status.
// The child is bounded in time and ended by its PID.
int getnum_in_child(const std::string &input, int min, int max) {
    int in[2];
    if (pipe(in) != 0) return -2;
    pid_t pid = fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[1]);
        int n = kbd_getnum(min, max, 5);
        _exit(n);
    }
    close(in[0]);
    bool written = write(in[1], input.data(), input.size()) == (ssize_t)input.size();
    close(in[1]);
    int status = end_child(pid, 10000);
    if (!written) return -2;
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Keyboard, NumberIsReadAgainUntilItIsInRange) {
    const struct {
        const char *input;
        int min, max, want;
    } rows[] = {
        {"3\n", 0, 7, 3},
        {"9\n12\n7\n", 0, 7, 7},         // out of range twice
        {"\n  \nabc\n2x\n 4 \n", 1, 5, 4}, // empty, blank, words and trailing letters are not numbers
        {"123456\n42\n", 0, 200000, 42},  // more digits than the five the utility allows
        {"5", 0, 9, 5},                   // the last line without its line end
        {"", 0, 9, 0},                    // end of input: the program ends cleanly (status 0)
        {"77\n", 0, 9, 0},                // no valid number before the end of input
    };
    for (const auto &r : rows) EXPECT_EQ(r.want, getnum_in_child(r.input, r.min, r.max)) << r.input;
}

} // namespace

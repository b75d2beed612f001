// Frame operations of the simulated box: the scaler, showing a user frame, decoding a picture file, and
// the console keyboard that drives the engineer's menus.
#include "box_fixture.h"
#include "capture.h"
#include "jpeg_fixture.h"
#include "sim_probe.h"
#include "test_box.h"
#include "wmtapi.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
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
    // Each source pixel covers a 2 x 2 block; luma of red 76, green 150, blue 29, white 255.
    const uint8_t want_y[16] = {76, 76, 150, 150, 76, 76, 150, 150, 29, 29, 255, 255, 29, 29, 255, 255};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(want_y[i], y[i], 1) << "luma " << i;
    EXPECT_NEAR(255, c[1], 1) << "red has the largest Cr";
    EXPECT_NEAR(255, c[8 + 0], 1) << "blue has the largest Cb";
    EXPECT_NEAR(128, c[12 + 2], 1) << "white is neutral";
    EXPECT_NEAR(128, c[12 + 3], 1);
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
        {"widened_past_32x", 2, 2, k422, 65, 64, k422, "a ratio beyond"},
        {"heightened_past_32x", 2, 2, k422, 64, 65, k422, "a ratio beyond"},
        {"narrowed_past_1_32", 65, 64, k422, 2, 2, k422, "a ratio beyond"},
        {"lowered_past_1_32", 64, 65, k422, 2, 2, k422, "a ratio beyond"},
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
    EXPECT_NE(past.y_phys, sim_probe::snapshot().module_fb[VPP_MOD_VPU].y_phys) << "the frame was not queued";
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
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    struct pollfd p = {pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&p, 1, 10000) <= 0) kill(pid, SIGKILL);
    if (pidfd >= 0) close(pidfd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!written) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

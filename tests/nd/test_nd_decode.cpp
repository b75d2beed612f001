// The hardware JPEG decode path of the native display layer.
#include "capture.h"
#include "jpeg_fixture.h"
#include "nd_fixture.h"

#include <functional>
#include <turbojpeg.h>

namespace {

// libjpeg-turbo's own luma of a picture.
std::vector<uint8_t> reference_luma(const std::vector<uint8_t> &jpeg, int w, int h) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> y((size_t)w * h);
    unsigned char *planes[3] = {y.data(), nullptr, nullptr};
    // The chroma is not used, but the decoder needs a place for it. A plane of w * h bytes is more
    // than enough, as 4:2:0 chroma has half the width and half the height.
    std::vector<uint8_t> cb((size_t)w * h), cr((size_t)w * h);
    planes[1] = cb.data();
    planes[2] = cr.data();
    // Rows lie without padding, so the luma of (c, r) is at r * w + c, the way the tests index it.
    // For a picture 64 wide the strides are 64, 32 and 32.
    int strides[3] = {w, tjPlaneWidth(1, w, TJSAMP_420), tjPlaneWidth(2, w, TJSAMP_420)};
    tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), planes, w, strides, h, 0);
    tjDestroy(tj);
    return y;
}

// Shared helpers for the decode tests. decode() passes a picture through nd_jpeg_decode, with the
// full frame as the default size, and at() reads back single luma bytes by way of the buffer's
// pitch, so pictures can be compared with reference_luma byte by byte.
class Decode : public NdTest {
  protected:
    int decode(const std::vector<uint8_t> &jpeg, int copy, uint32_t x, uint32_t y, uint32_t w = 1024,
               uint32_t h = 768) {
        // Cleared before each decode, so that options left by an earlier picture do not carry over
        // into the next one.
        ctx.dec_info.option = 0;
        return nd_jpeg_decode(&ctx, jpeg.data(), (int)jpeg.size(), copy, x, y, w, h);
    }
    // Luma byte (x, y) of display buffer i.
    uint8_t at(int i, uint32_t x, uint32_t y) { return luma(i)[(size_t)y * ctx.disp_fb[i].fb.fb_width + x]; }
};

TEST_F(Decode, WithoutCopyThePictureLandsInTheCurrentBufferAndNothingMoves) {
    dirty_all();
    std::vector<uint8_t> jpeg = gradient_jpeg(64, 32, TJSAMP_420);
    ASSERT_EQ(0, decode(jpeg, 0, 100, 50));
    EXPECT_EQ(1u, ctx.cur_idx);
    std::vector<uint8_t> ref = reference_luma(jpeg, 64, 32);
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 64; ++c) ASSERT_EQ(ref[r * 64 + c], at(1, 100 + c, 50 + r)) << c << "," << r;
    // The picture covers columns 100 to 163, so 99 and 164 are the nearest columns outside it and
    // must keep the dirty value.
    EXPECT_EQ(0x55, at(1, 99, 50));
    EXPECT_EQ(0x55, at(1, 164, 50));
    // (110, 60) lies inside the picture's area, so a decode that went to another buffer, or to
    // several, would show here.
    for (int i : {0, 2, 3}) EXPECT_EQ(0x55, at(i, 110, 60)) << "buffer " << i << " is not written";

    nd_show_frame(&ctx, ctx.cur_fb, nullptr);
    EXPECT_EQ(ctx.disp_fb[1].fb.y_phys, sim_probe::module_frame(VPP_MOD_VPU).y_phys)
        << "the VPU scans out the very buffer the decoder wrote";
}

TEST_F(Decode, CopyCarriesThePreviousPictureAndPutsTheNewOneOnTop) {
    std::vector<uint8_t> first = gradient_jpeg(1024, 768, TJSAMP_422);
    ASSERT_EQ(0, decode(first, 0, 0, 0));
    // Makes buffer 3 current and decodes the first picture into it. The copy then has to take 3 as
    // its source and wrap round to 0 as its target.
    ctx.cur_idx = 3;
    ctx.cur_fb = &ctx.disp_fb[3];
    ASSERT_EQ(0, decode(first, 0, 0, 0));
    // Marks the target, so a part that the copy left out stays 0x55 and does not match buffer 3 by
    // chance.
    std::memset(luma(0), 0x55, ctx.disp_fb[0].fb.y_size);

    std::vector<uint8_t> second = gradient_jpeg(96, 48, TJSAMP_420, 60);
    std::vector<uint8_t> ref = reference_luma(second, 96, 48);
    ASSERT_EQ(0, decode(second, 1, 200, 100));
    EXPECT_EQ(0u, ctx.cur_idx) << "3 -> 0";
    nd_show_frame(&ctx, ctx.cur_fb, nullptr); // what the VPU is handed
    // Differences are counted and checked once at the end, since an expectation for each of the
    // 786432 pixels could flood the output with failures.
    int outside_differs = 0, inside_differs = 0;
    for (uint32_t y = 0; y < 768; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            // The second picture is 96 x 48 at (200, 100), so it covers columns 200 to 295 and
            // rows 100 to 147. Inside, the reference decides; outside, buffer 3, which still holds
            // the previous picture.
            bool inside = x >= 200 && x < 296 && y >= 100 && y < 148;
            if (inside)
                inside_differs += at(0, x, y) != ref[(y - 100) * 96 + (x - 200)];
            else
                outside_differs += at(0, x, y) != at(3, x, y);
        }
    EXPECT_EQ(0, outside_differs) << "the whole previous picture around the new one";
    EXPECT_EQ(0, inside_differs) << "the new picture on top";
}

TEST_F(Decode, RefusedHeaderMovesNoBuffer) {
    const char junk[] = "this is not a picture";
    Capture out;
    // Copy is asked for, which would normally move to buffer 2. The index staying at 1 shows that
    // the header is parsed before the rotation.
    EXPECT_NE(0, nd_jpeg_decode(&ctx, junk, sizeof junk, 1, 0, 0, 1024, 768));
    EXPECT_EQ("*E* [nd_jpeg_decode]: Error in parsing header\n", out.text());
    EXPECT_EQ(1u, ctx.cur_idx);
}

TEST_F(Decode, BusyNextBufferIsPolledElevenTimesAtMost) {
    std::vector<uint8_t> jpeg = gradient_jpeg(32, 32, TJSAMP_420);
    // busy is how many polls answer busy, and polls_left how many of those answers remain
    // afterwards. With 10 the eleventh poll finds the buffer free. With 11 all eleven polls are
    // busy and the message appears. With 13 the wait also ends after eleven, leaving 2.
    const struct {
        int busy, polls_left;
        bool message;
    } rows[] = {{10, 0, false}, {11, 0, true}, {13, 2, true}};
    for (const auto &r : rows) {
        // Worked out anew in each round, because every decode with copy moves the current buffer
        // on by one.
        uint32_t next = ctx.disp_fb[(ctx.cur_idx + 1) % 4].fb.y_phys;
        sim_probe::set_fb_busy(next, r.busy);
        Capture out;
        // The result is 0 even when the wait runs out: the buffer is then used although it still
        // answers busy, and the message is the only sign.
        ASSERT_EQ(0, decode(jpeg, 1, 0, 0));
        EXPECT_EQ(r.message, out.text() == "*E* [nd_jpeg_decode]: wait_cnt over 10 times\n") << r.busy;
        EXPECT_EQ(r.polls_left, sim_probe::busy_polls(next)) << "polls made for " << r.busy << " busy answers";
        // Takes back the answers that were not used up, 2 in the last row, so the buffer does not
        // stay busy.
        sim_probe::set_fb_busy(next, 0);
    }
}

TEST_F(Decode, PictureSizeIsPrintedOnlyWhenTheCallerGivesNone) {
    std::vector<uint8_t> jpeg = gradient_jpeg(40, 24, TJSAMP_420);
    Capture err(2);
    // Width and height 0 stand for a caller that gives no size. The printed 40 and 24 then come
    // from the picture's header, while 7 and 9 are the position passed in.
    ASSERT_EQ(0, decode(jpeg, 0, 7, 9, 0, 0));
    EXPECT_EQ("x 7 y 9 w 40 h 24\n", err.text());
    ASSERT_EQ(0, decode(jpeg, 0, 7, 9, 1024, 768));
    // The captured text accumulates, so an unchanged text means that the second call added
    // nothing.
    EXPECT_EQ("x 7 y 9 w 40 h 24\n", err.text()) << "no second line";
}

TEST_F(Decode, PictureOutsideTheBufferIsRefusedAndReported) {
    dirty_all();
    std::vector<uint8_t> jpeg = gradient_jpeg(1024, 768, TJSAMP_420);
    Capture out;
    // The picture is exactly as wide as the buffer, so at x = 16 it would end at column 1040 and
    // run over into the next line.
    EXPECT_NE(0, decode(jpeg, 0, 16, 0));
    EXPECT_NE(std::string::npos,
              out.text().find("*E* [nd_decode_jpeg_to]: picture (1024, 768) at (16, 0) is outside the buffer (1024, 768)"));
    // This one is too large at any position. The count after it covers the whole luma plane, so
    // neither refused picture left a single byte behind.
    std::vector<uint8_t> big = gradient_jpeg(1100, 800, TJSAMP_420);
    EXPECT_NE(0, decode(big, 0, 0, 0));
    EXPECT_EQ(ctx.disp_fb[1].fb.y_size, (uint32_t)std::count(luma(1), luma(1) + ctx.disp_fb[1].fb.y_size, 0x55))
        << "nothing written";
}

TEST_F(Decode, RegionsOffsetTheDecode) {
    dirty_all();
    std::vector<uint8_t> jpeg = gradient_jpeg(32, 16, TJSAMP_420);
    // Regions are numbered from 1, row by row. The fourth of four is the lower right quarter, so a
    // decode at (0, 0) lands at (512, 384) in a 1024 x 768 frame.
    ctx.total_regions = 4;
    ctx.region_id = 4;
    ASSERT_EQ(0, decode(jpeg, 0, 0, 0));
    EXPECT_NE(0x55, at(1, 512, 384)) << "region 4 starts at the middle";
    EXPECT_EQ(0x55, at(1, 0, 0));
    ctx.total_regions = 3;
    Capture out;
    // An unsupported count is reported, but the call still returns 0, so the message is what has
    // to be checked.
    EXPECT_EQ(0, decode(jpeg, 0, 0, 0));
    EXPECT_EQ("*E* [nd_decode_jpeg_to]: Not supported total region(3)\n", out.text());
    ctx.total_regions = 1;
}

// A reallocation that runs out of memory at display buffer 1 leaves buffers 1 to 3 without memory, their
// descriptors naming the new size all the same. Each way of writing into such a buffer, or of showing it,
// is refused by the layer and said, before the hardware is given physical address 0.
TEST_F(Decode, BuffersLeftWithoutMemoryTakeNoWriteAndAreNotShown) {
    sim_probe::fail_fb_alloc(3); // the decoder buffer and display buffer 0 are allocated, buffer 1 is not
    // The call returns 0 here too. What marks a buffer without memory is y_phys being 0, not its
    // size, which is why the descriptor is checked below.
    ASSERT_EQ(0, nd_set_max_src_dim(&ctx, 800, 600));
    ASSERT_NE(0u, ctx.disp_fb[0].fb.y_phys);
    ASSERT_EQ(0u, ctx.disp_fb[1].fb.y_phys);
    ASSERT_EQ(832u, ctx.disp_fb[1].fb.fb_width) << "the new size in the descriptor";
    std::vector<uint8_t> jpeg = gradient_jpeg(64, 32, TJSAMP_420);
    // Each row makes a chosen buffer current and runs one operation. A copy goes from the current
    // buffer to the next: from 0 the target is buffer 1, which has no memory, and from 3 the
    // target is buffer 0, which has memory, but the source has none. Both ends of the copy are
    // covered that way.
    const struct {
        const char *name;
        uint32_t cur; // the current buffer before the step
        std::function<int()> step; // the steps without a result give -1: what they did is looked at below
    } rows[] = {
        {"decode_into_it", 1, [&] { return decode(jpeg, 0, 0, 0); }},
        {"copy_into_it", 0, [&] { return decode(jpeg, 1, 0, 0); }},
        {"copy_out_of_it", 3, [&] { return decode(jpeg, 1, 0, 0); }},
        {"black_fill", 1, [&] { nd_fill_black(ctx.cur_fb); return -1; }},
        {"show", 1, [&] { return nd_show_frame(&ctx, ctx.cur_fb, nullptr); }},
        {"queue", 1, [&] { nd_put_fb_queue(&ctx, ctx.cur_fb); return -1; }},
    };
    for (const auto &r : rows) {
        ctx.cur_idx = r.cur;
        ctx.cur_fb = &ctx.disp_fb[r.cur];
        // Marked again for each row, so a write by one step cannot be hidden or blamed on a later
        // one.
        std::memset(luma(0), 0x55, ctx.disp_fb[0].fb.y_size);
        uint32_t shown = sim_probe::module_frame(VPP_MOD_VPU).y_phys;
        int result;
        // Declared outside the block because the captures end with it, while the texts are needed
        // for the checks after it.
        std::string said, refused;
        {
            Capture out, err(2);
            result = r.step();
            said = out.text();
            refused = err.text();
        }
        EXPECT_NE(0, result) << r.name;
        // The message gives the pitch, 832, and not the picture width of 800.
        EXPECT_NE(std::string::npos, said.find("has no memory for its picture (832, 600)")) << r.name;
        EXPECT_EQ("", refused) << r.name << ": the hardware was given no memory it refused";
        EXPECT_EQ(ctx.disp_fb[0].fb.y_size, (uint32_t)std::count(luma(0), luma(0) + ctx.disp_fb[0].fb.y_size, 0x55))
            << r.name << ": the buffer with memory is not written either";
        EXPECT_EQ(shown, sim_probe::module_frame(VPP_MOD_VPU).y_phys) << r.name << ": the VPU shows what it did";
    }
}

} // namespace

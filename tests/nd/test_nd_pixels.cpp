// The pixel path of the native display layer: solid areas and pixels written in the buffer's YUV 4:2:2, the
// chroma pairs an area shares with its neighbours, and areas that do not fit the buffer.
#include "capture.h"
#include "nd_fixture.h"

namespace {

constexpr uint32_t kGrey = 0x808080, kRed = 0x0000FF; // pixels: red in the low byte
// Both values differ from neutral 128 and from red's 85 and 255, so a kept, a blended and a
// replaced pair can be told apart. A blend with red gives (64 + 85 + 1) / 2 = 75 and (192 + 255 +
// 1) / 2 = 224.
constexpr uint8_t kBgCb = 0x40, kBgCr = 0xC0;           // the chroma every pair shows before

// Prepares the current buffer with known luma and chroma. Buffer 1 is current after the fixture's
// setup, which is why luma(1) and chroma(1) describe the same buffer as cur().
class Pixels : public NdTest {
  protected:
    void SetUp() override {
        NdTest::SetUp();
        dirty_all();
        // Chroma is interleaved, Cb and then Cr, so the loop goes in steps of two. The bound i + 1
        // keeps the second write inside the plane.
        for (uint32_t i = 0; i + 1 < cur().fb.c_size; i += 2) chroma(1)[i] = kBgCb, chroma(1)[i + 1] = kBgCr;
    }
    const jdec_fb &cur() { return *ctx.cur_fb; }
    // Two neighbouring columns share one Cb and Cr, so the lowest bit of x is dropped: columns 10
    // and 11 both lead to bytes 10 and 11 of the line. In 4:2:2 each row has its own chroma, hence
    // y is not halved.
    const uint8_t *pair(uint32_t x, uint32_t y) { return chroma(1) + (size_t)y * cur().fb.fb_width + (x & ~1u); }
};

// Red's chroma in full-range BT.601.
constexpr uint8_t kRedCb = 85, kRedCr = 255;

struct EdgeCase {
    const char *name;
    uint32_t x, w;
    unsigned follows;
    uint8_t left_cb, left_cr;   // the pair holding the area's first column
    uint8_t right_cb, right_cr; // the pair holding its last column
};

// Pairs start at even columns. An area from 11 with width 3 covers 11 to 13: it has half of pair
// 10-11 and all of pair 12-13, so only the left pair blends. A single column is first and last at
// once, so both expectations name the same pair.
const EdgeCase kEdges[] = {
    {"even_start_even_width_whole_pairs", 10, 4, 0, kRedCb, kRedCr, kRedCb, kRedCr},
    {"odd_start_blends_with_what_the_pair_showed", 11, 3, 0, (kBgCb + kRedCb + 1) / 2, (kBgCr + kRedCr + 1) / 2,
     kRedCb, kRedCr},
    {"odd_end_blends_with_what_the_pair_showed", 10, 3, 0, kRedCb, kRedCr, (kBgCb + kRedCb + 1) / 2,
     (kBgCr + kRedCr + 1) / 2},
    {"odd_start_takes_the_pair_when_its_left_follows", 11, 3, ND_LEFT_FOLLOWS, kRedCb, kRedCr, kRedCb, kRedCr},
    {"odd_end_takes_the_pair_when_its_right_follows", 10, 3, ND_RIGHT_FOLLOWS, kRedCb, kRedCr, kRedCb, kRedCr},
    {"one_column_alone_in_its_pair", 11, 1, 0, (kBgCb + kRedCb + 1) / 2, (kBgCr + kRedCr + 1) / 2,
     (kBgCb + kRedCb + 1) / 2, (kBgCr + kRedCr + 1) / 2},
};

class Edges : public Pixels, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(Edges, SharedPairsBlendOrAreTakenOver) {
    const EdgeCase &c = GetParam();
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path ? "pixels" : "fill");
        // The second path needs untouched buffers, as blending depends on what the pair showed
        // before. The pair of calls keeps the fixture balanced with the setup and teardown that
        // the test framework runs itself.
        if (path) TearDown(), SetUp();
        std::vector<uint32_t> red(c.w, kRed);
        ASSERT_EQ(0, path ? nd_put_pixels(&ctx, ND_FRAME, c.x, 5, c.w, 1,
                                          reinterpret_cast<const uint8_t *>(red.data()), 0, c.follows)
                          : nd_fill_rect(&ctx, ND_FRAME, c.x, 5, c.w, 1, kRed, c.follows));
        EXPECT_EQ(c.left_cb, pair(c.x, 5)[0]);
        EXPECT_EQ(c.left_cr, pair(c.x, 5)[1]);
        EXPECT_EQ(c.right_cb, pair(c.x + c.w - 1, 5)[0]);
        EXPECT_EQ(c.right_cr, pair(c.x + c.w - 1, 5)[1]);
        // Full-range luma of red is 0.299 * 255 = 76.2, stored as 76.
        EXPECT_EQ(76, luma(1)[5 * cur().fb.fb_width + c.x]) << "red's luma";
        // Luma has a byte for each column, so the neighbours must stay exact even where the chroma
        // they share with the area changes.
        EXPECT_EQ(0x55, luma(1)[5 * cur().fb.fb_width + c.x - 1]) << "the column left of the area";
        EXPECT_EQ(0x55, luma(1)[5 * cur().fb.fb_width + c.x + c.w]) << "the column right of it";
        EXPECT_EQ(kBgCb, pair(c.x, 4)[0]) << "the row above";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Edges, ::testing::ValuesIn(kEdges),
                         [](const ::testing::TestParamInfo<EdgeCase> &i) { return std::string(i.param.name); });

TEST_F(Pixels, PairsInsideTheAreaAverageTheirTwoPixels) {
    // Two pairs in one row: red beside grey, and white beside black. The row starts at the even
    // column 20, so no pair is shared with a neighbour.
    const uint32_t row[4] = {kRed, kGrey, 0xFFFFFF, 0x000000};
    ASSERT_EQ(0, nd_put_pixels(&ctx, ND_FRAME, 20, 7, 4, 1, reinterpret_cast<const uint8_t *>(row), 16, 0));
    EXPECT_EQ(76, luma(1)[7 * cur().fb.fb_width + 20]);
    EXPECT_EQ(128, luma(1)[7 * cur().fb.fb_width + 21]);
    // The average of the two pixels' exact chroma (84.97 and 128; 255.5 and 128), not of their rounded values.
    EXPECT_EQ(106, pair(20, 7)[0]);
    // Here (255.5 + 128) / 2 = 191.75 gives 192 either way. Cb is the value that tells the methods
    // apart: 106.49 gives 106, while the rounded 85 would give 107.
    EXPECT_EQ(192, pair(20, 7)[1]);
    EXPECT_EQ(128, pair(22, 7)[0]) << "white and black: no colour";
    EXPECT_EQ(128, pair(22, 7)[1]);
}

TEST_F(Pixels, AreasOutsideTheBufferAreRefusedAndNothingIsWritten) {
    // The limit is the pitch and not the picture width, so the padding at the end of a line counts
    // as inside.
    const uint32_t pitch = cur().fb.fb_width, rows = cur().fb.fb_height;
    struct {
        uint32_t x, y, w, h;
    } outside[] = {{pitch - 3, 0, 4, 1}, {0, rows - 1, 1, 2}, {0xFFFFFFF0u, 0, 32, 1}, {0, 0xFFFFFFF0u, 1, 32}};
    std::vector<uint32_t> pixels(64, kRed);
    for (const auto &a : outside) {
        SCOPED_TRACE(testing::Message() << a.x << "," << a.y << " " << a.w << "x" << a.h);
        Capture out;
        EXPECT_EQ(-1, nd_fill_rect(&ctx, ND_FRAME, a.x, a.y, a.w, a.h, kRed, 0));
        EXPECT_EQ(-1, nd_put_pixels(&ctx, ND_FRAME, a.x, a.y, a.w, a.h,
                                    reinterpret_cast<const uint8_t *>(pixels.data()), 0, 0));
        // The area is tried in both positions of the copy, so the source and the target must each
        // be checked.
        EXPECT_EQ(-1, nd_copy_rect(&ctx, ND_FRAME, 0, 0, a.x, a.y, a.w, a.h));
        EXPECT_EQ(-1, nd_copy_rect(&ctx, ND_FRAME, a.x, a.y, 0, 0, a.w, a.h));
        EXPECT_NE(std::string::npos, out.text().find("is outside the buffer")) << out.text();
    }
    EXPECT_EQ(cur().fb.y_size, (uint32_t)std::count(luma(1), luma(1) + cur().fb.y_size, 0x55));
    // Ends exactly at the pitch and on the last row, so the limit must not be drawn one too tight.
    EXPECT_EQ(0, nd_fill_rect(&ctx, ND_FRAME, pitch - 4, rows - 1, 4, 1, kRed, 0)) << "the last pixels are inside";
}

} // namespace

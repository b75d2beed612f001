// The simulated JPEG decoder against libjpeg-turbo's own decode, and its refusal of bad input.
#include "capture.h"
#include "jpeg_fixture.h"
#include "sim_probe.h"
#include "wmtapi.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace {

// Decodes generated JPEGs through the simulated decoder's call sequence and checks both what it
// writes and what it leaves alone. Each buffer starts filled with one sentinel byte, so a stray
// write shows up as a changed byte outside the picture's rectangle. Good pictures are compared
// with libjpeg-turbo's decode converted to YCbCr; truncated, corrupt, oversized or badly described
// input is checked for refusal, for containment in the rectangle, or both. The tests share one
// session, opened in SetUp and closed in TearDown.
constexpr uint8_t kSentinel = 0xA5;

// The session record passed by address to the wmt_vd and wmt_jdec calls, with 128 bytes of room
// after the head. A zeroed one that never went through wmt_vd_init serves as an unopened session.
struct Context {
    wmt_vd_head head;
    uint32_t rest[32];
};

// Two views of the same planes: fb names them by physical address for the decoder, y and c are the
// user addresses the tests read. Copying a Buffer copies the addresses, not the pixels. The pitch
// is in bytes and holds for both planes.
struct Buffer {
    jdec_fb fb{};
    uint8_t *y = nullptr, *c = nullptr;
    uint32_t pitch = 0, rows = 0;
};

// libjpeg-turbo's decode of the picture, to full-range YCbCr per pixel.
struct Reference {
    int w = 0, h = 0;
    std::vector<double> y, cb, cr;
};

// Decodes to tightly packed RGB (the pitch argument of 0) and converts back with the JFIF weights.
// The results stay doubles, in row order, so the reference adds no rounding of its own. Greyscale
// gets a chroma of exactly 128.
Reference reference_decode(const std::vector<uint8_t> &jpeg) {
    Reference ref;
    tjhandle tj = tjInitDecompress();
    int ss, cs;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &ref.w, &ref.h, &ss, &cs);
    std::vector<uint8_t> rgb((size_t)ref.w * ref.h * 3);
    tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), ref.w, 0, ref.h, TJPF_RGB, 0);
    tjDestroy(tj);
    for (size_t i = 0; i < (size_t)ref.w * ref.h; ++i) {
        double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        ref.y.push_back(0.299 * r + 0.587 * g + 0.114 * b);
        ref.cb.push_back(ss == TJSAMP_GRAY ? 128 : -0.168736 * r - 0.331264 * g + 0.5 * b + 128);
        ref.cr.push_back(ss == TJSAMP_GRAY ? 128 : 0.5 * r - 0.418688 * g - 0.081312 * b + 128);
    }
    return ref;
}

class Decoder : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_probe::reset();
        ASSERT_EQ(0, wmt_vd_init(&ctx, 1));
    }
    void TearDown() override { wmt_vd_exit(&ctx); }

    // A YUV 4:2:2 display buffer of the decoder, every byte set to the sentinel.
    Buffer alloc(int w, int h) {
        jdec_alloc a{JDEC_TAG, sizeof(jdec_alloc)};
        Buffer b;
        EXPECT_EQ(0, wmt_jdec_fb_alloc(&ctx, w, h, VDO_COL_FMT_YUV422H, VDO_COL_FMT_YUV422H, &a));
        // Lines are padded to a multiple of 64 bytes: a width of 124 gives 187 / 64 = 2, so 128.
        // The comparisons index both planes with this pitch.
        b.pitch = ((uint32_t)w + 63) / 64 * 64;
        b.rows = (uint32_t)h;
        b.fb.tag = JDEC_TAG;
        b.fb.size = sizeof b.fb;
        b.fb.fb = vpp_fb_t{a.y_phys, a.c_phys, a.y_size, a.c_size, (uint32_t)w, (uint32_t)h, b.pitch,
                           (uint32_t)h, 8, VDO_COL_FMT_YUV422H, 0, 0, 0};
        b.y = reinterpret_cast<uint8_t *>((uintptr_t)a.y_virt);
        b.c = reinterpret_cast<uint8_t *>((uintptr_t)a.c_virt);
        EXPECT_EQ(b.y, sim_probe::phys(a.y_phys, a.y_size)) << "user address matches the physical one";
        std::memset(b.y, kSentinel, a.y_size);
        std::memset(b.c, kSentinel, a.c_size);
        return b;
    }

    // The receiver's decode sequence: header, decode information, parameter record, proc, finish.
    int decode(const Buffer &b, const std::vector<uint8_t> &jpeg, uint32_t x, uint32_t y) {
        jpeg_hdr hdr;
        // The header must parse first; a failure here or in the decode information returns before
        // any parameter record is submitted.
        int r = wmt_jdec_header(&ctx, jpeg.data(), (int)jpeg.size(), &hdr);
        if (r != 0) return r;
        dec_info info{};
        info.pitch = b.pitch;
        info.dec_fmt = VDO_COL_FMT_YUV422H;
        if ((r = wmt_jdec_set_decode_info(&ctx, &info)) != 0) return r;
        jdec_dec_param p{};
        p.tag = JDEC_TAG;
        p.size = sizeof p;
        p.data = (uint32_t)(uintptr_t)jpeg.data();
        p.data_len = (uint32_t)jpeg.size();
        p.y_phys = b.fb.fb.y_phys;
        p.y_size = b.fb.fb.y_size;
        p.c_phys = b.fb.fb.c_phys;
        p.c_size = b.fb.fb.c_size;
        p.dst_x = x;
        p.dst_y = y;
        wmt_jdec_attr_ready(&ctx);
        // The result of proc is not looked at here; success or failure of the picture is taken
        // from finish below.
        wmt_jdec_proc(&ctx, &p);
        jdec_fb fin{};
        return wmt_jdec_finish(&ctx, &fin);
    }

    // Counts the bytes of both planes outside [x, x+w) x [y, y+h) that are no longer the sentinel.
    static int changed_outside(const Buffer &b, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        int n = 0;
        for (uint32_t r = 0; r < b.rows; ++r)
            for (uint32_t col = 0; col < b.pitch; ++col) {
                // The rectangle is half open, so a width and height of 0 put nothing inside and
                // the whole buffer is checked, line padding included. Chroma has one byte per
                // column too, so the same test serves both planes: at an odd x, the Cb byte at x -
                // 1 counts as outside.
                bool inside = r >= y && r < y + h && col >= x && col < x + w;
                size_t i = (size_t)r * b.pitch + col;
                if (!inside) n += (b.y[i] != kSentinel) + (b.c[i] != kSentinel);
            }
        return n;
    }

    Context ctx{};
};

struct Case {
    // Becomes the test's name suffix through the generator below, so it must be unique and hold
    // only letters, digits and underscores.
    const char *name;
    int subsamp;
    int w, h;
    uint32_t x, y;
};

// An odd x starts the picture on a Cr byte whose Cb partner lies outside the rectangle, and an odd
// right edge ends it on a Cb byte without its Cr. The sizes also leave incomplete chroma blocks at
// the edges.
const Case kCases[] = {
    {"yuv420_at_even_position", TJSAMP_420, 96, 64, 64, 8},
    {"yuv420_odd_size_at_odd_position", TJSAMP_420, 101, 75, 3, 5},
    {"yuv422_at_odd_position", TJSAMP_422, 80, 40, 13, 2},
    {"yuv422_odd_width_at_origin", TJSAMP_422, 77, 33, 0, 0},
    {"yuv444_at_odd_position", TJSAMP_444, 70, 50, 5, 7},
    {"yuv444_at_even_position", TJSAMP_444, 64, 64, 0, 1},
    {"yuv411_quarter_chroma", TJSAMP_411, 64, 32, 6, 4},
    {"greyscale_at_odd_position", TJSAMP_GRAY, 50, 30, 9, 3},
};

class DecoderCases : public Decoder, public ::testing::WithParamInterface<Case> {};

TEST_P(DecoderCases, MatchesLibjpegTurboInsideTheRectangleAndTouchesNothingElse) {
    const Case &c = GetParam();
    std::vector<uint8_t> jpeg = gradient_jpeg(c.w, c.h, c.subsamp);
    Reference ref = reference_decode(jpeg);
    // The extra 20 columns and 6 lines leave sentinel bytes to the right of and below the picture,
    // where an overrun would show.
    Buffer b = alloc(c.w + (int)c.x + 20, c.h + (int)c.y + 6);
    ASSERT_EQ(0, decode(b, jpeg, c.x, c.y));

    int bad_luma = 0, bad_chroma = 0;
    for (int r = 0; r < c.h; ++r)
        for (int col = 0; col < c.w; ++col) {
            size_t i = (size_t)(c.y + r) * b.pitch + c.x + col;
            size_t p = (size_t)r * c.w + col;
            // Misses are summed rather than asserted one by one, so a bad picture gives one count
            // per plane instead of thousands of failures.
            bad_luma += std::fabs(b.y[i] - ref.y[p]) > 2;
            // Buffer column X holds Cb (even X) or Cr (odd X) of the pair starting at X & ~1.
            uint32_t X = c.x + (uint32_t)col;
            // With the picture at x = 3, its first column is X = 3 and its pair starts at 2, one
            // column left of the picture. That gives -1, which is clamped to 0, so the first pixel
            // supplies the Cr. The next column, X = 4, starts its own pair and uses picture column
            // 1.
            int pair_col = std::min(std::max((int)(X & ~1u) - (int)c.x, 0), c.w - 1);
            size_t q = (size_t)r * c.w + pair_col;
            double want = (X & 1) ? ref.cr[q] : ref.cb[q];
            bad_chroma += std::fabs(b.c[i] - want) > 2;
        }
    EXPECT_EQ(0, bad_luma) << "luma bytes off by more than 2";
    EXPECT_EQ(0, bad_chroma) << "chroma bytes off by more than 2";
    EXPECT_EQ(0, changed_outside(b, c.x, c.y, (uint32_t)c.w, (uint32_t)c.h));
}

INSTANTIATE_TEST_SUITE_P(Pictures, DecoderCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST_F(Decoder, HeaderRefusesDataThatIsNotAJpeg) {
    std::vector<uint8_t> jpeg = gradient_jpeg(32, 32, TJSAMP_420);
    const std::vector<std::vector<uint8_t>> bad = {
        {'h', 'e', 'l', 'l', 'o', ' ', 'b', 'o', 'x'},
        {0xFF, 0xD8},                                   // start-of-image marker alone
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20), // cut inside the header
        std::vector<uint8_t>(4096, 0x00),
    };
    jpeg_hdr hdr;
    for (const auto &data : bad) EXPECT_NE(0, wmt_jdec_header(&ctx, data.data(), (int)data.size(), &hdr));
    EXPECT_NE(0, wmt_jdec_header(&ctx, jpeg.data(), 0, &hdr)) << "empty data";
    // The same session must still accept a good picture after all the refusals above.
    EXPECT_EQ(0, wmt_jdec_header(&ctx, jpeg.data(), (int)jpeg.size(), &hdr));
    EXPECT_EQ(32u, hdr.width);
    EXPECT_EQ(32u, hdr.height);
}

TEST_F(Decoder, TruncatedPictureFailsAndStaysInsideItsRectangle) {
    std::vector<uint8_t> jpeg = gradient_jpeg(96, 64, TJSAMP_420);
    // Keeps 60 percent of the bytes, so the picture data ends early. Lines decoded before the cut
    // may be written, but only inside the rectangle.
    jpeg.resize(jpeg.size() * 6 / 10);
    Buffer b = alloc(200, 100);
    EXPECT_NE(0, decode(b, jpeg, 10, 10));
    EXPECT_EQ(0, changed_outside(b, 10, 10, 96, 64));
}

TEST_F(Decoder, CorruptEntropyDataStaysInsideItsRectangle) {
    std::vector<uint8_t> jpeg = gradient_jpeg(96, 64, TJSAMP_422);
    // Flips bits in every seventh byte of the second half and spares the last two bytes, where a
    // JPEG has its end-of-image marker. The result of decode is not asserted, since damaged
    // entropy data can still yield a picture.
    for (size_t i = jpeg.size() / 2; i < jpeg.size() - 2; i += 7) jpeg[i] ^= 0x5A;
    Buffer b = alloc(200, 100);
    decode(b, jpeg, 7, 3);
    EXPECT_EQ(0, changed_outside(b, 7, 3, 96, 64));
}

TEST_F(Decoder, PictureThatDoesNotFitIsRefusedAndWritesNothing) {
    std::vector<uint8_t> jpeg = gradient_jpeg(96, 64, TJSAMP_420);
    Buffer b = alloc(128, 80);
    // 40 + 96 is 136, past the pitch of 128; in the next call 20 + 64 is 84, past the 80 lines.
    EXPECT_NE(0, decode(b, jpeg, 40, 0)) << "past the right edge of the pitch";
    EXPECT_NE(0, decode(b, jpeg, 0, 20)) << "past the last line";
    EXPECT_EQ(0, changed_outside(b, 0, 0, 0, 0));
}

TEST_F(Decoder, PlaneSizesBeyondTheirMemoryBlocksAreRefusedAndReported) {
    Buffer b = alloc(128, 40); // planes of 5120 bytes, each in a block of 8192: chroma's block follows luma's
    Buffer claimed = b;
    claimed.fb.fb.y_size = claimed.fb.fb.c_size = 128 * 80;
    Capture err(2);
    EXPECT_NE(0, decode(claimed, gradient_jpeg(96, 64, TJSAMP_420), 0, 16)) << "its lines 64 to 79 lie past the block";
    EXPECT_NE(std::string::npos, err.text().find("wmt sim: jpeg decoder: 0x")) << err.text();
    EXPECT_EQ(0, changed_outside(b, 0, 0, 0, 0));
}

TEST_F(Decoder, NullRecordsAndUnopenedSessionsAreRefused) {
    std::vector<uint8_t> jpeg = gradient_jpeg(16, 16, TJSAMP_420);
    jpeg_hdr hdr;
    dec_info info{};
    jdec_dec_param param{};
    // This local record hides the fixture's alloc method for the rest of the test.
    jdec_alloc alloc{};
    EXPECT_NE(0, wmt_jdec_header(&ctx, jpeg.data(), (int)jpeg.size(), nullptr));
    EXPECT_NE(0, wmt_jdec_header(nullptr, jpeg.data(), (int)jpeg.size(), &hdr));
    EXPECT_NE(0, wmt_jdec_header(&ctx, nullptr, 10, &hdr));
    EXPECT_NE(0, wmt_jdec_set_decode_info(&ctx, nullptr));
    EXPECT_NE(0, wmt_jdec_set_decode_info(&ctx, &info)) << "a pitch of 0";
    EXPECT_NE(0, wmt_jdec_proc(&ctx, nullptr));
    EXPECT_NE(0, wmt_jdec_proc(&ctx, &param)) << "a record without its tag";
    EXPECT_NE(0, wmt_jdec_finish(&ctx, nullptr));
    EXPECT_NE(0, wmt_jdec_fb_alloc(&ctx, 64, 64, VDO_COL_FMT_YUV422H, 1, nullptr));
    EXPECT_NE(0, wmt_jdec_fb_alloc(&ctx, 64, 64, 5, 5, &alloc)) << "an unknown colour format";
    Context closed{};
    EXPECT_NE(0, wmt_jdec_header(&closed, jpeg.data(), (int)jpeg.size(), &hdr));
}

TEST_F(Decoder, BufferMarkedBusyAnswersBusyForThatManyPolls) {
    Buffer b = alloc(64, 16);
    // The busy count is tied to the buffer's luma address. Each poll uses up one of the three busy
    // answers (1), and after that the buffer stays ready (0).
    sim_probe::set_fb_busy(b.fb.fb.y_phys, 3);
    std::vector<int> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(wmt_jdec_wait_fb_ready(&ctx, &b.fb));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 0}), answers);
}

TEST_F(Decoder, HardwareCopyCarriesThePictureOver) {
    Buffer from = alloc(160, 90), to = alloc(160, 90);
    ASSERT_EQ(0, decode(from, gradient_jpeg(160, 90, TJSAMP_420), 0, 0));
    ASSERT_EQ(0, wmt_jdec_bitblt_ex(&ctx, &to.fb, 0, 0, &from.fb, 0, 0, 160, 90));
    // The pitch is 192 for 160 columns, so the comparison also takes in 32 padding bytes a line,
    // which must still be equal in both buffers.
    EXPECT_EQ(0, std::memcmp(from.y, to.y, (size_t)from.pitch * 90));
    EXPECT_EQ(0, std::memcmp(from.c, to.c, (size_t)from.pitch * 90));
    // 100 + 160 is 260, beyond the destination's pitch of 192.
    EXPECT_NE(0, wmt_jdec_bitblt_ex(&ctx, &to.fb, 100, 0, &from.fb, 0, 0, 160, 90)) << "does not fit";
}

} // namespace
